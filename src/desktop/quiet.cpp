// Keeping the libraries' own chatter off the user's terminal: standard
// output carries only what the program prints, standard error only our own
// one-line messages.
//
// File descriptor 2 is the whole process's, and the sound worker may mute
// it while the window's thread does too (or stay inside a muted call for as
// long as a sound server does not answer): the mute is counted, the first
// StderrMuted sends descriptor 2 to /dev/null, the last one brings it back,
// and our own lines go to the real standard error meanwhile.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <SDL.h>

#include "desktop/internal.h"

namespace tonscape {

namespace {
void dropLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA's error handler type is variadic; a handler that ignores everything.
extern "C" void alsaQuiet(const char*, int, const char*, int, const char*, ...) {}
using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);

// Held only around the descriptor juggling and our own writes, never across
// a library call.
std::mutex muteLock;
int muteDepth = 0;        // StderrMuted objects alive, on any thread
int realStderr = -1;      // the real standard error while muted, else -1
}  // namespace

void quietLibraries() { SDL_LogSetOutputFunction(dropLog, nullptr); }

StderrMuted::StderrMuted() {
    std::lock_guard lock(muteLock);
    if (muteDepth++ > 0) return;
    std::fflush(stderr);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    realStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (realStderr >= 0) dup2(null, STDERR_FILENO);
    close(null);
}

StderrMuted::~StderrMuted() {
    std::lock_guard lock(muteLock);
    if (--muteDepth > 0 || realStderr < 0) return;
    std::fflush(stderr);
    dup2(realStderr, STDERR_FILENO);
    close(realStderr);
    realStderr = -1;
}

void sayLine(const std::string& text) {
    std::string line = "Tonscape: " + text + "\n";
    std::lock_guard lock(muteLock);
    int fd = realStderr >= 0 ? realStderr : STDERR_FILENO;
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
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
