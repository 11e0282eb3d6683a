// Watches one pixel of a window through the X server, as fast as the
// server answers, to see frames from outside the program:
//   frame_watch count WINDOW X Y SECONDS
//       prints "changes N polls P seconds S": how often the pixel changed
//       (a changing signal changes the centre at every frame);
//   frame_watch until WINDOW X Y RRGGBB TIMEOUT
//       waits for the pixel to show that colour; prints "seen NS" with the
//       moment (CLOCK_MONOTONIC, ns) it was first seen, or "timeout".
//   frame_watch start RRGGBB TIMEOUT
//       waits for Tonscape's window to be viewable, then for its centre to
//       show a first frame, then to show that colour; prints "mapped T
//       frame T colour T" (CLOCK_MONOTONIC, ns; 0 for what never came).
//   frame_watch whole WINDOW FRAMES TIMEOUT < CENTRES
//       reads the screen from the window, at the window pixels standing for
//       the screen's pixels (standard input: 320 x values, then 200 y
//       values, as the rig's probe prints them), over and over, until it has
//       seen FRAMES different pictures; checks that each is symmetric about
//       the screen's centre, screen pixel (x, y) against (320 - x, 200 - y),
//       as every whole frame of Rectangle and Ellipse modes is; prints
//       "frames N asymmetric A polls P" and, for the first asymmetric
//       picture, "first X Y" (a pixel that differs from its mirror).
// WINDOW is an X window id (decimal or 0x hex); X and Y are window pixels.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <vector>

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

// A viewable top-level window of Tonscape's class, or 0. (Its name is UTF-8,
// which XFetchName does not return.)
Window findTonscape(Display* dpy) {
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        XClassHint hint{};
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
            XGetClassHint(dpy, children[i], &hint) && hint.res_name &&
            strcasecmp(hint.res_name, "tonscape") == 0)
            found = children[i];
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
    return found;
}

int watchStart(Display* dpy, long colour, double timeout) {
    long long end = monotonicNs() + static_cast<long long>(timeout * 1e9);
    long long mapped = 0, frame = 0, seen = 0;
    Window win = 0;
    while (!win && monotonicNs() < end) win = findTonscape(dpy);
    if (win) mapped = monotonicNs();
    XWindowAttributes a{};
    if (win) XGetWindowAttributes(dpy, win, &a);
    // A window not yet drawn reads black; the first frame shows the
    // background colour or figures.
    while (win && !seen && monotonicNs() < end) {
        long p = readPixel(dpy, win, a.width / 2, a.height / 2);
        if (!frame && p > 0) frame = monotonicNs();
        if (p == colour) seen = monotonicNs();
    }
    std::printf("mapped %lld frame %lld colour %lld\n", mapped, frame, seen);
    return seen ? 0 : 1;
}

int watchCount(Display* dpy, Window win, int x, int y, double seconds) {
    long long begin = monotonicNs(), end = begin + static_cast<long long>(seconds * 1e9);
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

int watchUntil(Display* dpy, Window win, int x, int y, long colour, double timeout) {
    long long end = monotonicNs() + static_cast<long long>(timeout * 1e9);
    // Ready: the caller may now make the change it wants timed.
    std::printf("watching\n");
    std::fflush(stdout);
    while (monotonicNs() < end) {
        if (readPixel(dpy, win, x, y) == colour) {
            std::printf("seen %lld\n", monotonicNs());
            return 0;
        }
    }
    std::printf("timeout\n");
    return 1;
}

int watchWhole(Display* dpy, Window win, long frames, double timeout) {
    std::vector<int> xs(320), ys(200);
    for (int& x : xs)
        if (std::scanf("%d", &x) != 1) return 2;
    for (int& y : ys)
        if (std::scanf("%d", &y) != 1) return 2;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, win, &a)) return 1;
    long long end = monotonicNs() + static_cast<long long>(timeout * 1e9);
    std::vector<unsigned long> picture(320 * 200), last;
    long seen = 0, asymmetric = 0, polls = 0;
    int firstX = -1, firstY = -1;
    while (seen < frames && monotonicNs() < end) {
        XImage* image = XGetImage(dpy, win, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image) return 1;
        ++polls;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) picture[y * 320 + x] = XGetPixel(image, xs[x], ys[y]) & 0xFFFFFF;
        XDestroyImage(image);
        if (picture == last) continue;
        last = picture;
        ++seen;
        bool whole = true;
        for (int y = 1; y < 200 && whole; ++y)
            for (int x = 1; x < 320 && whole; ++x)
                if (picture[y * 320 + x] != picture[(200 - y) * 320 + (320 - x)]) {
                    whole = false;
                    if (firstX < 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
        asymmetric += !whole;
    }
    std::printf("frames %ld asymmetric %ld polls %ld\n", seen, asymmetric, polls);
    if (firstX >= 0) std::printf("first %d %d\n", firstX, firstY);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool count = argc == 6 && std::strcmp(argv[1], "count") == 0;
    bool until = argc == 7 && std::strcmp(argv[1], "until") == 0;
    bool start = argc == 4 && std::strcmp(argv[1], "start") == 0;
    bool whole = argc == 5 && std::strcmp(argv[1], "whole") == 0;
    if (!count && !until && !start && !whole) {
        std::fprintf(stderr, "usage: frame_watch count WINDOW X Y SECONDS | until WINDOW X Y RRGGBB TIMEOUT"
                             " | start RRGGBB TIMEOUT | whole WINDOW FRAMES TIMEOUT < CENTRES\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "frame_watch: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    int status;
    if (start) {
        status = watchStart(dpy, std::strtol(argv[2], nullptr, 16), std::atof(argv[3]));
    } else if (whole) {
        status = watchWhole(dpy, std::strtoul(argv[2], nullptr, 0), std::atol(argv[3]), std::atof(argv[4]));
    } else {
        Window win = std::strtoul(argv[2], nullptr, 0);
        int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
        status = count ? watchCount(dpy, win, x, y, std::atof(argv[5]))
                       : watchUntil(dpy, win, x, y, std::strtol(argv[5], nullptr, 16), std::atof(argv[6]));
    }
    XCloseDisplay(dpy);
    return status;
}
