// The program over the real platform built with its figure counter
// (TONSCAPE_COUNT_FIGURES; the shipped program has none): started as
//   figure_probe REPORT [PROGRAM ARGS...]
// it runs exactly as tonscape's main does, and every 20 ms appends a line
// "NANOSECONDS FIGURES INSIDE" (monotonic clock, figures drawn so far,
// frames handed over while a figure was being drawn) to the file REPORT, so
// that the rig can measure the figure rate from outside.
#include <chrono>
#include <cstdio>
#include <thread>

#include "desktop/internal.h"
#include "machine/speed.h"
#include "tonscape.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: figure_probe REPORT [ARGS...]\n");
        return 2;
    }
    std::FILE* report = std::fopen(argv[1], "w");
    if (!report) {
        std::perror(argv[1]);
        return 2;
    }
    // The program's arguments follow its name, as they would.
    argv[1] = argv[0];
    ++argv;
    --argc;
    std::thread reporter([report] {
        for (;;) {
            std::fprintf(report, "%lld %llu %llu\n", static_cast<long long>(tonscape::nowNs()),
                         static_cast<unsigned long long>(tonscape::figuresDrawn.load(std::memory_order_relaxed)),
                         static_cast<unsigned long long>(tonscape::framesInsideFigures.load(std::memory_order_relaxed)));
            std::fflush(report);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    reporter.detach();
    // The process ends as tonscape's does, with the program's status.
    tonscape::PlatformArgs args = tonscape::takePlatformOptions(argc, argv, tonscape::Host::kDesktop);
    if (args.status) {
        std::fputs(args.message.c_str(), stderr);
        return args.status;
    }
    tonscape::platformMain(args, argc, argv, tonscape::main);
}
