// The render's options (options.h).
#include "render/options.h"

#include <cstring>
#include <vector>

namespace tonscape {

namespace {

// Decimal digits only, at most `max`.
bool readNumber(const char* text, int64_t max, int64_t& value) {
    if (!*text) return false;
    value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > max) return false;
    }
    return true;
}

bool readSize(const char* text, int& w, int& h) {
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    std::string width(text, x);
    int64_t ww, hh;
    if (!readNumber(width.c_str(), kRenderMaxWidth, ww) || !readNumber(x + 1, kRenderMaxHeight, hh)) return false;
    if (ww < kRenderMinWidth || hh < kRenderMinHeight || ww % 2 || hh % 2) return false;
    w = static_cast<int>(ww);
    h = static_cast<int>(hh);
    return true;
}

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
    if (name == "--output") {
        if (!value || !*value) return line(std::string(arg) + " names no file: give --output=FILE");
        if (!std::strcmp(value, "-"))
            return line("--output=- is refused: standard output carries the program's own texts; give --output=FILE");
        VideoKind kind = videoKindOf(value);
        if (kind == VideoKind::kNone)
            return line(std::string(arg) + " is not a video this can write: give a name ending in " + kVideoKinds);
        options.output = value;
        options.video.kind = kind;
        return "";
    }
    if (name == "--size") {
        int w, h;
        if (!value || !readSize(value, w, h))
            return line(std::string(arg) + " is not a size: give --size=WxH, both even, from 320x200 to 7680x4320");
        options.video.width = w;
        options.video.height = h;
        return "";
    }
    int64_t n;
    if (name == "--fps") {
        if (!value || !readNumber(value, kRenderMaxFps, n) || n < 1)
            return line(std::string(arg) + " is not a frame rate: give --fps=N with N from 1 to 240 frames a second");
        options.video.fps = static_cast<int>(n);
        return "";
    }
    if (name != "--seed") return "";   // not the render's
    if (!value || !readNumber(value, 65535, n))
        return line(std::string(arg) + " is not a seed: give --seed=N with N from 0 to 65535");
    options.seed = static_cast<uint16_t>(n);
    return "";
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
