#!/bin/sh
# The program as a user installs it.
#   install_test.sh install BUILD SRC   `make install PREFIX=...` into a
#     temporary prefix: the binary and the man page land where they belong,
#     man finds the page from PATH, the installed binary's help screen and
#     exit statuses are those documented, and `make uninstall` removes both.
#   install_test.sh man BUILD SRC   the man page: `man --warnings` clean, the
#     usual sections, and every flag of the help screen documented.
set -eu
mode=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
page="$src/docs/tonscape.1"

fail() { echo "FAIL: $*"; exit 1; }

# The help screen's flags, from the help screen itself: -P -R ... -H.
help_flags() {
  "$1" -? | sed -n 's/^    -\([A-Za-z?]\).*/\1/p' | tr 'a-z' 'A-Z' | sort -u
  "$1" -? | sed -n 's/^    -? or -\([a-z]\) .*/\1/p' | tr 'a-z' 'A-Z'
}

# The rendered man page as plain text.
rendered() { LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | col -b; }

case $mode in
install)
  prefix=$(mktemp -d)
  out=$(mktemp -d)
  # cmake --install writes the build's install_manifest.txt: keep the one of
  # the user's own `make install`, so that their `make uninstall` still works.
  manifest="$build/install_manifest.txt"
  [ -f "$manifest" ] && cp "$manifest" "$out/manifest.saved"
  restore() {
    if [ -f "$out/manifest.saved" ]; then cp "$out/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$prefix" "$out"
  }
  trap restore EXIT

  make -s -C "$src" install PREFIX="$prefix" BUILD_DIR="$build" >"$out/make.log" 2>&1 ||
    { cat "$out/make.log"; fail "make install PREFIX=$prefix"; }
  bin="$prefix/bin/tonscape"
  man1="$prefix/share/man/man1/tonscape.1"
  [ -x "$bin" ] || fail "not installed: $bin"
  [ -f "$man1" ] || fail "not installed: $man1"
  cmp -s "$man1" "$page" || fail "installed man page differs from docs/tonscape.1"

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
  ;;

man)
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
