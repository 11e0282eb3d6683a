// Names as messages show them: what a terminal would act on is escaped,
// every other character (UTF-8 included) is left as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/inputs.h"
#include "machine/platform_options.h"
#include "machine/shown.h"
#include "machine/speed.h"

using tonscape::shown;

TEST(Shown, ControlCharactersAndBadBytesEscapedTextKept) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"song.flac", "song.flac"},
        {"Été – 夏 🎵.mp3", "Été – 夏 🎵.mp3"},
        {"a\x1b]0;owned\x07z", "a\\x1B]0;owned\\x07z"},
        {"two\nlines\tand\rback\\slash", "two\\nlines\\tand\\rback\\\\slash"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7F"},
        // C1 controls as UTF-8 (CSI is U+009B) and as lone bytes.
        {"csi\xc2\x9b" "2J", "csi\\xC2\\x9B2J"},
        {"lone\x9b" "2J", "lone\\x9B2J"},
        // Ill-formed UTF-8: overlong, surrogate, cut short, past U+10FFFF.
        {"\xc0\xaf", "\\xC0\\xAF"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"end\xe2\x82", "end\\xE2\\x82"},
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.in), c.out) << c.out;
}

// What the user typed comes back in the refusals with its control
// characters escaped: the option table's, the input's, the speed's.
TEST(Shown, RefusalsEscapeWhatWasTyped) {
    struct Case {
        std::string word, line;
    } cases[] = {
        {"--inptu=\x1b[2J", "Tonscape: --inptu=\\x1B[2J is not an option"},
        {"--\x1b]0;t\x07", "Tonscape: --\\x1B]0;t\\x07 is not an option"},
        {"--speed=\x1b[31m", "Tonscape: --speed=\\x1B[31m is not a speed"},
        {"--input-format=\r9", "Tonscape: --input-format=\\r9 is not a sound format"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> kept = {"tonscape", c.word, "--input=-"};
        std::vector<char*> argv;
        for (std::string& s : kept) argv.push_back(s.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(kept.size());
        tonscape::PlatformArgs args = tonscape::takePlatformOptions(argc, argv.data(), tonscape::Host::kDesktop);
        std::string message = args.message;
        if (args.status == 0) message = tonscape::readSpeedOption(args).message;
        if (message.empty()) message = tonscape::readInputOptions(args, nullptr).message;
        EXPECT_EQ(message.rfind(c.line, 0), 0u) << message;
        EXPECT_EQ(message.find('\x1b'), std::string::npos);
        EXPECT_EQ(message.find('\r'), std::string::npos);
    }
}
