// The machine's figure time, through the real drawing operations and the
// platform table, on a made-up platform: its clock moves only when the
// machine lets time run (a frame tick) or a figure costs time to draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "machine/geometry.h"
#include "machine/graphics.h"
#include "machine/machine.h"
#include "machine/speed.h"
#include "platform.h"

using namespace tonscape;

namespace {

constexpr int64_t kSecond = 1'000'000'000;

// A live platform on a made-up clock: wakes on a frame grid (a sleep wakes
// oversleepNs late), and every reading records the time it was asked for.
struct MadeUpPlatform {
    int64_t now = 9 * kSecond;       // the monotonic clock is far from zero
    int64_t tickNs = kSecond / 60, oversleepNs = 0, nextTick = 0;
    int64_t wakes = 0, maxCalls = 0, boundaryFrames = 0;
    std::vector<int64_t> readAt;     // the readings' times, in order
};
MadeUpPlatform* fake = nullptr;

void install(MadeUpPlatform& p, int32_t speed) {
    fake = &p;
    platformTable.setVideoMode = [](int16_t) -> int16_t { return 1; };
    platformTable.keyTest = [] { return 0; };
    platformTable.clockSeconds = []() -> int64_t { return 0; };
    platformTable.reading = [](uint16_t, int64_t at) {
        fake->readAt.push_back(at);
        return 128;
    };
    platformTable.letTimeRun = [](FigureClock& c) {
        fake->nextTick += fake->tickNs;
        if (fake->nextTick <= fake->now) fake->nextTick = fake->now + fake->tickNs;
        fake->now = fake->nextTick + fake->oversleepNs;
        ++fake->wakes;
        figureClockAdvance(c, fake->now);
    };
    platformTable.frameAtBoundary = [] {
        ++fake->boundaryFrames;
        frameWanted.store(false);
    };
    surfaceCreate(screen, kScreenW, kScreenH);
    machineSpeed.store(speed);
    figureClockStart(machineClock, speed, p.now);
    p.nextTick = p.now;
    frameWanted.store(false);
}

// The program's part: one reading, then one figure costing costNs, until
// the clock passes `ns` from now. Returns the figures drawn.
int64_t drawFor(int64_t ns, int64_t costNs = 2'000) {
    int64_t until = fake->now + ns, figures = 0;
    while (fake->now < until) {
        inp(0);
        fake->now += costNs;
        _lineto(0, 0);
        ++figures;
    }
    return figures;
}

TEST(FigureTime, TheRateHoldsAndTheMachineWakesOnceAFrame) {
    struct Case {
        int32_t speed;
        int64_t costNs;
    };
    const Case cases[] = {{100, 2'000}, {3000, 2'000}, {3000, 200'000}, {100'000, 2'000}, {1'000'000, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        MadeUpPlatform p;
        install(p, c.speed);
        drawFor(kSecond, c.costNs);   // settle
        int64_t wakesBefore = p.wakes;
        int64_t drawn = drawFor(5 * kSecond, c.costNs);
        EXPECT_NEAR(static_cast<double>(drawn), 5.0 * c.speed, 5.0 * c.speed * 0.01 + 2);
        // 300 frames in 5 s: one wake each, never more.
        EXPECT_LE(p.wakes - wakesBefore, 301);
        EXPECT_GE(p.wakes - wakesBefore, 290);
    }
}

TEST(FigureTime, EachFiguresReadingsAreTheSoundAtItsOwnDueTime) {
    // At the top speed for 3 s of figure time: due times stay exact (no
    // rounding drift, no overflow) across the whole seconds moved into the
    // origin.
    for (int32_t speed : {3000, 7, 100'000'000}) {
        if (speed < kSpeedMin) continue;
        SCOPED_TRACE(speed);
        MadeUpPlatform p;
        int64_t origin = p.now;
        install(p, speed);
        int64_t figures = speed == kSpeedTop ? speed * 3LL / 100 : speed * 3LL;
        for (int64_t k = 0; k < figures; ++k) {
            p.readAt.clear();
            inp(0);
            inp(0);   // two readings for one figure: the same moment
            ASSERT_EQ(p.readAt.size(), 2u);
            int64_t due = origin + k / speed * kSecond + k % speed * kSecond / speed;
            ASSERT_EQ(p.readAt[0], due) << "figure " << k;
            ASSERT_EQ(p.readAt[1], due);
            _rectangle(kBorder, 0, 0, 1, 1);
        }
    }
}

TEST(FigureTime, AStallStartsAfreshAndALateWakeUpIsMadeUp) {
    MadeUpPlatform p;
    install(p, 3000);
    drawFor(kSecond);
    p.now += 2 * kSecond;   // stopped for 2 s: no burst of 6,000 figures after
    EXPECT_NEAR(static_cast<double>(drawFor(kSecond / 10)), 300.0, 60.0);
    EXPECT_NEAR(static_cast<double>(drawFor(kSecond)), 3000.0, 60.0);
    // Every wake 15 ms late: the figures are still all drawn, in time order.
    MadeUpPlatform late;
    install(late, 3000);
    late.oversleepNs = 15'000'000;
    drawFor(kSecond);
    EXPECT_NEAR(static_cast<double>(drawFor(2 * kSecond)), 6000.0, 60.0);
    EXPECT_TRUE(std::is_sorted(late.readAt.begin(), late.readAt.end()));
    EXPECT_GT(late.now - late.readAt.back(), 0);
}

TEST(FigureTime, AChangeOfSpeedTakesEffectAtOnceWithNoBurst) {
    MadeUpPlatform p;
    install(p, 3000);
    drawFor(kSecond);
    machineSpeed.store(12000);
    EXPECT_NEAR(static_cast<double>(drawFor(kSecond)), 12000.0, 250.0);
    machineSpeed.store(100);
    EXPECT_NEAR(static_cast<double>(drawFor(kSecond)), 100.0, 3.0);
    // Through max (free, the made-up time not waited for) and back.
    machineSpeed.store(kSpeedMax);
    int64_t wakes = p.wakes;
    EXPECT_EQ(drawFor(kSecond / 10), kSecond / 10 / 2'000);
    EXPECT_EQ(p.wakes, wakes);
    machineSpeed.store(3000);
    int64_t after = drawFor(kSecond);
    EXPECT_LE(after, 3001);   // the figures of the free run are not owed
    EXPECT_GE(after, 2900);   // the first frame's wait at most
}

TEST(FigureTime, UnpacedTheReadingsAreNowAndAWantedFrameIsTakenAtTheNextBoundary) {
    MadeUpPlatform p;
    install(p, kSpeedMax);
    p.readAt.clear();
    inp(0);
    EXPECT_EQ(p.readAt.at(0), kReadNow);
    _lineto(1, 1);
    EXPECT_EQ(p.boundaryFrames, 0);
    frameWanted.store(true);
    _moveto(5, 5);   // no figure, no boundary
    EXPECT_EQ(p.boundaryFrames, 0);
    _clearscreen(0);
    EXPECT_EQ(p.boundaryFrames, 1);
    _lineto(2, 2);
    EXPECT_EQ(p.boundaryFrames, 1);
    EXPECT_EQ(p.wakes, 0);
}

}  // namespace
