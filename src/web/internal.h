// What the web platform's modules share: the cheap clock, and the few
// things only JavaScript can do, which the page provides (library_web.js).
// The page's own calls into the platform are the EMSCRIPTEN_KEEPALIVE
// functions named web* in the .cpp files.
#pragma once
#include <cstdint>

#include "machine/inputs.h"

namespace tonscape {
// Milliseconds since the page opened, cheap to read (clock.cpp).
double webClockMs();
inline int64_t webClockNs() { return static_cast<int64_t>(webClockMs() * 1e6); }
// The display is given back: the sound input stops (audio.cpp).
void audioShutdown();
// The input options acted on before the program starts (inputs.cpp): the
// status to end with now, or -1 to run.
int webInputsBegin(const InputOptions& options);
// What webChooseInput tells the page to open, whatever the port.
constexpr int kChooseDefault = 1;   // the default microphone
constexpr int kChooseDevice = 2;    // the input at the index given
constexpr int kChooseDisplay = 3;   // a tab's or the screen's sound
}  // namespace tonscape

extern "C" {
// Gives the browser a turn: the program's stack is saved, the page runs
// whatever is waiting (keys, sound deliveries, frames), and the call returns.
void webYield();
// The same until the browser's clock (performance.now) reaches wakeMs.
void webSleepUntil(double wakeMs);
// The screen is shown (1) or given back (0).
void webShowScreen(int on);
// Starts opening the sound input the port names; the samples arrive later
// through webCaptureBegin and webCaptureDeliver, or the page says why not.
void webOpenSource(int port);
// Stops the sound input, if any.
void webCloseSource();
// The page's audio inputs, one a line ("label\tdefault" or "label") into
// `out`, after the permission that gives their labels: the count, or -1
// when the page has said why it has none to give. A turn for the browser.
int webAskInputs(char* out, int size);
// From now on the page opens this input (a kChoose* and, for a device,
// its index in webAskInputs' list), whatever the port.
void webChooseInput(int kind, int index);
}
