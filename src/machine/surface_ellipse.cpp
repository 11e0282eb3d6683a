// Ellipses and elliptical arcs on the surface.
//
// The ellipse inscribed in a box is worked in doubled coordinates about the
// box's centre, so that odd and even sizes are both exact: with A and B the
// box's width and height less one, pixel (x, y) sits at X = 2x - (x1 + x2),
// Y = 2y - (y1 + y2), and the ideal ellipse X^2/A^2 + Y^2/B^2 = 1 runs
// through the middle of the box's outermost pixels.
//
// A pixel is in the filled figure when its centre, moved half a pixel
// towards the centre line along x or along y, lies inside the ideal
// ellipse: (|X|-1)^2/A^2 + Y^2/B^2 <= 1 or X^2/A^2 + (|Y|-1)^2/B^2 <= 1
// (negative shifts count as 0). That is the pixel nearest the curve in each
// row where the curve is flat and in each column where it is steep, so every
// row and column of the box is reached. One correction follows: the end
// pixel of a row is left out when the curve turns there from a run of two
// or more pixels along a row into a run down a column (the corner of an L,
// which would make the outline two pixels thick at that spot). Every row of
// the result is one span, symmetric about both centre lines.
//
// The outline is every pixel of the filled figure with a 4-neighbour outside
// it: per row, at most two runs. Rows are found one at a time, each in O(1)
// (a square root estimate corrected exactly in 64-bit integers, or a step
// from the row before), and only rows with something visible are visited,
// so a huge figure that crosses the surface costs what shows.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/surface.h"

namespace tonscape {
namespace {

// Half-widths are even or odd with A; this stands for "no such row".
constexpr int64_t kNone = INT64_MIN / 4;
constexpr int64_t kInf = INT64_MAX / 4;

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

struct Ellipse {
    int64_t A, B;      // width and height less one: the axes, doubled
    uint64_t A2, B2;   // all products below stay under 2^64 for A, B < 2^16
    int64_t cx2;       // x1 + x2: the centre's column, doubled
    int64_t top, bottom;
    float k;           // A / B, for the rows' estimates
};

Ellipse makeEllipse(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    Ellipse e;
    e.A = x1 > x2 ? x1 - x2 : x2 - x1;
    e.B = y1 > y2 ? y1 - y2 : y2 - y1;
    e.A2 = static_cast<uint64_t>(e.A * e.A);
    e.B2 = static_cast<uint64_t>(e.B * e.B);
    e.cx2 = x1 + x2;
    e.top = std::min(y1, y2);
    e.bottom = std::max(y1, y2);
    e.k = static_cast<float>(static_cast<double>(e.A) / static_cast<double>(e.B));
    return e;
}

// The two tests of the rule above for one row |Y| = a, as bounds on the
// pixel's shifted |X|: (X-1)^2 B^2 <= m1 or X^2 B^2 <= m2.
struct RowTest {
    uint64_t m1, m2, B2;
    RowTest(const Ellipse& e, uint64_t a) : B2(e.B2) {
        uint64_t ys = a ? a - 1 : 0;
        m1 = e.A2 * (e.B2 - a * a);
        m2 = e.A2 * (e.B2 - ys * ys);
    }
    bool in(uint64_t X) const {
        uint64_t xs = X ? X - 1 : 0;
        return xs * xs * B2 <= m1 || X * X * B2 <= m2;
    }
};

// Half-width (in doubled units) of row |Y| = a before the corner correction:
// the largest |X| in the figure. A pixel passes the row test when |X| <=
// s(|Y| - 1) and the column test when |X| <= 1 + s(|Y|), with s(t) = (A / B)
// sqrt(B^2 - t^2). `low` is a half-width known not to exceed the answer (the
// row further out's), or -1. Where the curve is steep the answer is `low` or
// a step from it; where it is flat (`flat`: the last row moved by more than
// two steps) the row test's root in single precision gives a bound from
// below: its error, under 3e-7 of the value, is well inside the margin taken
// off. Exact 64-bit tests then step up to the answer, the first step without
// a branch.
inline int64_t rawHalf(const Ellipse& e, int64_t a, int64_t low, bool flat) {
    const uint64_t ua = static_cast<uint64_t>(a), ys = a ? ua - 1 : 0;
    const uint64_t m1 = e.A2 * (e.B2 - ua * ua), m2 = e.A2 * (e.B2 - ys * ys), B2 = e.B2;
    int64_t X = low;
    if (flat || low < 0) {
        // Not tied to `low`, so that flat rows do not wait on each other.
        float est = e.k * std::sqrt(static_cast<float>(static_cast<int64_t>(e.B2 - ys * ys)));
        if (low < 0) est = std::max(est, 1.0f + e.k * std::sqrt(static_cast<float>(static_cast<int64_t>(e.B2 - ua * ua))));
        X = static_cast<int64_t>(est * (1.0f - 1e-6f) - 0.05f);
        X = std::min(X - ((X ^ e.A) & 1), e.A);
        if (X < (e.A & 1)) X = e.A & 1;
    }
    // x >= 2 here, and x <= A + 2 keeps every product under 2^64.
    auto in = [&](uint64_t x) { return ((x - 1) * (x - 1) * B2 <= m1) | (x * x * B2 <= m2); };
    bool up = (X + 2 <= e.A) & in(static_cast<uint64_t>(X + 2));
    X += up ? 2 : 0;
    if (up)
        while (X + 2 <= e.A && in(static_cast<uint64_t>(X + 2))) X += 2;
    return X;
}

bool inRaw(const Ellipse& e, int64_t X, int64_t a) {
    return RowTest(e, static_cast<uint64_t>(a)).in(static_cast<uint64_t>(X));
}

// The largest row |Y| = a (even or odd with B) whose raw half-width is at
// least c, or (B & 1) - 2 when there is none. Raw half-widths shrink as |Y|
// grows, so the rows reaching c are exactly those up to this one.
int64_t lastRowReaching(const Ellipse& e, int64_t c) {
    const int64_t none = (e.B & 1) - 2;
    if (c <= (e.A & 1)) return e.B;
    if (c > e.A) return none;
    int64_t X = c + ((c ^ e.A) & 1);
    double fa = static_cast<double>(e.A), fb = static_cast<double>(e.B);
    double f1 = static_cast<double>(X - 1) / fa, f2 = static_cast<double>(X) / fa;
    double est = std::max(fb * std::sqrt(std::max(0.0, 1.0 - f1 * f1)),
                          1.0 + fb * std::sqrt(std::max(0.0, 1.0 - f2 * f2)));
    int64_t a = std::clamp<int64_t>(static_cast<int64_t>(est), none, e.B);
    a -= (a ^ e.B) & 1;
    while (a + 2 <= e.B && inRaw(e, X, a + 2)) a += 2;
    while (a >= (e.B & 1) && !inRaw(e, X, a)) a -= 2;
    return a;
}

// The first row, going outwards, whose raw inner edge min(w(a+2), w(a)-2)
// is at most c: the rows from there out are the ones whose outline reaches
// inwards to c.
int64_t firstRowInsideTo(const Ellipse& e, int64_t c) {
    int64_t a = std::min(lastRowReaching(e, c + 1) - 2, lastRowReaching(e, c + 3)) + 2;
    return std::max(a, e.B & 1);
}

// Row a's end pixel is the corner of an L: the row further in is no wider,
// the row further out is narrower by two pixels or more.
int64_t trimmed(int64_t a, int64_t outer, int64_t w, int64_t inner) {
    return ((a >= 2) & (w >= 2) & (inner == w) & (outer <= w - 4)) ? w - 2 : w;
}

// Outline runs are mostly a few pixels long: those are two overlapping
// stores from either end of the run instead of a call.
inline void putSpan(uint8_t* row, int64_t x0, int64_t x1, int64_t width, uint8_t c) {
    if (x0 < 0) x0 = 0;
    if (x1 >= width) x1 = width - 1;
    if (x0 > x1) return;
    const size_t n = static_cast<size_t>(x1 - x0 + 1);
    uint8_t* p = row + x0;
    if (n <= 2) {
        p[0] = c;
        p[n - 1] = c;
    } else if (n <= 4) {
        uint16_t v = static_cast<uint16_t>(c * 0x0101u);
        std::memcpy(p, &v, 2);
        std::memcpy(p + n - 2, &v, 2);
    } else if (n <= 8) {
        uint32_t v = c * 0x01010101u;
        std::memcpy(p, &v, 4);
        std::memcpy(p + n - 4, &v, 4);
    } else if (n <= 16) {
        uint64_t v = c * 0x0101010101010101ull;
        std::memcpy(p, &v, 8);
        std::memcpy(p + n - 8, &v, 8);
    } else {
        std::memset(p, c, n);
    }
}

// Raw half-widths of rows a, a - 2, ... going inwards. Where the curve is
// steep each row is the one before or one step wider: rawHalf's two tests
// for X + 2 are kept as running differences D1 = m1 - (X+1)^2 B^2 and
// D2 = m2 - (X+2)^2 B^2, moved on by additions, so a row costs a few adds
// and compares and no branch on the data. Where it is flat (near the tips,
// more than two steps a row) rawHalf's estimate is cheaper than stepping.
// The differences fit in 63 bits for axes under 2^15; larger figures (only
// extreme 16-bit boxes) take rawHalf for every row.
struct RowStepper {
    Ellipse e;  // a copy: the surface's stores could alias the caller's
    int64_t a, X;
    int64_t d1, d2, dm1, dm2;  // D1, D2, and what moving in by a row adds to them
    int64_t dq1, dq2;          // what X += 2 takes off them
    bool flat, small;

    void start(const Ellipse& el, int64_t row) {
        e = el;
        a = row;
        X = rawHalf(el, row, -1, true);
        flat = true;
        small = el.A < (1 << 15) && el.B < (1 << 15);
        d1 = d2 = dm1 = dm2 = dq1 = dq2 = 0;
    }
    // The running differences from scratch, for row a and half-width X.
    void setD() {
        const int64_t A2 = static_cast<int64_t>(e.A2), B2 = static_cast<int64_t>(e.B2), ys = a ? a - 1 : 0;
        d1 = A2 * (B2 - a * a) - (X + 1) * (X + 1) * B2;
        d2 = A2 * (B2 - ys * ys) - (X + 2) * (X + 2) * B2;
        // Rows 0 and 1 are never moved in from.
        dm1 = A2 * (4 * a - 4);
        dm2 = A2 * (4 * a - 8);
        dq1 = (4 * X + 8) * B2;
        dq2 = (4 * X + 12) * B2;
    }
    // To row a - 2 (>= 0); its raw half-width.
    int64_t next() {
        a -= 2;
        if (flat) {
            const int64_t before = X;
            X = rawHalf(e, a, X, true);
            if (X - before <= 4 && small) {
                flat = false;
                setD();
            }
            return X;
        }
        const int64_t A2x8 = 8 * static_cast<int64_t>(e.A2), B2x8 = 8 * static_cast<int64_t>(e.B2), A = e.A;
        d1 += dm1;
        d2 += dm2;
        dm1 -= A2x8;
        dm2 -= A2x8;
        if (a == 0) d2 += static_cast<int64_t>(e.A2);  // the shifted row stops at the centre line
        // X + 2 passes one of the tests when D1 >= 0 or D2 >= 0.
        const int64_t step = -static_cast<int64_t>((X < A) & ((d1 & d2) >= 0));
        X += step & 2;
        d1 -= dq1 & step;
        d2 -= dq2 & step;
        dq1 += B2x8 & step;
        dq2 += B2x8 & step;
        while ((X < A) & ((d1 & d2) >= 0)) {
            X += 2;
            d1 -= dq1;
            d2 -= dq2;
            dq1 += B2x8;
            dq2 += B2x8;
        }
        return X;
    }
};

// Visits rows |Y| = aHi, aHi - 2, ..., aLo (aLo <= aHi, even or odd with B),
// calling row(a, w, wOuter) with the corrected half-widths of row a and of
// row a + 2 (kNone beyond the box). Each row's correction needs the raw
// half-widths of the rows either side of it.
template <class Row>
void walkRows(const Ellipse& e, int64_t aHi, int64_t aLo, Row&& row) {
    const int64_t B = e.B;
    RowStepper st;
    st.start(e, std::min(aHi + 4, B));
    int64_t r4 = kNone, r2 = kNone;
    if (st.a == aHi + 4) r4 = st.X, st.next();
    if (st.a == aHi + 2) r2 = st.X, st.next();
    int64_t r0 = st.X, rm = aHi >= 2 ? st.next() : r0;
    int64_t t2 = aHi + 2 > B ? kNone : trimmed(aHi + 2, r4, r2, r0);
    for (int64_t a = aHi;; a -= 2) {
        int64_t t0 = trimmed(a, r2, r0, rm);
        row(a, t0, t2);
        if (a - 2 < aLo) break;
        t2 = t0;
        r2 = r0;
        r0 = rm;
        rm = a >= 4 ? st.next() : r0;
    }
}

// Rows |Y| = lo, lo + 2, ..., hi.
struct ARange {
    int64_t lo, hi;
    bool empty() const { return lo > hi; }
};

// [lo, hi] cut to the box's rows and rounded inwards to B's parity.
ARange clampRange(const Ellipse& e, int64_t lo, int64_t hi) {
    lo = std::max(lo, e.B & 1);
    hi = std::min(hi, e.B);
    lo += (lo ^ e.B) & 1;
    hi -= (hi ^ e.B) & 1;
    return {lo, hi};
}

// Walks the rows in `h` (the rows whose figure can show across the surface)
// that lie on the surface: row(a, w, wOuter, up, dn) is called with the
// pixel rows of the upper row (Y = -a) and the lower one (Y = a), each null
// when off the surface (dn also when it is the upper row itself).
template <class Row>
void forVisibleRows(Surface& s, const Ellipse& e, ARange h, Row&& row) {
    if (h.empty()) return;
    const int64_t H = s.height, B = e.B;
    uint8_t* const base = s.pixels.data();
    const size_t width = static_cast<size_t>(s.width);
    // Upper half: row top + (B - a) / 2; lower half: bottom - (B - a) / 2.
    ARange up = clampRange(e, std::max(h.lo, B - 2 * (H - 1 - e.top)), std::min(h.hi, B + 2 * e.top));
    ARange dn = clampRange(e, std::max(h.lo, B - 2 * e.bottom), std::min(h.hi, B - 2 * (e.bottom - H + 1)));
    auto visit = [&](ARange r) {
        // Pixel rows of the pair, moving apart by one each way as a goes in;
        // as offsets, since off the surface they point nowhere.
        int64_t yu = e.top + (B - r.hi) / 2, yd = e.bottom - (B - r.hi) / 2;
        walkRows(e, r.hi, r.lo, [&](int64_t a, int64_t w, int64_t wo) {
            uint8_t* pu = a >= up.lo && a <= up.hi ? base + static_cast<size_t>(yu) * width : nullptr;
            uint8_t* pd = a >= dn.lo && a <= dn.hi && yd != yu ? base + static_cast<size_t>(yd) * width : nullptr;
            row(a, w, wo, pu, pd);
            yu++;
            yd--;
        });
    };
    if (up.empty() && dn.empty()) return;
    if (up.empty()) return visit(dn);
    if (dn.empty()) return visit(up);
    if (up.lo > dn.hi + 2 || dn.lo > up.hi + 2) {
        visit(up);
        visit(dn);
        return;
    }
    visit({std::min(up.lo, dn.lo), std::max(up.hi, dn.hi)});
}

// Rows whose outline can have a pixel in the surface's columns. The raw
// half-widths bound the corrected ones (within one pixel), which is all
// that is needed: rows are only skipped when nothing of them can show.
ARange outlineRows(const Surface& s, const Ellipse& e) {
    const int64_t xlo = -e.cx2, xhi = 2 * (static_cast<int64_t>(s.width) - 1) - e.cx2;
    if (-e.A >= xlo && e.A <= xhi) return {e.B & 1, e.B};  // all columns show
    // Right run [inner + 2, w] and left run [-w, -inner - 2].
    ARange right{firstRowInsideTo(e, xhi), lastRowReaching(e, xlo)};
    ARange left{firstRowInsideTo(e, -xlo), lastRowReaching(e, -xhi)};
    if (right.empty()) return left;
    if (left.empty()) return right;
    return {std::min(right.lo, left.lo), std::max(right.hi, left.hi)};
}

ARange fillRows(const Surface& s, const Ellipse& e) {
    const int64_t xlo = -e.cx2, xhi = 2 * (static_cast<int64_t>(s.width) - 1) - e.cx2;
    return {e.B & 1, lastRowReaching(e, std::max(xlo, -xhi))};
}

// The outline's runs in one row: calls run(X0, X1) for each, X0 <= X1.
template <class Run>
void outlineRuns(int64_t w, int64_t wOuter, Run&& run) {
    int64_t inner = std::min(wOuter, w - 2);
    if (inner < 0) {
        run(-w, w);
    } else {
        run(-w, -inner - 2);
        run(inner + 2, w);
    }
}

// Runs of n bytes at each of the places in p: the runs of a row pair share
// their length, so one choice of stores serves them all.
template <size_t N>
inline void putRuns(uint8_t* const (&p)[N], size_t n, uint8_t c) {
    if (n <= 2) {
        for (uint8_t* q : p) q[0] = c, q[n - 1] = c;
    } else if (n <= 4) {
        uint16_t v = static_cast<uint16_t>(c * 0x0101u);
        for (uint8_t* q : p) std::memcpy(q, &v, 2), std::memcpy(q + n - 2, &v, 2);
    } else if (n <= 8) {
        uint32_t v = c * 0x01010101u;
        for (uint8_t* q : p) std::memcpy(q, &v, 4), std::memcpy(q + n - 4, &v, 4);
    } else if (n <= 16) {
        uint64_t v = c * 0x0101010101010101ull;
        for (uint8_t* q : p) std::memcpy(q, &v, 8), std::memcpy(q + n - 8, &v, 8);
    } else {
        for (uint8_t* q : p) std::memset(q, c, n);
    }
}

bool wholeOnSurface(const Surface& s, const Ellipse& e) {
    return e.cx2 - e.A >= 0 && e.cx2 + e.A <= 2 * (static_cast<int64_t>(s.width) - 1) && e.top >= 0 &&
           e.bottom < s.height;
}

// The figure when all of it is on the surface: every row, no cutting, and
// the mirrored runs of each row pair stored together.
template <bool kFill>
void drawWhole(Surface& s, const Ellipse& el) {
    const Ellipse e = el;  // a copy: the stores below could alias the caller's
    const size_t width = static_cast<size_t>(s.width);
    const int64_t cx2 = e.cx2;
    const uint8_t c = s.colour;
    // The row pair moves apart by a row each way as a goes in.
    uint8_t* up = s.pixels.data() + static_cast<size_t>(e.top) * width;
    uint8_t* dn = s.pixels.data() + static_cast<size_t>(e.bottom) * width;
    walkRows(e, e.B, e.B & 1, [&](int64_t, int64_t w, int64_t wo) {
        const int64_t inner = kFill ? -1 : std::min(wo, w - 2);
        const size_t left = static_cast<size_t>((cx2 - w) >> 1);
        if (inner < 0) {
            const size_t n = static_cast<size_t>(w + 1);
            if (up == dn) putRuns({up + left}, n, c);
            else putRuns({up + left, dn + left}, n, c);
        } else {
            const size_t n = static_cast<size_t>((w - inner) / 2), right = static_cast<size_t>((cx2 + inner + 2) >> 1);
            if (up == dn) putRuns({up + left, up + right}, n, c);
            else putRuns({up + left, up + right, dn + left, dn + right}, n, c);
        }
        up += width;
        dn -= width;
    });
}

void drawOutline(Surface& s, const Ellipse& e) {
    if (wholeOnSurface(s, e)) return drawWhole<false>(s, e);
    const int64_t width = s.width, cx2 = e.cx2;
    const uint8_t c = s.colour;
    forVisibleRows(s, e, outlineRows(s, e), [&](int64_t, int64_t w, int64_t wo, uint8_t* up, uint8_t* dn) {
        if (!up && !dn) return;
        // The rows of a pair share their runs' columns: cut each run once.
        outlineRuns(w, wo, [&](int64_t X0, int64_t X1) {
            const int64_t x0 = std::max<int64_t>((cx2 + X0) >> 1, 0), x1 = std::min((cx2 + X1) >> 1, width - 1);
            if (x0 > x1) return;
            const size_t n = static_cast<size_t>(x1 - x0 + 1), at = static_cast<size_t>(x0);
            if (up && dn) putRuns({up + at, dn + at}, n, c);
            else putRuns({(up ? up : dn) + at}, n, c);
        });
    });
}

// ---- arcs ------------------------------------------------------------------

struct Cols {
    int64_t lo, hi;
};

// The sector of an arc, from direction u counter-clockwise on the screen
// (y down, so from +x towards -y) to direction v, both in doubled
// coordinates about the centre. With c(p, q) = py qx - px qy, positive when
// q lies counter-clockwise of p on the screen, a point p is in the closed
// sector when:
//   u to v under half a turn:   c(u, p) >= 0 and c(p, v) >= 0
//   exactly half a turn:        c(u, p) >= 0
//   over half a turn:           c(u, p) >= 0 or c(p, v) >= 0
// An outline pixel belongs to the arc when its centre is in the sector, or
// when its square (edges included) meets either ray away from the centre:
// so the pixel where each ray leaves the figure always belongs to the arc,
// even when its centre lies just outside the sector.
struct Sector {
    enum Kind { kConvex, kHalf, kReflex };
    Kind kind;
    bool half, reflex;         // kind == kHalf, kind == kReflex
    int64_t ux, uy, vx, vy;
    int64_t su, sv;            // |ux| + |uy|, |vx| + |vy|: a pixel square meets u's line when |c(u, p)| <= su
    int64_t cx2;

    bool member(int64_t cu, int64_t cv) const {  // cu = c(u, p), cv = c(v, p)
        const bool inU = cu >= 0, inV = cv <= 0;
        return (inU & (inV | half | reflex)) | (reflex & inV);
    }

    // Columns x of a row where alpha X >= beta, X = 2x - cx2.
    Cols halfLine(int64_t alpha, int64_t beta) const {
        int64_t n = beta + alpha * cx2;
        if (alpha > 0) return {ceilDiv(n, 2 * alpha), kInf};
        if (alpha < 0) return {-kInf, floorDiv(-n, -2 * alpha)};
        return beta <= 0 ? Cols{-kInf, kInf} : Cols{kInf, -kInf};
    }

    // Columns of row Y whose pixel square (doubled: X +- 1, Y +- 1) meets the
    // ray t (rx, ry), t > 0.
    Cols rayHits(int64_t rx, int64_t ry, int64_t Y) const {
        if (ry < 0) {
            ry = -ry;
            Y = -Y;
        }
        int64_t xa, xb;
        if (ry == 0) {
            if (Y > 1 || Y < -1) return {kInf, -kInf};
            if (rx > 0) xa = 0, xb = kInf;
            else xa = -kInf, xb = 0;
        } else {
            if (Y + 1 <= 0) return {kInf, -kInf};
            int64_t n1 = rx * (Y + 1);
            if (Y - 1 > 0) {
                int64_t n0 = rx * (Y - 1);
                xa = ceilDiv(std::min(n0, n1), ry) - 1;
                xb = floorDiv(std::max(n0, n1), ry) + 1;
            } else if (rx > 0) {  // the band holds the centre: the ray starts inside it
                xa = 0;
                xb = floorDiv(n1, ry) + 1;
            } else if (rx < 0) {
                xa = ceilDiv(n1, ry) - 1;
                xb = 0;
            } else {
                xa = -1;
                xb = 1;
            }
        }
        return {xa <= -kInf ? -kInf : ceilDiv(xa + cx2, 2), xb >= kInf ? kInf : floorDiv(xb + cx2, 2)};
    }
};

void putCut(uint8_t* row, int64_t x0, int64_t x1, Cols c, int64_t width, uint8_t colour) {
    putSpan(row, std::max(x0, c.lo), std::min(x1, c.hi), width, colour);
}

// One outline run X0..X1 of row Y that comes within a pixel of a ray's
// line, cut to the arc column by column.
void arcRunNearRay(uint8_t* row, int64_t width, uint8_t colour, const Sector& sc, int64_t Y, int64_t x0, int64_t x1) {
    const int64_t uY = sc.ux * Y, vY = sc.vx * Y;
    Cols hu = sc.halfLine(sc.uy, uY);    // c(u, p) >= 0
    Cols hv = sc.halfLine(-sc.vy, -vY);  // c(p, v) >= 0
    switch (sc.kind) {
        case Sector::kConvex:
            putCut(row, x0, x1, {std::max(hu.lo, hv.lo), std::min(hu.hi, hv.hi)}, width, colour);
            break;
        case Sector::kHalf:
            putCut(row, x0, x1, hu, width, colour);
            break;
        case Sector::kReflex:
            putCut(row, x0, x1, hu, width, colour);
            putCut(row, x0, x1, hv, width, colour);
            break;
    }
    putCut(row, x0, x1, sc.rayHits(sc.ux, sc.uy, Y), width, colour);
    putCut(row, x0, x1, sc.rayHits(sc.vx, sc.vy, Y), width, colour);
}

// One outline run, columns x0..x1 of row Y, cut to the arc; cu0, cu1 and
// cv0, cv1 are c(u, p) and c(v, p) at its two ends.
inline void arcRun(uint8_t* row, int64_t width, uint8_t colour, const Sector& sc, int64_t Y, int64_t x0, int64_t x1,
                   int64_t cu0, int64_t cu1, int64_t cv0, int64_t cv1) {
    if ((x1 < 0) | (x0 >= width)) return;
    const bool nearU = std::min(cu0, cu1) <= sc.su && std::max(cu0, cu1) >= -sc.su;
    const bool nearV = std::min(cv0, cv1) <= sc.sv && std::max(cv0, cv1) >= -sc.sv;
    if (nearU | nearV) return arcRunNearRay(row, width, colour, sc, Y, x0, x1);
    // No pixel square of the run meets either line, so every pixel is on
    // the same side of both: the run is all in or all out.
    if (sc.member(cu0, cv0)) putSpan(row, x0, x1, width, colour);
}

}  // namespace

void surfaceEllipse(Surface& s, int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (control != 2 && control != 3) return;
    if (x1 == x2 || y1 == y2 || s.width <= 0 || s.height <= 0) return;
    const Ellipse e = makeEllipse(x1, y1, x2, y2);
    if (control == 2) return drawOutline(s, e);
    if (wholeOnSurface(s, e)) return drawWhole<true>(s, e);
    const int64_t width = s.width, cx2 = e.cx2;
    const uint8_t c = s.colour;
    forVisibleRows(s, e, fillRows(s, e), [&](int64_t, int64_t w, int64_t, uint8_t* up, uint8_t* dn) {
        if (up) putSpan(up, (cx2 - w) >> 1, (cx2 + w) >> 1, width, c);
        if (dn) putSpan(dn, (cx2 - w) >> 1, (cx2 + w) >> 1, width, c);
    });
}

void surfaceArc(Surface& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4,
                int16_t y4) {
    if (x1 == x2 || y1 == y2 || s.width <= 0 || s.height <= 0) return;
    const Ellipse e = makeEllipse(x1, y1, x2, y2);
    const int64_t cy2 = static_cast<int64_t>(y1) + y2;
    Sector sc;
    sc.cx2 = e.cx2;
    sc.ux = 2 * static_cast<int64_t>(x3) - e.cx2;
    sc.uy = 2 * static_cast<int64_t>(y3) - cy2;
    sc.vx = 2 * static_cast<int64_t>(x4) - e.cx2;
    sc.vy = 2 * static_cast<int64_t>(y4) - cy2;
    if ((sc.ux == 0 && sc.uy == 0) || (sc.vx == 0 && sc.vy == 0)) return;
    const int64_t turn = sc.uy * sc.vx - sc.ux * sc.vy;  // c(u, v)
    const int64_t dot = sc.ux * sc.vx + sc.uy * sc.vy;
    if (turn == 0 && dot > 0) return drawOutline(s, e);  // the same direction: the whole ellipse
    sc.kind = turn > 0 ? Sector::kConvex : turn == 0 ? Sector::kHalf : Sector::kReflex;
    sc.half = sc.kind == Sector::kHalf;
    sc.reflex = sc.kind == Sector::kReflex;
    sc.su = std::abs(sc.ux) + std::abs(sc.uy);
    sc.sv = std::abs(sc.vx) + std::abs(sc.vy);

    const int64_t width = s.width, cx2 = e.cx2;
    const uint8_t c = s.colour;
    // Away from the centre lines (|X|, |Y| >= 2) a ray's line can only come
    // near pixels of the two quarters it passes through: elsewhere the two
    // terms of c(u, p) = uy X - ux Y share their sign, so |c(u, p)| >= 2 su.
    // In a quarter it passes through, c(u, p) = sigma (|uy| |X| - |ux| |Y|)
    // with sigma fixed, and the four runs of a row pair have the same |X|
    // and |Y|: one range of f = |uy| |X| - |ux| |Y| per row tells, for all
    // four, whether the line is near or which side of it the whole run is
    // on. So each line is in one of three states a row (0 near, 1 all f > 0,
    // 2 all f < 0), and the pair of states gives each quarter's action:
    // 0 nothing, 1 the whole run, 2 the run cut pixel by pixel. Quarter q:
    // bit 0 the lower row (Y > 0), bit 1 the left run (X < 0).
    const int64_t aux = std::abs(sc.ux), auy = std::abs(sc.uy), avx = std::abs(sc.vx), avy = std::abs(sc.vy);
    // sign[r][q][state]: the sign of c(r, p) in quarter q, 0 when near.
    int8_t sign[2][4][3];
    for (int q = 0; q < 4; q++) {
        const int64_t sY = q & 1 ? 1 : -1, sX = q & 2 ? -1 : 1;
        for (int r = 0; r < 2; r++) {
            const int64_t p = (r ? sc.vy : sc.uy) * sX, n = (r ? sc.vx : sc.ux) * sY;
            int8_t* out = sign[r][q];
            if ((p > 0 && n > 0) || (p < 0 && n < 0)) {
                out[0] = 0, out[1] = p > 0 ? 1 : -1, out[2] = p > 0 ? -1 : 1;
            } else {
                const int8_t fixed = p != 0 ? (p > 0 ? 1 : -1) : (n > 0 ? -1 : 1);
                out[0] = out[1] = out[2] = fixed;
            }
        }
    }
    // Filled in as states are met; 0xff: not yet.
    uint8_t actions[9];
    std::memset(actions, 0xff, sizeof actions);
    auto actionsFor = [&](int stU, int stV) {
        unsigned act = 0;
        for (int q = 0; q < 4; q++) {
            const int8_t cu = sign[0][q][stU], cv = sign[1][q][stV];
            const unsigned one = cu == 0 || cv == 0 ? 2 : sc.member(cu, cv) ? 1 : 0;
            act |= one << (2 * q);
        }
        return actions[stU * 3 + stV] = static_cast<uint8_t>(act);
    };
    // The products for the four runs of a row pair are shared. Inlined in
    // both walks: a call a row costs as much as the row's own work.
    // `clip`: the runs may leave the surface (false when all the figure is on it).
    auto rowPair = [&](int64_t a, int64_t w, int64_t wo, uint8_t* up, uint8_t* dn, bool clip)
                       __attribute__((always_inline)) {
        const int64_t inner = std::min(wo, w - 2), in2 = inner < 0 ? -w : inner + 2;
        if ((a >= 2) & (inner >= 0)) {
            const int64_t fu0 = auy * in2 - aux * a, fu1 = auy * w - aux * a;
            const int64_t fv0 = avy * in2 - avx * a, fv1 = avy * w - avx * a;
            const int stU = fu0 > sc.su ? 1 : fu1 < -sc.su ? 2 : 0;
            const int stV = fv0 > sc.sv ? 1 : fv1 < -sc.sv ? 2 : 0;
            unsigned act = actions[stU * 3 + stV];
            if (act == 0xff) act = actionsFor(stU, stV);
            if (act == 0) return;
            const int64_t xl0 = (cx2 - w) >> 1, xl1 = (cx2 - in2) >> 1, xr0 = (cx2 + in2) >> 1, xr1 = (cx2 + w) >> 1;
            auto one = [&](unsigned how, uint8_t* row, int64_t Y, int64_t x0, int64_t x1) {
                if (how == 1 && !clip) putRuns({row + x0}, static_cast<size_t>(x1 - x0 + 1), c);
                else if (how == 1) putSpan(row, x0, x1, width, c);
                else if (how == 2 && (x1 >= 0) & (x0 < width)) arcRunNearRay(row, width, c, sc, Y, x0, x1);
            };
            if (up) {
                one(act & 3, up, -a, xr0, xr1);
                one(act >> 4 & 3, up, -a, xl0, xl1);
            }
            if (dn) {
                one(act >> 2 & 3, dn, a, xr0, xr1);
                one(act >> 6 & 3, dn, a, xl0, xl1);
            }
            return;
        }
        const int64_t uxa = sc.ux * a, vxa = sc.vx * a;
        const int64_t uw = sc.uy * w, ui = sc.uy * in2, vw = sc.vy * w, vi = sc.vy * in2;
        const int64_t xl0 = (cx2 - w) >> 1, xl1 = (cx2 - in2) >> 1, xr0 = (cx2 + in2) >> 1, xr1 = (cx2 + w) >> 1;
        // Right runs X = in2..w, left runs X = -w..-in2 (one run -w..w at the
        // tips); the upper row has Y = -a.
        if (inner < 0) {
            if (up) arcRun(up, width, c, sc, -a, xl0, xr1, -uw + uxa, uw + uxa, -vw + vxa, vw + vxa);
            if (dn) arcRun(dn, width, c, sc, a, xl0, xr1, -uw - uxa, uw - uxa, -vw - vxa, vw - vxa);
            return;
        }
        if (up) {
            arcRun(up, width, c, sc, -a, xr0, xr1, ui + uxa, uw + uxa, vi + vxa, vw + vxa);
            arcRun(up, width, c, sc, -a, xl0, xl1, -uw + uxa, -ui + uxa, -vw + vxa, -vi + vxa);
        }
        if (dn) {
            arcRun(dn, width, c, sc, a, xr0, xr1, ui - uxa, uw - uxa, vi - vxa, vw - vxa);
            arcRun(dn, width, c, sc, a, xl0, xl1, -uw - uxa, -ui - uxa, -vw - vxa, -vi - vxa);
        }
    };
    if (wholeOnSurface(s, e)) {
        uint8_t* const base = s.pixels.data();
        const int64_t B = e.B;
        // The row pair moves apart by a row each way as a goes in.
        uint8_t* up = base + static_cast<size_t>(e.top) * static_cast<size_t>(width);
        uint8_t* dn = base + static_cast<size_t>(e.bottom) * static_cast<size_t>(width);
        walkRows(e, B, B & 1, [&](int64_t a, int64_t w, int64_t wo) {
            rowPair(a, w, wo, up, dn == up ? nullptr : dn, false);
            up += width;
            dn -= width;
        });
        return;
    }
    forVisibleRows(s, e, outlineRows(s, e), [&](int64_t a, int64_t w, int64_t wo, uint8_t* up, uint8_t* dn) {
        rowPair(a, w, wo, up, dn, true);
    });
}

}  // namespace tonscape
