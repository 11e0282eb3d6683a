// The end-to-end rig's view of the program's own geometry and palette, so
// that a screenshot is read exactly where and as the program drew it.
//   probe picture W H   the picture's rectangle in a W x H window: x y w h
//   probe centres W H   the window pixel at the centre of each screen pixel:
//                       320 x values, then 200 y values
//   probe palette       the 256 default colours as shown: r g b a line
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/geometry.h"
#include "machine/surface.h"

using namespace tonscape;

int main(int argc, char** argv) {
    if (argc == 4 && (!std::strcmp(argv[1], "picture") || !std::strcmp(argv[1], "centres"))) {
        PixelRect r = pictureRect(std::atoi(argv[2]), std::atoi(argv[3]));
        if (!std::strcmp(argv[1], "picture")) {
            std::printf("%d %d %d %d\n", r.x, r.y, r.w, r.h);
            return 0;
        }
        int x, y;
        for (int sx = 0; sx < kScreenW; ++sx) {
            screenPixelCentre(r, sx, 0, x, y);
            std::printf("%d%c", x, sx + 1 < kScreenW ? ' ' : '\n');
        }
        for (int sy = 0; sy < kScreenH; ++sy) {
            screenPixelCentre(r, 0, sy, x, y);
            std::printf("%d%c", y, sy + 1 < kScreenH ? ' ' : '\n');
        }
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "palette")) {
        for (const auto& c : kVgaDefaultPalette)
            std::printf("%d %d %d\n", dacTo8(c[0]), dacTo8(c[1]), dacTo8(c[2]));
        return 0;
    }
    std::fprintf(stderr, "usage: probe picture W H | centres W H | palette\n");
    return 2;
}
