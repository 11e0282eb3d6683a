// The process: the platform runs the program as its machine and ends the
// process with the program's status.
#include "desktop/desktop.h"
#include "tonscape.h"

int main(int argc, char** argv) { tonscape::platformMain(argc, argv, tonscape::main); }
