#!/bin/sh
# The program as a desktop and Debian see it.
#   package_test.sh desktop BUILD SRC   desktop-file-validate and appstreamcli
#     pass; every command of the desktop entry and its actions is one the
#     program takes (it reaches the display, status 1 without one, where a
#     bad flag gives 2); the metadata's release is the project's version.
#   package_test.sh build BUILD SRC   `make package` makes
#     BUILD/tonscape_VERSION_ARCH.deb.
#   package_test.sh lint BUILD SRC   lintian finds no error or warning; the
#     package's version, dependencies and files.
#   package_test.sh chroot BUILD SRC   on a fresh Debian 12 made by
#     debootstrap (cached in BUILD/debootstrap, so that a second run is
#     quick): `apt-get install ./tonscape_*.deb` brings what it needs,
#     `tonscape -?` prints the help screen with status 0, `man tonscape`
#     finds the page, `apt-get remove tonscape` leaves nothing of it. Status
#     77 (skipped) where debootstrap cannot run: not root, no debootstrap, no
#     mirror. TONSCAPE_DEBIAN_MIRROR names the mirror (default: the one of
#     this machine's sources, else deb.debian.org).
set -eu
mode=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
desktop="$src/data/tonscape.desktop"
metainfo="$build/data/tonscape.metainfo.xml"

fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
deb() { ls "$build"/tonscape_"$version"_*.deb 2>/dev/null | head -n 1; }

case $mode in
desktop)
  out=$(desktop-file-validate "$desktop" 2>&1) || { echo "$out"; fail "desktop-file-validate"; }
  ! printf '%s\n' "$out" | grep -E 'error:|warning:' || fail "desktop-file-validate complains"
  [ -z "$out" ] || echo "$out"
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate --no-net"
  grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" || fail "metadata release is not $version"
  ! grep -n '@[A-Z_]*@' "$metainfo" || fail "placeholders left in the metadata"

  # The main entry and the five modes of the actions, each run as the
  # desktop would run it, without a display.
  execs=$(sed -n 's/^Exec=//p' "$desktop")
  want="tonscape
tonscape -r
tonscape -e
tonscape -e -f0
tonscape -g
tonscape -j"
  [ "$execs" = "$want" ] || fail "desktop commands: $execs"
  printf '%s\n' "$execs" | while read -r _ args; do
    status=0
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 "$build/src/tonscape" $args \
      >/dev/null 2>&1 </dev/null || status=$?
    [ "$status" -eq 1 ] || fail "tonscape $args: status $status, want 1 (no display)"
  done
  ;;

build)
  rm -f "$build"/tonscape_*.deb
  make -s -C "$src" package BUILD_DIR="$build" PACKAGE_BUILD_DIR="$build-package" >"$build/package.log" 2>&1 ||
    { cat "$build/package.log"; fail "make package"; }
  [ -n "$(deb)" ] || { cat "$build/package.log"; fail "no $build/tonscape_${version}_ARCH.deb"; }
  ;;

lint)
  pkg=$(deb)
  [ -n "$pkg" ] || fail "no package in $build (package.build makes it)"
  # Root may run lintian, and is told it once on standard error.
  lintian --pedantic --fail-on error,warning "$pkg" 2>&1 | grep -v 'running with root privileges' || true
  lintian --fail-on error,warning "$pkg" >/dev/null 2>&1 || fail "lintian: errors or warnings"
  [ "$(dpkg-deb -f "$pkg" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$pkg" Version)"
  depends=$(dpkg-deb -f "$pkg" Depends)
  for d in libc6 libsdl2-2.0-0 libstdc++6; do
    printf '%s\n' "$depends" | grep -q "\\b$d\\b" || fail "Depends has no $d: $depends"
  done
  files=$(dpkg-deb -c "$pkg" | awk '{print $NF}' | grep -v '/$')
  for f in bin/tonscape share/man/man1/tonscape.1.gz share/applications/tonscape.desktop \
    share/metainfo/tonscape.metainfo.xml share/icons/hicolor/48x48/apps/tonscape.png \
    share/icons/hicolor/128x128/apps/tonscape.png share/icons/hicolor/256x256/apps/tonscape.png \
    share/doc/tonscape/copyright share/doc/tonscape/changelog.gz; do
    printf '%s\n' "$files" | grep -qx "\\./usr/$f" || fail "package has no /usr/$f"
  done
  echo "$(basename "$pkg"): $(stat -c %s "$pkg") bytes; Depends: $depends"
  ;;

chroot)
  [ "$(id -u)" -eq 0 ] || skip "the Debian 12 install test needs root (debootstrap, chroot)"
  command -v debootstrap >/dev/null || skip "no debootstrap (scripts/install-deps.sh --test installs it)"
  command -v unshare >/dev/null || skip "no unshare"
  pkg=$(deb)
  [ -n "$pkg" ] || fail "no package in $build (package.build makes it)"
  mirror=${TONSCAPE_DEBIAN_MIRROR:-$(grep -hoE 'https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1 | tr -d ' ')}
  mirror=${mirror:-http://deb.debian.org/debian}
  cache="$build/debootstrap"
  base="$cache/bookworm"
  mkdir -p "$cache/archives"

  # The fresh system, made once: a minimal Debian 12 with man-db, as on a
  # user's machine where man pages are read.
  if [ ! -f "$base/.complete" ]; then
    rm -rf "$base"
    echo "debootstrap: a minimal Debian 12 from $mirror into $base (once)"
    debootstrap --variant=minbase --include=man-db bookworm "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
      { tail -n 20 "$cache/debootstrap.log"; skip "debootstrap could not make a Debian 12 from $mirror"; }
    security=$(printf '%s\n' "$mirror" | sed 's|/debian/*$|/debian-security|')
    printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s bookworm-security main\n' \
      "$mirror" "$mirror" "$security" >"$base/etc/apt/sources.list"
    rm -rf "$base/var/cache/apt/archives"/*.deb
    touch "$base/.complete"
  fi

  # Each run on a copy, the package files apt fetches kept between runs.
  root="$cache/run"
  rm -rf "$root"
  cp -a "$base" "$root"
  # Never a removal through a mount that is still there.
  cleanup() {
    if mountpoint -q "$root/proc" || mountpoint -q "$root/var/cache/apt/archives"; then
      echo "left $root in place: something is still mounted in it"
    else
      rm -rf "$root"
    fi
  }
  trap cleanup EXIT
  cp "$pkg" "$root/tmp/"
  # A private mount namespace, where there is one: its mounts end with the
  # test, whatever happens. Inside a chroot (no mount at /) there is none:
  # then the mounts are undone on the way out.
  status=0
  if unshare --mount --propagation private true 2>/dev/null; then
    unshare --mount --propagation private "$0" inside "$build" "$src" "$root" "$cache" "$(basename "$pkg")" || status=$?
  else
    "$0" inside "$build" "$src" "$root" "$cache" "$(basename "$pkg")" unmount || status=$?
  fi
  exit "$status"
  ;;

inside)
  root=$4
  cache=$5
  name=$6
  if [ "${7:-}" = unmount ]; then
    trap 'umount "$root/var/cache/apt/archives" 2>/dev/null; umount "$root/proc" 2>/dev/null' EXIT
  fi
  mount -t proc proc "$root/proc"
  mount --bind "$cache/archives" "$root/var/cache/apt/archives"
  inroot() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
  # A user, not root, runs the program and reads its page (and, unlike root,
  # leaves no formatted copy in man's cache).
  asuser() { chroot --userspec=65534:65534 "$root" env -i PATH=/usr/bin:/bin HOME=/tmp LC_ALL=C.UTF-8 "$@"; }
  apt() { inroot apt-get -o DPkg::Lock::Timeout=900 -y -qq "$@" >"$root/tmp/apt.log" 2>&1; }
  log="$root/tmp/apt.log"
  inroot find / -xdev -path /proc -prune -o -print | sort >"$root/tmp/before"

  apt update || { cat "$log"; skip "the mirror did not answer apt-get update"; }
  apt install --no-install-recommends "/tmp/$name" || { cat "$log"; fail "apt-get install ./$name"; }
  inroot dpkg-query -W -f='${Status}\n' tonscape | grep -qx "install ok installed" || fail "tonscape is not installed"
  echo "apt-get install ./$name: $(grep -c '^Setting up' "$log") packages set up"

  status=0
  asuser tonscape -? >"$root/tmp/help" 2>"$root/tmp/help.err" || status=$?
  [ "$status" -eq 0 ] || fail "tonscape -? gave status $status: $(cat "$root/tmp/help.err")"
  [ "$(head -n 1 "$root/tmp/help")" = "Tonscape  - THE VISUAL ART OF SOUND" ] || fail "help screen: $(head -n 1 "$root/tmp/help")"
  [ "$(tail -n 1 "$root/tmp/help")" = "Example: Tonscape -p24fh -e -f1" ] || fail "help screen ending"
  [ ! -s "$root/tmp/help.err" ] || fail "tonscape -? wrote to standard error: $(cat "$root/tmp/help.err")"

  page=$(asuser man -w tonscape 2>&1) || true
  [ "$page" = /usr/share/man/man1/tonscape.1.gz ] || fail "man -w tonscape: $page"
  asuser env MANWIDTH=80 man tonscape 2>/dev/null | grep -q "tonscape - turn live sound into moving pictures" ||
    fail "man tonscape does not show the page"

  inroot dpkg -L tonscape | sort >"$root/tmp/owned"
  apt remove tonscape || { cat "$log"; fail "apt-get remove tonscape"; }
  state=$(inroot dpkg-query -W -f='${db:Status-Abbrev}' tonscape 2>/dev/null) || true
  case $state in "" | un*) ;; *) fail "dpkg still has tonscape after remove: $state" ;; esac
  # Nothing of it left: what it brought is gone, but for folders that were
  # there before or that other packages own; no path anywhere has its name.
  comm -23 "$root/tmp/owned" "$root/tmp/before" | while IFS= read -r f; do
    [ "$f" != /. ] && [ -e "$root$f" ] || continue
    [ -d "$root$f" ] && inroot dpkg -S "$f" >/dev/null 2>&1 && continue
    fail "left after apt-get remove: $f"
  done
  left=$(inroot find / -xdev -path /proc -prune -o -path /tmp -prune -o -name '*tonscape*' -print)
  [ -z "$left" ] || fail "left after apt-get remove: $left"
  echo "in a fresh Debian 12: installed, help screen, man page, removed without a trace"
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
echo ok
