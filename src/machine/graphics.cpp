// The drawing operations, on the machine thread: each goes straight to the
// screen surface, which the platform shows; and the clock.
//
// Each operation that can change pixels is one figure of the machine's
// speed (speed.h): after drawing it, the machine thread sleeps when it is
// ahead of its pace, so the program's next reading of the sound is taken
// right before its next figure. At max speed nothing but one relaxed load.
#include <ctime>

#include "machine/graphics.h"
#include "machine/speed.h"
#include "platform.h"

namespace tonscape {

Surface& screen = *new Surface;

#ifdef TONSCAPE_COUNT_FIGURES
std::atomic<uint64_t> figuresDrawn{0};
#endif

namespace {

Pacer pacer;

// Until a moment of the monotonic clock (steady_clock's, see nowNs). A
// signal cuts the sleep short: the run may be ending.
void sleepUntil(int64_t wakeNs) {
    timespec at{static_cast<time_t>(wakeNs / 1'000'000'000), static_cast<long>(wakeNs % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

// Out of line: at max speed a drawing operation pays one load and a branch.
[[gnu::noinline]] void pace(int32_t speed) {
    if (!pacerCount(pacer, speed)) return;
    if (int64_t wakeNs = pacerWakeTime(pacer, speed, nowNs())) sleepUntil(wakeNs);
}

inline void figureDrawn() {
#ifdef TONSCAPE_COUNT_FIGURES
    figuresDrawn.store(figuresDrawn.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
#endif
    int32_t speed = machineSpeed.load(std::memory_order_relaxed);
    if (speed != kSpeedMax) pace(speed);
}

}  // namespace

void _setbkcolor(int32_t colour) { surfaceSetBackground(screen, colour); }
void _setcolor(int16_t index) { surfaceSetColour(screen, index); }
void _rectangle(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    surfaceRectangle(screen, control, x1, y1, x2, y2);
    figureDrawn();
}
void _ellipse(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    surfaceEllipse(screen, control, x1, y1, x2, y2);
    figureDrawn();
}
void _arc(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4) {
    surfaceArc(screen, x1, y1, x2, y2, x3, y3, x4, y4);
    figureDrawn();
}
void _moveto(int16_t x, int16_t y) { surfaceMoveTo(screen, x, y); }
void _lineto(int16_t x, int16_t y) {
    surfaceLineTo(screen, x, y);
    figureDrawn();
}
void _clearscreen(int16_t) {
    surfaceClear(screen);
    figureDrawn();
}

int64_t clockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace tonscape
