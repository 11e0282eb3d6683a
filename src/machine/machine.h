// The machine the program runs on, as every platform sees it: its figure
// time, and the table through which the program's calls of the seam
// (platform.h) reach the platform that runs it.
//
// The drawing operations (graphics.cpp) draw on the screen and end each
// figure at a figure boundary. There, when the next figure is not yet due
// (its due time is past the horizon), the machine lets the platform's time
// run (letTimeRun); the platform moves the horizon on: live by sleeping until
// its next frame, in a render by writing the frames that are complete. The
// readings taken for a figure are the sound at that figure's due time.
//
// Everything here runs on the machine thread, the one that runs the program;
// what other threads may touch is atomic and says so.
#pragma once
#include <atomic>
#include <cstdint>

#include "machine/speed.h"

namespace tonscape {

// A reading's time when the machine is unpaced: the moment of the call.
constexpr int64_t kReadNow = INT64_MIN;

// The machine's time. The platform starts it with figureClockStart when it
// enters the graphics mode, on the clock it keeps; the drawing operations
// count figures on it and read machineSpeed at every figure boundary.
extern FigureClock machineClock;

// The platform that runs the program, filled in by it before the program
// starts. One executable may hold several platforms (the desktop, the
// render); the process's entry picks one.
struct PlatformTable {
    // _setvideomode: 19 enters the graphics mode (and starts machineClock),
    // -1 gives the display back. Nonzero on success.
    int16_t (*setVideoMode)(int16_t mode) = nullptr;
    // kbhit: nonzero while a key (or a request to end the run) is waiting.
    int (*keyTest)() = nullptr;
    // inp: the reading (0..255, 128 silence) of the sound input `port` names
    // at machine time `atNs`, or at this moment for kReadNow.
    int (*reading)(uint16_t port, int64_t atNs) = nullptr;
    // The wall clock in whole seconds, for seeding the generator.
    int64_t (*clockSeconds)() = nullptr;
    // The next figure is due past clock.horizonNs: let time run and move the
    // horizon on (figureClockAdvance live). Called at a figure boundary.
    void (*letTimeRun)(FigureClock& clock) = nullptr;
    // At max speed, at the first figure boundary after frameWanted was set:
    // the screen holds whole figures now. May be null.
    void (*frameAtBoundary)() = nullptr;
};
extern PlatformTable platformTable;

// Set by the platform's display (any thread) when it wants the screen
// between two figures at max speed; read at every unpaced figure boundary.
extern std::atomic<bool> frameWanted;

// What the drawing operations call at a figure boundary; defined over the
// table (table.cpp), or directly by a platform that links no table (the
// browser's, whose turns must not pass through a pointer).
void letTimeRun(FigureClock& clock);
void frameAtBoundary();

// The program's passes, kept by kbhit and inp (table.cpp) before they ask
// the platform. The time moves only at figure boundaries, so a pass of the
// program that draws nothing would read the same moment again, get the same
// reading and draw nothing again, for as long as that moment's sample stays
// the same (Concrete Jungle does, on the lowest readings). A pass runs from
// one key test to the next. Paced, each of these takes one figure's time, a
// figure boundary without a figure (the platform's time runs as it does):
//   - a pass that read the sound and drew nothing;
//   - a pass that neither read nor drew, after another such (a program
//     that only tests keys); one alone is Concrete Jungle's key test twice
//     in a row, which takes no time;
//   - each kReadingsPerFigure readings in a row with neither a figure nor a
//     key test (a program that only reads).
// A pass that draws is never charged, so every sound on which no pass is
// empty gives the pictures it always did. Unpaced, nothing is charged.
constexpr int32_t kReadingsPerFigure = 16;   // Concrete Jungle takes 7 a figure
void passesBegin();    // the graphics mode entered: no pass yet
void passKeyTest();    // kbhit, before it asks the platform
void passReading();    // inp, before it asks

}  // namespace tonscape
