// The capture ring: what `inp` reads between the audio callback's
// deliveries. Times are made up, so every case is exact.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "machine/ring.h"

using namespace tonscape;

namespace {

constexpr int kBuf = 512;
// The first nanosecond at which n samples of 48 kHz have passed.
constexpr int64_t ns(int64_t samples) { return (samples * 62500 + 2) / 3; }

struct Ring : ::testing::Test {
    std::unique_ptr<CaptureRing> ring = std::make_unique<CaptureRing>();
    int64_t origin = 5'000'000'000;   // the steady clock is far from zero
    int64_t delivered = 0;            // samples handed over so far

    void SetUp() override { ringStart(*ring, origin); }

    // Hands over `count` buffers at `at` (nanoseconds after the origin);
    // sample i of the run has the value i mod 251 (never 128-like runs).
    void deliver(int64_t at, int count = 1) {
        for (int b = 0; b < count; ++b) {
            std::vector<uint8_t> data(kBuf);
            for (int i = 0; i < kBuf; ++i) data[i] = static_cast<uint8_t>((delivered + i) % 251);
            ringWrite(*ring, data.data(), kBuf, origin + at);
            delivered += kBuf;
        }
    }
    int64_t pos(int64_t at) { return ringPosition(*ring, origin + at); }
};

TEST_F(Ring, SilenceBeforeAnyDelivery) {
    EXPECT_EQ(pos(0), -1);
    EXPECT_EQ(ringRead(*ring, origin + ns(10000)), 128);
}

TEST_F(Ring, RegularDeliveriesReplayOneBufferBehindAtTheTrueRate) {
    // A delivery every 512 samples' time, the first at t0.
    int64_t t0 = ns(3000);
    for (int k = 0; k < 20; ++k) deliver(t0 + ns(kBuf * k));
    // Rewind: check readings between each pair of deliveries.
    ringStart(*ring, origin);
    delivered = 0;
    for (int k = 0; k < 20; ++k) {
        int64_t at = t0 + ns(kBuf * k);
        deliver(at);
        // Right after delivery k the first sample of buffer k plays...
        EXPECT_EQ(pos(at), kBuf * k);
        // ...and one sample's time later, the next: every sample reachable.
        for (int i = 0; i < kBuf; i += 3) {
            int64_t p = pos(at + ns(i));
            ASSERT_EQ(p, kBuf * k + i) << "buffer " << k << " sample " << i;
            ASSERT_EQ(ringRead(*ring, origin + at + ns(i)), (kBuf * k + i) % 251);
        }
    }
}

TEST_F(Ring, LateDeliveryHoldsTheLastSampleThenResumesWithoutSkipping) {
    deliver(0);
    // The next delivery is 3 ms late: the reading holds the newest sample.
    EXPECT_EQ(pos(ns(kBuf - 1)), kBuf - 1);
    EXPECT_EQ(pos(ns(kBuf) + 3'000'000), kBuf - 1);
    int64_t late = ns(kBuf) + 3'000'000;
    deliver(late);
    EXPECT_EQ(pos(late), kBuf);             // the sample right after the held one
    EXPECT_EQ(pos(late + ns(100)), kBuf + 100);
}

TEST_F(Ring, DeliveryAPeriodLateWithTheNextPlaysBothWithoutSkipping) {
    deliver(0);
    // Buffer 1 is a whole period late and comes together with buffer 2.
    int64_t at = ns(2 * kBuf);
    EXPECT_EQ(pos(at), kBuf - 1);           // held meanwhile
    deliver(at, 2);
    EXPECT_EQ(pos(at), kBuf);               // no jump
    EXPECT_EQ(pos(at + ns(kBuf)), 2 * kBuf);
    EXPECT_EQ(pos(at + ns(2 * kBuf - 1)), 3 * kBuf - 1);
}

TEST_F(Ring, EarlyDeliveryKeepsPlayingWithoutAJump) {
    deliver(0);
    int64_t at = ns(kBuf / 2);              // half a period early
    deliver(at);
    EXPECT_EQ(pos(at), kBuf / 2);
    EXPECT_EQ(pos(at + ns(kBuf)), kBuf / 2 + kBuf);
}

TEST_F(Ring, LongBurstCatchesUpToTwoBuffersBehind) {
    deliver(0);
    int64_t at = ns(10);
    deliver(at, 6);
    EXPECT_EQ(pos(at), delivered - 2 * kBuf);
    // Lag stays bounded: the reading is never more than two buffers old.
    EXPECT_EQ(pos(at + ns(kBuf)), delivered - kBuf);
}

TEST_F(Ring, SilenceWhenDeliveriesStopAndRestartOnTheNewest) {
    deliver(0);
    EXPECT_GE(pos(kCaptureStaleNs), 0);
    EXPECT_EQ(pos(kCaptureStaleNs + ns(1) + 1), -1);
    EXPECT_EQ(ringRead(*ring, origin + kCaptureStaleNs + ns(1) + 1), 128);
    int64_t again = 2 * kCaptureStaleNs;
    deliver(again);
    EXPECT_EQ(pos(again), kBuf);            // the buffer just handed over
}

TEST_F(Ring, SilencedRingReadsSilenceAtOnce) {
    deliver(0);
    ringSilence(*ring);
    EXPECT_EQ(pos(ns(10)), -1);
    EXPECT_EQ(ringRead(*ring, origin + ns(10)), 128);
}

TEST_F(Ring, WrapsAroundAndStaysExact) {
    // Many times round the ring, at the real pace.
    int buffers = 4 * CaptureRing::kSize / kBuf + 3;
    for (int k = 0; k < buffers; ++k) deliver(ns(kBuf * k));
    int64_t last = ns(kBuf * (buffers - 1));
    for (int i = 0; i < kBuf; i += 7) {
        int64_t p = pos(last + ns(i));
        ASSERT_EQ(p, delivered - kBuf + i);
        ASSERT_EQ(ringRead(*ring, origin + last + ns(i)), p % 251);
    }
}

TEST_F(Ring, LongRunsDoNotOverflowTheSampleClock) {
    // 30 days into a run.
    int64_t month = 30LL * 24 * 3600 * 1'000'000'000;
    deliver(month);
    EXPECT_EQ(pos(month), 0);
    EXPECT_EQ(pos(month + ns(300)), 300);
}

// The callback's thread writes while the drawing thread reads: a reading is
// always a sample that was delivered (never the ring's untouched zeros,
// never a value nobody wrote) or silence.
TEST(RingThreads, ReaderSeesOnlyDeliveredSamples) {
    auto ring = std::make_unique<CaptureRing>();
    auto now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    ringStart(*ring, now());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<uint8_t> data(kBuf);
        for (int k = 0; k < 400; ++k) {
            std::fill(data.begin(), data.end(), static_cast<uint8_t>(1 + k % 100));
            ringWrite(*ring, data.data(), kBuf, now());
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        done = true;
    });
    long readings = 0, bad = 0;
    while (!done) {
        int r = ringRead(*ring, now());
        if (r != 128 && (r < 1 || r > 100)) ++bad;
        ++readings;
    }
    writer.join();
    EXPECT_GT(readings, 1000);
    EXPECT_EQ(bad, 0);
}

}  // namespace
