#include "machine/geometry.h"

#include <algorithm>

namespace tonscape {

PixelSize defaultWindowSize(int usableW, int usableH) {
    if (usableW <= 0 || usableH <= 0) return {2 * kAspectW, 2 * kAspectH};
    // 80 % in integers: k * 320 <= 0.8 * w  <=>  k * 320 * 5 <= w * 4.
    long kw = (static_cast<long>(usableW) * 4) / (kAspectW * 5L);
    long kh = (static_cast<long>(usableH) * 4) / (kAspectH * 5L);
    long k = std::max(1L, std::min(kw, kh));
    return {static_cast<int>(k * kAspectW), static_cast<int>(k * kAspectH)};
}

PixelRect pictureRect(int outW, int outH) {
    if (outW <= 0 || outH <= 0) return {};
    long w = outW, h = outH;
    if (w * kAspectH > h * kAspectW) {
        // Wider than 4:3: bars left and right. Width rounded to nearest.
        w = (h * kAspectW * 2 + kAspectH) / (kAspectH * 2);
    } else {
        h = (w * kAspectH * 2 + kAspectW) / (kAspectW * 2);
    }
    w = std::max(1L, std::min(w, static_cast<long>(outW)));
    h = std::max(1L, std::min(h, static_cast<long>(outH)));
    return {static_cast<int>((outW - w) / 2), static_cast<int>((outH - h) / 2),
            static_cast<int>(w), static_cast<int>(h)};
}

PixelRect pictureCoverRect(int outW, int outH) {
    if (outW <= 0 || outH <= 0) return {};
    long w = outW, h = outH;
    if (w * kAspectH > h * kAspectW) {
        // Wider than 4:3: the height grows, rounded up to cover.
        h = (w * kAspectH + kAspectW - 1) / kAspectW;
    } else {
        w = (h * kAspectW + kAspectH - 1) / kAspectH;
    }
    // Cut the same on both sides: the overhang made even.
    w += (w - outW) % 2;
    h += (h - outH) % 2;
    return {static_cast<int>(-(w - outW) / 2), static_cast<int>(-(h - outH) / 2), static_cast<int>(w),
            static_cast<int>(h)};
}

PixelSize prescaleSize(PixelRect picture) {
    int mx = std::max(1, (picture.w + kScreenW - 1) / kScreenW);
    int my = std::max(1, (picture.h + kScreenH - 1) / kScreenH);
    return {mx * kScreenW, my * kScreenH};
}

void screenPixelCentre(PixelRect picture, int sx, int sy, int& outX, int& outY) {
    // Centre of screen pixel sx spans (sx + 0.5) * w / 320 output pixels; the
    // output pixel holding that point is its floor.
    outX = picture.x + static_cast<int>(((2L * sx + 1) * picture.w) / (2L * kScreenW));
    outY = picture.y + static_cast<int>(((2L * sy + 1) * picture.h) / (2L * kScreenH));
}

}  // namespace tonscape
