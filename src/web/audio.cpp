// Sound input in the page: `inp(port)` reads the microphone (or the sound of
// a shared tab or screen), one unsigned 8-bit sample at the device's rate,
// 128 being silence.
//
// The page opens the source (getUserMedia without echo cancellation, noise
// suppression or gain control, so the readings are the raw waveform) on the
// first reading of a port, as the desktop does, and an AudioWorklet hands
// the samples over a buffer at a time. They go into the desktop's capture
// ring and are replayed one buffer behind by the clock. The ring counts its
// clock at 48 kHz; at another rate its clock is run that much faster or
// slower, so that it plays exactly the device's samples a second.
#include <emscripten.h>

#include "machine/graphics.h"
#include "machine/ring.h"
#include "platform.h"
#include "web/internal.h"

namespace tonscape {

namespace {

constexpr int kMaxDelivery = 8192;

CaptureRing ring;
int openedPort = -1;
int sampleRate = kCaptureRate;
uint8_t delivery[kMaxDelivery];

// The ring's clock: real time scaled so that its 48000 samples a second are
// the device's sampleRate.
int64_t ringNow() { return ringTimeAtRate(webClockNs(), sampleRate); }

}  // namespace

void audioShutdown() {
    if (openedPort >= 0) webCloseSource();
    openedPort = -1;
    ringSilence(ring);
}

int inp(uint16_t port) {
    if (webRendering()) return webRenderReading();
    if (port != openedPort) {
        audioShutdown();
        openedPort = port;
        sampleRate = kCaptureRate;
        ringStart(ring, ringNow());
        ringSilence(ring);
        webOpenSource(port);
    }
    return ringRead(ring, ringNow());
}

}  // namespace tonscape

// What the page calls as the sound arrives.
extern "C" {

// Samples are coming at `rate` a second: the replay starts afresh.
EMSCRIPTEN_KEEPALIVE void webCaptureBegin(int rate) {
    using namespace tonscape;
    if (rate > 0) sampleRate = rate;
    ringStart(ring, ringNow());
}

// Where the page puts a delivery before webCaptureDeliver.
EMSCRIPTEN_KEEPALIVE uint8_t* webCaptureBuffer() { return tonscape::delivery; }
EMSCRIPTEN_KEEPALIVE int webCaptureBufferSize() { return tonscape::kMaxDelivery; }

EMSCRIPTEN_KEEPALIVE void webCaptureDeliver(int n) {
    using namespace tonscape;
    if (n > kMaxDelivery) n = kMaxDelivery;
    ringWrite(ring, delivery, n, ringNow());
}

// The source is gone: silence at once.
EMSCRIPTEN_KEEPALIVE void webCaptureSilence() { tonscape::ringSilence(tonscape::ring); }

}  // extern "C"
