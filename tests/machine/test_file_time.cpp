// The machine on a sound file's time: which frames are due at each figure
// boundary, which sample each figure reads, and the end of the sound, at
// speeds and frame rates that do not divide each other.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/file_time.h"
#include "machine/sound.h"
#include "machine/speed.h"

using namespace tonscape;

namespace {

constexpr int64_t kSecond = 1'000'000'000;

struct Pace {
    int32_t speed;
    int64_t fps;
    int64_t samples;   // the sound's length
};

// A sound whose sample i reads as i's low byte (its high byte i % 256 - 128).
std::vector<int16_t> numberedSound(int64_t samples) {
    std::vector<int16_t> stereo;
    for (int64_t i = 0; i < samples; ++i) {
        int16_t s = static_cast<int16_t>((i % 256 - 128) * 256);
        stereo.push_back(s);
        stereo.push_back(s);
    }
    return stereo;
}

}  // namespace

// Drives the clock as the drawing operations do: after each figure, time is
// let run while the next one is past the horizon. Every frame must show
// exactly the figures due before its time, and every figure read the sample
// at its due time.
TEST(FileTime, FramesShowTheFiguresDueBeforeThem) {
    for (Pace p : {Pace{3000, 60, 48000 * 2 + 17}, Pace{7777, 25, 48000 + 1}, Pace{100, 240, 48000 / 3},
                   Pace{100'000'000, 60, 4801}, Pace{48000, 30, 24000}}) {
        SCOPED_TRACE(testing::Message() << p.speed << " figures/s at " << p.fps << " fps");
        std::vector<int16_t> sound = numberedSound(p.samples);
        FileReadings readings;
        FileFrames frames;
        frames.fps = p.fps;
        FigureClock c;
        figureClockStart(c, p.speed, 0);
        int64_t fed = 0;
        bool ended = false;
        auto decodeTo = [&](int64_t want) {
            while (!fileReadingsHave(readings, want)) {
                int n = static_cast<int>(std::min<int64_t>(1000, p.samples - fed));
                if (n == 0) readings.ended = true;
                else fileReadingsAdd(readings, &sound[fed * 2], n);
                fed += n;
            }
        };
        for (int64_t k = 0; !ended; ++k) {   // figure k is next
            while (figureDueNs(c) > c.horizonNs) {
                decodeTo(fileFigureSample(c));
                FileStep step = fileTimeStep(frames, readings, c);
                for (int64_t f = frames.next; f < step.dueUntil && !step.end; ++f) {
                    // Figure k is not before frame f's time, figure k - 1 is
                    // (both in whole ns: the clock's); frame 0 comes after
                    // figure 0 and shows the screen before it (the platform's).
                    if (f == 0) {
                        ASSERT_EQ(k, 1);
                        continue;
                    }
                    ASSERT_LE(f * p.speed, k * p.fps) << "frame " << f << " before figure " << k;
                    const int64_t frameNs = (f * kSecond + p.fps - 1) / p.fps;
                    ASSERT_LT((k - 1) * kSecond / p.speed, frameNs) << "frame " << f << " before figure " << k - 1;
                }
                frames.next = step.dueUntil;
                if (step.end) {
                    ended = true;
                    break;
                }
            }
            if (ended) break;
            int64_t sample = fileSampleAt(c, figureDueNs(c));
            ASSERT_EQ(sample, k * 48000 / p.speed);
            decodeTo(sample);
            ASSERT_EQ(fileReadingTake(readings, sample), sample < p.samples ? sample % 256 : 128);
            figureClockCount(c);
        }
        // Every frame due before the sound's end, and no more.
        EXPECT_EQ(frames.next, (p.samples * p.fps + 47999) / 48000);
        EXPECT_EQ(c.horizonNs, kFileHorizonEnd);
        // What is passed is dropped: the readings kept stay a few pieces long.
        EXPECT_LT(readings.values.size(), 4000u);
    }
}

TEST(FileTime, ReadingsOutsideTheSoundAreSilence) {
    FileReadings r;
    std::vector<int16_t> loud(200, 32767);
    fileReadingsAdd(r, loud.data(), 100);
    EXPECT_EQ(fileReadingTake(r, 100), 128);
    EXPECT_EQ(fileReadingTake(r, 50), readingOfSample(32767));
    EXPECT_EQ(fileReadingTake(r, 10), 128);   // passed
    // Unpaced there is no figure time: the sample at the moment asked.
    FigureClock c;
    figureClockStart(c, kSpeedMax, 0);
    EXPECT_EQ(fileSampleAt(c, 1'500'000'000), 72000);
}
