// The page's way in: one run of the program for a command line, as a shell
// would start it (words split at spaces, no quoting), returning its exit
// status; the platform's options are taken out first, as on the desktop
// (machine/platform_options.h), and the render's are refused.
// The page makes a fresh instance of the module for every run, so each
// starts from the program's and the machine's start-up settings.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine/inputs.h"
#include "machine/platform_options.h"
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
    // The platform's options, as on the desktop; the render's are the
    // desktop program's and refused here by name, before anything runs.
    tonscape::PlatformArgs args = tonscape::takePlatformOptions(argc, argv.data(), tonscape::Host::kPage);
    if (args.help) {
        // The help screen as -? shows it, then the page's own options.
        char question[] = "-?";
        char* help[] = {argv[0], question, nullptr};
        int status = tonscape::main(2, help);
        std::fputs("\nPlatform options, which may stand anywhere on the command line:\n", stdout);
        std::fputs(tonscape::platformOptionsHelp(tonscape::kForPage).c_str(), stdout);
        std::fflush(stdout);
        return status;
    }
    if (args.status) {
        std::fputs(args.message.c_str(), stderr);
        return args.status;
    }
    if (int status = tonscape::useSpeedOption(args)) return status;
    // The sound input's options, as on the desktop.
    tonscape::InputOptions input = tonscape::readInputOptions(args, nullptr);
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
