// Live sound input: `inp(port)` reads the live capture of a sound source,
// one unsigned 8-bit mono sample at 48 kHz, 128 being silence.
//
// The port names the source: 559, the converter's usual port, is the
// system's default capture source (opened by no name, so the sound server
// keeps it on the default when the user changes it); 0..N-1 are the capture
// sources in SDL's order, the monitors of the outputs included, so that the
// music playing can be pictured as well as the microphone. SDL captures
// those. A source chosen by --input (its name, or the music: the monitor of
// the default output) is captured through the sound server's own interface
// (pulse.cpp) into the same ring, and the port is not looked at.
//
// The server is followed: when it goes away and comes back (a restart),
// the source is opened again, with one line when it goes and one when the
// pictures follow it again. A live run that has read nothing but exact
// silence for its first 5 s says once which source it hears and how to
// picture the music instead.
//
// Nothing here waits for the sound server, neither a reading nor the end of
// the run. This file owns the sound worker, a thread of its own started by
// the first reading, which makes every SDL audio call: starting SDL's audio,
// opening the source the port names, watching it, closing it. Around it:
//   - the thread that reads (the machine thread) only reads the capture
//     ring and, when the port differs from the one last asked for, posts it
//     to the worker;
//   - SDL's audio thread appends what it captures to the ring;
//   - the event thread posts a device's removal (audioDeviceRemoved);
//   - at the end the machine thread asks the worker to close the device and
//     waits 100 ms at most (audioShutdown).
// They share `Sound` and nothing else; the worker's own state is `Worker`.
//
// Until samples flow the readings are silence. Whatever goes wrong (no sound
// system, no such source, the source gone mid-run, a server that does not
// answer) is said once on standard error and the pictures go on in silence.
// A server that answers late is followed: the open completes, and the
// readings are its samples from then on.
#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/internal.h"
#include "desktop/pulse.h"
#include "machine/gain.h"
#include "machine/inputs.h"
#include "machine/machine.h"
#include "machine/pcm.h"
#include "machine/ring.h"

namespace tonscape {

namespace {

constexpr int kDefaultSourcePort = 559;
// 5 ms a buffer: pipewire-pulse hands the capture over a whole buffer at a
// time, and with 10 ms buffers the sound reached the picture 10 ms later
// than on PulseAudio (median 38 ms against 29, same rig otherwise).
constexpr int kBufferFrames = 256;
// A source that has delivered before and then says nothing for this long
// has stopped; one that never delivers is given longer (a sound server may
// take a couple of seconds to start a source).
constexpr int64_t kStoppedNs = 2'000'000'000;
constexpr int64_t kNeverStartedNs = 8'000'000'000;
// A call to the sound server still pending after this long: it does not
// answer.
constexpr int64_t kNoAnswerNs = 2'000'000'000;
// The worker looks at its source this often when nothing else wakes it.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
// The end waits no longer than this for the device to close.
constexpr auto kCloseWait = std::chrono::milliseconds(100);
// A device removed while the server is still there for this long was
// removed on its own; otherwise it went with the server.
constexpr int64_t kRemovalSettleNs = 300'000'000;
// Only exact silence read for this long from the first reading: the hint.
constexpr int64_t kSilenceHintNs = 5'000'000'000;

// Everything that crosses threads, each field with its rule.
struct Sound {
    // SDL's audio thread writes, the reader reads (the ring's own rules,
    // machine/ring.h); the worker starts and silences it while no device delivers.
    CaptureRing ring;
    // The reader stores the port it reads; the worker opens what it names.
    std::atomic<int> askedPort{-1};
    // The event thread stores the id of a removed capture device that was
    // opened (only ours is); the worker takes it (exchange with 0).
    std::atomic<uint32_t> removedDevice{0};
    // audioShutdown sets it; the worker then closes the device and ends.
    std::atomic<bool> ending{false};
    // The worker stores when its pending call into SDL's audio (and so
    // perhaps the sound server) began, 0 when none. A worker stuck in that
    // call cannot say so, so silent readings look at it.
    std::atomic<int64_t> serverCallSinceNs{0};
    // The worker sets it while its pending call is the opening of a source,
    // SDL's audio having started: the server has answered so far.
    std::atomic<bool> opening{false};
    // Whoever says that the server does not answer sets it first: once.
    std::atomic<bool> toldNoAnswer{false};
    // The reader sets it when it starts the worker: once.
    std::atomic<bool> workerStarted{false};
    // The reader sets it when its first 5 s were exact silence: once.
    std::atomic<bool> onlySilence{false};
    // Rung after each change above that the worker must act on; the worker
    // waits on it. Ringing never blocks.
    std::counting_semaphore<> doorbell{0};
    // The worker releases it once it has closed the device at the end.
    std::binary_semaphore closed{0};
};

// Never destroyed: the worker and SDL's audio thread may outlive main.
Sound& sound = *new Sound;

// The source --input chose, set before the program starts: its name (empty
// for the music), and how messages name it. Read by the worker only.
struct ServerSource {
    bool chosen = false;
    std::string name, label;
};
ServerSource serverSource;

// The reader's own.
bool heardSound = false;
int64_t firstReadingNs = -1;

// The worker's own; no other thread touches it.
struct Worker {
    SDL_AudioDeviceID device = 0;
    int openedPort = -1;        // port of the last attempt to open, -1 none
    bool announcedSilence = false;
    int64_t openedNs = 0;
    std::string sourceName;
    std::string lastSaid;       // not said twice in a row (a source missing again after a restart)
    // Following the server.
    int lossesSeen = 0;         // pulseServerLosses() at the last look
    bool serverAway = false;    // said that it went; waiting for it
    bool backToSay = false;     // it came back: said once samples flow
    int64_t removedNs = 0;      // a removal not yet said: did the server go?
};

// Brackets a worker's call that may wait for the sound server.
struct ServerCall {
    ServerCall() { sound.serverCallSinceNs.store(nowNs(), std::memory_order_relaxed); }
    ~ServerCall() { sound.serverCallSinceNs.store(0, std::memory_order_relaxed); }
    ServerCall(const ServerCall&) = delete;
    ServerCall& operator=(const ServerCall&) = delete;
};

void deliver(void*, Uint8* stream, int len) { captureDeliver(sound.ring, stream, static_cast<size_t>(len), nowNs()); }

void sayOnce(Worker& w, const std::string& line) {
    if (line != w.lastSaid) sayLine(line);
    w.lastSaid = line;
}

void sayInSilence(Worker& w, const std::string& what) {
    sayOnce(w, what + "; the pictures go on in silence");
    w.announcedSilence = true;
}

std::string sourceList() {
    std::string list;
    int n = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        list += std::to_string(i) + " = " + (name ? name : "?") + ", ";
    }
    return list + std::to_string(kDefaultSourcePort) + " = the system default; " + kListInputsHint + " by name";
}

// The audio drivers SDL tries, in its order: those SDL_AUDIODRIVER names,
// or else every driver but those SDL uses only when asked for by name.
std::vector<std::string> driversToTry() {
    std::vector<std::string> names;
    if (const char* hint = SDL_GetHint(SDL_HINT_AUDIODRIVER); hint && *hint) {
        std::string list = hint;
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) names.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        std::string name = SDL_GetAudioDriver(i);
        if (name != "disk" && name != "dummy") names.push_back(name);
    }
    return names;
}

// The drivers tried before `current` (all of them for none), comma-separated.
std::string driversTriedBefore(const char* current) {
    std::string list;
    for (const std::string& name : driversToTry()) {
        if (current && SDL_strcasecmp(name.c_str(), current) == 0) break;
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

// Whether SDL's driver talks to the sound card itself, without a server.
bool directDriver(const char* driver) {
    return driver && (SDL_strcmp(driver, "alsa") == 0 || SDL_strcmp(driver, "dsp") == 0);
}

void closeDevice(Worker& w) {
    if (w.device != 0) {
        ServerCall call;
        SDL_CloseAudioDevice(w.device);
    }
    w.device = 0;
    ringSilence(sound.ring);
}

}  // namespace

void audioHints() {
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "Tonscape");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tonscape");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "sound input");
}

namespace {

// Starts SDL's audio, the first time or after a failed start. The
// application and its stream are named for the mixers, in every driver.
bool startAudio(Worker& w) {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    quietLibraries();
    audioHints();
    int failed;
    {
        StderrMuted mute;
        failed = SDL_InitSubSystem(SDL_INIT_AUDIO);
    }
    if (failed) {
        sayInSilence(w, "no sound server answered (tried " + driversTriedBefore(nullptr) + "): " + SDL_GetError());
        return false;
    }
    silenceAlsa();
    // The server answered SDL: from now on it is followed. (A server that
    // does not answer is not asked twice: each waiting connection fills
    // its queue of connections.)
    pulseKeep();
    return true;
}

// The source --input chose, through the sound server's own interface,
// which from then on keeps it open (and opens it again) by itself.
void openServerSource(Worker& w, int port) {
    pulseKeep();
    w.openedPort = port;
    w.openedNs = nowNs();
    w.sourceName = serverSource.label;
    pulseCapture(serverSource.name, sound.ring);
}

void openSource(Worker& w, int port) {
    if (serverSource.chosen) return openServerSource(w, port);
    closeDevice(w);
    ServerCall call;
    w.openedPort = port;
    w.announcedSilence = false;
    ringStart(sound.ring, nowNs());
    ringSilence(sound.ring);
    if (!startAudio(w)) return;

    std::string name;
    if (port != kDefaultSourcePort) {
        int n = SDL_GetNumAudioDevices(1);
        if (port >= n) {
            sayInSilence(w, "no sound source at port " + std::to_string(port) + " (sources: " + sourceList() + ")");
            return;
        }
        const char* found = SDL_GetAudioDeviceName(port, 1);
        name = found ? found : "";
    }

    SDL_AudioSpec want{}, have{};
    want.freq = kCaptureRate;
    want.format = AUDIO_S16LSB;
    want.channels = kCaptureChannels;
    want.samples = kBufferFrames;
    want.callback = deliver;
    {
        StderrMuted mute;
        // No changes allowed: SDL converts whatever the source gives to
        // exactly this.
        sound.opening.store(true);
        w.device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, 0);
        sound.opening.store(false);
    }
    w.sourceName = name.empty() ? "the default sound source" : "the sound source \"" + name + "\"";
    if (w.device == 0) {
        const char* driver = SDL_GetCurrentAudioDriver();
        std::string servers = driversTriedBefore(driver);
        if (directDriver(driver) && !servers.empty())
            sayInSilence(w, "no sound server answered (tried " + servers + "), and " + w.sourceName +
                                " cannot be opened without one (" + SDL_GetError() + ")");
        else
            sayInSilence(w, "cannot open " + w.sourceName + " (" + SDL_GetError() + ")");
        return;
    }
    w.openedNs = nowNs();
    ringStart(sound.ring, w.openedNs);
    SDL_PauseAudioDevice(w.device, 0);
}

// A removal was posted: if it was our device, close it; it is said once
// it is clear that the server did not go with it.
void noteRemoval(Worker& w, uint32_t which) {
    if (w.device == 0 || which != w.device) return;
    closeDevice(w);
    w.removedNs = nowNs();
}

void sayRemoved(Worker& w, int64_t t) {
    if (w.removedNs == 0 || w.serverAway || t - w.removedNs < kRemovalSettleNs) return;
    w.removedNs = 0;
    if (!w.announcedSilence) sayInSilence(w, w.sourceName + " was removed");
}

// The sound server went away (its connection closed) and came back: SDL's
// audio is started afresh on the new one, and the source opened again. A
// loss counts also when the server was gone and back between two looks.
void followServer(Worker& w) {
    int losses = pulseServerLosses();
    if (losses != w.lossesSeen && !w.serverAway) {
        w.serverAway = true;
        w.removedNs = 0;
        if (!serverSource.chosen) {
            closeDevice(w);
            if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (!w.announcedSilence)
            sayLine("the sound server has gone away; the pictures go on in silence until it is back");
        w.backToSay = false;
    }
    w.lossesSeen = losses;
    if (w.serverAway && pulseServerState() == ServerState::kUp && pulseServerLosses() == losses) {
        w.serverAway = false;
        w.backToSay = true;
        w.openedPort = -1;   // opened again below
    }
}

// How messages name the source now: the music's follows the default output.
std::string sourceNow(const Worker& w) {
    if (serverSource.chosen && serverSource.name.empty()) {
        std::string label = pulseCaptureLabel();
        if (!label.empty()) return label;
    }
    return w.sourceName;
}

void sayBack(Worker& w, int64_t t) {
    if (!w.backToSay || ringPosition(sound.ring, t) < 0) return;
    w.backToSay = false;
    w.announcedSilence = false;
    w.lastSaid.clear();
    sayLine("the sound server is back; the pictures follow " + sourceNow(w) + " again");
}

// Only exact silence from the start: which source, named as --list-inputs
// names it, and the way to the music, or to another source when nothing
// plays on any output either.
void hintAtSilence(Worker& w) {
    if (!sound.onlySilence.exchange(false) || w.announcedSilence || w.serverAway || sound.toldNoAnswer.load()) return;
    std::string from = sourceNow(w);
    bool music = serverSource.chosen && serverSource.name.empty();
    bool outputsPlay = true;   // unless the server says otherwise
    if (pulseServerState() == ServerState::kUp) {
        ServerSources answer = pulseAskSources(kServerAnswerNs);
        if (answer.status == ServerSources::kAnswered) {
            outputsPlay = answer.outputsPlay;
            if (!serverSource.chosen && w.openedPort == kDefaultSourcePort) {
                for (const SourceInfo& s : answer.sources)
                    if (s.isDefault) from += ", " + sourceLabel(s);
            } else if (!serverSource.chosen && w.openedPort >= 0 &&
                       static_cast<size_t>(w.openedPort) < answer.sources.size()) {
                // SDL lists the sources in the server's order.
                from = "the sound source " + sourceLabel(answer.sources[static_cast<size_t>(w.openedPort)]);
            }
        }
    }
    const std::string list = std::string(" (") + kListInputsHint + ")";
    std::string said = "only silence for 5 s from " + from;
    if (!outputsPlay)
        said += music ? ": nothing plays on any output" + list
                      : ", and nothing plays on any output; to picture another source, give --input=NAME" + list;
    else if (music)
        said += ": nothing plays there" + list;
    else
        said += "; to picture the music that is playing, give --input=music" + list;
    sayLine(said);
}

// Is the source still delivering?
void watchSource(Worker& w, int64_t t) {
    if (w.announcedSilence || w.serverAway || (w.device == 0 && !serverSource.chosen)) return;
    if (ringPosition(sound.ring, t) >= 0) return;
    bool ever = sound.ring.delivered.load(std::memory_order_relaxed);
    int64_t last = sound.ring.lastDeliveryNs.load(std::memory_order_relaxed);
    // The server's capture starts the ring afresh with each stream it opens
    // (the music's new output, the source back): the wait counts from there.
    int64_t opened = w.openedNs;
    if (serverSource.chosen) opened = std::max(opened, sound.ring.originNs.load(std::memory_order_relaxed));
    bool gone = ever ? t - last > kStoppedNs : t - opened > kNeverStartedNs;
    if (gone) sayInSilence(w, w.sourceName + (ever ? " has stopped" : " delivers no sound"));
}

void work() {
    Worker w;
    for (;;) {
        sound.doorbell.try_acquire_for(kWatchInterval);
        while (sound.doorbell.try_acquire()) {
        }
        if (sound.ending.load()) break;
        if (uint32_t which = sound.removedDevice.exchange(0)) noteRemoval(w, which);
        int64_t t = nowNs();
        followServer(w);
        sayRemoved(w, t);
        int port = sound.askedPort.load();
        if (port != w.openedPort && !w.serverAway) openSource(w, port);
        watchSource(w, t);
        sayBack(w, t);
        hintAtSilence(w);
    }
    closeDevice(w);
    sound.closed.release();
}

// The first reading of a port, or of another one: the worker opens it.
void askFor(int port) {
    sound.askedPort.store(port);
    if (!sound.workerStarted.exchange(true)) {
        try {
            std::thread(work).detach();
        } catch (const std::system_error& e) {
            sayLine(std::string("no sound input (cannot start its thread: ") + e.what() +
                    "); the pictures go on in silence");
        }
    }
    sound.doorbell.release();
}

// PipeWire's socket is there (PIPEWIRE_REMOTE, else pipewire-0 in its
// runtime directory).
bool pipewireRunning() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string path = remote && *remote ? remote : "pipewire-0";
    if (path[0] != '/') {
        const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
        if (!dir || !*dir) dir = std::getenv("XDG_RUNTIME_DIR");
        if (!dir || !*dir) return false;
        path = std::string(dir) + "/" + path;
    }
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A silent reading: is the worker stuck waiting for the sound server? A
// PipeWire server that answered the start and then keeps the source's
// opening waiting lacks its session manager: without one no stream is ever
// connected to a source.
void noteSilentReading(int64_t t) {
    int64_t since = sound.serverCallSinceNs.load(std::memory_order_relaxed);
    if (since == 0 || t - since < kNoAnswerNs || sound.toldNoAnswer.load(std::memory_order_relaxed)) return;
    if (sound.toldNoAnswer.exchange(true)) return;
    if (sound.opening.load() && pipewireRunning())
        sayLine("PipeWire answers, but its session manager (WirePlumber) does not: no sound input is connected "
                "without one; the pictures go on in silence");
    else
        sayLine("the sound server does not answer; the pictures go on in silence");
}

}  // namespace

void captureDeliver(CaptureRing& ring, const uint8_t* frames, size_t bytes, int64_t nowNs) {
    constexpr size_t kMost = 8192;
    static const PcmFormat format{kCaptureRate, 16, false, kCaptureChannels};
    const size_t frameBytes = static_cast<size_t>(format.frameBytes());
    uint8_t readings[kMost];
    // Each capture's thread converts its own stream.
    thread_local Gain gain = gainStart(gainSetting, kCaptureRate);
    recordSound(frames, static_cast<int>(bytes / frameBytes), ring.written.load(std::memory_order_relaxed));
    for (size_t n = bytes / frameBytes; n > 0;) {
        size_t piece = n < kMost ? n : kMost;
        pcmReadings(frames, static_cast<int>(piece), format, readings, gain);
        ringWrite(ring, readings, static_cast<int>(piece), nowNs);
        frames += piece * frameBytes;
        n -= piece;
    }
}

void audioDeviceRemoved(uint32_t which) {
    // SDL reports the sources nobody opened as device 0: never ours, and
    // one must not overwrite a removal of ours not yet taken.
    if (which == 0) return;
    sound.removedDevice.store(which);
    sound.doorbell.release();
}

void audioShutdown() {
    if (!sound.workerStarted.load() || sound.ending.exchange(true)) return;
    sound.doorbell.release();
    (void)sound.closed.try_acquire_for(kCloseWait);
}

void audioChooseSource(const std::string& name, const std::string& label) {
    serverSource.chosen = true;
    serverSource.name = name;
    serverSource.label = label;
}

int64_t audioSoundIndex(int64_t atNs) { return ringPosition(sound.ring, atNs); }

int audioReading(uint16_t port, int64_t atNs) {
    if (port != sound.askedPort.load(std::memory_order_relaxed)) askFor(port);
    int64_t t = atNs == kReadNow ? nowNs() : atNs;
    int64_t pos = ringPosition(sound.ring, t);
    int reading = pos < 0 ? 128 : sound.ring.samples[pos & CaptureRing::kMask].load(std::memory_order_relaxed);
    if (pos < 0) noteSilentReading(t);
    if (!heardSound) {
        if (firstReadingNs < 0) firstReadingNs = t;
        if (reading != 128) {
            heardSound = true;
        } else if (t - firstReadingNs >= kSilenceHintNs) {
            heardSound = true;   // looked at once
            sound.onlySilence.store(true);
            sound.doorbell.release();
        }
    }
    return reading;
}

}  // namespace tonscape
