// The operations the program takes from its platform: the drawing calls of the
// old DOS graphics library, the run-time's key test and port read, and the
// clock. The program sees nothing else of the machine. The real platform
// (SDL window, terminal, audio capture) and the tests' scripted platform both
// provide exactly these functions; whichever is linked in is the machine.
//
// Everything lives in namespace tonscape: the library's names begin with an
// underscore, which C++ keeps for itself at global scope, and the program has
// a `random` of its own that must not meet the C library's.
#pragma once
#include <cstdint>

namespace tonscape {

// Video modes and their controls.
constexpr int16_t kModeMcga256 = 19;   // 320 x 200, 256 colours
constexpr int16_t kModeDefault = -1;   // the mode active at start-up
constexpr int16_t kBorder = 2;         // outline a rectangle or ellipse
constexpr int16_t kFillInterior = 3;   // fill it

// 19 enters the 320 x 200 256-colour mode (screen cleared to index 0, default
// palette); -1 gives the display back. Returns nonzero on success; 0 means
// the mode could not be entered (the platform has said why on stderr).
int16_t _setvideomode(int16_t mode);
// Palette entry 0 from a colour value: red bits 0-5, green 8-13, blue 16-21.
void _setbkcolor(int32_t colour);
// Colour of later figures; any index above 255 read as unsigned draws 255.
void _setcolor(int16_t index);
void _rectangle(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void _ellipse(int16_t control, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void _arc(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
          int16_t x3, int16_t y3, int16_t x4, int16_t y4);
void _moveto(int16_t x, int16_t y);
void _lineto(int16_t x, int16_t y);
void _clearscreen(int16_t area);

// Nonzero while a key press (or a request to end the run) is waiting; the
// key is left where it is.
int kbhit();
// One 8-bit reading (0..255, 128 is silence) of the sound input the port
// names, taken at the moment of the call.
int inp(uint16_t port);
// The wall clock in whole seconds, for seeding the generator.
int64_t clockSeconds();

}  // namespace tonscape
