// The frames' handover and their changes (see frame.h). framePublish runs
// on the machine thread, frameTake and frameUpdate on the display's.
#include "machine/frame.h"

#include <algorithm>
#include <cstring>

namespace tonscape {

namespace {

constexpr uint32_t kFresh = 4;
constexpr uint32_t kSlot = 3;

// The first and last columns where rows a and b differ, or false.
bool rowChanges(const uint8_t* a, const uint8_t* b, int& first, int& last) {
    if (std::memcmp(a, b, kScreenW) == 0) return false;
    first = 0;
    while (a[first] == b[first]) ++first;
    last = kScreenW - 1;
    while (a[last] == b[last]) --last;
    return true;
}

}  // namespace

void framePublish(FrameHandover& h, const Surface& screen) {
    Frame& f = h.slots[h.back];
    std::memcpy(f.pixels, screen.pixels.data(), sizeof f.pixels);
    std::memcpy(f.dac, screen.dac, sizeof f.dac);
    f.number = ++h.published;
    // Release: the frame is whole before the display can take it. Acquire:
    // the display has done reading the frame that comes back.
    h.back = h.middle.exchange(h.back | kFresh, std::memory_order_acq_rel) & kSlot;
}

const Frame* frameTake(FrameHandover& h) {
    if (!(h.middle.load(std::memory_order_relaxed) & kFresh)) return nullptr;
    h.front = h.middle.exchange(h.front, std::memory_order_acq_rel) & kSlot;
    return &h.slots[h.front];
}

PixelRect frameUpdate(ShownFrame& shown, const Frame& next) {
    if (!shown.any || std::memcmp(shown.dac, next.dac, sizeof shown.dac) != 0) {
        std::memcpy(shown.pixels, next.pixels, sizeof shown.pixels);
        std::memcpy(shown.dac, next.dac, sizeof shown.dac);
        shown.any = true;
        return {0, 0, kScreenW, kScreenH};
    }
    int left = kScreenW, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < kScreenH; ++y) {
        uint8_t* was = shown.pixels + y * kScreenW;
        const uint8_t* now = next.pixels + y * kScreenW;
        int first, last;
        if (!rowChanges(was, now, first, last)) continue;
        std::memcpy(was + first, now + first, static_cast<size_t>(last - first + 1));
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0) top = y;
        bottom = y;
    }
    if (top < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace tonscape
