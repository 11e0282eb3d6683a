// The render platform, on the process's main thread, which runs the
// program: the machine's time is the sound file's. Figure k is due at k/N
// seconds of the sound (N the speed) and its readings are the sound's
// sample then; frame f shows the screen after every figure due before f/fps
// seconds. Nothing waits for a clock: the machine draws as fast as it can,
// the encoder thread (encoder.cpp) and the codecs' own threads take the
// frames, and the render ends at the end of the sound as if a key was
// pressed then.
#include "render/render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/geometry.h"
#include "machine/graphics.h"
#include "machine/machine.h"
#include "machine/sound.h"
#include "machine/speed.h"
#include "media/sound_file.h"
#include "platform.h"
#include "render/encoder.h"
#include "render/options.h"
#include "render/output.h"
#include "render/progress.h"

namespace tonscape {

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
constexpr int kDecodeFrames = 4096;   // sound decoded at a time

RenderOptions options;
SoundFile* sound = nullptr;
bool opened = false;      // the video is being made
bool finished = false;    // the sound has ended: no more frames
std::string failure;      // why the render cannot go on (one line), if it cannot

// The readings of the sound decoded so far and not yet passed: sample
// `readingsStart + i` is readings[readingsAt + i].
std::vector<uint8_t> readings;
size_t readingsAt = 0;
int64_t readingsStart = 0;
bool soundEnded = false;  // readingsEnd() is the sound's length
std::vector<int16_t> decoded(kDecodeFrames * 2);

int64_t frame = 0;                 // the next frame to write
std::vector<uint8_t> firstPixels;  // frame 0's pixels: the screen as the mode was entered

int64_t readingsEnd() { return readingsStart + static_cast<int64_t>(readings.size() - readingsAt); }

// One more piece of the sound: its readings kept, its samples to the
// encoder.
void decodeMore() {
    std::string error;
    int n = soundFileRead(sound, decoded.data(), kDecodeFrames, error);
    if (n <= 0) {
        soundEnded = true;
        if (n < 0) failure = error;
        return;
    }
    // Drop what the machine's time has passed, before it grows.
    if (readingsAt > readings.size() / 2) {
        readings.erase(readings.begin(), readings.begin() + static_cast<ptrdiff_t>(readingsAt));
        readingsAt = 0;
    }
    for (int i = 0; i < n; ++i) readings.push_back(readingOfSample(monoOfFrame(&decoded[i * 2], 2)));
    encoderSound(decoded.data(), n);
}

// The sample of the sound at the next figure's due time, exactly: the
// clock's whole seconds plus figures / speed, in samples rounded down.
int64_t nextFigureSample(const FigureClock& c) {
    return c.originNs / kSecondNs * kSoundFileRate + c.figures * kSoundFileRate / c.speed;
}

int soundReading(uint16_t, int64_t atNs) {
    const FigureClock& c = machineClock;
    int64_t sample = atNs == figureDueNs(c) && c.speed != kSpeedMax ? nextFigureSample(c)
                                                                      : atNs / kSecondNs * kSoundFileRate +
                                                                            atNs % kSecondNs * kSoundFileRate / kSecondNs;
    while (sample >= readingsEnd() && !soundEnded) decodeMore();
    if (sample < readingsStart || sample >= readingsEnd()) return 128;
    size_t skip = static_cast<size_t>(sample - readingsStart);
    readingsAt += skip;
    readingsStart = sample;
    return readings[readingsAt];
}

bool stopping() { return finished || endSignal || encoderFailed() || !failure.empty(); }

int keyTest() { return stopping() ? 1 : 0; }

// Frame f is due at f / fps seconds; figure k at k / N. The next frame is
// written once the next figure is due at or after its time: exactly, in
// whole numbers.
void writeFrame() {
    if (frame == 0) {
        // The screen as the mode was entered, in the colours the program
        // gave it before its first figure.
        Surface first = screen;
        first.pixels = firstPixels;
        encoderFrame(first);
    } else {
        encoderFrame(screen);
    }
    ++frame;
}

void letSoundTimeRun(FigureClock& c) {
    const int64_t fps = options.video.fps, speed = c.speed;
    if (stopping()) {
        c.horizonNs = INT64_MAX / 2;   // draw on until the program tests its key
        return;
    }
    const int64_t seconds = c.originNs / kSecondNs;
    const int64_t nextSample = nextFigureSample(c);
    while (nextSample >= readingsEnd() && !soundEnded) decodeMore();
    if (!failure.empty()) {
        c.horizonNs = INT64_MAX / 2;
        return;
    }
    if (soundEnded && nextSample >= readingsEnd()) {
        // The end of the sound: every frame due before it, then the key.
        const int64_t length = readingsEnd();
        while (frame * kSoundFileRate < length * fps) writeFrame();
        finished = true;
        c.horizonNs = INT64_MAX / 2;
        progressAt(static_cast<double>(length) / kSoundFileRate);
        return;
    }
    // frame / fps <= seconds + figures / speed
    while (frame * speed <= (seconds * speed + c.figures) * fps) writeFrame();
    // Up to just before the next frame's time (rounded up to a whole ns).
    c.horizonNs = (frame * kSecondNs + fps - 1) / fps - 1;
    progressAt(static_cast<double>(nextSample) / kSoundFileRate);
}

void say(const std::string& line) {
    progressClear();
    std::fprintf(stderr, "Tonscape: %s\n", line.c_str());
    std::fflush(stderr);
}

// Mode 19 opens the sound and the video: the render's display.
int16_t setVideoMode(int16_t mode) {
    if (mode != kModeMcga256) return mode == kModeDefault ? 1 : 0;
    surfaceCreate(screen, kScreenW, kScreenH);
    surfaceReset(screen);
    firstPixels = screen.pixels;
    std::string error;
    sound = soundFileOpen(options.input, 2, error);
    bool ok = sound && outputBegin(options.output, options.input, error) &&
              encoderStart(outputTemporary(), options.output, options.video, error);
    if (!ok) {
        outputDiscard();
        say(error);
        return 0;
    }
    opened = true;
    progressBegin(isatty(STDERR_FILENO), soundFileSeconds(sound));
    figureClockStart(machineClock, machineSpeed.load(std::memory_order_relaxed), 0);
    return 1;
}

int64_t seedSeconds() { return options.seed; }

// A signal ends a read from a pipe that does not answer.
int interrupted() { return endSignal ? 1 : 0; }

std::string summary() {
    double seconds = static_cast<double>(readingsEnd()) / kSoundFileRate, took = progressElapsed();
    struct stat st{};
    stat(options.output.c_str(), &st);
    char size[32], pace[48];
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(st.st_size) / 1e6);
    std::snprintf(pace, sizeof pace, "%.1fx real time", took > 0 ? seconds / took : 0.0);
    const VideoSettings& v = options.video;
    return "wrote " + options.output + " (" + size + "): " + soundFileClock(seconds) + " of sound, " +
           withThousands(frame) + " frames of " + std::to_string(v.width) + "x" + std::to_string(v.height) + " at " +
           std::to_string(v.fps) + " fps, " + encoderCodecs() + "; " +
           withThousands(machineSpeed.load(std::memory_order_relaxed)) + " figures a second, seed " +
           std::to_string(options.seed) + "; in " + soundFileClock(took) + " (" + pace + ")";
}

// After the program: the video completed and put in place, or dropped.
// The process's status.
int endRender(int status) {
    if (!opened) return status;
    if (endSignal || !failure.empty() || encoderFailed()) {
        std::string why = failure;
        if (why.empty() && encoderFailed()) encoderFinish(why);
        encoderAbandon();
        outputDiscard();
        soundFileClose(sound);
        if (endSignal) {
            const char* name = endSignal == SIGINT ? "SIGINT" : endSignal == SIGTERM ? "SIGTERM" : "SIGHUP";
            say(std::string("stopped by ") + name + ": no video was made; the unfinished file is removed" +
                (outputExistedBefore() ? " and the earlier " + options.output + " is as it was" : ""));
            return 128 + endSignal;
        }
        say(why + "; no video was made");
        return 1;
    }
    std::string error;
    bool ok = encoderFinish(error) && outputCommit(error);
    soundFileClose(sound);
    if (!ok) {
        outputDiscard();
        say(error + "; no video was made");
        return 1;
    }
    say(summary());
    return status;
}

}  // namespace

void renderMain(const PlatformArgs& args, int argc, char** argv, int (*program)(int, char**)) {
    outputGuardDescriptors();
    platformTable.setVideoMode = setVideoMode;
    platformTable.keyTest = keyTest;
    platformTable.reading = soundReading;
    platformTable.clockSeconds = seedSeconds;
    platformTable.letTimeRun = letSoundTimeRun;
    platformTable.frameAtBoundary = nullptr;
    // The platform's options, taken out before the program reads its
    // flags; a bad one ends the run here, before anything is opened.
    options = readRenderOptions(args);
    if (options.status) {
        std::fputs(options.message.c_str(), stderr);
        _exit(options.status);
    }
    if (int status = useSpeedOption(args)) _exit(status);
    if (machineSpeed.load() == kSpeedMax) {
        std::fputs("Tonscape: --speed=max has no time to render by: give --speed=N with N from 100 to 100000000 "
                   "figures a second\n",
                   stderr);
        _exit(2);
    }
    if (options.output.empty()) options.output = defaultOutput(options.input, sameFile);
    outputGuardSignals();
    soundFileInterruptWith(interrupted);
    int status = program(argc, argv);
    std::fflush(stdout);
    status = endRender(status);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

}  // namespace tonscape
