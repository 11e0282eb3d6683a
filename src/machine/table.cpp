// The seam's platform calls over the platform table (machine.h): kbhit,
// inp, the video modes and the clock reach whichever platform the process's
// entry picked. On the machine thread.
#include "machine/machine.h"
#include "platform.h"

namespace tonscape {

PlatformTable platformTable;

int16_t _setvideomode(int16_t mode) {
    if (mode == kModeMcga256) passesBegin();
    return platformTable.setVideoMode(mode);
}

// A pass that drew nothing may move the time first (machine.h): the key is
// tested, and the sound read, at the later moment.
int kbhit() {
    passKeyTest();
    return platformTable.keyTest();
}

// The readings for the next figure are the sound at its due time; unpaced
// there is no such time, and the reading is the sound now.
int inp(uint16_t port) {
    passReading();
    int64_t at = machineClock.speed == kSpeedMax ? kReadNow : figureDueNs(machineClock);
    return platformTable.reading(port, at);
}

int64_t clockSeconds() { return platformTable.clockSeconds(); }

void letTimeRun(FigureClock& clock) { platformTable.letTimeRun(clock); }
void frameAtBoundary() {
    if (platformTable.frameAtBoundary) platformTable.frameAtBoundary();
}

}  // namespace tonscape
