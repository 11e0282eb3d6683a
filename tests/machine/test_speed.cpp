// The machine's speed: the command-line option, the run-time steps and the
// title.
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
    PlatformArgs taken = takePlatformOptions(argc, argv.data(), Host::kDesktop);
    EXPECT_EQ(taken.status, 0) << taken.message;
    t.option = readSpeedOption(taken);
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
        {{"-speed=300", "speed=300"}, {"-speed=300", "speed=300"}, kSpeedDefault},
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
    EXPECT_EQ(useSpeedOption(takePlatformOptions(argc, argv, Host::kDesktop)), 0);
    EXPECT_EQ(machineSpeed.load(), 700);
    EXPECT_EQ(argc, 1);

    char* badArgv[] = {name, bad.data(), nullptr};
    argc = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(useSpeedOption(takePlatformOptions(argc, badArgv, Host::kDesktop)), 2);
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

}  // namespace
