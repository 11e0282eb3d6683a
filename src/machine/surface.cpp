// The drawing surface's state, its palette, rectangles, lines and clearing.
// Every figure is clipped before it touches memory, so its cost follows the
// part that shows, not the part that runs off the surface.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "machine/surface.h"
#include "machine/surface_internal.h"

namespace tonscape {

void surfaceCreate(Surface& s, int width, int height) {
    s.width = std::max(width, 0);
    s.height = std::max(height, 0);
    s.pixels.assign(static_cast<size_t>(s.width) * s.height, 0);
    surfaceReset(s);
}

void surfaceReset(Surface& s) {
    surfaceClear(s);
    std::memcpy(s.dac, kVgaDefaultPalette, sizeof s.dac);
    s.colour = 255;
    s.penX = 0;
    s.penY = 0;
}

// A colour value holds three 6-bit channels, one a byte; the bits above
// each channel's six are not part of the colour.
void surfaceSetBackground(Surface& s, int32_t colourValue) {
    uint32_t v = static_cast<uint32_t>(colourValue);
    s.dac[0][0] = static_cast<uint8_t>(v & 63u);
    s.dac[0][1] = static_cast<uint8_t>((v >> 8) & 63u);
    s.dac[0][2] = static_cast<uint8_t>((v >> 16) & 63u);
}

void surfaceSetColour(Surface& s, int16_t index) {
    uint16_t u = static_cast<uint16_t>(index);
    s.colour = static_cast<uint8_t>(u > 255 ? 255 : u);
}

void palette32(const uint8_t dac[256][3], uint32_t out[256]) {
    for (int i = 0; i < 256; i++)
        out[i] = static_cast<uint32_t>(dacTo8(dac[i][0])) << 16 | static_cast<uint32_t>(dacTo8(dac[i][1])) << 8 |
                 dacTo8(dac[i][2]);
}

void surfacePalette32(const Surface& s, uint32_t out[256]) { palette32(s.dac, out); }

void surfaceClear(Surface& s) {
    if (!s.pixels.empty()) std::memset(s.pixels.data(), 0, static_cast<size_t>(s.width) * s.height);
}

// n >= 1 bytes of colour c. Short runs, most of an outline's, are two
// overlapping stores each instead of a call; long ones go to memset.
static inline void fillRun(uint8_t* p, uint8_t c, size_t n) {
    if (n >= 64) {
        std::memset(p, c, n);
    } else if (n >= 16) {
        uint64_t v = 0x0101010101010101ull * c;
        uint64_t q[4] = {v, v, v, v};
        if (n >= 32) {
            std::memcpy(p, q, 32);
            std::memcpy(p + n - 32, q, 32);
        } else {
            std::memcpy(p, q, 16);
            std::memcpy(p + n - 16, q, 16);
        }
    } else if (n >= 8) {
        uint64_t v = 0x0101010101010101ull * c;
        std::memcpy(p, &v, 8);
        std::memcpy(p + n - 8, &v, 8);
    } else if (n >= 4) {
        uint32_t v = 0x01010101u * c;
        std::memcpy(p, &v, 4);
        std::memcpy(p + n - 4, &v, 4);
    } else {
        p[0] = c;
        p[n - 1] = c;
        p[n / 2] = c;
    }
}

void spanClipped(Surface& s, int y, int x0, int x1) {
    if (y < 0 || y >= s.height) return;
    if (x0 < 0) x0 = 0;
    if (x1 >= s.width) x1 = s.width - 1;
    if (x0 > x1) return;
    fillRun(s.pixels.data() + static_cast<size_t>(y) * s.width + x0, s.colour, static_cast<size_t>(x1 - x0 + 1));
}

// Rows y0..y1 of column x, cut to the surface.
static void columnClipped(Surface& s, int x, int y0, int y1) {
    if (x < 0 || x >= s.width) return;
    if (y0 < 0) y0 = 0;
    if (y1 >= s.height) y1 = s.height - 1;
    if (y0 > y1) return;
    uint8_t* p = s.pixels.data() + static_cast<size_t>(y0) * s.width + x;
    const uint8_t c = s.colour;
    const size_t w = static_cast<size_t>(s.width);
    for (int n = y1 - y0 + 1; n > 0; n--, p += w) *p = c;
}

void surfaceRectangle(Surface& s, int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (control != 2 && control != 3) return;
    int left = std::min<int>(x1, x2), right = std::max<int>(x1, x2);
    int top = std::min<int>(y1, y2), bottom = std::max<int>(y1, y2);
    if (right < 0 || bottom < 0 || left >= s.width || top >= s.height) return;

    if (control == 3) {
        int cl = std::max(left, 0), cr = std::min(right, s.width - 1);
        int ct = std::max(top, 0), cb = std::min(bottom, s.height - 1);
        const size_t w = static_cast<size_t>(s.width), n = static_cast<size_t>(cr - cl + 1);
        uint8_t* p = s.pixels.data() + static_cast<size_t>(ct) * w + cl;
        const uint8_t c = s.colour;
        for (int y = ct; y <= cb; y++, p += w) std::memset(p, c, n);
        return;
    }
    // The outline: top and bottom rows whole, the sides between them (a box
    // one or two pixels high has no rows between).
    spanClipped(s, top, left, right);
    if (bottom == top) return;
    spanClipped(s, bottom, left, right);
    if (bottom - top < 2) return;
    if (left >= 0 && right < s.width && right != left) {
        // Both sides show: one pass down the rows sets both.
        int y0 = std::max(top + 1, 0), y1 = std::min(bottom - 1, s.height - 1);
        if (y0 > y1) return;
        const size_t w = static_cast<size_t>(s.width), gap = static_cast<size_t>(right - left);
        uint8_t* p = s.pixels.data() + static_cast<size_t>(y0) * w + left;
        const uint8_t c = s.colour;
        for (int n = y1 - y0 + 1; n > 0; n--, p += w) {
            p[0] = c;
            p[gap] = c;
        }
        return;
    }
    columnClipped(s, left, top + 1, bottom - 1);
    if (right != left) columnClipped(s, right, top + 1, bottom - 1);
}

void surfaceMoveTo(Surface& s, int16_t x, int16_t y) {
    s.penX = x;
    s.penY = y;
}

static int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

static int64_t ceilDiv(int64_t a, int64_t b) {  // b > 0
    return -floorDiv(-a, b);
}

// The line's pixels are a function of its two end points, whichever is
// given first: it is walked along its major axis (x when |dx| >= |dy|) from
// the end with the smaller major coordinate, a = 0..dMajor steps, and step a
// sits at minor offset floor((2 a dMinor + dMajor) / (2 dMajor)) from that
// end: the nearest pixel to the ideal line, an exact tie going to the offset
// further from the starting end. So the clipped line is the unclipped one
// cut to the surface: the first visible step and its remainder come from
// that formula directly, in 64 bits, instead of walking the hidden part.
//
// major0/minor0: the starting end; dMajor > 0, 0 <= dMinor <= dMajor;
// minorDir +1 or -1; majorLimit/minorLimit: the surface's extent along each
// axis; majorStride/minorStride: pixel index steps along each axis.
static void lineClipped(Surface& s, int major0, int minor0, int dMajor, int dMinor, int minorDir,
                        int majorLimit, int minorLimit, std::ptrdiff_t majorStride, std::ptrdiff_t minorStride) {
    // Steps whose major coordinate is on the surface.
    int64_t a0 = std::max<int64_t>(0, -static_cast<int64_t>(major0));
    int64_t a1 = std::min<int64_t>(dMajor, static_cast<int64_t>(majorLimit) - 1 - major0);
    // Offsets whose minor coordinate is on the surface: lo..hi.
    int64_t lo, hi;
    if (minorDir > 0) {
        lo = -static_cast<int64_t>(minor0);
        hi = static_cast<int64_t>(minorLimit) - 1 - minor0;
    } else {
        lo = static_cast<int64_t>(minor0) - (minorLimit - 1);
        hi = minor0;
    }
    const int64_t twoMajor = 2 * static_cast<int64_t>(dMajor);
    const int64_t twoMinor = 2 * static_cast<int64_t>(dMinor);
    if (dMinor == 0) {
        if (lo > 0 || hi < 0) return;
    } else {
        // offset(a) >= lo  <=>  2 a dMinor + dMajor >= 2 dMajor lo
        a0 = std::max(a0, ceilDiv(twoMajor * lo - dMajor, twoMinor));
        // offset(a) <= hi  <=>  2 a dMinor + dMajor < 2 dMajor (hi + 1)
        a1 = std::min(a1, ceilDiv(twoMajor * (hi + 1) - dMajor, twoMinor) - 1);
    }
    if (a0 > a1) return;

    int64_t num = twoMinor * a0 + dMajor;
    int64_t off = num / twoMajor;
    int64_t rem = num % twoMajor;  // kept in 0 .. 2 dMajor - 1
    uint8_t* p = s.pixels.data() + (static_cast<int64_t>(major0) + a0) * majorStride +
                 (static_cast<int64_t>(minor0) + minorDir * off) * minorStride;
    const std::ptrdiff_t diag = minorDir * minorStride;
    const uint8_t c = s.colour;
    for (int64_t n = a1 - a0; ; n--) {
        *p = c;
        if (n == 0) break;
        p += majorStride;
        rem += twoMinor;
        if (rem >= twoMajor) {
            rem -= twoMajor;
            p += diag;
        }
    }
}

void surfaceLineTo(Surface& s, int16_t x, int16_t y) {
    int xa = s.penX, ya = s.penY, xb = x, yb = y;
    s.penX = x;
    s.penY = y;
    if (s.width <= 0 || s.height <= 0) return;
    int dx = std::abs(xb - xa), dy = std::abs(yb - ya);
    if (dx == 0 && dy == 0) {
        plotClipped(s, xa, ya);
        return;
    }
    const std::ptrdiff_t w = s.width;
    if (dx >= dy) {
        if (xa > xb) { std::swap(xa, xb); std::swap(ya, yb); }
        lineClipped(s, xa, ya, dx, dy, yb >= ya ? 1 : -1, s.width, s.height, 1, w);
    } else {
        if (ya > yb) { std::swap(xa, xb); std::swap(ya, yb); }
        lineClipped(s, ya, xa, dy, dx, xb >= xa ? 1 : -1, s.height, s.width, w, 1);
    }
}

}  // namespace tonscape
