// The display loop of each mode on the scripted platform, fed a few seconds
// of a voice-like signal: how many painter calls and figures a second the
// program manages on its own, drawing on the real surface.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "scripted_platform.h"
#include "tonscape.h"

namespace {

// Three seconds at 48 kHz: a sung vowel around 140 Hz with vibrato, ten
// harmonics under two formant humps, syllables of about a quarter second
// with short pauses between them, and a little noise. One sample a reading,
// 128 for silence.
std::vector<uint8_t> voice() {
    const double rate = 48000.0, pi = 3.14159265358979323846;
    const int count = 3 * 48000;
    std::vector<uint8_t> out(count);
    double phase = 0;
    uint32_t noise = 12345;
    for (int i = 0; i < count; ++i) {
        double t = i / rate;
        double f0 = 140.0 * (1.0 + 0.03 * std::sin(2 * pi * 5.5 * t)) * (1.0 + 0.1 * std::sin(2 * pi * 0.3 * t));
        phase += 2 * pi * f0 / rate;
        double s = 0;
        for (int k = 1; k <= 10; ++k) {
            double fk = f0 * k;
            double formants = std::exp(-std::pow((fk - 700) / 300, 2)) + 0.6 * std::exp(-std::pow((fk - 1200) / 400, 2));
            s += (0.3 / k + formants) * std::sin(k * phase);
        }
        double syllable = std::fmod(t, 0.3);
        double envelope = syllable < 0.25 ? std::sin(pi * syllable / 0.25) : 0.0;
        noise = noise * 1664525u + 1013904223u;
        double hiss = ((noise >> 16) / 65536.0 - 0.5) * 0.02;
        double v = 128 + 60 * (envelope * s / 2.5 + hiss);
        out[i] = static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
    }
    return out;
}

// Standard output to /dev/null while the program prints its banners.
struct Quiet {
    int saved;
    Quiet() {
        std::fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

// One iteration is one run of the program that makes `calls` painter calls
// before the key arrives.
void runMode(benchmark::State& bs, const char* flag, long calls) {
    scripted::reset();
    scripted::state.record = false;
    scripted::state.readings = voice();
    char name[] = "tonscape";
    char arg[8];
    std::snprintf(arg, sizeof arg, "%s", flag);
    char* argv[] = {name, arg, nullptr};
    // Concrete Jungle tests the key once a cycle of ten and once a call.
    bool jungle = flag[1] == 'j';
    long keyAfter = jungle ? calls / 10 * 11 : calls;

    long painterCalls = 0, figures = 0;
    {
        Quiet quiet;
        for (auto _ : bs) {
            tonscape::resetSettings();
            scripted::state.kbhitCount = 0;
            scripted::state.keyAfter = keyAfter;
            scripted::state.figureCount = 0;
            int status = tonscape::main(2, argv);
            benchmark::DoNotOptimize(status);
            painterCalls += calls;
            figures += scripted::state.figureCount;
        }
    }
    bs.counters["painter_calls"] = benchmark::Counter(static_cast<double>(painterCalls), benchmark::Counter::kIsRate);
    bs.counters["figures"] = benchmark::Counter(static_cast<double>(figures), benchmark::Counter::kIsRate);
    bs.counters["figures_per_call"] = static_cast<double>(figures) / static_cast<double>(painterCalls);
}

void BM_Rectangle(benchmark::State& s) { runMode(s, "-r", 2000); }
void BM_Ellipse(benchmark::State& s) { runMode(s, "-e", 2000); }
void BM_Grafitti(benchmark::State& s) { runMode(s, "-g", 200); }
void BM_ConcreteJungle(benchmark::State& s) { runMode(s, "-j", 1000); }

}  // namespace

BENCHMARK(BM_Rectangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ellipse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grafitti)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConcreteJungle)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
