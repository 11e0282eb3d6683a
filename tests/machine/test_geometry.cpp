// Window geometry: default window size, the 4:3 picture in any window, the
// prescale texture, and where a screen pixel lands.
#include <gtest/gtest.h>

#include "machine/geometry.h"

using namespace tonscape;

namespace {

struct DefaultCase {
    int usableW, usableH, w, h;
};

TEST(DefaultWindowSize, LargestWholeMultipleWithinEightyPercent) {
    const DefaultCase cases[] = {
        {1024, 768, 640, 480},     // 819 x 614 allowed
        {1920, 1050, 960, 720},    // height limits: 840 / 240 = 3.5
        {2560, 1400, 1280, 960},   // 2048 x 1120: 6 wide but 4 high
        {3840, 2100, 2240, 1680},  // 3072 x 1680: exactly 7 high
        {800, 600, 640, 480},      // exactly 80 % is within
        {799, 600, 320, 240},      // 639.2 wide: one multiple less
        {800, 599, 320, 240},
        {300, 200, 320, 240},      // tiny desktop: still one multiple
        {0, 0, 640, 480},          // unknown desktop
        {-5, 900, 640, 480},
    };
    for (const auto& c : cases) {
        PixelSize s = defaultWindowSize(c.usableW, c.usableH);
        EXPECT_EQ(s.w, c.w) << c.usableW << "x" << c.usableH;
        EXPECT_EQ(s.h, c.h) << c.usableW << "x" << c.usableH;
    }
}

TEST(DefaultWindowSize, NextMultipleWouldNotFit) {
    for (int w = 400; w <= 4000; w += 37)
        for (int h = 300; h <= 2500; h += 29) {
            PixelSize s = defaultWindowSize(w, h);
            ASSERT_EQ(s.w % 320, 0);
            ASSERT_EQ(s.w / 320 * 240, s.h);
            int k = s.w / 320;
            if (k > 1) {
                ASSERT_LE(s.w * 5, w * 4) << w << "x" << h;
                ASSERT_LE(s.h * 5, h * 4) << w << "x" << h;
            }
            ASSERT_TRUE((k + 1) * 320 * 5 > w * 4 || (k + 1) * 240 * 5 > h * 4) << w << "x" << h;
        }
}

struct RectCase {
    int outW, outH;
    PixelRect r;
};

void expectRect(PixelRect r, const RectCase& c) {
    EXPECT_EQ(r.x, c.r.x) << c.outW << "x" << c.outH;
    EXPECT_EQ(r.y, c.r.y) << c.outW << "x" << c.outH;
    EXPECT_EQ(r.w, c.r.w) << c.outW << "x" << c.outH;
    EXPECT_EQ(r.h, c.r.h) << c.outW << "x" << c.outH;
}

TEST(PictureRect, FourToThreeCentredWithBars) {
    const RectCase cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {800, 450, {100, 0, 600, 450}},    // bars left and right
        {640, 600, {0, 60, 640, 480}},     // bars top and bottom
        {641, 480, {0, 0, 640, 480}},      // one spare column goes right
        {1920, 1080, {240, 0, 1440, 1080}},
        {1000, 1000, {0, 125, 1000, 750}},
        {643, 481, {1, 0, 641, 481}},      // 641.33 rounds down
        {1, 1, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        expectRect(pictureRect(c.outW, c.outH), c);
    }
}

TEST(PictureRect, EmptyOutputGivesEmptyPicture) {
    for (auto [w, h] : {std::pair{0, 480}, {640, 0}, {-1, -1}}) {
        PixelRect r = pictureRect(w, h);
        EXPECT_EQ(r.w, 0);
        EXPECT_EQ(r.h, 0);
    }
}

TEST(PictureRect, FillsOneSideAndKeepsAspectEverywhere) {
    for (int w = 1; w <= 2000; w += 13)
        for (int h = 1; h <= 1500; h += 11) {
            PixelRect r = pictureRect(w, h);
            ASSERT_TRUE(r.w == w || r.h == h) << w << "x" << h;
            ASSERT_GE(r.x, 0);
            ASSERT_GE(r.y, 0);
            ASSERT_LE(r.x + r.w, w);
            ASSERT_LE(r.y + r.h, h);
            // Centred: the two bars differ by at most one pixel.
            ASSERT_LE(w - r.w - 2 * r.x, 1);
            ASSERT_LE(h - r.h - 2 * r.y, 1);
            // 4:3 to within the rounding of the shorter side.
            if (r.w > 4 && r.h > 3) {
                double aspect = static_cast<double>(r.w) / r.h;
                ASSERT_NEAR(aspect, 4.0 / 3.0, 1.0 / r.h) << w << "x" << h;
            }
        }
}

TEST(PictureCoverRect, FillsTheOutputAndCutsEvenly) {
    const RectCase cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1920, 1080, {0, -180, 1920, 1440}},     // 16:9: top and bottom cut
        {1080, 1920, {-740, 0, 2560, 1920}},     // 9:16: the sides cut
        {1080, 1080, {-180, 0, 1440, 1080}},
        {3840, 2160, {0, -360, 3840, 2880}},
        {1280, 720, {0, -120, 1280, 960}},
        {640, 362, {0, -59, 640, 480}},          // 480 - 362 = 118: 59 each side
        {322, 200, {0, -21, 322, 242}},          // 241.5 up to 242, the overhang even
    };
    for (const auto& c : cases) {
        expectRect(pictureCoverRect(c.outW, c.outH), c);
    }
    for (int w = 320; w <= 2000; w += 26)
        for (int h = 200; h <= 2000; h += 22) {
            PixelRect r = pictureCoverRect(w, h);
            ASSERT_TRUE(r.x == 0 || r.y == 0) << w << "x" << h;
            ASSERT_EQ(r.w - w, -2 * r.x) << w << "x" << h;
            ASSERT_EQ(r.h - h, -2 * r.y) << w << "x" << h;
            // Rounded up to cover, then up to an even overhang: 2 pixels at most.
            ASSERT_NEAR(static_cast<double>(r.w) / r.h, 4.0 / 3.0, 2.5 / r.h) << w << "x" << h;
        }
}

TEST(PrescaleSize, SmallestWholeMultipleCoveringEachSide) {
    struct Case {
        PixelRect pic;
        int w, h;
    } cases[] = {
        {{0, 0, 640, 480}, 640, 600},    // 2 x 2.4: three rows a pixel
        {{0, 0, 320, 240}, 320, 400},
        {{0, 0, 960, 720}, 960, 800},
        {{100, 0, 600, 450}, 640, 600},
        {{0, 0, 1440, 1080}, 1600, 1200},
        {{0, 0, 10, 7}, 320, 200},        // never below one multiple
    };
    for (const auto& c : cases) {
        PixelSize s = prescaleSize(c.pic);
        EXPECT_EQ(s.w, c.w) << c.pic.w << "x" << c.pic.h;
        EXPECT_EQ(s.h, c.h) << c.pic.w << "x" << c.pic.h;
    }
    for (int w = 1; w <= 4000; w += 7) {
        PixelSize s = prescaleSize({0, 0, w, w});
        ASSERT_GE(s.w, w);
        ASSERT_LT(s.w - 320, w);
        ASSERT_GE(s.h, w);
        ASSERT_LT(s.h - 200, w);
    }
}

TEST(ScreenPixelCentre, LandsInsideTheRightBlock) {
    int x, y;
    screenPixelCentre({0, 0, 640, 480}, 0, 0, x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);   // 0.5 * 2.4
    screenPixelCentre({0, 0, 640, 480}, 319, 199, x, y);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 478); // 199.5 * 2.4 = 478.8
    screenPixelCentre({100, 20, 600, 450}, 160, 100, x, y);
    EXPECT_EQ(x, 100 + 300);  // 160.5 * 1.875 = 300.9
    EXPECT_EQ(y, 20 + 226);   // 100.5 * 2.25 = 226.1

    // The chosen output pixel's centre lies inside the screen pixel's block
    // [sx * w / 320, (sx + 1) * w / 320) whenever the picture is at least as
    // big as the screen.
    for (PixelRect pic : {PixelRect{0, 0, 320, 240}, PixelRect{7, 3, 641, 481}, PixelRect{0, 0, 1440, 1080}}) {
        for (int sx = 0; sx < 320; ++sx) {
            screenPixelCentre(pic, sx, 0, x, y);
            ASSERT_GE((2 * (x - pic.x) + 1) * 320, 2 * sx * pic.w);
            ASSERT_LT((2 * (x - pic.x) + 1) * 320, 2 * (sx + 1) * pic.w);
        }
        for (int sy = 0; sy < 200; ++sy) {
            screenPixelCentre(pic, 0, sy, x, y);
            ASSERT_GE((2 * (y - pic.y) + 1) * 200, 2 * sy * pic.h);
            ASSERT_LT((2 * (y - pic.y) + 1) * 200, 2 * (sy + 1) * pic.h);
        }
    }
}

}  // namespace
