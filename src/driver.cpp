// The program's life: settings and drawing area, start-up, the display loop
// of the chosen mode, and shut-down.
#include <cstdio>

#include "platform.h"
#include "tonscape.h"

namespace tonscape {

int16_t top = 0, left = 0, bottom = 200, right = 320;
char paintMode = 'r';
int16_t fillMode = 1;
uint16_t inPort = 559;
int16_t xCenter = 0, yCenter = 0;
int stopStatus = 0;

void resetSettings() {
    top = 0;
    left = 0;
    bottom = 200;
    right = 320;
    paintMode = 'r';
    fillMode = 1;
    inPort = 559;
    xCenter = 0;
    yCenter = 0;
    stopStatus = 0;
}

int main(int argc, char** argv) {
    // Help or a usage error: the display is never touched.
    if (parseArgs(argc, argv) != 0) {
        std::fflush(stdout);
        return stopStatus;
    }

    // Half the extent of the area, not the midpoint of its bounds.
    xCenter = wrap16((right - left) / 2);
    yCenter = wrap16((bottom - top) / 2);
    seedRandom(static_cast<uint16_t>(clockSeconds() & 0xFFFF));

    // Without a display there is nothing to draw on; the platform has
    // already said why.
    if (_setvideomode(kModeMcga256) == 0) return 1;
    // Red 3 of 63: index 0 shows as a very dark red.
    _setbkcolor(3);

    switch (paintMode) {
    case 'e':
        while (!kbhit()) ellipsePaint(256);
        break;
    case 'j':
        // One key test a cycle of ten; each call also tests on entry.
        while (!kbhit())
            for (int16_t n = 0; n < 10; ++n) jungle(n);
        break;
    case 'g':
        while (!kbhit()) grafitti(256);
        break;
    default:
        while (!kbhit()) recPaint(256);
        break;
    }

    // The display goes back before the banner, so that the banner lands on
    // the terminal the user started from.
    _setvideomode(kModeDefault);
    std::fputs("Tonscape - The Visual Art of Sound.\n", stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace tonscape
