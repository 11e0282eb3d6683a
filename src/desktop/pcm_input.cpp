// Raw PCM as the input, in the format --input-format gives: a music
// player's FIFO output, a pipe on standard input, or a raw file. It is
// pictured, not played (the player that writes it plays it already), and
// read at real time, never faster: a backlog (a file, a FIFO filled ahead)
// is taken at its own rate, and a writer that is slower is waited for.
// The frames go into a capture ring replayed by the clock, as a live
// capture's do. The end of a pipe or a file ends the run as a key does; a
// named FIFO outlives its writers (a player that stops and starts again):
// silence until the next one writes.
//
// Threads: the reader (its own) reads, paces and appends to the ring; the
// machine thread reads the ring.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "desktop/inputs.h"
#include "desktop/internal.h"
#include "machine/machine.h"
#include "machine/pcm.h"
#include "machine/ring.h"

namespace tonscape {

namespace {

// Read and handed over in pieces this long.
constexpr int kPiecesPerSecond = 100;
// Behind real time by more than this (a slow writer), the pace starts
// afresh instead of hurrying.
constexpr int64_t kBehindNs = 100'000'000;
constexpr auto kNoWriterWait = std::chrono::milliseconds(50);
constexpr int kWaitSaidAfterMs = 1000;

struct Pcm {
    int fd = -1;
    bool namedFifo = false;
    std::string name;   // as messages name it
    PcmFormat format;
    CaptureRing ring;
    std::atomic<bool> ended{false};
};

Pcm& pcm = *new Pcm;   // never destroyed: the reader outlives main

int64_t ringNow(int64_t ns) { return ringTimeAtRate(ns, pcm.format.rate); }

// Fills `n` bytes unless the writer ends first; the bytes read.
size_t readFully(uint8_t* data, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(pcm.fd, data + got, n - got);
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (r == 0) {
            break;
        } else if (errno != EINTR) {
            break;
        }
    }
    return got;
}

void readAtRealTime() {
    const size_t frameBytes = static_cast<size_t>(pcm.format.frameBytes());
    const int pieceFrames = std::max(1, pcm.format.rate / kPiecesPerSecond);
    std::vector<uint8_t> bytes(frameBytes * pieceFrames), readings(pieceFrames);
    size_t carried = 0;   // bytes of a frame split between two reads
    // Nothing yet after a second (a FIFO with no writer, a pipe that says
    // nothing): said once; the pictures go on in silence meanwhile.
    struct pollfd first = {pcm.fd, POLLIN, 0};
    if (poll(&first, 1, kWaitSaidAfterMs) == 0) sayLine("waiting for sound on " + pcm.name);
    int64_t paceStartNs = 0, pacedFrames = 0;
    for (;;) {
        size_t got = carried + readFully(bytes.data() + carried, bytes.size() - carried);
        int frames = static_cast<int>(got / frameBytes);
        if (frames > 0) {
            int64_t now = nowNs();
            int64_t due = paceStartNs + pacedFrames * 1'000'000'000 / pcm.format.rate;
            if (pacedFrames == 0 || now - due > kBehindNs) {
                paceStartNs = now;
                pacedFrames = 0;
            } else if (due > now) {
                std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
            }
            pcmReadings(bytes.data(), frames, pcm.format, readings.data());
            ringWrite(pcm.ring, readings.data(), frames, ringNow(nowNs()));
            pacedFrames += frames;
        }
        carried = got - static_cast<size_t>(frames) * frameBytes;
        std::memmove(bytes.data(), bytes.data() + got - carried, carried);
        if (got == bytes.size()) continue;
        // The writer ended.
        if (!pcm.namedFifo) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(int64_t{1'000'000'000} * frames / pcm.format.rate));
            pcm.ended.store(true);
            return;
        }
        carried = 0;
        pacedFrames = 0;
        std::this_thread::sleep_for(kNoWriterWait);
    }
}

std::string readError(const std::string& name, int error) {
    if (error == ENOENT) return "cannot read " + name + ": no such file";
    if (error == EACCES) return "cannot read " + name + ": no right to read it";
    return "cannot read " + name + ": " + std::strerror(error);
}

}  // namespace

bool pcmInputOpen(const std::string& path, const PcmFormat& format, std::string& error) {
    pcm.format = format;
    pcm.name = path == "-" ? "standard input" : path;
    if (path == "-") {
        if (isatty(STDIN_FILENO)) {
            error = "standard input is a terminal, not raw sound: give --input=- a pipe";
            return false;
        }
        pcm.fd = STDIN_FILENO;
    } else {
        // Without waiting for a FIFO's writer: the reader waits instead.
        pcm.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (pcm.fd < 0 || fstat(pcm.fd, &st) < 0) {
            error = readError(path, errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            error = path + " is a folder, not raw sound";
            return false;
        }
        pcm.namedFifo = S_ISFIFO(st.st_mode);
        fcntl(pcm.fd, F_SETFL, fcntl(pcm.fd, F_GETFL) & ~O_NONBLOCK);
    }
    ringStart(pcm.ring, ringNow(nowNs()));
    std::thread(readAtRealTime).detach();
    return true;
}

int pcmReading(int64_t atNs) { return ringRead(pcm.ring, ringNow(atNs == kReadNow ? nowNs() : atNs)); }

bool pcmEnded() { return pcm.ended.load(std::memory_order_relaxed); }

}  // namespace tonscape
