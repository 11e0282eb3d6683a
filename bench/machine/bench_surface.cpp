// Figures per second on the 320 x 200 surface, for the figure lists the
// painters make, side by side with SDL2_gfx (SDL's software renderer), cairo
// (A8, no antialiasing) and, for the fills, memset of the very bytes the
// figures cover. Every contender draws the same lists, made from one seed.
//
// Names are workload/contender; scripts/bench.sh turns the rates into ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "machine/surface.h"

#ifdef HAVE_SDL2_GFX
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#endif
#ifdef HAVE_CAIRO
#include <cairo.h>
#endif

using namespace tonscape;

namespace {

// The pixel scan and the memset offsets take kW as the row stride, so the scratch surface, the
// drawn surface and the memset buffer must all be made at this size.
constexpr int kW = 320, kH = 200;

// Corners are kept as the painter makes them and may be reversed, so code that needs left before
// right has to sort them first. The colour is wider than a byte because the lists hold values up
// to 256.
struct Box {
    int16_t x1, y1, x2, y2;
    int16_t colour;
};

// One figure of the jungle list: an outlined ellipse, or a clear and a line.
struct JungleFigure {
    // For a clear and a line, x1, y1 and x2, y2 are the ends of the line rather than the corners
    // of a box.
    Box box;
    bool clearAndLine;
};

struct ArcFigure {
    // The first two points are opposite corners of the ellipse's box; the third gives the
    // direction in which the arc starts and the fourth the one in which it ends.
    int16_t x1, y1, x2, y2, x3, y3, x4, y4;
    int16_t colour;
};

// One byte run a fill covers: row y, columns x .. x + length - 1.
struct Span {
    int32_t offset;  // y * width + x
    int32_t length;
    uint8_t colour;
};

// The rects list feeds both the rectangle and the ellipse workloads, which is why it has two span
// lists.
struct Workloads {
    std::vector<Box> rects;
    std::vector<JungleFigure> jungle;
    std::vector<ArcFigure> arcs;
    // For each fill list, the spans its figures cover, figure after figure.
    std::vector<Span> rectSpans, ellipseSpans;
};

// Cuts towards zero, so -51.2 becomes -51 and not -52. The value must fit 16 bits once cut; the
// largest made here are just under 1000 in size.
int16_t trunc16(double v) { return static_cast<int16_t>(std::trunc(v)); }

// The readings are uniform bytes from the standard's Mersenne Twister with a
// fixed seed, so every run draws the same lists.
Workloads makeWorkloads() {
    Workloads w;
    // One generator feeds all the lists in turn, so adding, dropping or reordering a draw changes
    // every figure after it, and rates from before and after such a change no longer compare.
    std::mt19937 rng(20240611u);
    auto reading = [&] { return static_cast<int>(rng() & 255u); };
    // Gives 0 to n - 1 for a positive n: with n = 100 the top reading gives 255 / 256 * 100 =
    // 99.6, cut to 99. A negative n gives zero or negative values.
    auto micRand = [&](int n) { return trunc16(reading() / 256.0 * n); };
    // The divisor is the largest draw itself, so unlike micRand this can return n.
    auto random = [&](int n) { return trunc16(static_cast<int>(rng() % 32768u) / 32767.0 * n); };

    // The Rectangle painter's boxes around (160, 100).
    for (int k = 0; k < 4096; k++) {
        // v runs from -128 to 127. A reading of 228 gives v = 100, the box (60, 60) to (260, 140)
        // and colour 28. A reading of 0 gives v = -128, the reversed box (288, 151) to (32, 49)
        // and colour 256, which the contenders clamp to 255.
        int s = reading(), v = s - 128;
        w.rects.push_back({static_cast<int16_t>(trunc16(-v) + 160), static_cast<int16_t>(trunc16(-0.4 * v) + 100),
                           static_cast<int16_t>(trunc16(v) + 160), static_cast<int16_t>(trunc16(0.4 * v) + 100),
                           static_cast<int16_t>(256 - s)});
    }

    // The Concrete Jungle painter's bursts, one clear and line in twenty.
    for (int n = 0; w.jungle.size() < 4096; n = (n + 1) % 10) {
        // The limit is drawn afresh at each test, so a burst usually ends long before 100 figures.
        // The draw comes before the size test and is used up even when the list is full; swapping
        // the two would shift the arcs made later.
        for (int i = 0, j = n; i < micRand(100) && w.jungle.size() < 4096; i++, j--) {
            JungleFigure f;
            // Each coordinate lies between -996 and 996, so many figures reach past the surface
            // and clipping is part of what this workload measures.
            f.box.x1 = trunc16(micRand(1000) * std::sin(i));
            f.box.y1 = trunc16(micRand(1000) * std::cos(i));
            f.box.x2 = trunc16(micRand(1000) * std::sin(j));
            f.box.y2 = trunc16(micRand(1000) * std::cos(j));
            f.box.colour = micRand(256);
            // Takes the generator's whole value, not a reading, and is drawn for each figure
            // whatever the outcome, so the number of draws per figure stays fixed.
            f.clearAndLine = rng() % 20 == 0;
            w.jungle.push_back(f);
        }
    }

    // The Grafitti painter's chains of 40 arcs.
    auto curve = [&](int x1, int y1, int x2, int y2, int colour) {
        // The box reaches 10 pixels beyond the two ends when they run right and down. When the
        // second end lies more than 20 to the left of or above the first, the corners come out
        // reversed.
        w.arcs.push_back({static_cast<int16_t>(x1 - 10), static_cast<int16_t>(y1 - 10), static_cast<int16_t>(x2 + 10),
                          static_cast<int16_t>(y2 + 10), static_cast<int16_t>(x1), static_cast<int16_t>(y1),
                          static_cast<int16_t>(x2), static_cast<int16_t>(y2), static_cast<int16_t>(colour)});
    };
    for (int chain = 0; chain < 100; chain++) {
        int px = 0, py = 100;
        for (int c = 0; c < 40; c++) {
            // The horizontal range shrinks by 12 an arc and turns negative at c = 27, where 320 -
            // 324 = -4 gives ends from 0 to -3. The later arcs of a chain therefore gather at and
            // beyond the left edge.
            int nx = micRand(kW - 12 * c), ny = random(kH);
            // Readings 133 to 255 pass, 123 in 256, so a little under half of the arcs join the
            // chain's points.
            if (reading() > 132) {
                int k = reading();
                curve(px, py, nx, ny, c % 3 == 1 ? k : 256 - k);
            } else {
                // A loose arc in colour 0, not tied to the chain. The halved pair is the first
                // end, so it starts in the upper left quarter.
                int d = random(kH), e = random(kW), f = random(kH) / 2, g = random(kW) / 2;
                curve(g, f, e, d, 0);
            }
            // The chain moves on even when a loose arc was drawn, so the next joined arc starts at
            // a point that may have no arc leading to it.
            px = nx, py = ny;
        }
    }

    // The bytes each fill covers, found by drawing it alone.
    Surface scratch;
    surfaceCreate(scratch, kW, kH);
    // Draws one box on a cleared surface and reads back the runs of set pixels. The memset
    // contender then writes the bytes the surface's own fill covers, not an ideal shape's.
    auto spansOf = [&](std::vector<Span>& out, const Box& b, bool ellipse) {
        surfaceClear(scratch);
        // Any nonzero colour would do, as the scan only asks whether a pixel is set. The figure's
        // real colour goes into the span instead.
        surfaceSetColour(scratch, 1);
        if (ellipse)
            surfaceEllipse(scratch, 3, b.x1, b.y1, b.x2, b.y2);
        else
            surfaceRectangle(scratch, 3, b.x1, b.y1, b.x2, b.y2);
        // The unsigned cast sends negative colours above 255 too, so both 256 and -1 become 255.
        uint8_t colour = static_cast<uint16_t>(b.colour) > 255 ? 255 : static_cast<uint8_t>(b.colour);
        // A fill stays inside its box.
        int l = std::max(std::min<int>(b.x1, b.x2), 0), r = std::min(std::max<int>(b.x1, b.x2), kW - 1);
        // Clamping keeps the scan inside the pixel array; a box wholly off the surface leaves an
        // empty range and adds no spans.
        int t = std::max(std::min<int>(b.y1, b.y2), 0), bottom = std::min(std::max<int>(b.y1, b.y2), kH - 1);
        for (int y = t; y <= bottom; y++)
            for (int x = l; x <= r;) {
                // Steps over unset pixels one at a time; a set one starts a run that is consumed
                // whole, so x moves forward on each turn and the loop ends.
                if (!scratch.pixels[y * kW + x]) { x++; continue; }
                int x0 = x;
                while (x <= r && scratch.pixels[y * kW + x]) x++;
                // A run on row 60 from column 60 to 260 gives offset 60 * 320 + 60 = 19260 and
                // length 201.
                out.push_back({y * kW + x0, x - x0, colour});
            }
    };
    for (const Box& b : w.rects) spansOf(w.rectSpans, b, false);
    for (const Box& b : w.rects) spansOf(w.ellipseSpans, b, true);
    return w;
}

const Workloads& workloads() {
    // Built on the first call and kept until exit. main makes that call before any benchmark runs,
    // so building the lists is not timed, and references to them stay valid in the registered
    // lambdas.
    static const Workloads w = makeWorkloads();
    return w;
}

uint64_t spanBytes(const std::vector<Span>& spans) {
    uint64_t n = 0;
    for (const Span& s : spans) n += static_cast<uint64_t>(s.length);
    return n;
}

// Call this after the timing loop, when the iteration count is final. One iteration is a pass over
// a whole list, hence the multiplication by its length. With zero bytes no byte rate is reported,
// as for outlines.
void finish(benchmark::State& state, size_t figures, uint64_t bytesPerPass = 0) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * figures));
    if (bytesPerPass) state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerPass));
}

// ---- the surface -----------------------------------------------------------

Surface& screen() {
    // Shared by all the surface benchmarks and not cleared between them, so each starts on
    // whatever the one before left.
    static Surface s = [] {
        Surface t;
        surfaceCreate(t, kW, kH);
        return t;
    }();
    return s;
}

// control is 3 for filled and 2 for outlined, as main passes it. Only the filled form has spans to
// give a byte rate.
void surfaceRects(benchmark::State& state, int16_t control) {
    Surface& s = screen();
    const auto& list = workloads().rects;
    for (auto _ : state) {
        for (const Box& b : list) {
            surfaceSetColour(s, b.colour);
            surfaceRectangle(s, control, b.x1, b.y1, b.x2, b.y2);
        }
        // Makes the compiler treat the pixels as read, so that it can't drop or put off the pass's
        // writes.
        benchmark::ClobberMemory();
    }
    finish(state, list.size(), control == 3 ? spanBytes(workloads().rectSpans) : 0);
}

// Draws in the same boxes as the rectangles, so the two workloads differ only in the shape.
void surfaceEllipses(benchmark::State& state, int16_t control) {
    Surface& s = screen();
    const auto& list = workloads().rects;
    for (auto _ : state) {
        for (const Box& b : list) {
            surfaceSetColour(s, b.colour);
            surfaceEllipse(s, control, b.x1, b.y1, b.x2, b.y2);
        }
        benchmark::ClobberMemory();
    }
    finish(state, list.size(), control == 3 ? spanBytes(workloads().ellipseSpans) : 0);
}

void surfaceJungle(benchmark::State& state) {
    Surface& s = screen();
    const auto& list = workloads().jungle;
    for (auto _ : state) {
        for (const JungleFigure& f : list) {
            surfaceSetColour(s, f.box.colour);
            // The clear belongs to the figure and is timed with it, as for the other contenders;
            // the pair counts as one item.
            if (f.clearAndLine) {
                surfaceClear(s);
                surfaceMoveTo(s, f.box.x1, f.box.y1);
                surfaceLineTo(s, f.box.x2, f.box.y2);
            } else {
                surfaceEllipse(s, 2, f.box.x1, f.box.y1, f.box.x2, f.box.y2);
            }
        }
        benchmark::ClobberMemory();
    }
    finish(state, list.size());
}

void surfaceArcs(benchmark::State& state) {
    Surface& s = screen();
    const auto& list = workloads().arcs;
    for (auto _ : state) {
        for (const ArcFigure& a : list) {
            surfaceSetColour(s, a.colour);
            surfaceArc(s, a.x1, a.y1, a.x2, a.y2, a.x3, a.y3, a.x4, a.y4);
        }
        benchmark::ClobberMemory();
    }
    finish(state, list.size());
}

void surfaceClears(benchmark::State& state) {
    Surface& s = screen();
    for (auto _ : state) {
        surfaceClear(s);
        benchmark::ClobberMemory();
    }
    finish(state, 1, static_cast<uint64_t>(kW) * kH);
}

// ---- memset: the same bytes, one memset a row run ---------------------------

uint8_t* memsetBuffer() {
    // Separate from the surface's pixels but of the same size, so the offsets recorded from the
    // scratch surface fit.
    static std::vector<uint8_t> buf(static_cast<size_t>(kW) * kH);
    return buf.data();
}

// The figure count is passed in because one figure gives many spans: a filled box 81 rows high is
// 81 memsets but one item, which keeps the rate comparable with the other contenders.
void memsetSpans(benchmark::State& state, const std::vector<Span>& spans, size_t figures) {
    uint8_t* buf = memsetBuffer();
    for (auto _ : state) {
        for (const Span& s : spans) std::memset(buf + s.offset, s.colour, static_cast<size_t>(s.length));
        benchmark::ClobberMemory();
    }
    finish(state, figures, spanBytes(spans));
}

void memsetClear(benchmark::State& state) {
    uint8_t* buf = memsetBuffer();
    for (auto _ : state) {
        std::memset(buf, 0, static_cast<size_t>(kW) * kH);
        benchmark::ClobberMemory();
    }
    finish(state, 1, static_cast<uint64_t>(kW) * kH);
}

#if defined(HAVE_SDL2_GFX) || defined(HAVE_CAIRO)
// Corners in order, and whether the box has an inside: zero width or height
// draws no ellipse or arc, and every contender skips those alike.
struct Norm {
    int l, t, r, b;
    // The painter's rounding makes some boxes flat: a reading of 130 gives v = 2, and 0.4 * 2 cuts
    // to 0, so top and bottom are both 100. Skipped figures still count as items, since finish
    // takes the list's length.
    bool flat() const { return l == r || t == b; }
};
Norm norm(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}
#endif

// ---- SDL2_gfx through SDL's software renderer -------------------------------

#ifdef HAVE_SDL2_GFX
struct Sdl {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    uint8_t rgb[256][3];
};

// An 8-bit surface would make every colour a nearest-colour search through
// the palette in SDL; a 32-bit one is SDL's own fast path.
Sdl& sdl() {
    // Made once. On failure the renderer stays null, the message is printed a single time, and
    // sdlReady then skips each SDL benchmark.
    static Sdl s = [] {
        Sdl t;
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "0");
        t.surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
        if (t.surface) t.renderer = SDL_CreateSoftwareRenderer(t.surface);
        if (!t.renderer) std::fprintf(stderr, "SDL software renderer: %s\n", SDL_GetError());
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 3; c++) t.rgb[i][c] = dacTo8(kVgaDefaultPalette[i][c]);
        return t;
    }();
    return s;
}

// Clamps as the spans do, so index 256 and negative ones take entry 255 and the lookup stays
// within the table.
const uint8_t* sdlColour(Sdl& s, int16_t index) {
    return s.rgb[static_cast<uint16_t>(index) > 255 ? 255 : index];
}

// The caller must return when this is false, before it touches the null renderer.
bool sdlReady(benchmark::State& state, Sdl& s) {
    if (s.renderer) return true;
    state.SkipWithError("no SDL software renderer");
    return false;
}

void sdlRects(benchmark::State& state, bool fill) {
    Sdl& s = sdl();
    if (!sdlReady(state, s)) return;
    const auto& list = workloads().rects;
    for (auto _ : state) {
        for (const Box& b : list) {
            const uint8_t* c = sdlColour(s, b.colour);
            if (fill)
                boxRGBA(s.renderer, b.x1, b.y1, b.x2, b.y2, c[0], c[1], c[2], 255);
            else
                rectangleRGBA(s.renderer, b.x1, b.y1, b.x2, b.y2, c[0], c[1], c[2], 255);
        }
        // SDL may queue drawing commands; flushing inside the pass makes sure their cost falls in
        // the timed loop.
        SDL_RenderFlush(s.renderer);
        benchmark::ClobberMemory();
    }
    finish(state, list.size());
}

void sdlEllipse(Sdl& s, bool fill, const Box& b) {
    Norm n = norm(b.x1, b.y1, b.x2, b.y2);
    if (n.flat()) return;
    const uint8_t* c = sdlColour(s, b.colour);
    // SDL2_gfx takes a whole-number centre and radii, so an odd extent loses a pixel: columns 10
    // to 15 give centre 12 and radius 2, which reaches 10 to 14. The rectangle list's boxes have
    // even extents and fit exactly.
    int16_t cx = static_cast<int16_t>((n.l + n.r) / 2), cy = static_cast<int16_t>((n.t + n.b) / 2);
    int16_t rx = static_cast<int16_t>((n.r - n.l) / 2), ry = static_cast<int16_t>((n.b - n.t) / 2);
    if (fill)
        filledEllipseRGBA(s.renderer, cx, cy, rx, ry, c[0], c[1], c[2], 255);
    else
        ellipseRGBA(s.renderer, cx, cy, rx, ry, c[0], c[1], c[2], 255);
}

void sdlEllipses(benchmark::State& state, bool fill) {
    Sdl& s = sdl();
    if (!sdlReady(state, s)) return;
    const auto& list = workloads().rects;
    for (auto _ : state) {
        for (const Box& b : list) sdlEllipse(s, fill, b);
        SDL_RenderFlush(s.renderer);
        benchmark::ClobberMemory();
    }
    finish(state, list.size());
}

void sdlJungle(benchmark::State& state) {
    Sdl& s = sdl();
    if (!sdlReady(state, s)) return;
    const auto& list = workloads().jungle;
    for (auto _ : state) {
        for (const JungleFigure& f : list) {
            if (f.clearAndLine) {
                // SDL2_gfx draws by changing the renderer's draw colour, and SDL_RenderClear fills
                // with that colour, so black has to be set again before each clear.
                SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
                SDL_RenderClear(s.renderer);
                const uint8_t* c = sdlColour(s, f.box.colour);
                lineRGBA(s.renderer, f.box.x1, f.box.y1, f.box.x2, f.box.y2, c[0], c[1], c[2], 255);
            } else {
                sdlEllipse(s, false, f.box);
            }
        }
        SDL_RenderFlush(s.renderer);
        benchmark::ClobberMemory();
    }
    finish(state, list.size());
}

void sdlClears(benchmark::State& state) {
    Sdl& s = sdl();
    if (!sdlReady(state, s)) return;
    for (auto _ : state) {
        SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
        SDL_RenderClear(s.renderer);
        SDL_RenderFlush(s.renderer);
        benchmark::ClobberMemory();
    }
    finish(state, 1);
}
#endif

// ---- cairo on an A8 surface, no antialiasing ----------------------------------

#ifdef HAVE_CAIRO
// The index goes in as the alpha value; SOURCE writes it without blending.
cairo_t* cairoContext() {
    // Every cairo benchmark shares this context, so any change to its operator, line width or
    // transform must be undone before returning. Without antialiasing a pixel is either written
    // with the full index or left alone.
    static cairo_t* cr = [] {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
        cairo_t* c = cairo_create(surface);
        cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_set_line_width(c, 1.0);
        return c;
    }();
    return cr;
}

void cairoColour(cairo_t* cr, int16_t index) {
    // Index 51 becomes alpha 0.2, which the A8 surface stores as 51 again; 256 and negative values
    // are clamped to 255.
    int i = static_cast<uint16_t>(index) > 255 ? 255 : index;
    cairo_set_source_rgba(cr, 0, 0, 0, i / 255.0);
}

void cairoRects(benchmark::State& state, bool fill) {
    cairo_t* cr = cairoContext();
    const auto& list = workloads().rects;
    for (auto _ : state) {
        for (const Box& b : list) {
            Norm n = norm(b.x1, b.y1, b.x2, b.y2);
            cairoColour(cr, b.colour);
            if (fill) {
                // Corners are inclusive pixels while cairo's are edges between them, so the extent
                // grows by one: columns 60 to 260 need a width of 201.
                cairo_rectangle(cr, n.l, n.t, n.r - n.l + 1, n.b - n.t + 1);
                cairo_fill(cr);
            } else {
                // The half pixel puts the path through pixel centres, so a line one unit wide
                // covers just the edge pixels. On whole coordinates it would straddle two rows or
                // columns.
                cairo_rectangle(cr, n.l + 0.5, n.t + 0.5, n.r - n.l, n.b - n.t);
                cairo_stroke(cr);
            }
        }
        cairo_surface_flush(cairo_get_target(cr));
        benchmark::ClobberMemory();
    }
    finish(state, list.size());
}

// The ellipse through the centres of the box's edge pixels (outline) or
// filling the box's pixel area (fill).
void cairoEllipse(cairo_t* cr, bool fill, int x1, int y1, int x2, int y2, int16_t colour) {
    Norm n = norm(x1, y1, x2, y2);
    // A zero extent would make the outline's scale zero; cairo rejects such a matrix and puts the
    // context in an error state, after which it draws nothing more.
    if (n.flat()) return;
    cairoColour(cr, colour);
    // For columns 60 to 260 the centre is 160.5. The fill's radius of 100.5 reaches the outer
    // pixel edges, 60 and 261; the outline's radius of 100 runs through the centres, 60.5 and
    // 260.5.
    double grow = fill ? 1.0 : 0.0;
    cairo_save(cr);
    cairo_translate(cr, (n.l + n.r + 1) / 2.0, (n.t + n.b + 1) / 2.0);
    cairo_scale(cr, (n.r - n.l + grow) / 2.0, (n.b - n.t + grow) / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    // Restoring before the stroke keeps the path, already transformed, but drops the scale, so the
    // pen stays one pixel wide instead of being stretched with the ellipse.
    cairo_restore(cr);
    if (fill)
        cairo_fill(cr);
    else
        cairo_stroke(cr);
}

void cairoEllipses(benchmark::State& state, bool fill) {
    cairo_t* cr = cairoContext();
    const auto& list = workloads().rects;
    for (auto _ : state) {
        for (const Box& b : list) cairoEllipse(cr, fill, b.x1, b.y1, b.x2, b.y2, b.colour);
        cairo_surface_flush(cairo_get_target(cr));
        benchmark::ClobberMemory();
    }
    finish(state, list.size());
}

void cairoClear(cairo_t* cr) {
    // Works as a clear only because the context's operator is SOURCE; with cairo's default
    // operator, painting with zero alpha would change nothing.
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
}

void cairoJungle(benchmark::State& state) {
    cairo_t* cr = cairoContext();
    const auto& list = workloads().jungle;
    for (auto _ : state) {
        for (const JungleFigure& f : list) {
            if (f.clearAndLine) {
                cairoClear(cr);
                // Must follow the clear, which leaves a transparent source behind.
                cairoColour(cr, f.box.colour);
                cairo_move_to(cr, f.box.x1 + 0.5, f.box.y1 + 0.5);
                cairo_line_to(cr, f.box.x2 + 0.5, f.box.y2 + 0.5);
                cairo_stroke(cr);
            } else {
                cairoEllipse(cr, false, f.box.x1, f.box.y1, f.box.x2, f.box.y2, f.box.colour);
            }
        }
        cairo_surface_flush(cairo_get_target(cr));
        benchmark::ClobberMemory();
    }
    finish(state, list.size());
}

// Counter-clockwise on the screen is towards smaller angles in cairo's
// y-down space, so the arc runs negative.
void cairoArcs(benchmark::State& state) {
    cairo_t* cr = cairoContext();
    const auto& list = workloads().arcs;
    for (auto _ : state) {
        for (const ArcFigure& a : list) {
            Norm n = norm(a.x1, a.y1, a.x2, a.y2);
            // Also guards the divisions by rx and ry below.
            if (n.flat()) continue;
            double cx = (n.l + n.r + 1) / 2.0, cy = (n.t + n.b + 1) / 2.0;
            double rx = (n.r - n.l) / 2.0, ry = (n.b - n.t) / 2.0;
            // Offsets of the two end points from the centre, measured between pixel centres. Only
            // their direction matters, so the points need not lie on the ellipse.
            double sx = a.x3 + 0.5 - cx, sy = a.y3 + 0.5 - cy, ex = a.x4 + 0.5 - cx, ey = a.y4 + 0.5 - cy;
            // A point at the centre has no direction. This happens when a joined arc starts and
            // ends on the same pixel, as the box then grows evenly around it.
            if ((sx == 0 && sy == 0) || (ex == 0 && ey == 0)) continue;
            cairoColour(cr, a.colour);
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, rx, ry);
            // The angles are those on the unit circle before scaling, so the offsets are divided
            // by the radii first. With rx = 100, ry = 50 and an offset of (100, 50) the angle is
            // 45 degrees, where the raw offset would give about 27.
            cairo_arc_negative(cr, 0, 0, 1, std::atan2(sy / ry, sx / rx), std::atan2(ey / ry, ex / rx));
            cairo_restore(cr);
            cairo_stroke(cr);
        }
        cairo_surface_flush(cairo_get_target(cr));
        benchmark::ClobberMemory();
    }
    finish(state, list.size());
}

// cairo skips clearing a surface it knows is clear; marking it dirty stands
// for the figures a real clear wipes away.
void cairoClears(benchmark::State& state) {
    cairo_t* cr = cairoContext();
    for (auto _ : state) {
        cairo_surface_mark_dirty(cairo_get_target(cr));
        cairoClear(cr);
        cairo_surface_flush(cairo_get_target(cr));
        benchmark::ClobberMemory();
    }
    finish(state, 1);
}
#endif

template <class F>
void add(const std::string& name, F f) {
    // The reported time is for one iteration, a pass over the whole list; the rate per figure
    // comes from the item count set in finish.
    benchmark::RegisterBenchmark(name.c_str(), f)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, so anything left over is a mistyped argument, and the
    // run stops before the lists are built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // scripts/bench.sh interleaves repetitions at random, so drift in the
    // machine spreads over every contender alike.
    const Workloads& w = workloads();
    add("rect_filled/tonscape", [](benchmark::State& s) { surfaceRects(s, 3); });
    // The lambda holds a reference to the static lists, not a copy.
    add("rect_filled/memset", [&w](benchmark::State& s) { memsetSpans(s, w.rectSpans, w.rects.size()); });
    add("rect_outlined/tonscape", [](benchmark::State& s) { surfaceRects(s, 2); });
    add("ellipse_filled/tonscape", [](benchmark::State& s) { surfaceEllipses(s, 3); });
    // Takes the length of rects, since each ellipse is drawn in one of those boxes.
    add("ellipse_filled/memset", [&w](benchmark::State& s) { memsetSpans(s, w.ellipseSpans, w.rects.size()); });
    add("ellipse_outlined/tonscape", [](benchmark::State& s) { surfaceEllipses(s, 2); });
    add("jungle/tonscape", surfaceJungle);
    add("arcs/tonscape", surfaceArcs);
    add("clear/tonscape", surfaceClears);
    add("clear/memset", memsetClear);
#ifdef HAVE_SDL2_GFX
    add("rect_filled/sdl2_gfx", [](benchmark::State& s) { sdlRects(s, true); });
    add("rect_outlined/sdl2_gfx", [](benchmark::State& s) { sdlRects(s, false); });
    add("ellipse_filled/sdl2_gfx", [](benchmark::State& s) { sdlEllipses(s, true); });
    add("ellipse_outlined/sdl2_gfx", [](benchmark::State& s) { sdlEllipses(s, false); });
    add("jungle/sdl2_gfx", sdlJungle);
    add("clear/sdl2_gfx", sdlClears);
    std::fprintf(stderr, "SDL2_gfx has circular arcs only: arcs are not measured against it\n");
#else
    // Notes like this go to stderr, which keeps them out of the benchmark report on stdout.
    std::fprintf(stderr, "SDL2_gfx not built in: no SDL2_gfx figures\n");
#endif
#ifdef HAVE_CAIRO
    add("rect_filled/cairo", [](benchmark::State& s) { cairoRects(s, true); });
    add("rect_outlined/cairo", [](benchmark::State& s) { cairoRects(s, false); });
    add("ellipse_filled/cairo", [](benchmark::State& s) { cairoEllipses(s, true); });
    add("ellipse_outlined/cairo", [](benchmark::State& s) { cairoEllipses(s, false); });
    add("jungle/cairo", cairoJungle);
    add("arcs/cairo", cairoArcs);
    add("clear/cairo", cairoClears);
#else
    std::fprintf(stderr, "cairo not built in: no cairo figures\n");
#endif

    // Runs only what has been registered by now, so new workloads must be added above.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
