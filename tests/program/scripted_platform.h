// A platform for tests and benchmarks, linked in place of the real one: the
// sound readings and the keyboard come from a script, every call is
// recorded, and the figures are drawn on a real 320 x 200 surface.
//
// Readings: each inp takes the next one; when the script runs out it starts
// again from its beginning (a one-value script is a steady signal), and an
// empty script reads 128, silence.
// Keyboard: the first keyAfter tests answer "no key", every later one "key
// waiting" (kbhit never takes the key away). Negative: never a key.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/surface.h"

namespace scripted {

struct State {
    std::vector<uint8_t> readings;
    size_t nextReading = 0;
    long keyAfter = -1;
    int64_t clock = 0;
    int16_t videoModeResult = 1;     // what _setvideomode answers

    // When false (benchmarks), calls are counted but not recorded.
    bool record = true;
    std::vector<std::string> calls;  // e.g. "_rectangle(3,88,72,232,128)"
    // Called with each call as it is made, before it acts.
    std::function<void(const std::string&)> onCall;

    long inpCount = 0, kbhitCount = 0;
    long figureCount = 0;            // _rectangle, _ellipse, _arc and _lineto
    tonscape::Surface surface;
};

// The one platform of the process.
extern State state;

// Back to a fresh state: no readings, no key, clock 0, recording on, a
// cleared 320 x 200 surface.
void reset();

// The recorded calls without inp, kbhit and clockSeconds: the display's.
std::vector<std::string> drawCalls();

// Colour index of the pixel at (x, y) of the surface.
uint8_t pixel(int x, int y);

}  // namespace scripted
