// The machine and its service. The program runs on a thread of its own, the
// machine thread, as an emulated machine does: it draws, tests for keys and
// reads the sound in its own time (machine/machine.h): figure time trails the
// monotonic clock, and the machine thread wakes once a frame interval on its
// own timer to draw every figure due by then, hands the screen over as a
// frame and sleeps again; nothing it calls waits for a frame. This file
// fills the platform table the seam goes through. The process's main thread
// serves it from the side: SDL wants the window's events taken on the thread
// that made the window, so the window, its events and the frames all live
// here (the terminal's keys have a thread of their own, terminal.cpp, which
// never waits for the display).
//
// The two meet in a few places only:
//   - the frames (machine/frame.h): the machine hands the screen over at a
//     figure boundary, at its tick or, unpaced, when frameWanted asks; the
//     main thread shows the newest (no lock, no wait); the machine's next
//     tick (machineTickNs), which the main thread's frames follow;
//   - keyWaiting (the main thread and the terminal's set it, the key test
//     reads it);
//   - Handover below, for the two moments the machine asks something of the
//     display: open the window (mode 19) and give it back (mode -1). The
//     machine waits for the answer, a bounded time at most.
// The process ends on the machine thread, once the program has returned
// (processEnd: standard output flushed and checked, then _exit with the
// program's status). Nothing at the end waits for the display's thread, a
// sound server or a destructor.
#include <SDL.h>
#include <langinfo.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include "desktop/inputs.h"
#include "desktop/internal.h"
#include "machine/frame.h"
#include "machine/gain.h"
#include "machine/geometry.h"
#include "machine/machine.h"
#include "machine/speed.h"
#include "platform.h"

namespace tonscape {

std::atomic<bool> keyWaiting{false};
std::atomic<bool> presenting{true};
FrameStats frameStats;
FrameHandover& machineFrames = *new FrameHandover;
WindowOptions windowOptions;
ProgramModes (*programModes)() = nullptr;
#ifdef TONSCAPE_COUNT_FIGURES
std::atomic<uint64_t> framesInsideFigures{0};
#endif

namespace {

// A request from the machine to the main thread, and its answer. Guarded by
// `lock`; the main thread is woken by `changed` while it has no window, and
// by an SDL user event while it has one (it is then waiting in SDL).
struct Handover {
    enum Request { kNone, kOpen, kClose };
    std::mutex lock;
    std::condition_variable changed;
    Request request = kNone;
    bool answered = false;
    bool opened = false;       // the answer to kOpen
    bool windowUp = false;     // the main thread serves a window
};

Handover handover;
// The event that wakes the main thread: registered by it once the window is
// up, read by the machine when it asks for something.
std::atomic<uint32_t> wakeType{static_cast<uint32_t>(-1)};

// How long the machine waits for the display to open and to close. A
// display that does not answer in that time is taken as none (opening) or
// as gone (closing): the program goes on to its end either way.
constexpr auto kOpenWait = std::chrono::seconds(10);
constexpr auto kCloseWait = std::chrono::milliseconds(300);

// Wakes the main thread out of its wait in SDL.
void wakeMain() {
    uint32_t type = wakeType.load();
    if (type == static_cast<uint32_t>(-1)) return;
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}

bool ask(Handover::Request request, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(handover.lock);
    handover.request = request;
    handover.answered = false;
    handover.changed.notify_all();
    if (handover.windowUp) wakeMain();
    bool answered = handover.changed.wait_for(hold, wait, [] { return handover.answered; });
    if (!answered) handover.request = Handover::kNone;
    return answered && handover.opened;
}

void answer(bool opened) {
    std::lock_guard<std::mutex> hold(handover.lock);
    handover.request = Handover::kNone;
    handover.answered = true;
    handover.opened = opened;
    handover.changed.notify_all();
}

Handover::Request pendingRequest() {
    std::lock_guard<std::mutex> hold(handover.lock);
    return handover.request;
}

// The machine's next wake-up, stored before it sleeps and so after it has
// handed over the frame of its last one. Machine thread writes, main reads.
std::atomic<int64_t> machineTickNs{0};

// The main thread's frames follow the machine's ticks: one this long after
// the machine wakes, when it has drawn what was due and handed it over, so
// that a frame shows the sound as early as it can.
constexpr int64_t kFrameAfterTickNs = 300'000;
// A machine that does not tick (unpaced, or behind its time) is asked for a
// frame (frameWanted) and hands it over at its next figure boundary; the
// main thread looks again this long after asking, and after a tick whose
// frame has not come yet.
constexpr int64_t kLookAgainNs = 500'000;

// The mode keys. The main thread asks (askForMode); the machine takes the
// request when the program gives the display back, and then starts it
// afresh in the same window instead of closing it.
std::atomic<char> askedMode{0};        // 'r', 'e', 'g', 'j', or 0
std::atomic<int> fillToggled{0};       // 1: Ctrl+0 an odd number of times
std::atomic<char> runningMode{'r'};    // the program's mode now, for the title
std::atomic<bool> titleStale{false};   // the title has a new mode to show

// The machine thread's own: the run ended for a mode key, the flags the
// next run adds to the command line, and standard output while the banner
// of a run that is not the last goes nowhere.
struct Restart {
    bool pending = false;
    ProgramModes running;
    std::string modeFlag, fillFlag;
    int savedStdout = -1;
};
Restart restart;

// The window's life on the main thread: events as they come, a frame at
// every refresh of the display, until the machine asks for the display back.
void serveWindow() {
    int64_t nextFrame = nowNs();
    int64_t grid = nextFrame;   // the frames' own schedule when the machine does not tick
    bool asked = false;
    for (;;) {
        int64_t now = nowNs();
        int64_t waitNs = nextFrame - now;
        int waitMs = waitNs > 0 ? static_cast<int>((waitNs + 999'999) / 1'000'000) : 0;
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, waitMs)) {
            do {
                if (e.type != wakeType.load()) eventsHandle(e);
            } while (SDL_PollEvent(&e));
        }
        if (pendingRequest() == Handover::kClose) return;
        if (titleStale.exchange(false)) videoShowSpeed();
        videoPointerTick();

        now = nowNs();
        if (now < nextFrame) continue;
        int64_t interval = videoFrameIntervalNs();
        int64_t tick = machineTickNs.load(std::memory_order_relaxed);
        bool ticking = machineSpeed.load(std::memory_order_relaxed) != kSpeedMax && tick > now - interval;
        if (ticking && tick <= now && now - tick < interval / 2) {
            // The machine woke for this tick and is still drawing its figures.
            nextFrame = now + kLookAgainNs;
            continue;
        }
        if (!ticking && !asked) {
            frameWanted.store(true, std::memory_order_relaxed);
            asked = true;
            nextFrame = now + kLookAgainNs;
            continue;
        }
        asked = false;
        Shown shown = Shown::kNothing;
        if (presenting.load(std::memory_order_relaxed)) {
            shown = videoFrame();
            if (shown != Shown::kNothing) {
                frameStats.frames.fetch_add(1, std::memory_order_relaxed);
                frameStats.busyNs.fetch_add(nowNs() - now, std::memory_order_relaxed);
            }
        }
        if (ticking) {
            nextFrame = (tick > now ? tick : tick + interval) + kFrameAfterTickNs;
            grid = nextFrame;
        } else if (shown == Shown::kAtBlank) {
            // A display that paces presentation has already waited for its
            // blank (half an interval at least, should its driver not wait
            // after all).
            grid = nextFrame = std::max(nowNs(), now + interval / 2);
        } else {
            // Keep to the refresh interval, without trying to catch up
            // frames that a slow moment missed.
            grid += interval;
            if (grid < now) grid = now + interval;
            nextFrame = grid;
        }
    }
}

bool closeAsked() { return pendingRequest() == Handover::kClose; }

// The terminal display's life, as the window's: open, frames until the
// machine asks for the display back, closed.
void serveTerminal() {
    // No window: the sound capture is SDL's only part, and its signal
    // handlers are ours.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    audioHints();
    bool opened = terminalDisplayOpen();
    answer(opened);
    if (!opened) return;
    terminalDisplayServe(closeAsked);
    terminalDisplayClose();
    answer(true);
}

// The main thread's whole service: wait for a request, answer it.
void serve() {
    for (;;) {
        Handover::Request request;
        {
            std::unique_lock<std::mutex> hold(handover.lock);
            handover.changed.wait(hold, [] { return handover.request != Handover::kNone; });
            request = handover.request;
        }
        if (request == Handover::kOpen && terminalDisplayChosen()) {
            serveTerminal();
        } else if (request == Handover::kOpen) {
            bool opened = videoOpen();
            if (opened) {
                wakeType.store(SDL_RegisterEvents(1));
                eventsBegin();
                std::lock_guard<std::mutex> hold(handover.lock);
                handover.windowUp = true;
            }
            answer(opened);
            if (!opened) continue;
            serveWindow();
            {
                std::lock_guard<std::mutex> hold(handover.lock);
                handover.windowUp = false;
            }
            videoClose();
            answer(true);
        } else {
            answer(true);
        }
    }
}

// Figure time trails the monotonic clock by this much, so that the capture
// has delivered the samples a figure's readings take.
constexpr int64_t kReadingLagNs = 2'000'000;
int64_t nextTickNs = 0;   // the machine thread's next wake-up

// Until a moment of the monotonic clock (steady_clock's, see nowNs). A
// signal cuts the sleep short: the run may be ending.
void sleepUntil(int64_t wakeNs) {
    timespec at{static_cast<time_t>(wakeNs / 1'000'000'000), static_cast<long>(wakeNs % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

// What ends the process when a library calls exit() behind our back (Xlib
// does when the display connection is lost): the terminal put right, and no
// static destructor run under the machine's feet.
void endOnExit() {
    terminalRestoreNow();
    recordDiscardNow();
    processEnd(1, 0);
}

// A mode key was pressed and nothing else ends the run: the display stays
// for the next run, and this run's banner goes nowhere.
bool restartAsked() {
    char mode = askedMode.exchange(0);
    bool toggle = fillToggled.exchange(0) != 0;
    if ((!mode && !toggle) || endRequested() || inputEnded()) return false;
    if (mode) restart.modeFlag = std::string("-") + mode;
    if (toggle) restart.fillFlag = restart.running.fill ? "-f0" : "-f1";
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    restart.savedStdout = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (null >= 0 && restart.savedStdout >= 0) dup2(null, STDOUT_FILENO);
    if (null >= 0) close(null);
    restart.pending = true;
    return true;
}

// The program runs again with the mode keys' flags after its own, as if
// the user had typed them; its status is the last run's.
int runProgram(int argc, char** argv, int (*program)(int, char**)) {
    int status = program(argc, argv);
    while (restart.pending) {
        std::fflush(stdout);
        std::clearerr(stdout);
        if (restart.savedStdout >= 0) {
            dup2(restart.savedStdout, STDOUT_FILENO);
            close(restart.savedStdout);
            restart.savedStdout = -1;
        }
        std::vector<std::string> words(argv, argv + argc);
        for (const std::string* flag : {&restart.modeFlag, &restart.fillFlag})
            if (!flag->empty()) words.push_back(*flag);
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        status = program(static_cast<int>(words.size()), args.data());
    }
    return status;
}

int16_t setVideoMode(int16_t mode) {
    if (mode == kModeMcga256) {
        surfaceCreate(screen, kScreenW, kScreenH);
        surfaceReset(screen);
        keyWaiting.store(false, std::memory_order_relaxed);
        restart.running = programModes ? programModes() : ProgramModes{};
        runningMode.store(restart.running.mode);
        if (restart.pending) {
            restart.pending = false;
            titleStale.store(true);
        } else {
            if (!ask(Handover::kOpen, std::chrono::duration_cast<std::chrono::milliseconds>(kOpenWait))) return 0;
            processRunning();
            terminalBegin();
        }
        int64_t now = nowNs();
        figureClockStart(machineClock, machineSpeed.load(std::memory_order_relaxed), now - kReadingLagNs);
        nextTickNs = now;
        recordBegin(now - kReadingLagNs);
        return 1;
    }
    if (mode == kModeDefault) {
        if (restartAsked()) return 1;
        ask(Handover::kClose, kCloseWait);
        audioShutdown();
        terminalEnd();
        keyWaiting.store(false, std::memory_order_relaxed);
        return 1;
    }
    return 0;
}

// A sound file played to its end ends the run as a key does.
int keyTest() {
    return (endRequested() || keyWaiting.load(std::memory_order_relaxed) || inputEnded()) ? 1 : 0;
}

// The screen holds whole figures: it becomes the newest frame.
void handOverFrame() {
#ifdef TONSCAPE_COUNT_FIGURES
    if (insideFigure.load(std::memory_order_relaxed)) framesInsideFigures.fetch_add(1, std::memory_order_relaxed);
#endif
    framePublish(machineFrames, screen);
}

// Unpaced, at the figure boundary after the main thread asked.
void frameAsked() {
    frameWanted.store(false, std::memory_order_relaxed);
    handOverFrame();
    recordFrames(machineClock, nowNs() - kReadingLagNs);
}

// The machine's own timer: it wakes once a frame interval, on a grid of its
// own that no other thread moves, and draws every figure due by then. A
// display that stops answering cannot stop it or its key test. Before it
// sleeps, what it drew is handed over as a frame.
void waitForNextTick(FigureClock& clock) {
    handOverFrame();
    if (recordFrames(clock, nowNs() - kReadingLagNs)) return;
    int64_t interval = frameIntervalNs.load(std::memory_order_relaxed);
    int64_t now = nowNs();
    nextTickNs += interval;
    if (nextTickNs <= now) {
        // Behind (a batch took longer than a frame): no sleep, the figures
        // due by now are drawn at once, and the grid starts again from here.
        nextTickNs = now;
        machineTickNs.store(nextTickNs, std::memory_order_relaxed);
    } else {
        machineTickNs.store(nextTickNs, std::memory_order_relaxed);
        sleepUntil(nextTickNs);
    }
    figureClockAdvance(clock, recordHorizon(nowNs() - kReadingLagNs));
}

int64_t wallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

void titleChanged() { titleStale.store(true); }

void askForMode(char flag) {
    if (flag == 0) {
        askedMode.store(0);
        fillToggled.store(0);
        return;
    }
    if (flag == '0')
        fillToggled.fetch_xor(1);
    else
        askedMode.store(flag);
    keyWaiting.store(true, std::memory_order_relaxed);
}

char modeAsked() { return askedMode.load(); }
bool fillAsked() { return fillToggled.load() != 0; }

const char* modeName() {
    switch (runningMode.load(std::memory_order_relaxed)) {
    case 'e': return "Ellipse";
    case 'g': return "Grafitti";
    case 'j': return "Concrete Jungle";
    default: return "Rectangle";
    }
}

void platformMain(const PlatformArgs& args, int argc, char** argv, int (*program)(int, char**)) {
    // Before anything opens a file or a signal comes.
    processBegin();
    platformTable.setVideoMode = setVideoMode;
    platformTable.keyTest = keyTest;
    platformTable.reading = inputReading;
    platformTable.clockSeconds = wallSeconds;
    platformTable.letTimeRun = waitForNextTick;
    platformTable.frameAtBoundary = frameAsked;
    // The platform's own option, taken out before the program sees its
    // command line; a bad value ends the run here, before any display.
    if (int status = useSpeedOption(args); status || (status = readTerminalOption(args))) {
        std::fflush(stderr);
        _exit(status);
    }
    if (int status = useGainOption(args)) _exit(status);
    if (std::string bad = readRecordOptions(args); !bad.empty()) {
        std::fputs(bad.c_str(), stderr);
        _exit(2);
    }
    // SDL gives X11 the window's title (UTF-8, an em dash in it) only when
    // the character type is a UTF-8 one: the user's, else C.UTF-8. Before
    // any other thread starts, since the locale is the process's.
    std::setlocale(LC_CTYPE, "");
    if (SDL_strcasecmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    // The window's options: --list-screens, a bad size or screen.
    if (int status = readWindowOptions(args); status >= 0) processEnd(status, errno);
    // The sound input's options: --list-inputs, a source that no name
    // picks, a file that cannot be read end the run here too.
    if (int status = inputsBegin(args); status >= 0) processEnd(status, errno);
    std::atexit(endOnExit);
    std::thread machine([=] {
        // So named in top -H and /proc, where the benchmark counts its wakes.
        pthread_setname_np(pthread_self(), "machine");
        int status = runProgram(argc, argv, program);
        int lastError = errno;   // what the program's last write left, should it have failed
        recordEnd();
        if (status == 0 && inputFailed()) status = 1;
        processEnd(status, lastError);
    });
    machine.detach();
    serve();
    std::abort();  // serve never returns
}

}  // namespace tonscape
