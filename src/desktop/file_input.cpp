// A sound file as the input: played through the default output so that it
// is heard, and pictured in sync with what is heard. The reading at a moment
// is the file's sample heard at that moment: the sound server says which
// frame is heard (its output's latency accounted for, pulse.cpp), and
// between its words the file's time runs on at 48 kHz. When no server plays
// it (none answers, or it went away) the file keeps its own time from where
// it was, unheard, until one does again. The end of the file ends the run
// as a key does.
//
// Threads: the keeper (its own) decodes ahead of the output into two rings
// indexed by the file's frame (the 16-bit frames for the output, and their
// readings), keeps the time when no server does, says when the server goes
// and comes back, and sees the end. libpulse's thread takes frames for the
// output and says which one is heard. The machine thread reads. The file's
// time is a seqlock of (mode, moment, frame): written under `lock` by
// whichever of them changes it, read by anyone without waiting.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/inputs.h"
#include "desktop/internal.h"
#include "desktop/pulse.h"
#include "machine/machine.h"
#include "machine/gain.h"
#include "media/sound_file.h"

namespace tonscape {

namespace {

constexpr int kChannels = 2;
constexpr int64_t kRingFrames = 1 << 18;             // 5.5 s
constexpr int64_t kRingMask = kRingFrames - 1;
constexpr int64_t kAheadFrames = kSoundFileRate;     // decoded ahead of the output: 1 s
constexpr int kDecodeFrames = 1024;
constexpr auto kKeeperTick = std::chrono::milliseconds(5);
// A stream that is not heard this long after it started is taken as none.
constexpr int64_t kHoldLimitNs = 1'000'000'000;
// At the end, a heard frame that stops short of the last this long: ended.
constexpr int64_t kStallNs = 500'000'000;

enum Mode : int {
    kHold,     // a stream has started and is not heard yet: the time waits
    kServer,   // the server says which frame is heard
    kOwn,      // no server plays it: the file keeps its own time
};

struct File {
    SoundFile* sound = nullptr;
    std::unique_ptr<int16_t[]> pcm{new int16_t[kRingFrames * kChannels]};
    std::unique_ptr<std::atomic<uint8_t>[]> readings{new std::atomic<uint8_t>[kRingFrames]};
    std::atomic<int64_t> decoded{0};    // frames in the rings (the keeper writes)
    std::atomic<int64_t> total{-1};     // all the frames, once the end is decoded
    std::atomic<int64_t> written{0};    // handed to the output (libpulse's thread)
    std::atomic<bool> started{false}, ended{false};
    std::atomic<bool> failed{false};    // the file could not be decoded to its end
    // The file's time.
    std::mutex lock;
    std::atomic<uint32_t> seq{0};
    std::atomic<int> mode{kHold};
    std::atomic<int64_t> anchorNs{0}, anchorFrame{0};
    int64_t startGiven = 0;     // under lock: where the newest stream started
    int64_t holdSinceNs = 0;    // under lock
};

File& file = *new File;   // never destroyed: its threads outlive main

// The frame heard at `t`.
int64_t frameAt(int64_t t) {
    uint32_t s0, s1;
    int mode;
    int64_t ns, frame;
    do {
        s0 = file.seq.load(std::memory_order_acquire);
        mode = file.mode.load(std::memory_order_relaxed);
        ns = file.anchorNs.load(std::memory_order_relaxed);
        frame = file.anchorFrame.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        s1 = file.seq.load(std::memory_order_relaxed);
    } while (s0 != s1 || (s0 & 1));
    if (mode != kHold && t > ns) frame += sampleClock(t - ns);
    // Never past what the output has (or, keeping its own time, the
    // decoder), nor past the end.
    frame = std::min(frame, mode == kServer ? file.written.load() : file.decoded.load());
    int64_t total = file.total.load();
    if (total >= 0) frame = std::min(frame, total);
    return std::max<int64_t>(frame, 0);
}

// Under lock.
void setTime(int mode, int64_t ns, int64_t frame) {
    uint32_t s = file.seq.load(std::memory_order_relaxed);
    file.seq.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    file.mode.store(mode, std::memory_order_relaxed);
    file.anchorNs.store(ns, std::memory_order_relaxed);
    file.anchorFrame.store(frame, std::memory_order_relaxed);
    file.seq.store(s + 2, std::memory_order_release);
}

// ---------------------------------------------------------------- the output's feed

int64_t feedStart() {
    std::lock_guard<std::mutex> hold(file.lock);
    int64_t now = nowNs();
    int64_t frame = frameAt(now);
    file.startGiven = frame;
    if (file.mode.load() == kHold) {
        setTime(kHold, now, frame);
        file.holdSinceNs = now;
    }
    return frame;
}

int feedPull(int64_t from, int16_t* out, int maxFrames) {
    int64_t total = file.total.load();
    if (total >= 0 && from >= total) return -1;
    int64_t n = std::min<int64_t>(maxFrames, file.decoded.load(std::memory_order_acquire) - from);
    for (int64_t i = 0; i < n; ++i)
        std::memcpy(out + i * kChannels, &file.pcm[((from + i) & kRingMask) * kChannels], sizeof(int16_t) * kChannels);
    if (n > 0) file.written.store(from + n);
    return n > 0 ? static_cast<int>(n) : 0;
}

void feedHeard(int64_t ns, int64_t frame) {
    std::lock_guard<std::mutex> hold(file.lock);
    // A new stream is followed once its first frame is heard.
    if (file.mode.load() == kServer || frame > file.startGiven) setTime(kServer, ns, frame);
}

void feedLost() {
    std::lock_guard<std::mutex> hold(file.lock);
    int64_t now = nowNs();
    setTime(kOwn, now, frameAt(now));
}

// ---------------------------------------------------------------- the keeper

// Decodes while the rings are less than kAheadFrames ahead of what has been
// played. False once the file has nothing more.
bool decodeAhead(int64_t now) {
    int64_t played = file.mode.load() == kOwn ? frameAt(now) : file.written.load();
    int16_t frames[kDecodeFrames * kChannels];
    static Gain gain = gainStart(gainSetting, kSoundFileRate);   // the keeper's alone
    while (file.decoded.load() - played < kAheadFrames) {
        std::string error;
        int n = soundFileRead(file.sound, frames, kDecodeFrames, error);
        if (n <= 0) {
            if (n < 0) {
                sayLine(error + "; the run ends there");
                file.failed.store(true);
            }
            file.total.store(file.decoded.load());
            return false;
        }
        int64_t at = file.decoded.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i) {
            int64_t slot = (at + i) & kRingMask;
            std::memcpy(&file.pcm[slot * kChannels], frames + i * kChannels, sizeof(int16_t) * kChannels);
            file.readings[slot].store(readingOfFrame(gain, frames + i * kChannels, kChannels),
                                      std::memory_order_relaxed);
        }
        recordSound(frames, n, at);
        file.decoded.store(at + n, std::memory_order_release);
    }
    return true;
}

// One line when the server goes (or is not there at the start), one when
// it is back.
struct Presence {
    bool seenUp = false, away = false;
    int losses = 0;   // pulseServerLosses() at the last look
};

void followServer(Presence& p) {
    int losses = pulseServerLosses();
    ServerState state = pulseServerState();
    // Gone and back between two looks is gone too.
    bool lost = losses != p.losses;
    p.losses = losses;
    if ((state == ServerState::kGone || lost) && !p.away) {
        p.away = true;
        sayLine(p.seenUp || lost
                    ? "the sound server has gone away; the pictures keep the file's time, unheard until it is back"
                    : "no sound server answers; the pictures keep the file's time, unheard until one does");
    }
    if (state == ServerState::kUp) {
        if (p.away) sayLine("the sound server is back; the file is heard again");
        p.away = false;
        p.seenUp = true;
    }
}

void keep() {
    bool more = true;
    Presence presence;
    int64_t mostHeard = -1, lastMoveNs = 0;
    for (;;) {
        int64_t now = nowNs();
        if (more) more = decodeAhead(now);
        if (!file.started.load()) {
            std::this_thread::sleep_for(kKeeperTick);
            continue;
        }
        followServer(presence);
        {
            std::lock_guard<std::mutex> hold(file.lock);
            if (file.mode.load() == kHold && now - file.holdSinceNs > kHoldLimitNs) {
                setTime(kOwn, now, file.anchorFrame.load());
                if (!presence.away) sayLine("the sound server does not play the file; the pictures keep its time, unheard");
            }
        }
        int64_t heard = frameAt(now), total = file.total.load();
        // Progress is a frame heard that none before it reached: the
        // server's words may step back and forth at the end, once the output
        // has nothing more to play.
        if (heard > mostHeard) {
            mostHeard = heard;
            lastMoveNs = now;
        }
        bool allOut = total >= 0 && file.written.load() >= total;
        if (total >= 0 && (heard >= total || (allOut && now - lastMoveNs > kStallNs))) {
            file.ended.store(true);
            return;
        }
        std::this_thread::sleep_for(kKeeperTick);
    }
}

void start() {
    {
        std::lock_guard<std::mutex> hold(file.lock);
        int64_t now = nowNs();
        setTime(pulseServerState() == ServerState::kGone ? kOwn : kHold, now, 0);
        file.holdSinceNs = now;
        file.startGiven = 0;
    }
    PlaybackFeed feed;
    feed.channels = kChannels;
    feed.startFrame = feedStart;
    feed.pull = feedPull;
    feed.heard = feedHeard;
    feed.lost = feedLost;
    pulsePlay(feed);
    file.started.store(true);
}

}  // namespace

bool fileInputOpen(const std::string& path, std::string& error) {
    if (path == "-" && isatty(STDIN_FILENO)) {
        error = "standard input is a terminal, not a sound file: give --input=- a file or a pipe";
        return false;
    }
    // A FIFO or a pipe may keep it waiting: said after a second, and a
    // signal ends the wait (and, the window not open yet, the process).
    soundFileWaitingWith(sayLine);
    soundFileInterruptWith([] { return endRequested() ? 1 : 0; });
    file.sound = soundFileOpen(path, kChannels, error);
    if (!file.sound) return false;
    // Connected by the time the window shows, so that the file is heard
    // from its first frame.
    pulseKeep();
    std::thread(keep).detach();
    return true;
}

int fileReading(int64_t atNs) {
    if (!file.started.load(std::memory_order_relaxed)) start();
    int64_t t = atNs == kReadNow ? nowNs() : atNs;
    int64_t frame = frameAt(t);
    if (frame >= file.decoded.load(std::memory_order_acquire)) frame = file.decoded.load() - 1;
    if (frame < 0) return 128;
    return file.readings[frame & kRingMask].load(std::memory_order_relaxed);
}

// None while the file waits to be heard: a recording's sound starts with it.
int64_t fileSoundIndex(int64_t atNs) { return file.mode.load() == kHold ? -1 : frameAt(atNs); }

bool fileEnded() { return file.ended.load(std::memory_order_relaxed); }

bool fileFailed() { return file.failed.load(); }

}  // namespace tonscape
