// The machine's figure time, through the real drawing operations and the
// platform table, on a made-up platform: its clock moves only when the
// machine lets time run (a frame tick) or a figure costs time to draw. And
// the live machine against the same machine on a made-up clock: the same
// pictures for the same sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "machine/frame.h"
#include "machine/geometry.h"
#include "machine/ring.h"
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

// ------------------------------------------------ live against made-up time

// The sound both machines hear: sample i of a wandering, swelling tone,
// counted from the platform's start.
int soundSample(int64_t i) {
    double swell = std::sin(static_cast<double>(i) * 0.00021);
    return 128 + static_cast<int>(std::lround(120 * swell * std::sin(static_cast<double>(i) * 0.0071)));
}

// A platform that hands a frame over at every tick, as the desktop's does
// before it sleeps: live, it sleeps on the monotonic clock (waking as late as
// the system makes it); made up, its clock steps exactly a frame at a time,
// as a render's does.
struct TickingPlatform {
    bool live = false;
    int64_t startNs = 0, nowNs = 0, nextTick = 0;
    int64_t drawn = 0;                        // figures, counted by the program below
    bool stalled = false;                     // live: a wake came so late the schedule restarted
    FrameHandover* frames = nullptr;
    std::vector<std::pair<int64_t, uint64_t>> handedOver;   // (figures, the frame's hash)
};
TickingPlatform* ticking = nullptr;

uint64_t hashScreen(const uint8_t* p) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < static_cast<size_t>(kScreenW) * kScreenH; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    return h;
}

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void installTicking(TickingPlatform& p, int32_t speed) {
    ticking = &p;
    platformTable.reading = [](uint16_t, int64_t at) {
        return soundSample(sampleClock(at - ticking->startNs));
    };
    platformTable.letTimeRun = [](FigureClock& c) {
        TickingPlatform& t = *ticking;
        framePublish(*t.frames, screen);
        t.handedOver.emplace_back(t.drawn, hashScreen(screen.pixels.data()));
        t.nextTick += kSecond / 60;
        if (t.live) {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t.nextTick)));
            t.nowNs = steadyNs();
        } else {
            t.nowNs = t.nextTick;
        }
        int64_t horizon = t.nowNs - 2'000'000;
        if (horizon - figureDueNs(c) > kFigureMaxLagNs) t.stalled = true;
        figureClockAdvance(c, horizon);
    };
    platformTable.frameAtBoundary = nullptr;
    frameWanted.store(false);
    machineSpeed.store(speed);
    p.startNs = p.nowNs = p.nextTick = p.live ? steadyNs() : 5 * kSecond;
    surfaceCreate(screen, kScreenW, kScreenH);
    surfaceReset(screen);
    figureClockStart(machineClock, speed, p.startNs - 2'000'000);
}

// The program's part: centred figures sized and coloured by the sound, both
// kinds, filled and outlined, until `figures` are drawn.
void drawCentred(int64_t figures, const std::function<void()>& afterEach) {
    for (int64_t k = 0; k < figures; ++k) {
        int16_t v = static_cast<int16_t>(inp(0) - 128);
        _setcolor(static_cast<int16_t>(256 - (v + 128)));
        ++ticking->drawn;
        int16_t control = (k / 7) % 2 ? kBorder : kFillInterior;
        if (k % 3) _rectangle(control, 160 - v, 100 - v / 3, 160 + v, 100 + v / 3);
        else _ellipse(control, 160 - v, 100 - v / 2, 160 + v, 100 + v / 2);
        afterEach();
    }
}

TEST(FigureTime, TheLiveMachineDrawsWhatTheMachineOnAMadeUpClockDraws) {
    constexpr int32_t kSpeed = 6000;
    constexpr int64_t kFigures = kSpeed / 2;   // half a second live
    auto frames = std::make_unique<FrameHandover>();
    TickingPlatform live;
    // A wake so late that the live schedule started afresh (a loaded
    // machine) makes another picture, rightly: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        live = TickingPlatform{};
        live.live = true;
        live.frames = frames.get();
        installTicking(live, kSpeed);
        // The display's side: takes frames while the machine draws.
        std::atomic<bool> done{false};
        std::vector<uint64_t> taken;
        std::thread display([&] {
            while (!done.load()) {
                if (const Frame* f = frameTake(*frames)) taken.push_back(hashScreen(f->pixels));
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        drawCentred(kFigures, [] {});
        done.store(true);
        display.join();
        if (live.stalled) continue;
        // Every frame the display took was one handed over whole, in order.
        size_t at = 0;
        for (uint64_t h : taken) {
            while (at < live.handedOver.size() && live.handedOver[at].second != h) ++at;
            ASSERT_LT(at, live.handedOver.size()) << "a frame taken that was never handed over";
        }
        EXPECT_GT(taken.size(), 5u);
        break;
    }
    ASSERT_FALSE(live.stalled) << "the live machine stalled three times";
    ASSERT_GE(live.handedOver.size(), 20u);   // about 30 ticks

    // The same sound on a made-up clock: at every count of figures where the
    // live machine handed a frame over, the screen is that frame.
    TickingPlatform madeUp;
    madeUp.frames = frames.get();
    installTicking(madeUp, kSpeed);
    size_t next = 0, compared = 0;
    drawCentred(kFigures, [&] {
        while (next < live.handedOver.size() && live.handedOver[next].first < madeUp.drawn) ++next;
        if (next < live.handedOver.size() && live.handedOver[next].first == madeUp.drawn) {
            EXPECT_EQ(hashScreen(screen.pixels.data()), live.handedOver[next].second)
                << "after " << madeUp.drawn << " figures";
            ++compared;
        }
    });
    EXPECT_GE(compared, live.handedOver.size() - 1);
    // The made-up clock's frames fall elsewhere in the figures (its ticks are
    // exact), yet it drew the same number of frames' worth.
    EXPECT_NEAR(static_cast<double>(madeUp.handedOver.size()), static_cast<double>(live.handedOver.size()), 3.0);
}

}  // namespace
