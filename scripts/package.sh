#!/bin/sh
# `make package`: the Debian package, built in a tree of its own (no tests,
# no benchmarks) with Debian's compiler and linker flags, hardening
# included, and put beside the build as BUILD/tonscape_VERSION_ARCH.deb.
#   package.sh PACKAGE_BUILD BUILD JOBS
set -eu
tree=$1
out=$2
jobs=${3:-2}
cd "$(dirname "$0")/.."
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=None -DTONSCAPE_TESTS=OFF -DTONSCAPE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
{ cmake --build "$tree" -j"$jobs"; echo $? >"$tree/build-status"; } | grep -v '^\[ *[0-9]*%\] Built target ' || true
[ "$(cat "$tree/build-status")" -eq 0 ] || exit 1
# CPack strips the symbols; the compilers' notes go as Debian's own strip
# would take them.
objcopy --remove-section=.comment --remove-section=.note "$tree/src/tonscape"
(cd "$tree" && rm -f tonscape_*.deb && cpack -G DEB >cpack.log 2>&1) || { cat "$tree/cpack.log"; exit 1; }
mkdir -p "$out"
rm -f "$out"/tonscape_*.deb
cp "$tree"/tonscape_*.deb "$out"/
ls "$out"/tonscape_*.deb
