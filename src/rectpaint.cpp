// Rectangle and Ellipse modes: one figure a call, centred on the drawing
// area, sized by the reading's distance from the rest level 128 and
// coloured by the reading.
#include "platform.h"
#include "tonscape.h"

namespace tonscape {

using Figure = void (*)(int16_t, int16_t, int16_t, int16_t, int16_t);

static void centredPaint(int16_t n, Figure draw) {
    int16_t v = wrap16(micRand(n) - 128);
    // 5 : 2 shape; for negative v the corners swap sides, which the figures
    // accept.
    int16_t x1 = wrap16(truncTo16(v * -1.0) + xCenter);
    int16_t y1 = wrap16(truncTo16(v * -0.4) + yCenter);
    int16_t x2 = wrap16(truncTo16(v * 1.0) + xCenter);
    int16_t y2 = wrap16(truncTo16(v * 0.4) + yCenter);
    // 256 minus the reading: never the background, 256 draws as 255.
    _setcolor(wrap16(256 - (v + 128)));
    draw(fillMode ? kFillInterior : kBorder, x1, y1, x2, y2);
}

void recPaint(int16_t n) { centredPaint(n, _rectangle); }

void ellipsePaint(int16_t n) { centredPaint(n, _ellipse); }

}  // namespace tonscape
