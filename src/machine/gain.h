// A gain for quiet sound: the samples multiplied before they become 8-bit
// readings (sound.h), clipping at full scale, so that quiet music moves the
// figures as loud music does. Scaling the readings instead would only give
// coarse steps. Off by default, and then every reading is exactly the one
// the sound server's conversion gives.
//
// `--gain=N` is N decibels, -40 to +40; `--gain=auto` follows the level: a
// steady input settles near -12 dBFS RMS within a second or two. Every
// platform converts through the same function (gainReading), live, in a
// render and in the page. Pure arithmetic; one Gain a stream of samples, on
// the thread that converts it.
#pragma once
#include <cstdint>
#include <string>

namespace tonscape {

struct GainSetting {
    enum Kind : uint8_t { kOff, kFixed, kAuto };
    Kind kind = kOff;
    double db = 0;   // kFixed
};

// The run's gain: set by the platform from --gain before the program (and
// any thread that converts sound) starts, only read afterwards.
extern GainSetting gainSetting;

constexpr double kGainMostDb = 40;
// Where --gain=auto keeps a steady input's RMS, in dBFS.
constexpr double kGainAutoTargetDb = -12;

// "auto", or decibels from -40 to +40: an optional sign, digits, an optional
// fraction ("+12", "-6", "3.5"). False for anything else.
bool readGain(const char* text, GainSetting& setting);
// The line for a bad value (without "Tonscape: " and the newline).
std::string gainRefusal(const char* text);

struct PlatformArgs;
// What an entry point does with --gain in one line: sets gainSetting (the
// last given counts) and returns 0; or prints the line for a bad one and
// returns 2.
int useGainOption(const PlatformArgs& args);

// One stream's gain and, for auto, what it has heard.
struct Gain {
    GainSetting::Kind kind = GainSetting::kOff;
    double factor = 1;       // the gain now
    // auto: the input's power, an average over about half a second, and the
    // weight that average has gathered so far (so that its first moments are
    // not read as near silence).
    double power = 0, weight = 0;
    double powerStep = 0, upStep = 0, downStep = 0;
    int64_t samples = 0, clipped = 0;   // converted, and clipped at full scale
};

// A stream of `rate` samples a second under `setting`.
Gain gainStart(const GainSetting& setting, int32_t rate);

// One mono sample, in 16-bit units (a float's -1 .. 1 as -32768 .. 32768,
// fractions kept), through the gain into a reading. Only for a gain that is
// on: off, the readings are readingOfSample's.
uint8_t gainReading(Gain& g, double sample);

// A mono sample in 16-bit units with its fraction (a float source's): off,
// cut to 16 bits (rounded down, clipped) and read as readingOfSample reads
// it; on, through the gain.
uint8_t readingOfMono(Gain& g, double sample);

// One interleaved frame of 16-bit samples into a reading: off, exactly
// readingOfSample(monoOfFrame(...)); on, their average through the gain.
uint8_t readingOfFrame(Gain& g, const int16_t* frame, int channels);

}  // namespace tonscape
