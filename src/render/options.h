// The render's options: the values of --render=FILE, --output=FILE,
// --size=WxH|NAME, --fit=bars|crop, --fps=N, --seed=N, --start=T,
// --duration=T, --end=T, --quality=N, --preset=NAME, taken out of argv with
// the other platform options (machine/platform_options.h). Pure (no file is
// touched); the main thread reads them once.
#pragma once
#include <cstdint>
#include <string>

#include "machine/platform_options.h"
#include "machine/video_options.h"
#include "media/video_file.h"

namespace tonscape {

struct RenderOptions {
    std::string input;          // "-": standard input
    std::string output;         // as given; empty: the default, named once the mode is known
    VideoSettings video;
    VideoRange range;           // --start, --duration, --end, --fit
    uint16_t seed = 0;
    // 0: go on; 2: a bad option, `message` the one line for stderr
    // ("Tonscape: ...\n").
    int status = 0;
    std::string message;
};

// Reads the render's options from those taken, and refuses a bad value:
// --output=- (standard output carries the program's texts), an output that
// is not .mp4, .webm or .mkv, a time, fit, quality or preset it cannot take;
// and what cannot be together: --duration with --end, an end at or before
// the start, a quality or preset the kind of video has no use for. Given
// more than once, the last counts; every one must be good. The speed is not
// read here.
RenderOptions readRenderOptions(const PlatformArgs& args);

// The output when none is given: the input's base name in the current
// directory, then the mode when it is not filled Rectangle (`mode` as
// "ellipse-outlined", empty for filled Rectangle), then .mp4; with
// .tonscape before .mp4 when that is the input itself (`sameFile` answers
// whether two paths name one file); tonscape.mp4 for standard input.
std::string defaultOutput(const std::string& input, const std::string& mode,
                          bool (*sameFile)(const std::string&, const std::string&));

// The mode's part of a default name: "" for filled Rectangle, else
// "rectangle-outlined", "ellipse", "ellipse-outlined", "grafitti", "jungle"
// (`paint` the program's 'r', 'e', 'g' or 'j'; `filled` its fill setting).
std::string modeNameOf(char paint, bool filled);

}  // namespace tonscape
