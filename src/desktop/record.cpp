// A recording of the live run (--record=FILE, or Ctrl+Shift+F5 into the
// videos folder): the pictures and the sound they come from, through the
// video writer and the output file the render uses (media/video_file.h,
// media/output_file.h), at the render's --size, --fps, --quality and
// --preset.
//
// Frame f is the screen at machine time start + f / fps: the machine thread
// stops its horizon just before each frame's time, so that a frame holds
// exactly the figures due before it (recordFrames), and hands over a copy
// of the screen (65 KB) with the source's frame heard at that moment. The
// sound is the source's own 16-bit stereo as delivered (the capture, or the
// sound file's decoded frames), from the frame heard at the recording's
// start: the threads that deliver it keep the last seconds of it
// (recordSound), so that the recording can begin at a sample already
// delivered; the writer lays it beside the frames by their moments.
//
// The writer runs on a thread of its own (the codecs on theirs). Nothing
// waits for it: when the frames queued are as many as it may hold, the
// next frame repeats the one before it (a marker, no copy), so the file
// keeps its rate and its sync, and the summary says how many. The file
// appears whole or not at all, as a render's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/inputs.h"
#include "desktop/internal.h"
#include "machine/geometry.h"
#include "machine/scale.h"
#include "machine/speed.h"
#include "machine/surface.h"
#include "machine/video_options.h"
#include "media/output_file.h"
#include "media/sound_file.h"
#include "media/video_file.h"

namespace tonscape {

namespace {

constexpr int kSoundRate = 48000;
// Frames waiting for the writer at most (about 0.6 MB); beyond, repeats.
constexpr size_t kQueuedFrames = 10;
// What the delivering threads keep of the sound: more than any delay
// between a sample's delivery and its moment.
constexpr int64_t kKeptFrames = 4 * kSoundRate;

struct Item {
    enum Kind { kFrame, kRepeat, kSound, kEnd } kind = kFrame;
    std::vector<uint8_t> pixels;   // kFrame: 320 x 200 indices
    uint32_t palette[256] = {};    // kFrame
    // kFrame, kRepeat: the source's frame heard at the frame's moment (-1:
    // none); kSound: the source's frame its first sample is.
    int64_t index = -1;
    std::vector<int16_t> sound;    // kSound: stereo
};

// The sound come to the writer and not yet written: the source's frames
// from `from` on (-1: none yet).
struct Pending {
    std::vector<int16_t> stereo;
    int64_t from = -1;
};

// One recording. The machine thread starts and ends it and hands over the
// frames; the delivering threads its sound; the writer thread the rest.
struct Recording {
    std::string path;
    VideoSettings settings;
    VideoFile* file = nullptr;
    std::thread writer;
    std::mutex lock;
    std::condition_variable more;
    std::deque<Item> queue;
    size_t framesQueued = 0;
    // Machine thread's own.
    int64_t startNs = 0, nextNs = 0;
    // Begun as the mode was entered: frame 0's pixels, the screen then, in
    // the colours the program gave it before its first figure (as a render's).
    std::vector<uint8_t> firstPixels;
    int64_t frames = 0, repeats = 0;
    // The source had delivered nothing when the recording began: its sound
    // starts at the first frame whose moment it has, silence before it.
    bool soundPending = false;
    // The writer's own.
    int64_t soundFrames = 0;
    bool failed = false;
    std::string error, codecs;
};

// The one recording running, if any: the machine thread sets and clears it;
// the delivering threads look at it under `current`.
std::mutex current;
Recording* running = nullptr;
// Where the sound begins, in the delivering source's count of frames
// (kNoSound: no recording, or a source that has delivered nothing yet), and
// whether that source has begun to send it.
constexpr int64_t kNoSound = -1;
std::atomic<int64_t> soundFrom{kNoSound};
std::atomic<bool> soundBegun{false};

std::atomic<bool> toggleAsked{false};   // Ctrl+Shift+F5, from the main thread
std::atomic<bool> recordingNow{false};  // for the title
std::string optionPath;                 // --record=FILE
VideoSettings optionSettings;

// The sound's last seconds, written by whichever thread delivers it (one at
// a time, as the capture ring's writer is), under `current`.
struct Kept {
    std::vector<int16_t> stereo = std::vector<int16_t>(kKeptFrames * 2);
    int64_t start = 0, end = -1;   // the frames kept run from start to end (-1: none yet)
};
Kept kept;

void push(Recording& r, Item&& item) {
    std::lock_guard<std::mutex> hold(r.lock);
    if (item.kind == Item::kFrame) ++r.framesQueued;
    r.queue.push_back(std::move(item));
    r.more.notify_one();
}

void writeFrame(Recording& r, ScaleMap& map, const Item& item) {
    int pitch = 0;
    uint32_t* canvas = videoFileCanvas(r.file, pitch);
    if (!canvas) {
        r.error = "out of memory";
        r.failed = true;
        return;
    }
    if (item.kind == Item::kFrame) {
        uint32_t pixels[256];
        videoFilePixels(r.file, item.palette, pixels);
        scaleFrame(map, item.pixels.data(), pixels, canvas, pitch);
    }
    // A repeat's canvas is the last frame's, as the writer keeps it.
    videoFileCanvasRows(r.file, 0, r.settings.height);
    if (!videoFileFrame(r.file, r.error)) r.failed = true;
}

void addSound(Pending& p, const Item& item) {
    int64_t first = item.index, n = static_cast<int64_t>(item.sound.size() / 2);
    if (p.from < 0) p.from = first;
    const int64_t end = p.from + static_cast<int64_t>(p.stereo.size() / 2);
    if (first > end) p.stereo.resize(static_cast<size_t>(first - p.from) * 2, 0);   // a gap: silence
    const int64_t skip = std::max<int64_t>(0, std::min(n, std::max(end, first) - first));
    p.stereo.insert(p.stereo.end(), item.sound.begin() + skip * 2, item.sound.end());
}

// The track's next `n` frames: the source's from frame `at` on, silence
// where none came; what comes before `at` is dropped.
void writeSound(Recording& r, Pending& p, int64_t at, int64_t n) {
    if (n <= 0 || r.failed) return;
    std::vector<int16_t> out(static_cast<size_t>(n) * 2, 0);
    if (p.from >= 0) {
        for (int64_t i = 0; i < n; ++i) {
            int64_t k = at + i - p.from;
            if (k >= 0 && k < static_cast<int64_t>(p.stereo.size() / 2)) {
                out[i * 2] = p.stereo[k * 2];
                out[i * 2 + 1] = p.stereo[k * 2 + 1];
            }
        }
        int64_t drop = std::min<int64_t>(std::max<int64_t>(0, at + n - p.from), p.stereo.size() / 2);
        p.stereo.erase(p.stereo.begin(), p.stereo.begin() + drop * 2);
        p.from += drop;
    }
    if (!videoFileSound(r.file, reinterpret_cast<const uint8_t*>(out.data()), static_cast<int>(n), r.error))
        r.failed = true;
    r.soundFrames += n;
}

// Before frame f: the track up to f's moment, the source's frames one
// after another, so that its next sample is the frame heard then (`index`)
// within kSyncSlack. Beyond that (a capture ring that skipped or held, a
// file's time set again by the server) it goes on from there: the sound
// stays in sync with the pictures, and is whole between such moments.
constexpr int64_t kSyncSlack = kSoundRate / 100;
void soundBeforeFrame(Recording& r, Pending& p, int64_t f, int64_t index, int64_t& cursor) {
    const int64_t n = f * kSoundRate / r.settings.fps - r.soundFrames;
    if (index >= 0 && (cursor < 0 || std::abs(cursor + n - index) > kSyncSlack)) cursor = index - n;
    writeSound(r, p, cursor, n);
    cursor += n;
}

void writeAll(Recording* r) {
    ScaleMap map;
    scaleMapBuild(map, pictureRect(r->settings.width, r->settings.height));
    int64_t framesWritten = 0, cursor = -1;
    Pending pending;
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> hold(r->lock);
            r->more.wait(hold, [r] { return !r->queue.empty(); });
            item = std::move(r->queue.front());
            r->queue.pop_front();
            if (item.kind == Item::kFrame) --r->framesQueued;
        }
        if (item.kind == Item::kEnd) break;
        if (r->failed) continue;
        if (item.kind == Item::kSound) {
            addSound(pending, item);
        } else {
            soundBeforeFrame(*r, pending, framesWritten, item.index, cursor);
            writeFrame(*r, map, item);
            ++framesWritten;
        }
    }
    // As long as the pictures: on from the last frame's moment.
    soundBeforeFrame(*r, pending, framesWritten, -1, cursor);
    if (!r->failed && !videoFileFinish(r->file, r->error)) r->failed = true;
}

// The file is complete: in place, and one line says what it holds.
void conclude(Recording* r) {
    r->writer.join();
    videoFileClose(r->file);
    r->file = nullptr;
    if (!r->failed && !outputFileCommit(r->error)) r->failed = true;
    if (r->failed) {
        outputFileDiscard();
        sayLine("cannot record " + r->path + ": " + r->error + "; no video was made");
    } else {
        struct stat st{};
        stat(r->path.c_str(), &st);
        char size[32];
        std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(st.st_size) / 1e6);
        const VideoSettings& s = r->settings;
        sayLine("wrote " + r->path + " (" + size + "): " +
                soundFileClock(static_cast<double>(r->frames) / s.fps) + " of the run, " + withThousands(r->frames) +
                " frames of " + std::to_string(s.width) + "x" + std::to_string(s.height) + " at " +
                std::to_string(s.fps) + " fps, " + r->codecs + "; " + withThousands(r->repeats) +
                (r->repeats == 1 ? " frame" : " frames") + " repeated while the encoder was behind");
    }
    delete r;
}

// A dated name in the videos folder, for the key.
std::string datedPath() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "tonscape-%Y-%m-%d-%H-%M-%S", &local);
    const std::string folder = userFolder("VIDEOS");
    for (int n = 1;; ++n) {
        char name[96];
        if (n > 1) std::snprintf(name, sizeof name, "%s-%d.mp4", stamp, n);
        else std::snprintf(name, sizeof name, "%s.mp4", stamp);
        std::string path = folder + "/" + name;
        if (access(path.c_str(), F_OK) != 0 || n >= 100) return path;
    }
}

void begin(const std::string& path, const VideoSettings& settings, int64_t startNs) {
    auto* r = new Recording;
    r->path = path;
    r->settings = settings;
    r->settings.kind = videoKindOf(path);
    std::string error;
    const int fd = outputFileCreate(path, error);
    r->file = fd < 0 ? nullptr : videoFileOpen(fd, path, r->settings, error);
    if (!r->file) {
        outputFileDiscard();
        sayLine("cannot record: " + error);
        delete r;
        return;
    }
    r->codecs = videoFileCodecs(r->file);
    r->startNs = r->nextNs = startNs;
    r->writer = std::thread(writeAll, r);
    {
        std::lock_guard<std::mutex> hold(current);
        running = r;
        soundBegun.store(false);
        int64_t from = inputSoundIndex(startNs);
        soundFrom.store(from);
        r->soundPending = from < 0;
    }
    recordingNow.store(true);
    titleChanged();
}

void end() {
    Recording* r;
    {
        std::lock_guard<std::mutex> hold(current);
        r = running;
        running = nullptr;
        soundFrom.store(kNoSound);
    }
    if (!r) return;
    recordingNow.store(false);
    titleChanged();
    Item last;
    last.kind = Item::kEnd;
    push(*r, std::move(last));
    conclude(r);
}

// Once the source has the moment of frame `r.frames`: its sound, from the
// frame it had at the recording's start (its first, if it began later).
void soundFromNow(Recording& r, int64_t index) {
    const int64_t since = (r.nextNs - r.startNs) * kSoundRate / 1'000'000'000;
    std::lock_guard<std::mutex> hold(current);
    soundBegun.store(false);
    soundFrom.store(std::max<int64_t>(0, index - since));
    r.soundPending = false;
}

// The screen now, as the next frame; a repeat of the last when the writer
// is behind.
void takeFrame(Recording& r) {
    const int64_t index = inputSoundIndex(r.nextNs);
    if (r.soundPending && index >= 0) soundFromNow(r, index);
    Item item;
    item.index = index;
    bool full;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        full = r.framesQueued >= kQueuedFrames;
    }
    if (full) {
        item.kind = Item::kRepeat;
        ++r.repeats;
    } else {
        item.kind = Item::kFrame;
        if (r.frames == 0 && !r.firstPixels.empty())
            item.pixels = r.firstPixels;
        else
            item.pixels.assign(screen.pixels.begin(), screen.pixels.end());
        surfacePalette32(screen, item.palette);
    }
    ++r.frames;
    r.nextNs = r.startNs + r.frames * 1'000'000'000 / r.settings.fps;
    push(r, std::move(item));
}

}  // namespace

std::string readRecordOptions(const PlatformArgs& args) {
    optionSettings = VideoSettings{};
    VideoChoice choice;
    for (const TakenOption& t : args.taken) {
        const std::string name = t.option->name;
        if (name == "--quality" || name == "--preset") {
            std::string bad = readQualityOption(t, optionSettings.quality);
            if (!bad.empty()) return bad;
        } else if (name == "--size" || name == "--fps") {
            std::string bad = readVideoOption(t, choice);
            if (!bad.empty()) return bad;
            optionSettings.width = choice.width;
            optionSettings.height = choice.height;
            optionSettings.fps = choice.fps;
        } else if (name == "--record") {
            if (!t.value || !*t.value) return "Tonscape: " + std::string(t.arg) + " names no file: give --record=FILE\n";
            if (videoKindOf(t.value) == VideoKind::kNone)
                return "Tonscape: " + std::string(t.arg) + " is not a video this can write: give a name ending in " +
                       kVideoKinds + "\n";
            optionPath = t.value;
        }
    }
    // The key records .mp4; --record what its name says.
    optionSettings.kind = optionPath.empty() ? VideoKind::kMp4 : videoKindOf(optionPath);
    return checkQualityOptions(optionSettings.kind, optionSettings.quality);
}

void recordBegin(int64_t startNs) {
    if (optionPath.empty() || running) return;
    begin(optionPath, optionSettings, startNs);
    if (running) running->firstPixels.assign(screen.pixels.begin(), screen.pixels.end());
    optionPath.clear();   // once: a run started afresh goes on recording
}

void recordToggle() { toggleAsked.store(true); }

bool recording() { return recordingNow.load(std::memory_order_relaxed); }

bool recordFrames(FigureClock& clock, int64_t liveNs) {
    if (toggleAsked.exchange(false)) {
        if (running)
            end();
        else
            begin(datedPath(), optionSettings, figureDueNs(clock));
    }
    Recording* r = running;
    if (!r) return false;
    // Every figure due before a frame's time has been drawn, and none after.
    const int64_t due = clock.speed == kSpeedMax ? liveNs : figureDueNs(clock);
    while (r->nextNs <= due) takeFrame(*r);
    if (clock.speed == kSpeedMax) return false;
    // Draw on to the next frame's time without sleeping, while it is past.
    if (liveNs > clock.horizonNs && r->nextNs - 1 > clock.horizonNs) {
        figureClockAdvance(clock, std::min(liveNs, r->nextNs - 1));
        return true;
    }
    return false;
}

int64_t recordHorizon(int64_t liveNs) {
    Recording* r = running;
    return r ? std::min(liveNs, r->nextNs - 1) : liveNs;
}

void recordEnd() { end(); }

void recordDiscardNow() { outputFileRemoveNow(); }

void recordSound(const void* stereo16, int frames, int64_t first) {
    if (frames <= 0 || first < 0) return;
    // Under the lock: the thread that delivers changes when the capture
    // moves from SDL's thread to libpulse's.
    std::lock_guard<std::mutex> hold(current);
    // Kept, whether a recording runs or not: one may start at a sample
    // delivered a moment ago. Another source, or a gap, starts afresh.
    if (first != kept.end) kept.start = first;
    const auto* bytes = static_cast<const uint8_t*>(stereo16);
    for (int i = 0; i < frames; ++i)
        std::memcpy(&kept.stereo[((first + i) % kKeptFrames) * 2], bytes + i * 4, 4);
    kept.end = first + frames;
    const int64_t keptFrom = std::max(kept.start, kept.end - kKeptFrames);
    const int64_t from = soundFrom.load();
    if (!running || from == kNoSound) return;
    Item item;
    item.kind = Item::kSound;
    // The first delivery of the recording sends what was kept of it too.
    int64_t at = soundBegun.exchange(true) ? std::max(from, first) : std::max(from, keptFrom);
    item.index = at;
    for (; at < kept.end; ++at) {
        int64_t slot = at % kKeptFrames;
        item.sound.push_back(kept.stereo[slot * 2]);
        item.sound.push_back(kept.stereo[slot * 2 + 1]);
    }
    if (!item.sound.empty()) push(*running, std::move(item));
}

}  // namespace tonscape
