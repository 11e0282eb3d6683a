// The desktop's options as `tonscape --help` lists them, after the
// program's help screen.
#include "desktop/desktop.h"

namespace tonscape {

// Holds one block of plain text and parses nothing: the compiler joins the adjacent literals, so
// each line carries its own newline and its own padding to the description column. Its figures are
// typed by hand and follow no constant, so a change elsewhere must be repeated here; the 559
// beside mic, for instance, is kDefaultPort in inputs.cpp.
const char kDesktopOptionsHelp[] =
    "  --speed=N            N figures a second, 100 to 100000000 (default 3000)\n"
    "  --speed=max          unpaced, as fast as the machine draws (a full-screen\n"
    "                       strobe in Grafitti and Concrete Jungle)\n"
    "  Ctrl+F12, Ctrl+F11   in the window: the speed a step up or down\n"
    "  --input=music        the music playing: the monitor of the default output\n"
    "  --input=mic          the default capture source (as -p559)\n"
    "  --input=NAME         a sound source by its name or a part of its name or\n"
    "                       description (--list-inputs lists them)\n"
    "  --input=FILE         a sound file (- reads standard input), played and\n"
    "                       pictured; its end ends the run\n"
    "  --input-format=R:B:C the FILE is raw sound (a player's FIFO) at R frames a\n"
    "                       second of B bits (8, 16, 32 or f) in C channels:\n"
    "                       pictured, not played\n"
    "  --list-inputs        the sound sources with their -P numbers\n";

}  // namespace tonscape
