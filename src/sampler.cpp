// Scaled readings: one converter reading, or one pseudo-random number,
// mapped onto a caller's range.
#include "platform.h"
#include "tonscape.h"

namespace tonscape {

// The DOS C run-time's generator, so that a seed gives the sequence those
// programs gave. Unseeded it starts at 1, as they did.
static uint32_t randState = 1;

void seedRandom(uint16_t seed) { randState = seed; }

int16_t nextRandom() {
    randState = randState * 214013u + 2531011u;
    return static_cast<int16_t>((randState >> 16) & 0x7FFF);
}

int16_t micRand(int16_t n) {
    // A reading is one byte, whatever the port hands back.
    int s = inp(inPort) & 0xFF;
    return truncTo16((s / 256.0) * n);
}

// 32767, not 32768: the top of the range is reached when r is 32767.
int16_t random(int16_t n) {
    int r = nextRandom();
    return truncTo16((r / 32767.0) * n);
}

}  // namespace tonscape
