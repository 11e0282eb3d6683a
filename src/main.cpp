// The process: a platform runs the program as its machine and ends the
// process with the program's status. A command line that asks for a video
// (--render and the options that need it) gets the render platform, any
// other the desktop. `--help` is the program's help screen followed by the
// platforms' options.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "desktop/desktop.h"
#include "render/render.h"
#include "tonscape.h"

namespace {

bool helpAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help")) return true;
    return false;
}

// The help screen exactly as -? prints it (the program draws nothing for
// it, so it needs no platform), then the options the platforms take out of
// the command line before the program reads its flags.
int showHelp(char* name) {
    std::signal(SIGPIPE, SIG_IGN);   // a closed pipe is a failed write
    char question[] = "-?";
    char* args[] = {name, question, nullptr};
    int status = tonscape::main(2, args);
    std::fputs("\nPlatform options, which may stand anywhere on the command line:\n", stdout);
    std::fputs(tonscape::kDesktopOptionsHelp, stdout);
    std::fputs(tonscape::kRenderOptionsHelp, stdout);
    std::fputs("  --help               this text\n", stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "Tonscape: cannot write to standard output (%s)\n", std::strerror(errno));
        return 1;
    }
    return status;
}

tonscape::RenderMode programMode() { return {tonscape::paintMode, tonscape::fillMode != 0}; }

}  // namespace

int main(int argc, char** argv) {
    if (helpAsked(argc, argv)) return showHelp(argv[0]);
    if (tonscape::renderAsked(argc, argv)) tonscape::renderMain(argc, argv, tonscape::main, programMode);
    tonscape::platformMain(argc, argv, tonscape::main);
}
