// Names in messages (shown.h).
#include "machine/shown.h"

#include <cstdint>
#include <cstdio>

namespace tonscape {

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (1 for ASCII), or 0.
size_t sequenceAt(const std::string& s, size_t i, uint32_t& code) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b = byte(i);
    if (b < 0x80) {
        code = b;
        return 1;
    }
    size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    // Keeps only the lead byte's payload bits: 0x7F >> n is 0x1F for two bytes, 0x0F for three,
    // 0x07 for four.
    code = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and what lies past U+10FFFF.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length: E0 80 80 decodes to 0, under the 0x800 a three-byte form must reach, so
    // it is refused.
    if (code < kLeast[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return n;
}

void escape(std::string& out, uint8_t b) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    out += hex;
}

}  // namespace

std::string shown(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        size_t n = sequenceAt(text, i, code);
        if (n == 0) {
            // Consumes one byte only, so decoding resumes at the next: E2 followed by A gives \xE2
            // and then a plain A.
            escape(out, static_cast<uint8_t>(text[i++]));
            continue;
        }
        // The backslash is doubled so that a literal \n in the text stays distinct from an escaped
        // newline.
        if (code == '\n' || code == '\t' || code == '\r' || code == '\\') {
            out += '\\';
            out += code == '\n' ? 'n' : code == '\t' ? 't' : code == '\r' ? 'r' : '\\';
        } else if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            // Escapes the encoded bytes, not the code point: U+0085 is stored as C2 85 and becomes
            // \xC2\x85.
            for (size_t k = 0; k < n; ++k) escape(out, static_cast<uint8_t>(text[i + k]));
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

}  // namespace tonscape
