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
    if (name == "--fit") {
        if (!value || (std::strcmp(value, "bars") && std::strcmp(value, "crop")))
            return line(std::string(arg) + " is not a fit: give --fit=bars (the whole picture, black bars around "
                                           "it) or --fit=crop (the frame filled, the picture's edges cut)");
        options.crop = !std::strcmp(value, "crop");
        return "";
    }
    if (name == "--start" || name == "--duration" || name == "--end") {
        int64_t samples;
        if (!value || !readTime(value, kSoundFileRate, samples))
            return line(std::string(arg) + " is not a time: give " + std::string(arg, std::strcspn(arg, "=")) +
                        "=T with T in seconds (12.5) or as m:ss.d or h:mm:ss.d");
        if (name == "--start") {
            options.start = samples;
            options.startGiven = arg;
        } else if (name == "--duration") {
            if (samples == 0) return line(std::string(arg) + " is no time at all: give a duration above 0");
            options.duration = samples;
            options.durationGiven = arg;
        } else {
            options.end = samples;
            options.endGiven = arg;
        }
        return "";
    }
    if (name == "--preset") {
        if (!value || !isH264Preset(value))
            return line(std::string(arg) + " is not a preset: give --preset=NAME, one of " + kH264Presets);
        options.video.preset = value;
        options.presetGiven = arg;
        return "";
    }
    int64_t n;
    if (name == "--quality") {
        if (!value || !readDecimal(value, 999, n))
            return line(std::string(arg) + " is not a quality: give --quality=N, H.264's crf 1 to 51 for .mp4 "
                                           "(lower is better and bigger) or VP9's crf 0 to 63 for .webm");
        options.video.quality = static_cast<int>(n);
        options.qualityGiven = arg;
        return "";
    }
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
