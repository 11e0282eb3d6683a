// Sound samples into the machine's readings: what a sound server does when
// the program captures unsigned 8-bit mono. Pure arithmetic; the desktop's
// file input and the render both read sound files through it, so that a
// level in a file gives the reading that level gives live.
#pragma once
#include <cstdint>

namespace tonscape {

// A signed 16-bit sample as an 8-bit reading: its high byte plus 128, as
// PulseAudio converts s16 to u8 (silence, 0, reads 128).
inline uint8_t readingOfSample(int16_t sample) {
    return static_cast<uint8_t>((static_cast<uint16_t>(sample) >> 8) + 128u);
}

// One interleaved frame of `channels` samples as one mono sample: their
// average, rounded down (two channels of -1 and 0 give -1, as a shift would).
inline int16_t monoOfFrame(const int16_t* frame, int channels) {
    int32_t sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    int32_t q = sum / channels;
    if (q * channels != sum && sum < 0) --q;
    return static_cast<int16_t>(q);
}

}  // namespace tonscape
