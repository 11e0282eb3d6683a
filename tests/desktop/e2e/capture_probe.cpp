// Reads the real sound input as the machine does, at its own times, and reports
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

    // The readings are taken as the machine takes them, at its own times: a
    // step of 0.229 ms (eleven samples less a hundredth, so that every value
    // of the ramp comes in turn) apart, each once its time has come (less the machine's 2 ms lag). A probe that a
    // loaded machine sets aside for a while reads the times it missed when
    // it runs again, as the machine draws the figures that came due, so no
    // wrap of the ramp goes uncounted.
    constexpr int64_t kStepNs = 229'000, kLagNs = 2'000'000;
    const int64_t begin = nowNs(), end = begin + static_cast<int64_t>(seconds * 1e9);
    long readings = 0, wraps = 0;
    bool seen[256] = {};
    int previous = inputReading(port, begin - kLagNs);
    for (int64_t at = begin + kStepNs; at < end;) {
        if (at > nowNs() - kLagNs) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        int r = inputReading(port, at - kLagNs);
        ++readings;
        seen[r] = true;
        // A wrap: from the top of the ramp to its bottom.
        if (previous >= 192 && r < 64) ++wraps;
        previous = r;
        at += kStepNs;
    }
    double elapsed = static_cast<double>(end - begin) / 1e9;
    int distinct = 0;
    for (bool s : seen) distinct += s;
    std::printf("readings %ld wraps_per_second %.1f distinct %d silent 0\n", readings, wraps / elapsed,
                distinct);
    // Said before the process's end, whose threads may still be winding down.
    std::fflush(stdout);
    return 0;
}
