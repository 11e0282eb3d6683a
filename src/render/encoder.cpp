// The encoder thread (encoder.h). The queue holds a few snapshots and the
// sound between them; buffers go back to a free list, so after the first
// frames nothing is allocated. Locking: one mutex over the queue, one
// condition each way.
#include "render/encoder.h"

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
    std::vector<int16_t> sound;      // sound: stereo samples
    bool end = false;                // nothing follows: finish the file
};

struct Encoder {
    VideoFile* file = nullptr;
    VideoSettings settings;
    std::thread thread;
    std::mutex lock;
    std::condition_variable more, room;
    std::deque<Item> queue;
    std::vector<Item> spare;
    size_t framesQueued = 0;
    bool finishing = false, abandoned = false, done = false;
    std::atomic<bool> failed{false};
    std::atomic<int64_t> bytes{0};
    std::string error, codecs;
};

Encoder encoder;

Item takeSpare() {
    if (encoder.spare.empty()) return Item{};
    Item item = std::move(encoder.spare.back());
    encoder.spare.pop_back();
    return item;
}

void push(Item&& item) {
    std::unique_lock<std::mutex> hold(encoder.lock);
    if (item.frame) {
        encoder.room.wait(hold, [] { return encoder.framesQueued < kQueuedFrames || encoder.done; });
        ++encoder.framesQueued;
    }
    encoder.queue.push_back(std::move(item));
    encoder.more.notify_one();
}

bool encodeFrame(ScaleMap& map, const Item& item) {
    int pitch = 0;
    uint32_t* canvas = videoFileCanvas(encoder.file, pitch);
    if (!canvas) {
        encoder.error = "cannot encode: out of memory";
        return false;
    }
    uint32_t pixels[256];
    videoFilePixels(encoder.file, item.palette, pixels);
    scaleFrame(map, item.pixels.data(), pixels, canvas, pitch);
    return videoFileFrame(encoder.file, encoder.error);
}

void run() {
    ScaleMap map;
    scaleMapBuild(map, pictureRect(encoder.settings.width, encoder.settings.height));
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
            ok = item.frame ? encodeFrame(map, item)
                            : videoFileSound(encoder.file, item.sound.data(), static_cast<int>(item.sound.size() / 2),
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
    std::lock_guard<std::mutex> hold(encoder.lock);
    if (!ok) encoder.failed.store(true);
    encoder.done = true;
    encoder.room.notify_all();
}

}  // namespace

bool encoderStart(int fd, const std::string& name, const VideoSettings& settings, std::string& error) {
    encoder.settings = settings;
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
    item.pixels.assign(screen.pixels.begin(), screen.pixels.end());
    surfacePalette32(screen, item.palette);
    push(std::move(item));
}

void encoderSound(const int16_t* stereo, int frames) {
    if (frames <= 0) return;
    std::unique_lock<std::mutex> hold(encoder.lock);
    // Sound behind sound joins it: one item between two frames.
    if (!encoder.queue.empty() && !encoder.queue.back().frame && !encoder.queue.back().end) {
        encoder.queue.back().sound.insert(encoder.queue.back().sound.end(), stereo, stereo + frames * 2);
        return;
    }
    Item item = takeSpare();
    item.frame = false;
    item.sound.assign(stereo, stereo + frames * 2);
    encoder.queue.push_back(std::move(item));
    encoder.more.notify_one();
}

bool encoderFailed() { return encoder.failed.load(std::memory_order_relaxed); }

bool encoderFinish(std::string& error) {
    Item end;
    end.end = true;
    push(std::move(end));
    encoder.thread.join();
    bool ok = !encoder.failed.load();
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
