#!/bin/sh
# Installs the Debian packages Tonscape needs: to build and run it, or with
# --test, also to build and run every test and benchmark; with --web, only
# what `make web` needs. Quiet and quick when everything is already there.
set -eu

# FFmpeg's libraries: the one executable renders sound files to video too.
# libpulse: the sound server's sources by name, the music, a file's playback.
build_pkgs="cmake g++ make pkg-config libsdl2-dev dpkg-dev libpulse-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev zlib1g-dev"
test_pkgs="googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev
  xvfb x11-utils xdotool imagemagick pulseaudio pulseaudio-utils sox python3
  libsdl2-gfx-dev libcairo2-dev man-db openbox
  lintian desktop-file-utils appstream debootstrap"
# The Wayland and PipeWire rig: a headless compositor with Xwayland, its
# screenshots and keys; PipeWire with its session manager (which needs a
# session bus) and pipewire-pulse; Mesa's software GL for the renderer path.
test_pkgs="$test_pkgs sway grim wtype xwayland pipewire pipewire-pulse pipewire-bin wireplumber dbus-daemon
  libgl1-mesa-dri libegl-mesa0 libglx-mesa0"
# The render's tests and benchmark: ffmpeg and ffprobe read back what it
# wrote; GNU time takes a process's peak memory.
test_pkgs="$test_pkgs ffmpeg time"
# The terminal display's tests: real terminal emulators (xterm for sixel,
# kitty, on Mesa under Xvfb) and a headless one (pyte) for the blocks.
test_pkgs="$test_pkgs xterm kitty python3-pyte"
# The page's build and its tests in a real browser.
test_pkgs="$test_pkgs emscripten chromium"

pkgs=$build_pkgs
[ "${1:-}" = "--test" ] && pkgs="$build_pkgs $test_pkgs"
[ "${1:-}" = "--web" ] && pkgs="cmake make emscripten"

missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
  if ! command -v sudo >/dev/null 2>&1; then
    # A Debian installed with a root password has no sudo.
    echo "install-deps: these packages are missing:${missing}" >&2
    echo "install-deps: installing them needs root, and there is no sudo: run  su -c '$0${1:+ $1}'  once, then this again" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: updating the package lists (apt-get update)" >&2
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq >/dev/null
# On a fresh machine the test packages bring a few hundred others: say how
# many before the long quiet install.
# shellcheck disable=SC2086
count=$(apt-get install -s --no-install-recommends $missing 2>/dev/null | grep -c '^Inst ' || true)
echo "install-deps: installing${missing} with apt-get: ${count:-?} packages in all, quietly; on a fresh machine this takes several minutes" >&2
# shellcheck disable=SC2086
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing >/dev/null
