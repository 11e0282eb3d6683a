#include <unistd.h>

#include <cstdio>

#include "tonscape.h"

// The process ends as soon as the program has: nothing run at exit (a
// library's destructors, a sound server that does not answer) may hold it.
int main(int argc, char** argv) {
    int status = tonscape::main(argc, argv);
    std::fflush(stdout);
    _exit(status);
}
