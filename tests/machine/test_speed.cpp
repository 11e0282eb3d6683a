// The machine's speed: the command-line option, the run-time steps and the
// title, and the pacer's schedule driven by a made-up clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "machine/speed.h"

using namespace tonscape;

namespace {

// ---------------------------------------------------------------- option

struct Taken {
    std::vector<std::string> rest;   // argv after the option is taken out
    SpeedOption option;
    bool terminated;                 // argv[argc] is null
};

Taken take(std::vector<std::string> args) {
    args.insert(args.begin(), "tonscape");
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    Taken t;
    t.option = takeSpeedOption(argc, argv.data());
    for (int i = 0; i < argc; ++i) t.rest.push_back(argv[i]);
    t.terminated = argv[argc] == nullptr;
    return t;
}

std::string badLine(const std::string& arg) {
    return "Tonscape: " + arg +
           " is not a speed: give --speed=N with N from 100 to 100000000 figures a second, or --speed=max\n";
}

TEST(SpeedOption, GoodValuesAreTakenOutWhereverTheyStand) {
    struct Case {
        std::vector<std::string> args, rest;
        int32_t speed;
    };
    const Case cases[] = {
        {{}, {}, kSpeedDefault},
        {{"-j", "-f0"}, {"-j", "-f0"}, kSpeedDefault},
        {{"--speed=max"}, {}, kSpeedMax},
        {{"--speed=100"}, {}, 100},
        {{"--speed=100000000"}, {}, 100'000'000},
        {{"--speed=00300"}, {}, 300},
        {{"-j", "--speed=5000", "-f0"}, {"-j", "-f0"}, 5000},
        {{"-e", "--speed=max"}, {"-e"}, kSpeedMax},
        // Repeated: the last counts, every one is taken out.
        {{"--speed=max", "-g", "--speed=200"}, {"-g"}, 200},
        {{"--speed=200", "--speed=max"}, {}, kSpeedMax},
        // Not this option: left to the program, which says what it thinks.
        {{"--speedy", "-speed=300", "--Speed=300", "speed=300"}, {"--speedy", "-speed=300", "--Speed=300", "speed=300"},
         kSpeedDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        Taken t = take(c.args);
        EXPECT_EQ(t.option.status, 0);
        EXPECT_EQ(t.option.message, "");
        EXPECT_EQ(t.option.speed, c.speed);
        std::vector<std::string> rest = c.rest;
        rest.insert(rest.begin(), "tonscape");
        EXPECT_EQ(t.rest, rest);
        EXPECT_TRUE(t.terminated);
    }
}

TEST(SpeedOption, BadValuesGiveOneLineAndStatus2) {
    struct Case {
        std::vector<std::string> args;
        std::string named;   // the argument the message names
    };
    const Case cases[] = {
        {{"--speed=0"}, "--speed=0"},
        {{"--speed=99"}, "--speed=99"},
        {{"--speed=100000001"}, "--speed=100000001"},
        {{"--speed=99999999999999999999999"}, "--speed=99999999999999999999999"},
        {{"--speed=fast"}, "--speed=fast"},
        {{"--speed=MAX"}, "--speed=MAX"},
        {{"--speed="}, "--speed="},
        {{"--speed"}, "--speed"},
        {{"--speed=-300"}, "--speed=-300"},
        {{"--speed=+300"}, "--speed=+300"},
        {{"--speed= 300"}, "--speed= 300"},
        {{"--speed=3,000"}, "--speed=3,000"},
        {{"--speed=300x"}, "--speed=300x"},
        // Any bad one fails the command line; the first is named.
        {{"-j", "--speed=300", "--speed=slow", "--speed=0"}, "--speed=slow"},
        {{"--speed=bad", "--speed=max"}, "--speed=bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Taken t = take(c.args);
        EXPECT_EQ(t.option.status, 2);
        EXPECT_EQ(t.option.message, badLine(c.named));
        EXPECT_EQ(std::count(t.option.message.begin(), t.option.message.end(), '\n'), 1);
    }
}

TEST(SpeedOption, UseSetsTheMachineSpeedOrReturns2) {
    std::string good = "--speed=700", bad = "--speed=1";
    char name[] = "tonscape";
    char* argv[] = {name, good.data(), nullptr};
    int argc = 2;
    machineSpeed = kSpeedDefault;
    EXPECT_EQ(useSpeedOption(argc, argv), 0);
    EXPECT_EQ(machineSpeed.load(), 700);
    EXPECT_EQ(argc, 1);

    char* badArgv[] = {name, bad.data(), nullptr};
    argc = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(useSpeedOption(argc, badArgv), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), badLine(bad));
    EXPECT_EQ(machineSpeed.load(), 700);
    machineSpeed = kSpeedDefault;
}

// ---------------------------------------------------------------- steps

TEST(SpeedSteps, DoubleAndHalveWithinTheRangeAndMaxAboveIt) {
    struct Case {
        int32_t from, faster, slower;
    };
    const Case cases[] = {
        {3000, 6000, 1500},
        {100, 200, 100},
        {150, 300, 100},
        {199, 398, 100},
        {201, 402, 100},
        {50'000'000, 100'000'000, 25'000'000},
        {50'000'001, kSpeedMax, 25'000'000},
        {100'000'000, kSpeedMax, 50'000'000},
        {kSpeedMax, kSpeedMax, 100'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(speedFaster(c.from), c.faster);
        EXPECT_EQ(speedSlower(c.from), c.slower);
    }
    // From the default up to max and back down to the floor, in range.
    int32_t s = kSpeedDefault;
    int ups = 0;
    while (s != kSpeedMax) s = speedFaster(s), ++ups;
    EXPECT_EQ(ups, 16);   // 3,000 x 2^15 = 98,304,000, then max
    while (s != kSpeedMin) {
        s = speedSlower(s);
        ASSERT_TRUE(s >= kSpeedMin && s <= kSpeedTop) << s;
    }
}

TEST(SpeedSteps, TitleShowsTheSpeedWithThousandsSeparators) {
    const std::pair<int32_t, const char*> cases[] = {
        {3000, "Tonscape \xE2\x80\x94 3,000 figures/s"},
        {100, "Tonscape \xE2\x80\x94 100 figures/s"},
        {999, "Tonscape \xE2\x80\x94 999 figures/s"},
        {1000, "Tonscape \xE2\x80\x94 1,000 figures/s"},
        {98'304'000, "Tonscape \xE2\x80\x94 98,304,000 figures/s"},
        {100'000'000, "Tonscape \xE2\x80\x94 100,000,000 figures/s"},
        {kSpeedMax, "Tonscape \xE2\x80\x94 max speed"},
    };
    for (const auto& [speed, title] : cases) EXPECT_EQ(speedTitle(speed), title);
}

// ---------------------------------------------------------------- pacer

// A drawing thread on a made-up clock: each figure costs costNs, and a sleep
// wakes oversleepNs late, as a loaded OS wakes it.
struct Machine {
    Pacer pacer;
    int64_t now = 9'000'000'000;   // the monotonic clock is far from zero
    int64_t figures = 0, clockReads = 0, sleeps = 0;
    int64_t shortestSleep = INT64_MAX;
    int64_t costNs = 2'000, oversleepNs = 80'000;

    // Draws until the clock reaches `until`; the figures drawn meanwhile.
    int64_t drawFor(int32_t speed, int64_t ns) {
        int64_t until = now + ns, before = figures;
        while (now < until) {
            now += costNs;
            ++figures;
            if (!pacerCount(pacer, speed)) continue;
            ++clockReads;
            if (int64_t wake = pacerWakeTime(pacer, speed, now)) {
                shortestSleep = std::min(shortestSleep, wake - now);
                ++sleeps;
                now = wake + oversleepNs;
            }
        }
        return figures - before;
    }
};

constexpr int64_t kSecond = 1'000'000'000;

TEST(Pacer, KeepsTheRateInSlicesOfAtLeastOneMillisecond) {
    struct Case {
        int32_t speed;
        int64_t costNs;
    };
    const Case cases[] = {{100, 2'000}, {300, 2'000}, {3000, 2'000}, {3000, 300'000}, {100'000, 2'000},
                          {1'000'000, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Machine m;
        m.costNs = c.costNs;
        m.drawFor(c.speed, kSecond);   // settle
        int64_t drawn = m.drawFor(c.speed, 5 * kSecond);
        EXPECT_NEAR(static_cast<double>(drawn), 5.0 * c.speed, 5.0 * c.speed * 0.002 + 2);
        EXPECT_GT(m.sleeps, 0);
        EXPECT_GE(m.shortestSleep, kPaceMinSleepNs);
        // No busy waiting: no more sleeps than 1 ms slices fit, and the clock
        // is read no more often than once a figure or once a batch.
        EXPECT_LE(m.sleeps, 6 * 1000);
        EXPECT_LE(m.clockReads, m.figures / std::max<int64_t>(1, c.speed * kPaceBatchNs / kSecond) + 1);
    }
}

TEST(Pacer, MaxNeverReadsTheClock) {
    Machine m;
    m.drawFor(kSpeedMax, kSecond / 10);
    EXPECT_EQ(m.figures, kSecond / 10 / m.costNs);
    EXPECT_EQ(m.clockReads, 0);
}

TEST(Pacer, TooSlowAMachineDrawsFlatOutAndNeverSleeps) {
    Machine m;
    m.costNs = 1'000'000;   // 1,000 figures a second at most
    int64_t drawn = m.drawFor(3000, 5 * kSecond);
    EXPECT_EQ(drawn, 5000);
    EXPECT_EQ(m.sleeps, 0);
    // Back at a speed it can keep: on pace at once; what is made up is the
    // lag since the last fresh start, at most kPaceMaxLagNs worth.
    m.costNs = 2'000;
    int64_t after = m.drawFor(3000, kSecond / 10);
    EXPECT_GE(after, 299);
    EXPECT_LE(after, 300 + 3000 * kPaceMaxLagNs / kSecond + 1);
}

TEST(Pacer, AStallIsNotMadeUpButALateWakeUpIs) {
    Machine m;
    m.drawFor(3000, kSecond);
    m.now += 2 * kSecond;   // stopped: nothing drawn for 2 s
    EXPECT_NEAR(static_cast<double>(m.drawFor(3000, kSecond / 10)), 300.0, 3.0);
    // A lag below kPaceMaxLagNs (one sleep woken 15 ms late) is made up
    // within the next second: 3,000 figures a second counting the 15 ms.
    Machine late;
    late.drawFor(3000, kSecond);
    late.now += 15'000'000;
    EXPECT_NEAR(static_cast<double>(late.drawFor(3000, kSecond)), 3045.0, 3.0);
}

TEST(Pacer, AChangeOfSpeedTakesEffectAtOnce) {
    Machine m;
    m.drawFor(3000, kSecond);
    // Within one frame (16.7 ms) of the change the new pace holds.
    EXPECT_NEAR(static_cast<double>(m.drawFor(12000, kSecond / 60)), 200.0, 13.0);
    EXPECT_NEAR(static_cast<double>(m.drawFor(12000, kSecond)), 12000.0, 12.0);
    EXPECT_NEAR(static_cast<double>(m.drawFor(100, kSecond)), 100.0, 2.0);
    // Through max and back: the schedule starts afresh, no burst.
    m.drawFor(kSpeedMax, kSecond / 10);
    EXPECT_NEAR(static_cast<double>(m.drawFor(3000, kSecond)), 3000.0, 4.0);
}

}  // namespace
