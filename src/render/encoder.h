// The render's encoder thread. The main thread runs the machine and hands
// over, in time order, snapshots of the screen (its 320 x 200 indices and
// palette: 65 KB, one copy) and the sound as it is decoded; this thread
// scales each snapshot with the desktop's look (machine/scale.h), and
// encodes and muxes both (media/video_file.h). The scaling and the planes'
// conversion are split in bands of rows over helper threads, one a core
// the process may use (up to 8): at 4K they are more than one core's work. A short queue between them
// keeps memory flat: the main thread waits when the encoder is behind.
#pragma once
#include <cstdint>
#include <string>

#include "machine/geometry.h"
#include "machine/surface.h"
#include "media/video_file.h"

namespace tonscape {

// Starts the video in the file open on `fd` (errors name `name`) and the
// thread; the screen is scaled to `picture` in the frame (which may reach
// past the frame's edges: those pixels are cut). false with `error`, one
// line.
bool encoderStart(int fd, const std::string& name, const VideoSettings& settings, PixelRect picture,
                  std::string& error);
// The screen as it is now, as the next frame.
void encoderFrame(const Surface& screen);
// The next frames of the sound track, of the settings' form.
void encoderSound(const uint8_t* samples, int frames);
// True once the encoder has failed (a full disk, say): the render should
// end; encoderFinish says why.
bool encoderFailed();
// Everything handed over is encoded and the file completed (finish) or
// dropped unfinished (abandon); the thread has ended. false with `error`.
bool encoderFinish(std::string& error);
void encoderAbandon();
// Bytes the file has so far, and its codecs in words, for the summary.
int64_t encoderBytes();
std::string encoderCodecs();

}  // namespace tonscape
