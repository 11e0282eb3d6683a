// Watches one pixel of a window through the X server, as fast as the
// server answers, to see frames from outside the program:
//   frame_watch count WINDOW X Y SECONDS
//       prints "changes N polls P seconds S": how often the pixel changed
//       (a changing signal changes the centre at every frame);
//   frame_watch until WINDOW X Y RRGGBB TIMEOUT
//       waits for the pixel to show that colour; prints "seen NS" with the
//       moment (CLOCK_MONOTONIC, ns) it was first seen, or "timeout".
// WINDOW is an X window id (decimal or 0x hex); X and Y are window pixels.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The pixel as 0xRRGGBB, or -1 when the window cannot be read.
long readPixel(Display* dpy, Window win, int x, int y) {
    XImage* image = XGetImage(dpy, win, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<long>(p & 0xFFFFFF);
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    bool count = argc == 6 && std::strcmp(argv[1], "count") == 0;
    bool until = argc == 7 && std::strcmp(argv[1], "until") == 0;
    if (!count && !until) {
        std::fprintf(stderr, "usage: frame_watch count WINDOW X Y SECONDS | until WINDOW X Y RRGGBB TIMEOUT\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "frame_watch: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    Window win = std::strtoul(argv[2], nullptr, 0);
    int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    long long begin = monotonicNs();

    if (count) {
        long long end = begin + static_cast<long long>(std::atof(argv[5]) * 1e9);
        long last = readPixel(dpy, win, x, y), changes = 0, polls = 0;
        while (monotonicNs() < end) {
            long p = readPixel(dpy, win, x, y);
            ++polls;
            if (p != last) ++changes;
            last = p;
        }
        std::printf("changes %ld polls %ld seconds %.3f\n", changes, polls, (monotonicNs() - begin) / 1e9);
        return 0;
    }
    long want = std::strtol(argv[5], nullptr, 16);
    long long end = begin + static_cast<long long>(std::atof(argv[6]) * 1e9);
    // Ready: the caller may now make the change it wants timed.
    std::printf("watching\n");
    std::fflush(stdout);
    while (monotonicNs() < end) {
        if (readPixel(dpy, win, x, y) == want) {
            std::printf("seen %lld\n", monotonicNs());
            return 0;
        }
    }
    std::printf("timeout\n");
    return 1;
}
