// Keeping the libraries' own chatter off the user's terminal: standard
// output carries only what the program prints, standard error only our own
// one-line messages.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <SDL.h>

#include "platform/i_internal.h"

namespace tonscape {

namespace {
void dropLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA's error handler type is variadic; a handler that ignores everything.
extern "C" void alsaQuiet(const char*, int, const char*, int, const char*, ...) {}
using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
}  // namespace

void quietLibraries() { SDL_LogSetOutputFunction(dropLog, nullptr); }

StderrMuted::StderrMuted() {
    std::fflush(stderr);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) dup2(null, STDERR_FILENO);
    close(null);
}

StderrMuted::~StderrMuted() {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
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
