// Arbitrary 16-bit arguments to every drawing operation on the 320 x 200
// surface. Nothing may be written outside the pixel buffer, and every figure
// must give the pixels that the same figure, moved onto a surface large
// enough to hold it whole, gives over the screen's part of that surface.
//
// The large surface is 4320 x 4200 with the screen's origin at (2000, 2000),
// so figures whose coordinates all lie within 2000 pixels of the screen are
// compared; beyond that only the bounds are checked (AddressSanitizer, or
// guard bytes where it is absent) and the large surface takes the screen's
// pixels as they are, so later figures are still compared.
//
// Input: up to kMaxOps operations, each one byte then its arguments as
// little-endian 16-bit values (missing bytes read as 0). The byte's low three
// bits choose the operation; bits 3-4 how coordinates are read: 0 as they
// are, 1, 2 and 3 folded into 200, 1000 and 2000 pixels around the screen;
// bits 5-6 the control of a rectangle or ellipse: 0 gives 2, 1 and 2 give
// 3, 3 reads it as a 16-bit value.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "guard_alloc.h"
#include "machine/surface.h"

extern bool fuzzReplayChecks;

namespace {

using tonscape::Surface;

constexpr int kW = 320, kH = 200;
constexpr int kOx = 2000, kOy = 2000;
constexpr int kBigW = kW + 2 * kOx, kBigH = kH + 2 * kOy;
constexpr int kMaxOps = 16;

struct Reader {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    int16_t word() {
        uint16_t lo = byte();
        uint16_t hi = byte();
        return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
    }
};

int16_t fold(int16_t raw, int how, bool isX) {
    if (how == 0) return raw;
    const int margin = how == 1 ? 200 : how == 2 ? 1000 : 2000;
    const int span = (isX ? kW : kH) + 2 * margin;
    return static_cast<int16_t>(-margin + static_cast<uint16_t>(raw) % span);
}

bool fitsX(int x) { return x >= -kOx && x < kW + kOx; }
bool fitsY(int y) { return y >= -kOy && y < kH + kOy; }

// A figure drawn on the large surface, kept so that it can be drawn again in
// colour 0 afterwards: that puts back exactly the pixels it set, far cheaper
// than clearing 18 MB every input.
struct Figure {
    uint8_t kind;
    int16_t control;
    int16_t v[8];
};

Surface& screen() {
    static Surface s = [] {
        Surface t;
        tonscape::surfaceCreate(t, kW, kH);
        return t;
    }();
    return s;
}

Surface& large() {
    static Surface s = [] {
        Surface t;
        tonscape::surfaceCreate(t, kBigW, kBigH);
        return t;
    }();
    return s;
}

void drawFigure(Surface& s, const Figure& f) {
    switch (f.kind) {
    case 0: tonscape::surfaceRectangle(s, f.control, f.v[0], f.v[1], f.v[2], f.v[3]); break;
    case 1: tonscape::surfaceEllipse(s, f.control, f.v[0], f.v[1], f.v[2], f.v[3]); break;
    case 2: tonscape::surfaceArc(s, f.v[0], f.v[1], f.v[2], f.v[3], f.v[4], f.v[5], f.v[6], f.v[7]); break;
    case 4:
        tonscape::surfaceMoveTo(s, f.v[0], f.v[1]);
        tonscape::surfaceLineTo(s, f.v[2], f.v[3]);
        break;
    }
}

[[noreturn]] void fail(const char* why, int op, const Figure* f) {
    std::fprintf(stderr, "fuzz_draw: %s (operation %d)\n", why, op);
    if (f)
        std::fprintf(stderr, "  kind %d control %d args %d %d %d %d %d %d %d %d\n", f->kind, f->control,
                     f->v[0], f->v[1], f->v[2], f->v[3], f->v[4], f->v[5], f->v[6], f->v[7]);
    std::abort();
}

// The large surface's screen-sized window at the origin offset.
uint8_t* window(Surface& big, int y) { return big.pixels.data() + static_cast<size_t>(y + kOy) * kBigW + kOx; }

void compareScreen(Surface& small, Surface& big, int op, const Figure* f) {
    for (int y = 0; y < kH; ++y) {
        const uint8_t* a = small.pixels.data() + static_cast<size_t>(y) * kW;
        const uint8_t* b = window(big, y);
        if (std::memcmp(a, b, kW) != 0) {
            int x = 0;
            while (a[x] == b[x]) ++x;
            std::fprintf(stderr, "fuzz_draw: pixel (%d, %d) is %d clipped, %d on the large surface\n", x, y, a[x], b[x]);
            fail("clipped figure differs from the large one cut to the screen", op, f);
        }
    }
}

bool allZero(const uint8_t* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

void checkBounds(Surface& small, Surface& big) {
    if (small.pixels.size() != static_cast<size_t>(kW) * kH) fail("pixel buffer resized", -1, nullptr);
    guardCheck(small.pixels.data(), "the screen's pixels");
    guardCheck(big.pixels.data(), "the large surface's pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Surface& small = screen();
    Surface& big = large();
    tonscape::surfaceReset(small);
    big.colour = 255;
    tonscape::surfaceMoveTo(big, kOx, kOy);
    bool penFits = true;  // the pen can be moved onto the large surface

    std::vector<Figure> drawn;
    Reader in{data, size};
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        const uint8_t b = in.byte();
        Figure f{};
        f.kind = b & 7;
        const int how = (b >> 3) & 3;
        const int ctl = (b >> 5) & 3;
        int coords = 0;
        switch (f.kind) {
        case 0: case 1: coords = 4; break;
        case 2: coords = 8; break;
        case 3: case 4: coords = 2; break;
        }
        if (f.kind == 0 || f.kind == 1)
            f.control = ctl == 0 ? 2 : ctl == 3 ? in.word() : 3;
        bool fits = true;
        for (int i = 0; i < coords; ++i) {
            const bool isX = (i % 2) == 0;
            f.v[i] = fold(in.word(), how, isX);
            fits = fits && (isX ? fitsX(f.v[i]) : fitsY(f.v[i]));
        }

        switch (f.kind) {
        case 3:  // move the pen
            tonscape::surfaceMoveTo(small, f.v[0], f.v[1]);
            if (fits) tonscape::surfaceMoveTo(big, static_cast<int16_t>(f.v[0] + kOx), static_cast<int16_t>(f.v[1] + kOy));
            penFits = fits;
            if (small.penX != f.v[0] || small.penY != f.v[1]) fail("pen not where it was moved", op, &f);
            continue;
        case 5:  // clear: on the large surface only its screen part matters
            tonscape::surfaceClear(small);
            for (int y = 0; y < kH; ++y) std::memset(window(big, y), 0, kW);
            if (!allZero(small.pixels.data(), small.pixels.size())) fail("clear left a pixel set", op, nullptr);
            continue;
        case 6: {  // drawing colour
            const int16_t index = in.word();
            tonscape::surfaceSetColour(small, index);
            tonscape::surfaceSetColour(big, index);
            const uint16_t u = static_cast<uint16_t>(index);
            if (small.colour != (u > 255 ? 255 : u)) fail("colour index not taken, or above 255 not read as 255", op, nullptr);
            continue;
        }
        case 7: {  // background: entry 0 from the three 6-bit channels
            const uint16_t lo = static_cast<uint16_t>(in.word());
            const uint16_t hi = static_cast<uint16_t>(in.word());
            const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(hi) << 16 | lo);
            tonscape::surfaceSetBackground(small, value);
            if (small.dac[0][0] != (lo & 63) || small.dac[0][1] != ((lo >> 8) & 63) || small.dac[0][2] != (hi & 63))
                fail("background entry is not the colour value's channels", op, nullptr);
            if (std::memcmp(small.dac[1], tonscape::kVgaDefaultPalette[1], 255 * 3) != 0)
                fail("background changed a palette entry other than 0", op, nullptr);
            continue;
        }
        }

        // A figure. A line starts at the pen.
        if (f.kind == 4) {
            fits = fits && penFits;
            f.v[2] = f.v[0];
            f.v[3] = f.v[1];
            f.v[0] = small.penX;
            f.v[1] = small.penY;
            tonscape::surfaceLineTo(small, f.v[2], f.v[3]);
            if (small.penX != f.v[2] || small.penY != f.v[3]) fail("pen not at the line's end", op, &f);
        } else {
            drawFigure(small, f);
        }
        checkBounds(small, big);

        if (fits) {
            Figure moved = f;
            const int args = f.kind == 4 ? 4 : coords;
            for (int i = 0; i < args; ++i)
                moved.v[i] = static_cast<int16_t>(f.v[i] + ((i % 2) == 0 ? kOx : kOy));
            drawFigure(big, moved);
            drawn.push_back(moved);
            checkBounds(small, big);
            compareScreen(small, big, op, &f);
        } else {
            // Too far out to compare: carry the screen over as it is.
            for (int y = 0; y < kH; ++y)
                std::memcpy(window(big, y), small.pixels.data() + static_cast<size_t>(y) * kW, kW);
        }
        if (f.kind == 4) {
            penFits = fitsX(f.v[2]) && fitsY(f.v[3]);
            if (penFits) tonscape::surfaceMoveTo(big, static_cast<int16_t>(f.v[2] + kOx), static_cast<int16_t>(f.v[3] + kOy));
        }
    }
    compareScreen(small, big, -1, nullptr);

    // Put the large surface back to all 0 for the next input.
    tonscape::surfaceSetColour(big, 0);
    for (const Figure& f : drawn) drawFigure(big, f);
    for (int y = 0; y < kH; ++y) std::memset(window(big, y), 0, kW);
    if (fuzzReplayChecks && !allZero(big.pixels.data(), big.pixels.size()))
        fail("a figure drawn again in colour 0 did not take back its pixels", -1, nullptr);
    return 0;
}
