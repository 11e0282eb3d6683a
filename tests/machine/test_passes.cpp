// A pass of the program that draws nothing still takes the machine's time:
// through the real key test, readings and drawing operations over the
// platform table, on a made-up platform whose clock moves only when the
// machine lets time run (a frame tick).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "machine/geometry.h"
#include "machine/graphics.h"
#include "machine/machine.h"
#include "machine/speed.h"
#include "platform.h"

using namespace tonscape;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int32_t kSpeed = 3000;

// The sound: a reading that changes every sample, or one level throughout.
struct Platform {
    int64_t now = 0, nextTick = 0, origin = 0;
    int64_t wakes = 0;
    int level = -1;                  // -1: a ramp, one step a sample
    std::vector<int64_t> readAt;     // each reading's time, in order
};
Platform* fake = nullptr;

void install(Platform& p, int32_t speed) {
    fake = &p;
    p.now = p.nextTick = p.origin = 7 * kSecond;
    platformTable.setVideoMode = [](int16_t) -> int16_t { return 1; };
    platformTable.keyTest = [] { return 0; };
    platformTable.clockSeconds = []() -> int64_t { return 0; };
    platformTable.reading = [](uint16_t, int64_t at) {
        fake->readAt.push_back(at);
        if (at == kReadNow) at = fake->now;   // unpaced: the sound now
        if (fake->level >= 0) return fake->level;
        return static_cast<int>((at - fake->origin) * 48 / 1'000'000 % 256);
    };
    platformTable.letTimeRun = [](FigureClock& c) {
        fake->nextTick += kSecond / 60;
        fake->now = fake->nextTick;
        ++fake->wakes;
        figureClockAdvance(c, fake->now);
    };
    platformTable.frameAtBoundary = [] { frameWanted.store(false); };
    frameWanted.store(false);
    surfaceCreate(screen, kScreenW, kScreenH);
    machineSpeed.store(speed);
    _setvideomode(kModeMcga256);
    figureClockStart(machineClock, speed, p.now);
}

int64_t figureNs(int64_t k) { return k / kSpeed * kSecond + k % kSpeed * kSecond / kSpeed; }

TEST(Passes, AProgramThatOnlyReadsOrOnlyTestsKeysSeesTheTimeMoveOn) {
    struct Case {
        const char* program;
        std::function<void()> step;
        int64_t steps;
        int64_t figures;   // the figures' time the steps take
    };
    const Case cases[] = {
        {"only readings", [] { inp(0); }, 2 * kSpeed * kReadingsPerFigure, 2 * kSpeed},
        // The first test ends no pass, the second only the first idle one.
        {"only key tests", [] { kbhit(); }, 2 * kSpeed + 2, 2 * kSpeed},
        {"a key test, then a reading", [] { kbhit(); inp(0); }, 2 * kSpeed + 1, 2 * kSpeed},
        // A move is no figure; a figure off the screen is one.
        {"moves and readings", [] { _moveto(5, 5); inp(0); }, 2 * kSpeed * kReadingsPerFigure, 2 * kSpeed},
        {"figures off the screen", [] { kbhit(); inp(0); _ellipse(kBorder, -9000, -9000, -8000, -8000); },
         2 * kSpeed, 2 * kSpeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Platform p;
        install(p, kSpeed);
        for (int64_t i = 0; i < c.steps; ++i) c.step();
        // Two seconds of the machine's time, a frame at a time, as if it
        // drew: the platform's time ran as far, no further.
        EXPECT_EQ(figureDueNs(machineClock) - p.origin, figureNs(c.figures));
        EXPECT_NEAR(static_cast<double>(p.wakes), 120.0, 1.0);
        int last = inp(0);
        EXPECT_EQ(p.readAt.back() - p.origin, figureNs(c.figures));
        // Every figure's moment was read, each a later sample of the ramp.
        std::set<int64_t> moments(p.readAt.begin(), p.readAt.end());
        if (p.readAt.size() > 1) {
            EXPECT_GE(static_cast<int64_t>(moments.size()), c.figures);
        }
        EXPECT_EQ(last, figureNs(c.figures) * 48 / 1'000'000 % 256);
    }
}

// Concrete Jungle's calls, as the driver and its painter make them: a key
// test each cycle of ten passes, one on entry to each pass, then a burst of
// figures, the bound read before each (seven readings a figure, a wipe two
// figures), until the count reaches the bound. Returns the figures drawn.
int64_t jungleCycles(int cycles) {
    int64_t figures = 0;
    for (int k = 0; k < cycles; ++k) {
        kbhit();
        for (int n = 0; n < 10; ++n) {
            kbhit();
            for (int i = 0;; ++i) {
                if (i >= inp(0) * 100 / 256) break;
                for (int r = 0; r < 5; ++r) inp(0);
                if (inp(0) > 200) {
                    _clearscreen(0);
                    _lineto(1, 1);
                    figures += 2;
                } else {
                    _ellipse(kBorder, 0, 0, 9, 9);
                    ++figures;
                }
            }
        }
    }
    return figures;
}

TEST(Passes, UnpacedNothingIsChargedAndPacedAgainTheCountIsRight) {
    Platform p;
    install(p, kSpeedMax);
    for (int i = 0; i < 10'000; ++i) {
        kbhit();
        inp(0);
        inp(0);
    }
    EXPECT_EQ(p.wakes, 0);
    for (int64_t at : p.readAt) ASSERT_EQ(at, kReadNow);
    // Paced again from the next figure on: a steady level, every pass
    // drawing, takes its figures' time and no more.
    machineSpeed.store(kSpeed);
    p.level = 128;
    _lineto(0, 0);
    int64_t start = figureDueNs(machineClock);
    int64_t figures = jungleCycles(30);
    kbhit();
    EXPECT_EQ(figureDueNs(machineClock) - start, figureNs(figures));
}

TEST(Passes, OnlyAPassThatReadsAndDrawsNothingIsCharged) {
    struct Case {
        int level;
        int64_t charges;   // a cycle
    };
    // 0, 1 and 2 read a bound of 0: every pass is empty, one figure's time
    // each. From 3 on each pass draws; 210 wipes, two figures a pass.
    const Case cases[] = {{0, 10}, {2, 10}, {3, 0}, {128, 0}, {210, 0}, {255, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Platform p;
        p.level = c.level;
        install(p, kSpeed);
        int64_t figures = jungleCycles(600);
        kbhit();   // the last pass's charge comes at the next key test
        EXPECT_EQ(figureDueNs(machineClock) - p.origin, figureNs(figures + 600 * c.charges));
        EXPECT_EQ(figures == 0, c.charges > 0);
    }
    // The ramp, from 0 to 255 and round again: empty passes, full ones and
    // wipes mixed; the time is the figures and the empty passes.
    Platform p;
    install(p, kSpeed);
    int64_t figures = 0, empty = 0;
    for (int k = 0; k < 300; ++k) {
        kbhit();
        for (int n = 0; n < 10; ++n) {
            kbhit();
            int64_t before = figures;
            for (int i = 0;; ++i) {
                if (i >= inp(0) * 100 / 256) break;
                for (int r = 0; r < 6; ++r) inp(0);
                _ellipse(kBorder, 0, 0, 9, 9);
                ++figures;
            }
            if (figures == before) ++empty;
        }
    }
    EXPECT_GT(empty, 0);
    EXPECT_GT(figures, 0);
    kbhit();
    EXPECT_EQ(figureDueNs(machineClock) - p.origin, figureNs(figures + empty));
}

}  // namespace
