// A video file written through FFmpeg's libraries: pictures as 32-bit
// pixels (0x00RRGGBB, bgr0 in memory) and the sound as interleaved
// stereo 16-bit PCM at 48 kHz, encoded and muxed as the file's extension
// says. Synchronous: one thread (the render's encoder thread) makes every
// call; the codecs may run threads of their own.
#pragma once
#include <cstdint>
#include <string>

#include "machine/video_options.h"

namespace tonscape {

struct VideoFile;
// Creates `path` (truncating it) and writes the header. nullptr on failure,
// with `error` one line (no "Tonscape: " before it) that calls the file
// `name` (the path a temporary file stands in for).
VideoFile* videoFileOpen(const std::string& path, const std::string& name, const VideoSettings& settings,
                         std::string& error);
// The pixel values the canvas takes for 256 colours 0x00RRGGBB: the
// colours themselves for an RGB encoder; for a yuv420p one each colour's
// BT.709 Y, Cb and Cr packed as 0x00YYUUVV, so that a scaler blending byte
// lane by byte lane blends the planes' values, and no conversion pass over
// the whole picture is needed.
void videoFilePixels(const VideoFile* v, const uint32_t rgb[256], uint32_t out[256]);
// The next frame's pixels: width x height, `pitch` pixels a row, black
// where nothing is drawn, as the last frame left them otherwise. Write
// it, then call videoFileFrame.
uint32_t* videoFileCanvas(VideoFile* v, int& pitch);
bool videoFileFrame(VideoFile* v, std::string& error);
// Sound, in order, as it comes (any number of frames).
bool videoFileSound(VideoFile* v, const int16_t* stereo, int frames, std::string& error);
// Drains the encoders and writes the index: the file is complete.
bool videoFileFinish(VideoFile* v, std::string& error);
// Frees everything (the file stays as it is).
void videoFileClose(VideoFile* v);

// Bytes written so far, and the encoders' settings in words (for the
// summary: "H.264 crf 23 veryfast, AAC 160 kb/s").
int64_t videoFileBytes(const VideoFile* v);
std::string videoFileCodecs(const VideoFile* v);

}  // namespace tonscape
