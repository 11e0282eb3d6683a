// The desktop platform's entry: what the process's main() calls.
#pragma once
#include <cstdint>

#include "machine/platform_options.h"

namespace tonscape {

// The machine and its service (machine.cpp): runs `program` on the
// machine thread and serves the display on this one, with the platform
// options taken from its command line; never returns (the process ends
// with the program's status).
[[noreturn]] void platformMain(const PlatformArgs& args, int argc, char** argv, int (*program)(int, char**));

// The mode ('r', 'e', 'g', 'j') and fill (0, 1) the program draws in, for
// the window's title and the mode keys: read on the machine thread as the
// program enters the graphics mode, when its flags have been read. The
// entry points it at the program's own settings; null: Rectangle, filled.
struct ProgramModes {
    char mode = 'r';
    int16_t fill = 1;
};
extern ProgramModes (*programModes)();

}  // namespace tonscape
