// The page's way in: one run of the program for a command line, as a shell
// would start it (words split at spaces, no quoting), returning its exit
// status; the machine's speed and sound input options are taken out first,
// as on the desktop, and the video's when the page makes one.
// The page makes a fresh instance of the module for every run, so each
// starts from the program's and the machine's start-up settings.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/inputs.h"
#include "machine/speed.h"
#include "machine/video_options.h"
#include "tonscape.h"
#include "web/internal.h"

namespace {

// What the page runs the command line with (page.js's kFile*).
constexpr int kFilePlayed = 1, kFileRendered = 2;   // and 0: no file

bool isOption(const std::string& word, const char* name) {
    size_t n = std::strlen(name);
    return word.compare(0, n, name) == 0 && (word.size() == n || word[n] == '=');
}

// The video's options, taken out of the words: the status to end with
// (the line said), or 0 to go on.
int takeVideoOptions(std::vector<std::string>& words, int file, tonscape::WebVideo& video, std::string& output) {
    using namespace tonscape;
    VideoSettings settings;
    std::string bad, first;
    std::vector<std::string> kept;
    for (const std::string& w : words) {
        const char* value = w.find('=') == std::string::npos ? nullptr : w.c_str() + w.find('=') + 1;
        std::string said;
        if (isOption(w, "--render")) {
        } else if (isOption(w, "--output")) {
            said = readVideoOutput(w.c_str(), value, settings);
            if (said.empty() && settings.kind == VideoKind::kMkv)
                said = "Tonscape: " + w + " is not a video the browser can make: give a name ending in .mp4 or .webm "
                       "(the desktop program makes the lossless .mkv)\n";
            if (said.empty()) output = value;
        } else if (isOption(w, "--size")) {
            said = readVideoSize(w.c_str(), value, settings);
        } else if (isOption(w, "--fps")) {
            said = readVideoFps(w.c_str(), value, settings);
        } else if (isOption(w, "--seed")) {
            said = readVideoSeed(w.c_str(), value, video.seed);
        } else {
            if (file == kFileRendered && (isOption(w, "--input") || isOption(w, "--list-inputs")) && first.empty())
                first = w.substr(0, w.find('='));
            kept.push_back(w);
            continue;
        }
        if (file != kFileRendered && bad.empty())
            bad = "Tonscape: " + w.substr(0, w.find('=')) +
                  (file == kFilePlayed ? " is an option of a video: use the button \"Make a video\"\n"
                                       : " makes a video of a sound file: choose one with the button \"Make a "
                                         "video\", or drop it on the page\n");
        if (bad.empty()) bad = said;
    }
    words = kept;
    if (bad.empty() && !first.empty())
        bad = "Tonscape: " + first + " is an option of the live run: a video is made of the chosen sound file\n";
    if (!bad.empty()) {
        std::fputs(bad.c_str(), stderr);
        return 2;
    }
    video.width = settings.width;
    video.height = settings.height;
    video.fps = settings.fps;
    return 0;
}

}  // namespace

// The program on a command line; `file` says whether a sound file was
// chosen to play, or to make a video of.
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
    tonscape::WebVideo video;
    std::string output;
    if (int status = takeVideoOptions(words, file, video, output)) return status;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    if (int status = tonscape::useSpeedOption(argc, argv.data())) return status;
    if (file == kFileRendered) {
        if (tonscape::machineSpeed.load() == tonscape::kSpeedMax) {
            std::fputs(tonscape::kUnpacedRenderRefusal, stderr);
            return 2;
        }
        video.output = output;
        tonscape::webRenderSet(video);
        return tonscape::main(argc, argv.data());
    }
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
