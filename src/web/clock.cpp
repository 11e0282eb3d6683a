// The web platform's clock, for the key test's slices, the sound's replay
// and the machine's time. The browser's clock (performance.now) moves in steps of 100 us on
// a page without cross-origin isolation and costs some 0.3 us a read, which
// a loop reading it twice a figure would spend most of its time on. So it
// is read only every `stride` calls, about eight times a step, and between
// its steps the time is carried on by counting calls at the rate the last
// whole step took: readings follow the sound sample by sample, as on the
// desktop, instead of jumping four or five samples at each step.
#include <emscripten.h>

#include <algorithm>
#include <ctime>

#include "machine/machine.h"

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

namespace tonscape {

// The machine's time in the page: the browser's clock. A figure more than a
// millisecond ahead of it waits, and waiting is giving the browser its turn
// until then; one less ahead is drawn at once, as the browser cannot honour
// shorter sleeps.
void letTimeRun(FigureClock& clock) {
    if (webRendering()) {
        webRenderTimeRun(clock);
        return;
    }
    int64_t now = webClockNs();
    int64_t due = figureDueNs(clock);
    if (due - now >= 1'000'000) {
        webSleepUntil(static_cast<double>(due) / 1e6);
        now = webClockNs();
    }
    figureClockAdvance(clock, std::max(now, due));
}

// The page shows the screen between its slices, always between two figures.
void frameAtBoundary() { frameWanted.store(false, std::memory_order_relaxed); }

int64_t clockSeconds() { return webRendering() ? webRenderSeed() : static_cast<int64_t>(std::time(nullptr)); }

}  // namespace tonscape
