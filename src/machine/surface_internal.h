// Helpers shared by the surface's figure files: clipped spans and pixels.
#pragma once
#include "machine/surface.h"

namespace tonscape {

inline void plotClipped(Surface& s, int x, int y) {
    if (x >= 0 && y >= 0 && x < s.width && y < s.height)
        s.pixels[static_cast<size_t>(y) * s.width + x] = s.colour;
}

// Columns x0..x1 (both included, x0 <= x1) of row y, cut to the surface.
void spanClipped(Surface& s, int y, int x0, int x1);

}  // namespace tonscape
