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
#include "machine/graphics.h"
#include "machine/ring.h"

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
// The window's title follows the machine's speed.
void videoShowSpeed();

// Events and keys (events.cpp); main thread only.
// Sets up which events SDL keeps; call once the video is up.
void eventsBegin();
// Takes one event: keys, the close button, clicks, size changes.
void eventsHandle(const SDL_Event& event);

}  // namespace tonscape
