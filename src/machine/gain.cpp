// The gain for quiet sound (see gain.h).
#include "machine/gain.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "machine/platform_options.h"
#include "machine/sound.h"

namespace tonscape {

GainSetting gainSetting;

namespace {

// auto: the power is averaged over this long; the gain comes down this fast
// when the sound grows loud (a beat after a quiet passage clips only
// briefly) and goes up this slowly when it grows quiet (no pumping between
// the notes).
constexpr double kPowerSeconds = 0.5;
constexpr double kDownSeconds = 0.02;
constexpr double kUpSeconds = 0.4;

double stepFor(double seconds, int32_t rate) { return 1.0 - std::exp(-1.0 / (seconds * rate)); }

double factorOfDb(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace

bool readGain(const char* text, GainSetting& setting) {
    if (!std::strcmp(text, "auto")) {
        setting = {GainSetting::kAuto, 0};
        return true;
    }
    const char* c = text;
    bool negative = *c == '-';
    if (*c == '-' || *c == '+') ++c;
    double value = 0;
    int digits = 0;
    for (; *c >= '0' && *c <= '9'; ++c, ++digits) {
        value = value * 10 + (*c - '0');
        if (value > kGainMostDb) return false;
    }
    if (*c == '.') {
        double place = 0.1;
        for (++c; *c >= '0' && *c <= '9'; ++c, ++digits, place /= 10) value += (*c - '0') * place;
    }
    if (*c || digits == 0 || value > kGainMostDb) return false;
    setting = {GainSetting::kFixed, negative ? -value : value};
    return true;
}

std::string gainRefusal(const char* text) {
    return std::string(text) + " is not a gain: give --gain=N with N from -40 to +40 decibels, or --gain=auto";
}

int useGainOption(const PlatformArgs& args) {
    GainSetting setting;
    for (const TakenOption& t : optionsNamed(args, "--gain")) {
        if (!t.value || !readGain(t.value, setting)) {
            std::fprintf(stderr, "Tonscape: %s\n", gainRefusal(t.arg).c_str());
            std::fflush(stderr);
            return 2;
        }
    }
    gainSetting = setting;
    return 0;
}

Gain gainStart(const GainSetting& setting, int32_t rate) {
    Gain g;
    g.kind = setting.kind;
    g.factor = setting.kind == GainSetting::kFixed ? factorOfDb(setting.db) : 1.0;
    if (rate <= 0) rate = 48000;
    g.powerStep = stepFor(kPowerSeconds, rate);
    g.upStep = stepFor(kUpSeconds, rate);
    g.downStep = stepFor(kDownSeconds, rate);
    return g;
}

uint8_t gainReading(Gain& g, double sample) {
    if (g.kind == GainSetting::kAuto) {
        static const double kTarget = 32768.0 * factorOfDb(kGainAutoTargetDb);
        static const double kLeast = factorOfDb(-kGainMostDb), kMost = factorOfDb(kGainMostDb);
        g.power += (sample * sample - g.power) * g.powerStep;
        g.weight += (1.0 - g.weight) * g.powerStep;
        double rms = std::sqrt(g.power / g.weight);
        double want = rms * kMost > kTarget ? kTarget / rms : kMost;
        if (want < kLeast) want = kLeast;
        g.factor += (want - g.factor) * (want < g.factor ? g.downStep : g.upStep);
        // A peak the gain would clip brings it down at once: a loud onset
        // after a quiet passage is not clipped while the average catches up.
        double peak = std::fabs(sample) * g.factor;
        if (peak > 32767.0) g.factor = 32767.0 / std::fabs(sample);
    }
    double s = std::floor(sample * g.factor);
    ++g.samples;
    if (s > 32767.0 || s < -32768.0) {
        ++g.clipped;
        s = s > 0 ? 32767.0 : -32768.0;
    }
    return readingOfSample(static_cast<int16_t>(s));
}

uint8_t readingOfMono(Gain& g, double sample) {
    if (g.kind != GainSetting::kOff) return gainReading(g, sample);
    if (!(sample == sample)) return 128;   // NaN
    double s = std::floor(sample);
    return readingOfSample(static_cast<int16_t>(s < -32768.0 ? -32768.0 : s > 32767.0 ? 32767.0 : s));
}

uint8_t readingOfFrame(Gain& g, const int16_t* frame, int channels) {
    if (g.kind == GainSetting::kOff) return readingOfSample(monoOfFrame(frame, channels));
    int32_t sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    return gainReading(g, static_cast<double>(sum) / channels);
}

}  // namespace tonscape
