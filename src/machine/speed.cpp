// The machine's speed: the option, the run-time steps, the title and the
// figure time's arithmetic (see speed.h).
#include "machine/speed.h"

#include <cstdio>
#include <cstring>

#include "machine/shown.h"

namespace tonscape {

// Turns the command line's speed option into the shared machineSpeed, and does the arithmetic for
// stepping, showing and pacing by it. useSpeedOption wraps takeSpeedOption, which strips the
// option from argv, and stores the speed only when parsing succeeded. The step functions return a
// new speed and leave the storing to their caller. The clock functions work on the caller's
// FigureClock with the speed kept in it, not on machineSpeed.
std::atomic<int32_t> machineSpeed{kSpeedDefault};

namespace {

constexpr char kOption[] = "--speed";

// "max", or decimal digits whose value is kSpeedMin ... kSpeedTop.
bool readSpeed(const char* text, int32_t& speed) {
    if (!std::strcmp(text, "max")) {
        speed = kSpeedMax;
        return true;
    }
    if (!*text) return false;
    int64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        // Checked after each digit, so value stays small enough that a very long number cannot
        // overflow it.
        if (value > kSpeedTop) return false;
    }
    if (value < kSpeedMin) return false;
    speed = static_cast<int32_t>(value);
    return true;
}

}  // namespace

std::string withThousands(int64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets one at i = 1 (six
        // left) and i = 4 (three left), giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

SpeedOption readSpeedOption(const PlatformArgs& args) {
    SpeedOption result;
    for (const TakenOption& t : optionsNamed(args, kOption)) {
        int32_t speed = kSpeedDefault;
        if (!t.value || !readSpeed(t.value, speed)) {
            if (result.status == 0) {
                result.status = 2;
                result.message = std::string("Tonscape: ") + shown(t.arg) +
                                  " is not a speed: give --speed=N with N from 100 to 100000000 "
                                  "figures a second, or --speed=max\n";
            }
            continue;
        }
        result.speed = speed;
    }
    return result;
}

int useSpeedOption(const PlatformArgs& args) {
    SpeedOption option = readSpeedOption(args);
    if (option.status != 0) {
        std::fputs(option.message.c_str(), stderr);
        std::fflush(stderr);
        return option.status;
    }
    machineSpeed.store(option.speed, std::memory_order_relaxed);
    return 0;
}

namespace {

// The keys' steps: the default doubled up to below kSpeedTop and halved
// down to kSpeedMin, so that any way up and down comes back to it.
constexpr int kSteps = 21;
constexpr int kDefaultStep = 5;
constexpr int32_t step(int i) {
    if (i == 0) return kSpeedMin;
    return i < kDefaultStep ? kSpeedDefault >> (kDefaultStep - i) : kSpeedDefault << (i - kDefaultStep);
}
// The floor right below the lowest halving, the top right above the last doubling.
static_assert(step(1) / 2 < kSpeedMin && step(kSteps - 1) <= kSpeedTop && step(kSteps - 1) * 2LL > kSpeedTop);

}  // namespace

int32_t speedFaster(int32_t speed) {
    if (speed == kSpeedMax) return kSpeedMax;
    for (int i = 0; i < kSteps; ++i)
        if (step(i) > speed) return step(i);
    return kSpeedMax;
}

int32_t speedSlower(int32_t speed) {
    if (speed == kSpeedMax) return step(kSteps - 1);
    for (int i = kSteps - 1; i >= 0; --i)
        if (step(i) < speed) return step(i);
    return kSpeedMin;
}

std::string speedTitle(int32_t speed, const char* mode) {
    const std::string dash = " \xE2\x80\x94 ";  // em dash
    const std::string name = "Tonscape" + dash + (mode ? mode + dash : "");
    if (speed == kSpeedMax) return name + "max speed";
    return name + withThousands(speed) + " figures/s";
}

void figureClockStart(FigureClock& c, int32_t speed, int64_t originNs) {
    c.speed = speed;
    c.originNs = originNs;
    c.figures = 0;
    c.horizonNs = originNs;
}

void figureClockAdvance(FigureClock& c, int64_t horizonNs) {
    // Too far behind, the count restarts at the new horizon, so the overdue figures are dropped
    // instead of being drawn in a rush.
    if (horizonNs - figureDueNs(c) > kFigureMaxLagNs) {
        figureClockStart(c, c.speed, horizonNs);
        return;
    }
    c.horizonNs = horizonNs;
}

}  // namespace tonscape
