// Names as messages show them: what a terminal would act on is escaped,
// every other character (UTF-8 included) is left as it is.
#include <gtest/gtest.h>

#include "machine/shown.h"

using tonscape::shown;

TEST(Shown, ControlCharactersAndBadBytesEscapedTextKept) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"song.flac", "song.flac"},
        {"Été – 夏 🎵.mp3", "Été – 夏 🎵.mp3"},
        {"a\x1b]0;owned\x07z", "a\\x1B]0;owned\\x07z"},
        {"two\nlines\tand\rback\\slash", "two\\nlines\\tand\\rback\\\\slash"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7F"},
        // C1 controls as UTF-8 (CSI is U+009B) and as lone bytes.
        {"csi\xc2\x9b" "2J", "csi\\xC2\\x9B2J"},
        {"lone\x9b" "2J", "lone\\x9B2J"},
        // Ill-formed UTF-8: overlong, surrogate, cut short, past U+10FFFF.
        {"\xc0\xaf", "\\xC0\\xAF"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"end\xe2\x82", "end\\xE2\\x82"},
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.in), c.out) << c.out;
}
