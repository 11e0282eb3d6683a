// The gain for quiet sound: the option's values, a fixed gain's exact
// readings, and the automatic gain settling on steady inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/gain.h"
#include "machine/pcm.h"
#include "machine/sound.h"

namespace tonscape {
namespace {

TEST(GainOption, ReadsDecibelsAndAutoAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        GainSetting::Kind kind = GainSetting::kOff;
        double db = 0;
    };
    const Case cases[] = {
        {"auto", true, GainSetting::kAuto, 0},   {"12", true, GainSetting::kFixed, 12},
        {"+12", true, GainSetting::kFixed, 12},  {"-6", true, GainSetting::kFixed, -6},
        {"3.5", true, GainSetting::kFixed, 3.5}, {"40", true, GainSetting::kFixed, 40},
        {"-40", true, GainSetting::kFixed, -40}, {"0", true, GainSetting::kFixed, 0},
        {"40.5", false},  {"41", false},  {"-100", false}, {"", false},  {"+", false},
        {".", false},     {"12dB", false}, {"Auto", false}, {"1e1", false}, {"--3", false},
        {"99999999999999999999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GainSetting s;
        ASSERT_EQ(readGain(c.text, s), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_DOUBLE_EQ(s.db, c.db);
    }
    EXPECT_EQ(gainRefusal("--gain=loud"),
              "--gain=loud is not a gain: give --gain=N with N from -40 to +40 decibels, or --gain=auto");
}

TEST(FixedGain, OffIsTheServersConversionAndOnMultipliesTheSamplesWithClipping) {
    Gain off = gainStart(GainSetting{}, 48000);
    for (int s = -32768; s <= 32767; s += 7) {
        int16_t frame[2] = {static_cast<int16_t>(s), static_cast<int16_t>(-s / 3)};
        ASSERT_EQ(readingOfFrame(off, frame, 2), readingOfSample(monoOfFrame(frame, 2))) << s;
    }
    // +12 dB on a quiet level reads as the level 12 dB louder does, far
    // finer than four times the reading's distance from silence would.
    GainSetting plus12;
    ASSERT_TRUE(readGain("+12", plus12));
    Gain g = gainStart(plus12, 48000);
    const double factor = std::pow(10.0, 12 / 20.0);
    for (int16_t level : {int16_t{300}, int16_t{2048}, int16_t{-2048}, int16_t{5000}}) {
        int16_t frame[2] = {level, level};
        int16_t louder = static_cast<int16_t>(std::floor(level * factor));
        EXPECT_EQ(readingOfFrame(g, frame, 2), readingOfSample(louder)) << level;
    }
    // 300 alone reads 129; +12 dB makes it 1194, 132: a step the readings
    // themselves could not have taken.
    int16_t quiet[1] = {300};
    EXPECT_EQ(readingOfFrame(g, quiet, 1), 132);
    // Full scale clips, and is counted.
    int16_t loud[1] = {20000};
    int16_t low[1] = {-20000};
    int64_t before = g.clipped;
    EXPECT_EQ(readingOfFrame(g, loud, 1), 255);
    EXPECT_EQ(readingOfFrame(g, low, 1), 0);
    EXPECT_EQ(g.clipped - before, 2);
    // A cut: -20 dB makes 10000 into 1000.
    GainSetting minus20;
    ASSERT_TRUE(readGain("-20", minus20));
    Gain cut = gainStart(minus20, 48000);
    int16_t some[1] = {10000};
    EXPECT_EQ(readingOfFrame(cut, some, 1), readingOfSample(1000));
}

TEST(FixedGain, LiftsAFloatSourcesFractionsBeforeTheyAreCut) {
    // 1/65536 is half a 16-bit step: nothing without a gain, 50 steps with
    // +40 dB (100 times).
    const float samples[] = {1.0f / 65536, 1.0f / 65536, 0.0f / 0.0f, 0.0f};
    PcmFormat f{48000, 32, true, 2};
    GainSetting plus40{GainSetting::kFixed, 40};
    Gain g = gainStart(plus40, 48000);
    uint8_t out[2];
    pcmReadings(reinterpret_cast<const uint8_t*>(samples), 2, f, out, g);
    EXPECT_EQ(out[0], readingOfSample(50));
    EXPECT_EQ(out[1], 128);   // a NaN is silence, a gain or not
}

// The readings' RMS in dBFS (their distance from 128, in 16-bit units).
double readingsDbfs(const std::vector<uint8_t>& r, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        double v = (r[i] - 128.0) * 256.0;
        sum += v * v;
    }
    return 20 * std::log10(std::sqrt(sum / static_cast<double>(to - from)) / 32768.0);
}

TEST(AutoGain, SteadyInputsSettleNearMinus12DbfsWithin3SecondsAndHardlyClip) {
    struct Case {
        const char* name;
        double dbfs;     // the input's RMS
        bool noise;      // white noise, else a 440 Hz sine
    };
    const Case cases[] = {
        {"quiet sine", -50, false}, {"soft sine", -33, false}, {"loud sine", -3, false},
        {"quiet noise", -45, true}, {"loud noise", -6, true},
    };
    constexpr int kRate = 48000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gain g = gainStart(GainSetting{GainSetting::kAuto, 0}, kRate);
        const double rms = 32768.0 * std::pow(10.0, c.dbfs / 20);
        uint32_t seed = 12345;
        std::vector<uint8_t> readings;
        for (int i = 0; i < 6 * kRate; ++i) {
            double s;
            if (c.noise) {
                // Sums of uniforms: near Gaussian, RMS 1 before scaling.
                double u = 0;
                for (int k = 0; k < 12; ++k) {
                    seed = seed * 1664525u + 1013904223u;
                    u += seed / 4294967296.0;
                }
                s = (u - 6) * rms;
            } else {
                s = std::sqrt(2.0) * rms * std::sin(2 * M_PI * 440 * i / kRate);
            }
            int16_t frame[1] = {static_cast<int16_t>(std::clamp(std::floor(s), -32768.0, 32767.0))};
            readings.push_back(readingOfFrame(g, frame, 1));
        }
        // From 3 s on, every half second within 3 dB of -12 dBFS.
        for (int from = 3 * kRate; from < 6 * kRate; from += kRate / 2)
            EXPECT_NEAR(readingsDbfs(readings, from, from + kRate / 2), kGainAutoTargetDb, 3) << from;
        EXPECT_LT(static_cast<double>(g.clipped), 0.001 * static_cast<double>(g.samples));
    }
}

TEST(AutoGain, SilenceStaysSilentAndALoudOnsetClipsOnlyBriefly) {
    Gain g = gainStart(GainSetting{GainSetting::kAuto, 0}, 48000);
    int16_t zero[1] = {0};
    for (int i = 0; i < 48000; ++i) ASSERT_EQ(readingOfFrame(g, zero, 1), 128);
    // After a second of silence the gain is high; a loud sine then clips
    // hardly at all.
    int64_t before = g.clipped;
    for (int i = 0; i < 48000; ++i) {
        int16_t s[1] = {static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * i / 48000))};
        readingOfFrame(g, s, 1);
    }
    EXPECT_LT(g.clipped - before, 48);
}

}  // namespace
}  // namespace tonscape
