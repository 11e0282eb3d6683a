// The render platform's entry: the same program, drawing on the same
// machine, whose time is a sound file's instead of the wall clock's; its
// frames go to a video file (render.cpp).
#pragma once

namespace tonscape {

// The command line asks for a render (--render, or an option that needs it).
bool renderAsked(int argc, char** argv);

// The program's mode once it has read its flags: 'r', 'e', 'g' or 'j',
// and whether it fills; for the video's default name.
struct RenderMode {
    char paint;
    bool filled;
};

// Runs `program` on this thread over the render platform; never returns
// (the process ends with the render's status). `mode` is asked when the
// program enters the graphics mode.
[[noreturn]] void renderMain(int argc, char** argv, int (*program)(int, char**), RenderMode (*mode)());

}  // namespace tonscape

namespace tonscape {

// The render's options, for `tonscape --help`: lines of "  OPTION  what".
extern const char kRenderOptionsHelp[];

}  // namespace tonscape
