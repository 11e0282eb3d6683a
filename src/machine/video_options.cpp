// A video's choices from the command line (video_options.h).
#include "machine/video_options.h"

#include <strings.h>

#include <cstring>

#include "machine/shown.h"

namespace tonscape {

namespace {

// The frame sizes people name.
struct NamedSize {
    const char* name;
    int w, h;
};
constexpr NamedSize kNamedSizes[] = {
    {"720p", 1280, 720}, {"1080p", 1920, 1080}, {"4k", 3840, 2160}, {"vertical", 1080, 1920}, {"square", 1080, 1080}};

bool readSize(const char* text, int& w, int& h) {
    for (const NamedSize& n : kNamedSizes)
        if (!std::strcmp(text, n.name)) {
            w = n.w;
            h = n.h;
            return true;
        }
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    std::string width(text, x);
    int64_t ww, hh;
    if (!readDecimal(width.c_str(), kRenderMaxWidth, ww) || !readDecimal(x + 1, kRenderMaxHeight, hh)) return false;
    if (ww < kRenderMinWidth || hh < kRenderMinHeight || ww % 2 || hh % 2) return false;
    w = static_cast<int>(ww);
    h = static_cast<int>(hh);
    return true;
}

std::string line(const std::string& text) { return "Tonscape: " + shown(text) + "\n"; }

}  // namespace

const char* const kVideoKinds = ".mp4 (H.264 and AAC), .webm (VP9 and Opus) or .mkv (lossless H.264 RGB and FLAC)";

const char kUnpacedRenderRefusal[] =
    "Tonscape: --speed=max has no time to render by: give --speed=N with N from 100 to 100000000 figures a second\n";

VideoKind videoKindOf(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return VideoKind::kNone;
    const char* ext = path.c_str() + dot + 1;
    if (!strcasecmp(ext, "mp4")) return VideoKind::kMp4;
    if (!strcasecmp(ext, "webm")) return VideoKind::kWebm;
    if (!strcasecmp(ext, "mkv")) return VideoKind::kMkv;
    return VideoKind::kNone;
}

bool readDecimal(const char* text, int64_t max, int64_t& value) {
    if (!*text) return false;
    value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > max) return false;
    }
    return true;
}

std::string readVideoOption(const TakenOption& t, VideoChoice& choice) {
    const std::string name = t.option->name;
    const char* arg = t.arg;
    const char* value = t.value;
    if (name == "--output") {
        if (!value || !*value) return line(std::string(arg) + " names no file: give --output=FILE");
        if (!std::strcmp(value, "-"))
            return line("--output=- is refused: standard output carries the program's own texts; give --output=FILE");
        VideoKind kind = videoKindOf(value);
        if (kind == VideoKind::kNone)
            return line(std::string(arg) + " is not a video this can write: give a name ending in " + kVideoKinds);
        choice.output = value;
        choice.kind = kind;
        return "";
    }
    if (name == "--size") {
        int w, h;
        if (!value || !readSize(value, w, h))
            return line(std::string(arg) + " is not a size: give --size=WxH, both even, from 320x200 to 7680x4320, "
                                           "or 720p, 1080p, 4k, vertical or square");
        choice.width = w;
        choice.height = h;
        return "";
    }
    int64_t n;
    if (name == "--fps") {
        if (!value || !readDecimal(value, kRenderMaxFps, n) || n < 1)
            return line(std::string(arg) + " is not a frame rate: give --fps=N with N from 1 to 240 frames a second");
        choice.fps = static_cast<int>(n);
        return "";
    }
    if (name != "--seed") return "";
    if (!value || !readDecimal(value, 65535, n))
        return line(std::string(arg) + " is not a seed: give --seed=N with N from 0 to 65535");
    choice.seed = static_cast<uint16_t>(n);
    return "";
}

}  // namespace tonscape
