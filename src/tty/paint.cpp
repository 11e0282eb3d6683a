// Where the picture goes in the terminal, and which part of it a frame
// sends again. Each way paints whole units of the terminal (cells, and for
// kitty and sixel the pixels under them), so a part is widened to the cells
// it touches.
#include <algorithm>
#include <cmath>

#include "machine/surface.h"
#include "tty/tty.h"

namespace tonscape {

namespace {

// The output columns (or rows) [from, to) of the picture that show source
// pixels [lo, hi).
void outputSpan(const std::vector<uint16_t>& src, int offset, int lo, int hi, int& from, int& to) {
    auto first = std::lower_bound(src.begin(), src.end(), lo);
    auto last = std::lower_bound(src.begin(), src.end(), hi);
    from = offset + static_cast<int>(first - src.begin());
    to = offset + static_cast<int>(last - src.begin());
}

// Nearest screen pixel to each output pixel's centre.
void sourceMap(std::vector<uint16_t>& src, int out, int screen) {
    src.resize(out > 0 ? out : 0);
    for (int i = 0; i < out; ++i)
        src[i] = static_cast<uint16_t>(std::min<int64_t>(screen - 1, (int64_t{2} * i + 1) * screen / (2 * out)));
}

}  // namespace

void ttyPlace(TtyPainter& p, TtyWay way, bool trueColour, const TtySize& size) {
    p.way = way;
    p.trueColour = trueColour;
    p.size = size;
    PixelRect pic;
    if (way == TtyWay::kBlocks) {
        p.unitW = 1;
        p.unitH = 2;
        p.outW = size.cols;
        p.outH = 2 * size.rows;
        // A half cell's shape in pixels; square when the terminal does not say.
        double tall = size.cellW > 0 && size.cellH > 0 ? size.cellH / 2.0 / size.cellW : 1.0;
        int w = std::min(p.outW, static_cast<int>(p.outH * tall * kAspectW / kAspectH));
        int h = std::min(p.outH, static_cast<int>(std::lround(w * kAspectH / (tall * kAspectW))));
        pic = {(p.outW - w) / 2, (p.outH - h) / 2, w, h};
    } else {
        p.unitW = size.cellW;
        p.unitH = size.cellH;
        p.outW = size.cols * size.cellW;
        // Sixel images scroll the screen when they reach its last line.
        p.outH = (way == TtyWay::kSixel ? size.rows - 1 : size.rows) * size.cellH;
        int sx = 0, sy = 0;
        for (int x = 1;; ++x) {
            int y = std::max(1, static_cast<int>(std::lround(x * 1.2)));
            if (kScreenW * x > p.outW || kScreenH * y > p.outH) break;
            sx = x;
            sy = y;
        }
        if (sx > 0) pic = {(p.outW - kScreenW * sx) / 2, (p.outH - kScreenH * sy) / 2, kScreenW * sx, kScreenH * sy};
        else pic = pictureRect(p.outW, p.outH);   // smaller than the screen: nearest pixels
    }
    p.picture = pic;
    sourceMap(p.srcX, pic.w, kScreenW);
    sourceMap(p.srcY, pic.h, kScreenH);
    p.top.assign(static_cast<size_t>(size.cols) * size.rows, ~0u);
    p.bottom.assign(p.top.size(), ~0u);
}

uint32_t ttyPixel(const TtyPainter& p, const uint32_t colour[256], const uint8_t* pixels, int x, int y) {
    int px = x - p.picture.x, py = y - p.picture.y;
    if (px < 0 || py < 0 || px >= p.picture.w || py >= p.picture.h) return 0;
    return colour[pixels[p.srcY[py] * kScreenW + p.srcX[px]]] & 0xFFFFFFu;
}

void ttyMoveTo(std::string& out, int col, int row) {
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(col + 1);
    out += 'H';
}

void ttyPaintAll(TtyPainter& p, const ShownFrame& shown, std::string& out) {
    // Black around the picture: erased with a black background.
    if (p.way == TtyWay::kBlocks) {
        // Every cell is painted, the bars too.
        out += "\x1b[0m\x1b[2J";
        p.top.assign(p.top.size(), ~0u);
        p.bottom.assign(p.top.size(), ~0u);
        blocksPaint(p, shown, 0, 0, p.size.cols, p.size.rows, true, out);
        return;
    }
    if (p.way == TtyWay::kKitty) out += kKittyDeleteAll;
    out += "\x1b[0;48;2;0;0;0m\x1b[2J\x1b[0m";
    PixelRect all{0, 0, kScreenW, kScreenH};
    ttyPaintChanged(p, shown, all, out);
}

void ttyPaintChanged(TtyPainter& p, const ShownFrame& shown, PixelRect changed, std::string& out) {
    if (changed.w <= 0 || changed.h <= 0 || p.picture.w <= 0 || p.picture.h <= 0) return;
    int x0, x1, y0, y1;
    outputSpan(p.srcX, p.picture.x, changed.x, changed.x + changed.w, x0, x1);
    outputSpan(p.srcY, p.picture.y, changed.y, changed.y + changed.h, y0, y1);
    if (x1 <= x0 || y1 <= y0) return;
    int c0 = x0 / p.unitW, c1 = (x1 + p.unitW - 1) / p.unitW;
    int r0 = y0 / p.unitH, r1 = (y1 + p.unitH - 1) / p.unitH;
    c1 = std::min(c1, p.size.cols);
    r1 = std::min(r1, p.size.rows);
    switch (p.way) {
    case TtyWay::kBlocks: blocksPaint(p, shown, c0, r0, c1, r1, false, out); break;
    case TtyWay::kSixel: sixelPaint(p, shown, c0, r0, c1, r1, out); break;
    case TtyWay::kKitty: kittyPaint(p, shown, c0, r0, c1, r1, out); break;
    case TtyWay::kAsk: break;
    }
}

}  // namespace tonscape
