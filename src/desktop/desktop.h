// The desktop platform's entry: what the process's main() calls.
#pragma once

namespace tonscape {

// The machine and its service (machine.cpp): runs `program` on the
// machine thread and serves the display on this one; never returns (the
// process ends with the program's status).
[[noreturn]] void platformMain(int argc, char** argv, int (*program)(int, char**));

}  // namespace tonscape

namespace tonscape {

// The desktop's options, for `tonscape --help`: lines of "  OPTION  what".
extern const char kDesktopOptionsHelp[];

}  // namespace tonscape
