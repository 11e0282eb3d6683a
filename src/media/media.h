// What the media files share: FFmpeg's own log kept off standard error,
// and its error codes in words. Any thread.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tonscape {

// FFmpeg's libraries print nothing (standard error carries our lines only).
void mediaQuiet();
// An FFmpeg error code (AVERROR) as text: "Invalid data found when processing input".
std::string mediaErrorText(int code);

// A song's tags and cover, as its sound file carries them and a video
// keeps them.
struct SongTags {
    std::vector<std::pair<std::string, std::string>> tags;   // "title", "artist", "album", "date": those given
    std::string cover;       // the cover picture's bytes, JPEG or PNG; empty: none
    bool coverPng = false;
    int coverWidth = 0, coverHeight = 0;
};

// Sound samples as a file holds them: interleaved, `format` FFmpeg's
// sample format (packed), `bits` those that count (24 of a 32-bit sample
// for 24-bit sound), `layout` the channels' mask (0: in their default
// order).
struct SoundForm {
    int rate = 48000;
    int channels = 2;
    int format = 1;          // AV_SAMPLE_FMT_S16
    int bits = 16;
    uint64_t layout = 0;
};
int soundFormBytes(const SoundForm& form);   // bytes of one interleaved frame
// "24-bit 96 kHz, 6 channels", "32-bit float 44.1 kHz, stereo": for the summary.
std::string soundFormWords(const SoundForm& form);

}  // namespace tonscape
