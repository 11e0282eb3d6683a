// The render's options, taken out of argv before the program reads its
// flags, as --speed is: --render=FILE, --output=FILE, --size=WxH, --fps=N,
// --seed=N. Pure (no file is touched); the main thread reads them once.
#pragma once
#include <cstdint>
#include <string>

#include "machine/video_options.h"

namespace tonscape {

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

// Takes every render option out of argv (argc shrinks, the others keep
// their order), and refuses what cannot be: a bad value, an option that
// needs --render without it, --render beside the live options --input and
// --list-inputs, --output=- (standard output carries the program's texts),
// an output that is not .mp4, .webm or .mkv. Given more than once, the
// last counts; every one must be good. The speed option is not taken here.
RenderOptions takeRenderOptions(int& argc, char** argv);

// The output when none is given: the input's base name with .mp4 in the
// current directory, or NAME.tonscape.mp4 when that is the input itself
// (`sameFile` answers whether two paths name one file); tonscape.mp4 for
// standard input.
std::string defaultOutput(const std::string& input, bool (*sameFile)(const std::string&, const std::string&));

}  // namespace tonscape
