// The machine's speed: how many figures a second the drawing thread draws.
//
// The program draws back to back; on the machines it was written for that
// was a few thousand figures a second, and that is the pace at which its
// pictures can be read. Today's machines draw millions, a saturated blur
// that keeps a core busy. So the platform gives the machine a speed, as a
// DOS emulator does: every drawing operation that can change pixels is one
// figure, and the machine keeps to `speed` figures a second of its own time
// (the figure time below). kSpeedMax draws unpaced.
//
// The speed is set by `--speed=N` / `--speed=max` on the command line, taken
// out of argv before the program reads its own options, and changed at run
// time by keys in the window (speedFaster, speedSlower). It is one atomic:
// written by the thread that reads the keys, read by the drawing thread.
//
// Pure C++ (no SDL, no clock, no sleeping): every platform shares it. The
// figure time runs on the platform's clock; the platform sleeps, if at all.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "machine/platform_options.h"

namespace tonscape {

constexpr int32_t kSpeedDefault = 3000;         // figures a second
constexpr int32_t kSpeedMin = 100;
constexpr int32_t kSpeedTop = 100'000'000;      // the fastest paced speed
constexpr int32_t kSpeedMax = 0;                // unpaced: as fast as it draws

// The machine's speed now: kSpeedMin ... kSpeedTop, or kSpeedMax.
extern std::atomic<int32_t> machineSpeed;

// ---------------------------------------------------------------- option

// What the command line asked for. status 0: go on at `speed`; status 2:
// a bad value, `message` is the one line to print on stderr (ending "\n").
struct SpeedOption {
    int32_t speed = kSpeedDefault;
    int status = 0;
    std::string message;
};

// The value of `--speed=N` / `--speed=max` (platform_options.h). N is
// decimal digits, kSpeedMin ... kSpeedTop. When the option is given more
// than once the last one counts, but every one must be good; `--speed`
// without "=value" is a bad value too.
SpeedOption readSpeedOption(const PlatformArgs& args);

// What an entry point does with it in one line: reads the option, sets
// machineSpeed, and returns 0; or prints the message and returns 2.
int useSpeedOption(const PlatformArgs& args);

// ---------------------------------------------------------------- steps

// The keys' steps: 100, 187, 375, 750, 1,500, 3,000, 6,000, ... 98,304,000
// (3,000 x 2^15), max. From a speed between two steps (--speed=5000) a key
// goes to the next step in its direction.
// The next step up (after the last: max; max stays max).
int32_t speedFaster(int32_t speed);
// The next step down, not below kSpeedMin (from max: the last step).
int32_t speedSlower(int32_t speed);
// 3000 -> "3,000": the speed, and any count said beside it.
std::string withThousands(int64_t n);
// The window's title: "Tonscape — 3,000 figures/s", "Tonscape — max speed";
// with a mode's name, "Tonscape — Ellipse — 3,000 figures/s".
std::string speedTitle(int32_t speed, const char* mode = nullptr);

// ---------------------------------------------------------------- figure time

// The machine's own time. Figure k of a schedule is due at originNs + k /
// speed seconds of the platform's clock: the monotonic clock live, the sound
// file's clock in a render. The platform lets time run to a horizon; every
// figure due by then is drawn back to back, and the readings taken for it are
// the sound at its due time. So the pictures at a speed follow the sound
// alone, not how fast the machine draws or when it wakes.
struct FigureClock {
    int32_t speed = kSpeedMax;   // the schedule's speed; kSpeedMax: unpaced
    int64_t originNs = 0;        // when figure 0 of the schedule is due
    int64_t figures = 0;         // figures drawn since then, less whole seconds
    int64_t horizonNs = 0;       // figures due by this time may be drawn
};

// Behind the horizon by more than this, live (the process stopped, a slow
// moment), the schedule starts afresh from the horizon: no burst to catch up.
constexpr int64_t kFigureMaxLagNs = 100'000'000;

// A fresh schedule at `speed` whose figure 0 is due at `originNs`, which
// becomes the horizon too: that figure may be drawn at once.
void figureClockStart(FigureClock& c, int32_t speed, int64_t originNs);

// When the next figure is due (the horizon when unpaced).
inline int64_t figureDueNs(const FigureClock& c) {
    if (c.speed == kSpeedMax) return c.horizonNs;
    return c.originNs + c.figures * 1'000'000'000 / c.speed;
}

// One figure drawn. Whole seconds of schedule move into originNs, which keeps
// figures * 1e9 far from overflow at any speed, and every due time exact.
inline void figureClockCount(FigureClock& c) {
    if (++c.figures >= c.speed) {
        c.figures -= c.speed;
        c.originNs += 1'000'000'000;
    }
}

// A live platform's clock reached `horizonNs`: the horizon moves there, and
// a next figure more than kFigureMaxLagNs overdue starts the schedule afresh
// from it.
void figureClockAdvance(FigureClock& c, int64_t horizonNs);

}  // namespace tonscape
