// A video's choices from the command line (video_options.h).
#include "machine/video_options.h"

#include <strings.h>

#include <cstring>

#include "machine/file_time.h"
#include "machine/shown.h"

namespace tonscape {

namespace {

// The frame sizes people name.
struct NamedSize {
    const char* name;
    // The numbers are copied out as they stand: the range and evenness tests in readSize apply to
    // a typed WxH, so a new entry has to be even and within the limits by itself.
    int w, h;
};
constexpr NamedSize kNamedSizes[] = {
    {"720p", 1280, 720}, {"1080p", 1920, 1080}, {"4k", 3840, 2160}, {"vertical", 1080, 1920}, {"square", 1080, 1080}};

// Takes a name from the table, matched in exact case, or WxH. w and h are written on success
// alone, so a refused size leaves the caller's values as they were.
bool readSize(const char* text, int& w, int& h) {
    for (const NamedSize& n : kNamedSizes)
        if (!std::strcmp(text, n.name)) {
            w = n.w;
            h = n.h;
            return true;
        }
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    // readDecimal reads up to the terminating zero, so the digits before the x need a string of
    // their own. A second x, as in 640x480x2, lands in the height and fails there as a non-digit.
    std::string width(text, x);
    int64_t ww, hh;
    if (!readDecimal(width.c_str(), kRenderMaxWidth, ww) || !readDecimal(x + 1, kRenderMaxHeight, hh)) return false;
    // readDecimal has already held both to their maxima; this adds the minima and evenness.
    // 1281x720 is refused for its odd width.
    if (ww < kRenderMinWidth || hh < kRenderMinHeight || ww % 2 || hh % 2) return false;
    w = static_cast<int>(ww);
    h = static_cast<int>(hh);
    return true;
}

// Gives a refusal its prefix and newline. The text goes through shown because it can quote what
// was typed on the command line.
std::string line(const std::string& text) { return "Tonscape: " + shown(text) + "\n"; }

// The names isH264Preset accepts. kH264Presets spells out the same list for the refusal text, so a
// change to one needs the same change in the other.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                "medium",    "slow",      "slower",   "veryslow", "placebo"};

const char* kindName(VideoKind kind) {
    return kind == VideoKind::kWebm ? ".webm" : kind == VideoKind::kMkv ? ".mkv (lossless)" : ".mp4";
}

}  // namespace

const char* const kVideoKinds = ".mp4 (H.264 and AAC), .webm (VP9 and Opus) or .mkv (lossless H.264 RGB and FLAC)";

const char* const kH264Presets = "ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow or placebo";

// Returned by no function here and complete as it stands: unlike the other refusals it does not go
// through line, so it carries its own prefix and newline.
const char kUnpacedRenderRefusal[] =
    "Tonscape: --speed=max has no time to render by: give --speed=N with N from 100 to 100000000 figures a second\n";

// Judges by the ending after the last dot, in either case, so FILM.MP4 is kMp4. The file itself is
// not looked at.
VideoKind videoKindOf(const std::string& path) {
    size_t dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a directory: out.d/film has no ending
    // and gives kNone.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return VideoKind::kNone;
    const char* ext = path.c_str() + dot + 1;
    if (!strcasecmp(ext, "mp4")) return VideoKind::kMp4;
    if (!strcasecmp(ext, "webm")) return VideoKind::kWebm;
    if (!strcasecmp(ext, "mkv")) return VideoKind::kMkv;
    return VideoKind::kNone;
}

// Digits alone: a sign, a space or an empty text fails, while leading zeros pass. On failure value
// may already hold part of the number, so callers use it only after true.
bool readDecimal(const char* text, int64_t max, int64_t& value) {
    if (!*text) return false;
    value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        // Tested after each digit, so value stays at or below max before the next multiplication
        // by ten and a long run of digits is refused before it can overflow, given a max well
        // below the type's limit.
        if (value > max) return false;
    }
    return true;
}

// Returns an empty string both when the option was taken and when its name is not one of these;
// other text is the refusal to print. A refused option leaves choice unchanged.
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
    // The limit is the largest uint16_t, so the cast below loses nothing.
    if (!value || !readDecimal(value, 65535, n))
        return line(std::string(arg) + " is not a seed: give --seed=N with N from 0 to 65535");
    choice.seed = static_cast<uint16_t>(n);
    return "";
}

// Turns a time into a count of samples at rate. With rate 1000, 1:02.5 gives fields 1 and 2, so 62
// seconds, and a fraction of 5 over 10, so 500 more: 62500 samples. samples is written on success
// alone.
bool readTime(const char* text, int rate, int64_t& samples) {
    // Up to three fields of digits parted by ':', the last with decimals;
    // the fields after the first below 60.
    int64_t fields[3] = {0, 0, 0};
    int count = 0;
    const char* c = text;
    for (;;) {
        // Each field must open with a digit, which refuses an empty text, a leading colon and a
        // trailing one.
        if (*c < '0' || *c > '9') return false;
        int64_t v = 0;
        for (; *c >= '0' && *c <= '9'; ++c) {
            v = v * 10 + (*c - '0');
            if (v > 1'000'000'000) return false;
        }
        // A fourth field is refused here, before it could be stored past the end of the array.
        if (count == 3) return false;
        fields[count++] = v;
        if (*c != ':') break;
        ++c;
    }
    // The first field is exempt, so 90 and 90:00 are both good times while 1:60 is not.
    for (int i = 1; i < count; ++i)
        if (fields[i] >= 60) return false;
    int64_t seconds = 0;
    // Each further field moves the earlier ones up by sixty: 1:02:03 goes 1, 62, 3723.
    for (int i = 0; i < count; ++i) seconds = seconds * 60 + fields[i];
    // Decimals: at most 9, rounded to the nearest sample.
    int64_t fraction = 0, scale = 1;
    if (*c == '.') {
        ++c;
        if (*c < '0' || *c > '9') return false;
        for (; *c >= '0' && *c <= '9'; ++c) {
            // scale reaches this value after nine decimals, so a tenth is refused rather than
            // dropped, which also bounds the product below.
            if (scale == 1'000'000'000) return false;
            fraction = fraction * 10 + (*c - '0');
            scale *= 10;
        }
    }
    if (*c) return false;
    // Adding half the divisor before dividing rounds to nearest, halves upward. A fraction close
    // to one may round to a full second's samples, which simply adds to the total.
    samples = seconds * rate + (fraction * rate * 2 + scale) / (scale * 2);
    return true;
}

// Stores what was asked without comparing options, since they can come in any order; checkRange
// does that once they are read. The Given fields keep the argument as typed for its messages.
std::string readRangeOption(const TakenOption& t, VideoRange& range) {
    const std::string name = t.option->name;
    const char* arg = t.arg;
    const char* value = t.value;
    if (name == "--fit") {
        // strcmp gives nonzero on a difference, so this refuses a value that matches neither word.
        if (!value || (std::strcmp(value, "bars") && std::strcmp(value, "crop")))
            return line(std::string(arg) + " is not a fit: give --fit=bars (the whole picture, black bars around "
                                           "it) or --fit=crop (the frame filled, the picture's edges cut)");
        range.crop = !std::strcmp(value, "crop");
        return "";
    }
    if (name != "--start" && name != "--duration" && name != "--end") return "";
    int64_t samples;
    if (!value || !readTime(value, kFileRate, samples))
        return line(std::string(arg) + " is not a time: give " + name +
                    "=T with T in seconds (12.5) or as m:ss.d or h:mm:ss.d");
    if (name == "--start") {
        range.start = samples;
        range.startGiven = arg;
    } else if (name == "--duration") {
        // Tested after rounding, so a duration above zero but shorter than half a sample is
        // refused too.
        if (samples == 0) return line(std::string(arg) + " is no time at all: give a duration above 0");
        range.duration = samples;
        range.durationGiven = arg;
    } else {
        range.end = samples;
        range.endGiven = arg;
    }
    return "";
}

// Run after the options are read, as it fills length from them. A negative duration or end counts
// as not given.
std::string checkRange(VideoRange& r) {
    if (r.duration >= 0 && r.end >= 0)
        return line(r.durationGiven + " and " + r.endGiven + " say the same thing twice: give one of them");
    if (r.end >= 0 && r.end <= r.start)
        return line(r.endGiven + " is at or before " + (r.startGiven.empty() ? "the start" : r.startGiven) +
                    ": the end comes after the start");
    // With start 1000 and end 3500 the length is 2500 samples; with neither a duration nor an end
    // it is -1.
    r.length = r.duration >= 0 ? r.duration : r.end >= 0 ? r.end - r.start : -1;
    return "";
}


std::string readQualityOption(const TakenOption& t, VideoQuality& video) {
    const std::string name = t.option->name;
    const char* arg = t.arg;
    const char* value = t.value;
    if (name == "--preset") {
        if (!value || !isH264Preset(value))
            return line(std::string(arg) + " is not a preset: give --preset=NAME, one of " + kH264Presets);
        video.preset = value;
        video.presetGiven = arg;
        return "";
    }
    int64_t n;
    if (name != "--quality") return "";
    // A loose limit, because the range depends on the kind of file, which is not known here;
    // checkQualityOptions applies the real one.
    if (!value || !readDecimal(value, 999, n))
        return line(std::string(arg) + " is not a quality: give --quality=N, H.264's crf 1 to 51 for .mp4 "
                                       "(lower is better and bigger) or VP9's crf 0 to 63 for .webm");
    video.crf = static_cast<int>(n);
    video.qualityGiven = arg;
    return "";
}

// Needs the kind from the output name, so it follows the reading of the options. An empty Given
// string means the option was absent, and its value is then not checked.
std::string checkQualityOptions(VideoKind kind, const VideoQuality& video) {
    const std::string& qualityGiven = video.qualityGiven;
    const std::string& presetGiven = video.presetGiven;
    if (!qualityGiven.empty()) {
        if (kind == VideoKind::kMkv) return line(qualityGiven + " has no use with .mkv: it is lossless");
        const int q = video.crf;
        if (kind == VideoKind::kMp4 && (q < kMp4QualityMin || q > kMp4QualityMax))
            return line(qualityGiven + " is not a quality for .mp4: give H.264's crf from 1 to 51 "
                                       "(lower is better and bigger)");
        if (kind == VideoKind::kWebm && (q < kWebmQualityMin || q > kWebmQualityMax))
            return line(qualityGiven + " is not a quality for .webm: give VP9's crf from 0 to 63 "
                                       "(lower is better and bigger)");
    }
    if (!presetGiven.empty() && kind != VideoKind::kMp4)
        return line(presetGiven + " has no use with " + kindName(kind) + ": it is H.264's, for .mp4");
    return "";
}

bool isH264Preset(const std::string& name) {
    for (const char* p : kPresets)
        if (name == p) return true;
    return false;
}

}  // namespace tonscape
