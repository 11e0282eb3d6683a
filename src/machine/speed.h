// The machine's speed: how many figures a second the drawing thread draws.
//
// The program draws back to back; on the machines it was written for that
// was a few thousand figures a second, and that is the pace at which its
// pictures can be read. Today's machines draw millions, a saturated blur
// that keeps a core busy. So the platform gives the machine a speed, as a
// DOS emulator does: every drawing operation that can change pixels is one
// figure, and the drawing thread keeps to `speed` figures a second on the
// monotonic clock, sleeping when it is ahead. kSpeedMax draws unpaced.
//
// The speed is set by `--speed=N` / `--speed=max` on the command line, taken
// out of argv before the program reads its own options, and changed at run
// time by keys in the window (speedFaster, speedSlower). It is one atomic:
// written by the thread that reads the keys, read by the drawing thread.
//
// Pure C++ (no SDL, no sleeping): every platform shares it. The pacer's
// arithmetic runs on the caller's clock; the caller sleeps.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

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

// Takes every `--speed=N` and `--speed=max` out of argv (argc shrinks, the
// other arguments keep their order, argv[argc] becomes null), wherever they
// stand. N is decimal digits, kSpeedMin ... kSpeedTop. When the option is
// given more than once the last one counts, but every one must be good.
// `--speed` without "=value" is a bad value too; anything else beginning
// "--speed" (say `--speedy`) is not this option and is left to the program.
SpeedOption takeSpeedOption(int& argc, char** argv);

// What an entry point does with it in one line: takes the option, sets
// machineSpeed, and returns 0; or prints the message and returns 2.
int useSpeedOption(int& argc, char** argv);

// ---------------------------------------------------------------- steps

// Twice as fast (above kSpeedTop: max; max stays max).
int32_t speedFaster(int32_t speed);
// Half as fast, not below kSpeedMin (from max: kSpeedTop).
int32_t speedSlower(int32_t speed);
// The window's title: "Tonscape — 3,000 figures/s", "Tonscape — max speed".
std::string speedTitle(int32_t speed);

// ---------------------------------------------------------------- pacer

// Sleeps shorter than this are not taken (the OS cannot honour them well);
// the thread draws on and sleeps once it is this far ahead.
constexpr int64_t kPaceMinSleepNs = 1'000'000;
// Falling further behind than this (a stall: the machine too slow, the
// process stopped, a long frame) starts the schedule afresh from now, so a
// backlog is never drawn in a burst. Smaller lags (a late wake-up) are made
// up, which keeps the long-run rate exact.
constexpr int64_t kPaceMaxLagNs = 20'000'000;
// The clock is read once a batch of figures lasting at most this long, so
// at high speeds the pacer costs little more than counting.
constexpr int64_t kPaceBatchNs = 250'000;

// One drawing thread's schedule: figure k after startNs is due at
// startNs + k / speed seconds.
struct Pacer {
    int32_t speed = kSpeedMax;   // the speed the schedule was made for
    int64_t startNs = 0;
    int64_t figures = 0;         // counted since startNs
    int64_t untilCheck = 0;      // figures left before the clock is read
};

// Counts one figure drawn at `speed`. True when the caller must read the
// clock and call pacerWakeTime. At max: nothing counted, no clock.
inline bool pacerCount(Pacer& p, int32_t speed) {
    if (speed == kSpeedMax) return false;
    ++p.figures;
    return --p.untilCheck <= 0 || speed != p.speed;
}

// With the clock read: 0 to draw on at once, or the time to sleep until
// (at least kPaceMinSleepNs after nowNs).
int64_t pacerWakeTime(Pacer& p, int32_t speed, int64_t nowNs);

}  // namespace tonscape
