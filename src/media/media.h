// What the media files share: FFmpeg's own log kept off standard error,
// and its error codes in words. Any thread.
#pragma once
#include <string>

namespace tonscape {

// FFmpeg's libraries print nothing (standard error carries our lines only).
void mediaQuiet();
// An FFmpeg error code (AVERROR) as text: "Invalid data found when processing input".
std::string mediaErrorText(int code);

}  // namespace tonscape
