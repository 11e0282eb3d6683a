// A still picture as PNG, through FFmpeg's encoder: the screenshot's.
// Any thread; nothing shared.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tonscape {

// `w` x `h` pixels 0x00RRGGBB, `pitch` pixels a row, as the bytes of a PNG
// file (8-bit RGB). False with `error` one line when the encoder fails.
bool pngEncode(const uint32_t* pixels, int w, int h, int pitch, std::vector<uint8_t>& png, std::string& error);

}  // namespace tonscape
