// Raw PCM, as a music player's FIFO output writes it (machine/inputs.h's
// PcmFormat), into the machine's readings: each frame's channels as 16-bit
// samples, averaged, then read as a live capture reads them (sound.h),
// through the stream's gain (gain.h).
// Pure arithmetic, on the caller's thread.
#pragma once
#include <cstdint>

#include "machine/gain.h"
#include "machine/inputs.h"

namespace tonscape {

// `frames` whole frames from `bytes` into `out`, one reading a frame.
void pcmReadings(const uint8_t* bytes, int frames, const PcmFormat& format, uint8_t* out, Gain& gain);

}  // namespace tonscape
