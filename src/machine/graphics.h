// The machine's screen, which every platform shares: the drawing
// operations (graphics.cpp) draw on it, the platform shows it. Pure C++.
#pragma once
#include <atomic>
#include <cstdint>

#include "machine/surface.h"

namespace tonscape {

// The screen: what the drawing operations draw on and the frames show.
// Written by the machine thread only; how a platform reads it for its frames
// is the platform's to say. The surface is never destroyed, so that nothing
// at the process's end pulls it away from under a thread still drawing.
extern Surface& screen;

#ifdef TONSCAPE_COUNT_FIGURES
// Figures drawn so far, in a build for the tests only (graphics.cpp), and
// whether one is being drawn: a frame taken while it is set would show a
// figure cut off part-way.
extern std::atomic<uint64_t> figuresDrawn;
extern std::atomic<bool> insideFigure;
#endif

}  // namespace tonscape
