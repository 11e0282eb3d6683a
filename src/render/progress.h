// What a render says while it runs and when it is done, on standard error:
// on a terminal one line that updates (percent, position / length of the
// sound, speed as a multiple of real time, time left); elsewhere nothing
// until the one summary line at the end. The main thread only. The wall
// clock read here is for the user's eyes; the machine never sees it.
#pragma once
#include <cstdint>
#include <string>

namespace tonscape {

// `terminal`: standard error is one. `lengthSeconds` < 0: unknown (a pipe).
void progressBegin(bool terminal, double lengthSeconds);
// The render has reached this far into the sound; cheap when called often
// (the line changes a few times a second at most).
void progressAt(double soundSeconds);
// The whole sound is done: the line at its end (100 %) whatever the time
// since the last, then off the terminal before the program's banner.
void progressDone(double soundSeconds);
// Takes the line off the terminal, for a line of another kind.
void progressClear();
// Wall-clock seconds since progressBegin.
double progressElapsed();

// The line itself, for the given figures (pure, for the tests):
// " 42% 1:23.4 / 3:20.0, 3.1x real time, 0:37 left"; without a length,
// "1:23.4 of sound, 3.1x real time".
std::string progressLine(double soundSeconds, double lengthSeconds, double elapsedSeconds);
// A speed as a multiple of real time, one decimal from 1x on and two
// significant figures below, so that a slow render shows it: "4.5x",
// "0.32x", "0.0071x".
std::string progressSpeed(double ratio);

}  // namespace tonscape
