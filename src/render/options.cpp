// The render's options (options.h).
#include "render/options.h"
#include "render/render.h"

#include <cstring>
#include <vector>

namespace tonscape {

namespace {

struct Name {
    const char* name;
    bool valued;   // takes "=value"
};
constexpr Name kRender = {"--render", true}, kOutput = {"--output", true}, kSize = {"--size", true},
               kFps = {"--fps", true}, kSeed = {"--seed", true};
const Name* const kRenderNames[] = {&kRender, &kOutput, &kSize, &kFps, &kSeed};
// The desktop's live options, which a render has no use for.
const char* const kLiveOptions[] = {"--input", "--list-inputs"};

// `arg` is `name` alone or `name=...`.
bool isOption(const char* arg, const char* name) {
    size_t n = std::strlen(name);
    return !std::strncmp(arg, name, n) && (arg[n] == '\0' || arg[n] == '=');
}

const Name* renderNameOf(const char* arg) {
    for (const Name* n : kRenderNames)
        if (isOption(arg, n->name)) return n;
    return nullptr;
}

std::string line(const std::string& text) { return "Tonscape: " + text + "\n"; }

// The one line for a bad value of this option, or empty when it is good
// (then `options` has it).
std::string take(const Name* name, const char* arg, RenderOptions& options) {
    const char* eq = std::strchr(arg, '=');
    const char* value = eq ? eq + 1 : nullptr;
    if (name == &kRender) {
        if (!value || !*value) return line(std::string(arg) + " names no sound: give --render=FILE (- reads standard input)");
        options.input = value;
        return "";
    }
    if (name == &kOutput) {
        std::string bad = readVideoOutput(arg, value, options.video);
        if (bad.empty()) options.output = value;
        return bad;
    }
    if (name == &kSize) return readVideoSize(arg, value, options.video);
    if (name == &kFps) return readVideoFps(arg, value, options.video);
    return readVideoSeed(arg, value, options.seed);
}

}  // namespace

bool renderAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (renderNameOf(argv[i])) return true;
    return false;
}

RenderOptions takeRenderOptions(int& argc, char** argv) {
    RenderOptions options;
    options.video = VideoSettings{};
    bool rendering = false, outputGiven = false;
    const char* needsRender = nullptr;   // the first option given that needs --render
    const char* live = nullptr;          // the first live option given
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const char* arg = argv[i];
        const Name* name = renderNameOf(arg);
        if (!name) {
            for (const char* l : kLiveOptions)
                if (!live && isOption(arg, l)) live = arg;
            argv[kept++] = argv[i];
            continue;
        }
        if (name == &kRender) rendering = true;
        else if (!needsRender) needsRender = arg;
        if (name == &kOutput) outputGiven = true;
        std::string bad = take(name, arg, options);
        if (!bad.empty() && options.status == 0) {
            options.status = 2;
            options.message = bad;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    if (options.status) return options;
    if (!rendering) {
        options.status = 2;
        options.message = line(std::string(needsRender) + " needs --render=FILE, the sound to picture");
    } else if (live) {
        std::string which(live, std::strcspn(live, "="));
        options.status = 2;
        options.message = line(which + " is an option of the live run: a render reads its sound from --render=FILE");
    } else if (!outputGiven) {
        options.video.kind = VideoKind::kMp4;
    }
    return options;
}

std::string defaultOutput(const std::string& input, bool (*sameFile)(const std::string&, const std::string&)) {
    if (input == "-") return "tonscape.mp4";
    std::string base = input.substr(input.rfind('/') + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    if (base.empty()) base = "tonscape";
    std::string output = base + ".mp4";
    if (sameFile(output, input)) output = base + ".tonscape.mp4";
    return output;
}

}  // namespace tonscape

namespace tonscape {

const char kRenderOptionsHelp[] =
    "  --render=FILE        make a video of a sound file (- reads standard input)\n"
    "                       instead of opening a window\n"
    "  --output=FILE        the video: .mp4 (H.264, AAC), .webm (VP9, Opus) or .mkv\n"
    "                       (lossless); default: the input's name with .mp4\n"
    "  --size=WxH           the video's size, even, 320x200 to 7680x4320\n"
    "                       (default 1440x1080)\n"
    "  --fps=N              frames a second, 1 to 240 (default 60)\n"
    "  --seed=N             the generator's seed in a render, 0 to 65535 (default 0)\n";

}  // namespace tonscape
