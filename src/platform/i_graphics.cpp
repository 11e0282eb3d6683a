// The drawing operations, on the machine thread: each goes straight to the
// screen surface, which the frames show (i_video.cpp); and the clock.
#include <ctime>

#include "platform/i_internal.h"
#include "platform/platform.h"

namespace tonscape {

Surface& screen = *new Surface;

void _setbkcolor(int32_t colour) { surfaceSetBackground(screen, colour); }
void _setcolor(int16_t index) { surfaceSetColour(screen, index); }
void _rectangle(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    surfaceRectangle(screen, control, x1, y1, x2, y2);
}
void _ellipse(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    surfaceEllipse(screen, control, x1, y1, x2, y2);
}
void _arc(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4) {
    surfaceArc(screen, x1, y1, x2, y2, x3, y3, x4, y4);
}
void _moveto(int16_t x, int16_t y) { surfaceMoveTo(screen, x, y); }
void _lineto(int16_t x, int16_t y) { surfaceLineTo(screen, x, y); }
void _clearscreen(int16_t) { surfaceClear(screen); }

int64_t clockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace tonscape
