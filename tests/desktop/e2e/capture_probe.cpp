// Reads the real sound input flat out, as the machine does unpaced, and reports
// what the readings show of a known signal: a sawtooth rising by one every
// sample (0, 1, ..., 255, 0, ...). Readings that trace the waveform at its
// true rate wrap 48000 / 256 times a second and reach every value; readings
// that jumped a buffer at a time would show a few dozen values a second.
//   capture_probe SECONDS [PORT [INPUT OPTIONS...]]
// prints: "readings N wraps_per_second W distinct D silent S"
// The input options (--input=..., --input-format=...) are the program's:
// the readings are then of the input they name.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desktop/inputs.h"
#include "desktop/internal.h"
#include "machine/machine.h"

using namespace tonscape;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    uint16_t port = static_cast<uint16_t>(argc > 2 ? std::atoi(argv[2]) : 559);
    // The rest as a command line of its own.
    int options = argc > 3 ? argc - 2 : 1;
    argv += argc - options;
    PlatformArgs args = takePlatformOptions(options, argv, Host::kDesktop);
    if (args.status) {
        std::fputs(args.message.c_str(), stderr);
        return args.status;
    }
    if (int status = inputsBegin(args); status >= 0) return status;

    // Wait (up to 10 s) for the source to deliver something that is not
    // silence.
    auto start = Clock::now();
    while (inputReading(port, kReadNow) == 128) {
        if (Clock::now() - start > std::chrono::seconds(10)) {
            std::printf("readings 0 wraps_per_second 0 distinct 0 silent 1\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    long readings = 0, wraps = 0;
    bool seen[256] = {};
    int previous = inputReading(port, kReadNow);
    auto begin = Clock::now();
    auto end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        int r = inputReading(port, kReadNow);
        ++readings;
        seen[r] = true;
        // A wrap: from the top of the ramp to its bottom.
        if (previous >= 192 && r < 64) ++wraps;
        previous = r;
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    int distinct = 0;
    for (bool s : seen) distinct += s;
    std::printf("readings %ld wraps_per_second %.1f distinct %d silent 0\n", readings, wraps / elapsed,
                distinct);
    return 0;
}
