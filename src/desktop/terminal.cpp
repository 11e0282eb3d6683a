// The terminal the program was started from, and the signals that end a
// run. While drawing, a key typed on the terminal ends the run like a key in
// the window: standard input goes to non-canonical, no-echo mode so that a
// single key is visible at once (and is not echoed over the user's screen),
// and the key itself is left unread, for the shell, as DOS left it in the
// keyboard buffer. The terminal's mode is restored on every way out: the
// normal end, exit, a fatal signal, and while the program is stopped.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "desktop/internal.h"

namespace tonscape {

volatile std::sig_atomic_t endRequested = 0;

namespace {

struct termios savedMode;
volatile std::sig_atomic_t modeChanged = 0;
bool handlersInstalled = false;
bool atexitRegistered = false;

// The signals that end a run the normal way, and the fatal ones after which
// only the terminal is put right before the signal does what it did before.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV};
struct sigaction previousEnd[3], previousFatal[6], previousStop, previousCont;

void restoreMode() {
    if (modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

void applyMode() {
    struct termios raw = savedMode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// When the first request to end came (monotonic, ns); read and written in
// the handler only.
int64_t firstRequestNs = 0;

int64_t signalClockNs() {
    struct timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);   // async-signal-safe
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Copies of a request that arrive together (timeout(1) signals the process
// and its group at once; a terminal's Ctrl+C reaches every process in the
// foreground group) are the same request. One that comes more than this
// after the first, with the program still not ended, ends it the way the
// signal would have, the terminal put right first.
constexpr int64_t kSameRequestNs = 1'000'000'000;

void onEndSignal(int sig) {
    int64_t now = signalClockNs();
    if (!endRequested) {
        endRequested = 1;
        firstRequestNs = now;
        return;
    }
    if (now - firstRequestNs < kSameRequestNs) return;
    restoreMode();
    signal(sig, SIG_DFL);
    raise(sig);
}

void onFatalSignal(int sig) {
    restoreMode();
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
        if (kFatalSignals[i] == sig) sigaction(sig, &previousFatal[i], nullptr);
    raise(sig);
}

// Ctrl+Z: the shell gets its terminal back as it was; on resuming, the
// drawing mode comes back.
void onStop(int) {
    restoreMode();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

void onContinue(int) {
    if (modeChanged && tcgetpgrp(STDIN_FILENO) == getpgrp()) applyMode();
    struct sigaction sa{};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
}

void install(int sig, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, previous);
}

void atExit() { restoreMode(); }

// Standard input is a terminal and we are its foreground job (a background
// job that touched the terminal's mode would be stopped by SIGTTOU).
bool foregroundTerminal() {
    return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

}  // namespace

void terminalBegin() {
    endRequested = 0;
    if (!handlersInstalled) {
        for (size_t i = 0; i < std::size(kEndSignals); ++i)
            install(kEndSignals[i], onEndSignal, SA_RESTART, &previousEnd[i]);
        handlersInstalled = true;
    }
    if (modeChanged || !foregroundTerminal()) return;
    if (tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
    if (!atexitRegistered) {
        std::atexit(atExit);
        atexitRegistered = true;
    }
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
        install(kFatalSignals[i], onFatalSignal, SA_RESETHAND | SA_NODEFER, &previousFatal[i]);
    install(SIGTSTP, onStop, SA_RESTART, &previousStop);
    install(SIGCONT, onContinue, SA_RESTART, &previousCont);
    modeChanged = 1;
    applyMode();
}

void terminalEnd() {
    if (modeChanged) {
        restoreMode();
        modeChanged = 0;
        for (size_t i = 0; i < std::size(kFatalSignals); ++i)
            sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
        sigaction(SIGTSTP, &previousStop, nullptr);
        sigaction(SIGCONT, &previousCont, nullptr);
    }
    if (handlersInstalled) {
        for (size_t i = 0; i < std::size(kEndSignals); ++i)
            sigaction(kEndSignals[i], &previousEnd[i], nullptr);
        handlersInstalled = false;
    }
}

void terminalRestore() { restoreMode(); }

bool terminalKeyWaiting() {
    if (!modeChanged) return false;
    struct pollfd p{STDIN_FILENO, POLLIN, 0};
    // A hung-up terminal counts too: nobody is left to press a key.
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace tonscape
