// The surface's palette, state, rectangles, lines and clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine/surface.h"
#include "machine/surface_internal.h"

using namespace tonscape;

namespace {

// The result is black with colour 255, which tests that never call surfaceSetColour draw with.
Surface makeSurface(int w, int h) {
    Surface s;
    surfaceCreate(s, w, h);
    return s;
}

// Rows lie one after another with no padding: on a surface 7 wide, (2, 3) is byte 3 * 7 + 2 = 23.
// Nothing checks the range, so callers must stay on the surface.
uint8_t at(const Surface& s, int x, int y) { return s.pixels[static_cast<size_t>(y) * s.width + x]; }

// Counts only the first width * height bytes. Guard bytes are not zero and would otherwise be
// counted as drawn.
int countNonZero(const Surface& s) {
    auto end = s.pixels.begin() + static_cast<ptrdiff_t>(s.width) * s.height;
    return static_cast<int>(std::count_if(s.pixels.begin(), end, [](uint8_t p) { return p != 0; }));
}

// The surface's own pixels, without any guard bytes after them.
std::vector<uint8_t> visible(const Surface& s) {
    return {s.pixels.begin(), s.pixels.begin() + static_cast<ptrdiff_t>(s.width) * s.height};
}

// The w x h window of `big` whose top-left pixel is (ox, oy).
std::vector<uint8_t> crop(const Surface& big, int ox, int oy, int w, int h) {
    // Rows are gathered top to bottom, the order visible() gives, so the two vectors compare
    // directly. The window must lie wholly inside `big`.
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) out.push_back(at(big, ox + x, oy + y));
    return out;
}

// Coordinates must fit in 16 bits after any offset is added, or the casts would change them. The
// pen is left at (x1, y1).
void line(Surface& s, int x0, int y0, int x1, int y1) {
    surfaceMoveTo(s, static_cast<int16_t>(x0), static_cast<int16_t>(y0));
    surfaceLineTo(s, static_cast<int16_t>(x1), static_cast<int16_t>(y1));
}

// Lists pixels by row, then column, the order referenceLine sorts into. A line drawn in colour 0
// would not be found.
std::vector<std::pair<int, int>> litPixels(const Surface& s) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++)
            if (at(s, x, y)) out.emplace_back(x, y);
    return out;
}

// Division rounding down, where C++ rounds toward zero: -7 / 2 is -3 with a remainder, so the
// result is -4.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The line as the surface defines it, computed pixel by pixel on an
// unbounded plane: along the major axis from the end with the smaller major
// coordinate, the minor offset at step a is round(a * dMinor / dMajor) with
// halves rounded away from that end. Returns the pixels inside w x h.
std::vector<std::pair<int, int>> referenceLine(int x0, int y0, int x1, int y1, int w, int h) {
    std::vector<std::pair<int, int>> out;
    // 64 bits because the products below outgrow 32: with both differences 65,535, 2 * dx * dy is
    // about 8.6 billion.
    int64_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    auto keep = [&](int64_t x, int64_t y) {
        if (x >= 0 && y >= 0 && x < w && y < h) out.emplace_back(static_cast<int>(x), static_cast<int>(y));
    };
    if (dx == 0 && dy == 0) {
        keep(x0, y0);
    } else if (dx >= dy) {
        // Swapping the ends makes the result independent of the drawing direction: (4,1)-(0,0)
        // becomes (0,0)-(4,1), so ties fall the same way.
        if (x0 > x1) { std::swap(x0, x1); std::swap(y0, y1); }
        int64_t dir = y1 >= y0 ? 1 : -1;
        // Only visible columns are walked, but the step is still counted from the true end x0, so
        // cutting the line doesn't shift its rounding. For (0,0)-(4,1), column 1 gives (2 + 4) / 8
        // = 0 and column 2 gives (4 + 4) / 8 = 1: the tie moves away from the start.
        for (int64_t x = std::max(x0, 0); x <= std::min(x1, w - 1); x++)
            keep(x, y0 + dir * floorDiv(2 * (x - x0) * dy + dx, 2 * dx));
    } else {
        // The same with the axes exchanged. For (2,0)-(0,6), dir is -1 and row 2 gives (8 + 6) /
        // 12 = 1, so x is 2 - 1 = 1. Exact diagonals have dx == dy and take the branch above.
        if (y0 > y1) { std::swap(x0, x1); std::swap(y0, y1); }
        int64_t dir = x1 >= x0 ? 1 : -1;
        for (int64_t y = std::max(y0, 0); y <= std::min(y1, h - 1); y++)
            keep(x0 + dir * floorDiv(2 * (y - y0) * dx + dy, 2 * dy), y);
    }
    // A steep line is already in row order, but a shallow one that climbs to the right is made
    // from its bottom row up, so it must be sorted to match litPixels.
    std::sort(out.begin(), out.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    return out;
}

// Values around the edges of a 32 x 20 surface and at the ends of 16 bits.
const int kEdgeValues[] = {-32768, -32767, -1000, -2, -1, 0, 1, 19, 20, 21, 31, 32, 33, 1000, 32766, 32767};

// Bytes past the end of the pixels that no figure may touch. (Writes before
// the start are left to the sanitizer build.)
constexpr size_t kGuardBytes = 4096;
// Differs from 0, which clearing writes, and from 3 and 255, the colours of the 16-bit tests, so a
// stray write of those shows.
constexpr uint8_t kGuardValue = 0xA5;

// Only the vector grows; width and height stay, so the surface still believes it ends before the
// guard. surfaceClear must therefore clear width * height bytes and not the whole vector, or the
// guard would be wiped.
Surface makeGuardedSurface(int w, int h) {
    Surface s = makeSurface(w, h);
    s.pixels.resize(s.pixels.size() + kGuardBytes, kGuardValue);
    return s;
}

// Valid only for surfaces from makeGuardedSurface. The guard is never refilled, so one check after
// a loop finds a stray write from any pass of it.
bool guardIntact(const Surface& s) {
    return std::all_of(s.pixels.end() - kGuardBytes, s.pixels.end(), [](uint8_t p) { return p == kGuardValue; });
}

}  // namespace

// ---- palette --------------------------------------------------------------

TEST(Palette, MatchesTheReferenceFile) {
    std::ifstream in(TONSCAPE_PALETTE_FILE);
    ASSERT_TRUE(in) << "cannot open " << TONSCAPE_PALETTE_FILE;
    std::string text;
    int entries = 0;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream row(text);
        int index, r, g, b;
        ASSERT_TRUE(row >> index >> r >> g >> b) << text;
        // Row n must carry index n. With the count of 256 at the end, this makes sure that no
        // entry is missing or listed twice, and it checks the index before it is used as a
        // subscript.
        ASSERT_EQ(index, entries) << "entries out of order";
        EXPECT_EQ(kVgaDefaultPalette[index][0], r) << "red of " << index;
        EXPECT_EQ(kVgaDefaultPalette[index][1], g) << "green of " << index;
        EXPECT_EQ(kVgaDefaultPalette[index][2], b) << "blue of " << index;
        entries++;
    }
    EXPECT_EQ(entries, 256);
}

TEST(Palette, FirstSixteenAreTheStandardColours) {
    // Channels are six bits wide and use the levels 0, 21, 42 and 63. Entry 6 breaks the pattern:
    // its green is 21 rather than 42, which makes brown instead of dark yellow.
    const uint8_t standard[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                     {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                     {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                     {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; i++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(kVgaDefaultPalette[i][c], standard[i][c]) << i << "/" << c;
}

TEST(Palette, DacTo8RoundsToNearest) {
    // The exact value is v * 255 / 63: 31 gives 125.48 and so 125, 32 gives 129.52 and so 130.
    const std::pair<int, int> table[] = {{0, 0},    {1, 4},    {2, 8},    {21, 85}, {31, 125},
                                         {32, 130}, {42, 170}, {62, 251}, {63, 255}};
    for (auto [v, expected] : table) EXPECT_EQ(dacTo8(static_cast<uint8_t>(v)), expected) << v;
    for (int v = 0; v < 64; v++) {
        double exact = v * 255.0 / 63.0;
        // 255 / 63 is 85 / 21, and a fraction over 21 never ends in exactly one half. So just one
        // whole number lies within 0.5, and this bound settles the result for each v.
        EXPECT_LE(std::abs(dacTo8(static_cast<uint8_t>(v)) - exact), 0.5) << v;
    }
}

TEST(Palette, Palette32PacksRedGreenBlue) {
    Surface s = makeSurface(4, 4);
    uint32_t out[256];
    surfacePalette32(s, out);
    // Fixed numbers come first because the loop below calls dacTo8 itself and would follow an
    // error in it. Entry 6 is (42, 21, 0), which scales to 170, 85, 0, or 0xAA5500.
    EXPECT_EQ(out[0], 0x000000u);
    EXPECT_EQ(out[1], 0x0000AAu);
    EXPECT_EQ(out[6], 0xAA5500u);
    EXPECT_EQ(out[9], 0x5555FFu);
    EXPECT_EQ(out[15], 0xFFFFFFu);
    EXPECT_EQ(out[40], 0xFF0000u);
    for (int i = 0; i < 256; i++) {
        uint32_t expect = static_cast<uint32_t>(dacTo8(kVgaDefaultPalette[i][0])) << 16 |
                          static_cast<uint32_t>(dacTo8(kVgaDefaultPalette[i][1])) << 8 |
                          dacTo8(kVgaDefaultPalette[i][2]);
        EXPECT_EQ(out[i], expect) << i;
    }
    // The background value holds red in its low byte, the packed colour in bits 16 to 23. Red 3
    // scales to 12.14, so 12, and lands as 0x0C0000.
    surfaceSetBackground(s, 3);
    surfacePalette32(s, out);
    EXPECT_EQ(out[0], 0x0C0000u);
}

// ---- state: reset, background, colour ---------------------------------------

TEST(State, CreateGivesAResetSurface) {
    Surface s = makeSurface(7, 5);
    EXPECT_EQ(s.width, 7);
    EXPECT_EQ(s.height, 5);
    // Exactly 7 * 5 bytes: rows have no padding, which at() and the guard bytes rely on.
    ASSERT_EQ(s.pixels.size(), 35u);
    EXPECT_EQ(countNonZero(s), 0);
    EXPECT_EQ(s.colour, 255);
    EXPECT_EQ(0, std::memcmp(s.dac, kVgaDefaultPalette, sizeof s.dac));
}

TEST(State, ResetClearsLoadsPaletteColourAndPen) {
    Surface s = makeSurface(16, 8);
    // Pixels, palette, colour and pen are all moved off their reset values first, so a part that
    // surfaceReset skipped would show. Entry 200 is changed directly because surfaceSetBackground
    // reaches only entry 0.
    std::fill(s.pixels.begin(), s.pixels.end(), 77);
    surfaceSetBackground(s, 0x3F3F3F);
    s.dac[200][1] = 9;
    surfaceSetColour(s, 12);
    surfaceMoveTo(s, 9, 5);

    surfaceReset(s);
    EXPECT_EQ(countNonZero(s), 0);
    EXPECT_EQ(0, std::memcmp(s.dac, kVgaDefaultPalette, sizeof s.dac));
    EXPECT_EQ(s.colour, 255);
    // The pen is back at (0, 0): a line to (3, 0) starts there.
    surfaceLineTo(s, 3, 0);
    // Had the pen stayed at (9, 5), the line would have run from there and lit other pixels.
    for (int x = 0; x <= 3; x++) EXPECT_EQ(at(s, x, 0), 255) << x;
    EXPECT_EQ(countNonZero(s), 4);
}

TEST(State, BackgroundSetsEntryZeroFromSixBitChannels) {
    struct Case {
        int32_t value;
        uint8_t r, g, b;
    };
    // Red is the low byte, then green, then blue, each cut to its low six bits: 0x020304 gives 4,
    // 3, 2, and 0xC0 or 0x40 in a byte leaves 0.
    const Case cases[] = {
        {3, 3, 0, 0},
        {0x3F3F3F, 63, 63, 63},
        {0x020304, 4, 3, 2},
        {0x00C0C0C0, 0, 0, 0},                       // only bits above each channel's six
        {static_cast<int32_t>(0xFFFFFFFFu), 63, 63, 63},
        {0x7F000000, 0, 0, 0},                       // the top byte is no channel
        {0x3F, 63, 0, 0},
        {0x3F00, 0, 63, 0},
        {0x3F0000, 0, 0, 63},
        {0x40, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Surface s = makeSurface(2, 2);
        surfaceSetBackground(s, c.value);
        EXPECT_EQ(s.dac[0][0], c.r) << std::hex << c.value;
        EXPECT_EQ(s.dac[0][1], c.g) << std::hex << c.value;
        EXPECT_EQ(s.dac[0][2], c.b) << std::hex << c.value;
        // Only entry 0 changes, and no pixel.
        EXPECT_EQ(0, std::memcmp(s.dac[1], kVgaDefaultPalette[1], 255 * 3));
        EXPECT_EQ(countNonZero(s), 0);
    }
}

TEST(State, ColourAboveTwoFiftyFiveReadAsUnsignedDrawsTwoFiftyFive) {
    // The index is compared whole, not cut to a byte: 256 draws 255 rather than 0, and -256 is
    // 65,280 when unsigned, so it draws 255 too.
    const std::pair<int, int> cases[] = {{0, 0},       {1, 1},       {128, 128},   {254, 254}, {255, 255},
                                         {256, 255},   {257, 255},   {1000, 255},  {32767, 255},
                                         {-1, 255},    {-2, 255},    {-255, 255},  {-256, 255},
                                         {-32768, 255}};
    for (auto [index, drawn] : cases) {
        Surface s = makeSurface(3, 3);
        // A backdrop of 9 tells colour 0 being drawn apart from nothing being drawn.
        std::fill(s.pixels.begin(), s.pixels.end(), 9);
        surfaceSetColour(s, static_cast<int16_t>(index));
        surfaceRectangle(s, 3, 1, 1, 1, 1);
        EXPECT_EQ(at(s, 1, 1), drawn) << index;
        EXPECT_EQ(at(s, 0, 0), 9) << index;
    }
}

TEST(State, ClearSetsEveryPixelToZeroAndKeepsTheRest) {
    Surface s = makeSurface(33, 17);
    std::fill(s.pixels.begin(), s.pixels.end(), 200);
    surfaceSetColour(s, 5);
    surfaceMoveTo(s, 4, 6);
    surfaceSetBackground(s, 0x010203);
    // Unlike surfaceReset, this must leave colour, pen and palette alone, so they are set to
    // values a reset would change. Red of entry 0 is 3, the low byte of 0x010203.
    surfaceClear(s);
    EXPECT_EQ(countNonZero(s), 0);
    EXPECT_EQ(s.colour, 5);
    EXPECT_EQ(s.penX, 4);
    EXPECT_EQ(s.penY, 6);
    EXPECT_EQ(s.dac[0][0], 3);
}

// ---- spans -------------------------------------------------------------

TEST(Span, CutToTheSurface) {
    struct Case {
        int y, x0, x1, first, last;  // first > last: nothing drawn
    };
    // Both ends of a span are drawn: 3 to 5 is three pixels. On a surface 10 wide, -5 to 2 is cut
    // to 0 to 2 and 7 to 40 to 7 to 9; spans wholly to one side, and rows -1 and 5, draw nothing.
    const Case cases[] = {
        {2, 3, 5, 3, 5},  {0, 0, 9, 0, 9},   {4, -5, 2, 0, 2}, {1, 7, 40, 7, 9},
        {3, -9, 99, 0, 9}, {2, -9, -1, 1, 0}, {2, 10, 12, 1, 0}, {-1, 0, 9, 1, 0},
        {5, 0, 9, 1, 0},  {2, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        Surface s = makeSurface(10, 5);
        surfaceSetColour(s, 7);
        spanClipped(s, c.y, c.x0, c.x1);
        // The count catches pixels drawn elsewhere, which the loop over the expected run would not
        // see.
        int expected = c.first <= c.last ? c.last - c.first + 1 : 0;
        EXPECT_EQ(countNonZero(s), expected) << c.y << " " << c.x0 << ".." << c.x1;
        for (int x = c.first; x <= c.last; x++) EXPECT_EQ(at(s, x, c.y), 7);
    }
}

// Every length and alignment of a run sets exactly its own bytes.
TEST(Span, EveryLengthSetsExactlyItsBytes) {
    // The longest run ends at x = 8 + 140 - 1 = 147, so on a width of 160 none is clipped. Starts
    // 0 to 8 cover all offsets within eight bytes, where a fill working in wider units could spill
    // over or fall short.
    Surface s = makeSurface(160, 3);
    surfaceSetColour(s, 200);
    for (int len = 1; len <= 140; len++)
        for (int x0 = 0; x0 < 9; x0++) {
            // Filled with 1 rather than 0, so a stray zero written beside the run is noticed as
            // well.
            std::fill(s.pixels.begin(), s.pixels.end(), 1);
            spanClipped(s, 1, x0, x0 + len - 1);
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < s.width; x++) {
                    bool in = y == 1 && x >= x0 && x < x0 + len;
                    ASSERT_EQ(at(s, x, y), in ? 200 : 1) << "run " << x0 << "+" << len << " at " << x << "," << y;
                }
        }
}

// ---- rectangles ------------------------------------------------------------

TEST(Rectangle, TableOfBoxes) {
    struct Case {
        int control, x1, y1, x2, y2, lit;
    };
    // Corners belong to the box. (3,4)-(13,11) is 11 x 8: 88 pixels filled, and 2 * (11 + 8) - 4 =
    // 34 in outline, since the four corners are shared. Control 258 has 2 as its low byte and must
    // still draw nothing, so the control is compared whole.
    const Case cases[] = {
        {3, 5, 5, 5, 5, 1},    {2, 5, 5, 5, 5, 1},     // single pixel
        {3, 5, 5, 9, 5, 5},    {2, 5, 5, 9, 5, 5},     // zero height: a row
        {3, 5, 5, 5, 9, 5},    {2, 5, 5, 5, 9, 5},     // zero width: a column
        {3, 5, 5, 6, 6, 4},    {2, 5, 5, 6, 6, 4},     // 2 x 2
        {3, 5, 5, 7, 7, 9},    {2, 5, 5, 7, 7, 8},     // 3 x 3: the outline has a hole
        {3, 2, 3, 3, 10, 16},  {2, 2, 3, 3, 10, 16},   // 2 wide
        {3, 2, 3, 12, 4, 22},  {2, 2, 3, 12, 4, 22},   // 2 high
        {3, 2, 3, 4, 10, 24},  {2, 2, 3, 4, 10, 18},   // 3 wide
        {3, 2, 3, 12, 5, 33},  {2, 2, 3, 12, 5, 24},   // 3 high
        {3, 3, 4, 13, 11, 88}, {2, 3, 4, 13, 11, 34},
        {3, 13, 11, 3, 4, 88}, {2, 13, 11, 3, 4, 34},  // corners swapped
        {3, 13, 4, 3, 11, 88}, {2, 3, 11, 13, 4, 34},  // one axis swapped
        {0, 3, 4, 13, 11, 0},  {1, 3, 4, 13, 11, 0},   // other controls draw nothing
        {4, 3, 4, 13, 11, 0},  {-1, 3, 4, 13, 11, 0},
        {-32768, 3, 4, 13, 11, 0}, {258, 3, 4, 13, 11, 0},
    };
    for (const Case& c : cases) {
        Surface s = makeSurface(20, 16);
        surfaceSetColour(s, 40);
        surfaceRectangle(s, static_cast<int16_t>(c.control), static_cast<int16_t>(c.x1),
                         static_cast<int16_t>(c.y1), static_cast<int16_t>(c.x2), static_cast<int16_t>(c.y2));
        int l = std::min(c.x1, c.x2), r = std::max(c.x1, c.x2);
        int t = std::min(c.y1, c.y2), b = std::max(c.y1, c.y2);
        bool draws = c.control == 2 || c.control == 3;
        for (int y = 0; y < s.height; y++)
            for (int x = 0; x < s.width; x++) {
                bool inside = x >= l && x <= r && y >= t && y <= b;
                bool edge = x == l || x == r || y == t || y == b;
                bool expected = draws && inside && (c.control == 3 || edge);
                ASSERT_EQ(at(s, x, y), expected ? 40 : 0)
                    << "control " << c.control << " (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << ","
                    << c.y2 << ") at " << x << "," << y;
            }
        // The count comes from the table, worked out apart from the inside and edge tests above,
        // so an error in those tests would show here.
        EXPECT_EQ(countNonZero(s), c.lit) << "control " << c.control << " (" << c.x1 << "," << c.y1
                                           << ")-(" << c.x2 << "," << c.y2 << ")";
    }
}

TEST(Rectangle, OutlineKeepsTheInside) {
    Surface s = makeSurface(12, 12);
    surfaceSetColour(s, 1);
    surfaceRectangle(s, 3, 0, 0, 11, 11);
    // The second box is an outline over a filled one: its edge takes colour 2, while the pixels
    // within and around it must keep colour 1.
    surfaceSetColour(s, 2);
    surfaceRectangle(s, 2, 2, 2, 9, 9);
    EXPECT_EQ(at(s, 5, 5), 1);
    EXPECT_EQ(at(s, 2, 5), 2);
    EXPECT_EQ(at(s, 9, 9), 2);
    EXPECT_EQ(at(s, 1, 1), 1);
}

// Drawn on a small surface, a box is the same box drawn whole on a large one
// and cropped. Drawing it again in colour 0 takes it off the large surface.
TEST(Rectangle, ClippedEqualsCropped) {
    // Adding 1600 to coordinates from -1500 to 1500 gives 100 to 3100, so boxes on the 3200 x 3200
    // surface are never clipped and can serve as the model.
    const int off = 1600, w = 320, h = 200;
    Surface big = makeSurface(3200, 3200);
    Surface small = makeGuardedSurface(w, h);
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> coord(-1500, 1500), near(-40, 360), colour(1, 255);
    for (int trial = 0; trial < 3000; trial++) {
        int x1, y1, x2, y2;
        if (trial % 2) {
            x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        } else {  // mostly small boxes near the edges
            // The second corner lies at most 25 pixels from the first: near(rng) - 160 runs from
            // -200 to 200 before the division by 8. Many such boxes straddle an edge of the
            // surface.
            x1 = near(rng), y1 = near(rng) - 60, x2 = x1 + (near(rng) - 160) / 8, y2 = y1 + (near(rng) - 160) / 8;
        }
        // One trial in three is filled. As 2 and 3 share no factor, both kinds occur with the
        // large boxes and with the small ones.
        int16_t control = trial % 3 == 0 ? 3 : 2;
        int16_t c = static_cast<int16_t>(colour(rng));
        surfaceClear(small);
        surfaceSetColour(small, c);
        surfaceRectangle(small, control, static_cast<int16_t>(x1), static_cast<int16_t>(y1),
                         static_cast<int16_t>(x2), static_cast<int16_t>(y2));
        surfaceSetColour(big, c);
        surfaceRectangle(big, control, static_cast<int16_t>(x1 + off), static_cast<int16_t>(y1 + off),
                         static_cast<int16_t>(x2 + off), static_cast<int16_t>(y2 + off));
        ASSERT_TRUE(crop(big, off, off, w, h) == visible(small))
            << "control " << control << " (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")";
        // Erasing just the box avoids clearing 10,240,000 bytes per trial. It must touch the same
        // pixels as the drawing did, or leftovers would spoil a later crop or the count at the
        // end.
        surfaceSetColour(big, 0);
        surfaceRectangle(big, control, static_cast<int16_t>(x1 + off), static_cast<int16_t>(y1 + off),
                         static_cast<int16_t>(x2 + off), static_cast<int16_t>(y2 + off));
    }
    EXPECT_EQ(countNonZero(big), 0);
    EXPECT_TRUE(guardIntact(small));
}

// Corners at the ends of 16 bits and around the edges: exactly the visible
// part of the box, nothing else.
TEST(Rectangle, ExtremeCornersGiveTheVisiblePart) {
    Surface s = makeGuardedSurface(32, 20);
    surfaceSetColour(s, 3);
    for (int control : {2, 3})
        for (int x1 : kEdgeValues)
            for (int y1 : kEdgeValues)
                for (int x2 : kEdgeValues)
                    for (int y2 : kEdgeValues) {
                        surfaceClear(s);
                        surfaceRectangle(s, static_cast<int16_t>(control), static_cast<int16_t>(x1),
                                         static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                                         static_cast<int16_t>(y2));
                        // Worked out in int, since a box from -32768 to 32767 is wider than 16
                        // bits can hold.
                        int l = std::min(x1, x2), r = std::max(x1, x2);
                        int t = std::min(y1, y2), b = std::max(y1, y2);
                        for (int y = 0; y < s.height; y++)
                            for (int x = 0; x < s.width; x++) {
                                bool inside = x >= l && x <= r && y >= t && y <= b;
                                // Edges are those of the whole box, not of its visible part. An
                                // outline from x = -1000 to 1000 must show no vertical side at
                                // column 0 or 31.
                                bool edge = x == l || x == r || y == t || y == b;
                                bool expected = inside && (control == 3 || edge);
                                ASSERT_EQ(at(s, x, y) != 0, expected)
                                    << "control " << control << " (" << x1 << "," << y1 << ")-(" << x2
                                    << "," << y2 << ") at " << x << "," << y;
                            }
                    }
    EXPECT_TRUE(guardIntact(s));
}

// ---- lines -----------------------------------------------------------------

TEST(Line, TableOfSmallLines) {
    using Pixels = std::vector<std::pair<int, int>>;
    struct Case {
        int x0, y0, x1, y1;
        Pixels pixels;  // sorted by row, then column
    };
    // Sloping lines appear in both directions with the same pixels. For 5 across and 2 down,
    // columns 1 to 4 give (4 + 5) / 10 = 0, 13 / 10 = 1, 17 / 10 = 1 and 21 / 10 = 2.
    const Case cases[] = {
        {3, 3, 3, 3, {{3, 3}}},
        {1, 2, 5, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},          // horizontal
        {5, 2, 1, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
        {4, 1, 4, 4, {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},                  // vertical
        {4, 4, 4, 1, {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},
        {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},                  // diagonals
        {4, 1, 1, 4, {{4, 1}, {3, 2}, {2, 3}, {1, 4}}},
        {0, 0, 1, 0, {{0, 0}, {1, 0}}},
        {0, 0, 1, 1, {{0, 0}, {1, 1}}},
        // shallow: 4 across, 1 down; the tie at the middle goes away from
        // the left end
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {4, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {0, 1, 4, 0, {{2, 0}, {3, 0}, {4, 0}, {0, 1}, {1, 1}}},
        // shallow without ties: 5 across, 2 down
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        // steep: 1 across, 4 down; the tie goes away from the top end
        {0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {1, 4, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {2, 0, 0, 6, {{2, 0}, {2, 1}, {1, 2}, {1, 3}, {1, 4}, {0, 5}, {0, 6}}},
    };
    for (const Case& c : cases) {
        Surface s = makeSurface(8, 8);
        surfaceSetColour(s, 9);
        line(s, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(litPixels(s), c.pixels) << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
        // Checks the model itself against the hand-made table, because the 16-bit tests further
        // down take its answer as the truth.
        EXPECT_EQ(referenceLine(c.x0, c.y0, c.x1, c.y1, 8, 8), c.pixels);
    }
}

// Lines wholly on the surface: both ends, one pixel per step of the major
// axis, 8-connected, within half a pixel of the ideal line, the same both ways.
TEST(Line, PropertiesOfLinesOnTheSurface) {
    const int w = 120, h = 90;
    Surface s = makeSurface(w, h), back = makeSurface(w, h);
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> xs(0, w - 1), ys(0, h - 1);
    for (int trial = 0; trial < 2000; trial++) {
        int x0 = xs(rng), y0 = ys(rng), x1 = xs(rng), y1 = ys(rng);
        // Forces horizontal and vertical lines, which random ends seldom give. Trials divisible by
        // both 7 and 11 shrink to a single point.
        if (trial % 7 == 0) y1 = y0;
        if (trial % 11 == 0) x1 = x0;
        surfaceClear(s);
        surfaceClear(back);
        line(s, x0, y0, x1, y1);
        line(back, x1, y1, x0, y0);
        char where[64];
        std::snprintf(where, sizeof where, "(%d,%d)-(%d,%d)", x0, y0, x1, y1);
        ASSERT_TRUE(s.pixels == back.pixels) << where << " differs drawn backwards";
        ASSERT_NE(at(s, x0, y0), 0) << where;
        ASSERT_NE(at(s, x1, y1), 0) << where;
        int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        // One pixel for each step of the longer axis, both ends included; a doubled pixel or a gap
        // changes the count.
        ASSERT_EQ(countNonZero(s), std::max(dx, dy) + 1) << where;
        bool xMajor = dx >= dy;
        int prevMinor = -1;
        // m walks the major axis, x for shallow lines and y for steep ones, and the inner loop
        // searches the full minor axis for the one lit pixel.
        for (int m = std::min(xMajor ? x0 : y0, xMajor ? x1 : y1); m <= std::max(xMajor ? x0 : y0, xMajor ? x1 : y1); m++) {
            int found = -1, hits = 0;
            for (int n = 0; n < (xMajor ? h : w); n++)
                if (xMajor ? at(s, m, n) : at(s, n, m)) found = n, hits++;
            ASSERT_EQ(hits, 1) << where << " at major " << m;
            // prevMinor is -1 only at the first step, where there is no neighbour to compare with.
            if (prevMinor >= 0) {
                ASSERT_LE(std::abs(found - prevMinor), 1) << where << " gap at " << m;
            }
            prevMinor = found;
            // |found - ideal| <= 1/2, in integers.
            int64_t a = xMajor ? m - x0 : m - y0, dMaj = xMajor ? x1 - x0 : y1 - y0, dMin = xMajor ? y1 - y0 : x1 - x0;
            // a and b are signed distances from (x0, y0), so lines running left or up need no
            // separate case.
            int64_t b = found - (xMajor ? y0 : x0);
            // dMaj is 0 only for a single point, already checked by its ends and the count.
            if (dMaj != 0) {
                // |b - a * dMin / dMaj| <= 1/2 multiplied by 2 * |dMaj|, which avoids rounding.
                // For (0,0)-(4,1) at column 2, a is 2 and b is 1: 2 * (4 - 2) = 4 against 4, a tie
                // that just passes.
                ASSERT_LE(std::abs(2 * (b * dMaj - a * dMin)), std::abs(dMaj)) << where << " at " << m;
            }
        }
    }
}

TEST(Line, LineToMovesThePen) {
    Surface s = makeSurface(10, 10);
    surfaceSetColour(s, 4);
    surfaceMoveTo(s, 1, 1);
    EXPECT_EQ(countNonZero(s), 0);  // moving draws nothing
    surfaceLineTo(s, 6, 1);
    EXPECT_EQ(s.penX, 6);
    EXPECT_EQ(s.penY, 1);
    surfaceLineTo(s, 6, 5);  // continues from (6, 1)
    surfaceLineTo(s, 1, 5);
    for (int x = 1; x <= 6; x++) {
        EXPECT_EQ(at(s, x, 1), 4);
        EXPECT_EQ(at(s, x, 5), 4);
    }
    for (int y = 1; y <= 5; y++) EXPECT_EQ(at(s, 6, y), 4);
    // Shared corners count once: 6 for the top row, 4 more down the right side, 5 more along the
    // bottom.
    EXPECT_EQ(countNonZero(s), 6 + 4 + 5);
    // The pen moves even when the line is wholly off the surface.
    surfaceMoveTo(s, -500, -500);
    // x stays negative along the whole line, so nothing is drawn, yet the pen takes the exact end,
    // not one cut to the surface.
    surfaceLineTo(s, -20, 3000);
    EXPECT_EQ(s.penX, -20);
    EXPECT_EQ(s.penY, 3000);
    EXPECT_EQ(countNonZero(s), 15);
}

TEST(Line, ClippedEqualsCropped) {
    const int off = 1600, w = 320, h = 200;
    Surface big = makeSurface(3200, 3200);
    Surface small = makeGuardedSurface(w, h);
    std::mt19937 rng(4321);
    std::uniform_int_distribution<int> coord(-1500, 1500), near(-60, 380), colour(1, 255);
    for (int trial = 0; trial < 4000; trial++) {
        int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        // Of every four trials, one has a single end near the surface and one has both; the other
        // two keep their far-ranging ends.
        if (trial % 4 == 1) x0 = near(rng), y0 = near(rng) - 90;   // one end near the surface
        if (trial % 4 == 2) x0 = near(rng), y0 = near(rng) - 90, x1 = near(rng), y1 = near(rng) - 90;
        int16_t c = static_cast<int16_t>(colour(rng));
        surfaceClear(small);
        surfaceSetColour(small, c);
        line(small, x0, y0, x1, y1);
        surfaceSetColour(big, c);
        line(big, x0 + off, y0 + off, x1 + off, y1 + off);
        // Clipping must keep the rounding of the whole line. Starting afresh from the point where
        // it enters the surface would change the slope slightly and move some pixels.
        ASSERT_TRUE(crop(big, off, off, w, h) == visible(small))
            << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
        surfaceSetColour(big, 0);
        line(big, x0 + off, y0 + off, x1 + off, y1 + off);
    }
    EXPECT_EQ(countNonZero(big), 0);
    EXPECT_TRUE(guardIntact(small));
}

// Lines over the whole 16-bit range: the visible pixels of the unbounded
// line, computed pixel by pixel, and nothing else.
TEST(Line, Extreme16BitLinesGiveTheVisiblePart) {
    Surface s = makeGuardedSurface(32, 20);
    for (int x0 : kEdgeValues)
        for (int y0 : kEdgeValues)
            for (int x1 : kEdgeValues)
                for (int y1 : kEdgeValues) {
                    surfaceClear(s);
                    // Differences here reach 65,535, beyond signed 16 bits, so the line code has
                    // to work in something wider. The colour is still 255, as surfaceClear leaves
                    // it alone.
                    line(s, x0, y0, x1, y1);
                    ASSERT_EQ(litPixels(s), referenceLine(x0, y0, x1, y1, 32, 20))
                        << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
                }
    EXPECT_TRUE(guardIntact(s));
    Surface screen = makeGuardedSurface(320, 200);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(-32768, 32767), onScreen(0, 319);
    int crossing = 0;
    for (int trial = 0; trial < 3000; trial++) {
        int x0 = any(rng), y0 = any(rng), x1 = any(rng), y1 = any(rng);
        if (trial % 2) {  // aim through the screen so that many lines show
            int px = onScreen(rng), py = onScreen(rng) % 200;
            // Makes (px, py) the middle of the line: with px = 160 and x0 = 1000, x1 is -680. The
            // clamp keeps the end within 16 bits; where it acts, the line may miss the chosen
            // point.
            x1 = std::clamp(2 * px - x0, -32768, 32767);
            y1 = std::clamp(2 * py - y0, -32768, 32767);
        }
        surfaceClear(screen);
        line(screen, x0, y0, x1, y1);
        auto expected = referenceLine(x0, y0, x1, y1, 320, 200);
        crossing += !expected.empty();
        ASSERT_EQ(litPixels(screen), expected) << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
    }
    // Off-screen lines compare two empty lists and prove little, so enough of the 3,000 must
    // really show pixels; half of them were aimed at the screen.
    EXPECT_GT(crossing, 1000);
    EXPECT_TRUE(guardIntact(screen));
}
