// The render platform's entry: the same program, drawing on the same
// machine, whose time is a sound file's instead of the wall clock's; its
// frames go to a video file (render.cpp).
#pragma once

#include "machine/platform_options.h"

namespace tonscape {

// The program's mode once it has read its flags: 'r', 'e', 'g' or 'j',
// and whether it fills; for the video's default name.
struct RenderMode {
    char paint;
    bool filled;
};

// Runs `program` on this thread over the render platform, with the platform
// options taken from its command line; never returns (the process ends
// with the render's status). `mode` is asked when the program enters the
// graphics mode.
[[noreturn]] void renderMain(const PlatformArgs& args, int argc, char** argv, int (*program)(int, char**),
                             RenderMode (*mode)());

}  // namespace tonscape
