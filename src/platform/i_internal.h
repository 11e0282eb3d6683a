// What the real platform's modules share among themselves; the program
// never sees this (it sees platform.h only).
#pragma once
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>

#include "platform/surface.h"

namespace tonscape {

// The screen: what the drawing operations draw on and the window shows.
extern Surface screen;

#ifdef TONSCAPE_COUNT_FIGURES
// Figures drawn so far, in a build for the tests only (i_graphics.cpp).
extern std::atomic<uint64_t> figuresDrawn;
#endif

// The monotonic clock in nanoseconds: one cheap read (vDSO on Linux).
inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Library noise (i_quiet.cpp). quietLibraries drops SDL's log; call it
// before any SDL initialisation. A StderrMuted sends file descriptor 2 to
// /dev/null for its lifetime: what libraries print while SDL starts them
// (ALSA's probing, Mesa's and Wayland's warnings) does not reach the user.
void quietLibraries();
struct StderrMuted {
    StderrMuted();
    ~StderrMuted();
    StderrMuted(const StderrMuted&) = delete;
    StderrMuted& operator=(const StderrMuted&) = delete;
    int saved = -1;
};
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

// Sound capture (i_audio.cpp).
// The opened capture device, 0 when none: the event pump matches removals.
uint32_t audioDeviceId();
void audioDeviceRemoved();
void audioClose();

// Presentation (i_video.cpp), exposed for the benchmark: one frame now.
// Returns false when there is no window to present to.
bool presentNow();
// Whether kbhit presents at all (the benchmark's loop without it).
void setPresentation(bool on);

}  // namespace tonscape
