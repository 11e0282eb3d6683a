// The page's screen and keys: the web platform's half of the display.
//
// The program draws unpaced and blocks in its loop until a key; a browser
// page must hand control back to the browser for anything to happen (keys,
// sound, frames). kbhit, which the program calls before every figure, gives
// the browser a turn once a slice of time has passed: the program's stack is
// saved (ASYNCIFY), the browser runs what is waiting, and the program goes on
// where it was. The page's own frame callback shows the screen at the
// browser's frame rate by calling webFrame between slices.
#include <emscripten.h>

#include <cstdint>

#include "machine/geometry.h"
#include "machine/graphics.h"
#include "machine/machine.h"
#include "platform.h"
#include "web/internal.h"

namespace tonscape {

namespace {

// A slice this long, then a turn for the browser: short enough that a frame
// and a key are never held back by more than half a frame.
constexpr double kSliceMs = 8.0;

bool ending = false;       // a key was pressed in the page
double nextYieldMs = 0;
long keyTests = 0;         // for the page's loop-rate display
uint32_t frameRgba[kScreenW * kScreenH];

}  // namespace

int16_t _setvideomode(int16_t mode) {
    if (mode == kModeMcga256 && webRendering()) {
        ending = false;
        nextYieldMs = 0;
        return webRenderEnter();
    }
    if (mode == kModeMcga256) {
        surfaceCreate(screen, kScreenW, kScreenH);
        surfaceReset(screen);
        ending = false;
        nextYieldMs = 0;
        webShowScreen(1);
        figureClockStart(machineClock, machineSpeed.load(std::memory_order_relaxed), webClockNs());
        return 1;
    }
    if (mode == kModeDefault) {
        webShowScreen(0);
        audioShutdown();
        ending = false;
        return 1;
    }
    return 0;
}

// A video's key tests are few and far between (frames are made between
// them): its slices are timed by the browser's clock itself, read at each.
double sliceClockMs(bool rendering) { return rendering ? emscripten_get_now() : webClockMs(); }

int kbhit() {
    ++keyTests;
    const bool rendering = webRendering();
    if (ending || (rendering && webRenderEnded())) return 1;
    if (sliceClockMs(rendering) >= nextYieldMs) {
        webYield();
        nextYieldMs = sliceClockMs(rendering) + kSliceMs;
    }
    return ending || (rendering && webRenderEnded()) ? 1 : 0;
}

}  // namespace tonscape

// What the page calls, between slices.
extern "C" {

// A key (not a lone modifier) was pressed: the run ends at the next test.
EMSCRIPTEN_KEEPALIVE void webKeyPressed() { tonscape::ending = true; }

EMSCRIPTEN_KEEPALIVE long webKeyTests() { return tonscape::keyTests; }

// The screen through its palette as 320 x 200 RGBA bytes, for an ImageData.
EMSCRIPTEN_KEEPALIVE const uint32_t* webFrame() {
    using namespace tonscape;
    uint32_t colour[256];
    surfacePalette32(screen, colour);
    for (uint32_t& c : colour) c = webRgbx(c);
    if (screen.width == kScreenW && screen.height == kScreenH) {
        const uint8_t* src = screen.pixels.data();
        for (int i = 0; i < kScreenW * kScreenH; ++i) frameRgba[i] = colour[src[i]];
    }
    return frameRgba;
}

// Where the picture goes in a stage of w x h real pixels, and the backing
// store's size, as the desktop window places and prescales it: x, y, w, h,
// then the backing width and height.
EMSCRIPTEN_KEEPALIVE const int* webGeometry(int w, int h) {
    static int out[6];
    tonscape::PixelRect r = tonscape::pictureRect(w, h);
    tonscape::PixelSize s = tonscape::prescaleSize(r);
    out[0] = r.x;
    out[1] = r.y;
    out[2] = r.w;
    out[3] = r.h;
    out[4] = s.w;
    out[5] = s.h;
    return out;
}

}  // extern "C"
