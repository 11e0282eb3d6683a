// The progress line (progress.h).
#include "render/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "media/sound_file.h"

namespace tonscape {

namespace {

constexpr int64_t kEveryNs = 250'000'000;   // the line's updates, at most

// The steady clock never goes back, so resetting the system's time cannot upset the elapsed time
// or the update interval.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool onTerminal = false;
bool shown = false;
double length = -1;
int64_t startNs = 0, lastNs = 0;

// "0:37", "1:02:03": time left, in whole seconds.
std::string wholeClock(double seconds) {
    // Rounded up, so 36.2 seconds reads 0:37, and 0:00 appears only when nothing is left.
    int64_t s = static_cast<int64_t>(std::ceil(seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

}  // namespace

std::string progressSpeed(double ratio) {
    // Below 1x the decimals follow the first significant digit: for 0.0071 the logarithm's floor
    // is -3, which gives 4 decimals. Zero and NaN are caught before the logarithm.
    int decimals = ratio >= 1 || !(ratio > 0) ? 1 : 1 - static_cast<int>(std::floor(std::log10(ratio)));
    char text[48];
    std::snprintf(text, sizeof text, "%.*fx", std::min(decimals, 9), ratio > 0 ? ratio : 0.0);
    return text;
}

std::string progressLine(double at, double total, double elapsed) {
    std::string speed = elapsed > 0 && at > 0 ? ", " + progressSpeed(at / elapsed) + " real time" : "";
    if (total <= 0) return soundFileClock(at) + " of sound" + speed;
    // Capped after the speed is worked out: the percentage stays within 100 and the time left
    // cannot go negative.
    if (at > total) at = total;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(at * 100 / total));
    std::string text = std::string(percent) + " " + soundFileClock(at) + " / " + soundFileClock(total) + speed;
    // Assumes the pace so far holds: 50 of 200 seconds done in 20 leaves 150 * 20 / 50 = 60, shown
    // as 1:00.
    if (elapsed > 0 && at > 0) text += ", " + wholeClock((total - at) * elapsed / at) + " left";
    return text;
}

void progressBegin(bool terminal, double lengthSeconds) {
    onTerminal = terminal;
    length = lengthSeconds;
    // With both times equal, the first line waits a full interval too.
    startNs = lastNs = nowNs();
}

namespace {

void show(double soundSeconds) {
    // From the line's start, the line, then the rest of the old one erased.
    std::fprintf(stderr, "\rTonscape: %s\x1b[K", progressLine(soundSeconds, length, progressElapsed()).c_str());
    std::fflush(stderr);
    shown = true;
}

}  // namespace

void progressAt(double soundSeconds) {
    if (!onTerminal) return;
    int64_t now = nowNs();
    if (now - lastNs < kEveryNs) return;
    lastNs = now;
    show(soundSeconds);
}

void progressDone(double soundSeconds) {
    // Skips the interval check in progressAt, so the final position is drawn even just after an
    // update.
    if (onTerminal) show(soundSeconds);
    progressClear();
}

void progressClear() {
    // Only show sets this, and only on a terminal, so redirected output gets no escape codes.
    if (!shown) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown = false;
}

double progressElapsed() { return static_cast<double>(nowNs() - startNs) / 1e9; }

}  // namespace tonscape
