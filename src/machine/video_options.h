// A video's kind, size and rate, and the values of the options that give
// them (--output, --size, --fps, --seed, and the range and fit), as every platform that makes a
// video reads them: the desktop's render and the page's. Pure: no file is
// touched.
#pragma once
#include <cstdint>
#include <string>

#include "machine/platform_options.h"

namespace tonscape {

// What the extension picks (case ignored).
enum class VideoKind {
    kNone,
    kMp4,    // H.264 yuv420p + AAC: plays everywhere
    kWebm,   // VP9 + Opus
    kMkv,    // H.264 lossless in RGB (every frame exact) + the sound as given: FLAC, or PCM where FLAC cannot
};
VideoKind videoKindOf(const std::string& path);
// "mp4, webm or mkv", for the refusal of any other.
extern const char* const kVideoKinds;

constexpr int kRenderWidth = 1440, kRenderHeight = 1080, kRenderFps = 60;
constexpr int kRenderMinWidth = 320, kRenderMinHeight = 200;
constexpr int kRenderMaxWidth = 7680, kRenderMaxHeight = 4320;
constexpr int kRenderMaxFps = 240;

// What those options choose.
struct VideoChoice {
    VideoKind kind = VideoKind::kMp4;
    int width = kRenderWidth, height = kRenderHeight;
    int fps = kRenderFps;
    uint16_t seed = 0;
    std::string output;   // --output's name; empty: none given
};

// The part of the sound a video pictures, and how the picture fits its
// frame: --start, --duration, --end and --fit.
struct VideoRange {
    bool crop = false;   // --fit=crop: the picture fills the frame, its edges cut
    // In samples at the machine's file rate: from `start`, `length` of them
    // (-1: to the end), settled by checkRange.
    int64_t start = 0, length = -1;
    // As given, before they are checked against each other (-1: not
    // given), and each option's own words for messages.
    int64_t duration = -1, end = -1;
    std::string startGiven, durationGiven, endGiven;
};

// --start, --duration, --end or --fit read into the range, as
// readVideoOption does (empty: good, or not one of them).
std::string readRangeOption(const TakenOption& t, VideoRange& range);
// Once all are read: --duration with --end, or an end at or before the
// start, is the one line to say; else empty and `length` settled.
std::string checkRange(VideoRange& range);

// A time as the options give it: seconds with decimals ("12", "7.25"),
// "m:ss.d" or "h:mm:ss.d", as samples at `rate` (rounded to the nearest).
// false when it is none of these.
bool readTime(const char* text, int rate, int64_t& samples);

// The encoder's constant quality and H.264's speed preset: --quality and
// --preset, for a render, a live recording and the page's video alike.
struct VideoQuality {
    int crf = -1;          // -1: the kind's own
    std::string preset;    // empty: the kind's own
    std::string qualityGiven, presetGiven;   // the options as given, for messages
};
constexpr int kMp4QualityMin = 1, kMp4QualityMax = 51, kWebmQualityMin = 0, kWebmQualityMax = 63;
bool isH264Preset(const std::string& name);
extern const char* const kH264Presets;   // "ultrafast, superfast, ... placebo"

// --quality or --preset read into `quality`: the line for a bad value
// ("Tonscape: ...\n"), or empty (good, or not one of them).
std::string readQualityOption(const TakenOption& t, VideoQuality& quality);
// Whether those given fit the kind of video: the line for the first that
// does not, or empty.
std::string checkQualityOptions(VideoKind kind, const VideoQuality& quality);

// The line for --speed=max in a render: a video needs the machine's time.
extern const char kUnpacedRenderRefusal[];

// One of the options taken read into the choice, if it is one of those
// above: empty when it is good (the choice has it) or not one of them;
// else the one line to say ("Tonscape: ...\n"), the choice as it was.
std::string readVideoOption(const TakenOption& t, VideoChoice& choice);

// Decimal digits only, at most `max`.
bool readDecimal(const char* text, int64_t max, int64_t& value);

}  // namespace tonscape
