// The page's way in: one run of the program for a command line, as a shell
// would start it (words split at spaces, no quoting), returning its exit
// status; the platform's options are taken out first, as on the desktop
// (machine/platform_options.h): the sound input's live, the video's when
// the page makes one of a sound file given to it.
// The page makes a fresh instance of the module for every run, so each
// starts from the program's and the machine's start-up settings.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/gain.h"
#include "machine/inputs.h"
#include "machine/platform_options.h"
#include "machine/speed.h"
#include "machine/video_options.h"
#include "tonscape.h"
#include "web/internal.h"

namespace {

// What the page runs the command line with (page.js's kFile*).
constexpr int kFileRendered = 2;   // and 0: no file, 1: a file played

// The video's settings from the options taken: the status to end with
// (the line said), or 0 to go on.
int readVideo(const tonscape::PlatformArgs& args, tonscape::WebVideo& web) {
    using namespace tonscape;
    VideoChoice choice;
    VideoRange range;
    VideoQuality quality;
    for (const TakenOption& t : args.taken) {
        std::string bad;
        if (!std::strcmp(t.option->name, "--preset"))
            bad = "Tonscape: --preset has no use in the browser: its encoder (WebCodecs) has no speed presets, only "
                  "the desktop program's x264 has them\n";
        if (bad.empty()) bad = readVideoOption(t, choice);
        if (bad.empty()) bad = readRangeOption(t, range);
        if (bad.empty()) bad = readQualityOption(t, quality);
        if (bad.empty() && choice.kind == VideoKind::kMkv)
            bad = "Tonscape: " + std::string(t.arg) + " is not a video the browser can make: give a name ending in "
                  ".mp4 or .webm (the desktop program makes the lossless .mkv)\n";
        if (!bad.empty()) {
            std::fputs(bad.c_str(), stderr);
            return 2;
        }
    }
    std::string bad = checkRange(range);
    if (bad.empty()) bad = checkQualityOptions(choice.kind, quality);
    if (!bad.empty()) {
        std::fputs(bad.c_str(), stderr);
        return 2;
    }
    if (machineSpeed.load() == kSpeedMax) {
        std::fputs(kUnpacedRenderRefusal, stderr);
        return 2;
    }
    web.width = choice.width;
    web.height = choice.height;
    web.fps = choice.fps;
    web.seed = choice.seed;
    web.output = choice.output;
    web.range = range;
    web.quality = quality;
    return 0;
}

}  // namespace

// The program on a command line; `file` says whether a sound file was
// given to play, or to make a video of.
extern "C" EMSCRIPTEN_KEEPALIVE int webRun(const char* commandLine, int file) {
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
    // The platform's options, as on the desktop, before anything runs.
    tonscape::PlatformArgs args = tonscape::takePlatformOptions(
        argc, argv.data(), file == kFileRendered ? tonscape::Host::kPageVideo : tonscape::Host::kPage);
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
    if (int status = tonscape::useGainOption(args)) return status;
    if (file == kFileRendered) {
        tonscape::WebVideo video;
        if (int status = readVideo(args, video)) return status;
        tonscape::webRenderSet(video);
        return tonscape::main(argc, argv.data());
    }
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
