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
    // Starts with the program name that take() puts in front, so an expected list must carry it
    // too.
    std::vector<std::string> rest;   // argv after the option is taken out
    SpeedOption option;
    bool terminated;                 // argv[argc] is null
};

// Runs one command line through the option table and then the speed reader. The table's own status
// must be 0 even for a bad speed, because the value is judged only by readSpeedOption, whose
// result the tests examine.
Taken take(std::vector<std::string> args) {
    // The name goes in before any pointer is collected: inserting later would move the strings and
    // leave argv pointing at their old places.
    args.insert(args.begin(), "tonscape");
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    // Counted from the strings, since argv also holds the closing null. The call below lowers this
    // count as it takes options out.
    int argc = static_cast<int>(args.size());
    Taken t;
    PlatformArgs taken = takePlatformOptions(argc, argv.data(), Host::kDesktop);
    EXPECT_EQ(taken.status, 0) << taken.message;
    t.option = readSpeedOption(taken);
    // Copied into strings because argv points into args, which is gone once this function returns.
    for (int i = 0; i < argc; ++i) t.rest.push_back(argv[i]);
    t.terminated = argv[argc] == nullptr;
    return t;
}

// The whole refusal for one argument, closing newline included, spelled out here so that a change
// of wording or limits in the program shows up as a failure.
std::string badLine(const std::string& arg) {
    return "Tonscape: " + arg +
           " is not a speed: give --speed=N with N from 100 to 100000000 figures a second, or --speed=max\n";
}

// The rest lists leave out the program name. 00300 must read as decimal 300, so leading zeros
// neither fail nor switch to octal.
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
        // The first case has no arguments, so args[0] can't be read without this test.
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

// Both sides of the range are tried one step out, 99 and 100000001, along with a number too long
// for 32 or 64 bits, which must be refused and not wrap into range.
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

// machineSpeed is shared by the whole process, so the test sets it before use and puts the default
// back at the end.
TEST(SpeedOption, UseSetsTheMachineSpeedOrReturns2) {
    std::string good = "--speed=700", bad = "--speed=1";
    char name[] = "tonscape";
    char* argv[] = {name, good.data(), nullptr};
    int argc = 2;
    machineSpeed = kSpeedDefault;
    EXPECT_EQ(useSpeedOption(takePlatformOptions(argc, argv, Host::kDesktop)), 0);
    EXPECT_EQ(machineSpeed.load(), 700);
    EXPECT_EQ(argc, 1);

    // A fresh array and count, because the call above took its option out of argv and left argc at
    // 1.
    char* badArgv[] = {name, bad.data(), nullptr};
    argc = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(useSpeedOption(takePlatformOptions(argc, badArgv, Host::kDesktop)), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), badLine(bad));
    // A refused option leaves the speed set by the earlier good one, 700, in force.
    EXPECT_EQ(machineSpeed.load(), 700);
    machineSpeed = kSpeedDefault;
}

// ---------------------------------------------------------------- steps

TEST(SpeedSteps, TheKeysStepAlongTheDefaultsDoublingsAndHalvings) {
    // Halvings of 3000 rounded down, then its doublings. 375 halves to 187, and the next half, 93,
    // is below the floor, so 100 stands there. The way up from 187 must give 375 although 187
    // doubled is 374, so a step can't be worked out by doubling the current speed alone. At the
    // top, 98,304,000 doubled would pass 100,000,000, so max follows.
    const std::vector<int32_t> steps = {100,       187,       375,       750,       1500,       3000,      6000,
                                        12'000,    24'000,    48'000,    96'000,    192'000,    384'000,   768'000,
                                        1'536'000, 3'072'000, 6'144'000, 12'288'000, 24'576'000, 49'152'000,
                                        98'304'000};
    // Up from the floor to max, then down from max to the floor: every step.
    std::vector<int32_t> up = {kSpeedMin}, down = {kSpeedMax};
    while (up.back() != kSpeedMax) up.push_back(speedFaster(up.back()));
    while (down.back() != kSpeedMin) down.push_back(speedSlower(down.back()));
    // steps holds no max, so it is added at the end of the upward list and at the front of the
    // downward one.
    std::vector<int32_t> expectUp = steps, expectDown(steps.rbegin(), steps.rend());
    expectUp.push_back(kSpeedMax);
    expectDown.insert(expectDown.begin(), kSpeedMax);
    EXPECT_EQ(up, expectUp);
    EXPECT_EQ(down, expectDown);

    struct Case {
        int32_t from, faster, slower;
    };
    const Case cases[] = {
        // Off the steps: the next step in the key's direction.
        {5000, 6000, 3000},
        {150, 187, 100},
        {101, 187, 100},
        {188, 375, 187},
        {100'000'000, kSpeedMax, 98'304'000},   // --speed's top is no step
        {98'304'001, kSpeedMax, 98'304'000},
        // The ends stay.
        {kSpeedMin, 187, kSpeedMin},
        {kSpeedMax, kSpeedMax, 98'304'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(speedFaster(c.from), c.faster);
        EXPECT_EQ(speedSlower(c.from), c.slower);
    }
    // After --speed=max, down and up again comes back to the default.
    int32_t s = speedSlower(kSpeedMax);
    while (s > kSpeedDefault) s = speedSlower(s);
    // The loop stops at the first speed not above the default, so equality shows that the steps
    // land on it and don't jump past it.
    EXPECT_EQ(s, kSpeedDefault);
}

// The three escaped bytes are the UTF-8 form of the long dash. 999 and 1000 sit on either side of
// the first separator, and max shows words in place of a figure.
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
    // A second argument goes between the program name and the speed, with a dash on each side.
    EXPECT_EQ(speedTitle(3000, "Concrete Jungle"), "Tonscape \xE2\x80\x94 Concrete Jungle \xE2\x80\x94 3,000 figures/s");
}

}  // namespace
