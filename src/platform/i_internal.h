// What the real platform's modules share among themselves; the program
// never sees this (it sees platform.h only).
#pragma once
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

#include "platform/surface.h"

namespace tonscape {

// The screen: what the drawing operations draw on and the window shows.
extern Surface screen;

// The monotonic clock in nanoseconds: one cheap read (vDSO on Linux).
inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Library noise (i_quiet.cpp). quietLibraries drops SDL's log; call it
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
// one piece; from any thread.
void sayLine(const std::string& text);
// Once SDL captures through ALSA: ALSA's own messages (overruns and the
// like) go nowhere instead of to the terminal.
void silenceAlsa();

// Terminal and signals (i_terminal.cpp).
// Set by SIGINT, SIGTERM and SIGHUP: the run should end.
extern volatile std::sig_atomic_t endRequested;
// Non-canonical, no-echo standard input when it is the terminal the program
// runs in the foreground of; the signal handlers; restoring on every way out.
void terminalBegin();
void terminalEnd();
// A byte typed on that terminal is waiting (it is left unread).
bool terminalKeyWaiting();

// Sound capture (i_audio.cpp); its own worker thread makes every SDL audio
// call, so neither of these waits for the sound server.
// SDL reported SDL_AUDIODEVICEREMOVED for the capture device `which` (its
// event's `which`); from the event thread.
void audioDeviceRemoved(uint32_t which);
// The display is given back: the device is closed, waiting for it 100 ms at
// most (a sound server that does not answer keeps it; the process ends
// regardless). From the thread that reads the sound, once.
void audioShutdown();

// Presentation (i_video.cpp), exposed for the benchmark: one frame now.
// Returns false when there is no window to present to.
bool presentNow();
// Whether kbhit presents at all (the benchmark's loop without it).
void setPresentation(bool on);

}  // namespace tonscape
