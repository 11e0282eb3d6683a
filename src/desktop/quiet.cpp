// Keeping the libraries' own chatter off the user's terminal, and our own
// one-line warnings on it without ever waiting for it: standard output
// carries only what the program prints, standard error only our lines.
//
// File descriptor 2 is the whole process's, and the sound worker may mute
// it while the window's thread does too (or stay inside a muted call for as
// long as a sound server does not answer): the mute is counted, the first
// StderrMuted sends descriptor 2 to /dev/null, the last one brings it back.
//
// Our lines go through a queue to a writer thread of their own, started by
// the first line, which writes them to a copy of the real standard error:
// the thread that warns (the machine thread, the sound worker, the window's)
// never waits for a standard error that takes nothing (a pipe nobody reads,
// a terminal stopped with Ctrl+S). Lines beyond the queue's bound are
// dropped; at the end the process gives the writer a moment to finish.
// While the terminal display draws on the terminal standard error goes to,
// the lines wait, and come once the terminal is given back.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <SDL.h>

#include "desktop/internal.h"
#include "machine/shown.h"

namespace tonscape {

namespace {
void dropLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA's error handler type is variadic; a handler that ignores everything.
extern "C" void alsaQuiet(const char*, int, const char*, int, const char*, ...) {}
using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);

// Held only around the descriptor juggling, never across a library call.
std::mutex muteLock;
int muteDepth = 0;        // StderrMuted objects alive, on any thread
int savedStderr = -1;     // the real standard error while muted, else -1

// Our lines on their way out. `lock` is never held across a write.
struct Lines {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> waiting;
    bool writing = false;         // the writer is writing a line it took
    bool writerStarted = false;
    bool held = false;            // the terminal they would go to is drawn on
    int fd = -1;                  // our own copy of the real standard error
};
// Never destroyed: the writer may be inside a write when the process ends.
Lines& lines = *new Lines;
// A standard error stuck for this many lines takes no more.
constexpr size_t kMostWaiting = 32;

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;   // a closed pipe, a full disk: the line is lost
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// The writer thread: a line at a time, as long as the process lives.
void writeLines() {
    std::unique_lock hold(lines.lock);
    for (;;) {
        lines.changed.wait(hold, [] { return !lines.waiting.empty() && !lines.held; });
        std::string line = std::move(lines.waiting.front());
        lines.waiting.pop_front();
        lines.writing = true;
        hold.unlock();
        writeAll(lines.fd, line);
        hold.lock();
        lines.writing = false;
        lines.changed.notify_all();
    }
}

// The copy of the real standard error (muted or not), taken once.
bool takeStderrCopy() {
    std::lock_guard mute(muteLock);
    int real = savedStderr >= 0 ? savedStderr : STDERR_FILENO;
    lines.fd = fcntl(real, F_DUPFD_CLOEXEC, 3);
    return lines.fd >= 0;
}
}  // namespace

void quietLibraries() { SDL_LogSetOutputFunction(dropLog, nullptr); }

StderrMuted::StderrMuted() {
    std::lock_guard lock(muteLock);
    if (muteDepth++ > 0) return;
    std::fflush(stderr);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (savedStderr >= 0) dup2(null, STDERR_FILENO);
    close(null);
}

StderrMuted::~StderrMuted() {
    std::lock_guard lock(muteLock);
    if (--muteDepth > 0 || savedStderr < 0) return;
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    savedStderr = -1;
}

void sayLine(const std::string& text) {
    std::string line = "Tonscape: " + shown(text) + "\n";
    std::lock_guard hold(lines.lock);
    if (lines.waiting.size() >= kMostWaiting) return;
    if (!lines.writerStarted) {
        if (!takeStderrCopy()) return;
        try {
            std::thread(writeLines).detach();
        } catch (const std::system_error&) {
            return;   // nothing to say it with
        }
        lines.writerStarted = true;
    }
    lines.waiting.push_back(std::move(line));
    lines.changed.notify_all();
}

void sayLinesHeld(bool held) {
    std::lock_guard hold(lines.lock);
    lines.held = held;
    lines.changed.notify_all();
}

void sayLinesFinish(std::chrono::milliseconds wait) {
    std::unique_lock hold(lines.lock);
    lines.changed.wait_for(hold, wait, [] { return lines.waiting.empty() && !lines.writing; });
}

void silenceAlsa() {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || SDL_strcmp(driver, "alsa") != 0) return;
    // SDL has loaded libasound itself; take that copy, never load another.
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return;
    using SetHandler = int (*)(AlsaHandler);
    auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(alsaQuiet);
    dlclose(lib);
}

}  // namespace tonscape
