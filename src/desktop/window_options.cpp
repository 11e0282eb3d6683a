// The window's options (internal.h's WindowOptions): --fullscreen,
// --window=WxH, --screen=N, --list-screens and --on-top, read from the
// platform options before the program starts. A screen is checked against
// the displays there are, so SDL's video starts here when one is named.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/internal.h"
#include "machine/platform_options.h"

namespace tonscape {

namespace {

constexpr int kLeastW = 80, kLeastH = 50, kMost = 16384;

// Decimal digits only, at most kMost.
bool readCount(const std::string& text, int& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > kMost) return false;
    }
    return true;
}

bool readWindowSize(const char* text, PixelSize& size) {
    const std::string s = text ? text : "";
    const size_t x = s.find('x');
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    if (!readCount(s.substr(0, x), w) || !readCount(s.substr(x + 1), h) || w < kLeastW || h < kLeastH) return false;
    size = {w, h};
    return true;
}

int refuse(const std::string& text) {
    sayLine(text);
    sayLinesFinish(std::chrono::milliseconds(500));
    return 2;
}

}  // namespace

int readWindowOptions(const PlatformArgs& args) {
    WindowOptions& o = windowOptions;
    o.fullScreen = lastOption(args, "--fullscreen") != nullptr;
    o.onTop = lastOption(args, "--on-top") != nullptr;
    for (const TakenOption& t : optionsNamed(args, "--window"))
        if (!readWindowSize(t.value, o.size))
            return refuse(std::string(t.arg) + " is not a window size: give --window=WxH in pixels, from " +
                          std::to_string(kLeastW) + "x" + std::to_string(kLeastH) + " to " + std::to_string(kMost) +
                          "x" + std::to_string(kMost));
    const std::string listHint = "tonscape --list-screens lists them";
    for (const TakenOption& t : optionsNamed(args, "--screen"))
        if (!readCount(t.value ? t.value : "", o.screen))
            return refuse(std::string(t.arg) + " is not a screen: give --screen=N, N a display's number (" +
                          listHint + ")");
    const bool list = lastOption(args, "--list-screens") != nullptr;
    if (!list && o.screen < 0) return -1;
    if (!videoStart()) {
        // No display to list or check: without --list-screens the window's
        // opening says why, as it does without --screen.
        if (!list) return -1;
        sayLine("cannot open a display: " + videoStartFailure());
        sayLinesFinish(std::chrono::milliseconds(500));
        return 1;
    }
    if (list) {
        std::fputs(screenListText().c_str(), stdout);
        return 0;
    }
    const int count = screenCount();
    if (o.screen >= count)
        return refuse("--screen=" + std::to_string(o.screen) + ": there is no display " + std::to_string(o.screen) +
                      " (" + (count == 1 ? std::string("one display, 0") : std::to_string(count) + " displays, 0 to " +
                                                                           std::to_string(count - 1)) +
                      "; " + listHint + ")");
    return -1;
}

}  // namespace tonscape
