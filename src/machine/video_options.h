// A video's kind, size and rate, and the values of the options that give
// them (--output, --size, --fps, --seed), as every platform that makes a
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

// The line for --speed=max in a render: a video needs the machine's time.
extern const char kUnpacedRenderRefusal[];

// One of the options taken read into the choice, if it is one of those
// above: empty when it is good (the choice has it) or not one of them;
// else the one line to say ("Tonscape: ...\n"), the choice as it was.
std::string readVideoOption(const TakenOption& t, VideoChoice& choice);

// Decimal digits only, at most `max`.
bool readDecimal(const char* text, int64_t max, int64_t& value);

}  // namespace tonscape
