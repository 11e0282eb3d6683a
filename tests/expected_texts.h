// The texts the program must print, written out once for every test that
// checks them (the program's tests and the parser's fuzz target), apart from
// the program's own copy.
#pragma once

namespace expected {

inline constexpr char kHelp[] =
    "Tonscape  - THE VISUAL ART OF SOUND\n\n"
    "Syntax: Tonscape [-flags]\n"
    "  Note: - or / are valid flag characters.  Case ignored.\n\n"
    "    Flag       Value\n"
    "    --------------------------------------------------------\n"
    "    -Pnnn      ADC input port address (appended with h for\n"
    "                 hex, otherwise decimal).\n"
    "    -R         Rectangle mode (default).\n"
    "    -E         Ellipse mode.\n"
    "    -G         Grafitti mode (inspired by Los Angeles).\n"
    "    -J         Concrete Jungle mode.\n"
    "    -Fn        Fill mode.  0 for nofill, 1 for fill (default).\n"
    "    -? or -h   This help screen.\n"
    "    --------------------------------------------------------\n\n"
    "Example: Tonscape -p24fh -e -f1\n";
inline constexpr char kBanner[] = "Tonscape - The Visual Art of Sound.\n";
inline constexpr char kFillError[] = "Tonscape ERROR:  -f0 or -f1 only.\n";
// The bad-flag message is these two around the flag's characters.
inline constexpr char kBadFlag[] = "Tonscape ERROR:  Bad command line flag ";
inline constexpr char kBadFlagEnd[] = " used.\n";

}  // namespace expected
