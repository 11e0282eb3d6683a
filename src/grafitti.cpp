// Grafitti mode: a chain of 40 arcs a call, each from the end of the last to
// a point whose height is random and whose distance from the left edge comes
// from the sound, in a range that narrows until the chain ends at the left
// edge. Quiet readings draw a black arc at a random place instead.
#include "platform.h"
#include "tonscape.h"

namespace tonscape {

void curve(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    _arc(wrap16(x1 - 10), wrap16(y1 - 10), wrap16(x2 + 10), wrap16(y2 + 10), x1, y1, x2, y2);
}

void grafitti(int16_t /*n*/) {
    int16_t px = 0, py = yCenter;
    for (int16_t c = left; c < right / 8; c = wrap16(c + 1)) {
        int16_t sx = px, sy = py;
        // Each reading in its own statement: the order is part of the
        // picture.
        int16_t nx = micRand(wrap16(right - 12 * c));
        int16_t ny = random(bottom);
        int16_t q = micRand(256);
        if (q > 132) {
            int16_t k = micRand(256);
            _setcolor(c % 3 == 1 ? k : wrap16(256 - k));
            curve(sx, sy, nx, ny);
        } else {
            // A black arc rubs out part of the picture.
            _setcolor(0);
            int16_t d = random(bottom);
            int16_t e = random(right);
            int16_t f = random(bottom) / 2;
            int16_t g = random(right) / 2;
            curve(g, f, e, d);
        }
        // The coloured chain goes on from the new point either way.
        px = nx;
        py = ny;
    }
}

}  // namespace tonscape
