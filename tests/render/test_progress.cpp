// The render's progress line and its speed in words: a slow render's speed
// keeps two significant figures instead of rounding to nothing.
#include <gtest/gtest.h>

#include "render/progress.h"

using namespace tonscape;

TEST(ProgressSpeed, OneDecimalFromOneUpTwoSignificantFiguresBelow) {
    struct Case {
        double ratio;
        const char* text;
    } cases[] = {
        {4.54, "4.5x"}, {1.0, "1.0x"}, {12.0, "12.0x"}, {0.5, "0.50x"},   {0.32, "0.32x"},
        {0.049, "0.049x"}, {0.0071, "0.0071x"}, {0.00012345, "0.00012x"}, {0, "0.0x"},
    };
    for (const Case& c : cases) EXPECT_EQ(progressSpeed(c.ratio), c.text) << c.ratio;
}

TEST(ProgressSpeed, TheLineOfASlowRender) {
    EXPECT_EQ(progressLine(0.6, 60, 20), "  1% 0:00.6 / 1:00.0, 0.030x real time, 33:00 left");
    EXPECT_EQ(progressLine(0.6, -1, 20), "0:00.6 of sound, 0.030x real time");
}
