// The drawing operations, on the machine thread: each goes straight to the
// screen surface, which the platform shows.
//
// Each operation that can change pixels is one figure of the machine's time
// (speed.h, machine.h). After it, at the figure boundary, the machine draws
// on while the next figure is due by the horizon, and otherwise lets the
// platform's time run until it is. At max speed a boundary is one relaxed
// load of the speed and one of frameWanted. A frame is taken only at a
// boundary (frameAtBoundary, letTimeRun), so it shows whole figures. A pass
// of the program that draws nothing is charged a boundary of its own
// (machine.h), so that its time moves on too.
#include "machine/graphics.h"
#include "machine/machine.h"
#include "machine/speed.h"
#include "platform.h"

namespace tonscape {

Surface& screen = *new Surface;
FigureClock machineClock;
std::atomic<bool> frameWanted{false};

#ifdef TONSCAPE_COUNT_FIGURES
std::atomic<uint64_t> figuresDrawn{0};
std::atomic<bool> insideFigure{false};
#endif

namespace {

// Out of line: at max speed a drawing operation pays three loads and two
// branches.
[[gnu::noinline]] void keepTime(int32_t speed) {
    FigureClock& c = machineClock;
    // A display asks for a frame when the machine has not handed one over
    // for a while: it is behind its time, drawing a long batch.
    if (frameWanted.load(std::memory_order_relaxed)) frameAtBoundary();
    if (speed == kSpeedMax) {
        c.speed = kSpeedMax;   // unpaced from here on
        return;
    }
    if (speed != c.speed) {
        // A new speed: its schedule starts from the moment it goes on. Coming
        // from max, the horizon is stale: the platform's time is asked first.
        bool fromMax = c.speed == kSpeedMax;
        figureClockStart(c, speed, c.horizonNs);
        if (fromMax) {
            letTimeRun(c);
            figureClockStart(c, speed, c.horizonNs);
        }
    } else {
        figureClockCount(c);
    }
    while (figureDueNs(c) > c.horizonNs) letTimeRun(c);
}

// The pass so far (machine.h), on the machine thread.
struct Pass {
    bool drew = true;         // a figure since the last key test (none yet: no pass to end)
    bool read = false;        // a reading since the last key test
    bool lastIdle = false;    // the pass before neither read nor drew
    int32_t readings = 0;     // readings since the last figure, key test or charge
};
Pass pass;

bool paced(int32_t speed) { return speed != kSpeedMax || machineClock.speed != kSpeedMax; }

inline void figureBegins() {
#ifdef TONSCAPE_COUNT_FIGURES
    insideFigure.store(true, std::memory_order_relaxed);
#endif
}

inline void figureDrawn() {
#ifdef TONSCAPE_COUNT_FIGURES
    insideFigure.store(false, std::memory_order_relaxed);
    figuresDrawn.store(figuresDrawn.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
#endif
    int32_t speed = machineSpeed.load(std::memory_order_relaxed);
    if (speed == kSpeedMax && machineClock.speed == kSpeedMax) {
        if (frameWanted.load(std::memory_order_relaxed)) frameAtBoundary();
        return;
    }
    pass.drew = true;
    pass.readings = 0;
    keepTime(speed);
}

}  // namespace

void passesBegin() { pass = Pass{}; }

// Unpaced no pass is kept (the figures do not mark it): each key test
// starts afresh, as the graphics mode does.
void passKeyTest() {
    int32_t speed = machineSpeed.load(std::memory_order_relaxed);
    if (!paced(speed)) {
        pass = Pass{};
        return;
    }
    bool idle = !pass.drew && !pass.read;
    bool charged = !pass.drew && (pass.read || pass.lastIdle);
    pass = Pass{false, false, idle, 0};
    if (charged) keepTime(speed);
}

void passReading() {
    int32_t speed = machineSpeed.load(std::memory_order_relaxed);
    if (!paced(speed)) return;
    pass.read = true;
    if (++pass.readings < kReadingsPerFigure) return;
    pass.readings = 0;
    keepTime(speed);
}

void _setbkcolor(int32_t colour) { surfaceSetBackground(screen, colour); }
void _setcolor(int16_t index) { surfaceSetColour(screen, index); }
void _rectangle(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    figureBegins();
    surfaceRectangle(screen, control, x1, y1, x2, y2);
    figureDrawn();
}
void _ellipse(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    figureBegins();
    surfaceEllipse(screen, control, x1, y1, x2, y2);
    figureDrawn();
}
void _arc(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4) {
    figureBegins();
    surfaceArc(screen, x1, y1, x2, y2, x3, y3, x4, y4);
    figureDrawn();
}
void _moveto(int16_t x, int16_t y) { surfaceMoveTo(screen, x, y); }
void _lineto(int16_t x, int16_t y) {
    figureBegins();
    surfaceLineTo(screen, x, y);
    figureDrawn();
}
void _clearscreen(int16_t) {
    figureBegins();
    surfaceClear(screen);
    figureDrawn();
}

}  // namespace tonscape
