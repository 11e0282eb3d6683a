// The sound server through its PulseAudio interface (PulseAudio itself, or
// PipeWire's pipewire-pulse), with libpulse: what SDL cannot tell or do.
// The sources with their names, descriptions and monitors; the capture of a
// source by its name, or of the monitor of the default output, following
// the default output when the user changes it; the playback of a sound file
// with the moment each of its samples is heard; and the server itself, gone
// and back.
//
// Two ways in. pulseAskSources is one question, asked on the caller's thread
// and bounded in time. The rest is one connection kept for the run on
// libpulse's own thread (its threaded main loop), which every callback of
// its streams runs on; when the server goes away it connects again every
// 200 ms, and takes up what it was doing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/inputs.h"
#include "machine/ring.h"

namespace tonscape {

// How long a question may take: with the process's own start, --list-inputs
// answers within half a second, also when the server does not.
constexpr int64_t kServerAnswerNs = 450'000'000;

// ---------------------------------------------------------------- one question

struct ServerSources {
    enum Status { kAnswered, kNoServer, kNoAnswer };
    Status status = kNoServer;
    // Not answered: what to say (a line without "Tonscape: " and "\n").
    std::string problem;
    // In the server's order, which is SDL's: the place is the -P number.
    std::vector<SourceInfo> sources;
    // The default output's description: the music's source is its monitor.
    std::string musicOutput;
    // Whether any output has a stream playing (not paused) into it.
    bool outputsPlay = false;
};

// Connects, asks for the sources and the defaults, and disconnects, within
// `timeoutNs`. Any thread.
ServerSources pulseAskSources(int64_t timeoutNs);

// ---------------------------------------------------------------- the connection kept

enum class ServerState {
    kNotYet,   // not connected yet (or never asked to)
    kUp,       // connected
    kGone,     // was connected, or was tried, and is not: connecting again
};

// Starts the connection for the run (once; later calls do nothing). Never
// waits for the server.
void pulseKeep();
ServerState pulseServerState();
// How many times a connection that was up has been lost, so that a server
// gone and back between two looks at its state is still seen to have gone.
int pulseServerLosses();

// Captures the source named `name` (empty: the monitor of the default
// output, following it) into `ring`, as readings at 48 kHz (captureDeliver), from
// now to the end of the run; a source that goes away is taken up again when
// it is back, and so is the capture after the server comes back. The ring is
// started and silenced on libpulse's thread only.
void pulseCapture(const std::string& name, CaptureRing& ring);
// What the capture takes now, as messages name it ("" before it knows).
std::string pulseCaptureLabel();

// A sound file's way to the default output. The feed's functions run on
// libpulse's thread.
struct PlaybackFeed {
    int channels = 2;   // interleaved 16-bit frames at 48 kHz
    // Where a new stream starts: the file's frame now.
    int64_t (*startFrame)() = nullptr;
    // Up to maxFrames frames from frame `from` on; how many there were, or
    // -1 when `from` is the end of the sound: the stream is drained then, so
    // that its last frames are played even below the server's start level.
    int (*pull)(int64_t from, int16_t* out, int maxFrames) = nullptr;
    // The frame heard at nowNs, as the server says (the output's latency
    // accounted for); called every few milliseconds while it plays.
    void (*heard)(int64_t nowNs, int64_t frame) = nullptr;
    // The stream is gone with the server: the file keeps its own time.
    void (*lost)() = nullptr;
};
// Plays the feed from now on, again after the server comes back.
void pulsePlay(const PlaybackFeed& feed);

}  // namespace tonscape
