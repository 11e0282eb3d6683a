// The terminal the program was started from. While drawing, a key typed on
// it ends the run like a key in the window: standard input goes to
// non-canonical, no-echo mode so that a single key is visible at once (and
// is not echoed over the user's screen), and the key itself is left unread,
// for the shell, as DOS left it in the keyboard buffer.
//
// This file owns the terminal's thread. Started when a run begins on a
// terminal the process is the foreground job of, it sets the drawing mode,
// watches for a key, gives the shell its terminal back as it was on Ctrl+Z
// and takes it again once continued in the foreground, and puts it back at
// the end. It waits for nothing but the terminal and its wake-up pipe, so
// the terminal's keys work whatever the display does; the handlers of
// SIGTSTP and SIGCONT only note what happened and wake it, so every change
// of the mode happens on this one thread, in order. A run started in the
// background leaves the terminal alone.
//
// The mode is one atomic, so that a fault's handler on any thread can put
// the terminal right (terminalRestoreNow) without racing the thread.
//
// For the terminal display (tty/) the thread serves a screen: it works on
// the controlling terminal, reads everything typed on it (the display's
// keys and the answers to its questions), and sets and puts back the full
// screen's modes along with the terminal's own.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>
#include <thread>

#include "desktop/internal.h"

namespace tonscape {

namespace {

enum Mode : int {
    kNotOurs,   // no terminal, or not ours: nothing to put back
    kCooked,    // ours, as it was (not yet drawing, stopped, behind the shell)
    kRaw,       // ours, in the drawing mode
    kClosed,    // put back for good
};
std::atomic<int> mode{kNotOurs};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read and set from signal handlers");
// The thread is between taking kRaw and setting the terminal: whoever puts
// the mode back meanwhile waits for it, or the raw mode would land after.
std::atomic<bool> applying{false};
// The settings before the run: written before `mode` leaves kNotOurs,
// only read from then on.
struct termios savedMode;

// What the handlers and terminalEnd tell the thread.
std::atomic<bool> stopAsked{false};   // Ctrl+Z (SIGTSTP)
std::atomic<bool> continued{false};   // SIGCONT
std::atomic<bool> ending{false};
// The thread's wake-up pipe, non-blocking both ends: made once and never
// closed, since a handler may write to it at any moment.
std::atomic<int> wakeWrite{-1};
int wakeRead = -1;

std::thread server;
// The terminal worked on: standard input, or the screen's.
int fd = STDIN_FILENO;
TerminalScreen shownOn;
bool asScreen = false;
bool stderrHere = false;   // standard error is the screen's terminal
bool stopCaught = false, continueCaught = false;
struct sigaction previousStop, previousCont;

// Behind the shell, the thread looks this often whether it has the
// terminal again (a job brought back without SIGCONT).
constexpr int kBehindTheShellMs = 250;

void wake() {
    int fd = wakeWrite.load();
    char byte = 0;
    if (fd >= 0 && write(fd, &byte, 1) < 0) {
        // A full pipe wakes the thread all the same.
    }
}

bool foreground() { return tcgetpgrp(fd) == getpgrp(); }

// The whole string, as far as the terminal takes it; async-signal-safe.
void writeAll(const char* text) {
    size_t left = 0;
    while (text[left]) ++left;
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void setRaw() {
    struct termios raw = savedMode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    if (asScreen) {
        if (stderrHere) sayLinesHeld(true);
        writeAll(shownOn.enter);
        if (shownOn.taken) shownOn.taken(true);
    }
}

// A screen's terminal stopped with Ctrl+S, or behind with our frames,
// would hold its leaving up: output goes on, what is queued is dropped (the
// leaving ends a sequence cut short). Async-signal-safe.
void outputGoesOn() {
    // TCOON alone undoes only a TCOOFF; after one it restarts any stop.
    tcflow(fd, TCOOFF);
    tcflow(fd, TCOON);
    tcflush(fd, TCOFLUSH);
}

void putBack() {
    if (asScreen) {
        outputGoesOn();
        if (shownOn.taken) shownOn.taken(false);
        writeAll(shownOn.leave);
        if (shownOn.left) shownOn.left();
    }
    tcsetattr(fd, TCSANOW, &savedMode);
    if (asScreen && stderrHere) sayLinesHeld(false);
}

// The thread's: the drawing mode, if the terminal is ours and as it was
// (or `again`: once more, since a stop may have let the shell change it).
void takeRaw(bool again) {
    applying.store(true);
    int expected = kCooked;
    if (mode.compare_exchange_strong(expected, kRaw) || (again && expected == kRaw)) setRaw();
    applying.store(false);
}

// The thread's: the settings as they were.
void giveBack() {
    int expected = kRaw;
    if (mode.compare_exchange_strong(expected, kCooked)) putBack();
}

void onStop(int) {
    int savedErrno = errno;
    stopAsked.store(true);
    wake();
    errno = savedErrno;
}

void onContinue(int) {
    int savedErrno = errno;
    continued.store(true);
    wake();
    errno = savedErrno;
}

// Ctrl+Z: the shell gets its terminal back as it was, then the process
// stops as SIGTSTP stops it. It goes on from here once continued, or at
// once where nothing may stop it (an orphaned process group).
void stopHere() {
    giveBack();
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGTSTP, &byDefault, nullptr);
    raise(SIGTSTP);
    catchSignal(SIGTSTP, onStop);
}

void drain(int from) {
    char bytes[64];
    while (read(from, bytes, sizeof bytes) > 0) {
    }
}

// A screen's: what the terminal sent, handed to the display. False once
// it has hung up, which ends the run as a key does.
bool readScreenInput() {
    char bytes[4096];
    ssize_t n = read(fd, bytes, sizeof bytes);
    if (n > 0) shownOn.input(bytes, static_cast<size_t>(n));
    if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) return true;
    keyWaiting.store(true, std::memory_order_relaxed);
    return false;
}

// How long a lone escape waits for the rest of a sequence before it is the
// Escape key (a sequence split by a slow link arrives within this).
constexpr int kLoneEscapeMs = 150;

void serve() {
    // Putting the mode back from behind the shell (a job continued in the
    // background) must not stop the process with SIGTTOU.
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, nullptr);
    bool watching = true;   // no key seen yet
    while (!ending.load()) {
        if (stopAsked.exchange(false)) stopHere();
        bool again = continued.exchange(false);
        bool front = foreground();
        if (front) takeRaw(again);
        bool keys = watching && front && mode.load() == kRaw;
        bool escape = asScreen && keys && shownOn.escapePending && shownOn.escapePending();
        struct pollfd p[2] = {{wakeRead, POLLIN, 0}, {fd, POLLIN, 0}};
        int ready = poll(p, keys ? 2 : 1, !front ? kBehindTheShellMs : escape ? kLoneEscapeMs : -1);
        if (ready < 0) continue;
        if (p[0].revents) drain(wakeRead);
        if (asScreen && keys) {
            if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) watching = readScreenInput();
            else if (escape && ready == 0) shownOn.input(nullptr, 0);
            continue;
        }
        // A hung-up terminal counts too: nobody is left to press a key.
        if (keys && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) && foreground()) {
            keyWaiting.store(true, std::memory_order_relaxed);
            watching = false;
        }
    }
    giveBack();
    mode.store(kClosed);
}

bool makeWakePipe() {
    if (wakeWrite.load() >= 0) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wakeRead = fds[0];
    wakeWrite.store(fds[1]);
    return true;
}

void releaseSignals() {
    if (stopCaught) sigaction(SIGTSTP, &previousStop, nullptr);
    if (continueCaught) sigaction(SIGCONT, &previousCont, nullptr);
    stopCaught = continueCaught = false;
}

}  // namespace

void terminalUseAsScreen(const TerminalScreen& given) {
    shownOn = given;
    fd = given.fd;
    asScreen = true;
    // The screen is the controlling terminal: standard error is it when it
    // is a terminal of this session.
    stderrHere = isatty(STDERR_FILENO) && tcgetsid(STDERR_FILENO) == getsid(0);
}

bool terminalTaken() { return mode.load() == kRaw; }

void terminalWrite(const char* text) { writeAll(text); }

void terminalBegin() {
    if (mode.load() != kNotOurs || !isatty(fd) || !foreground()) return;
    if (tcgetattr(fd, &savedMode) != 0 || !makeWakePipe()) return;
    ending.store(false);
    stopAsked.store(false);
    continued.store(false);
    mode.store(kCooked);
    stopCaught = catchSignal(SIGTSTP, onStop, &previousStop);
    continueCaught = catchSignal(SIGCONT, onContinue, &previousCont);
    try {
        server = std::thread(serve);
    } catch (const std::system_error& e) {
        releaseSignals();
        mode.store(kNotOurs);
        sayLine(std::string("keys on the terminal do not end the run (cannot start its thread: ") + e.what() + ")");
    }
}

void terminalEnd() {
    if (!server.joinable()) return;
    ending.store(true);
    wake();
    server.join();
    releaseSignals();
}

void terminalRestoreNow() {
    int was = mode.exchange(kClosed);
    if (was != kRaw) return;
    // The thread may be setting the raw mode this moment: let it finish
    // first (a bounded wait, since this handler may have interrupted it).
    for (int i = 0; i < 50 && applying.load(); ++i) {
        struct timespec ms{0, 1'000'000};
        nanosleep(&ms, nullptr);
    }
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &before);
    if (asScreen) {
        outputGoesOn();
        writeAll(shownOn.leave);
    }
    tcsetattr(fd, TCSANOW, &savedMode);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace tonscape
