// Half blocks: each cell shows two picture rows, the upper as the "▀"
// glyph's colour and the lower as the cell's background, in 24-bit colour
// or the nearest of the 256-colour palette's fixed colours (16 to 255: the
// first 16 are the user's theme). Only cells whose colours changed are
// sent, with the cursor moved and the colours set only where needed.
#include <cstring>

#include "machine/surface.h"
#include "tty/tty.h"

namespace tonscape {

namespace {

constexpr uint32_t kBlack256 = 16;

int cubeLevel(int i) { return i == 0 ? 0 : 55 + 40 * i; }

uint8_t nearest256(uint32_t rgb) {
    int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    int best = 16;
    long bestDistance = -1;
    for (int i = 16; i < 256; ++i) {
        int cr, cg, cb;
        if (i < 232) {
            int n = i - 16;
            cr = cubeLevel(n / 36);
            cg = cubeLevel(n / 6 % 6);
            cb = cubeLevel(n % 6);
        } else {
            cr = cg = cb = 8 + 10 * (i - 232);
        }
        long d = long(r - cr) * (r - cr) + long(g - cg) * (g - cg) + long(b - cb) * (b - cb);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<uint8_t>(best);
}

void colourCode(std::string& out, bool trueColour, bool background, uint32_t c) {
    out += background ? "4" : "3";
    if (trueColour) {
        out += "8;2;";
        out += std::to_string((c >> 16) & 255);
        out += ';';
        out += std::to_string((c >> 8) & 255);
        out += ';';
        out += std::to_string(c & 255);
    } else {
        out += "8;5;";
        out += std::to_string(c);
    }
}

}  // namespace

void blocksPaint(TtyPainter& p, const ShownFrame& shown, int c0, int r0, int c1, int r1, bool all, std::string& out) {
    uint32_t colour[256];
    palette32(shown.dac, colour);
    if (!p.trueColour) {
        if (all || std::memcmp(p.dac, shown.dac, sizeof p.dac) != 0) {
            for (int i = 0; i < 256; ++i) p.nearest256[i] = nearest256(colour[i] & 0xFFFFFFu);
            std::memcpy(p.dac, shown.dac, sizeof p.dac);
        }
        for (int i = 0; i < 256; ++i) colour[i] = p.nearest256[i];
    }
    uint32_t black = p.trueColour ? 0 : kBlack256;
    auto at = [&](int x, int y) {
        int px = x - p.picture.x, py = y - p.picture.y;
        if (px < 0 || py < 0 || px >= p.picture.w || py >= p.picture.h) return black;
        return colour[shown.pixels[p.srcY[py] * kScreenW + p.srcX[px]]];
    };
    // What the terminal has now, as far as we have set it (~0: not known).
    uint32_t fg = ~0u, bg = ~0u;
    int cursorCol = -1, cursorRow = -1;
    for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
            size_t cell = static_cast<size_t>(r) * p.size.cols + c;
            uint32_t up = at(c, 2 * r), down = at(c, 2 * r + 1);
            if (up == p.top[cell] && down == p.bottom[cell]) continue;
            p.top[cell] = up;
            p.bottom[cell] = down;
            if (cursorCol != c || cursorRow != r) ttyMoveTo(out, c, r);
            // Both halves alike: a blank in the background colour.
            bool blank = up == down;
            bool setFg = !blank && up != fg, setBg = down != bg;
            if (setFg || setBg) {
                out += "\x1b[";
                if (setFg) colourCode(out, p.trueColour, false, up);
                if (setFg && setBg) out += ';';
                if (setBg) colourCode(out, p.trueColour, true, down);
                out += 'm';
                if (setFg) fg = up;
                bg = down;
            }
            out += blank ? " " : "\xe2\x96\x80";
            // Without autowrap the cursor stays in the last column.
            cursorCol = c + 1 < p.size.cols ? c + 1 : -1;
            cursorRow = r;
        }
    }
    if (fg != ~0u || bg != ~0u) out += "\x1b[0m";
}

}  // namespace tonscape
