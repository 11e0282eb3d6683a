// The machine on a sound file's time (see file_time.h).
#include "machine/file_time.h"

#include "machine/sound.h"

namespace tonscape {

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

}  // namespace

void fileReadingsAdd(FileReadings& r, const int16_t* stereo, int frames) {
    // Drop what the machine's time has passed, before it grows.
    if (r.at > r.values.size() / 2) {
        r.values.erase(r.values.begin(), r.values.begin() + static_cast<ptrdiff_t>(r.at));
        r.at = 0;
    }
    for (int i = 0; i < frames; ++i) r.values.push_back(readingOfSample(monoOfFrame(&stereo[i * 2], 2)));
}

// The clock's whole seconds plus figures / speed, in samples rounded down.
int64_t fileFigureSample(const FigureClock& c) {
    return c.originNs / kSecondNs * kFileRate + c.figures * kFileRate / c.speed;
}

int64_t fileSampleAt(const FigureClock& c, int64_t atNs) {
    if (atNs == figureDueNs(c) && c.speed != kSpeedMax) return fileFigureSample(c);
    return atNs / kSecondNs * kFileRate + atNs % kSecondNs * kFileRate / kSecondNs;
}

int fileReadingTake(FileReadings& r, int64_t sample) {
    if (sample < r.start || sample >= fileReadingsEnd(r)) return 128;
    r.at += static_cast<size_t>(sample - r.start);
    r.start = sample;
    return r.values[r.at];
}

FileStep fileTimeStep(const FileFrames& frames, const FileReadings& r, FigureClock& c) {
    const int64_t fps = frames.fps, speed = c.speed;
    FileStep step;
    if (r.ended && fileFigureSample(c) >= fileReadingsEnd(r)) {
        // The end of the sound: every frame due before it.
        const int64_t length = fileReadingsEnd(r);
        step.dueUntil = frames.next;
        while (step.dueUntil * kFileRate < length * fps) ++step.dueUntil;
        step.end = true;
        c.horizonNs = kFileHorizonEnd;
        return step;
    }
    // frame / fps <= seconds + figures / speed
    const int64_t seconds = c.originNs / kSecondNs;
    step.dueUntil = frames.next;
    while (step.dueUntil * speed <= (seconds * speed + c.figures) * fps) ++step.dueUntil;
    // Up to just before the next frame's time (rounded up to a whole ns).
    c.horizonNs = (step.dueUntil * kSecondNs + fps - 1) / fps - 1;
    return step;
}

}  // namespace tonscape
