// What the desktop platform's modules share among themselves; the program
// never sees this (it sees platform.h only).
//
// Threads. The process's main thread serves the display (machine.cpp's
// service loop, video.cpp, events.cpp): the window, its events, the
// frames. The machine thread runs the program and everything it calls: the
// drawing operations (machine/graphics.cpp), kbhit and inp. The sound has a
// worker of its own (audio.cpp), the terminal a thread of its own
// (terminal.cpp), and our warnings a writer (quiet.cpp). The machine never
// waits for the others but for bounded hand-overs when the display opens and
// closes; they never wait for the machine.
#pragma once
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

#include "desktop/desktop.h"
#include "machine/graphics.h"
#include "machine/ring.h"

union SDL_Event;

namespace tonscape {

// The screen (machine/graphics.h) is the machine thread's alone. The main
// thread shows frames: copies of the screen that the machine hands over
// between two figures (machine/frame.h), never the screen itself, so no
// frame shows a figure half drawn and no memory is shared without a
// handover.
struct FrameHandover;
extern FrameHandover& machineFrames;
#ifdef TONSCAPE_COUNT_FIGURES
// Frames handed over while a figure was being drawn (the tests' figure
// probe; always 0 unless frames are taken where they must not be).
extern std::atomic<uint64_t> framesInsideFigures;
#endif

// The monotonic clock in nanoseconds: one cheap read (vDSO on Linux).
inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A key is waiting (pressed in the window or typed on the terminal, or the
// window was closed). Set by the main thread and the terminal's, read by
// kbhit on the machine thread, cleared when the display is given back;
// relaxed, since a key seen a few nanoseconds later is the same key.
extern std::atomic<bool> keyWaiting;

// Frames shown and the time spent making them, for the benchmark and the
// tests' probes. Written by the main thread, read by anyone.
struct FrameStats {
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> busyNs{0};
};
extern FrameStats frameStats;

// Whether the main thread presents frames (the benchmark's loop without
// them). Set by anyone, read by the main thread.
extern std::atomic<bool> presenting;

// Library noise (quiet.cpp). quietLibraries drops SDL's log; call it
// before any SDL initialisation. While any StderrMuted lives, on any thread,
// file descriptor 2 goes to /dev/null: what libraries print while SDL starts
// them (ALSA's probing, Mesa's and Wayland's warnings) does not reach the
// user.
void quietLibraries();
struct StderrMuted {
    StderrMuted();
    ~StderrMuted();
    StderrMuted(const StderrMuted&) = delete;
    StderrMuted& operator=(const StderrMuted&) = delete;
};
// One line "Tonscape: <text>" on the real standard error, muted or not, in
// one piece; from any thread, never waiting for standard error to take it
// (a line it cannot take is written later, or dropped).
void sayLine(const std::string& text);
// Waits, `wait` at most, until the lines said so far are written.
void sayLinesFinish(std::chrono::milliseconds wait);
// Once SDL captures through ALSA: ALSA's own messages (overruns and the
// like) go nowhere instead of to the terminal.
void silenceAlsa();

// The process's edges (process.cpp).
// The first thing main does: closed standard descriptors opened on
// /dev/null, then every signal's handling.
void processBegin();
// A signal has asked for the end of the run. From any thread.
bool endRequested();
// The window is open and the program drawing: from now on a signal that
// asks for the end ends the run as a key does (before, the process at once).
void processRunning();
// `handler` for `sig` (SA_RESTART, SIGTTOU blocked while it runs), unless
// the signal was ignored when the process started (it stays ignored): false
// then, and `previous` is left as it is.
bool catchSignal(int sig, void (*handler)(int), struct sigaction* previous = nullptr);
// Ends the process with `status`: standard output flushed and checked (a
// failed write, with `lastError` its errno if known, makes status 0 into 1
// and is said on standard error), our lines given a moment, then _exit.
[[noreturn]] void processEnd(int status, int lastError);

// Terminal (terminal.cpp). terminalBegin starts the terminal's thread when
// standard input is a terminal we are the foreground job of: non-canonical,
// no-echo mode, its keys set keyWaiting; terminalEnd puts the terminal back
// and ends the thread. Both from the machine thread.
void terminalBegin();
void terminalEnd();
// Puts the terminal back as it was, for good, from anywhere: a signal
// handler (async-signal-safe), an exit behind our back.
void terminalRestoreNow();

// Sound capture (audio.cpp); its own worker thread makes every SDL audio
// call, so none of these waits for the sound server.
// The reading of the input `port` names at `atNs` on the monotonic clock
// (kReadNow: now); the machine's inp. From the machine thread.
int audioReading(uint16_t port, int64_t atNs);
// A capture hands over interleaved 16-bit little-endian stereo at 48 kHz,
// whatever the source's own channels: the sound server makes a mono source
// stereo at its level, and the two are averaged here into readings, as a
// render reads a file. (Asked for mono, PipeWire's pulse server sums the
// channels of a stereo source instead of averaging them: twice the level.)
constexpr int kCaptureChannels = 2;
// One delivery of such frames into `ring` (from the capture's thread).
void captureDeliver(CaptureRing& ring, const uint8_t* frames, size_t bytes, int64_t nowNs);
// From then on the readings are of the sound server's source `name` (empty:
// the monitor of the default output), whatever the port; `label` names it
// in messages. Before the program starts.
void audioChooseSource(const std::string& name, const std::string& label);
// SDL reported SDL_AUDIODEVICEREMOVED for the capture device `which` (its
// event's `which`); from the main thread.
void audioDeviceRemoved(uint32_t which);
// The display is given back: the device is closed, waiting for it 100 ms at
// most (a sound server that does not answer keeps it; the process ends
// regardless). From the machine thread, once.
void audioShutdown();
// The hints SDL's audio reads (names for the mixers, monitors listed). Set
// from the main thread before the window opens as well, so that the sound
// worker's setting them later changes nothing the main thread may be
// reading (SDL's hints have no lock).
void audioHints();

// The window and its frames (video.cpp); main thread only.
// Opens the window (hidden until sized, then shown); false when there is
// no display, after saying why on stderr.
bool videoOpen();
void videoClose();
// One frame now, if the window shows anything and the newest frame (or a
// repaint the window needs) has anything new to show: only what changed is
// scaled and sent. kAtBlank when presenting it waited for the display's
// vertical blank (a renderer with vsync); the caller keeps to the refresh
// interval itself otherwise.
enum class Shown { kNothing, kShown, kAtBlank };
Shown videoFrame();
int64_t videoFrameIntervalNs();
// The same, for the machine thread's own timer: kept by the main thread.
extern std::atomic<int64_t> frameIntervalNs;
// The window's size changed, or it needs its picture placed or painted
// again (it was exposed, the renderer lost its textures).
void videoGeometryChanged();
void videoDisplayChanged();
void videoToggleFullScreen();
// The window's title follows the machine's speed.
void videoShowSpeed();

// Events and keys (events.cpp); main thread only.
// Sets up which events SDL keeps; call once the video is up.
void eventsBegin();
// Takes one event: keys, the close button, clicks, size changes.
void eventsHandle(const SDL_Event& event);

}  // namespace tonscape
