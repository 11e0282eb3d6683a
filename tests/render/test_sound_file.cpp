// The sound-file decoder on files the ffmpeg command makes: every container
// and codec the render takes, the mono mix, the resampling, and the ways a
// file can fail, each with its one line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/sound.h"
#include "media/sound_file.h"

namespace fs = std::filesystem;
using namespace tonscape;

namespace {

fs::path dir;

// Runs the ffmpeg command quietly with these arguments, writing `name` in
// the test's folder.
fs::path make(const std::string& name, const std::string& args) {
    fs::path out = dir / name;
    std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not make " << name << ": " << cmd;
    return out;
}

struct Decoded {
    std::vector<int16_t> samples;
    std::string error;
    int status = 0;   // the last soundFileRead's
};

// The whole file, read in pieces of an odd size.
Decoded decodeAll(const fs::path& path, int channels) {
    Decoded d;
    SoundFile* f = soundFileOpen(path.string(), channels, d.error);
    if (!f) {
        d.status = -2;
        return d;
    }
    std::vector<int16_t> piece(777 * channels);
    for (;;) {
        d.status = soundFileRead(f, piece.data(), 777, d.error);
        if (d.status <= 0) break;
        d.samples.insert(d.samples.end(), piece.begin(), piece.begin() + d.status * channels);
    }
    soundFileClose(f);
    return d;
}

class SoundFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("tonscape-sound-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg command";
    }
};

}  // namespace

TEST(SoundConversion, HighBytePlus128AndMonoAveragedDown) {
    EXPECT_EQ(readingOfSample(0), 128);
    EXPECT_EQ(readingOfSample(255), 128);
    EXPECT_EQ(readingOfSample(256), 129);
    EXPECT_EQ(readingOfSample(-1), 127);
    EXPECT_EQ(readingOfSample(32767), 255);
    EXPECT_EQ(readingOfSample(-32768), 0);
    const int16_t pairs[][2] = {{-1, 0}, {1, 0}, {-32768, -32768}, {32767, 32767}, {-3, 4}};
    const int16_t expected[] = {-1, 0, -32768, 32767, 0};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(monoOfFrame(pairs[i], 2), expected[i]) << i;
    const int16_t three[] = {300, 300, 301};
    EXPECT_EQ(monoOfFrame(three, 3), 300);
}

// One second of a 440 Hz tone in each container and codec: its length at
// 48 kHz within one of the codec's frames, and loud.
TEST_F(SoundFileTest, EveryFormatDecodesToItsLengthAt48kHz) {
    struct Case {
        const char* name;
        const char* args;
    } cases[] = {
        {"tone.wav", "-c:a pcm_s16le -ar 44100 -ac 2"},
        {"tone8.wav", "-c:a pcm_u8 -ar 48000 -ac 1"},
        {"tone.flac", "-ar 96000 -ac 2"},
        {"tone.mp3", "-ar 44100 -ac 2"},
        {"tone.ogg", "-c:a libvorbis -ar 44100"},
        {"tone.opus", "-c:a libopus"},
        {"tone.m4a", "-c:a aac -ar 22050"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = make(c.name, std::string("-f lavfi -i sine=frequency=440:duration=1 ") + c.args);
        Decoded d = decodeAll(p, 1);
        ASSERT_EQ(d.status, 0) << d.error;
        EXPECT_NEAR(static_cast<double>(d.samples.size()), 48000.0, 2048.0);
        int peak = 0;
        for (int16_t s : d.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_GT(peak, 2000);   // the tone is at 1/8 of full scale: 4096
    }
}

TEST_F(SoundFileTest, VideoFileGivesItsSoundTrack) {
    fs::path p = make("clip.mp4",
                      "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 "
                      "-c:v mpeg4 -c:a aac -shortest");
    Decoded d = decodeAll(p, 2);
    ASSERT_EQ(d.status, 0) << d.error;
    EXPECT_NEAR(static_cast<double>(d.samples.size()) / 2, 48000.0, 2048.0);
}

// Two channels of different constant levels: mono is their average, stereo
// keeps them apart; resampled from 44.1 kHz a level stays that level.
TEST_F(SoundFileTest, MonoIsTheChannelsAveragedAndLevelsSurviveResampling) {
    // 0.25 and -0.5 of full scale: 8192 and -16384, averaging to -4096.
    fs::path at48 = make("levels48.flac", "-f lavfi -i 'aevalsrc=0.25|-0.5:s=48000:d=0.5' -c:a flac -sample_fmt s16");
    Decoded mono = decodeAll(at48, 1), stereo = decodeAll(at48, 2);
    ASSERT_EQ(mono.status, 0) << mono.error;
    ASSERT_EQ(mono.samples.size(), 24000u);
    for (int16_t s : mono.samples) ASSERT_EQ(s, -4096);
    ASSERT_EQ(stereo.samples.size(), 48000u);
    EXPECT_EQ(stereo.samples[100], 8192);
    EXPECT_EQ(stereo.samples[101], -16384);

    // Mono as stereo: the same level on both sides.
    fs::path mono48 = make("mono48.wav", "-f lavfi -i aevalsrc=0.25:s=48000:d=0.5 -c:a pcm_s16le");
    stereo = decodeAll(mono48, 2);
    ASSERT_EQ(stereo.samples.size(), 48000u);
    for (int16_t s : stereo.samples) ASSERT_EQ(s, 8192);

    fs::path at44 = make("levels44.wav", "-f lavfi -i 'aevalsrc=0.25|-0.5:s=44100:d=0.5' -c:a pcm_s16le");
    mono = decodeAll(at44, 1);
    ASSERT_EQ(mono.status, 0) << mono.error;
    EXPECT_NEAR(static_cast<double>(mono.samples.size()), 24000.0, 1.0);
    // Away from the ends the resampler's filter has settled.
    for (size_t i = 200; i + 200 < mono.samples.size(); ++i) ASSERT_NEAR(mono.samples[i], -4096, 1) << i;
}

TEST_F(SoundFileTest, FailuresSayWhyInOneLine) {
    fs::path text = dir / "notes.mp3";
    FILE* t = std::fopen(text.c_str(), "w");
    std::fputs("these are words, not sound\n", t);
    std::fclose(t);
    fs::path silentVideo = make("silent.mkv", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v ffv1");
    fs::path empty = make("empty.wav", "-f lavfi -i anullsrc=r=48000:cl=mono -t 0 -c:a pcm_s16le");
    fs::create_directories(dir / "folder.wav");
    // Random bytes under the names of real formats.
    std::vector<char> noise(200000);
    srand(26);
    for (char& c : noise) c = static_cast<char>(rand());
    for (const char* name : {"noise.flac", "noise.mp3"}) {
        FILE* n = std::fopen((dir / name).c_str(), "wb");
        std::fwrite(noise.data(), 1, noise.size(), n);
        std::fclose(n);
    }
    // Lists of other files: the file they list is a good one, and is not read.
    fs::path segment = make("segment.ts", "-f lavfi -i sine=duration=1 -c:a mp2");
    fs::path hls = dir / "list.mp3", concat = dir / "list.wav";
    FILE* l = std::fopen(hls.c_str(), "w");
    std::fprintf(l, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n%s\n#EXT-X-ENDLIST\n", segment.c_str());
    std::fclose(l);
    l = std::fopen(concat.c_str(), "w");
    std::fprintf(l, "ffconcat version 1.0\nfile '%s'\n", segment.c_str());
    std::fclose(l);
    // Endless bytes that are no sound.
    fs::path zero = dir / "zero.mp3";
    fs::remove(zero);
    fs::create_symlink("/dev/zero", zero);
    struct Case {
        fs::path path;
        std::string error;
    } cases[] = {
        {dir / "noise.flac", (dir / "noise.flac").string() + " is not sound, or it is damaged"},
        {dir / "noise.mp3", (dir / "noise.mp3").string() + " is not sound, or it is damaged"},
        {hls, hls.string() + " is a list of other files (a playlist), not sound: give one of the files it lists"},
        {concat, concat.string() + " is a list of other files (a playlist), not sound: give one of the files it lists"},
        {zero, zero.string() + " is not sound, or it is damaged"},
        {dir / "missing.flac", "cannot read " + (dir / "missing.flac").string() + ": no such file"},
        {dir / "folder.wav", "cannot read " + (dir / "folder.wav").string() + ": it is a directory"},
        {text, text.string() + " is not sound, or it is damaged"},
        {silentVideo, silentVideo.string() + " has no sound track"},
        {empty, empty.string() + " has no sound in it"},
    };
    for (const Case& c : cases) {
        std::string error;
        SoundFile* f = soundFileOpen(c.path.string(), 1, error);
        EXPECT_EQ(f, nullptr) << c.path;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(error.find('\n'), std::string::npos);
        soundFileClose(f);
    }
}

// A file cut short ends in an error that says so; the samples before the
// cut come first.
TEST_F(SoundFileTest, CutShortFilesSaySo) {
    struct Case {
        const char* name;
        const char* args;
        const char* error;   // what the line says after the file's name
    } cases[] = {
        // In the middle of a sample.
        {"cut.wav", "-c:a pcm_s16le -ar 48000 -ac 1", " is damaged at 0:00."},
        // In the middle of a frame.
        {"cut.flac", "-ar 48000", " is damaged at 0:00."},
        // Between frames, well before the length its header gives.
        {"cut.mp3", "-ar 48000", " is cut short or damaged: its sound ends at 0:00."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = make(c.name, std::string("-f lavfi -i sine=duration=1 ") + c.args);
        fs::resize_file(p, fs::file_size(p) / 2 | 1);
        Decoded d = decodeAll(p, 1);
        EXPECT_EQ(d.status, -1);
        EXPECT_EQ(d.error.rfind(p.string() + c.error, 0), 0u) << d.error;
        EXPECT_GT(d.samples.size(), 1000u);
        EXPECT_LT(d.samples.size(), 30000u);
    }
}
