// A video's settings and the values of the options that give them
// (--output, --size, --fps, --seed), as every platform that makes a video
// reads them: the desktop's render and the page's. Pure: no file is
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
    kMkv,    // H.264 lossless in RGB (every frame exact) + FLAC
};
VideoKind videoKindOf(const std::string& path);
// "mp4, webm or mkv", for the refusal of any other.
extern const char* const kVideoKinds;

constexpr int kRenderWidth = 1440, kRenderHeight = 1080, kRenderFps = 60;
constexpr int kRenderMinWidth = 320, kRenderMinHeight = 200;
constexpr int kRenderMaxWidth = 7680, kRenderMaxHeight = 4320;
constexpr int kRenderMaxFps = 240;

struct VideoSettings {
    VideoKind kind = VideoKind::kMp4;
    int width = kRenderWidth, height = kRenderHeight;
    int fps = kRenderFps;
};

// The line for --speed=max in a render: a video needs the machine's time.
extern const char kUnpacedRenderRefusal[];

// One of the options taken (platform_options.h) read into the settings, if
// it is the video's (--output, --size, --fps, --seed; `output` the name
// --output gives): empty when it is good or not the video's; else the one
// line to say ("Tonscape: ...\n"), the settings as they were.
std::string readVideoOption(const TakenOption& t, VideoSettings& video, uint16_t& seed, std::string& output);

}  // namespace tonscape
