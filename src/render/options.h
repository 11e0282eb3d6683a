// The render's options: the values of --render=FILE, --output=FILE,
// --size=WxH, --fps=N, --seed=N, taken out of argv with the other platform
// options (machine/platform_options.h). Pure (no file is touched); the main
// thread reads them once.
#pragma once
#include <cstdint>
#include <string>

#include "machine/platform_options.h"
#include "media/video_file.h"

namespace tonscape {

constexpr int kRenderWidth = 1440, kRenderHeight = 1080, kRenderFps = 60;
constexpr int kRenderMinWidth = 320, kRenderMinHeight = 200;
constexpr int kRenderMaxWidth = 7680, kRenderMaxHeight = 4320;
constexpr int kRenderMaxFps = 240;

struct RenderOptions {
    std::string input;          // "-": standard input
    std::string output;         // as given, or the default made from the input
    VideoSettings video;
    uint16_t seed = 0;
    // 0: go on; 2: a bad option, `message` the one line for stderr
    // ("Tonscape: ...\n").
    int status = 0;
    std::string message;
};

// Reads the render's options from those taken, and refuses a bad value:
// --output=- (standard output carries the program's texts), an output that
// is not .mp4, .webm or .mkv. Given more than once, the last counts; every
// one must be good. The speed is not read here.
RenderOptions readRenderOptions(const PlatformArgs& args);

// The output when none is given: the input's base name with .mp4 in the
// current directory, or NAME.tonscape.mp4 when that is the input itself
// (`sameFile` answers whether two paths name one file); tonscape.mp4 for
// standard input.
std::string defaultOutput(const std::string& input, bool (*sameFile)(const std::string&, const std::string&));

}  // namespace tonscape
