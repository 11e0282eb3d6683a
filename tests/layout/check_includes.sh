#!/bin/sh
# The tree is the architecture: the program reaches the machine only through
# platform.h, the shared machine knows no platform, and no platform includes
# another's headers. Prints each offending line; status 1 if there is any.
set -u
src="$1/src"
bad=0
check() {  # folder, pattern of includes it must not have
  for f in "$src"/$1; do
    [ -f "$f" ] || continue
    [ "$f" = "$src/main.cpp" ] && continue  # the process's entry picks a platform
    hits=$(grep -n -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($2)" "$f") || continue
    echo "$hits" | sed "s#^#${f#"$src"/}:#"
    bad=1
  done
}
platforms="desktop|tty|web|render"
# The program: its own headers and the seam only.
check '*.cpp' "machine/|media/|$platforms/|SDL|emscripten|libav|libsw"
check '*.h' "machine/|media/|$platforms/|SDL|emscripten|libav|libsw"
# The shared machine: the standard library and itself.
check 'machine/*' "($platforms)/|media/|SDL|emscripten|libav|libsw|tonscape.h"
# Sound and video files through FFmpeg, for the desktop and the render:
# the machine and itself, no platform.
check 'media/*' "($platforms)/|SDL|emscripten|tonscape.h"
# Each platform: itself, the machine, the seam; never another platform.
# FFmpeg only through media/ (the desktop) or there and here (the render).
# The desktop's two displays, the window (desktop/) and the terminal
# display (tty/), meet in desktop/host.h alone: the terminal display knows
# no SDL and no other desktop header, the window no header of tty/.
check 'desktop/*' "(tty|web|render)/|emscripten|libav|libsw"
check 'tty/*' "desktop/[^h]|desktop/h[^o]|(web|render|media)/|SDL|emscripten|libav|libsw"
check 'web/*' "(desktop|render|media)/|SDL|libav|libsw"
check 'render/*' "(desktop|web)/|SDL|emscripten"
[ "$bad" = 0 ] && echo "layout: every include is within its folder's reach"
exit "$bad"
