// Sound input: `inp(port)` reads the live capture of a sound source, one
// unsigned 8-bit mono sample at 48 kHz, 128 being silence.
//
// The port names the source: 559, the converter's usual port, is the
// system's default capture source (opened by no name, so the sound server
// keeps it on the default when the user changes it); 0..N-1 are the capture
// sources in SDL's order, the monitors of the outputs included, so that the
// music playing can be pictured as well as the microphone.
//
// The device opens on the first reading. Whatever goes wrong (no sound
// system, no such source, the source gone mid-run) is said once on standard
// error and the readings are silence from then on: the pictures go on, and
// a reading never blocks.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "platform/i_internal.h"
#include "platform/i_ring.h"
#include "platform/platform.h"

namespace tonscape {

void audioClose();

namespace {

constexpr int kDefaultSourcePort = 559;
constexpr int kBufferFrames = 512;
// A source that has delivered before and then says nothing for this long
// has stopped; one that never delivers is given longer (a sound server may
// take a couple of seconds to start a source).
constexpr int64_t kStoppedNs = 2'000'000'000;
constexpr int64_t kNeverStartedNs = 8'000'000'000;

CaptureRing ring;
SDL_AudioDeviceID device = 0;
int openedPort = -1;          // port of the last attempt to open, -1 none
bool announcedSilence = false;
int64_t openedNs = 0;
std::string sourceName;

void deliver(void*, Uint8* stream, int len) { ringWrite(ring, stream, len, nowNs()); }

void say(const std::string& line) {
    std::fprintf(stderr, "Tonscape: %s\n", line.c_str());
    std::fflush(stderr);
}

std::string sourceList() {
    std::string list;
    int n = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        list += std::to_string(i) + " = " + (name ? name : "?") + ", ";
    }
    return list + std::to_string(kDefaultSourcePort) + " = the system default";
}

void openSource(int port) {
    audioClose();
    openedPort = port;
    announcedSilence = false;
    ringStart(ring, nowNs());
    ringSilence(ring);

    quietLibraries();
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
        int failed;
        {
            StderrMuted mute;
            failed = SDL_InitSubSystem(SDL_INIT_AUDIO);
        }
        if (failed) {
            say(std::string("no sound input (") + SDL_GetError() + "); the pictures go on in silence");
            announcedSilence = true;
            return;
        }
        silenceAlsa();
    }

    std::string name;
    if (port != kDefaultSourcePort) {
        int n = SDL_GetNumAudioDevices(1);
        if (port >= n) {
            say("no sound source at port " + std::to_string(port) + " (sources: " + sourceList() +
                "); the pictures go on in silence");
            announcedSilence = true;
            return;
        }
        const char* found = SDL_GetAudioDeviceName(port, 1);
        name = found ? found : "";
    }

    SDL_AudioSpec want{}, have{};
    want.freq = kCaptureRate;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = kBufferFrames;
    want.callback = deliver;
    {
        StderrMuted mute;
        // No changes allowed: SDL converts whatever the source gives to
        // exactly this.
        device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, 0);
    }
    sourceName = name.empty() ? "the default sound source" : "the sound source \"" + name + "\"";
    if (device == 0) {
        say("cannot open " + sourceName + " (" + SDL_GetError() + "); the pictures go on in silence");
        announcedSilence = true;
        return;
    }
    openedNs = nowNs();
    ringStart(ring, openedNs);
    SDL_PauseAudioDevice(device, 0);
}

// The slow path of a silent reading: is the source still there?
void checkSilentSource(int64_t t) {
    if (announcedSilence || device == 0) return;
    bool ever = ring.delivered.load(std::memory_order_relaxed);
    int64_t last = ring.lastDeliveryNs.load(std::memory_order_relaxed);
    bool gone = ever ? t - last > kStoppedNs : t - openedNs > kNeverStartedNs;
    if (!gone) return;
    say(sourceName + (ever ? " has stopped" : " delivers no sound") + "; the pictures go on in silence");
    announcedSilence = true;
}

}  // namespace

std::atomic<uint32_t> removedDevice{0};

void deviceRemoved() {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    ringSilence(ring);
    if (!announcedSilence) say(sourceName + " was removed; the pictures go on in silence");
    announcedSilence = true;
}

void audioDeviceRemoved(uint32_t which) { removedDevice.store(which); }

void audioShutdown() { audioClose(); }

void audioClose() {
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
    ringSilence(ring);
    openedPort = -1;
}

int inp(uint16_t port) {
    if (port != openedPort) openSource(port);
    if (device != 0 && removedDevice.load(std::memory_order_relaxed) == device) deviceRemoved();
    int64_t t = nowNs();
    int64_t pos = ringPosition(ring, t);
    if (pos < 0) {
        checkSilentSource(t);
        return 128;
    }
    return ring.samples[pos & CaptureRing::kMask].load(std::memory_order_relaxed);
}

}  // namespace tonscape
