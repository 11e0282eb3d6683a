#!/bin/sh
# The program as a user installs it.
#   install_test.sh install BUILD SRC   `make install PREFIX=...` into a
#     temporary prefix: the binary and the man page land where they belong,
#     man finds the page from PATH, the installed binary's help screen and
#     exit statuses are those documented, and `make uninstall` removes both
#     and the directories the install made, keeps a directory that was there
#     before, and run again says there is nothing to remove and succeeds.
#   install_test.sh man BUILD SRC   the man page: `man --warnings` clean, the
#     usual sections, and every flag of the help screen documented.
#   install_test.sh make BUILD SRC   `make clean` removes every build
#     directory it is given and nothing beside them; `make run` on an
#     up-to-date build prints the program's output and nothing else.
set -eu
mode=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
# The man page as the build made it from docs/tonscape.1, with the
# project's version and date.
page="$build/data/tonscape.1"

fail() { echo "FAIL: $*"; exit 1; }

# The help screen's flags, from the help screen itself: -P -R ... -H.
help_flags() {
  "$1" -? | sed -n 's/^    -\([A-Za-z?]\).*/\1/p' | tr 'a-z' 'A-Z' | sort -u
  "$1" -? | sed -n 's/^    -? or -\([a-z]\) .*/\1/p' | tr 'a-z' 'A-Z'
}

# The rendered man page as plain text.
rendered() { LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -b; }

# make as a user's shell starts it, not as a sub-make of `make test`.
user_make() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make "$@"; }

case $mode in
install)
  root=$(mktemp -d)
  prefix="$root/prefix"
  out=$(mktemp -d)
  # The install writes the build's lists of what it installed: keep those of
  # the user's own `make install`, so that their `make uninstall` still works.
  lists="install_manifest.txt install_dirs.txt"
  for l in $lists; do [ -f "$build/$l" ] && cp "$build/$l" "$out/$l.saved"; done
  restore() {
    for l in $lists; do
      if [ -f "$out/$l.saved" ]; then cp "$out/$l.saved" "$build/$l"; else rm -f "$build/$l"; fi
    done
    rm -rf "$root" "$out"
  }
  trap restore EXIT
  # An empty bin/ that was there before the install (a user's ~/.local/bin).
  mkdir -p "$prefix/bin"

  make -s -C "$src" install PREFIX="$prefix" BUILD_DIR="$build" >"$out/make.log" 2>&1 ||
    { cat "$out/make.log"; fail "make install PREFIX=$prefix"; }
  bin="$prefix/bin/tonscape"
  man1="$prefix/share/man/man1/tonscape.1.gz"
  [ -x "$bin" ] || fail "not installed: $bin"
  [ -f "$man1" ] || fail "not installed: $man1"
  zcat "$man1" | cmp -s - "$page" || fail "installed man page differs from $page"
  # The desktop's files: the entry, the metadata and the icons.
  share="$prefix/share"
  for f in applications/tonscape.desktop metainfo/tonscape.metainfo.xml \
    icons/hicolor/48x48/apps/tonscape.png icons/hicolor/128x128/apps/tonscape.png \
    icons/hicolor/256x256/apps/tonscape.png; do
    [ -s "$share/$f" ] || fail "not installed: $share/$f"
  done
  cmp -s "$share/applications/tonscape.desktop" "$src/data/tonscape.desktop" || fail "installed desktop entry differs"

  # `man tonscape` finds the page of a binary on the PATH.
  found=$(env -u MANPATH PATH="$prefix/bin:$PATH" man -w tonscape) || fail "man -w tonscape"
  [ "$found" = "$man1" ] || fail "man finds $found, not $man1"

  # Help: the whole screen on standard output, status 0.
  status=0
  "$bin" -? >"$out/stdout" 2>"$out/stderr" || status=$?
  [ "$status" -eq 0 ] || fail "help screen exit status $status"
  [ "$(head -n 1 "$out/stdout")" = "Tonscape  - THE VISUAL ART OF SOUND" ] || fail "help screen heading"
  [ "$(tail -n 1 "$out/stdout")" = "Example: Tonscape -p24fh -e -f1" ] || fail "help screen ending"
  [ ! -s "$out/stderr" ] || fail "help screen wrote to standard error"

  # Usage errors: the message, then the help screen, status 2; a missing
  # display: one line on standard error, status 1, nothing on standard output.
  while IFS='|' read -r args want first; do
    status=0
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 "$bin" $args \
      >"$out/stdout" 2>"$out/stderr" </dev/null || status=$?
    [ "$status" -eq "$want" ] || fail "tonscape $args: status $status, want $want"
    if [ "$want" -eq 2 ]; then
      [ "$(head -n 1 "$out/stdout")" = "$first" ] || fail "tonscape $args: first line $(head -n 1 "$out/stdout")"
      grep -q '^Example: Tonscape -p24fh -e -f1$' "$out/stdout" || fail "tonscape $args: no help screen"
    else
      [ ! -s "$out/stdout" ] || fail "tonscape $args: printed on standard output"
      grep -q "^$first" "$out/stderr" || fail "tonscape $args: standard error: $(cat "$out/stderr")"
    fi
  done <<'EOF'
-x|2|Tonscape ERROR:  Bad command line flag -x used.
/Q|2|Tonscape ERROR:  Bad command line flag /q used.
-e -f2|2|Tonscape ERROR:  -f0 or -f1 only.
-j|1|Tonscape: cannot open a display: 
EOF

  make -s -C "$src" uninstall BUILD_DIR="$build" >"$out/make.log" 2>&1 ||
    { cat "$out/make.log"; fail "make uninstall"; }
  [ ! -e "$bin" ] || fail "make uninstall left $bin"
  [ ! -e "$man1" ] || fail "make uninstall left $man1"
  # The directories the install made are gone, the one that was there stays.
  left=$(cd "$prefix" && find . | sort | tr '\n' ' ')
  [ "$left" = ". ./bin " ] || fail "after make uninstall the prefix holds: $left"

  # Again: nothing to remove, and that is no error.
  make -s -C "$src" uninstall BUILD_DIR="$build" >"$out/make.log" 2>&1 ||
    { cat "$out/make.log"; fail "a second make uninstall failed"; }
  grep -q "nothing to remove" "$out/make.log" || fail "a second make uninstall said: $(cat "$out/make.log")"
  ;;

make)
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  for d in b b-asan b-tsan b-package fuzz web; do mkdir -p "$out/$d/sub" && touch "$out/$d/sub/file"; done
  mkdir "$out/b-other"
  user_make -C "$src" clean BUILD_DIR="$out/b" FUZZ_BUILD_DIR="$out/fuzz" WEB_BUILD_DIR="$out/web" >"$out/clean.log" 2>&1 ||
    { cat "$out/clean.log"; fail "make clean"; }
  left=$(cd "$out" && ls | tr '\n' ' ')
  [ "$left" = "b-other clean.log " ] || fail "after make clean: $left"

  # The build is up to date (ctest runs after it): make run says nothing of
  # its own.
  (cd "$src" && user_make run BUILD_DIR="$build" ARGS=-?) >"$out/stdout" 2>"$out/stderr" ||
    { cat "$out/stdout" "$out/stderr"; fail "make run ARGS=-?"; }
  "$build/src/tonscape" -? >"$out/help"
  cmp -s "$out/stdout" "$out/help" || { diff "$out/help" "$out/stdout"; fail "make run printed more than the program"; }
  [ ! -s "$out/stderr" ] || { cat "$out/stderr"; fail "make run wrote to standard error"; }
  ;;

man)
  # Version and date filled in from CMakeLists.txt.
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  [ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
  head -n 2 "$page" | grep -q "^\.TH TONSCAPE 1 \"[A-Z][a-z]* [0-9]\{4\}\" \"Tonscape $version\" " ||
    fail "man page heading: $(sed -n 2p "$page")"
  ! grep -n '@[A-Z_]*@' "$page" || fail "placeholders left in the man page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; fail "man --warnings"; }
  text=$(rendered)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT EXAMPLES; do
    printf '%s\n' "$text" | grep -qx "$section" || fail "no section $section"
  done
  # Each flag of the help screen has an entry in OPTIONS.
  options=$(printf '%s\n' "$text" | sed -n '/^OPTIONS$/,/^EXIT STATUS$/p')
  flags=$(help_flags "$build/src/tonscape")
  [ -n "$flags" ] || fail "no flags read from the help screen"
  for f in $flags; do
    printf '%s\n' "$options" | grep -q "^       -$f\|, -$f" || fail "flag -$f has no entry in OPTIONS"
  done
  # And each exit status the program uses has one in EXIT STATUS.
  statuses=$(printf '%s\n' "$text" | sed -n '/^EXIT STATUS$/,/^ENVIRONMENT$/p')
  for s in 0 1 2; do
    printf '%s\n' "$statuses" | grep -q "^       $s  " || fail "exit status $s undocumented"
  done
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
echo ok
