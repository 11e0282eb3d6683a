// What the web platform's modules share: the cheap clock, and the few
// things only JavaScript can do, which the page provides (library_web.js).
// The page's own calls into the platform are the EMSCRIPTEN_KEEPALIVE
// functions named web* in the .cpp files.
#pragma once
#include <cstdint>
#include <string>

#include "machine/inputs.h"
#include "machine/speed.h"
#include "machine/video_options.h"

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

// 0x00RRGGBB as the little-endian word of the bytes R, G, B, 255: a pixel
// of an ImageData or an RGBX VideoFrame.
inline uint32_t webRgbx(uint32_t c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// The page's render (render.cpp): the video's settings from the command
// line, set before the program starts; from then on the seam's calls that
// differ ask webRendering().
struct WebVideo {
    int width = 1440, height = 1080, fps = 60;
    uint16_t seed = 0;
    std::string output;   // --output's name, or empty: the sound file's
    VideoRange range;     // the part of the sound, and the fit
    VideoQuality quality; // --quality's crf (no preset: the browser has none)
};
void webRenderSet(const WebVideo& video);
bool webRendering();
// _setvideomode(19): the screen, the frame's memory and the page's
// encoders; nonzero on success (else the page has said why).
int16_t webRenderEnter();
// The key test's answer: the sound has ended, or the render was stopped.
bool webRenderEnded();
// inp: the file's reading at the next figure's due time.
int webRenderReading();
// letTimeRun: the frames due, and the horizon.
void webRenderTimeRun(FigureClock& clock);
// clockSeconds: the seed.
int64_t webRenderSeed();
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
// The page's render. Open: the page's encoders and the file's decoder are
// ready (1), or it has said why not (0). Sound: up to `max` stereo samples
// at 48 kHz into `out`, their count, 0 at the end, -1 when it has said why
// there are no more. Frame: the next frame's RGBX bytes, handed to the
// encoder, 0 or -1 (it has said why). Turns for the browser. Refuse: the
// page says this line and the render ends with status 1.
// The sound from `start` (samples at the file rate), `length` of them
// (-1: to its end); `startGiven` the option as given, for the line when it
// is past the sound's end; `crf` --quality's (-1: none) and `qualityGiven`
// the option as given.
int webRenderOpen(int width, int height, int fps, const char* output, double start, double length,
                  const char* startGiven, int crf, const char* qualityGiven);
int webRenderSound(int16_t* out, int max);
int webRenderFrame(const uint32_t* rgbx, int width, int height, double index);
void webRenderRefuse(const char* line);
// From now on the page opens this input (a kChoose* and, for a device,
// its index in webAskInputs' list), whatever the port.
void webChooseInput(int kind, int index);
}
