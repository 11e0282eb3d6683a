// The render's options (options.h).
#include "render/options.h"

#include <cstring>
#include <vector>

namespace tonscape {

namespace {

std::string line(const std::string& text) { return "Tonscape: " + text + "\n"; }

// The one line for a bad value of this option, or empty when it is good
// (then `options` has it).
std::string take(const TakenOption& t, RenderOptions& options) {
    const std::string name = t.option->name;
    const char* arg = t.arg;
    const char* value = t.value;
    if (name == "--render") {
        if (!value || !*value) return line(std::string(arg) + " names no sound: give --render=FILE (- reads standard input)");
        options.input = value;
        return "";
    }
    return readVideoOption(t, options.video, options.seed, options.output);
}

}  // namespace

RenderOptions readRenderOptions(const PlatformArgs& args) {
    RenderOptions options;
    options.video = VideoSettings{};
    bool outputGiven = false;
    for (const TakenOption& t : args.taken) {
        if (!std::strcmp(t.option->name, "--output")) outputGiven = true;
        std::string bad = take(t, options);
        if (!bad.empty() && options.status == 0) {
            options.status = 2;
            options.message = bad;
        }
    }
    if (!options.status && !outputGiven) options.video.kind = VideoKind::kMp4;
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
