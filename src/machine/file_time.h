// The machine on a sound file's time, as every platform that makes a video
// runs it (the desktop's render, the page's): figure k is due at k/N
// seconds of the sound (N the speed) and its readings are the sound's
// sample then, at 48 kHz; frame f shows the screen after every figure due
// before f/fps seconds. All in whole numbers, so that two platforms given
// the same samples draw the same frames.
//
// The platform decodes the sound and writes the frames; this keeps the
// readings decoded so far and says which sample a reading needs, which
// frames are due and how far the machine may draw before the next one.
// Decoding is the platform's, and may be a turn for the browser, so nothing
// here calls back: the platform decodes until fileReadingsHave() answers.
//
// Pure C++: every platform may use it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/speed.h"

namespace tonscape {

constexpr int kFileRate = 48000;   // the samples a second of the machine's file time

// The readings of the sound decoded so far and not yet passed: sample
// `start + i` is values[at + i].
struct FileReadings {
    std::vector<uint8_t> values;
    size_t at = 0;
    int64_t start = 0;
    bool ended = false;   // every sample is in: fileReadingsEnd is the sound's length
};

// One past the last sample decoded.
inline int64_t fileReadingsEnd(const FileReadings& r) {
    return r.start + static_cast<int64_t>(r.values.size() - r.at);
}

// The sample is decoded, or never will be: the platform decodes until this
// holds.
inline bool fileReadingsHave(const FileReadings& r, int64_t sample) { return sample < fileReadingsEnd(r) || r.ended; }

// The next decoded stereo samples (interleaved), as readings.
void fileReadingsAdd(FileReadings& r, const int16_t* stereo, int frames);

// The sample a reading at machine time `atNs` needs: the next figure's, at
// its due time exactly; any other (kReadNow, a time between figures) the
// sample at that time, rounded down.
int64_t fileSampleAt(const FigureClock& c, int64_t atNs);

// The reading of `sample` (128 outside the sound); what lies before it is
// passed and may be dropped.
int fileReadingTake(FileReadings& r, int64_t sample);

// The frames and the machine's horizon.
struct FileFrames {
    int64_t fps = 60;
    int64_t next = 0;   // the next frame to write; the platform counts it up
};

// Where the machine stands at a figure boundary, its readings decoded up to
// fileFigureSample(c): `dueUntil` is the frame the platform writes up to
// (from frames.next, not including it), and with `end` the sound has ended
// and the run with it; otherwise the clock's horizon is moved to just
// before the next frame's time.
struct FileStep {
    int64_t dueUntil = 0;
    bool end = false;
};
FileStep fileTimeStep(const FileFrames& frames, const FileReadings& r, FigureClock& c);

// The sample the next figure reads, for the decoding before fileTimeStep.
int64_t fileFigureSample(const FigureClock& c);

// The horizon that lets the machine draw on to the end (a key waiting, the
// run failing).
constexpr int64_t kFileHorizonEnd = INT64_MAX / 2;

}  // namespace tonscape
