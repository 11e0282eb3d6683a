// The process: a platform runs the program as its machine and ends the
// process with the program's status. A command line that asks for a video
// (--render and the options that need it) gets the render platform, any
// other the desktop.
#include "desktop/desktop.h"
#include "render/render.h"
#include "tonscape.h"

int main(int argc, char** argv) {
    if (tonscape::renderAsked(argc, argv)) tonscape::renderMain(argc, argv, tonscape::main);
    tonscape::platformMain(argc, argv, tonscape::main);
}
