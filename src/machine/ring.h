// The capture ring: the audio callback (its own thread) appends the samples
// it is handed, the drawing thread reads the sample "at this moment", and
// the sound worker starts and silences it around opening and closing the
// device. No locks: one writer, one reader, every shared value an atomic.
//
// Replay by the clock: the newest buffer is played back one buffer behind
// real time at the sample rate, so successive readings trace the waveform
// at its true speed rather than jumping a buffer at a time. The play
// position is sampleClock(now) - delay; each delivery adjusts the delay
// only as far as it must:
//   - the reader ran past the data (the delivery came late; it held the last
//     sample meanwhile): resume right after what it held, no sample skipped;
//   - the reader fell more than two buffers behind (a burst of deliveries):
//     move up to two buffers behind, the only time samples are skipped;
//   - otherwise keep going, so bursts and jitter play out smoothly.
// Pure code over a caller's clock, so tests drive it with made-up times.
#pragma once
#include <atomic>
#include <cstdint>

namespace tonscape {

constexpr int kCaptureRate = 48000;
// Readings are silence once no delivery has come for this long.
constexpr int64_t kCaptureStaleNs = 250'000'000;

struct CaptureRing {
    static constexpr int64_t kSize = 1 << 15;  // samples; a power of two
    static constexpr int64_t kMask = kSize - 1;

    std::atomic<uint8_t> samples[kSize];
    std::atomic<int64_t> written{0};           // samples delivered so far
    std::atomic<int64_t> delay{0};             // see above
    std::atomic<int64_t> lastDeliveryNs{0};
    std::atomic<bool> delivered{false};        // any delivery since ringStart
    std::atomic<int64_t> originNs{0};          // sample clock 0 (set before start)
};

// Samples of the sample clock at `ns` after the origin (exact for any run
// shorter than decades: 48000 / 1e9 = 3 / 62500).
inline int64_t sampleClock(int64_t ns) { return ns * 3 / 62500; }

// The ring's time for samples that come `rate` a second: real time scaled
// so that the ring's 48 kHz sample clock counts `rate` a second (rounded up,
// so that a whole second is exactly `rate`). Pass it for nowNs everywhere
// below.
inline int64_t ringTimeAtRate(int64_t ns, int32_t rate) {
    return ns / kCaptureRate * rate + (ns % kCaptureRate * rate + kCaptureRate - 1) / kCaptureRate;
}

// Empties the ring; `nowNs` becomes the sample clock's origin. Call while
// no callback runs.
void ringStart(CaptureRing& r, int64_t nowNs);

// The writer: `n` new samples handed over at `nowNs`.
void ringWrite(CaptureRing& r, const uint8_t* data, int n, int64_t nowNs);

// Makes the ring read as silence at once (the source is gone).
void ringSilence(CaptureRing& r);

// The reader: the absolute index of the sample playing at `nowNs`, or -1
// when there is none (nothing delivered yet, or nothing for too long).
inline int64_t ringPosition(const CaptureRing& r, int64_t nowNs) {
    if (!r.delivered.load(std::memory_order_acquire)) return -1;
    if (nowNs - r.lastDeliveryNs.load(std::memory_order_acquire) > kCaptureStaleNs) return -1;
    int64_t w = r.written.load(std::memory_order_acquire);
    int64_t pos = sampleClock(nowNs - r.originNs.load(std::memory_order_relaxed)) - r.delay.load(std::memory_order_relaxed);
    // Never past the newest sample, never back into what the writer may be
    // overwriting (both can happen only for an instant, while a delivery
    // is half published).
    if (pos > w - 1) pos = w - 1;
    if (pos < w - CaptureRing::kSize / 2) pos = w - CaptureRing::kSize / 2;
    if (pos < 0) pos = 0;
    return pos;
}

// The reading at `nowNs`: the sample playing then, or 128 (silence).
inline int ringRead(const CaptureRing& r, int64_t nowNs) {
    int64_t pos = ringPosition(r, nowNs);
    if (pos < 0) return 128;
    return r.samples[pos & CaptureRing::kMask].load(std::memory_order_relaxed);
}

}  // namespace tonscape
