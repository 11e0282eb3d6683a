#!/bin/sh
# `make install` and `make uninstall`.
#   install.sh install BUILD PREFIX   installs with CMake, and records in
#     BUILD/install_dirs.txt the directories the install made (learnt from a
#     trial install into a scratch folder), next to CMake's manifest of files.
#   install.sh uninstall BUILD   removes the files of the manifest, then those
#     directories where they are empty: a folder that was there before the
#     install stays. With nothing recorded it says so and succeeds.
set -eu
mode=$1
build=$2
manifest="$build/install_manifest.txt"
dirs="$build/install_dirs.txt"

case $mode in
install)
  prefix=$(realpath -m "$3")
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null
  # Every folder above an installed file that does not exist yet, deepest
  # first; kept from an earlier install that was not undone.
  made=$(cd "$scratch" && find . ! -type d | while IFS= read -r f; do
    d=$(dirname "${f#.}")
    while [ "$d" != / ] && [ ! -d "$d" ]; do
      echo "$d"
      d=$(dirname "$d")
    done
  done)
  cmake --install "$build" --prefix "$prefix"
  { [ -f "$dirs" ] && cat "$dirs"; printf '%s\n' "$made"; } | grep -v '^$' | sort -ru >"$dirs.new" || true
  mv "$dirs.new" "$dirs"
  ;;

uninstall)
  files=0
  if [ -f "$manifest" ]; then
    while IFS= read -r f || [ -n "$f" ]; do
      if [ -e "$f" ] || [ -L "$f" ]; then
        rm -f "$f"
        files=$((files + 1))
      fi
    done <"$manifest"
  fi
  folders=0
  if [ -f "$dirs" ]; then
    while IFS= read -r d || [ -n "$d" ]; do
      if [ -d "$d" ] && rmdir "$d" 2>/dev/null; then folders=$((folders + 1)); fi
    done <"$dirs"
  fi
  rm -f "$manifest" "$dirs"
  if [ "$files" -eq 0 ] && [ "$folders" -eq 0 ]; then
    echo "make uninstall: nothing to remove (nothing installed from $build)"
  else
    echo "make uninstall: removed $files files and $folders empty directories"
  fi
  ;;

*)
  echo "install.sh: unknown mode $mode" >&2
  exit 2
  ;;
esac
