// The real platform's costs, with a real window and live sound capture:
//   inp, kbhit        per call (kbhit with presentation included, as the
//                     program pays it), against one read of the clock that
//                     each of them makes;
//   loop_<mode>       each mode's display loop (key test, painter call) with
//                     the window presenting, against the same loop with
//                     presentation off: what presentation costs the loop
//                     (frames are made on the main thread, the loop runs on
//                     the machine thread, as in the program);
//   frames            the frames shown meanwhile, and what one costs.
// Needs a display; without one it says so and does nothing (scripts/bench.sh
// runs it in a rig of Xvfb and PulseAudio).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/i_internal.h"
#include "platform/platform.h"
#include "tonscape.h"

using namespace tonscape;

namespace {

void inpTonscape(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(inp(inPort));
    state.SetItemsProcessed(state.iterations());
}

void clockRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nowNs());
    state.SetItemsProcessed(state.iterations());
}

void kbhitTonscape(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kbhit());
    state.SetItemsProcessed(state.iterations());
}

// One turn of a display loop: the key test, then the painter (ten calls,
// one key test, in Concrete Jungle mode, as the driver does).
template <char Mode>
void loop(benchmark::State& state, bool on) {
    presenting.store(on);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kbhit());
        switch (Mode) {
        case 'r': recPaint(256); break;
        case 'e': ellipsePaint(256); break;
        case 'g': grafitti(256); break;
        case 'j': for (int16_t n = 0; n < 10; ++n) jungle(n); break;
        }
    }
    presenting.store(true);
    state.SetItemsProcessed(state.iterations() * (Mode == 'j' ? 10 : 1));
}

template <char Mode> void loopPresenting(benchmark::State& s) { loop<Mode>(s, true); }
template <char Mode> void loopBare(benchmark::State& s) { loop<Mode>(s, false); }

BENCHMARK(inpTonscape)->Name("inp/tonscape")->UseRealTime();
BENCHMARK(clockRead)->Name("inp/clock_read")->UseRealTime();
BENCHMARK(kbhitTonscape)->Name("kbhit/tonscape")->UseRealTime();
BENCHMARK(clockRead)->Name("kbhit/clock_read")->UseRealTime();
BENCHMARK(loopPresenting<'r'>)->Name("loop_rect_filled/tonscape")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(loopBare<'r'>)->Name("loop_rect_filled/no_presentation")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(loopPresenting<'e'>)->Name("loop_ellipse_filled/tonscape")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(loopBare<'e'>)->Name("loop_ellipse_filled/no_presentation")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(loopPresenting<'g'>)->Name("loop_grafitti/tonscape")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(loopBare<'g'>)->Name("loop_grafitti/no_presentation")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(loopPresenting<'j'>)->Name("loop_jungle/tonscape")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(loopBare<'j'>)->Name("loop_jungle/no_presentation")->Unit(benchmark::kMicrosecond)->UseRealTime();

// The console report, then the goals: inp and kbhit under 50 ns a call,
// the loop presenting at 90 % or more of its rate without.
struct GoalReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> rate;   // items per second, by run name
    double presentingSeconds = 0;
    int64_t frames = 0, busyNs = 0;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            auto it = r.counters.find("items_per_second");
            // Names without the "/real_time" that real-time runs carry.
            std::string name = r.run_name.function_name;
            if (it != r.counters.end()) rate[name] = it->second.value;
        }
    }

    void summary() const {
        auto get = [&](const std::string& name) {
            auto it = rate.find(name);
            return it == rate.end() ? 0.0 : it->second;
        };
        std::printf("\nPlatform goals:\n");
        for (const char* op : {"inp", "kbhit"}) {
            double r = get(std::string(op) + "/tonscape");
            if (r <= 0) continue;
            double ns = 1e9 / r;
            std::printf("  %-6s %6.1f ns a call (one clock read: %.1f ns)  goal < 50 ns: %s\n", op, ns,
                        1e9 / get(std::string(op) + "/clock_read"), ns < 50 ? "met" : "NOT met");
        }
        if (frames > 0)
            std::printf("  frames  %6.1f a second while the machine draws, %.2f ms each to make\n",
                        frames / presentingSeconds, busyNs / 1e6 / frames);
        for (const char* mode : {"rect_filled", "ellipse_filled", "grafitti", "jungle"}) {
            double with = get(std::string("loop_") + mode + "/tonscape");
            double without = get(std::string("loop_") + mode + "/no_presentation");
            if (with <= 0 || without <= 0) continue;
            double kept = 100.0 * with / without;
            std::printf("  loop %-15s %10.0f painter calls/s presenting, %10.0f without: %5.1f %% kept"
                        "  goal >= 90 %%: %s\n",
                        mode, with, without, kept, kept >= 90 ? "met" : "NOT met");
        }
    }
};

}  // namespace

// The benchmark runs as the program does: on the machine thread, the
// display served from the main thread.
int benchMain(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        std::printf("bench_platform: no display (DISPLAY is not set); skipped. "
                    "scripts/bench.sh runs it under Xvfb.\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);

    // The program's start-up, as the driver does it.
    xCenter = 160;
    yCenter = 100;
    seedRandom(1);
    if (_setvideomode(kModeMcga256) == 0) {
        std::printf("bench_platform: no window; skipped.\n");
        return 0;
    }
    _setbkcolor(3);
    // Let the sound source start delivering, so that inp is measured on live
    // samples rather than on silence.
    auto start = std::chrono::steady_clock::now();
    while (inp(inPort) == 128 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        kbhit();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Frames while the machine draws flat out, counted over two seconds.
    int64_t frames0 = frameStats.frames.load(), busy0 = frameStats.busyNs.load();
    auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(2)) recPaint(256);
    reporter.presentingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    reporter.frames = frameStats.frames.load() - frames0;
    reporter.busyNs = frameStats.busyNs.load() - busy0;
    _setvideomode(kModeDefault);
    reporter.summary();
    benchmark::Shutdown();
    return 0;
}

int main(int argc, char** argv) { platformMain(argc, argv, benchMain); }
