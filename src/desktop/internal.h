// What the desktop platform's modules share among themselves; the program
// never sees this (it sees platform.h only).
//
// Threads. The process's main thread serves the display (machine.cpp's
// service loop, video.cpp, events.cpp): the window, its events, the
// frames. The machine thread runs the program and everything it calls: the
// drawing operations (machine/graphics.cpp), kbhit and inp. The sound has a
// worker of its own (audio.cpp), the terminal a thread of its own
// (terminal.cpp), and our warnings a writer (quiet.cpp). The machine never
// waits for the others but for bounded hand-overs when the display opens and
// closes; they never wait for the machine.
#pragma once
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

#include "desktop/desktop.h"
#include "desktop/host.h"
#include "machine/geometry.h"
#include "machine/graphics.h"
#include "machine/platform_options.h"
#include "machine/ring.h"
#include "machine/speed.h"

union SDL_Event;

namespace tonscape {

// Once SDL captures through ALSA: ALSA's own messages (overruns and the
// like) go nowhere instead of to the terminal.
void silenceAlsa();

// Sound capture (audio.cpp); its own worker thread makes every SDL audio
// call, so none of these waits for the sound server.
// The reading of the input `port` names at `atNs` on the monotonic clock
// (kReadNow: now); the machine's inp. From the machine thread.
int audioReading(uint16_t port, int64_t atNs);
// A capture hands over interleaved 16-bit little-endian stereo at 48 kHz,
// whatever the source's own channels: the sound server makes a mono source
// stereo at its level, and the two are averaged here into readings, as a
// render reads a file. (Asked for mono, PipeWire's pulse server sums the
// channels of a stereo source instead of averaging them: twice the level.)
constexpr int kCaptureChannels = 2;
// One delivery of such frames into `ring` (from the capture's thread).
void captureDeliver(CaptureRing& ring, const uint8_t* frames, size_t bytes, int64_t nowNs);
// From then on the readings are of the sound server's source `name` (empty:
// the monitor of the default output), whatever the port; `label` names it
// in messages. Before the program starts.
void audioChooseSource(const std::string& name, const std::string& label);
// SDL reported SDL_AUDIODEVICEREMOVED for the capture device `which` (its
// event's `which`); from the main thread.
void audioDeviceRemoved(uint32_t which);
// The display is given back: the device is closed, waiting for it 100 ms at
// most (a sound server that does not answer keeps it; the process ends
// regardless). From the machine thread, once.
void audioShutdown();
// The hints SDL's audio reads (names for the mixers, monitors listed). Set
// from the main thread before the window opens as well, so that the sound
// worker's setting them later changes nothing the main thread may be
// reading (SDL's hints have no lock).
void audioHints();

// The window and its frames (video.cpp); main thread only.
// Opens the window (hidden until sized, then shown); false when there is
// no display, after saying why on stderr.
bool videoOpen();
void videoClose();
// One frame now, if the window shows anything and the newest frame (or a
// repaint the window needs) has anything new to show: only what changed is
// scaled and sent. kAtBlank when presenting it waited for the display's
// vertical blank (a renderer with vsync); the caller keeps to the refresh
// interval itself otherwise.
enum class Shown { kNothing, kShown, kAtBlank };
Shown videoFrame();
int64_t videoFrameIntervalNs();
// The window's size changed, or it needs its picture placed or painted
// again (it was exposed, the renderer lost its textures).
void videoGeometryChanged();
void videoDisplayChanged();
void videoToggleFullScreen();
// The window's title follows the machine's speed and the program's mode.
void videoShowSpeed();
// The pointer moved over the window: shown, and hidden again after a while
// still (videoPointerTick, at every turn of the main thread's loop).
void videoPointerMoved(int x, int y);
void videoPointerTick();
// The window moved: the pointer's next position in it is no move of its own.
void videoPointerAnchor();
// The picture on screen as two PNG files in the user's pictures folder
// (screenshot.cpp); what is written is said in one line. The window's
// thread only copies the frame: the rest is done on a thread of its own.
void videoScreenshot();
// The user's folder XDG_<WHICH>_DIR ("PICTURES", "VIDEOS"), as xdg-user-dir
// finds it (the environment, then user-dirs.dirs); "." when it names no
// folder there is.
std::string userFolder(const char* which);

// The window's options, read from the command line before the program
// starts; the main thread reads them as it opens the window.
struct WindowOptions {
    bool fullScreen = false;   // --fullscreen
    PixelSize size;            // --window=WxH; 0 x 0: the default size
    int screen = -1;           // --screen=N; -1: the first
    bool onTop = false;        // --on-top
};
extern WindowOptions windowOptions;
// Reads them (window_options.cpp): -1 to go on; else the run ends with that
// status, after --list-screens (0, or 1 without a display) or a bad value
// (2, its line said), before any window opens.
int readWindowOptions(const PlatformArgs& args);
// SDL's video started as the window wants it (the drivers tried, in their
// order); false after saying nothing, with SDL_GetError's reason kept.
bool videoStart();
// Why it did not start, in words.
std::string videoStartFailure();
// `--list-screens`: the displays, one a line, on standard output; and
// whether display `n` exists (call videoStart first).
std::string screenListText();
int screenCount();

// A recording of the live run (record.cpp). The machine thread reads the
// options before the program starts (the line for a bad one, or empty),
// begins --record's recording as the mode is entered (at `startNs` of the
// machine's time), takes its frames at each letting of time (recordFrames:
// true when it moved the horizon on to the next frame's time, and the
// machine draws on without sleeping; else the horizon it may move to is
// recordHorizon's), and ends it when the program has ended (the file
// completed and said). Ctrl+Shift+F5 (the main thread) asks for one to
// start or stop at the machine's next tick. The threads that deliver sound
// hand over every delivery: `frames` of 16-bit stereo, the first of them
// frame `first` of the source's count (inputSoundIndex's).
std::string readRecordOptions(const PlatformArgs& args);
void recordBegin(int64_t startNs);
bool recordFrames(FigureClock& clock, int64_t liveNs);
int64_t recordHorizon(int64_t liveNs);
void recordEnd();
void recordToggle();
bool recording();
void recordSound(const void* stereo16, int frames, int64_t first);
// A signal ends the process before the recording could be completed: its
// unfinished file is removed (async-signal-safe, from anywhere).
void recordDiscardNow();
// The source's frame heard at `atNs` (its count of delivered frames: the
// capture ring's, or the sound file's), -1 for none (raw PCM).
int64_t inputSoundIndex(int64_t atNs);
int64_t audioSoundIndex(int64_t atNs);
int64_t fileSoundIndex(int64_t atNs);
// The title has something new to say (from the machine thread).
void titleChanged();

// The mode's name for the title ("Ellipse"), as the program runs now;
// from any thread.
const char* modeName();

// Events and keys (events.cpp); main thread only.
// Sets up which events SDL keeps; call once the video is up.
void eventsBegin();
// Takes one event: keys, the close button, clicks, size changes.
void eventsHandle(const SDL_Event& event);

}  // namespace tonscape
