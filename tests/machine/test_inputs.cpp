// The sound input options, the choice of a source by name, the list's text,
// and raw PCM into readings: the pure parts the desktop and the browser share.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/inputs.h"
#include "machine/pcm.h"
#include "machine/ring.h"

using namespace tonscape;

namespace {

// A command line that can be edited in place, as main receives it. The strings in words own the
// characters and ptrs points into them, so the object must outlive every use of ptrs, and a copy's
// ptrs would still point into the original's strings.
struct Argv {
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        // The program's name goes in before the first pointer is taken. An insertion afterwards
        // could move the strings, and a short string keeps its characters inside itself, so ptrs
        // would dangle.
        words.insert(words.begin(), "tonscape");
        for (std::string& s : words) ptrs.push_back(s.data());
        // The closing null makes ptrs one longer than words, so argc is words.size() and
        // ptrs[argc] is null, as main is promised.
        ptrs.push_back(nullptr);
    }
};

// Stands in for the file system, so the result does not depend on the directory the tests run in.
// strcmp gives 0 for equal strings, hence the negations.
bool onlySongExists(const char* path) { return !std::strcmp(path, "song.flac") || !std::strcmp(path, "music.wav"); }

// Checks both halves of the work: what takePlatformOptions hands to readInputOptions, and what it
// leaves in argv for the program.
TEST(InputOptions, TakenOutWhereverTheyStandWithTheirKinds) {
    struct Case {
        std::vector<std::string> args;
        InputKind kind;
        std::string text;
        bool list;
        std::vector<std::string> left;   // what the program sees after its name
    };
    // Without --input the kind is kPort and the text empty. The text otherwise keeps the value as
    // given, so mic and default share a kind but not a text.
    const Case cases[] = {
        {{"-g"}, InputKind::kPort, "", false, {"-g"}},
        {{"--input=music", "-e"}, InputKind::kMusic, "music", false, {"-e"}},
        {{"-p1", "--input=mic"}, InputKind::kDefault, "mic", false, {"-p1"}},
        {{"--input=default"}, InputKind::kDefault, "default", false, {}},
        // Keywords always; with a slash, or an existing file, a file.
        {{"--input=./music"}, InputKind::kFile, "./music", false, {}},
        {{"--input=song.flac"}, InputKind::kFile, "song.flac", false, {}},
        {{"--input=music.wav"}, InputKind::kFile, "music.wav", false, {}},
        {{"--input=-"}, InputKind::kStdin, "-", false, {}},
        {{"--input=usb"}, InputKind::kName, "usb", false, {}},
        // The last counts.
        {{"--input=usb", "-j", "--input=music"}, InputKind::kMusic, "music", false, {"-j"}},
        {{"--list-inputs", "-r"}, InputKind::kPort, "", true, {"-r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        Argv a(c.args);
        // A variable, not a constant, because takePlatformOptions lowers it: for -p1 --input=mic
        // it goes in as 3 and comes back as 2.
        int argc = static_cast<int>(a.words.size());
        InputOptions o = readInputOptions(takePlatformOptions(argc, a.ptrs.data(), Host::kDesktop), onlySongExists);
        EXPECT_EQ(o.status, 0) << o.message;
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.list, c.list);
        // An assertion, so that a wrong count stops the test before the loop below compares words
        // that do not belong together.
        ASSERT_EQ(argc, static_cast<int>(c.left.size()) + 1);
        for (size_t i = 0; i < c.left.size(); ++i) EXPECT_EQ(a.ptrs[i + 1], c.left[i]);
        // The closing null has to move down with the words that stay. For -p1 --input=mic, ptrs[2]
        // held the input option and must now be null.
        EXPECT_EQ(a.ptrs[argc], nullptr);
    }
}

// The message is compared whole, line end included, since it is the text the user gets.
TEST(InputOptions, BadValuesSayWhichWithStatus2) {
    // The common end of a message. Each case puts the option in front exactly as it was given, so
    // a bare --input and an empty --input= must be told apart.
    const std::string noInput = " names no input: give --input=music, --input=mic, a sound source's name or a part "
                                "of it (tonscape --list-inputs lists them), a sound file, or - for standard input\n";
    const std::string badFormat = " is not a sound format: give --input-format=RATE:BITS:CHANNELS with RATE 1000 "
                                  "to 768000, BITS 8, 16, 32 or f (floats) and CHANNELS 1 to 32, as in "
                                  "--input-format=44100:16:2\n";
    // A whole message, not an end: the format itself is good here and is not quoted, only its use
    // without raw sound is refused.
    const std::string formatAlone = "Tonscape: --input-format is the format of raw sound in a file, a FIFO or a "
                                    "pipe: give it with --input=FILE or --input=-\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The numbers lie just outside the limits: 999 and 768001 around 1000 to 768000, and 0 and 33
    // around 1 to 32 channels.
    const Case cases[] = {
        {{"--input="}, "Tonscape: --input=" + noInput},
        {{"--input"}, "Tonscape: --input" + noInput},
        {{"--input=-", "--input-format=44100:24:2"}, "Tonscape: --input-format=44100:24:2" + badFormat},
        {{"--input=-", "--input-format"}, "Tonscape: --input-format" + badFormat},
        {{"--input=-", "--input-format=999:16:2"}, "Tonscape: --input-format=999:16:2" + badFormat},
        {{"--input=-", "--input-format=768001:16:2"}, "Tonscape: --input-format=768001:16:2" + badFormat},
        {{"--input=-", "--input-format=48000:16:33"}, "Tonscape: --input-format=48000:16:33" + badFormat},
        {{"--input=-", "--input-format=48000:16:0"}, "Tonscape: --input-format=48000:16:0" + badFormat},
        {{"--input-format=44100:16:2", "--input=music"}, formatAlone},
        {{"--input-format=44100:16:2"}, formatAlone},
        // The first bad one is said.
        {{"--input=", "--input-format=x"}, "Tonscape: --input=" + noInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Argv a(c.args);
        int argc = static_cast<int>(a.words.size());
        // The inputs here are empty, missing, a dash or the music keyword, so no case turns on
        // whether a file exists, and null is passed for that check.
        InputOptions o = readInputOptions(takePlatformOptions(argc, a.ptrs.data(), Host::kDesktop), nullptr);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.message, c.message);
        // A refused option is still taken out, so only the program's name is left.
        EXPECT_EQ(argc, 1);
    }
}

TEST(InputOptions, PcmFormats) {
    struct Case {
        const char* text;
        bool good;
        int32_t rate;
        int bits;
        bool isFloat;
        int channels;
    };
    // The letter f means 32 bits and isFloat together, while a plain 32 means whole numbers. 16 is
    // allowed but +16 is not, so a sign is refused. 4410099999999999 does not fit the 32-bit rate
    // and must be refused, not wrapped into range.
    const Case cases[] = {
        {"44100:16:2", true, 44100, 16, false, 2},
        {"48000:8:1", true, 48000, 8, false, 1},
        {"96000:32:6", true, 96000, 32, false, 6},
        {"48000:f:2", true, 48000, 32, true, 2},
        {"44100:24:2", false, 0, 0, false, 0},   // packed or padded: players differ
        {"44100:16", false, 0, 0, false, 0},
        {"44100:16:2:1", false, 0, 0, false, 0},
        {"999:16:2", false, 0, 0, false, 0},
        {"44100:16:0", false, 0, 0, false, 0},
        {"44100:16:33", false, 0, 0, false, 0},
        {"44100:+16:2", false, 0, 0, false, 0},
        {"4410099999999999:16:2", false, 0, 0, false, 0},
        {"", false, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PcmFormat f;
        ASSERT_EQ(readPcmFormat(c.text, f), c.good);
        // After a refusal the fields of f are not looked at: the test promises nothing about them.
        if (!c.good) continue;
        EXPECT_EQ(f.rate, c.rate);
        EXPECT_EQ(f.bits, c.bits);
        EXPECT_EQ(f.isFloat, c.isFloat);
        EXPECT_EQ(f.channels, c.channels);
    }
}

// ---------------------------------------------------------------- sources

const std::vector<SourceInfo> kSources = {
    {"alsa_output.pci-0000_00_1f.3.analog-stereo.monitor", "Monitor of Built-in Audio Analog Stereo", true, false,
     true},
    {"alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", false, true, false},
    {"alsa_input.usb-Blue_Yeti-00.analog-stereo", "Yeti Stereo Microphone Analog Stereo", false, false, false},
    {"alsa_output.usb-Blue_Yeti-00.analog-stereo.monitor", "Monitor of Yeti Stereo Microphone Analog Stereo", true,
     false, false},
};

// A later step counts only when the earlier ones find nothing. Both Yeti entries contain "yeti",
// and the non-monitor wins. The last case ends in ".mon", which no non-monitor has, so it falls
// through to monitor 3; it also shows that parts ignore case.
TEST(MatchSource, ExactNameThenPartsAmongNonMonitorsThenMonitors) {
    struct Case {
        const char* text;
        int index;
    };
    const Case cases[] = {
        {"alsa_input.pci-0000_00_1f.3.analog-stereo", 1},
        {"ALSA_OUTPUT.PCI-0000_00_1F.3.ANALOG-STEREO.MONITOR", 0},   // exact, case ignored
        {"yeti", 2},                  // the microphone, not its output's monitor
        {"Built-in", 1},              // the description of one non-monitor
        {"monitor of built", 0},      // only a monitor's description
        {"usb-blue_yeti-00.analog-stereo.mon", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SourceMatch m = matchSource(kSources, c.text);
        EXPECT_EQ(m.index, c.index) << m.message;
        // A match leaves the message empty; the failures in the next test give index -1 and a
        // message.
        EXPECT_EQ(m.message, "");
    }
}

TEST(MatchSource, NoneOrTwoAtOneStepSayWhichWithTheSources) {
    // The sources in their given order, each as its description with the name in brackets.
    const std::string all =
        "Monitor of Built-in Audio Analog Stereo (alsa_output.pci-0000_00_1f.3.analog-stereo.monitor), "
        "Built-in Audio Analog Stereo (alsa_input.pci-0000_00_1f.3.analog-stereo), "
        "Yeti Stereo Microphone Analog Stereo (alsa_input.usb-Blue_Yeti-00.analog-stereo), "
        "Monitor of Yeti Stereo Microphone Analog Stereo (alsa_output.usb-Blue_Yeti-00.analog-stereo.monitor)";
    struct Case {
        std::vector<SourceInfo> sources;
        const char* text;
        std::string message;
    };
    // All four sources contain "analog", yet the message names two: the search stops at the
    // non-monitors, where it is already ambiguous. No non-monitor contains "monitor of", so that
    // case reaches the monitors and names those two. An empty list has its own wording in place of
    // empty brackets.
    const Case cases[] = {
        {kSources, "hdmi", "Tonscape: no sound source has \"hdmi\" in its name or description (the sources: " + all +
                               ")\n"},
        {kSources, "analog",
         "Tonscape: \"analog\" is in the name or description of more than one sound source: Built-in Audio Analog "
         "Stereo (alsa_input.pci-0000_00_1f.3.analog-stereo), Yeti Stereo Microphone Analog Stereo "
         "(alsa_input.usb-Blue_Yeti-00.analog-stereo); give more of the one you mean (tonscape --list-inputs lists "
         "them)\n"},
        {kSources, "monitor of",
         "Tonscape: \"monitor of\" is in the name or description of more than one sound source: Monitor of Built-in "
         "Audio Analog Stereo (alsa_output.pci-0000_00_1f.3.analog-stereo.monitor), Monitor of Yeti Stereo "
         "Microphone Analog Stereo (alsa_output.usb-Blue_Yeti-00.analog-stereo.monitor); give more of the one you "
         "mean (tonscape --list-inputs lists them)\n"},
        {{}, "usb", "Tonscape: no sound source has \"usb\" in its name or description (the sound server lists none)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SourceMatch m = matchSource(c.sources, c.text);
        EXPECT_EQ(m.index, -1);
        EXPECT_EQ(m.message, c.message);
    }
}

// The number after -p is the source's place in the list, so the order given decides it. A row
// without marks ends at its last word, with no trailing spaces, as -p2 shows.
TEST(SourceList, ColumnsOfNumberNameDescriptionAndMarks) {
    // Two spaces between columns, each as wide as its widest cell.
    EXPECT_EQ(sourceListText(kSources),
              "-p0  alsa_output.pci-0000_00_1f.3.analog-stereo.monitor  Monitor of Built-in Audio Analog Stereo"
              "          monitor, music\n"
              "-p1  alsa_input.pci-0000_00_1f.3.analog-stereo           Built-in Audio Analog Stereo"
              "                     default\n"
              "-p2  alsa_input.usb-Blue_Yeti-00.analog-stereo           Yeti Stereo Microphone Analog Stereo\n"
              "-p3  alsa_output.usb-Blue_Yeti-00.analog-stereo.monitor  Monitor of Yeti Stereo Microphone Analog Stereo"
              "  monitor\n");
    // The browser's inputs have a label only.
    EXPECT_EQ(sourceListText({{"Default", "", false, true, false}, {"USB Audio Device", "", false, false, false}}),
              "-p0  Default           default\n"
              "-p1  USB Audio Device\n");
    // No sources give no text at all, not even a line end, so a caller has to say so itself.
    EXPECT_EQ(sourceListText({}), "");
}

// ---------------------------------------------------------------- raw PCM

TEST(PcmReadings, EachFormatsChannelsAveragedAsLiveReadsThem) {
    struct Case {
        const char* format;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> readings;
    };
    // Bytes 00 48 are 0x4800, 18432: 18432 / 256 is 72, plus 128 makes 200. FF FF is -1, whose
    // high byte is -1, so it reads 127: the cut goes down, not towards zero. The 32-bit sample
    // 0x48001234 keeps 0x4800 and reads 200 too.
    const Case cases[] = {
        {"48000:8:1", {0, 128, 200, 255}, {0, 128, 200, 255}},
        // 16-bit little-endian: the high byte plus 128.
        {"44100:16:1", {0x00, 0x48, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}, {200, 127, 0, 255}},
        // Stereo: the two averaged (18432 and 0 make 9216: 164).
        {"44100:16:2", {0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0x00, 0x48}, {164, 200}},
        // 32-bit: its top half.
        {"48000:32:1", {0x34, 0x12, 0x00, 0x48, 0, 0, 0, 0x80}, {200, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        PcmFormat f;
        ASSERT_TRUE(readPcmFormat(c.format, f));
        std::vector<uint8_t> out(c.readings.size());
        // The count is in frames, not bytes or samples, and each frame writes one reading: the
        // stereo case's 8 bytes are 2 frames. The caller's buffer must have room for them all.
        pcmReadings(c.bytes.data(), static_cast<int>(out.size()), f, out.data());
        EXPECT_EQ(out, c.readings);
    }
    // Floats: -1 .. 1 as -32768 .. 32767, beyond it clipped, NaN as silence.
    const float floats[] = {0.5625f, -1.0f, 4.0f, -4.0f, 0.0f / 0.0f};
    // 0.5625 times 32768 is 18432, so it must read 200, just as the 16-bit sample above does.
    PcmFormat f;
    ASSERT_TRUE(readPcmFormat("48000:f:1", f));
    uint8_t out[5];
    pcmReadings(reinterpret_cast<const uint8_t*>(floats), 5, f, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{200, 0, 255, 0, 128}));
}

// The ring's clock counts at one fixed rate, so ringTimeAtRate scales the time for a source of
// another rate, and sampleClock of the result is that source's own sample count.
TEST(RingTimeAtRate, CountsTheRatesSamplesASecondOnTheRingsClock) {
    // One second of a 44.1 kHz source is 44100 of the ring's samples.
    EXPECT_EQ(sampleClock(ringTimeAtRate(1'000'000'000, 44100)), 44100);
    // An hour must come out exact: losing even one sample a second would leave it 3600 short.
    EXPECT_EQ(sampleClock(ringTimeAtRate(3'600'000'000'000, 44100)), int64_t{44100} * 3600);
    EXPECT_EQ(sampleClock(ringTimeAtRate(2'000'000'000, 8000)), 16000);
    // At the ring's own rate the time must come back unchanged to the nanosecond; this value would
    // show rounding to a whole sample or microsecond.
    EXPECT_EQ(ringTimeAtRate(123'456'789, kCaptureRate), 123'456'789);
}

}  // namespace
