#include "machine/ring.h"

namespace tonscape {

void ringStart(CaptureRing& r, int64_t nowNs) {
    r.delivered.store(false, std::memory_order_release);
    r.written.store(0, std::memory_order_relaxed);
    r.delay.store(0, std::memory_order_relaxed);
    r.lastDeliveryNs.store(nowNs, std::memory_order_relaxed);
    r.originNs.store(nowNs, std::memory_order_relaxed);
}

void ringWrite(CaptureRing& r, const uint8_t* data, int n, int64_t nowNs) {
    if (n <= 0) return;
    int64_t w0 = r.written.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        r.samples[(w0 + i) & CaptureRing::kMask].store(data[i], std::memory_order_relaxed);
    int64_t w = w0 + n;

    int64_t clock = sampleClock(nowNs - r.originNs.load(std::memory_order_relaxed));
    int64_t pos = clock - r.delay.load(std::memory_order_relaxed);
    bool first = !r.delivered.load(std::memory_order_relaxed);
    bool stale = nowNs - r.lastDeliveryNs.load(std::memory_order_relaxed) > kCaptureStaleNs;
    // Start (or restart after a silence) on the buffer just handed over;
    // after a late delivery, resume where the reader held.
    if (first || stale || pos > w0) pos = w0;
    // After a burst, catch up to two buffers behind.
    if (pos < w - 2 * static_cast<int64_t>(n)) pos = w - 2 * static_cast<int64_t>(n);
    if (pos < 0) pos = 0;

    r.delay.store(clock - pos, std::memory_order_relaxed);
    r.written.store(w, std::memory_order_release);
    r.lastDeliveryNs.store(nowNs, std::memory_order_release);
    r.delivered.store(true, std::memory_order_release);
}

void ringSilence(CaptureRing& r) {
    r.delivered.store(false, std::memory_order_release);
}

}  // namespace tonscape
