// FFmpeg's log and error texts (media.h).
#include "media/media.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace tonscape {

void mediaQuiet() { av_log_set_level(AV_LOG_QUIET); }

std::string mediaErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace tonscape
