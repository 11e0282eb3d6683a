// The real platform's costs, with a real window and live sound capture:
//   inp, kbhit        per call, against one read of the clock;
//   loop_<mode>       each mode's display loop (key test, painter call) with
//                     the window presenting, against the same loop with
//                     presentation off: what presentation costs the loop
//                     (frames are made on the main thread, the loop runs on
//                     the machine thread, as in the program; all unpaced, at
//                     max speed);
//   frames            the frames shown while the machine draws flat out, and
//                     what one costs;
//   pace_<N>          the rectangle loop at speed N for 5 s: the figure rate
//                     against N, and the process's share of one core
//                     (every thread, presentation included; at the default
//                     speed also without presentation);
//   figure_max        a one-pixel line through _lineto at max speed against
//                     the same operation without the pacer: what the pacer
//                     costs unpaced, on the cheapest figure there is.
// Needs a display; without one it says so and does nothing (scripts/bench.sh
// runs it in a rig of Xvfb and PulseAudio).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "desktop/internal.h"
#include "machine/speed.h"
#include "platform.h"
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

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// One figure a painter call, for 5 s of wall time at the speed.
void pace(benchmark::State& state, bool on) {
    const auto speed = static_cast<int32_t>(state.range(0));
    machineSpeed = speed;
    presenting.store(on);
    for (auto _ : state) {
        int64_t figures = 0;
        double cpu0 = processCpuSeconds();
        auto start = std::chrono::steady_clock::now(), end = start + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            benchmark::DoNotOptimize(kbhit());
            recPaint(256);
            ++figures;
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_share"] = (processCpuSeconds() - cpu0) / wall;
        state.SetItemsProcessed(figures);
    }
    machineSpeed = kSpeedMax;
    presenting.store(true);
}
void pacePresenting(benchmark::State& s) { pace(s, true); }
void paceBare(benchmark::State& s) { pace(s, false); }

void figureMaxTonscape(benchmark::State& state) {
    for (auto _ : state) {
        _moveto(10, 10);
        _lineto(10, 10);
    }
    state.SetItemsProcessed(state.iterations());
}

// The drawing operation as it was before the machine had a speed: the
// surface's call and nothing else, out of line as the platform's is.
[[gnu::noinline]] void unpacedLineTo(int16_t x, int16_t y) { surfaceLineTo(screen, x, y); }

void figureMaxUnpaced(benchmark::State& state) {
    for (auto _ : state) {
        _moveto(10, 10);
        unpacedLineTo(10, 10);
    }
    state.SetItemsProcessed(state.iterations());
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
BENCHMARK(figureMaxTonscape)->Name("figure_max/tonscape")->UseRealTime();
BENCHMARK(figureMaxUnpaced)->Name("figure_max/unpaced")->UseRealTime();
BENCHMARK(pacePresenting)->Name("pace")->Arg(300)->Arg(3000)->Arg(30000)->Arg(100000)->Iterations(1)
    ->Repetitions(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(paceBare)->Name("pace_no_presentation")->Arg(3000)->Iterations(1)->Repetitions(1)
    ->Unit(benchmark::kSecond)->UseRealTime();

// The console report, then the goals: inp and kbhit under 50 ns a call,
// the loop presenting at 90 % or more of its rate without.
struct GoalReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> rate;   // items per second, by run name
    double presentingSeconds = 0;
    int64_t frames = 0, busyNs = 0;
    std::map<std::string, double> cpuShare;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            auto it = r.counters.find("items_per_second");
            // Names without the "/real_time" that real-time runs carry.
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            if (it != r.counters.end()) rate[name] = it->second.value;
            if (auto cpu = r.counters.find("cpu_share"); cpu != r.counters.end()) cpuShare[name] = cpu->second.value;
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
        for (int speed : {300, 3000, 30000, 100000}) {
            std::string name = "pace/" + std::to_string(speed);
            double r = get(name);
            if (r <= 0) continue;
            double off = 100.0 * (r / speed - 1.0);
            std::printf("  speed %6d: %10.1f figures/s (%+5.2f %%)  goal within 3 %%: %s;  %5.1f %% of a core",
                        speed, r, off, std::abs(off) <= 3 ? "met" : "NOT met", 100.0 * cpuShare.at(name));
            if (speed == kSpeedDefault) {
                std::printf("  goal < 4 %%: %s", cpuShare.at(name) < 0.04 ? "met" : "NOT met");
                if (auto bare = cpuShare.find("pace_no_presentation/3000"); bare != cpuShare.end())
                    std::printf(" (%.1f %% without presentation)", 100.0 * bare->second);
            }
            std::printf("\n");
        }
        // The pacer's cost at max, a figure, against the time a figure of the
        // one-figure-a-call loops takes unpaced.
        double paced = get("figure_max/tonscape"), bare = get("figure_max/unpaced");
        if (paced > 0 && bare > 0) {
            double extraNs = 1e9 / paced - 1e9 / bare;
            std::printf("  pacer at max: %+.2f ns a figure (a one-pixel line: %.2f ns, %.2f without)\n", extraNs,
                        1e9 / paced, 1e9 / bare);
            for (const char* mode : {"rect_filled", "ellipse_filled"}) {
                double calls = get(std::string("loop_") + mode + "/no_presentation");
                if (calls <= 0) continue;
                double share = 100.0 * extraNs * calls / 1e9;
                std::printf("    of the %s loop at max: %5.2f %%  goal within 5 %%: %s\n", mode, share,
                            share < 5 ? "met" : "NOT met");
            }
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
        std::printf("bench_desktop: no display (DISPLAY is not set); skipped. "
                    "scripts/bench.sh runs it under Xvfb.\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);

    // The program's start-up, as the driver does it; unpaced but where a
    // benchmark sets a speed.
    machineSpeed = kSpeedMax;
    xCenter = 160;
    yCenter = 100;
    seedRandom(1);
    if (_setvideomode(kModeMcga256) == 0) {
        std::printf("bench_desktop: no window; skipped.\n");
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

// The benchmark's own flags are for it: no platform options are taken.
int main(int argc, char** argv) { platformMain(PlatformArgs{}, argc, argv, benchMain); }
