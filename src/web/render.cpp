// The page's render: the program on the chosen sound file's time, as the
// desktop's render runs it (machine/file_time.h), its frames scaled with the
// desktop's look (machine/scale.h) and handed to the page, which encodes and
// muxes them in the browser (render.mjs). The page decodes the sound and
// hands it over as the machine needs it; nothing here waits for a clock.
//
// The web platform's seam (audio.cpp, clock.cpp, video.cpp) asks
// webRendering() at its few calls that differ: the reading is the file's at
// the figure's due time instead of the capture's now, the time runs on the
// file's frames instead of the browser's clock, and the key test ends the
// run at the sound's end (or the page's Cancel). The readings are decoded
// ahead to the horizon when time is let run, so that a reading never waits
// for the page: only the key test and letTimeRun give the browser a turn,
// as live.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/file_time.h"
#include "machine/geometry.h"
#include "machine/graphics.h"
#include "machine/machine.h"
#include "machine/scale.h"
#include "machine/speed.h"
#include "platform.h"
#include "web/internal.h"

namespace tonscape {

namespace {

constexpr int kDecodeFrames = 4096;   // the sound asked of the page at a time

bool rendering = false;
WebVideo video;
bool finished = false;    // the sound has ended: no more frames
bool stopped = false;     // the page's Cancel, or a failure it has said
FileReadings readings;
FileFrames frames;
int16_t decoded[kDecodeFrames * 2];
std::vector<uint8_t> firstPixels;   // frame 0's pixels: the screen as the mode was entered
ScaleMap map;
uint32_t* canvas = nullptr;         // the frame handed over: RGBX bytes, width x height

// One more piece of the sound from the page; its end, or the page's
// failure (it has said why).
void decodeMore() {
    int n = webRenderSound(decoded, kDecodeFrames);
    if (n <= 0) {
        readings.ended = true;
        if (n < 0) stopped = true;
        return;
    }
    fileReadingsAdd(readings, decoded, n);
}

void decodeUntil(int64_t sample) {
    while (!fileReadingsHave(readings, sample) && !stopped) decodeMore();
}

// The screen, through its palette, as the next frame's RGBX bytes.
void writeFrame() {
    uint32_t colour[256];
    surfacePalette32(screen, colour);
    for (uint32_t& c : colour) c = webRgbx(c);
    // Frame 0 is the screen as the mode was entered, in the colours the
    // program gave it before its first figure.
    const uint8_t* pixels = frames.next == 0 ? firstPixels.data() : screen.pixels.data();
    scaleFrame(map, pixels, colour, canvas, video.width);
    if (webRenderFrame(canvas, video.width, video.height, static_cast<double>(frames.next)) != 0) stopped = true;
    ++frames.next;
}

}  // namespace

bool webRendering() { return rendering; }

void webRenderSet(const WebVideo& v) {
    rendering = true;
    video = v;
}

int16_t webRenderEnter() {
    surfaceCreate(screen, kScreenW, kScreenH);
    surfaceReset(screen);
    firstPixels = screen.pixels;
    const size_t pixels = static_cast<size_t>(video.width) * static_cast<size_t>(video.height);
    canvas = static_cast<uint32_t*>(std::malloc(pixels * sizeof(uint32_t)));
    if (!canvas) {
        webRenderRefuse("cannot make the video: out of memory");
        return 0;
    }
    for (size_t i = 0; i < pixels; ++i) canvas[i] = webRgbx(0);   // the bars: black
    // Cropped, the picture is larger than the frame: only the frame is drawn.
    if (video.range.crop) {
        scaleMapBuild(map, pictureCoverRect(video.width, video.height));
        scaleMapClip(map, {0, 0, video.width, video.height});
    } else {
        scaleMapBuild(map, pictureRect(video.width, video.height));
    }
    if (!webRenderOpen(video.width, video.height, video.fps, video.output.c_str(),
                       static_cast<double>(video.range.start), static_cast<double>(video.range.length),
                       video.range.startGiven.c_str(), video.quality.crf, video.quality.qualityGiven.c_str()))
        return 0;
    frames.fps = video.fps;
    webShowScreen(1);
    figureClockStart(machineClock, machineSpeed.load(std::memory_order_relaxed), 0);
    decodeUntil(0);
    return 1;
}

bool webRenderEnded() { return finished || stopped; }

int webRenderReading() { return fileReadingTake(readings, fileSampleAt(machineClock, figureDueNs(machineClock))); }

void webRenderTimeRun(FigureClock& c) {
    if (webRenderEnded()) {
        c.horizonNs = kFileHorizonEnd;   // draw on until the program tests its key
        return;
    }
    decodeUntil(fileFigureSample(c));
    if (stopped) {
        c.horizonNs = kFileHorizonEnd;
        return;
    }
    FileStep step = fileTimeStep(frames, readings, c);
    while (frames.next < step.dueUntil && !stopped) writeFrame();
    if (step.end || stopped) {
        finished = true;
        c.horizonNs = kFileHorizonEnd;
        return;
    }
    // Every figure due by the horizon reads at most the sample after the
    // horizon's: decoded now, the readings need no turn of the browser.
    decodeUntil(fileSampleAt(c, c.horizonNs) + 1);
}

int64_t webRenderSeed() { return video.seed; }

}  // namespace tonscape

extern "C" {

// The page's Cancel: the run ends at the next key test.
EMSCRIPTEN_KEEPALIVE void webRenderCancel() { tonscape::stopped = true; }

// Frames handed over so far, and the sound's samples the machine has passed.
EMSCRIPTEN_KEEPALIVE double webRenderFramesMade() { return static_cast<double>(tonscape::frames.next); }

}  // extern "C"
