// The table of the platforms' options: what is taken out of the command line,
// what is refused and how it is said, and the help text made from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/platform_options.h"

using namespace tonscape;

namespace {

struct Taken {
    PlatformArgs args;
    std::vector<std::string> rest;   // what the program sees after its name
    bool terminated = false;         // argv[argc] is null
};

Taken take(std::vector<std::string> words, Host host = Host::kDesktop) {
    static std::vector<std::string> kept;   // the taken options point into it
    kept = std::move(words);
    kept.insert(kept.begin(), "tonscape");
    std::vector<char*> argv;
    for (std::string& s : kept) argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(kept.size());
    Taken t;
    t.args = takePlatformOptions(argc, argv.data(), host);
    for (int i = 1; i < argc; ++i) t.rest.push_back(argv[i]);
    t.terminated = argv[argc] == nullptr;
    return t;
}

TEST(PlatformOptions, TakenOutWhereverTheyStandTheProgramsWordsKeptInOrder) {
    struct Case {
        std::vector<std::string> words, rest;
        Runner runner;
        std::vector<std::string> taken;   // the whole words, in order
        Host host = Host::kDesktop;
    };
    const Case cases[] = {
        {{}, {}, Runner::kWindow, {}},
        {{"-e", "-f0", "/p22F"}, {"-e", "-f0", "/p22F"}, Runner::kWindow, {}},
        {{"-j", "--speed=500", "-f0", "--input=music"}, {"-j", "-f0"}, Runner::kWindow,
         {"--speed=500", "--input=music"}},
        // "--" alone, and words with one dash, are the program's.
        {{"--", "-speed=3", "speed=3"}, {"--", "-speed=3", "speed=3"}, Runner::kWindow, {}},
        // A value is the option's reader's to judge; the bare name is taken.
        {{"--speed", "--speed=x"}, {}, Runner::kWindow, {"--speed", "--speed=x"}},
        {{"-g", "--render=song.flac", "--output=v.webm", "--seed=7"}, {"-g"}, Runner::kRender,
         {"--render=song.flac", "--output=v.webm", "--seed=7"}},
        {{"--help", "-e"}, {"-e"}, Runner::kWindow, {"--help"}},
        // The page's video stands for --render: what needs it needs nothing more.
        {{"-e", "--size=640x480", "--fps=30"}, {"-e"}, Runner::kPageVideo, {"--size=640x480", "--fps=30"},
         Host::kPageVideo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
        Taken t = take(c.words, c.host);
        EXPECT_EQ(t.args.status, 0) << t.args.message;
        EXPECT_EQ(t.rest, c.rest);
        EXPECT_TRUE(t.terminated);
        EXPECT_EQ(t.args.runner, c.runner);
        std::vector<std::string> taken;
        for (const TakenOption& o : t.args.taken) taken.push_back(o.arg);
        EXPECT_EQ(taken, c.taken);
    }
}

TEST(PlatformOptions, ValuesAndTheLastOfSeveral) {
    Taken t = take({"--speed=100", "--list-inputs", "--speed=max", "--input", "-r"});
    ASSERT_EQ(t.args.status, 0) << t.args.message;
    const TakenOption* speed = lastOption(t.args, "--speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_STREQ(speed->value, "max");
    EXPECT_EQ(optionsNamed(t.args, "--speed").size(), 2u);
    EXPECT_EQ(lastOption(t.args, "--list-inputs")->value, nullptr);
    EXPECT_EQ(lastOption(t.args, "--input")->value, nullptr);   // no '=': no value
    EXPECT_EQ(lastOption(t.args, "--render"), nullptr);
    EXPECT_FALSE(t.args.help);
}

TEST(PlatformOptions, RefusalsSayOneLineWithStatus2) {
    const std::string lists = " (tonscape --help lists them)\n";
    struct Case {
        std::vector<std::string> words;
        Host host;
        std::string message;
    };
    const Case cases[] = {
        // A mistake about an option: the nearest name when one is close.
        {{"--inptu=music"}, Host::kDesktop, "Tonscape: --inptu=music is not an option; did you mean --input?" + lists},
        {{"--list-input"}, Host::kDesktop, "Tonscape: --list-input is not an option; did you mean --list-inputs?" + lists},
        {{"--Speed=300"}, Host::kDesktop, "Tonscape: --Speed=300 is not an option; did you mean --speed?" + lists},
        {{"--speedy"}, Host::kDesktop, "Tonscape: --speedy is not an option; did you mean --speed?" + lists},
        {{"--colour=red"}, Host::kDesktop, "Tonscape: --colour=red is not an option" + lists},
        {{"--x"}, Host::kDesktop, "Tonscape: --x is not an option" + lists},
        {{"--list-inputs=1"}, Host::kDesktop, "Tonscape: --list-inputs takes no value: give --list-inputs alone\n"},
        // Where it has no use, or without what it needs.
        {{"--render=a.flac", "--input=music"}, Host::kDesktop, "Tonscape: --input has no use with --render\n"},
        {{"--input-format=8000:8:1", "--render=a.flac"}, Host::kDesktop,
         "Tonscape: --input-format has no use with --render\n"},
        {{"--list-inputs", "--render=-"}, Host::kDesktop, "Tonscape: --list-inputs has no use with --render\n"},
        {{"-e", "--size=640x400"}, Host::kDesktop, "Tonscape: --size=640x400 needs --render=FILE, the sound to picture\n"},
        {{"--output=v.mp4"}, Host::kDesktop, "Tonscape: --output=v.mp4 needs --render=FILE, the sound to picture\n"},
        // The page's video options: live, the button is what makes a video.
        {{"--render=song.flac"}, Host::kPage,
         "Tonscape: --render makes a video of a sound file: choose one with the button \"Make a video\", or drop it "
         "on the page\n"},
        {{"--seed=1"}, Host::kPage, "Tonscape: --seed is an option of a video: use the button \"Make a video\"\n"},
        {{"--size=640x480", "--list-inputs"}, Host::kPageVideo,
         "Tonscape: --list-inputs is an option of the live run: a video is made of the chosen sound file\n"},
        // The first refusal is the one said.
        {{"--zz", "--render=a", "--input=mic"}, Host::kDesktop, "Tonscape: --zz is not an option" + lists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        Taken t = take(c.words, c.host);
        EXPECT_EQ(t.args.status, 2);
        EXPECT_EQ(t.args.message, c.message);
    }
}

TEST(PlatformOptions, NearestOptionOnlyWhenCloseEnoughToBeMeant) {
    struct Case {
        const char* word;
        const char* nearest;   // null: none
    };
    const Case cases[] = {
        {"--sped", "--speed"},   {"--spede", "--speed"},         {"--rendr", "--render"},
        {"--HELP", "--help"},    {"--list-inptus", "--list-inputs"}, {"--input-formt", "--input-format"},
        {"--fsp", "--fps"},      {"--loud", nullptr},            {"--s", nullptr},
        {"--outputs-all", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const PlatformOption* o = nearestOption(c.word);
        if (!c.nearest) {
            EXPECT_EQ(o, nullptr) << o->name;
        } else {
            ASSERT_NE(o, nullptr);
            EXPECT_STREQ(o->name, c.nearest);
        }
    }
}

TEST(PlatformOptions, HelpListsEveryFormInItsColumns) {
    const std::string desktop = platformOptionsHelp(kForDesktop);
    for (const char* form : {"--speed=N ", "--speed=max ", "--input=music ", "--input=FILE ", "--input-format=R:B:C ",
                             "--list-inputs ", "--render=FILE ", "--output=FILE ", "--size=WxH ", "--fps=N ",
                             "--seed=N ", "--help ", "Ctrl+F12, Ctrl+F11 "})
        EXPECT_NE(("\n" + desktop).find("\n  " + std::string(form)), std::string::npos) << form;
    // Every line: two spaces, then the words at column 23 (a form as long as
    // the column has one space after it).
    size_t at = 0;
    while (at < desktop.size()) {
        size_t end = desktop.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string row = desktop.substr(at, end - at);
        SCOPED_TRACE(row);
        EXPECT_LE(row.size(), 80u);
        EXPECT_EQ(row.substr(0, 2), "  ");
        EXPECT_EQ(row[22], ' ');
        EXPECT_NE(row[23], ' ');
        at = end + 1;
    }
    // The page's: no render, no keys of the window.
    const std::string page = platformOptionsHelp(kForPage);
    EXPECT_NE(page.find("--speed=max"), std::string::npos);
    EXPECT_EQ(page.find("--render"), std::string::npos);
    EXPECT_EQ(page.find("Ctrl+F12"), std::string::npos);
}

}  // namespace
