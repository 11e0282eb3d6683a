// The program's life: start-up, the display loops, shut-down, and the paths
// that never touch the display.
#include <cmath>
#include <string>
#include <vector>

#include "program_test.h"

using namespace programtest;
using scripted::state;

namespace {

using Calls = std::vector<std::string>;

class DriverTest : public ProgramTest {};

TEST_F(DriverTest, KeyWaitingAtStartDrawsNothing) {
    for (const char* mode : {"-r", "-e", "-g", "-j"}) {
        SCOPED_TRACE(mode);
        tonscape::resetSettings();
        scripted::reset();
        state.keyAfter = 0;
        MainRun run = runMain({mode});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, kBanner);
        EXPECT_EQ(state.calls, (Calls{"clockSeconds()", "_setvideomode(19)", "_setbkcolor(3)", "kbhit()",
                                      "_setvideomode(-1)"}));
        // Entry 0 is the dark red background; the rest of the default
        // palette is untouched.
        EXPECT_EQ(state.surface.dac[0][0], 3);
        EXPECT_EQ(state.surface.dac[0][1], 0);
        EXPECT_EQ(state.surface.dac[0][2], 0);
        EXPECT_EQ(state.surface.dac[15][0], 63);
    }
}

// The banner is printed after the display is given back, and has reached the
// terminal by the time the program ends.
TEST_F(DriverTest, BannerComesAfterTheDisplayIsGivenBack) {
    state.keyAfter = 2;
    state.readings = {200};
    state.onCall = [](const std::string& c) {
        if (c == "_setvideomode(-1)") std::fputs("<display given back>", stdout);
    };
    MainRun run = runMain({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("<display given back>") + kBanner);
    EXPECT_EQ(run.unflushed, "");
}

// No arguments: Rectangle mode, filled, port 559, centred on (160, 100).
TEST_F(DriverTest, DefaultsDrawFilledRectanglesFromPort559) {
    state.keyAfter = 3;
    state.readings = {200, 131, 0};
    MainRun run = runMain({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(state.calls,
              (Calls{"clockSeconds()", "_setvideomode(19)", "_setbkcolor(3)",
                     "kbhit()", "inp(559)", "_setcolor(56)", "_rectangle(3,88,72,232,128)",
                     "kbhit()", "inp(559)", "_setcolor(125)", "_rectangle(3,157,99,163,101)",
                     "kbhit()", "inp(559)", "_setcolor(256)", "_rectangle(3,288,151,32,49)",
                     "kbhit()", "_setvideomode(-1)"}));
    EXPECT_EQ(scripted::pixel(160, 100), 255);
}

TEST_F(DriverTest, FlagsReachTheDisplayLoop) {
    state.keyAfter = 1;
    state.readings = {200};
    MainRun run = runMain({"-E", "/f0", "-p24fh"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(scripted::drawCalls(),
              (Calls{"_setvideomode(19)", "_setbkcolor(3)", "_setcolor(56)", "_ellipse(2,88,72,232,128)",
                     "_setvideomode(-1)"}));
    EXPECT_EQ(state.calls[4], "inp(591)");
}

// The centre is half the extent of the area, not the midpoint of its
// bounds.
TEST_F(DriverTest, CentreIsHalfTheExtent) {
    tonscape::top = 20;
    tonscape::left = 40;
    state.keyAfter = 1;
    state.readings = {128};
    runMain({});
    EXPECT_EQ(tonscape::xCenter, 140);
    EXPECT_EQ(tonscape::yCenter, 90);
    EXPECT_EQ(scripted::drawCalls()[3], "_rectangle(3,140,90,140,90)");
}

// A key pressed during jungle(3): that call finishes its burst, jungle(4)
// to jungle(9) return at once, and the loop ends.
TEST_F(DriverTest, KeyDuringJungle3EndsAfterThatCycle) {
    state.keyAfter = 5;   // the loop's test and jungle(0) .. jungle(3) see none
    state.readings = {128};
    MainRun run = runMain({"-j"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(state.kbhitCount, 1 + 10 + 1);
    EXPECT_EQ(countPrefix(state.calls, "_ellipse"), 4 * 50);
    EXPECT_EQ(state.inpCount, 4 * (50 * 7 + 1));

    // Each call starts its second corner at its own angle n.
    std::vector<size_t> keyTests;
    for (size_t i = 0; i < state.calls.size(); ++i)
        if (state.calls[i] == "kbhit()") keyTests.push_back(i);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        size_t at = keyTests[n + 1];
        ASSERT_LT(at + 9, state.calls.size());
        std::string want = "_ellipse(2,0,500," + std::to_string(static_cast<int>(500 * std::sin(n))) + "," +
                           std::to_string(static_cast<int>(500 * std::cos(n))) + ")";
        EXPECT_EQ(state.calls[at + 9], want);
    }
    // After jungle(3)'s burst only key tests, then the display goes back.
    Calls tail(state.calls.begin() + static_cast<long>(keyTests[5]), state.calls.end());
    EXPECT_EQ(tail, (Calls{"kbhit()", "kbhit()", "kbhit()", "kbhit()", "kbhit()", "kbhit()", "kbhit()",
                           "_setvideomode(-1)"}));
}

// A key pressed during a Grafitti call: the chain of 40 is finished first.
TEST_F(DriverTest, KeyDuringGrafittiFinishesTheChain) {
    state.keyAfter = 1;
    state.readings = {255};
    MainRun run = runMain({"-g"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(countPrefix(state.calls, "_arc"), 40);
    EXPECT_EQ(state.kbhitCount, 2);
}

// The generator is seeded from the low 16 bits of the clock's seconds.
TEST_F(DriverTest, GeneratorIsSeededFromTheClock) {
    for (int64_t clock : {int64_t{65537}, int64_t{-65535}, int64_t{1}, int64_t{0x7FFFFFFF0001}}) {
        SCOPED_TRACE(clock);
        tonscape::resetSettings();
        scripted::reset();
        state.clock = clock;
        state.keyAfter = 1;
        state.readings = {255};
        runMain({"-g"});
        Lcg ref(1);
        Calls arcs;
        for (const std::string& c : state.calls)
            if (c.rfind("_arc", 0) == 0) arcs.push_back(c);
        ASSERT_EQ(arcs.size(), 40u);
        int y0 = ref.scaled(200), y1 = ref.scaled(200);
        EXPECT_EQ(arcs[0], "_arc(-10,90,328," + std::to_string(y0 + 10) + ",0,100,318," + std::to_string(y0) + ")");
        EXPECT_EQ(arcs[1], "_arc(308," + std::to_string(y0 - 10) + ",316," + std::to_string(y1 + 10) + ",318," +
                               std::to_string(y0) + ",306," + std::to_string(y1) + ")");
    }
}

// Help and usage errors end before the display, the clock or the keyboard
// are touched: 0 for help asked for, 2 for an error.
TEST_F(DriverTest, HelpAndErrorsTouchNoDisplay) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const std::string help = kHelp;
    const Case cases[] = {
        {{"-?"}, 0, help},
        {{"-h"}, 0, help},
        {{"-?", "-x"}, 0, help},
        {{"-e", "/H", "-g"}, 0, help},
        {{"-x"}, 2, "Tonscape ERROR:  Bad command line flag -x used.\n" + help},
        {{"/"}, 2, "Tonscape ERROR:  Bad command line flag / used.\n" + help},
        {{"-f2"}, 2, "Tonscape ERROR:  -f0 or -f1 only.\n" + help},
        {{"-j", "-f-1", "-?"}, 2, "Tonscape ERROR:  -f0 or -f1 only.\n" + help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        tonscape::resetSettings();
        scripted::reset();
        state.keyAfter = 0;
        MainRun run = runMain(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.unflushed, "");
        EXPECT_EQ(state.calls, Calls{});
    }
}

// A display that cannot be opened: status 1 at once, no drawing, no banner.
TEST_F(DriverTest, NoDisplayEndsWithStatus1) {
    state.videoModeResult = 0;
    state.keyAfter = 3;
    MainRun run = runMain({"-e"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(state.calls, (Calls{"clockSeconds()", "_setvideomode(19)"}));
}

}  // namespace
