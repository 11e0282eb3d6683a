// The picture's scaler: the 8-bit screen, through the palette, straight into
// a window's 32-bit pixels. Software rendering (no GPU: virtual machines,
// remote desktops, Xvfb) makes this the whole cost of a frame, so it is our
// own code rather than a renderer's two passes.
//
// The look is that of the two-pass scale the renderer path draws: nearest
// neighbour up to the whole multiple of 320 x 200 that covers the picture
// (prescaleSize), then linear down to the picture's size. Each output pixel
// is therefore either one screen pixel's colour or a blend of two (or four,
// at a corner) neighbours, and only at the seams between blocks. The map
// below says, for each output column and row, which screen pixels and what
// weight; a frame then costs one palette lookup per output pixel of each
// distinct screen row and a copy for the rows that repeat.
//
// Pure code over caller-owned memory, so the tests check it pixel by pixel.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/geometry.h"

namespace tonscape {

// For one axis: output pixel i shows source pixels first[i] and first[i]+1,
// blended with weight[i] / 256 of the second (0: the first alone).
struct ScaleAxis {
    std::vector<uint16_t> first;
    std::vector<uint8_t> weight;
};

struct ScaleMap {
    PixelRect picture;     // where the picture lies in the output
    PixelRect clip;        // the output pixels written, at most (the picture's own by default)
    ScaleAxis x, y;
    std::vector<uint32_t> row;     // scratch: one scaled screen row
    std::vector<uint32_t> rowNext; // scratch: the row below, for blends
};

// The map for a picture of this size and place.
void scaleMapBuild(ScaleMap& map, PixelRect picture);
// Only the output pixels in `clip` (output coordinates) are written from
// now on: a picture larger than its output, cut at the output's edges, or
// one band of rows of it for one thread. Each pixel is the one the whole
// picture has there.
void scaleMapClip(ScaleMap& map, PixelRect clip);

// Writes the picture (map.picture, relative to `out`) from `screen`
// (320 x 200 indices) through `palette` (32-bit pixels in the output's
// format). `pitch` is the output's row length in pixels. The bars around
// the picture are left alone.
void scaleFrame(ScaleMap& map, const uint8_t* screen, const uint32_t palette[256], uint32_t* out, int pitch);

// The same for the part of the picture that shows any of the screen pixels
// in `changed` (screen coordinates): the pixels written are exactly those
// the whole frame would write there, so a frame costs what changed. Returns
// the output rectangle written (relative to `out`; empty for none).
PixelRect scaleFrameRect(ScaleMap& map, const uint8_t* screen, const uint32_t palette[256], uint32_t* out,
                         int pitch, PixelRect changed);

// Blends two 32-bit pixels channel by channel: weight / 256 of b. Every
// byte lane is blended the same way, whatever the pixel format.
inline uint32_t blendPixels(uint32_t a, uint32_t b, uint32_t weight) {
    uint32_t inv = 256 - weight;
    uint32_t rb = (((a & 0x00FF00FFu) * inv + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    uint32_t ga = ((((a >> 8) & 0x00FF00FFu) * inv + ((b >> 8) & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    return rb | (ga << 8);
}

}  // namespace tonscape
