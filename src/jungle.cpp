// Concrete Jungle mode: bursts of outlined ellipses whose corners swing
// around the top-left corner on sine and cosine paths; a loud moment wipes
// the screen and leaves one line.
#include <cmath>

#include "platform.h"
#include "tonscape.h"

namespace tonscape {

void jungle(int16_t n) {
    if (kbhit()) return;
    int16_t i = 0, j = n;
    for (;;) {
        // The bound is read anew before every figure, so a burst lasts
        // while the sound keeps it above the count.
        int16_t t = micRand(100);
        if (i >= t) return;

        // One reading each, in this order.
        int16_t r1 = micRand(1000);
        int16_t x1 = truncTo16(r1 * std::sin(static_cast<double>(i)));
        int16_t r2 = micRand(1000);
        int16_t y1 = truncTo16(r2 * std::cos(static_cast<double>(i)));
        int16_t r3 = micRand(1000);
        int16_t x2 = truncTo16(r3 * std::sin(static_cast<double>(j)));
        int16_t r4 = micRand(1000);
        int16_t y2 = truncTo16(r4 * std::cos(static_cast<double>(j)));

        int16_t colour = micRand(256);
        _setcolor(colour);
        int16_t q = micRand(256);
        if (q > 200) {
            _clearscreen(0);
            _moveto(x1, y1);
            _lineto(x2, y2);
        } else {
            // Never filled, whatever the fill setting.
            _ellipse(kBorder, x1, y1, x2, y2);
        }
        i = wrap16(i + 1);
        j = wrap16(j - 1);
    }
}

}  // namespace tonscape
