// The video's file and the signals that end a render (output.h).
#include "render/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include <pthread.h>

namespace tonscape {

volatile std::sig_atomic_t endSignal = 0;

namespace {

std::string finalPath, temporaryPath;
bool outputExisted = false;
// The temporary file's name for the handlers, which may not touch a
// std::string. Empty when there is nothing to remove.
char temporaryName[PATH_MAX + 64] = {};

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default action ends the process (the real-time
// ones are added below). SIGKILL cannot be caught: it leaves the file.
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGSEGV,
                                 SIGUSR1, SIGUSR2, SIGPIPE,   SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                 SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
constexpr int64_t kSameRequestNs = 1'000'000'000;
int64_t firstRequestNs = 0;

int64_t signalClockNs() {
    struct timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);   // async-signal-safe
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

[[noreturn]] void dieOf(int sig) {
    if (temporaryName[0]) unlink(temporaryName);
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

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string cannotWrite(const std::string& output, int err) {
    const std::string folder = folderOf(output);
    const std::string head = "cannot write " + output + ": ";
    switch (err) {
    case ENOENT:
    case ENOTDIR: return head + "there is no folder " + folder;
    case EACCES:
    case EPERM: return head + "no right to write in " + folder;
    case EROFS: return head + folder + " is on a read-only file system";
    default: return head + std::strerror(err);
    }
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
    for (int sig : kEndSignals) handle(sig, onEndSignal);
    for (int sig : kFatalSignals) handle(sig, onFatalSignal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) handle(sig, onFatalSignal);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat st;
    return stat(b.c_str(), &st) == 0 && sameAsStat(a, st);
}

bool outputBegin(const std::string& output, const std::string& input, std::string& error) {
    struct stat st;
    outputExisted = stat(output.c_str(), &st) == 0;
    if (outputExisted && S_ISDIR(st.st_mode)) {
        error = "cannot write " + output + ": it is a folder";
        return false;
    }
    struct stat in;
    bool inputKnown = input == "-" ? fstat(STDIN_FILENO, &in) == 0 : stat(input.c_str(), &in) == 0;
    if (inputKnown && sameAsStat(output, in)) {
        error = "the output " + output + " is the input itself: give another --output=FILE";
        return false;
    }
    // .NAME.XXXXXX.part beside the output: the same file system, so the
    // rename at the end replaces the output in one step.
    const std::string folder = folderOf(output);
    const std::string base = output.substr(output.rfind('/') + 1);
    std::string name = (output.find('/') == std::string::npos ? "" : folder + "/") + "." + base + ".XXXXXX.part";
    if (name.size() >= sizeof temporaryName) {
        error = cannotWrite(output, ENAMETOOLONG);
        return false;
    }
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd = mkstemps(buffer.data(), 5);
    if (fd < 0) {
        error = cannotWrite(output, errno);
        return false;
    }
    std::memcpy(temporaryName, buffer.data(), buffer.size());
    // The video gets the permissions any new file gets, not mkstemp's 0600.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    finalPath = output;
    temporaryPath = buffer.data();
    return true;
}

const std::string& outputTemporary() { return temporaryPath; }

bool outputExistedBefore() { return outputExisted; }

bool outputCommit(std::string& error) {
    int fd = open(temporaryPath.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && fsync(fd) == 0;
    int err = errno;
    if (fd >= 0) close(fd);
    if (!synced || rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
        error = cannotWrite(finalPath, synced ? errno : err);
        outputDiscard();
        return false;
    }
    temporaryName[0] = '\0';
    temporaryPath.clear();
    return true;
}

void outputDiscard() {
    if (temporaryPath.empty()) return;
    temporaryName[0] = '\0';
    unlink(temporaryPath.c_str());
    temporaryPath.clear();
}

}  // namespace tonscape
