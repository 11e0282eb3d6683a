// A video file written through FFmpeg's libraries: pictures as 32-bit
// pixels (0x00RRGGBB, bgr0 in memory) and the sound as interleaved
// samples of the settings' form (stereo 16-bit at 48 kHz for .mp4 and
// .webm; for .mkv any form, kept as it is), encoded and muxed as the
// file's extension says, with the song's tags and cover. Synchronous: one thread (the render's encoder thread) makes every
// call; the codecs may run threads of their own.
#pragma once
#include <cstdint>
#include <string>

#include "machine/video_options.h"
#include "media/media.h"

namespace tonscape {

struct VideoSettings {
    VideoKind kind = VideoKind::kMp4;
    int width = 1440, height = 1080;
    int fps = 60;
    VideoQuality quality;
    SoundForm sound;       // what videoFileSound is given
    SongTags song;         // written into the file's tags, the cover as its attached picture
};
struct VideoFile;
// Writes the video into the empty file open on `fd` (read and write, as
// media/output_file.h creates it; it stays the caller's), never opening it
// by a name, and writes the header. nullptr on failure, with `error` one
// line (no "Tonscape: " before it) that calls the file `name`.
VideoFile* videoFileOpen(int fd, const std::string& name, const VideoSettings& settings, std::string& error);
// The pixel values the canvas takes for 256 colours 0x00RRGGBB: the
// colours themselves for an RGB encoder; for a yuv420p one each colour's
// BT.709 Y, Cb and Cr packed as 0x00YYUUVV, so that a scaler blending byte
// lane by byte lane blends the planes' values, and no conversion pass over
// the whole picture is needed.
void videoFilePixels(const VideoFile* v, const uint32_t rgb[256], uint32_t out[256]);
// The next frame's pixels: width x height, `pitch` pixels a row, black
// where nothing is drawn, as the last frame left them otherwise. Write
// it, call videoFileCanvasRows for every band of rows once it is done
// (from any thread, the bands apart), then videoFileFrame.
uint32_t* videoFileCanvas(VideoFile* v, int& pitch);
// Rows y0 to y1 - 1 of the canvas (both even) are final: into the
// encoder's planes when it takes Y, Cb, Cr.
void videoFileCanvasRows(VideoFile* v, int y0, int y1);
bool videoFileFrame(VideoFile* v, std::string& error);
// Sound, in order, as it comes (any number of frames of the settings' form).
bool videoFileSound(VideoFile* v, const uint8_t* samples, int frames, std::string& error);
// Drains the encoders and writes the index: the file is complete.
bool videoFileFinish(VideoFile* v, std::string& error);
// Frees everything (the file stays as it is).
void videoFileClose(VideoFile* v);

// Bytes written so far, and the encoders' settings in words (for the
// summary: "H.264 crf 23 veryfast, AAC 160 kb/s").
int64_t videoFileBytes(const VideoFile* v);
std::string videoFileCodecs(const VideoFile* v);

}  // namespace tonscape
