// The four painters: readings taken in order, the figures and colours they
// give, and what lands on the screen.
#include <cmath>
#include <string>
#include <vector>

#include "platform.h"
#include "program_test.h"

using namespace programtest;
using scripted::state;

namespace {

using Calls = std::vector<std::string>;

std::string call(const char* name, std::vector<int> args) {
    std::string s = std::string(name) + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) s += ',';
        s += std::to_string(args[i]);
    }
    return s + ")";
}

long countPixels(uint8_t colour) {
    long n = 0;
    for (uint8_t p : state.surface.pixels) n += (p == colour);
    return n;
}

long nonBackground() { return static_cast<long>(state.surface.pixels.size()) - countPixels(0); }

class PainterTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        tonscape::xCenter = 160;
        tonscape::yCenter = 100;
    }
};

// ---- Rectangle and ellipse ----

struct Worked {
    uint8_t reading;
    int x1, y1, x2, y2, colour;
};
const Worked kWorked[] = {
    {0, 288, 151, 32, 49, 256},   {127, 161, 100, 159, 100, 129}, {128, 160, 100, 160, 100, 128},
    {131, 157, 99, 163, 101, 125}, {200, 88, 72, 232, 128, 56},    {255, 33, 50, 287, 150, 1},
    {126, 162, 100, 158, 100, 130}, {130, 158, 100, 162, 100, 126},
};

TEST_F(PainterTest, RectangleAndEllipseFollowTheWorkedValues) {
    struct Painter {
        void (*paint)(int16_t);
        const char* figure;
    };
    const Painter painters[] = {{tonscape::recPaint, "_rectangle"}, {tonscape::ellipsePaint, "_ellipse"}};
    for (const Painter& p : painters)
        for (int16_t fill : {1, 0})
            for (const Worked& w : kWorked) {
                SCOPED_TRACE(std::string(p.figure) + " fill " + std::to_string(fill) + " reading " +
                             std::to_string(w.reading));
                scripted::reset();
                tonscape::fillMode = fill;
                tonscape::inPort = 0x300;
                state.readings = {w.reading, 7, 7};
                p.paint(256);
                EXPECT_EQ(state.calls, (Calls{"inp(768)", call("_setcolor", {w.colour}),
                                              call(p.figure, {fill ? 3 : 2, w.x1, w.y1, w.x2, w.y2})}));
            }
}

TEST_F(PainterTest, RectanglePixelsAtTheRestLevelAndNearIt) {
    state.readings = {128};
    tonscape::recPaint(256);
    EXPECT_EQ(scripted::pixel(160, 100), 128);
    EXPECT_EQ(nonBackground(), 1);

    // 127: a three-pixel line on row 100.
    scripted::reset();
    state.readings = {127};
    tonscape::recPaint(256);
    EXPECT_EQ(countPixels(129), 3);
    for (int x = 159; x <= 161; ++x) EXPECT_EQ(scripted::pixel(x, 100), 129);

    // 0: colour 256 is drawn as 255, the full 257 x 103 block.
    scripted::reset();
    state.readings = {0};
    tonscape::recPaint(256);
    EXPECT_EQ(countPixels(255), 257L * 103);
    EXPECT_EQ(scripted::pixel(32, 49), 255);
    EXPECT_EQ(scripted::pixel(288, 151), 255);
}

TEST_F(PainterTest, EllipseOfZeroWidthOrHeightDrawsNothing) {
    for (uint8_t reading : {126, 127, 128, 129, 130}) {
        SCOPED_TRACE(reading);
        scripted::reset();
        state.readings = {reading};
        tonscape::ellipsePaint(256);
        EXPECT_EQ(nonBackground(), 0);
    }
    // A real one does draw, centred.
    scripted::reset();
    state.readings = {200};
    tonscape::ellipsePaint(256);
    EXPECT_EQ(scripted::pixel(160, 100), 56);
    EXPECT_EQ(scripted::pixel(88, 72), 0);   // the corner is outside the ellipse
}

// Outlines let earlier figures show through; filled figures cover them.
TEST_F(PainterTest, OutlinesShowEarlierFiguresThrough) {
    tonscape::fillMode = 0;
    state.readings = {131, 200};
    tonscape::recPaint(256);
    tonscape::recPaint(256);
    EXPECT_EQ(scripted::pixel(157, 99), 125);
    EXPECT_EQ(scripted::pixel(88, 72), 56);
    EXPECT_EQ(scripted::pixel(232, 100), 56);
    EXPECT_EQ(scripted::pixel(120, 100), 0);

    scripted::reset();
    tonscape::fillMode = 1;
    state.readings = {131, 200};
    tonscape::recPaint(256);
    tonscape::recPaint(256);
    EXPECT_EQ(scripted::pixel(157, 99), 56);
    EXPECT_EQ(scripted::pixel(120, 100), 56);
}

// ---- Concrete Jungle ----

TEST_F(PainterTest, JungleReturnsAtOnceWhenAKeyIsWaiting) {
    state.keyAfter = 0;
    state.readings = {255};
    tonscape::jungle(5);
    EXPECT_EQ(state.calls, Calls{"kbhit()"});
}

TEST_F(PainterTest, JungleLowFirstBoundDrawsNothing) {
    for (uint8_t reading : {0, 1, 2}) {
        SCOPED_TRACE(reading);
        scripted::reset();
        state.readings = {reading, 255, 255, 255, 255, 255, 255};
        tonscape::jungle(0);
        EXPECT_EQ(state.calls, (Calls{"kbhit()", "inp(559)"}));
    }
}

// Two figures, then a third bound of 1 ends the burst: the bound is read
// before every figure, and each corner takes its own reading in order.
TEST_F(PainterTest, JungleTakesEachReadingInOrder) {
    state.readings = {128, 255, 200, 100, 50, 77, 10,    // t 50; ellipse
                      128, 255, 180, 90, 30, 9, 201,     // t 50; wipe and line
                      5,                                 // t 1 at i 2: done
                      255, 255, 255, 255, 255, 255, 255};
    tonscape::fillMode = 1;
    tonscape::jungle(2);
    const std::string in = "inp(559)";
    EXPECT_EQ(state.calls, (Calls{"kbhit()", in, in, in, in, in, in, "_setcolor(77)", in,
                                  "_ellipse(2,0,781,354,-81)",
                                  in, in, in, in, in, in, "_setcolor(9)", in,
                                  "_clearscreen(0)", "_moveto(838,379)", "_lineto(295,63)",
                                  in}));
    EXPECT_EQ(state.inpCount, 15);
}

TEST_F(PainterTest, JungleLoudBurstWipesBeforeEveryLine) {
    state.readings = {255};
    tonscape::jungle(0);
    Calls draws = scripted::drawCalls();
    EXPECT_EQ(countPrefix(draws, "_clearscreen"), 99);
    EXPECT_EQ(countPrefix(draws, "_lineto"), 99);
    EXPECT_EQ(countPrefix(draws, "_ellipse"), 0);
    // 1 + 99 figures of 7 readings + the last bound.
    EXPECT_EQ(state.inpCount, 1 + 99 * 7);
    // The angles: i counts up from 0 and j down from n, through negatives.
    EXPECT_EQ(draws[2], "_moveto(0,996)");
    EXPECT_EQ(draws[3], "_lineto(0,996)");
    EXPECT_EQ(draws[6], call("_moveto", {static_cast<int>(996 * std::sin(1.0)), static_cast<int>(996 * std::cos(1.0))}));
    EXPECT_EQ(draws[7], call("_lineto", {static_cast<int>(996 * std::sin(-1.0)), static_cast<int>(996 * std::cos(-1.0))}));
}

// A wipe leaves only its line: x 0 from row 19 to row 156.
TEST_F(PainterTest, JungleWipeLeavesOnlyTheLine) {
    tonscape::_setcolor(44);
    tonscape::_rectangle(3, 10, 10, 300, 190);
    ASSERT_GT(countPixels(44), 0);
    state.readings = {3, 255, 5, 255, 40, 9, 255, 0};
    tonscape::jungle(0);
    EXPECT_EQ(countPixels(44), 0);
    EXPECT_EQ(countPixels(9), 156 - 19 + 1);
    EXPECT_EQ(nonBackground(), 156 - 19 + 1);
    for (int y = 19; y <= 156; ++y) EXPECT_EQ(scripted::pixel(0, y), 9);
}

// Corners sharing x: a zero-width ellipse leaves the screen as it was.
TEST_F(PainterTest, JungleZeroWidthEllipseDrawsNothing) {
    state.readings = {3, 200, 100, 255, 40, 9, 100, 0};
    tonscape::jungle(0);
    EXPECT_EQ(scripted::drawCalls(), (Calls{"_setcolor(9)", "_ellipse(2,0,390,0,156)"}));
    EXPECT_EQ(nonBackground(), 0);
}

// ---- Grafitti ----

int loudX(int c) { return static_cast<int>(255 / 256.0 * (320 - 12 * c)); }

TEST_F(PainterTest, GrafittiLoudChainOf40FromTheLeftMiddle) {
    tonscape::seedRandom(1);
    state.readings = {255};
    tonscape::grafitti(256);

    Lcg ref(1);
    Calls want;
    int sx = 0, sy = 100;
    for (int c = 0; c < 40; ++c) {
        int nx = loudX(c), ny = ref.scaled(200);
        want.push_back(call("_setcolor", {c % 3 == 1 ? 255 : 1}));
        want.push_back(call("_arc", {sx - 10, sy - 10, nx + 10, ny + 10, sx, sy, nx, ny}));
        sx = nx;
        sy = ny;
    }
    EXPECT_EQ(scripted::drawCalls(), want);
    EXPECT_EQ(state.inpCount, 120);
    // The first arc from (0, 100), and the points closing on the left edge.
    EXPECT_EQ(want[1], "_arc(-10,90,328,10,0,100,318,0)");
    EXPECT_EQ(loudX(26), 7);
    EXPECT_EQ(loudX(27), -3);
    EXPECT_EQ(loudX(39), -147);
    EXPECT_GT(countPixels(1), 0);
    EXPECT_GT(countPixels(255), 0);
}

TEST_F(PainterTest, GrafittiSilenceDrawsBlackArcsFromFourRandoms) {
    tonscape::seedRandom(1);
    state.readings = {128};
    tonscape::grafitti(256);

    Lcg ref(1);
    Calls want;
    for (int c = 0; c < 40; ++c) {
        ref.scaled(200);   // the new point's height
        int d = ref.scaled(200);
        int e = ref.scaled(320);
        int f = ref.scaled(200) / 2;
        int g = ref.scaled(320) / 2;
        want.push_back("_setcolor(0)");
        want.push_back(call("_arc", {g - 10, f - 10, e + 10, d + 10, g, f, e, d}));
    }
    EXPECT_EQ(scripted::drawCalls(), want);
    EXPECT_EQ(want[1], "_arc(83,70,71,122,93,80,61,112)");
    EXPECT_EQ(state.inpCount, 80);
    EXPECT_EQ(nonBackground(), 0);
}

// 133 is loud and 132 quiet; k 0 is the background on c = 1, 4, 7, ... and
// 256 elsewhere; after a black arc the chain goes on from its new point.
TEST_F(PainterTest, GrafittiThresholdColoursAndChain) {
    tonscape::seedRandom(5);
    state.readings = {255, 133, 0,     // c 0: colour 256
                      200, 133, 0,     // c 1: colour 0
                      100, 132,        // c 2: black arc
                      255, 255, 77};   // c 3: colour 179, from c 2's point
    tonscape::grafitti(256);

    Lcg ref(5);
    int ny0 = ref.scaled(200), ny1 = ref.scaled(200), ny2 = ref.scaled(200);
    int d = ref.scaled(200), e = ref.scaled(320), f = ref.scaled(200) / 2, g = ref.scaled(320) / 2;
    int ny3 = ref.scaled(200);
    Calls draws = scripted::drawCalls();
    ASSERT_GE(draws.size(), 8u);
    EXPECT_EQ(Calls(draws.begin(), draws.begin() + 8),
              (Calls{"_setcolor(256)", call("_arc", {-10, 90, 328, ny0 + 10, 0, 100, 318, ny0}),
                     "_setcolor(0)", call("_arc", {308, ny0 - 10, 250, ny1 + 10, 318, ny0, 240, ny1}),
                     "_setcolor(0)", call("_arc", {g - 10, f - 10, e + 10, d + 10, g, f, e, d}),
                     "_setcolor(179)", call("_arc", {105, ny2 - 10, 292, ny3 + 10, 115, ny2, 282, ny3})}));
    EXPECT_EQ(countPrefix(draws, "_arc"), 40);
}

TEST_F(PainterTest, CurveDrawsTheCounterClockwiseArcBetweenItsPoints) {
    tonscape::_setcolor(9);
    state.calls.clear();
    tonscape::curve(100, 50, 200, 150);
    EXPECT_EQ(state.calls, Calls{"_arc(90,40,210,160,100,50,200,150)"});
    // From the upper left, down the left side and along the bottom to the
    // lower right: nothing at the top or on the right side.
    bool left = false, bottom = false, top = false, right = false;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (scripted::pixel(x, y) == 9) {
                left |= x <= 92;
                bottom |= y >= 158;
                top |= y < 50;
                right |= x > 200;
            }
    EXPECT_TRUE(left);
    EXPECT_TRUE(bottom);
    EXPECT_FALSE(top);
    EXPECT_FALSE(right);

    // x2 + 10 == x1 - 10: no width, nothing drawn.
    scripted::reset();
    tonscape::_setcolor(9);
    tonscape::curve(30, 50, 10, 80);
    EXPECT_EQ(nonBackground(), 0);
}

}  // namespace
