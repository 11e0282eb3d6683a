// The program: its program-wide settings and drawing area, and the functions
// of its modules. Everything here reaches the machine only through
// platform.h.
#pragma once
#include <cmath>
#include <cstdint>

namespace tonscape {

// Drawing area (fixed) and settings (written by parseArgs before drawing).
extern int16_t top, left, bottom, right;
extern char paintMode;        // 'r', 'e', 'g' or 'j'
extern int16_t fillMode;      // 0 outline, 1 fill
extern uint16_t inPort;       // the sound input the readings come from
extern int16_t xCenter, yCenter;
// Exit status when parseArgs stops the program: 0 after the help screen was
// asked for, 2 after a usage error.
extern int stopStatus;

// Puts every setting back to its start-up value (for tests that run the
// program more than once in one process).
void resetSettings();

// The program's 16-bit arithmetic wraps; these make the wrap explicit.
inline int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
// A real truncated toward zero, then its low 16 bits (defined for any value;
// NaN and the infinities give 0). Within the 64-bit range the conversion truncates and the
// low bits are the same as those of the exact remainder; only beyond it is
// the remainder taken in reals.
inline int16_t truncTo16(double v) {
    if (v > -9.0e18 && v < 9.0e18) return wrap16(static_cast<int64_t>(v));
    double t = std::fmod(std::trunc(v), 65536.0);
    if (!(t == t)) return 0;
    if (t < 0) t += 65536.0;
    return wrap16(static_cast<int64_t>(t));
}

// Driver (driver.cpp). Returns the exit status.
int main(int argc, char** argv);

// Options and help screen (options.cpp).
int16_t parseArgs(int argc, char** argv);
void cmdLineSyntax();
char* rightstr(char* dst, const char* src, int16_t n);
int16_t htoi(char* s);

// Sampler and random scaler (sampler.cpp).
int16_t micRand(int16_t n);
int16_t random(int16_t n);
void seedRandom(uint16_t seed);
int16_t nextRandom();   // the generator itself, 0..32767

// Painters.
void recPaint(int16_t n);
void ellipsePaint(int16_t n);
void jungle(int16_t n);
void grafitti(int16_t n);
void curve(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

}  // namespace tonscape
