// Kitty's graphics protocol: the picture's pixels exactly, in tiles of a
// fixed grid of cells, each an image of its own id, so that a tile sent
// again replaces the one on screen. RGB, zlib-compressed (the scaled
// picture repeats itself), base64 in chunks as the protocol wants them.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "machine/surface.h"
#include "tty/tty.h"

namespace tonscape {

const char kKittyDeleteAll[] = "\x1b_Ga=d,d=A,q=2\x1b\\";

namespace {

constexpr int kTileCols = 16, kTileRows = 8;
constexpr size_t kChunk = 4096;   // base64 bytes per escape, as the protocol asks

void base64(const uint8_t* data, size_t n, std::string& out) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (i < n) {
        uint32_t v = uint32_t{data[i]} << 16;
        if (i + 1 < n) v |= uint32_t{data[i + 1]} << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

void tile(TtyPainter& p, const uint32_t colour[256], const uint8_t* pixels, int tx, int ty, std::string& out) {
    int c0 = tx * kTileCols, r0 = ty * kTileRows;
    int c1 = std::min(c0 + kTileCols, p.size.cols), r1 = std::min(r0 + kTileRows, p.size.rows);
    int x0 = c0 * p.unitW, y0 = r0 * p.unitH;
    int w = (c1 - c0) * p.unitW, h = std::min((r1 - r0) * p.unitH, p.outH - y0);
    if (w <= 0 || h <= 0) return;
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    p.rgb.resize(rowBytes * h);
    for (int y = 0; y < h; ++y) {
        uint8_t* o = p.rgb.data() + rowBytes * y;
        // A row that shows the same screen row as the one above is a copy.
        int py = y0 + y - p.picture.y, above = py - 1;
        bool inside = py >= 0 && py < p.picture.h, aboveInside = y > 0 && above >= 0 && above < p.picture.h;
        if (y > 0 && inside == aboveInside && (!inside || p.srcY[py] == p.srcY[above])) {
            std::memcpy(o, o - rowBytes, rowBytes);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            uint32_t c = ttyPixel(p, colour, pixels, x0 + x, y0 + y);
            *o++ = static_cast<uint8_t>(c >> 16);
            *o++ = static_cast<uint8_t>(c >> 8);
            *o++ = static_cast<uint8_t>(c);
        }
    }
    uLongf packed = compressBound(static_cast<uLong>(p.rgb.size()));
    p.packed.resize(packed);
    if (compress2(p.packed.data(), &packed, p.rgb.data(), static_cast<uLong>(p.rgb.size()), 1) != Z_OK) return;
    std::string data;
    base64(p.packed.data(), packed, data);
    int tilesAcross = (p.size.cols + kTileCols - 1) / kTileCols;
    ttyMoveTo(out, c0, r0);
    for (size_t at = 0; at < data.size() || at == 0; at += kChunk) {
        bool more = at + kChunk < data.size();
        out += "\x1b_G";
        if (at == 0) {
            // q=2: no answers, which would otherwise reach the keys.
            out += "a=T,f=24,o=z,q=2,C=1,p=1,s=" + std::to_string(w) + ",v=" + std::to_string(h) +
                   ",i=" + std::to_string(1 + ty * tilesAcross + tx) + ",";
        }
        out += more ? "m=1;" : "m=0;";
        out.append(data, at, kChunk);
        out += "\x1b\\";
    }
}

}  // namespace

void kittyPaint(TtyPainter& p, const ShownFrame& shown, int c0, int r0, int c1, int r1, std::string& out) {
    uint32_t colour[256];
    palette32(shown.dac, colour);
    for (int ty = r0 / kTileRows; ty * kTileRows < r1; ++ty)
        for (int tx = c0 / kTileCols; tx * kTileCols < c1; ++tx) tile(p, colour, shown.pixels, tx, ty, out);
}

}  // namespace tonscape
