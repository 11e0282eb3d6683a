// FFmpeg's log and error texts (media.h).
#include "media/media.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#include <cstdio>

namespace tonscape {

// Sets FFmpeg's log level, one setting for the whole process, and turns its error codes and a
// SoundForm into text or byte counts, keeping no state of its own.
void mediaQuiet() { av_log_set_level(AV_LOG_QUIET); }

std::string mediaErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int soundFormBytes(const SoundForm& form) {
    // The container size counts, not `bits`: 24-bit sound in 32-bit samples with 6 channels takes
    // 4 * 6 = 24 bytes.
    return av_get_bytes_per_sample(static_cast<AVSampleFormat>(form.format)) * form.channels;
}

std::string soundFormWords(const SoundForm& form) {
    const AVSampleFormat f = static_cast<AVSampleFormat>(form.format);
    const bool real = f == AV_SAMPLE_FMT_FLT || f == AV_SAMPLE_FMT_DBL;
    char rate[32];
    // Whole kilohertz print as an integer (48000: "48 kHz"), others with their decimals (44100:
    // "44.1 kHz").
    if (form.rate % 1000 == 0) std::snprintf(rate, sizeof rate, "%d kHz", form.rate / 1000);
    else std::snprintf(rate, sizeof rate, "%g kHz", form.rate / 1000.0);
    std::string channels = form.channels == 1   ? "mono"
                           : form.channels == 2 ? "stereo"
                                                : std::to_string(form.channels) + " channels";
    return std::to_string(form.bits) + "-bit" + (real ? " float " : " ") + rate + ", " + channels;
}

}  // namespace tonscape
