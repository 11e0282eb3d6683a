// Ellipses and elliptical arcs: the shape over tables of boxes, clipping
// against the same figure drawn whole on a large surface, and arcs against
// their rays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "machine/surface.h"

using namespace tonscape;

namespace {

using i128 = __int128;

Surface blank(int w, int h) {
    Surface s;
    surfaceCreate(s, w, h);
    surfaceSetColour(s, 1);
    return s;
}

// A set of pixels on a grid with a one-pixel empty border, for the
// topological checks.
struct Grid {
    int w = 0, h = 0;  // without the border
    std::vector<uint8_t> v;
    Grid(int w_, int h_) : w(w_), h(h_), v(static_cast<size_t>(w_ + 2) * (h_ + 2), 0) {}
    uint8_t& at(int x, int y) { return v[static_cast<size_t>(y + 1) * (w + 2) + (x + 1)]; }
    uint8_t get(int x, int y) const {
        if (x < -1 || y < -1 || x > w || y > h) return 0;
        return v[static_cast<size_t>(y + 1) * (w + 2) + (x + 1)];
    }
    int count() const { return static_cast<int>(std::count(v.begin(), v.end(), 1)); }
    bool operator==(const Grid& o) const { return w == o.w && h == o.h && v == o.v; }
};

// The box (0, 0)-(A, B) drawn with its corners in the given order, offset
// by 2 on a surface with room around it.
Grid drawBox(int A, int B, int16_t control, int order = 0) {
    const int m = 2;
    Surface s = blank(A + 1 + 2 * m, B + 1 + 2 * m);
    int16_t xa = m, ya = m, xb = static_cast<int16_t>(m + A), yb = static_cast<int16_t>(m + B);
    if (order & 1) std::swap(xa, xb);
    if (order & 2) std::swap(ya, yb);
    surfaceEllipse(s, control, xa, ya, xb, yb);
    Grid g(A + 1, B + 1);
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) {
            if (!s.pixels[static_cast<size_t>(y) * s.width + x]) continue;
            int bx = x - m, by = y - m;
            if (bx < 0 || by < 0 || bx > A || by > B) {
                ADD_FAILURE() << "pixel outside the box " << A << "x" << B << " at " << bx << "," << by;
                continue;
            }
            g.at(bx, by) = 1;
        }
    return g;
}

bool connected8(const Grid& g) {
    std::vector<std::pair<int, int>> stack;
    Grid seen(g.w, g.h);
    for (int y = 0; y < g.h && stack.empty(); y++)
        for (int x = 0; x < g.w && stack.empty(); x++)
            if (g.get(x, y)) {
                stack.push_back({x, y});
                seen.at(x, y) = 1;
            }
    int reached = static_cast<int>(stack.size());
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (g.get(x + dx, y + dy) && !seen.get(x + dx, y + dy)) {
                    seen.at(x + dx, y + dy) = 1;
                    reached++;
                    stack.push_back({x + dx, y + dy});
                }
    }
    return reached == g.count();
}

// Pixels reachable from outside the box through 4-steps that avoid `wall`.
Grid outside(const Grid& wall) {
    Grid out(wall.w, wall.h);
    std::vector<std::pair<int, int>> stack{{-1, -1}};
    out.at(-1, -1) = 1;
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (auto& s : d) {
            int nx = x + s[0], ny = y + s[1];
            if (nx < -1 || ny < -1 || nx > wall.w || ny > wall.h) continue;
            if (wall.get(nx, ny) || out.get(nx, ny)) continue;
            out.at(nx, ny) = 1;
            stack.push_back({nx, ny});
        }
    }
    return out;
}

// The ideal ellipse through the middle of the box's outermost pixels, in
// doubled coordinates about the centre: g < 0 inside, 0 on, > 0 outside.
i128 ideal(int64_t A, int64_t B, int64_t X, int64_t Y) {
    return i128(X) * X * B * B + i128(Y) * Y * A * A - i128(A) * A * B * B;
}

// Whether the ideal ellipse passes within one pixel of (X, Y) along x or y.
bool nearIdeal(int64_t A, int64_t B, int64_t X, int64_t Y) {
    auto crosses = [&](bool alongX) {
        int64_t c = alongX ? X : Y, lo = c - 2, hi = c + 2;
        int64_t mid = std::clamp<int64_t>(0, lo, hi);
        int64_t far = std::abs(lo) > std::abs(hi) ? lo : hi;
        i128 gmin = alongX ? ideal(A, B, mid, Y) : ideal(A, B, X, mid);
        i128 gmax = alongX ? ideal(A, B, far, Y) : ideal(A, B, X, far);
        return gmin <= 0 && gmax >= 0;
    };
    return crosses(true) || crosses(false);
}

struct Size {
    int A, B;  // width and height less one
};

std::vector<Size> boxTable() {
    std::vector<Size> t;
    for (int A = 1; A <= 40; A++)
        for (int B = 1; B <= 40; B++) t.push_back({A, B});
    // Long and thin, large, and the largest that must be exact.
    for (Size s : std::vector<Size>{{1, 300}, {300, 1}, {2, 301}, {301, 2}, {3, 500}, {500, 3}, {64, 63},
                                    {127, 50}, {255, 101}, {399, 12}, {12, 399}, {999, 1000}, {1999, 1998},
                                    {1000, 77}, {2000, 1}, {1, 2000}, {2000, 2000}})
        t.push_back(s);
    return t;
}

std::string name(Size s) { return std::to_string(s.A + 1) + "x" + std::to_string(s.B + 1); }

TEST(Ellipse, ZeroWidthOrHeightOrOtherControlsDrawNothing) {
    struct Case {
        int16_t control, x1, y1, x2, y2;
    };
    const Case cases[] = {
        {2, 10, 10, 10, 30},  {3, 10, 10, 10, 30},  {2, 5, 20, 60, 20},      {3, 60, 20, 5, 20},
        {3, 40, 40, 40, 40},  {2, -5, 3, 300, 3},   {3, 0, -32768, 0, 32767}, {3, -32768, 7, 32767, 7},
        {0, 10, 10, 50, 40},  {1, 10, 10, 50, 40},  {4, 10, 10, 50, 40},     {-2, 10, 10, 50, 40},
        {-3, 10, 10, 50, 40}, {258, 10, 10, 50, 40},
    };
    for (const Case& c : cases) {
        Surface s = blank(64, 64);
        surfaceEllipse(s, c.control, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(std::count(s.pixels.begin(), s.pixels.end(), 0), 64 * 64)
            << c.control << " (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
    }
}

// A few small shapes, as they should look: the pixels nearest the curve,
// one pixel thick, round rather than square.
TEST(Ellipse, SmallShapes) {
    struct Case {
        Size size;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {{1, 1}, {"##", "##"}},
        {{2, 2}, {".#.", "#.#", ".#."}},
        {{3, 3}, {".##.", "#..#", "#..#", ".##."}},
        {{4, 4}, {".###.", "#...#", "#...#", "#...#", ".###."}},
        {{4, 6}, {"..#..", ".#.#.", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
        {{8, 2}, {".#######.", "#.......#", ".#######."}},
        {{1, 5}, {"##", "##", "##", "##", "##", "##"}},
        {{8, 8},
         {"...###...", "..#...#..", ".#.....#.", "#.......#", "#.......#", "#.......#", ".#.....#.",
          "..#...#..", "...###..."}},
    };
    for (const Case& c : cases) {
        Grid g = drawBox(c.size.A, c.size.B, 2);
        std::vector<std::string> got;
        for (int y = 0; y <= c.size.B; y++) {
            std::string r;
            for (int x = 0; x <= c.size.A; x++) r += g.get(x, y) ? '#' : '.';
            got.push_back(r);
        }
        EXPECT_EQ(got, c.rows) << name(c.size);
    }
}

TEST(Ellipse, ShapePropertiesOverATableOfBoxes) {
    for (Size sz : boxTable()) {
        const int A = sz.A, B = sz.B;
        SCOPED_TRACE(name(sz));
        Grid fill = drawBox(A, B, 3), line = drawBox(A, B, 2);

        // Corners in any order give the same figure.
        for (int order = 1; order < 4; order++) {
            ASSERT_TRUE(drawBox(A, B, 3, order) == fill) << "order " << order;
            ASSERT_TRUE(drawBox(A, B, 2, order) == line) << "order " << order;
        }

        // The fill: one span a row on every row of the box, reaching all four
        // sides, mirror-symmetric about both centre lines.
        int minX = A, maxX = 0;
        for (int y = 0; y <= B; y++) {
            int first = -1, last = -1, runs = 0;
            for (int x = 0; x <= A; x++)
                if (fill.get(x, y)) {
                    if (first < 0 || !fill.get(x - 1, y)) runs++;
                    if (first < 0) first = x;
                    last = x;
                }
            ASSERT_EQ(runs, 1) << "row " << y;
            minX = std::min(minX, first);
            maxX = std::max(maxX, last);
        }
        EXPECT_EQ(minX, 0);
        EXPECT_EQ(maxX, A);
        for (int y = 0; y <= B; y++)
            for (int x = 0; x <= A; x++) {
                ASSERT_EQ(fill.get(x, y), fill.get(A - x, y)) << x << "," << y;
                ASSERT_EQ(fill.get(x, y), fill.get(x, B - y)) << x << "," << y;
            }

        // The outline is exactly the filled pixels with a 4-neighbour outside
        // the fill; so the fill is the outline and everything inside it.
        for (int y = 0; y <= B; y++)
            for (int x = 0; x <= A; x++) {
                bool edge = fill.get(x, y) && (!fill.get(x - 1, y) || !fill.get(x + 1, y) || !fill.get(x, y - 1) ||
                                               !fill.get(x, y + 1));
                ASSERT_EQ(line.get(x, y), edge ? 1 : 0) << x << "," << y;
            }

        // Closed and 8-connected: from outside nothing inside the outline is
        // reached through 4-steps.
        EXPECT_TRUE(connected8(line));
        Grid out = outside(line);
        for (int y = 0; y <= B; y++)
            for (int x = 0; x <= A; x++)
                if (fill.get(x, y)) {
                    ASSERT_FALSE(out.get(x, y)) << "open at " << x << "," << y;
                }

        // Every outline pixel lies within one pixel of the ideal ellipse.
        for (int y = 0; y <= B; y++)
            for (int x = 0; x <= A; x++)
                if (line.get(x, y)) {
                    ASSERT_TRUE(nearIdeal(A, B, 2 * x - A, 2 * y - B)) << x << "," << y;
                }

        // The ellipse in the transposed box is the transposed ellipse: rows and
        // columns are treated alike.
        if (A <= 40 && B <= 40 && A != B) {
            Grid t = drawBox(B, A, 2);
            for (int y = 0; y <= B; y++)
                for (int x = 0; x <= A; x++) ASSERT_EQ(line.get(x, y), t.get(y, x)) << x << "," << y;
        }
    }
}

// One pixel wide: no outline pixel (together with its mirror images, so
// that the figure stays symmetric) can go without opening the outline,
// breaking it apart or leaving a side of the box untouched. In boxes one or
// two pixels across every pixel is outline, so only wider boxes are asked.
TEST(Ellipse, OutlineIsOnePixelWide) {
    for (Size sz : boxTable()) {
        const int A = sz.A, B = sz.B;
        if (A < 2 || B < 2 || static_cast<int64_t>(A) * B > 200000) continue;
        SCOPED_TRACE(name(sz));
        Grid fill = drawBox(A, B, 3), line = drawBox(A, B, 2);
        for (int y = 0; y <= B; y++)
            for (int x = 0; x <= A; x++) {
                if (!line.get(x, y)) continue;
                const std::pair<int, int> orbit[4] = {{x, y}, {A - x, y}, {x, B - y}, {A - x, B - y}};
                bool opens = false;
                for (auto [px, py] : orbit) {
                    const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                    for (auto& s : d) {
                        int nx = px + s[0], ny = py + s[1];
                        if (fill.get(nx, ny) && !line.get(nx, ny)) opens = true;
                    }
                }
                if (opens) continue;
                Grid rest = line;
                for (auto [px, py] : orbit) rest.at(px, py) = 0;
                bool sides[4] = {false, false, false, false};
                for (int yy = 0; yy <= B; yy++)
                    for (int xx = 0; xx <= A; xx++)
                        if (rest.get(xx, yy)) {
                            sides[0] |= xx == 0;
                            sides[1] |= xx == A;
                            sides[2] |= yy == 0;
                            sides[3] |= yy == B;
                        }
                if (!(sides[0] && sides[1] && sides[2] && sides[3])) continue;
                EXPECT_FALSE(connected8(rest)) << "pixel " << x << "," << y << " is not needed";
            }
    }
}

// ---- references for figures anywhere --------------------------------------

// The filled figure pixel by pixel, as the surface documents it, for
// coordinates no surface could hold.
struct RefEllipse {
    int64_t A, B, cx2, cy2;
    RefEllipse(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
        : A(std::abs(x2 - x1)), B(std::abs(y2 - y1)), cx2(x1 + x2), cy2(y1 + y2) {}
    bool base(int64_t X, int64_t Y) const {
        X = std::abs(X);
        Y = std::abs(Y);
        if (X > A || Y > B) return false;
        int64_t xs = std::max<int64_t>(X - 1, 0), ys = std::max<int64_t>(Y - 1, 0);
        i128 r = i128(A) * A * B * B;
        return i128(xs) * xs * B * B + i128(Y) * Y * A * A <= r || i128(X) * X * B * B + i128(ys) * ys * A * A <= r;
    }
    bool filledAt(int64_t X, int64_t Y) const {
        if (!base(X, Y)) return false;
        X = std::abs(X);
        Y = std::abs(Y);
        bool corner = X >= 2 && Y >= 2 && !base(X + 2, Y - 2) && !base(X - 2, Y + 2);
        return !corner;
    }
    bool filled(int64_t x, int64_t y) const { return filledAt(2 * x - cx2, 2 * y - cy2); }
    bool outline(int64_t x, int64_t y) const {
        return filled(x, y) && (!filled(x - 1, y) || !filled(x + 1, y) || !filled(x, y - 1) || !filled(x, y + 1));
    }
};

// Exact rationals n / d, d > 0, for the ray tests.
struct Frac {
    i128 n, d;
};
bool lessEq(Frac a, Frac b) { return a.n * b.d <= b.n * a.d; }

// Whether the pixel square of centre (X, Y) (doubled: X +- 1, Y +- 1, edges
// included) meets the ray t (rx, ry), t > 0, found by cutting the ray's
// parameter range with each axis in turn.
bool squareMeetsRay(int64_t X, int64_t Y, int64_t rx, int64_t ry) {
    // t in [lo, hi] from each axis; the ray wants some such t > 0.
    bool loSet = false, hiSet = false;
    Frac lo{0, 1}, hi{0, 1};
    auto cut = [&](int64_t c, int64_t r) {
        if (r == 0) return c - 1 <= 0 && 0 <= c + 1;
        Frac a{c - 1, r}, b{c + 1, r};
        if (r < 0) a = {-(c + 1), -r}, b = {-(c - 1), -r};
        if (!loSet || lessEq(lo, a)) lo = a, loSet = true;
        if (!hiSet || lessEq(b, hi)) hi = b, hiSet = true;
        return true;
    };
    if (!cut(X, rx) || !cut(Y, ry)) return false;
    if (!hiSet) return true;  // the ray lies along both axes' squares: cannot happen for r != 0
    return hi.n > 0 && (!loSet || lessEq(lo, hi));
}

// The screen's counter-clockwise turn (y down) from direction u to d, as an
// order: half-turn first, then the cross product.
struct Turn {
    int64_t ux, uy;
    // 0 for the half-turn starting at u (u included), 1 for the rest.
    int half(int64_t dx, int64_t dy) const {
        i128 c = i128(uy) * dx - i128(ux) * dy;  // > 0: d counter-clockwise of u on the screen
        i128 dot = i128(ux) * dx + i128(uy) * dy;
        return (c > 0 || (c == 0 && dot > 0)) ? 0 : 1;
    }
    bool notAfter(int64_t ax, int64_t ay, int64_t bx, int64_t by) const {  // turn(a) <= turn(b)
        int ha = half(ax, ay), hb = half(bx, by);
        if (ha != hb) return ha < hb;
        return i128(ay) * bx - i128(ax) * by >= 0;
    }
};

struct RefArc {
    RefEllipse e;
    int64_t ux, uy, vx, vy;
    bool any, whole;
    RefArc(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3, int64_t x4, int64_t y4)
        : e(x1, y1, x2, y2) {
        ux = 2 * x3 - e.cx2;
        uy = 2 * y3 - e.cy2;
        vx = 2 * x4 - e.cx2;
        vy = 2 * y4 - e.cy2;
        any = (ux || uy) && (vx || vy) && e.A && e.B;
        whole = i128(uy) * vx - i128(ux) * vy == 0 && i128(ux) * vx + i128(uy) * vy > 0;
    }
    bool inSector(int64_t X, int64_t Y) const {
        Turn t{ux, uy};
        return t.notAfter(X, Y, vx, vy);
    }
    bool at(int64_t x, int64_t y) const {
        if (!any || !e.outline(x, y)) return false;
        if (whole) return true;
        int64_t X = 2 * x - e.cx2, Y = 2 * y - e.cy2;
        return inSector(X, Y) || squareMeetsRay(X, Y, ux, uy) || squareMeetsRay(X, Y, vx, vy);
    }
};

// ---- clipping --------------------------------------------------------------

struct Fig {
    int kind;  // 2 outline, 3 fill, 4 arc
    int16_t c[8];
};

void drawFig(Surface& s, const Fig& f, int dx = 0, int dy = 0) {
    auto X = [&](int i) { return static_cast<int16_t>(f.c[i] + dx); };
    auto Y = [&](int i) { return static_cast<int16_t>(f.c[i] + dy); };
    if (f.kind == 4)
        surfaceArc(s, X(0), Y(1), X(2), Y(3), X(4), Y(5), X(6), Y(7));
    else
        surfaceEllipse(s, static_cast<int16_t>(f.kind), X(0), Y(1), X(2), Y(3));
}

std::string describe(const Fig& f) {
    std::string t = f.kind == 4 ? "arc" : f.kind == 3 ? "fill" : "outline";
    for (int i = 0; i < (f.kind == 4 ? 8 : 4); i++) {
        t += ' ';
        t += std::to_string(f.c[i]);
    }
    return t;
}

// Figures of every size drawn on small surfaces of several shapes give
// exactly the window of the same figure drawn whole on a large one.
TEST(EllipseClip, ClippedEqualsCropped) {
    const int big = 3200, off = 1500;
    Surface whole = blank(big, big);
    std::mt19937 rng(7);
    struct Window {
        int w, h;
    };
    const Window windows[] = {{320, 200}, {1, 1}, {17, 5}, {3, 90}};
    auto coord = [&](int range) { return static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range); };
    int shown = 0;  // figures with something in their window
    for (int n = 0; n < 1500; n++) {
        Window win = windows[n % 4];
        int range = n % 3 == 0 ? 1500 : n % 3 == 1 ? 400 : 60;
        Fig f;
        f.kind = 2 + static_cast<int>(rng() % 3);
        for (int i = 0; i < 8; i++) f.c[i] = static_cast<int16_t>(coord(range) + (i % 2 ? win.h / 2 : win.w / 2));
        if (n % 7 == 0) f.c[2] = static_cast<int16_t>(f.c[0] + 1 + static_cast<int>(rng() % 2));  // two or three wide
        if (n % 11 == 0) f.c[3] = static_cast<int16_t>(f.c[1] + 1 + static_cast<int>(rng() % 2));
        Surface s = blank(win.w, win.h);
        drawFig(s, f);
        drawFig(whole, f, off, off);
        shown += std::count(s.pixels.begin(), s.pixels.end(), 1) > 0;
        for (int y = 0; y < win.h; y++)
            for (int x = 0; x < win.w; x++) {
                uint8_t& p = whole.pixels[static_cast<size_t>(y + off) * big + (x + off)];
                ASSERT_EQ(s.pixels[static_cast<size_t>(y) * win.w + x], p)
                    << describe(f) << " on " << win.w << "x" << win.h << " at " << x << "," << y;
            }
        // Only windows are ever compared: clear the largest for the next figure.
        for (int y = 0; y < 200; y++)
            std::fill_n(whole.pixels.begin() + static_cast<ptrdiff_t>(y + off) * big + off, 320, 0);
    }
    EXPECT_GT(shown, 300);
}

// Anywhere in the 16-bit range, the visible part is the documented figure
// and nothing is written past the surface's pixels.
TEST(EllipseClip, Extreme16BitFiguresGiveTheVisiblePart) {
    const int W = 48, H = 32, guard = 4096;
    std::mt19937 rng(11);
    auto coord = [&]() -> int16_t {
        switch (rng() % 8) {
            case 0:
            case 1: return static_cast<int16_t>(rng());
            case 2: return (rng() & 1) ? INT16_MAX : INT16_MIN;
            case 3: return static_cast<int16_t>(static_cast<int>(rng() % 4001) - 2000);
            default: return static_cast<int16_t>(static_cast<int>(rng() % 160) - 60);
        }
    };
    // Boxes filling the surface exactly or by one pixel more, the widest
    // boxes there are crossing it, then random ones.
    const int16_t lo = INT16_MIN, hi = INT16_MAX;
    const int16_t widest[][8] = {
        {0, 0, 47, 31, 0, 0, 47, 31},     {0, 0, 47, 32, 47, 0, 0, 0},      {0, -1, 47, 31, 0, 31, 47, 0},
        {-1, 0, 47, 31, 0, 0, 0, 31},     {0, 0, 48, 31, 48, 31, 0, 0},     {47, 31, 5, 3, 0, 16, 47, 16},
        {lo, lo, hi, 20, 10, 0, -10, 0},  {lo, 10, hi, 11, 0, 0, 24, 30},   {20, lo, 21, hi, 0, 0, 40, 16},
        {lo, lo, hi, hi, 1, 1, 0, 1},     {hi, 25, lo, -9, 47, 3, -5, 20},  {-3, lo, 40, hi, hi, 0, 0, hi},
        {lo, -40, 30, 60, 0, 10, 0, -10}, {30, -5, hi, 12, lo, lo, hi, hi}, {lo, 31, hi, 31, 0, 0, 1, 1},
    };
    const int fixed = static_cast<int>(std::size(widest)) * 3;
    int shown = 0;
    for (int n = 0; n < fixed + 3000; n++) {
        Fig f;
        f.kind = 2 + n % 3;
        for (int i = 0; i < 8; i++) f.c[i] = n < fixed ? widest[n / 3][i] : coord();
        Surface s = blank(W, H);
        s.pixels.resize(static_cast<size_t>(W) * H + guard, 0);
        drawFig(s, f);
        shown += std::count(s.pixels.begin(), s.pixels.end(), 1) > 0;
        for (size_t i = static_cast<size_t>(W) * H; i < s.pixels.size(); i++)
            ASSERT_EQ(s.pixels[i], 0) << describe(f) << " wrote past the surface";
        RefEllipse e(f.c[0], f.c[1], f.c[2], f.c[3]);
        RefArc arc(f.c[0], f.c[1], f.c[2], f.c[3], f.c[4], f.c[5], f.c[6], f.c[7]);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                bool want = e.A && e.B &&
                            (f.kind == 3 ? e.filled(x, y) : f.kind == 2 ? e.outline(x, y) : arc.at(x, y));
                ASSERT_EQ(s.pixels[static_cast<size_t>(y) * W + x], want ? 1 : 0) << describe(f) << " at " << x << "," << y;
            }
    }
    EXPECT_GT(shown, 300);
}

// ---- arcs --------------------------------------------------------------------

std::set<std::pair<int, int>> lit(const Surface& s) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++)
            if (s.pixels[static_cast<size_t>(y) * s.width + x]) out.insert({x, y});
    return out;
}

std::set<std::pair<int, int>> arcPixels(int w, int h, const int16_t (&c)[8]) {
    Surface s = blank(w, h);
    surfaceArc(s, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    return lit(s);
}

std::set<std::pair<int, int>> ellipsePixels(int w, int h, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    Surface s = blank(w, h);
    surfaceEllipse(s, 2, x1, y1, x2, y2);
    return lit(s);
}

// Quarter arcs of a circle, counter-clockwise as the screen shows it: from
// the ray to the right the arc goes up first.
TEST(Arc, QuartersOfACircleGoCounterClockwiseOnTheScreen) {
    // Box (10, 10)-(30, 30): centre (20, 20), radius 10.
    struct Case {
        const char* what;
        int16_t x3, y3, x4, y4;
        int xMin, xMax, yMin, yMax;  // the quadrant the arc fills
    };
    const Case cases[] = {
        {"right to up", 40, 20, 20, 0, 20, 30, 10, 20},
        {"up to left", 20, 0, 0, 20, 10, 20, 10, 20},
        {"left to down", 0, 20, 20, 40, 10, 20, 20, 30},
        {"down to right", 20, 40, 40, 20, 20, 30, 20, 30},
    };
    auto circle = ellipsePixels(64, 64, 10, 10, 30, 30);
    for (const Case& c : cases) {
        int16_t k[8] = {10, 10, 30, 30, c.x3, c.y3, c.x4, c.y4};
        auto arc = arcPixels(64, 64, k);
        std::set<std::pair<int, int>> quadrant;
        for (auto p : circle)
            if (p.first >= c.xMin && p.first <= c.xMax && p.second >= c.yMin && p.second <= c.yMax) quadrant.insert(p);
        EXPECT_EQ(arc, quadrant) << c.what;
    }
    // Three quarters: from the right the long way round to below.
    int16_t k[8] = {10, 10, 30, 30, 40, 20, 20, 40};
    auto arc = arcPixels(64, 64, k);
    for (auto p : circle) {
        bool lowerRightInside = p.first > 20 && p.second > 20;
        EXPECT_EQ(arc.count(p), lowerRightInside ? 0u : 1u) << p.first << "," << p.second;
    }
}

TEST(Arc, DegenerateRaysAndBoxes) {
    auto circle = ellipsePixels(64, 64, 10, 10, 30, 30);
    // Two points on the same ray, however far: the whole ellipse.
    const int16_t same[][8] = {{10, 10, 30, 30, 40, 25, 60, 30},
                               {30, 30, 10, 10, 21, 20, 32000, 20},
                               {10, 30, 30, 10, 20, 19, 20, -32768}};
    for (auto& k : same) EXPECT_EQ(arcPixels(64, 64, k), circle);
    // A ray pointing at the centre, or a flat box: nothing.
    const int16_t none[][8] = {{10, 10, 30, 30, 20, 20, 40, 20}, {10, 10, 30, 30, 0, 0, 20, 20},
                               {10, 10, 10, 30, 0, 0, 40, 40},   {10, 10, 30, 10, 0, 0, 40, 40},
                               {-32768, 5, 32767, 5, 0, 0, 9, 9}};
    for (auto& k : none) EXPECT_TRUE(arcPixels(64, 64, k).empty()) << k[4] << "," << k[5];
}

// Random boxes and rays, drawn whole: the arc is part of the outline, every
// pixel of it has its centre in the sector or its square on a ray, each ray's
// pixel where it leaves the figure is included, and the arcs a to b and b to
// a make up the whole outline between them.
TEST(Arc, AgainstItsRaysOverRandomFigures) {
    std::mt19937 rng(5);
    const int W = 160, H = 120;
    for (int n = 0; n < 2500; n++) {
        int16_t k[8];
        if (n % 4 == 3) {
            // As the Grafitti painter makes them.
            int x1 = static_cast<int>(rng() % 140) + 10, y1 = static_cast<int>(rng() % 100) + 10;
            int x2 = static_cast<int>(rng() % 140) + 10, y2 = static_cast<int>(rng() % 100) + 10;
            int16_t g[8] = {static_cast<int16_t>(x1 - 10), static_cast<int16_t>(y1 - 10), static_cast<int16_t>(x2 + 10),
                            static_cast<int16_t>(y2 + 10), static_cast<int16_t>(x1), static_cast<int16_t>(y1),
                            static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
            std::copy(g, g + 8, k);
        } else {
            int size = n % 4 == 0 ? 6 : n % 4 == 1 ? 30 : 100;
            int cx = W / 2, cy = H / 2;
            k[0] = static_cast<int16_t>(cx - static_cast<int>(rng() % size) / 2 - 1);
            k[1] = static_cast<int16_t>(cy - static_cast<int>(rng() % size) / 2 - (n % 9 == 0 ? 0 : 1));
            k[2] = static_cast<int16_t>(cx + static_cast<int>(rng() % size) / 2);
            k[3] = static_cast<int16_t>(cy + static_cast<int>(rng() % size) / 2);
            if (n % 9 == 0) k[3] = static_cast<int16_t>(k[1] + 1);  // two rows high
            for (int i = 4; i < 8; i++) k[i] = static_cast<int16_t>((i % 2 ? cy : cx) + static_cast<int>(rng() % 161) - 80);
            if (n % 5 == 0) {
                // The end ray a hair's breadth from the start ray, either side:
                // a sliver of an arc, or all but a sliver.
                k[6] = static_cast<int16_t>(2 * k[4] - cx + static_cast<int>(rng() % 3) - 1);
                k[7] = static_cast<int16_t>(2 * k[5] - cy + static_cast<int>(rng() % 3) - 1);
            }
        }
        std::string what = "arc";
        for (int16_t v : k) {
            what += ' ';
            what += std::to_string(v);
        }
        SCOPED_TRACE(what);
        auto outline = ellipsePixels(W, H, k[0], k[1], k[2], k[3]);
        auto ab = arcPixels(W, H, k);
        int16_t r[8] = {k[0], k[1], k[2], k[3], k[6], k[7], k[4], k[5]};
        auto ba = arcPixels(W, H, r);

        RefArc ref(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]);
        for (auto p : ab) ASSERT_TRUE(outline.count(p)) << "off the outline " << p.first << "," << p.second;
        for (auto p : outline) {
            ASSERT_EQ(ab.count(p) == 1, ref.at(p.first, p.second)) << p.first << "," << p.second;
            ASSERT_TRUE(ab.count(p) || ba.count(p)) << "in neither arc " << p.first << "," << p.second;
        }
        if (!ref.any || ref.whole) continue;
        // Each ray leaves the figure through the outline pixel furthest along
        // it whose square it crosses: that pixel is an end of the arc.
        for (auto [rx, ry] : {std::pair{ref.ux, ref.uy}, std::pair{ref.vx, ref.vy}}) {
            std::pair<int, int> last{-1, -1};
            int64_t furthest = INT64_MIN;
            for (auto p : outline) {
                int64_t X = 2 * p.first - ref.e.cx2, Y = 2 * p.second - ref.e.cy2;
                if (squareMeetsRay(X, Y, rx, ry) && X * rx + Y * ry > furthest) furthest = X * rx + Y * ry, last = p;
            }
            ASSERT_NE(last.first, -1) << "ray " << rx << "," << ry << " crosses no outline pixel";
            ASSERT_TRUE(ab.count(last)) << "ray " << rx << "," << ry << " leaves at " << last.first << "," << last.second;
        }
    }
}

}  // namespace
