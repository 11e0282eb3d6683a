#include "machine/scale.h"

#include <algorithm>
#include <cstring>

namespace tonscape {

namespace {

// Output pixel i of `out` pixels samples the prescaled line (`multiple`
// copies of each of `source` pixels) at its centre, linearly, as a
// renderer's linear filter does: u = (i + 1/2) * prescaled / out - 1/2.
// In 1/256ths, exactly: the centre times 512.
void buildAxis(ScaleAxis& axis, int out, int source, int multiple) {
    axis.first.assign(static_cast<size_t>(out), 0);
    axis.weight.assign(static_cast<size_t>(out), 0);
    const int64_t prescaled = static_cast<int64_t>(source) * multiple;
    for (int i = 0; i < out; ++i) {
        // u * 256, rounded down; negative near the first edge.
        int64_t u256 = ((2 * static_cast<int64_t>(i) + 1) * prescaled * 256 / out - 256) / 2;
        int64_t p = u256 >= 0 ? u256 / 256 : -1;
        int64_t frac = u256 >= 0 ? u256 % 256 : 0;
        int64_t a = std::clamp<int64_t>(p, 0, prescaled - 1) / multiple;
        int64_t b = std::clamp<int64_t>(p + 1, 0, prescaled - 1) / multiple;
        axis.first[static_cast<size_t>(i)] = static_cast<uint16_t>(a);
        // Inside a block both taps are the same screen pixel: no blend.
        axis.weight[static_cast<size_t>(i)] = (b == a) ? 0 : static_cast<uint8_t>(frac);
    }
}

// Output columns i0..i1 of one row, from screen row `src`.
void scaleRow(const ScaleMap& map, const uint8_t* src, const uint32_t palette[256], uint32_t* out, int i0, int i1) {
    const uint16_t* first = map.x.first.data();
    const uint8_t* weight = map.x.weight.data();
    for (int i = i0; i <= i1; ++i) {
        uint32_t a = palette[src[first[i]]];
        out[i] = weight[i] ? blendPixels(a, palette[src[first[i] + 1]], weight[i]) : a;
    }
}

// The output pixels on one axis that show any of screen pixels lo..hi: the
// first and the last (first > last: none).
void outputSpan(const ScaleAxis& axis, int lo, int hi, int& first, int& last) {
    const int n = static_cast<int>(axis.first.size());
    auto shows = [&](int i) {
        int a = axis.first[static_cast<size_t>(i)];
        int b = a + (axis.weight[static_cast<size_t>(i)] ? 1 : 0);
        return a <= hi && b >= lo;
    };
    first = 0;
    while (first < n && !shows(first)) ++first;
    last = n - 1;
    while (last >= first && !shows(last)) --last;
}

}  // namespace

void scaleMapBuild(ScaleMap& map, PixelRect picture) {
    map.picture = picture;
    PixelSize pre = prescaleSize(picture);
    buildAxis(map.x, picture.w, kScreenW, pre.w / kScreenW);
    buildAxis(map.y, picture.h, kScreenH, pre.h / kScreenH);
    map.clip = picture;
    map.row.assign(static_cast<size_t>(std::max(picture.w, 0)), 0);
    map.rowNext.assign(static_cast<size_t>(std::max(picture.w, 0)), 0);
}

void scaleMapClip(ScaleMap& map, PixelRect clip) { map.clip = clip; }

void scaleFrame(ScaleMap& map, const uint8_t* screen, const uint32_t palette[256], uint32_t* out, int pitch) {
    scaleFrameRect(map, screen, palette, out, pitch, {0, 0, kScreenW, kScreenH});
}

PixelRect scaleFrameRect(ScaleMap& map, const uint8_t* screen, const uint32_t palette[256], uint32_t* out,
                         int pitch, PixelRect changed) {
    const PixelRect& pic = map.picture;
    if (pic.w <= 0 || pic.h <= 0 || changed.w <= 0 || changed.h <= 0) return {};
    int i0, i1, j0, j1;
    outputSpan(map.x, changed.x, changed.x + changed.w - 1, i0, i1);
    outputSpan(map.y, changed.y, changed.y + changed.h - 1, j0, j1);
    i0 = std::max(i0, map.clip.x - pic.x);
    i1 = std::min(i1, map.clip.x + map.clip.w - 1 - pic.x);
    j0 = std::max(j0, map.clip.y - pic.y);
    j1 = std::min(j1, map.clip.y + map.clip.h - 1 - pic.y);
    if (i0 > i1 || j0 > j1) return {};
    const size_t spanBytes = static_cast<size_t>(i1 - i0 + 1) * sizeof(uint32_t);
    int rowFor = -1, nextFor = -1;   // screen rows held in map.row, map.rowNext
    uint32_t* dst = out + static_cast<int64_t>(pic.y + j0) * pitch + pic.x;
    uint32_t* previous = nullptr;    // the last output row, when it is row `rowFor` unblended
    for (int j = j0; j <= j1; ++j, dst += pitch) {
        int sy = map.y.first[static_cast<size_t>(j)];
        uint8_t wy = map.y.weight[static_cast<size_t>(j)];
        if (sy != rowFor) {
            if (sy == nextFor) {
                std::swap(map.row, map.rowNext);
                std::swap(rowFor, nextFor);
            } else {
                scaleRow(map, screen + sy * kScreenW, palette, map.row.data(), i0, i1);
                rowFor = sy;
            }
            previous = nullptr;
        }
        if (wy == 0) {
            // Rows of one block repeat: copy the window's own last row
            // while it is still in cache.
            std::memcpy(dst + i0, previous ? previous + i0 : map.row.data() + i0, spanBytes);
            previous = dst;
            continue;
        }
        if (nextFor != sy + 1) {
            scaleRow(map, screen + (sy + 1) * kScreenW, palette, map.rowNext.data(), i0, i1);
            nextFor = sy + 1;
        }
        const uint32_t* a = map.row.data();
        const uint32_t* b = map.rowNext.data();
        for (int i = i0; i <= i1; ++i) dst[i] = blendPixels(a[i], b[i], wy);
        previous = nullptr;
    }
    return {pic.x + i0, pic.y + j0, i1 - i0 + 1, j1 - j0 + 1};
}

}  // namespace tonscape
