// The render's options (options.h).
#include "render/options.h"

#include <cstring>
#include <vector>

#include "machine/shown.h"
#include "media/sound_file.h"

namespace tonscape {

namespace {

std::string line(const std::string& text) { return "Tonscape: " + shown(text) + "\n"; }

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
    if (name == "--fit" || name == "--start" || name == "--duration" || name == "--end")
        return readRangeOption(t, options.range);
    if (name == "--preset" || name == "--quality")
        return readQualityOption(t, options.video.quality);
    // --output, --size, --fps, --seed: as the page reads them.
    VideoChoice c{options.video.kind, options.video.width, options.video.height, options.video.fps, options.seed,
                  options.output};
    std::string bad = readVideoOption(t, c);
    options.video.kind = c.kind;
    options.video.width = c.width;
    options.video.height = c.height;
    options.video.fps = c.fps;
    options.seed = c.seed;
    options.output = c.output;
    return bad;
}

// What each option is good for only beside the others: the range's end
// against its start, the quality and preset against the kind of video.
// The one line for the first that cannot be, or empty; the range and the
// quality settled in `options`.
std::string checkTogether(RenderOptions& o) {
    if (std::string bad = checkRange(o.range); !bad.empty()) return bad;
    return checkQualityOptions(o.video.kind, o.video.quality);
}

}  // namespace

std::string modeNameOf(char paint, bool filled) {
    switch (paint) {
    case 'e': return filled ? "ellipse" : "ellipse-outlined";
    case 'g': return "grafitti";
    case 'j': return "jungle";
    default: return filled ? "" : "rectangle-outlined";
    }
}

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
    if (options.status) return options;
    if (!outputGiven) options.video.kind = VideoKind::kMp4;
    options.message = checkTogether(options);
    if (!options.message.empty()) options.status = 2;
    return options;
}

std::string defaultOutput(const std::string& input, const std::string& mode,
                          bool (*sameFile)(const std::string&, const std::string&)) {
    std::string base = "tonscape";
    if (input != "-") {
        base = input.substr(input.rfind('/') + 1);
        size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0) base.erase(dot);
        if (base.empty()) base = "tonscape";
    }
    if (!mode.empty()) base += "." + mode;
    std::string output = base + ".mp4";
    if (sameFile(output, input)) output = base + ".tonscape.mp4";
    return output;
}

}  // namespace tonscape
