// The terminal display: the machine's frames drawn in the terminal the
// program runs in, instead of a window; on the main thread, as the window
// is. The terminal's thread (desktop's terminal.cpp) owns the terminal's
// mode and reads what it sends; this file asks the terminal what it can
// show, places the picture, and writes the frames.
//
// A frame is sent only when the terminal has taken the last one: each ends
// with a status report request, and the next waits for its answer (or the
// bytes still unwritten). So a slow terminal or a slow link never has
// frames queued for it: the next frame it gets is the newest, with
// everything that changed since the one it took.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "desktop/host.h"
#include "machine/frame.h"
#include "machine/machine.h"
#include "machine/speed.h"
#include "tty/tty.h"

namespace tonscape {

namespace {

// The full screen's modes: the alternate screen, no cursor, no wrap at the
// last column; and back. Leaving first ends a string or sequence that a
// stop or a fault may have cut short (ST, then CAN).
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr char kLeave[] = "\x1b\\\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// How long the terminal has to answer the questions, and to take a frame
// before the next is sent regardless.
constexpr int64_t kAnswerWaitNs = 1'000'000'000;
constexpr int64_t kFrameTakenWaitNs = 1'000'000'000;
// How long the screen's leaving waits for the answers on their way.
constexpr int64_t kSettleNs = 500'000'000;

struct Display {
    TtyWay asked = TtyWay::kAsk;   // --terminal's way
    bool chosen = false;
    int fd = -1;        // the terminal's thread's: blocking
    int out = -1;       // the frames': non-blocking, its own open file
    TtyWay way = TtyWay::kBlocks;
    bool trueColour = false;
    TtyPainter painter;
    ShownFrame& shown = *new ShownFrame;
    // Guarded by `lock`: the terminal's thread stops the frames while the
    // terminal is not ours.
    std::mutex lock;
    bool ours = false;
    bool repaint = true;
    std::string pending;           // a frame's bytes the terminal has not taken
    uint64_t reportsAsked = 0;
    int64_t askedAtNs = 0;
};
Display d;

std::atomic<bool> resized{false};
struct sigaction previousWinch;
bool winchCaught = false;
int wakeRead = -1;

void onResize(int) {
    int savedErrno = errno;
    resized.store(true);
    ttyWake();
    errno = savedErrno;
}

TtySize terminalSize() {
    TtySize size;
    struct winsize ws{};
    if (ioctl(d.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size.cols = ws.ws_col;
        size.rows = ws.ws_row;
        if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
            size.cellW = ws.ws_xpixel / ws.ws_col;
            size.cellH = ws.ws_ypixel / ws.ws_row;
        }
    }
    return size;
}

// A terminal that has answered DA1 answers status reports too; one whose
// answer came late (a slow link) is asked from then on.
bool answersReports() { return ttyAnswers.attributes.load(); }

// The terminal's thread, as it takes the terminal and gives it back.
void taken(bool ours) {
    std::lock_guard<std::mutex> hold(d.lock);
    if (!ours && d.way == TtyWay::kKitty) {
        // Its images would otherwise stay in the terminal's memory.
        terminalWrite(kKittyDeleteAll);
    }
    d.ours = ours;
    d.repaint = true;
    d.pending.clear();
    // Frames given up mid-way: the next one does not wait for them.
    d.reportsAsked = ttyAnswers.reports.load();
}

void placeOnce() {
    d.painter = TtyPainter{};
    ttyPlace(d.painter, d.way, d.trueColour, terminalSize());
}

bool colourNamed() {
    const char* colorterm = std::getenv("COLORTERM");
    return colorterm && (!std::strcmp(colorterm, "truecolor") || !std::strcmp(colorterm, "24bit"));
}

// Asks, then waits for DA1's answer (which comes after the others').
void askTheTerminal() {
    std::string ask;
    if (d.asked == TtyWay::kAsk) ask += kAskKitty;
    bool wantRgb = (d.asked == TtyWay::kAsk || d.asked == TtyWay::kBlocks) && !colourNamed();
    if (wantRgb) ask += kAskRgb;
    ask += kAskAttributes;
    terminalWrite(ask.c_str());
    int64_t until = nowNs() + kAnswerWaitNs;
    while (!ttyAnswers.attributes.load() && nowNs() < until && !keyWaiting.load() && !endRequested()) {
        struct timespec ms{0, 2'000'000};
        nanosleep(&ms, nullptr);
    }
    TtySize size = terminalSize();
    bool pixels = size.cellW > 0 && size.cellH > 0;
    TtyWay way = d.asked;
    if (way == TtyWay::kAsk) {
        way = !pixels ? TtyWay::kBlocks
              : ttyAnswers.kitty.load() ? TtyWay::kKitty
              : ttyAnswers.sixel.load() ? TtyWay::kSixel
              : TtyWay::kBlocks;
    } else if (way != TtyWay::kBlocks && !pixels) {
        sayLine(std::string("the terminal does not say the size of its cells in pixels: drawing with blocks, not ") +
                (way == TtyWay::kKitty ? "kitty's images" : "sixel"));
        way = TtyWay::kBlocks;
    }
    // The terminal's thread reads the way when it gives the terminal back.
    std::lock_guard<std::mutex> hold(d.lock);
    d.trueColour = colourNamed() || ttyAnswers.rgb.load();
    d.way = way;
}

// The terminal's thread, the screen just left: the answers still on their
// way are read (the cursor's place asked last, as its answer comes after
// theirs), a bounded time, so that none reaches the shell as typing.
void left() {
    if (!answersReports()) return;
    uint64_t before = ttyAnswers.cursorReports.load();
    terminalWrite(kAskCursor);
    int64_t until = nowNs() + kSettleNs;
    while (ttyAnswers.cursorReports.load() == before) {
        int64_t wait = until - nowNs();
        if (wait <= 0) return;
        struct pollfd p{d.fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait / 1'000'000) + 1) <= 0) continue;
        char bytes[4096];
        ssize_t n = read(d.fd, bytes, sizeof bytes);
        if (n <= 0) return;
        ttyInput(bytes, static_cast<size_t>(n));
    }
}

// What the terminal takes of the frame's bytes, without waiting.
void writePending() {
    size_t done = 0;
    while (done < d.pending.size()) {
        ssize_t n = write(d.out, d.pending.data() + done, d.pending.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            // The terminal is gone: nobody is left to see the picture.
            d.pending.clear();
            keyWaiting.store(true, std::memory_order_relaxed);
            return;
        }
        break;
    }
    d.pending.erase(0, done);
}

bool lastFrameTaken(int64_t now) {
    if (!d.pending.empty()) return false;
    if (!answersReports() || ttyAnswers.reports.load() >= d.reportsAsked) return true;
    return now - d.askedAtNs > kFrameTakenWaitNs;
}

// One frame, if the terminal is ours, has taken the last, and there is
// anything new to show. With d.lock held.
void frame(int64_t now) {
    PixelRect changed{};
    if (const Frame* next = frameTake(machineFrames)) changed = frameUpdate(d.shown, *next);
    if (!d.shown.any) return;
    if (resized.exchange(false)) {
        placeOnce();
        d.repaint = true;
    }
    std::string& out = d.pending;
    if (d.repaint) {
        ttyPaintAll(d.painter, d.shown, out);
        d.repaint = false;
    } else {
        ttyPaintChanged(d.painter, d.shown, changed, out);
    }
    if (out.empty()) return;
    if (answersReports()) {
        out += kAskStatus;
        d.reportsAsked = ttyAnswers.reports.load() + 1;
        d.askedAtNs = now;
    }
    frameStats.frames.fetch_add(1, std::memory_order_relaxed);
    writePending();
    frameStats.busyNs.fetch_add(nowNs() - now, std::memory_order_relaxed);
}

TtyWay wayNamed(const char* name, bool& known) {
    known = true;
    if (!std::strcmp(name, "kitty")) return TtyWay::kKitty;
    if (!std::strcmp(name, "sixel")) return TtyWay::kSixel;
    if (!std::strcmp(name, "blocks")) return TtyWay::kBlocks;
    known = false;
    return TtyWay::kAsk;
}

}  // namespace

int readTerminalOption(const PlatformArgs& args) {
    const TakenOption* given = lastOption(args, "--terminal");
    d.chosen = args.runner == Runner::kTerminal && given;
    if (!d.chosen || !given->value) return 0;
    bool known = false;
    d.asked = wayNamed(given->value, known);
    if (known) return 0;
    std::fprintf(stderr,
                 "Tonscape: %s is not a way to draw in the terminal: give --terminal, or "
                 "--terminal=kitty, --terminal=sixel or --terminal=blocks\n",
                 given->arg);
    return 2;
}

bool terminalDisplayChosen() { return d.chosen; }

bool terminalDisplayOpen() {
    d.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.fd >= 0) d.out = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (d.fd < 0 || d.out < 0) {
        sayLine(std::string("cannot draw in the terminal: Tonscape has none (/dev/tty: ") + std::strerror(errno) + ")");
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        sayLine(std::string("cannot draw in the terminal: ") + std::strerror(errno));
        return false;
    }
    wakeRead = fds[0];
    ttyWakeWrite.store(fds[1]);
    ttyInputReset();
    TerminalScreen screen;
    screen.fd = d.fd;
    screen.enter = kEnter;
    screen.leave = kLeave;
    screen.input = ttyInput;
    screen.escapePending = ttyEscapePending;
    screen.taken = taken;
    screen.left = left;
    terminalUseAsScreen(screen);
    terminalBegin();
    int64_t until = nowNs() + kAnswerWaitNs;
    while (!terminalTaken() && nowNs() < until) {
        struct timespec ms{0, 2'000'000};
        nanosleep(&ms, nullptr);
    }
    if (!terminalTaken()) {
        sayLine("cannot draw in the terminal: Tonscape is not the job in its foreground");
        terminalEnd();
        return false;
    }
    askTheTerminal();
    winchCaught = catchSignal(SIGWINCH, onResize, &previousWinch);
    std::lock_guard<std::mutex> hold(d.lock);
    placeOnce();
    d.repaint = true;
    return true;
}

void terminalDisplayServe(bool (*closing)()) {
    int64_t interval = frameIntervalNs.load(std::memory_order_relaxed);
    int64_t nextFrame = nowNs();
    while (!closing()) {
        int64_t now = nowNs();
        bool writing, waiting;
        {
            std::lock_guard<std::mutex> hold(d.lock);
            // Ctrl+F5: the picture as last shown, copied and written aside.
            if (ttyAnswers.screenshot.exchange(false)) screenshotSave(d.shown);
            if (d.ours && !d.pending.empty()) writePending();
            if (d.ours && (now >= nextFrame || resized.load()) && lastFrameTaken(now)) {
                frame(now);
                nextFrame = std::max(nextFrame + interval, now + interval / 2);
            }
            writing = d.ours && !d.pending.empty();
            waiting = d.ours && !writing && !lastFrameTaken(nowNs());
        }
        if (machineSpeed.load(std::memory_order_relaxed) == kSpeedMax) frameWanted.store(true, std::memory_order_relaxed);
        // Woken by the terminal's answer, a resize, or room for the bytes;
        // a close request is looked for at least every 20 ms.
        int64_t waitNs = waiting ? 20'000'000 : std::clamp<int64_t>(nextFrame - nowNs(), 1'000'000, 20'000'000);
        struct pollfd p[2] = {{wakeRead, POLLIN, 0}, {d.out, POLLOUT, 0}};
        if (poll(p, writing ? 2 : 1, static_cast<int>(waitNs / 1'000'000)) > 0 && (p[0].revents & POLLIN)) {
            char bytes[64];
            while (read(wakeRead, bytes, sizeof bytes) > 0) {
            }
        }
    }
}

void terminalDisplayClose() {
    if (winchCaught) sigaction(SIGWINCH, &previousWinch, nullptr);
    winchCaught = false;
}

}  // namespace tonscape
