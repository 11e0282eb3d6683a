// The render's options (options.h).
#include "render/options.h"
#include "render/render.h"

#include <cstring>
#include <vector>

#include "media/sound_file.h"

namespace tonscape {

namespace {

struct Name {
    const char* name;
    bool valued;   // takes "=value"
};
constexpr Name kRender = {"--render", true}, kOutput = {"--output", true}, kSize = {"--size", true},
               kFit = {"--fit", true}, kFps = {"--fps", true}, kSeed = {"--seed", true},
               kStart = {"--start", true}, kDuration = {"--duration", true}, kEnd = {"--end", true},
               kQuality = {"--quality", true}, kPreset = {"--preset", true};
const Name* const kRenderNames[] = {&kRender, &kOutput,   &kSize, &kFit,     &kFps,   &kSeed,
                                    &kStart,  &kDuration, &kEnd,  &kQuality, &kPreset};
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
    if (!readNumber(width.c_str(), kRenderMaxWidth, ww) || !readNumber(x + 1, kRenderMaxHeight, hh)) return false;
    if (ww < kRenderMinWidth || hh < kRenderMinHeight || ww % 2 || hh % 2) return false;
    w = static_cast<int>(ww);
    h = static_cast<int>(hh);
    return true;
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
    if (name == &kSize) {
        int w, h;
        if (!value || !readSize(value, w, h))
            return line(std::string(arg) + " is not a size: give --size=WxH, both even, from 320x200 to 7680x4320, "
                                           "or 720p, 1080p, 4k, vertical or square");
        options.video.width = w;
        options.video.height = h;
        return "";
    }
    if (name == &kFit) {
        if (!value || (std::strcmp(value, "bars") && std::strcmp(value, "crop")))
            return line(std::string(arg) + " is not a fit: give --fit=bars (the whole picture, black bars around "
                                           "it) or --fit=crop (the frame filled, the picture's edges cut)");
        options.crop = !std::strcmp(value, "crop");
        return "";
    }
    if (name == &kStart || name == &kDuration || name == &kEnd) {
        int64_t samples;
        if (!value || !readTime(value, kSoundFileRate, samples))
            return line(std::string(arg) + " is not a time: give " + std::string(arg, std::strcspn(arg, "=")) +
                        "=T with T in seconds (12.5) or as m:ss.d or h:mm:ss.d");
        if (name == &kStart) {
            options.start = samples;
            options.startGiven = arg;
        } else if (name == &kDuration) {
            if (samples == 0) return line(std::string(arg) + " is no time at all: give a duration above 0");
            options.duration = samples;
            options.durationGiven = arg;
        } else {
            options.end = samples;
            options.endGiven = arg;
        }
        return "";
    }
    if (name == &kPreset) {
        if (!value || !isH264Preset(value))
            return line(std::string(arg) + " is not a preset: give --preset=NAME, one of " + kH264Presets);
        options.video.preset = value;
        options.presetGiven = arg;
        return "";
    }
    int64_t n;
    if (name == &kQuality) {
        if (!value || !readNumber(value, 999, n))
            return line(std::string(arg) + " is not a quality: give --quality=N, H.264's crf 1 to 51 for .mp4 "
                                           "(lower is better and bigger) or VP9's crf 0 to 63 for .webm");
        options.video.quality = static_cast<int>(n);
        options.qualityGiven = arg;
        return "";
    }
    if (name == &kFps) {
        if (!value || !readNumber(value, kRenderMaxFps, n) || n < 1)
            return line(std::string(arg) + " is not a frame rate: give --fps=N with N from 1 to 240 frames a second");
        options.video.fps = static_cast<int>(n);
        return "";
    }
    if (!value || !readNumber(value, 65535, n))
        return line(std::string(arg) + " is not a seed: give --seed=N with N from 0 to 65535");
    options.seed = static_cast<uint16_t>(n);
    return "";
}

const char* kindName(VideoKind kind) {
    return kind == VideoKind::kWebm ? ".webm" : kind == VideoKind::kMkv ? ".mkv (lossless)" : ".mp4";
}

// What each option is good for only beside the others: the range's end
// against its start, the quality and preset against the kind of video.
// The one line for the first that cannot be, or empty; the range and the
// quality settled in `options`.
std::string checkTogether(RenderOptions& o) {
    if (o.duration >= 0 && o.end >= 0)
        return line(o.durationGiven + " and " + o.endGiven + " say the same thing twice: give one of them");
    if (o.end >= 0 && o.end <= o.start)
        return line(o.endGiven + " is at or before " + (o.startGiven.empty() ? "the start" : o.startGiven) +
                    ": the end comes after the start");
    o.length = o.duration >= 0 ? o.duration : o.end >= 0 ? o.end - o.start : -1;
    const VideoKind kind = o.video.kind;
    if (!o.qualityGiven.empty()) {
        if (kind == VideoKind::kMkv) return line(o.qualityGiven + " has no use with .mkv: it is lossless");
        const int q = o.video.quality;
        if (kind == VideoKind::kMp4 && (q < kMp4QualityMin || q > kMp4QualityMax))
            return line(o.qualityGiven + " is not a quality for .mp4: give H.264's crf from 1 to 51 "
                                         "(lower is better and bigger)");
        if (kind == VideoKind::kWebm && (q < kWebmQualityMin || q > kWebmQualityMax))
            return line(o.qualityGiven + " is not a quality for .webm: give VP9's crf from 0 to 63 "
                                         "(lower is better and bigger)");
    }
    if (!o.presetGiven.empty() && kind != VideoKind::kMp4)
        return line(o.presetGiven + " has no use with " + kindName(kind) + ": it is H.264's, for .mp4");
    return "";
}

}  // namespace

bool readTime(const char* text, int rate, int64_t& samples) {
    // Up to three fields of digits parted by ':', the last with decimals;
    // the fields after the first below 60.
    int64_t fields[3] = {0, 0, 0};
    int count = 0;
    const char* c = text;
    for (;;) {
        if (*c < '0' || *c > '9') return false;
        int64_t v = 0;
        for (; *c >= '0' && *c <= '9'; ++c) {
            v = v * 10 + (*c - '0');
            if (v > 1'000'000'000) return false;
        }
        if (count == 3) return false;
        fields[count++] = v;
        if (*c != ':') break;
        ++c;
    }
    for (int i = 1; i < count; ++i)
        if (fields[i] >= 60) return false;
    int64_t seconds = 0;
    for (int i = 0; i < count; ++i) seconds = seconds * 60 + fields[i];
    // Decimals: at most 9, rounded to the nearest sample.
    int64_t fraction = 0, scale = 1;
    if (*c == '.') {
        ++c;
        if (*c < '0' || *c > '9') return false;
        for (; *c >= '0' && *c <= '9'; ++c) {
            if (scale == 1'000'000'000) return false;
            fraction = fraction * 10 + (*c - '0');
            scale *= 10;
        }
    }
    if (*c) return false;
    samples = seconds * rate + (fraction * rate * 2 + scale) / (scale * 2);
    return true;
}

std::string modeNameOf(char paint, bool filled) {
    switch (paint) {
    case 'e': return filled ? "ellipse" : "ellipse-outlined";
    case 'g': return "grafitti";
    case 'j': return "jungle";
    default: return filled ? "" : "rectangle-outlined";
    }
}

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
    if (!options.status) options.message = checkTogether(options);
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

namespace tonscape {

const char kRenderOptionsHelp[] =
    "  --render=FILE        make a video of a sound file (- reads standard input)\n"
    "                       instead of opening a window\n"
    "  --output=FILE        the video: .mp4 (H.264, AAC), .webm (VP9, Opus) or .mkv\n"
    "                       (lossless, the input's own sound); default: the input's\n"
    "                       name, the mode unless filled Rectangle, .mp4\n"
    "  --size=WxH|NAME      the video's size, even, 320x200 to 7680x4320, or 720p,\n"
    "                       1080p, 4k, vertical (1080x1920), square (1080x1080)\n"
    "                       (default 1440x1080)\n"
    "  --fit=bars|crop      the whole picture with black bars (default), or the\n"
    "                       frame filled and the picture's edges cut\n"
    "  --fps=N              frames a second, 1 to 240 (default 60)\n"
    "  --start=T            render from T on (seconds, m:ss.d or h:mm:ss.d)\n"
    "  --duration=T         render T of the sound (default: to its end)\n"
    "  --end=T              or up to T of the sound\n"
    "  --quality=N          the encoder's crf: .mp4 1 to 51 (default 21), .webm\n"
    "                       0 to 63 (default 32); lower is better and bigger\n"
    "  --preset=NAME        H.264's speed preset for .mp4 (default veryfast)\n"
    "  --seed=N             the generator's seed in a render, 0 to 65535 (default 0)\n";

}  // namespace tonscape
