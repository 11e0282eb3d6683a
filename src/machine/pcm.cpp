// Raw PCM into readings (see pcm.h).
#include "machine/pcm.h"

#include <cmath>
#include <cstring>

#include "machine/sound.h"

namespace tonscape {

namespace {

// One little-endian sample as 16 bits: 8-bit unsigned centred on 128, the
// top half of a 32-bit one, a float's -1 .. 1 as -32768 .. 32767.
int16_t sample16(const uint8_t* p, const PcmFormat& f) {
    if (f.isFloat) {
        float v;
        std::memcpy(&v, p, sizeof v);
        if (std::isnan(v)) return 0;
        double s = std::floor(static_cast<double>(v) * 32768.0);
        return static_cast<int16_t>(s < -32768.0 ? -32768.0 : s > 32767.0 ? 32767.0 : s);
    }
    switch (f.bits) {
    case 8:
        return static_cast<int16_t>((p[0] - 128) * 256);
    case 16:
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    default:
        return static_cast<int16_t>(static_cast<uint16_t>(p[2] | p[3] << 8));
    }
}

// A frame of floats with the gain on: averaged before they are cut to 16
// bits, so that a gain lifts the fractions a quiet float sample has.
double floatMono(const uint8_t* p, int channels) {
    double sum = 0;
    for (int c = 0; c < channels; ++c, p += 4) {
        float v;
        std::memcpy(&v, p, sizeof v);
        if (!std::isnan(v)) sum += static_cast<double>(v) * 32768.0;
    }
    return sum / channels;
}

}  // namespace

void pcmReadings(const uint8_t* bytes, int frames, const PcmFormat& format, uint8_t* out, Gain& gain) {
    const int sampleBytes = format.bits / 8;
    const bool floats = format.isFloat && gain.kind != GainSetting::kOff;
    int16_t frame[32];
    for (int i = 0; i < frames; ++i) {
        if (floats) {
            out[i] = gainReading(gain, floatMono(bytes, format.channels));
        } else {
            for (int c = 0; c < format.channels; ++c) frame[c] = sample16(bytes + c * sampleBytes, format);
            out[i] = readingOfFrame(gain, frame, format.channels);
        }
        bytes += sampleBytes * format.channels;
    }
}

}  // namespace tonscape
