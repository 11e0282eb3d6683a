// What the desktop program's two displays share: the SDL window (video.cpp,
// events.cpp) and the terminal display (tty/). The machine, its frames and
// keys, the warnings, the process's edges and the terminal's own thread live
// here, where both reach them; neither display includes the other's headers.
#pragma once
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/platform_options.h"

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

// The program's modes, switched live (machine.cpp). Ctrl+1 ... Ctrl+4 ask
// for Rectangle, Ellipse, Grafitti, Concrete Jungle ('r', 'e', 'g', 'j'),
// Ctrl+0 for the fill toggled ('0'): the program is started afresh with
// that flag after its own, on the same display. Atomics only: from any
// thread.
void askForMode(char flag);
// What the keys have asked for and the machine not yet taken: the mode
// ('r' ... 'j', or 0) and whether the fill is toggled.
char modeAsked();
bool fillAsked();

// The screenshot (Ctrl+F5, screenshot.cpp): a copy of the shown picture,
// written as two PNG files in the user's pictures folder on a thread of its
// own, so the caller never loses a frame; what is written is said in one
// line. From the thread that owns `shown`.
struct ShownFrame;
void screenshotSave(const ShownFrame& shown);

// Frames shown and the time spent making them, for the benchmark and the
// tests' probes. Written by the main thread, read by anyone.
struct FrameStats {
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> busyNs{0};
};
extern FrameStats frameStats;

// The display's frame interval, for the machine thread's own timer: kept
// by the main thread.
extern std::atomic<int64_t> frameIntervalNs;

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
// While held, the lines wait (the terminal display draws on the terminal
// they would go to); let go, they are written.
void sayLinesHeld(bool held);
// Waits, `wait` at most, until the lines said so far are written.
void sayLinesFinish(std::chrono::milliseconds wait);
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

// The terminal as a screen (the terminal display). Given before
// terminalBegin, the terminal's thread works on `fd` (the controlling
// terminal, blocking) instead of standard input: it reads every byte the
// terminal sends and hands it to `input` (keys and the answers to our
// questions alike; `input(nullptr, 0)` once a lone escape has waited long
// enough to be the Escape key), writes `enter` each time it takes the
// terminal for drawing and `leave` each time it gives it back (Ctrl+Z, the
// end, and a fault's handler, where it must be async-signal-safe: so plain
// strings). `taken` is called on the terminal's thread just after it takes
// the terminal (true) and just before it gives it back (false).
struct TerminalScreen {
    int fd = -1;
    const char* enter = "";
    const char* leave = "";
    void (*input)(const char* bytes, size_t n) = nullptr;
    bool (*escapePending)() = nullptr;
    void (*taken)(bool ours) = nullptr;
    // Called on the terminal's thread just after `leave` is written: answers
    // still on their way may be read from `fd` and handed to `input` here,
    // so that they do not reach the shell. Null: nothing to wait for.
    void (*left)() = nullptr;
};
void terminalUseAsScreen(const TerminalScreen& screen);
// The terminal is in the drawing mode now. Any thread.
bool terminalTaken();
// The whole of `text` to the screen's terminal, waiting for it to take it.
void terminalWrite(const char* text);

// The terminal display (tty/), chosen with --terminal. All on the main
// thread, which serves it as it serves the window.
// Reads --terminal's way: 0 to go on, or the status to end with now (a bad
// value, said on standard error).
int readTerminalOption(const PlatformArgs& args);
bool terminalDisplayChosen();
// Opens the terminal and learns what it can show; false after saying why.
bool terminalDisplayOpen();
// Frames until `closing` says the machine wants the display back.
void terminalDisplayServe(bool (*closing)());
void terminalDisplayClose();

}  // namespace tonscape
