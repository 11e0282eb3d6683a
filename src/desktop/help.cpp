// The desktop's options as `tonscape --help` lists them, after the
// program's help screen.
#include "desktop/desktop.h"

namespace tonscape {

const char kDesktopOptionsHelp[] =
    "  --speed=N            N figures a second, 100 to 100000000 (default 3000)\n"
    "  --speed=max          unpaced, as fast as the machine draws (a full-screen\n"
    "                       strobe in Grafitti and Concrete Jungle)\n"
    "  Ctrl+F12, Ctrl+F11   in the window: twice or half the speed\n";

}  // namespace tonscape
