// Sixel: the cells over what changed as one image, placed at its first
// cell. Its colour registers are the palette's indices, each defined (in
// the percent steps sixel has) once per image, for the colours it uses;
// each band of six pixel rows is one run-length line per colour.
#include <algorithm>
#include <cstring>

#include "machine/surface.h"
#include "tty/tty.h"

namespace tonscape {

namespace {

// Runs of the same sixel: "!n" and the sixel, or the sixel alone when short.
void run(std::string& out, char sixel, int count) {
    if (count <= 0) return;
    if (count > 3) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
    } else {
        out.append(static_cast<size_t>(count), sixel);
    }
}

int percent(uint32_t channel) { return static_cast<int>((channel * 100 + 127) / 255); }

}  // namespace

void sixelPaint(TtyPainter& p, const ShownFrame& shown, int c0, int r0, int c1, int r1, std::string& out) {
    uint32_t colour[256];
    palette32(shown.dac, colour);
    int x0 = c0 * p.unitW, y0 = r0 * p.unitH;
    int w = (c1 - c0) * p.unitW, h = (r1 - r0) * p.unitH;
    if (w <= 0 || h <= 0) return;
    // Each output pixel's index: the palette's, and for the bars one of a
    // register of their own, black (sixel terminals keep 256 at most, so
    // one the image does not use, or failing that a black entry).
    constexpr int kBar = 256;
    std::vector<uint16_t> index(static_cast<size_t>(w) * h);
    bool used[257] = {};
    for (int y = 0; y < h; ++y) {
        int py = y0 + y - p.picture.y;
        bool rowIn = py >= 0 && py < p.picture.h;
        uint16_t* row = &index[static_cast<size_t>(y) * w];
        // A row that shows the same screen row as the one above is a copy.
        bool aboveIn = y > 0 && py - 1 >= 0 && py - 1 < p.picture.h;
        if (y > 0 && rowIn == aboveIn && (!rowIn || p.srcY[py] == p.srcY[py - 1])) {
            std::memcpy(row, row - w, sizeof(uint16_t) * w);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            int px = x0 + x - p.picture.x;
            uint16_t i = kBar;
            if (rowIn && px >= 0 && px < p.picture.w) i = shown.pixels[p.srcY[py] * kScreenW + p.srcX[px]];
            row[x] = i;
            used[i] = true;
        }
    }
    uint32_t registers[256];
    std::memcpy(registers, colour, sizeof registers);
    if (used[kBar]) {
        int bar = -1;
        for (int i = 0; i < 256 && bar < 0; ++i)
            if (!used[i] || (colour[i] & 0xFFFFFFu) == 0) bar = i;
        if (bar < 0) bar = 0;
        registers[bar] = 0;
        used[bar] = true;
        used[kBar] = false;
        for (uint16_t& i : index)
            if (i == kBar) i = static_cast<uint16_t>(bar);
    }
    ttyMoveTo(out, c0, r0);
    out += "\x1bP0;1;0q\"1;1;";
    out += std::to_string(w);
    out += ';';
    out += std::to_string(h);
    for (int i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        uint32_t c = registers[i];
        out += '#';
        out += std::to_string(i);
        out += ";2;";
        out += std::to_string(percent((c >> 16) & 255));
        out += ';';
        out += std::to_string(percent((c >> 8) & 255));
        out += ';';
        out += std::to_string(percent(c & 255));
    }
    // One band: the columns' six bits for each colour present in it, and
    // the columns it spans, so that a colour costs its span.
    std::vector<uint8_t> bits(static_cast<size_t>(256) * w);
    std::vector<uint16_t> present;
    bool seen[256] = {};
    int from[256], to[256];
    for (int band = 0; band < h; band += 6) {
        int rows = std::min(6, h - band);
        present.clear();
        for (int r = 0; r < rows; ++r) {
            const uint16_t* line = &index[static_cast<size_t>(band + r) * w];
            for (int x = 0; x < w; ++x) {
                uint16_t c = line[x];
                if (!seen[c]) {
                    seen[c] = true;
                    present.push_back(c);
                    from[c] = to[c] = x;
                }
                from[c] = std::min(from[c], x);
                to[c] = std::max(to[c], x);
                bits[static_cast<size_t>(c) * w + x] |= static_cast<uint8_t>(1 << r);
            }
        }
        for (size_t k = 0; k < present.size(); ++k) {
            uint16_t c = present[k];
            uint8_t* b = &bits[static_cast<size_t>(c) * w];
            out += '#';
            out += std::to_string(c);
            run(out, '?', from[c]);
            char last = 0;
            int count = 0;
            for (int x = from[c]; x <= to[c]; ++x) {
                char s = static_cast<char>(63 + b[x]);
                if (s == last) {
                    ++count;
                    continue;
                }
                run(out, last, count);
                last = s;
                count = 1;
            }
            run(out, last, count);
            out += k + 1 < present.size() ? '$' : '-';
            std::memset(b + from[c], 0, static_cast<size_t>(to[c] - from[c] + 1));
            seen[c] = false;
        }
    }
    out += "\x1b\\";
}

}  // namespace tonscape
