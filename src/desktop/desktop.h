// The desktop platform's entry: what the process's main() calls.
#pragma once

#include "machine/platform_options.h"

namespace tonscape {

// The machine and its service (machine.cpp): runs `program` on the
// machine thread and serves the display on this one, with the platform
// options taken from its command line; never returns (the process ends
// with the program's status).
[[noreturn]] void platformMain(const PlatformArgs& args, int argc, char** argv, int (*program)(int, char**));

}  // namespace tonscape
