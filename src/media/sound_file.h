// A sound file decoded through FFmpeg's libraries (libavformat, libavcodec,
// libswresample): any container and codec they read, or the sound track of
// a video, as interleaved signed 16-bit PCM at 48 kHz. One file is read
// from one thread at a time; nothing here starts a thread of its own.
//
// The file is read through its own descriptor as one of the real
// containers of sound and video; nothing it names (a playlist's entries) is
// opened. The errors are one line without a leading "Tonscape: " and
// without a newline, naming the file ("standard input" for "-"; the lines'
// printers escape its control characters):
//   cannot read song.flac: no such file
//   cannot read song.flac: no right to read it
//   song.txt is not sound, or it is damaged (Invalid data found when processing input)
//   clip.mp4 has no sound track
//   list.mp3 is a list of other files (a playlist), not sound: give one of the files it lists
//   song.flac is damaged at 1:23.4 (Invalid data found when processing input)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/media.h"

#include "machine/file_time.h"

namespace tonscape {

constexpr int kSoundFileRate = kFileRate;   // the machine's file time

struct SoundFile;
// Opens a sound file or a video's sound track ("-" reads standard input) and decodes it to interleaved signed
// 16-bit PCM at 48 kHz in `channels` channels (1 = the channels averaged to mono, 2 = stereo). nullptr on failure,
// with `error` one line saying why (no such file / no right to read / not sound or damaged / no sound track).
// `keepOwn`: the decoded samples are also kept as the file gives them, at
// its own rate, depth and channels (soundFileTakeOwn).
SoundFile* soundFileOpen(const std::string& path, int channels, std::string& error, bool keepOwn = false);
// Up to maxFrames frames into out: the number decoded, 0 at the end, -1 on a decoding error (error says it).
int soundFileRead(SoundFile* f, int16_t* out, int maxFrames, std::string& error);
double soundFileSeconds(const SoundFile* f);   // the length, < 0 when unknown (a pipe)
// Only a part of the sound from here on: the first `start` frames (at
// 48 kHz) dropped, decoded as every other, so that what follows is exactly
// what the whole sound has there; then `length` frames at most (-1: to the
// end). 1 when the part starts within the sound; 0 when the sound ends at
// or before `start` (its length is then soundFileFramesSkipped's); -1 on a
// decoding error, with `error`. Right after soundFileOpen only.
int soundFileRange(SoundFile* f, int64_t start, int64_t length, std::string& error);
int64_t soundFileFramesSkipped(const SoundFile* f);

// The song's title, artist, album and date, and its cover picture, as
// far as the file has them.
const SongTags& soundFileTags(const SoundFile* f);
// With keepOwn: the form of the file's own samples (its first decoded
// frame's), and those decoded so far within the range, appended to `out`
// and dropped here. Every frame of the range is given once, in order.
const SoundForm& soundFileOwnForm(const SoundFile* f);
void soundFileTakeOwn(SoundFile* f, std::vector<uint8_t>& out);
void soundFileClose(SoundFile* f);

// The name errors give the file: its path, or "standard input" for "-".
const std::string& soundFileName(const SoundFile* f);
// Frames handed out by soundFileRead so far.
int64_t soundFileFramesRead(const SoundFile* f);
// While `interrupted` returns nonzero, a read waiting for its input (a
// pipe that does not answer) gives up; for every file opened after.
void soundFileInterruptWith(int (*interrupted)());
// A read that has waited a second for its input (an empty pipe, a FIFO with
// no writer) before the first byte says so once through `say`, with
// "waiting for sound on empty.fifo"; for every file opened after.
void soundFileWaitingWith(void (*say)(const std::string& line));
// "1:23.4", "1:02:03.0": a position in the sound, for messages.
std::string soundFileClock(double seconds);

}  // namespace tonscape
