// Text from outside the program (a file's name, a sound source's name, a
// file's tags) as a message prints it: control characters and bytes that
// are not UTF-8 written as escapes, so that a name holding a terminal's
// escape sequences shows as text and cannot move the cursor, change the
// title or rewrite what is on the screen. Pure C++, any thread.
#pragma once
#include <string>

namespace tonscape {

// "\n", "\t", "\r" and "\\" for those, "\xHH" for any other C0 or C1
// control character, DEL, and each byte of an ill-formed UTF-8 sequence;
// everything else as it is. So a name with no such character is unchanged.
std::string shown(const std::string& text);

}  // namespace tonscape
