// The render's descriptors and signals (output.h).
#include "render/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <pthread.h>

#include "media/output_file.h"

namespace tonscape {

volatile std::sig_atomic_t endSignal = 0;

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default action ends the process (the real-time
// ones are added below). SIGKILL cannot be caught: an unnamed file goes
// with the process, a named one stays.
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGSEGV,
                                 SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                 SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
constexpr int64_t kSameRequestNs = 1'000'000'000;
int64_t firstRequestNs = 0;

int64_t signalClockNs() {
    struct timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);   // async-signal-safe
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

[[noreturn]] void dieOf(int sig) {
    outputFileRemoveNow();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void onEndSignal(int sig) {
    int64_t now = signalClockNs();
    if (!endSignal) {
        endSignal = sig;
        firstRequestNs = now;
        return;
    }
    if (now - firstRequestNs >= kSameRequestNs) dieOf(sig);
}

void onFatalSignal(int sig) { dieOf(sig); }

// A signal ignored when the process started (nohup's SIGHUP, a script's
// background jobs' SIGINT) stays ignored.
void handle(int sig, void (*handler)(int)) {
    struct sigaction now{};
    if (sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) return;
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

bool sameAsStat(const std::string& path, const struct stat& other) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

}  // namespace

void outputGuardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: this one, while those below are open.
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void outputGuardSignals() {
    signal(SIGPIPE, SIG_IGN);
    for (int sig : kEndSignals) handle(sig, onEndSignal);
    for (int sig : kFatalSignals) handle(sig, onFatalSignal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) handle(sig, onFatalSignal);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat st;
    return stat(b.c_str(), &st) == 0 && sameAsStat(a, st);
}

std::string outputIsInput(const std::string& output, const std::string& input) {
    struct stat in;
    bool inputKnown = input == "-" ? fstat(STDIN_FILENO, &in) == 0 : stat(input.c_str(), &in) == 0;
    if (inputKnown && sameAsStat(output, in))
        return "the output " + output + " is the input itself: give another --output=FILE";
    return "";
}

}  // namespace tonscape
