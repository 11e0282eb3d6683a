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

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/file_time.h"
#include "machine/geometry.h"
#include "machine/graphics.h"
#include "machine/machine.h"
#include "machine/gain.h"
#include "machine/sound.h"
#include "machine/speed.h"
#include "machine/shown.h"
#include "machine/standard_output.h"
#include "machine/video_options.h"
#include "media/output_file.h"
#include "media/sound_file.h"
#include "platform.h"
#include "render/encoder.h"
#include "render/options.h"
#include "render/output.h"
#include "render/progress.h"

namespace tonscape {

namespace {

constexpr int kDecodeFrames = 4096;   // sound decoded at a time

RenderOptions options;
RenderMode (*programMode)() = nullptr;
SoundFile* sound = nullptr;
bool opened = false;      // the video is being made
bool finished = false;    // the sound has ended: no more frames
std::string failure;      // why the render cannot go on (one line), if it cannot

FileReadings readings;
FileFrames frames;
std::vector<int16_t> decoded(kDecodeFrames * 2);

std::vector<uint8_t> firstPixels;  // frame 0's pixels: the screen as the mode was entered

// The sound track's next samples: the lossless file's are the input's
// own, the others' the 48 kHz stereo the pictures read.
std::vector<uint8_t> own;

void passSound(int frames) {
    if (options.video.kind != VideoKind::kMkv) {
        encoderSound(reinterpret_cast<const uint8_t*>(decoded.data()), frames);
        return;
    }
    own.clear();
    soundFileTakeOwn(sound, own);
    encoderSound(own.data(), static_cast<int>(own.size() / soundFormBytes(options.video.sound)));
}

// One more piece of the sound: its readings kept, its samples to the
// encoder.
void decodeMore() {
    std::string error;
    int n = soundFileRead(sound, decoded.data(), kDecodeFrames, error);
    if (n <= 0) {
        passSound(0);   // the lossless track's last own samples
        readings.ended = true;
        if (n < 0) failure = error;
        return;
    }
    fileReadingsAdd(readings, decoded.data(), n);
    passSound(n);
}

void decodeUntil(int64_t sample) {
    while (!fileReadingsHave(readings, sample)) decodeMore();
}

int soundReading(uint16_t, int64_t atNs) {
    int64_t sample = fileSampleAt(machineClock, atNs);
    decodeUntil(sample);
    return fileReadingTake(readings, sample);
}

bool stopping() { return finished || endSignal || encoderFailed() || !failure.empty(); }

int keyTest() { return stopping() ? 1 : 0; }

void writeFrame() {
    if (frames.next == 0) {
        // The screen as the mode was entered, in the colours the program
        // gave it before its first figure.
        Surface first = screen;
        first.pixels = firstPixels;
        encoderFrame(first);
    } else {
        encoderFrame(screen);
    }
    ++frames.next;
}

void letSoundTimeRun(FigureClock& c) {
    if (stopping()) {
        c.horizonNs = kFileHorizonEnd;   // draw on until the program tests its key
        return;
    }
    decodeUntil(fileFigureSample(c));
    if (!failure.empty()) {
        c.horizonNs = kFileHorizonEnd;
        return;
    }
    FileStep step = fileTimeStep(frames, readings, c);
    while (frames.next < step.dueUntil) writeFrame();
    // At the end of the sound, the key.
    if (step.end) {
        finished = true;
        return;
    }
    progressAt(static_cast<double>(fileFigureSample(c)) / kSoundFileRate);
}

void say(const std::string& line) {
    progressClear();
    std::fprintf(stderr, "Tonscape: %s\n", shown(line).c_str());
    std::fflush(stderr);
}

double rangeSecondsDone() { return static_cast<double>(fileReadingsEnd(readings)) / kSoundFileRate; }

// The default output, named once the program has read its flags; empty
// with `error` when the file system cannot hold the name.
std::string defaultName(std::string& error) {
    RenderMode m = programMode();
    std::string name = defaultOutput(options.input, modeNameOf(m.paint, m.filled), sameFile);
    // The temporary name beside it has a length of its own: the name alone
    // must fit.
    long most = pathconf(".", _PC_NAME_MAX);
    if (most <= 0) most = NAME_MAX;
    if (static_cast<long>(name.size()) > most) {
        error = "the video's default name " + name + " is longer than this file system allows: give --output=FILE";
        return "";
    }
    return name;
}

// The range of the sound asked for; false with `error` when it starts at
// or past the sound's end.
bool soundRange(std::string& error) {
    if (options.range.start == 0 && options.range.length < 0) return true;
    int r = soundFileRange(sound, options.range.start, options.range.length, error);
    if (r == 0)
        error = options.range.startGiven + " is at or past the end of " + soundFileName(sound) + ", which is " +
                soundFileClock(static_cast<double>(soundFileFramesSkipped(sound)) / kSoundFileRate) + " long";
    return r > 0;
}

// The range's length in seconds, as far as it is known (< 0: not at all).
double rangeSeconds() {
    double whole = soundFileSeconds(sound), from = static_cast<double>(options.range.start) / kSoundFileRate;
    double part = options.range.length >= 0 ? static_cast<double>(options.range.length) / kSoundFileRate : -1;
    if (whole < 0) return part;
    return part >= 0 ? std::min(part, whole - from) : whole - from;
}

// Where the 320 x 200 picture lies in the frame: whole, between bars, or
// filling it with its edges cut off.
PixelRect framePicture() {
    const int w = options.video.width, h = options.video.height;
    return options.range.crop ? pictureCoverRect(w, h) : pictureRect(w, h);
}

// Mode 19 opens the sound and the video: the render's display; -1 ends
// the progress line before the program's banner.
int16_t setVideoMode(int16_t mode) {
    if (mode == kModeDefault) {
        if (finished) progressDone(rangeSecondsDone());
        else progressClear();
        return 1;
    }
    if (mode != kModeMcga256) return 0;
    surfaceCreate(screen, kScreenW, kScreenH);
    surfaceReset(screen);
    firstPixels = screen.pixels;
    std::string error;
    if (options.output.empty()) options.output = defaultName(error);
    bool ok = !options.output.empty();
    const bool lossless = options.video.kind == VideoKind::kMkv;
    if (ok) sound = soundFileOpen(options.input, 2, error, lossless);
    ok = ok && sound && soundRange(error);
    if (ok) {
        if (lossless) options.video.sound = soundFileOwnForm(sound);
        options.video.song = soundFileTags(sound);
        error = outputIsInput(options.output, options.input);
        ok = error.empty();
    }
    int fd = ok ? outputFileCreate(options.output, error) : -1;
    if (fd < 0 || !encoderStart(fd, options.output, options.video, framePicture(), error)) {
        outputFileDiscard();
        // A signal that ended the wait for the sound is said at the end.
        if (!endSignal) say(error);
        return 0;
    }
    frames.fps = options.video.fps;
    opened = true;
    progressBegin(isatty(STDERR_FILENO), rangeSeconds());
    figureClockStart(machineClock, machineSpeed.load(std::memory_order_relaxed), 0);
    return 1;
}

int64_t seedSeconds() { return options.seed; }

// A signal ends a read from a pipe that does not answer.
int interrupted() { return endSignal ? 1 : 0; }

std::string summary() {
    double seconds = static_cast<double>(fileReadingsEnd(readings)) / kSoundFileRate, took = progressElapsed();
    struct stat st{};
    stat(options.output.c_str(), &st);
    char size[32];
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(st.st_size) / 1e6);
    const std::string pace = progressSpeed(took > 0 ? seconds / took : 0.0) + " real time";
    const VideoSettings& v = options.video;
    return (outputFileReplaces() ? "replaced " : "wrote ") + options.output + " (" + size + "): " +
           soundFileClock(seconds) + " of sound, " + withThousands(frames.next) +
           (frames.next == 1 ? " frame of " : " frames of ") + std::to_string(v.width) + "x" + std::to_string(v.height) +
           " at " +
           std::to_string(v.fps) + " fps, " + encoderCodecs() + "; " +
           withThousands(machineSpeed.load(std::memory_order_relaxed)) + " figures a second, seed " +
           std::to_string(options.seed) + "; in " + soundFileClock(took) + " (" + pace + ")";
}

// After the program: the video completed and put in place, or dropped.
// The process's status.
int endRender(int status) {
    const char* signalName = endSignal == SIGINT ? "SIGINT" : endSignal == SIGTERM ? "SIGTERM" : "SIGHUP";
    if (!opened) {
        if (!endSignal) return status;
        say(std::string("stopped by ") + signalName + " before any sound came: no video was made");
        return 128 + endSignal;
    }
    if (endSignal || !failure.empty() || encoderFailed()) {
        std::string why = failure;
        if (why.empty() && encoderFailed()) encoderFinish(why);
        encoderAbandon();
        outputFileDiscard();
        soundFileClose(sound);
        if (endSignal) {
            say(std::string("stopped by ") + signalName + ": no video was made; the unfinished file is removed" +
                (outputFileReplaces() ? " and the earlier " + options.output + " is as it was" : ""));
            return 128 + endSignal;
        }
        say(why + "; no video was made");
        return 1;
    }
    std::string error;
    bool ok = encoderFinish(error) && outputFileCommit(error);
    soundFileClose(sound);
    if (!ok) {
        outputFileDiscard();
        say(error + "; no video was made");
        return 1;
    }
    say(summary());
    return status;
}

}  // namespace

void renderMain(const PlatformArgs& args, int argc, char** argv, int (*program)(int, char**),
                RenderMode (*mode)()) {
    programMode = mode;
    outputGuardDescriptors();
    platformTable.setVideoMode = setVideoMode;
    platformTable.keyTest = keyTest;
    platformTable.reading = soundReading;
    platformTable.clockSeconds = seedSeconds;
    platformTable.letTimeRun = letSoundTimeRun;
    platformTable.frameAtBoundary = nullptr;
    soundFileWaitingWith(say);
    // The platform's options, taken out before the program reads its
    // flags; a bad one ends the run here, before anything is opened.
    options = readRenderOptions(args);
    if (options.status) {
        std::fputs(options.message.c_str(), stderr);
        _exit(options.status);
    }
    if (int status = useSpeedOption(args)) _exit(status);
    if (int status = useGainOption(args)) _exit(status);
    if (machineSpeed.load() == kSpeedMax) {
        std::fputs(kUnpacedRenderRefusal, stderr);
        _exit(2);
    }
    outputGuardSignals();
    soundFileInterruptWith(interrupted);
    int status = program(argc, argv);
    // The program's last write was its banner (flushed): a failed one does
    // not throw the video away (SIGPIPE is ignored), it is said after the
    // video's line.
    int lastError = errno;
    status = endRender(status);
    std::string line;
    if (!standardOutputFlushed(lastError, line)) {
        say(line);
        if (status == 0) status = 1;
    }
    std::fflush(stderr);
    _exit(status);
}

}  // namespace tonscape
