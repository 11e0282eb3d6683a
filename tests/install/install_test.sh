#!/bin/sh
# Installs into a temporary prefix, runs the installed binary's help screen,
# and checks the man page with man's own warnings.
set -eu
build=$1
manpage=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
bin="$prefix/bin/tonscape"
man1="$prefix/share/man/man1/tonscape.1"
[ -x "$bin" ] || { echo "not installed: $bin"; exit 1; }
[ -f "$man1" ] || { echo "not installed: $man1"; exit 1; }

status=0
out=$("$bin" -?) || status=$?
[ "$status" -eq 0 ] || { echo "help screen exit status $status"; exit 1; }
first=$(printf '%s\n' "$out" | head -n 1)
[ "$first" = "Tonscape  - THE VISUAL ART OF SOUND" ] || { echo "unexpected first line: $first"; exit 1; }
printf '%s\n' "$out" | grep -q '^Example: Tonscape -p24fh -e -f1$' || { echo "help screen incomplete"; exit 1; }

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manpage" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "man page warnings:"; echo "$warnings"; exit 1; }
MANPATH="$prefix/share/man" man -w tonscape | grep -q "^$man1" || { echo "man cannot find the installed page"; exit 1; }
echo ok
