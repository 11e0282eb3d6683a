// The machine's screen, which every platform shares: the drawing
// operations (graphics.cpp) draw on it, the platform shows it. Pure C++.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

#include "machine/surface.h"

namespace tonscape {

// The screen: what the drawing operations draw on and the frames show.
// Written by the machine thread only; read by the main thread for frames
// without a lock. A frame may catch a figure half drawn, as a VGA's scan-out
// did; every byte it reads is a whole pixel of this or the last figure. The
// surface is never destroyed, so that nothing at the process's end pulls it
// away from under a thread still drawing.
extern Surface& screen;

#ifdef TONSCAPE_COUNT_FIGURES
// Figures drawn so far, in a build for the tests only (graphics.cpp).
extern std::atomic<uint64_t> figuresDrawn;
#endif

// The monotonic clock in nanoseconds: one cheap read (vDSO on Linux).
inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace tonscape
