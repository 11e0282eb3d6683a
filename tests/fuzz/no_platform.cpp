// A platform that must never be reached: the option parser decides before
// the display, the keyboard or the sound input is touched, so any call here
// is a fault and stops the run.
#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace tonscape {

[[noreturn]] static void reached(const char* what) {
    std::fprintf(stderr, "platform reached from the option parser: %s\n", what);
    std::abort();
}

int16_t _setvideomode(int16_t) { reached("_setvideomode"); }
void _setbkcolor(int32_t) { reached("_setbkcolor"); }
void _setcolor(int16_t) { reached("_setcolor"); }
void _rectangle(int16_t, int16_t, int16_t, int16_t, int16_t) { reached("_rectangle"); }
void _ellipse(int16_t, int16_t, int16_t, int16_t, int16_t) { reached("_ellipse"); }
void _arc(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) { reached("_arc"); }
void _moveto(int16_t, int16_t) { reached("_moveto"); }
void _lineto(int16_t, int16_t) { reached("_lineto"); }
void _clearscreen(int16_t) { reached("_clearscreen"); }
int kbhit() { reached("kbhit"); }
int inp(uint16_t) { reached("inp"); }
int64_t clockSeconds() { reached("clockSeconds"); }

}  // namespace tonscape
