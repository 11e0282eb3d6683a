// The process: a platform runs the program as its machine and ends the
// process with the program's status. The platforms' options are taken out of
// the command line first (machine/platform_options.h); one that asks for a
// video (--render) gets the render platform, any other the desktop.
// `--help` is the program's help screen followed by the platforms' options.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "desktop/desktop.h"
#include "machine/platform_options.h"
#include "machine/standard_output.h"
#include "render/render.h"
#include "tonscape.h"

namespace {

// The help screen exactly as -? prints it (the program draws nothing for
// it, so it needs no platform), then the options the platforms take out of
// the command line before the program reads its flags.
int showHelp(char* name) {
    std::signal(SIGPIPE, SIG_IGN);   // a closed pipe is a failed write
    char question[] = "-?";
    char* args[] = {name, question, nullptr};
    int status = tonscape::main(2, args);
    std::fputs("\nPlatform options, which may stand anywhere on the command line:\n", stdout);
    std::fputs(tonscape::platformOptionsHelp(tonscape::kForDesktop).c_str(), stdout);
    std::string line;
    if (!tonscape::standardOutputFlushed(errno, line)) {
        std::fprintf(stderr, "Tonscape: %s\n", line.c_str());
        return 1;
    }
    return status;
}

tonscape::RenderMode programMode() { return {tonscape::paintMode, tonscape::fillMode != 0}; }

}  // namespace

int main(int argc, char** argv) {
    char* name = argc > 0 ? argv[0] : nullptr;
    tonscape::PlatformArgs args = tonscape::takePlatformOptions(argc, argv, tonscape::Host::kDesktop);
    if (args.help) return showHelp(name);
    if (args.status) {
        std::fputs(args.message.c_str(), stderr);
        return args.status;
    }
    if (args.runner == tonscape::Runner::kRender) tonscape::renderMain(args, argc, argv, tonscape::main, programMode);
    tonscape::platformMain(args, argc, argv, tonscape::main);
}
