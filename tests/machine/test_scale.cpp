// The frame scaler against a plain model of the look it must give: nearest
// neighbour up to the whole multiple of 320 x 200 covering the picture, then
// linear (pixel centres, clamped edges) down to the picture's size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "machine/geometry.h"
#include "machine/scale.h"

using namespace tonscape;

namespace {

// Output pixel i of `out` on one axis of `source` pixels magnified `k`
// times: the two screen pixels and the weight of the second.
void modelTap(int i, int out, int source, int k, int& a, int& b, double& w) {
    double prescaled = static_cast<double>(source) * k;
    double u = (i + 0.5) * prescaled / out - 0.5;
    double p = std::floor(u);
    w = u - p;
    auto clampTo = [&](double v) { return static_cast<int>(std::fmin(std::fmax(v, 0), prescaled - 1)); };
    a = clampTo(p) / k;
    b = clampTo(p + 1) / k;
}

uint32_t modelPixel(const std::vector<uint8_t>& screen, const uint32_t* palette, PixelRect pic, int i, int j) {
    PixelSize pre = prescaleSize(pic);
    int xa, xb, ya, yb;
    double wx, wy;
    modelTap(i, pic.w, kScreenW, pre.w / kScreenW, xa, xb, wx);
    modelTap(j, pic.h, kScreenH, pre.h / kScreenH, ya, yb, wy);
    uint32_t c[4] = {palette[screen[ya * kScreenW + xa]], palette[screen[ya * kScreenW + xb]],
                     palette[screen[yb * kScreenW + xa]], palette[screen[yb * kScreenW + xb]]};
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        auto ch = [&](int n) { return static_cast<double>((c[n] >> shift) & 0xFF); };
        double top = ch(0) * (1 - wx) + ch(1) * wx, bottom = ch(2) * (1 - wx) + ch(3) * wx;
        result |= static_cast<uint32_t>(std::lround(top * (1 - wy) + bottom * wy)) << shift;
    }
    return result;
}

struct Fixture {
    std::vector<uint8_t> screen = std::vector<uint8_t>(kScreenW * kScreenH);
    uint32_t palette[256];
    explicit Fixture(unsigned seed) {
        std::mt19937 rng(seed);
        for (auto& p : screen) p = static_cast<uint8_t>(rng());
        for (auto& c : palette) c = rng();
    }
};

constexpr uint32_t kBar = 0xDEADBEEF;

}  // namespace

TEST(Scale, MatchesTheTwoPassLookAtEverySize) {
    // Output sizes: exact multiples, the default windows, odd sizes, a
    // picture smaller than the screen, a wide and a tall window.
    const PixelSize outputs[] = {{320, 200}, {640, 400}, {640, 480}, {960, 720}, {1440, 1080},
                                 {333, 250}, {100, 75},  {1000, 300}, {300, 1000}, {1, 1}};
    Fixture f(7);
    for (PixelSize o : outputs) {
        SCOPED_TRACE(std::to_string(o.w) + "x" + std::to_string(o.h));
        PixelRect pic = pictureRect(o.w, o.h);
        const int pitch = o.w + 3;   // rows longer than the window, as surfaces may be
        std::vector<uint32_t> out(static_cast<size_t>(pitch) * o.h, kBar);
        ScaleMap map;
        scaleMapBuild(map, pic);
        scaleFrame(map, f.screen.data(), f.palette, out.data(), pitch);
        int worst = 0, bars = 0;
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < pitch; ++x) {
                uint32_t got = out[static_cast<size_t>(y) * pitch + x];
                bool inside = x >= pic.x && x < pic.x + pic.w && y >= pic.y && y < pic.y + pic.h;
                if (!inside) {
                    bars += got != kBar;
                    continue;
                }
                uint32_t want = modelPixel(f.screen, f.palette, pic, x - pic.x, y - pic.y);
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                                     static_cast<int>((want >> shift) & 0xFF)));
            }
        EXPECT_EQ(bars, 0) << "pixels written outside the picture";
        // Weights in 256ths, truncated in each of two blends, against exact
        // ones: a few steps of 255 at most. A wrong tap is off by far more.
        EXPECT_LE(worst, 4);
    }
}

TEST(Scale, ScreenPixelCentresShowTheirOwnColourExactly) {
    // Where the end-to-end tests read each screen pixel back, the frame must
    // show exactly that pixel's colour, unblended.
    Fixture f(11);
    for (PixelSize o : {PixelSize{640, 480}, PixelSize{960, 720}, PixelSize{1440, 1080}, PixelSize{1280, 800}}) {
        SCOPED_TRACE(std::to_string(o.w) + "x" + std::to_string(o.h));
        PixelRect pic = pictureRect(o.w, o.h);
        std::vector<uint32_t> out(static_cast<size_t>(o.w) * o.h, kBar);
        ScaleMap map;
        scaleMapBuild(map, pic);
        scaleFrame(map, f.screen.data(), f.palette, out.data(), o.w);
        int wrong = 0;
        for (int sy = 0; sy < kScreenH; ++sy)
            for (int sx = 0; sx < kScreenW; ++sx) {
                int x, y;
                screenPixelCentre(pic, sx, sy, x, y);
                wrong += out[static_cast<size_t>(y) * o.w + x] != f.palette[f.screen[sy * kScreenW + sx]];
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Scale, APartScaledIsTheWholeFrameThereAndNothingElseIsWritten) {
    // A screen whose pixels in one rectangle changed: scaling that part over
    // the old frame gives the new frame exactly, and writes only inside the
    // rectangle it returns. Rectangles at the edges, single pixels, a row, a
    // column, the whole screen.
    const PixelRect changes[] = {{0, 0, 1, 1},     {319, 199, 1, 1}, {159, 99, 2, 2}, {0, 57, 320, 1},
                                 {201, 0, 1, 200}, {31, 17, 97, 41}, {0, 0, 320, 200}};
    const PixelSize outputs[] = {{1280, 960}, {640, 480}, {333, 250}, {1000, 300}, {100, 75}};
    Fixture before(3);
    for (PixelSize o : outputs) {
        PixelRect pic = pictureRect(o.w, o.h);
        ScaleMap map;
        scaleMapBuild(map, pic);
        for (PixelRect c : changes) {
            SCOPED_TRACE(std::to_string(o.w) + "x" + std::to_string(o.h) + " at " + std::to_string(c.x) + "," +
                         std::to_string(c.y) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
            std::vector<uint8_t> after = before.screen;
            for (int y = c.y; y < c.y + c.h; ++y)
                for (int x = c.x; x < c.x + c.w; ++x) after[y * kScreenW + x] ^= 0x5A;
            std::vector<uint32_t> whole(static_cast<size_t>(o.w) * o.h, kBar), part = whole, alone = whole;
            scaleFrame(map, after.data(), before.palette, whole.data(), o.w);
            scaleFrame(map, before.screen.data(), before.palette, part.data(), o.w);
            PixelRect wrote = scaleFrameRect(map, after.data(), before.palette, part.data(), o.w, c);
            EXPECT_EQ(part, whole);
            scaleFrameRect(map, after.data(), before.palette, alone.data(), o.w, c);
            int outside = 0, wrong = 0;
            for (int y = 0; y < o.h; ++y)
                for (int x = 0; x < o.w; ++x) {
                    size_t at = static_cast<size_t>(y) * o.w + x;
                    bool in = x >= wrote.x && x < wrote.x + wrote.w && y >= wrote.y && y < wrote.y + wrote.h;
                    outside += !in && alone[at] != kBar;
                    wrong += in && alone[at] != whole[at];
                }
            EXPECT_EQ(outside, 0);
            EXPECT_EQ(wrong, 0);
            // The part written is the part the change shows in, not the whole.
            if (c.w < 10 && c.h < 10) {
                EXPECT_LT(static_cast<int64_t>(wrote.w) * wrote.h * 100, int64_t{pic.w} * pic.h);
            }
        }
    }
}

TEST(Scale, ClippedBandsMakeTheWholePictureAndStayInTheirClip) {
    // A picture larger than its output (the frame filled, its edges cut)
    // scaled in bands of rows, as the render's threads do: together the
    // bands give exactly the uncut picture's pixels there, each band writes
    // only inside its clip, and nothing lands outside the output.
    Fixture f(5);
    const PixelSize outputs[] = {{640, 360}, {360, 480}, {1080, 1920}, {1920, 1080}, {322, 200}};
    for (PixelSize o : outputs) {
        SCOPED_TRACE(std::to_string(o.w) + "x" + std::to_string(o.h));
        PixelRect cover = pictureCoverRect(o.w, o.h);
        // The uncut picture, on a canvas of its own size.
        std::vector<uint32_t> uncut(static_cast<size_t>(cover.w) * cover.h, kBar);
        ScaleMap whole;
        scaleMapBuild(whole, {0, 0, cover.w, cover.h});
        scaleFrame(whole, f.screen.data(), f.palette, uncut.data(), cover.w);
        for (int bands : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(bands) + " bands");
            // Rows beyond the output on both sides, to catch a write there.
            const int margin = 4;
            std::vector<uint32_t> out(static_cast<size_t>(o.w) * (o.h + 2 * margin), kBar);
            uint32_t* frame = out.data() + static_cast<size_t>(margin) * o.w;
            for (int b = 0; b < bands; ++b) {
                const int top = o.h * b / bands, bottom = o.h * (b + 1) / bands;
                std::vector<uint32_t> before = out;
                ScaleMap map;
                scaleMapBuild(map, cover);
                scaleMapClip(map, {0, top, o.w, bottom - top});
                scaleFrame(map, f.screen.data(), f.palette, frame, o.w);
                int outside = 0;
                for (size_t i = 0; i < out.size(); ++i) {
                    const int y = static_cast<int>(i) / o.w - margin;
                    outside += (y < top || y >= bottom) && out[i] != before[i];
                }
                EXPECT_EQ(outside, 0) << "band " << b;
            }
            int wrong = 0;
            for (int y = 0; y < o.h; ++y)
                for (int x = 0; x < o.w; ++x)
                    wrong += frame[static_cast<size_t>(y) * o.w + x] !=
                             uncut[static_cast<size_t>(y - cover.y) * cover.w + (x - cover.x)];
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(Scale, BlendWeighsEveryByteLane) {
    EXPECT_EQ(blendPixels(0x00000000u, 0xFFFFFFFFu, 0), 0x00000000u);
    EXPECT_EQ(blendPixels(0x10203040u, 0x50607080u, 128), 0x30405060u);
    EXPECT_EQ(blendPixels(0xFF00FF00u, 0x00FF00FFu, 64), 0xBF3FBF3Fu);
}
