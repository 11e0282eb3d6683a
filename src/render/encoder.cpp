// The encoder thread (encoder.h). The queue holds a few snapshots and the
// sound between them; buffers go back to a free list, so after the first
// frames nothing is allocated. Locking: one mutex over the queue, one
// condition each way.
#include "render/encoder.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "machine/geometry.h"
#include "machine/scale.h"

namespace tonscape {

namespace {

// Frames waiting at most: enough to ride over the encoder's uneven pace,
// few enough that the queue stays under a megabyte.
constexpr size_t kQueuedFrames = 8;

struct Item {
    bool frame = false;
    std::vector<uint8_t> pixels;     // frame: 320 x 200 indices
    uint32_t palette[256] = {};      // frame: 0x00RRGGBB
    std::vector<uint8_t> sound;      // sound: frames of the settings' form
    bool end = false;                // nothing follows: finish the file
};

// A frame's scaling, band by band: the helpers take bands 1 to n - 1 of
// the frame the encoder thread posts, it does band 0 itself.
struct Bands {
    std::vector<ScaleMap> maps;          // one a band, clipped to its rows
    std::vector<int> rows;               // band b: rows rows[b] to rows[b + 1] - 1
    std::vector<std::thread> helpers;
    std::mutex lock;
    std::condition_variable posted, done;
    int64_t generation = 0;              // the frame posted last
    int pending = 0;                     // helpers not yet through it
    bool ending = false;
    // The frame posted.
    const uint8_t* screen = nullptr;
    const uint32_t* palette = nullptr;
    uint32_t* canvas = nullptr;
    int pitch = 0;
};

struct Encoder {
    VideoFile* file = nullptr;
    VideoSettings settings;
    PixelRect picture;
    Bands bands;
    std::thread thread;
    // Guards the queue, the spare list, framesQueued, abandoned and done. The file and error are
    // not under it: the thread has them to itself from its start until the join.
    std::mutex lock;
    std::condition_variable more, room;
    std::deque<Item> queue;
    std::vector<Item> spare;
    // Counts frames pushed and not yet fully encoded, so the one being worked on is included.
    size_t framesQueued = 0;
    bool finishing = false, abandoned = false, done = false;
    std::atomic<bool> failed{false};
    std::atomic<int64_t> bytes{0};
    std::string error, codecs;
};

Encoder encoder;

// Call it with the lock held. The item comes back with its old frame flag and perhaps old pixels,
// so the caller must set what it uses; its sound is already cleared.
Item takeSpare() {
    if (encoder.spare.empty()) return Item{};
    Item item = std::move(encoder.spare.back());
    encoder.spare.pop_back();
    return item;
}

void push(Item&& item) {
    std::unique_lock<std::mutex> hold(encoder.lock);
    if (item.frame) {
        // With eight frames counted, the ninth waits here until run() has dealt with one. Testing
        // done as well keeps a caller from waiting for a thread that has ended.
        encoder.room.wait(hold, [] { return encoder.framesQueued < kQueuedFrames || encoder.done; });
        ++encoder.framesQueued;
    }
    encoder.queue.push_back(std::move(item));
    encoder.more.notify_one();
}

// The cores this process may run on.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

void scaleBand(Bands& b, int band) {
    scaleFrame(b.maps[static_cast<size_t>(band)], b.screen, b.palette, b.canvas, b.pitch);
    videoFileCanvasRows(encoder.file, b.rows[static_cast<size_t>(band)], b.rows[static_cast<size_t>(band) + 1]);
}

void helper(int band) {
    Bands& b = encoder.bands;
    int64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(b.lock);
            b.posted.wait(hold, [&] { return b.generation != seen || b.ending; });
            if (b.ending) return;
            seen = b.generation;
        }
        scaleBand(b, band);
        std::lock_guard<std::mutex> hold(b.lock);
        if (--b.pending == 0) b.done.notify_one();
    }
}

// Bands of whole pairs of rows (the chroma's), about as many as the
// cores, each with its own map; helpers for all but the first.
void bandsStart(Bands& b, int width, int height, PixelRect picture) {
    const int count = std::clamp(usableCores(), 1, std::min(8, height / 2));
    const PixelRect frame{0, 0, width, height};
    for (int i = 0; i <= count; ++i) b.rows.push_back(height / 2 * i / count * 2);
    b.maps.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ScaleMap& map = b.maps[static_cast<size_t>(i)];
        scaleMapBuild(map, picture);
        const int top = std::max(b.rows[static_cast<size_t>(i)], picture.y);
        const int bottom = std::min(b.rows[static_cast<size_t>(i) + 1], picture.y + picture.h);
        const int left = std::max(frame.x, picture.x), right = std::min(width, picture.x + picture.w);
        scaleMapClip(map, {left, top, std::max(0, right - left), std::max(0, bottom - top)});
    }
    for (int i = 1; i < count; ++i) b.helpers.emplace_back(helper, i);
}

void bandsEnd(Bands& b) {
    {
        std::lock_guard<std::mutex> hold(b.lock);
        b.ending = true;
        b.posted.notify_all();
    }
    for (std::thread& t : b.helpers) t.join();
    b.helpers.clear();
}

bool encodeFrame(const Item& item) {
    Bands& b = encoder.bands;
    int pitch = 0;
    uint32_t* canvas = videoFileCanvas(encoder.file, pitch);
    if (!canvas) {
        encoder.error = "cannot encode: out of memory";
        return false;
    }
    uint32_t pixels[256];
    videoFilePixels(encoder.file, item.palette, pixels);
    {
        std::lock_guard<std::mutex> hold(b.lock);
        b.screen = item.pixels.data();
        b.palette = pixels;
        b.canvas = canvas;
        b.pitch = pitch;
        b.pending = static_cast<int>(b.helpers.size());
        ++b.generation;
        b.posted.notify_all();
    }
    scaleBand(b, 0);
    {
        std::unique_lock<std::mutex> hold(b.lock);
        b.done.wait(hold, [&] { return b.pending == 0; });
    }
    return videoFileFrame(encoder.file, encoder.error);
}

void run() {
    bandsStart(encoder.bands, encoder.settings.width, encoder.settings.height, encoder.picture);
    bool ok = true;
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> hold(encoder.lock);
            encoder.more.wait(hold, [] { return !encoder.queue.empty() || encoder.abandoned; });
            if (encoder.abandoned) break;
            item = std::move(encoder.queue.front());
            encoder.queue.pop_front();
        }
        if (item.end) {
            if (ok) ok = videoFileFinish(encoder.file, encoder.error);
            break;
        }
        if (ok) {
            ok = item.frame ? encodeFrame(item)
                            : videoFileSound(encoder.file, item.sound.data(),
                                             static_cast<int>(item.sound.size() / soundFormBytes(encoder.settings.sound)),
                                             encoder.error);
            encoder.bytes.store(videoFileBytes(encoder.file), std::memory_order_relaxed);
            if (!ok) encoder.failed.store(true);
        }
        std::lock_guard<std::mutex> hold(encoder.lock);
        if (item.frame) --encoder.framesQueued;
        item.sound.clear();
        encoder.spare.push_back(std::move(item));
        encoder.room.notify_one();
    }
    bandsEnd(encoder.bands);
    std::lock_guard<std::mutex> hold(encoder.lock);
    if (!ok) encoder.failed.store(true);
    encoder.done = true;
    encoder.room.notify_all();
}

}  // namespace

bool encoderStart(int fd, const std::string& name, const VideoSettings& settings, PixelRect picture,
                  std::string& error) {
    encoder.settings = settings;
    encoder.picture = picture;
    encoder.file = videoFileOpen(fd, name, settings, error);
    if (!encoder.file) return false;
    encoder.bytes.store(videoFileBytes(encoder.file));
    encoder.codecs = videoFileCodecs(encoder.file);
    encoder.thread = std::thread(run);
    return true;
}

void encoderFrame(const Surface& screen) {
    Item item;
    {
        std::lock_guard<std::mutex> hold(encoder.lock);
        item = takeSpare();
    }
    item.frame = true;
    // Copied outside the lock, so the encoder thread can go on taking and returning items
    // meanwhile.
    item.pixels.assign(screen.pixels.begin(), screen.pixels.end());
    surfacePalette32(screen, item.palette);
    push(std::move(item));
}

void encoderSound(const uint8_t* samples, int frames) {
    if (frames <= 0) return;
    const uint8_t* end = samples + static_cast<size_t>(frames) * soundFormBytes(encoder.settings.sound);
    std::unique_lock<std::mutex> hold(encoder.lock);
    // Sound behind sound joins it: one item between two frames.
    if (!encoder.queue.empty() && !encoder.queue.back().frame && !encoder.queue.back().end) {
        encoder.queue.back().sound.insert(encoder.queue.back().sound.end(), samples, end);
        return;
    }
    Item item = takeSpare();
    item.frame = false;
    item.sound.assign(samples, end);
    encoder.queue.push_back(std::move(item));
    encoder.more.notify_one();
}

bool encoderFailed() { return encoder.failed.load(std::memory_order_relaxed); }

bool encoderFinish(std::string& error) {
    Item end;
    end.end = true;
    // The end mark is not a frame, so it never waits for room, and it lies behind everything
    // handed over before it.
    push(std::move(end));
    encoder.thread.join();
    bool ok = !encoder.failed.load();
    // Read without the lock, which is sound only because the join has ended the one thread that
    // writes it.
    if (!ok) error = encoder.error;
    videoFileClose(encoder.file);
    encoder.file = nullptr;
    return ok;
}

void encoderAbandon() {
    {
        std::lock_guard<std::mutex> hold(encoder.lock);
        encoder.abandoned = true;
        encoder.more.notify_one();
    }
    if (encoder.thread.joinable()) encoder.thread.join();
    videoFileClose(encoder.file);
    encoder.file = nullptr;
}

int64_t encoderBytes() { return encoder.bytes.load(std::memory_order_relaxed); }

std::string encoderCodecs() { return encoder.codecs; }

}  // namespace tonscape
