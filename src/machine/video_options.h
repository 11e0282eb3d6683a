// A video's settings and the values of the options that give them
// (--output, --size, --fps, --seed), as every platform that makes a video
// reads them: the desktop's render and the page's. Pure: no file is
// touched.
#pragma once
#include <cstdint>
#include <string>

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

// Each reads one option's value (`value`: what follows '=', or null when
// `arg`, the whole word, has none) into the settings. Empty when it is
// good; else the one line to say ("Tonscape: ...\n"), the settings as
// they were.
std::string readVideoOutput(const char* arg, const char* value, VideoSettings& video);
std::string readVideoSize(const char* arg, const char* value, VideoSettings& video);
std::string readVideoFps(const char* arg, const char* value, VideoSettings& video);
std::string readVideoSeed(const char* arg, const char* value, uint16_t& seed);

}  // namespace tonscape
