// The web platform's clock, for the key test's slices and the sound's
// replay. The browser's clock (performance.now) moves in steps of 100 us on
// a page without cross-origin isolation and costs some 0.3 us a read, which
// a loop reading it twice a figure would spend most of its time on. So it
// is read only every `stride` calls, about eight times a step, and between
// its steps the time is carried on by counting calls at the rate the last
// whole step took: readings follow the sound sample by sample, as on the
// desktop, instead of jumping four or five samples at each step.
#include <emscripten.h>
#include <time.h>

#include <algorithm>

#include "web/internal.h"

namespace tonscape {

namespace {

double shown = 0;          // what the browser's clock said last, ms
double lastStep = 0.1;     // its last step, ms
double msPerCall = 0;      // the program's time between calls, from the last step
long callsSinceStep = 0;
long stride = 1, untilRead = 1;
double lastGiven = 0;

}  // namespace

double webClockMs() {
    ++callsSinceStep;
    if (--untilRead <= 0) {
        double t = emscripten_get_now();
        if (t != shown) {
            double step = t - shown;
            // A long step (the browser had a turn) says nothing of the
            // loop's pace: count afresh, reading every call for one step.
            msPerCall = step <= 1.0 && callsSinceStep > 1 ? step / callsSinceStep : 0;
            if (step <= 1.0) lastStep = step;
            shown = t;
            callsSinceStep = 0;
            stride = msPerCall > 0 ? std::clamp(static_cast<long>(lastStep / 8 / msPerCall), 1L, 4096L) : 1;
        }
        untilRead = stride;
    }
    // Never past the next step, never backwards.
    double t = shown + std::min(callsSinceStep * msPerCall, lastStep);
    lastGiven = std::max(lastGiven, t);
    return lastGiven;
}

}  // namespace tonscape

// The machine's pacer (machine/graphics.cpp) sleeps until a moment of the
// monotonic clock, which here is the browser's clock. In the page, sleeping
// is giving the browser its turn until then; the C library's own sleep
// would spin the page's only thread instead.
extern "C" int clock_nanosleep(clockid_t, int flags, const struct timespec* at, struct timespec*) {
    double wakeMs = static_cast<double>(at->tv_sec) * 1e3 + static_cast<double>(at->tv_nsec) / 1e6;
    if (!(flags & TIMER_ABSTIME)) wakeMs += emscripten_get_now();
    webSleepUntil(wakeMs);
    return 0;
}
