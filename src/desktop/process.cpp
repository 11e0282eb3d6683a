// The process's edges: its standard descriptors, every signal whose default
// action would end it, and its end.
//
//   - At the start (the first thing main does, before any library opens a
//     file), descriptors 0, 1 and 2 that are closed are opened on /dev/null,
//     so that no library's descriptor (the display's connection, say) takes
//     their place and receives the banner or the libraries' chatter.
//   - The signals that ask for the end (SIGINT, SIGTERM, SIGHUP, SIGUSR1,
//     SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the
//     real-time ones) end the run as a key does: kbhit sees them. Before the
//     window opens (waiting for a sound file's first bytes, say) the program
//     has not started: they end the process at once, as by default. Faults and
//     limits (SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS,
//     SIGTRAP, SIGXCPU, SIGXFSZ) put the terminal right, then do what they
//     did before (their default action, or a sanitizer's report). SIGPIPE is
//     ignored: a write to a pipe nobody reads fails, and the writer handles
//     the failure. A signal ignored when the process started stays ignored,
//     as nohup and a script's background jobs ask.
//   - At the end, standard output is flushed and checked: a write that
//     failed (a full disk, a closed pipe) turns a successful run's status
//     into 1, with a line on standard error.
//
// Handlers run on whichever thread the signal finds; they touch atomics and
// async-signal-safe calls only, and leave errno as they found it.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "desktop/internal.h"
#include "machine/standard_output.h"

namespace tonscape {

namespace {

// When the first request to end came (monotonic, ns), 0 before any. One
// value that every handler sets and reads at once, so that two handlers
// running together on two threads agree on which request was first.
std::atomic<int64_t> firstRequestNs{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "read and set from signal handlers");

// Copies of a request that arrive together (timeout(1) signals the process
// and its group at once; a terminal's Ctrl+C reaches every process in the
// foreground group) are the same request. One that comes more than this
// after the first, with the program still not ended, ends it the way the
// signal would have, the terminal put right first.
constexpr int64_t kSameRequestNs = 1'000'000'000;

constexpr int kRequestSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM,
                                   SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
                                   SIGSTKFLT,
#endif
};
constexpr int kFaultSignals[] = {SIGQUIT, SIGILL, SIGABRT, SIGBUS,  SIGFPE,
                                 SIGSEGV, SIGSYS, SIGTRAP, SIGXCPU, SIGXFSZ};
// What each fault did before: read by its handler, written before the
// handler is installed, while the process has one thread.
struct sigaction previousFault[std::size(kFaultSignals)];

// How long the end gives our last lines to reach standard error.
constexpr auto kLastLinesWait = std::chrono::milliseconds(200);

int64_t signalClockNs() {
    struct timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);   // async-signal-safe
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Until the window opens the program has not started: a request to end
// ends the process at once, the signal's own way, with no banner.
std::atomic<bool> running{false};

void onRequest(int sig) {
    int savedErrno = errno;
    if (!running.load(std::memory_order_relaxed)) {
        terminalRestoreNow();
        signal(sig, SIG_DFL);
        raise(sig);   // blocked in here: it ends the process on return
        errno = savedErrno;
        return;
    }
    int64_t now = std::max<int64_t>(signalClockNs(), 1);
    int64_t first = 0;
    if (!firstRequestNs.compare_exchange_strong(first, now) && now - first >= kSameRequestNs) {
        terminalRestoreNow();
        signal(sig, SIG_DFL);
        raise(sig);   // blocked in here: it ends the process on return
    }
    errno = savedErrno;
}

// A fault the processor raised at an instruction (rather than a signal
// sent): returning runs the instruction again, which faults for real for
// whoever handles it now, so that a sanitizer's report or a core dump shows
// the place of the fault.
bool faultAtAnInstruction(int sig, const siginfo_t* info) {
    return info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
}

void onFault(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    terminalRestoreNow();
    for (size_t i = 0; i < std::size(kFaultSignals); ++i)
        if (kFaultSignals[i] == sig) sigaction(sig, &previousFault[i], nullptr);
    if (!faultAtAnInstruction(sig, info)) raise(sig);
    errno = savedErrno;
}

void openOnDevNull(int fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return;
    // The lowest free descriptor, which is this one while those below are open.
    int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
    }
}

}  // namespace

namespace {

bool ignoredNow(int sig) {
    struct sigaction now{};
    return sigaction(sig, nullptr, &now) != 0 || (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN);
}

// The terminal may be put right from a handler while the process is behind
// the shell: SIGTTOU, blocked while a handler runs, cannot stop it there.
struct sigaction handlerAction(int flags) {
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGTTOU);
    sa.sa_flags = flags;
    return sa;
}

}  // namespace

bool catchSignal(int sig, void (*handler)(int), struct sigaction* previous) {
    if (ignoredNow(sig)) return false;
    struct sigaction sa = handlerAction(SA_RESTART);
    sa.sa_handler = handler;
    return sigaction(sig, &sa, previous) == 0;
}

void processBegin() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) openOnDevNull(fd);
    signal(SIGPIPE, SIG_IGN);
    for (int sig : kRequestSignals) catchSignal(sig, onRequest);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catchSignal(sig, onRequest);
    for (size_t i = 0; i < std::size(kFaultSignals); ++i) {
        int sig = kFaultSignals[i];
        if (ignoredNow(sig) || sigaction(sig, nullptr, &previousFault[i]) != 0) continue;
        struct sigaction sa = handlerAction(SA_SIGINFO | SA_RESETHAND | SA_NODEFER);
        sa.sa_sigaction = onFault;
        sigaction(sig, &sa, nullptr);
    }
}

void processRunning() { running.store(true); }

bool endRequested() { return firstRequestNs.load(std::memory_order_relaxed) != 0; }

void processEnd(int status, int lastError) {
    std::string line;
    if (!standardOutputFlushed(lastError, line)) {
        sayLine(line);
        if (status == 0) status = 1;
    }
    std::fflush(stderr);
    sayLinesFinish(kLastLinesWait);
    _exit(status);
}

}  // namespace tonscape
