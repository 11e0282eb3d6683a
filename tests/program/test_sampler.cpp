// Scaled readings: the converter sampler and the random scaler.
#include "program_test.h"

using namespace programtest;

namespace {

class SamplerTest : public ProgramTest {};

TEST_F(SamplerTest, MicRandScalesOneReadingOntoTheRange) {
    struct Case {
        uint8_t reading;
        int16_t n;
        int16_t want;
    };
    const Case cases[] = {
        {0, 256, 0},       {128, 256, 128},  {255, 256, 255},   {255, 1000, 996},  {0, 1000, 0},
        {128, 100, 50},    {2, 100, 0},      {3, 100, 1},       {255, 100, 99},    {77, 0, 0},
        {255, -4, -3},     {1, -4, 0},       {64, -4, -1},      {255, 32767, 32639},
        {255, -32768, -32640}, {128, -32768, -16384}, {255, 8, 7}, {255, 320, 318},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reading) + " of " + std::to_string(c.n));
        scripted::reset();
        scripted::state.readings = {c.reading};
        EXPECT_EQ(tonscape::micRand(c.n), c.want);
        EXPECT_EQ(scripted::state.inpCount, 1);
    }
}

// Every call reads the port named by the setting afresh; nothing is cached
// and the generator is not touched.
TEST_F(SamplerTest, MicRandReadsThePortEveryCall) {
    tonscape::inPort = 0x24F;
    scripted::state.readings = {10, 250, 128};
    tonscape::seedRandom(1);
    EXPECT_EQ(tonscape::micRand(256), 10);
    EXPECT_EQ(tonscape::micRand(256), 250);
    EXPECT_EQ(tonscape::micRand(256), 128);
    EXPECT_EQ(scripted::state.calls, (std::vector<std::string>{"inp(591)", "inp(591)", "inp(591)"}));
    EXPECT_EQ(tonscape::nextRandom(), 41);
}

TEST_F(SamplerTest, GeneratorGivesTheDosSequence) {
    tonscape::seedRandom(1);
    for (int want : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(tonscape::nextRandom(), want);
    tonscape::seedRandom(0);
    for (int want : {38, 7719, 21238}) EXPECT_EQ(tonscape::nextRandom(), want);
    // Reseeding starts the sequence again.
    tonscape::seedRandom(1);
    EXPECT_EQ(tonscape::nextRandom(), 41);
}

// Seed 30091 gives 32767 first and seed 20057 gives 0: the two ends of the
// generator's range.
TEST_F(SamplerTest, RandomReachesNOnlyAtTheTopOfTheGenerator) {
    struct Case {
        uint16_t seed;
        int16_t n;
        int16_t want;
    };
    const Case cases[] = {
        {30091, 200, 200}, {30091, 320, 320}, {30091, 32767, 32767}, {30091, -200, -200},
        {30091, 0, 0},     {20057, 200, 0},   {20057, -32768, 0},    {1, 32767, 41},
        {1, 200, 0},       {1, -32768, -41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seed) + " " + std::to_string(c.n));
        tonscape::seedRandom(c.seed);
        EXPECT_EQ(tonscape::random(c.n), c.want);
    }
    EXPECT_EQ(scripted::state.inpCount, 0);

    // Over a long run random(200) stays in 0..200 and gives 200 exactly when
    // the generator gives 32767.
    Lcg ref(7);
    tonscape::seedRandom(7);
    long tops = 0;
    for (int i = 0; i < 200000; ++i) {
        int r = ref.next();
        int16_t v = tonscape::random(200);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 200);
        ASSERT_EQ(v == 200, r == 32767);
        tops += (v == 200);
    }
    EXPECT_GT(tops, 0);
}

}  // namespace

// The truncating conversion every real result goes through: toward zero,
// then the low 16 bits, for any real, against the exact remainder.
TEST(TruncTo16, TruncatesTowardZeroAndKeepsTheLow16Bits) {
    struct Case {
        double v;
        int16_t want;
    };
    const Case cases[] = {
        {0.0, 0},           {-0.0, 0},          {0.999, 0},          {-0.999, 0},
        {-1.0, -1},         {-1.5, -1},         {32767.9, 32767},    {32768.0, -32768},
        {65535.9, -1},      {65536.0, 0},       {-65536.5, 0},       {-65537.2, -1},
        {996.0 * 0.841, 837}, {2147483648.0, 0}, {-2147483649.0, -1}, {9007199254740993.0, 0},
        {8.99e18, static_cast<int16_t>(static_cast<int64_t>(8.99e18) & 0xFFFF)},
        {1.0e19, 0},        {-1.0e19, 0},       {1.0e300, 0},
        {HUGE_VAL, 0},      {-HUGE_VAL, 0},     {NAN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(tonscape::truncTo16(c.v), c.want);
        // The same as the remainder taken exactly in reals.
        if (std::isfinite(c.v)) {
            double r = std::fmod(std::trunc(c.v), 65536.0);
            if (r < 0) r += 65536.0;
            EXPECT_EQ(tonscape::truncTo16(c.v), static_cast<int16_t>(static_cast<uint16_t>(r)));
        }
    }
}
