// The picture the desktop program draws for a steady level: the program
// itself on the scripted platform, hearing silence for its first figure (as
// every real run does while the sound source opens) and then the level.
//   web_reference LEVEL ARGS...   prints the program's banner, then 200
//                                 lines of 320 colours, rrggbb
//   web_reference --rate LEVEL ARGS...   the key tests a second of the same
//                                 loop (one a painter call but in Concrete
//                                 Jungle), for the browser's rate to be
//                                 measured against
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

#include "scripted_platform.h"
#include "tonscape.h"

int main(int argc, char** argv) {
    bool rate = argc > 1 && std::strcmp(argv[1], "--rate") == 0;
    if (rate) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: web_reference [--rate] LEVEL ARGS...\n");
        return 2;
    }
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    auto runFor = [&](long keyTests) {
        scripted::reset();
        scripted::state.record = false;
        scripted::state.readings.assign(1 << 20, static_cast<uint8_t>(std::atoi(argv[1])));
        scripted::state.readings[0] = 128;
        scripted::state.keyAfter = keyTests;
        auto t0 = std::chrono::steady_clock::now();
        int status = tonscape::main(static_cast<int>(args.size()), args.data());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return std::make_pair(status, seconds);
    };
    if (rate) {
        // A short run for the pace, then one of about a second.
        auto [status, seconds] = runFor(1000);
        if (status != 0) return status;
        long keyTests = static_cast<long>(1000 / std::max(seconds, 1e-6));
        std::tie(status, seconds) = runFor(keyTests);
        std::printf("%.0f\n", static_cast<double>(scripted::state.kbhitCount) / seconds);
        return status;
    }
    if (int status = runFor(2000).first) return status;
    uint32_t colour[256];
    tonscape::surfacePalette32(scripted::state.surface, colour);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            std::printf("%06x%c", colour[scripted::pixel(x, y)], x == 319 ? '\n' : ' ');
    return 0;
}
