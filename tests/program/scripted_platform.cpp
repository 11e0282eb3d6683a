/*
 * Stands in for the display, keyboard, sound port and clock by answering from one shared `state`.
 * Each platform call first goes through `note`, which records it as text, then acts on the surface
 * or returns a scripted value. Tests call `reset` first, then fill in the script, run the program
 * and inspect the calls and pixels.
 */
#include "scripted_platform.h"

#include <cstdio>

#include "platform.h"

namespace scripted {

State state;

void reset() {
    // This also drops the script and `onCall`, so set them after `reset`; it replaces the surface
    // too, so that must be created afterwards.
    state = State{};
    tonscape::surfaceCreate(state.surface, 320, 200);
    tonscape::surfaceReset(state.surface);
}

std::vector<std::string> drawCalls() {
    std::vector<std::string> out;
    for (const std::string& c : state.calls)
        if (c.rfind("inp(", 0) != 0 && c != "kbhit()" && c != "clockSeconds()") out.push_back(c);
    return out;
}

uint8_t pixel(int x, int y) {
    return state.surface.pixels[static_cast<size_t>(y) * state.surface.width + x];
}

static void note(const char* name, std::initializer_list<long long> args) {
    if (!state.record && !state.onCall) return;
    std::string s = name;
    s += '(';
    bool first = true;
    for (long long a : args) {
        if (!first) s += ',';
        s += std::to_string(a);
        first = false;
    }
    s += ')';
    // The hook runs before the text is moved into `calls`, so it sees only the earlier calls
    // there.
    if (state.onCall) state.onCall(s);
    if (state.record) state.calls.push_back(std::move(s));
}

}  // namespace scripted

namespace tonscape {

using scripted::note;
using scripted::state;

int16_t _setvideomode(int16_t mode) {
    note("_setvideomode", {mode});
    // Other modes and a failed open leave the surface alone, so its pixels can still be read after
    // the display is given back.
    if (mode == kModeMcga256 && state.videoModeResult) surfaceReset(state.surface);
    return state.videoModeResult;
}

void _setbkcolor(int32_t colour) {
    note("_setbkcolor", {colour});
    surfaceSetBackground(state.surface, colour);
}

void _setcolor(int16_t index) {
    note("_setcolor", {index});
    surfaceSetColour(state.surface, index);
}

void _rectangle(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    note("_rectangle", {control, x1, y1, x2, y2});
    ++state.figureCount;
    surfaceRectangle(state.surface, control, x1, y1, x2, y2);
}

void _ellipse(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    note("_ellipse", {control, x1, y1, x2, y2});
    ++state.figureCount;
    surfaceEllipse(state.surface, control, x1, y1, x2, y2);
}

void _arc(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4) {
    note("_arc", {x1, y1, x2, y2, x3, y3, x4, y4});
    ++state.figureCount;
    surfaceArc(state.surface, x1, y1, x2, y2, x3, y3, x4, y4);
}

void _moveto(int16_t x, int16_t y) {
    note("_moveto", {x, y});
    surfaceMoveTo(state.surface, x, y);
}

void _lineto(int16_t x, int16_t y) {
    note("_lineto", {x, y});
    ++state.figureCount;
    surfaceLineTo(state.surface, x, y);
}

void _clearscreen(int16_t area) {
    note("_clearscreen", {area});
    surfaceClear(state.surface);
}

int kbhit() {
    note("kbhit", {});
    // With keyAfter 2, tests 0 and 1 return 0 and the third returns 1.
    long tests = state.kbhitCount++;
    return state.keyAfter >= 0 && tests >= state.keyAfter;
}

int inp(uint16_t port) {
    note("inp", {port});
    ++state.inpCount;
    if (state.readings.empty()) return 128;
    // Wrapping before the read keeps the index in range: with three readings, the fourth call
    // finds 3 and restarts at 0.
    if (state.nextReading >= state.readings.size()) state.nextReading = 0;
    return state.readings[state.nextReading++];
}

int64_t clockSeconds() {
    note("clockSeconds", {});
    return state.clock;
}

}  // namespace tonscape
