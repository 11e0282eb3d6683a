// The page's way in: one run of the program for a command line, as a shell
// would start it (words split at spaces, no quoting), returning its exit
// status; the machine's speed and sound input options are taken out first,
// as on the desktop, and the render's options are refused.
// The page makes a fresh instance of the module for every run, so each
// starts from the program's and the machine's start-up settings.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/inputs.h"
#include "machine/speed.h"
#include "tonscape.h"
#include "web/internal.h"

extern "C" EMSCRIPTEN_KEEPALIVE int webRun(const char* commandLine) {
    std::vector<std::string> words{"tonscape"};
    std::string word;
    for (const char* p = commandLine;; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    // Rendering a sound file to a video is the desktop program's; here it
    // is refused by name, before anything runs.
    for (const std::string& w : words) {
        for (const char* option : {"--render", "--output", "--size", "--fps", "--seed"}) {
            size_t n = std::strlen(option);
            if (w.compare(0, n, option) == 0 && (w.size() == n || w[n] == '=')) {
                std::fprintf(stderr, "Tonscape: %s is not available in the browser: render videos with the desktop "
                             "program (tonscape --render=FILE)\n", std::string(option).c_str());
                return 2;
            }
        }
    }
    if (int status = tonscape::useSpeedOption(argc, argv.data())) return status;
    // The sound input's options, as on the desktop.
    tonscape::InputOptions input = tonscape::takeInputOptions(argc, argv.data(), nullptr);
    if (input.status != 0) {
        std::fputs(input.message.c_str(), stderr);
        return input.status;
    }
    if (int status = tonscape::webInputsBegin(input); status >= 0) return status;
    return tonscape::main(argc, argv.data());
}

// Ctrl+F12 (faster) and Ctrl+F11 (slower) in the page: the machine's speed
// steps as on the desktop.
extern "C" EMSCRIPTEN_KEEPALIVE void webSpeedStep(int faster) {
    using namespace tonscape;
    int32_t speed = machineSpeed.load(std::memory_order_relaxed);
    machineSpeed.store(faster ? speedFaster(speed) : speedSlower(speed), std::memory_order_relaxed);
}

// The desktop window's title for the speed now, shown beside the canvas.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webSpeedTitle() {
    static std::string title;
    title = tonscape::speedTitle(tonscape::machineSpeed.load(std::memory_order_relaxed));
    return title.c_str();
}
