#!/usr/bin/env bash
# Builds the Debian packages from a copy of the source tree, as Debian does
# (dpkg-buildpackage -b -us -uc), and runs lintian on them. The packages,
# `dpkg -c` of each and lintian's output go into OUT:
#
#   build-debs.sh SOURCE_DIR OUT [JOBS]
#
# The package build compiles the library and the tools once, without the
# tests (debian/rules), and lto-check.sh checks that the packaged library is
# link-time optimised. Lintian must report no error and no warning; what it
# may report otherwise is explained in debian/*.lintian-overrides.
set -euo pipefail
source_dir=$(realpath "$1")
out=$2
jobs=${3:-4}

rm -rf "$out"
mkdir -p "$out/source"
out=$(realpath "$out")
# dpkg-buildpackage writes the packages beside the tree it builds: a copy in
# OUT keeps them there, and leaves the working tree as it was.
tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude=./.cache --exclude='./obj-*' -cf - . |
  tar -C "$out/source" -xf -

# No dbgsym packages are made and the programs are stripped, so Debian's full
# debugging information (-g) would be compiled only to be thrown away: line
# tables (-g1) keep the compile units that lto-check.sh reads, at half the
# compile time.
echo "build-debs: dpkg-buildpackage (log: $out/build.log)"
if ! (cd "$out/source" &&
  DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$jobs" DEB_CFLAGS_APPEND=-g1 DEB_CXXFLAGS_APPEND=-g1 \
    dpkg-buildpackage -b -us -uc) \
  >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log"
  echo "build-debs: dpkg-buildpackage failed (log: $out/build.log)"
  exit 1
fi

shopt -s nullglob
debs=("$out"/*.deb)
names=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done | LC_ALL=C sort | tr '\n' ' ')
if [ "$names" != "libquillor-dev libquillor1 quillor " ]; then
  echo "build-debs: the packages built are [$names], not libquillor-dev libquillor1 quillor"
  exit 1
fi
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg -c "$deb" >"$out/$package.contents"
done

# --fail-on error,warning: a warning fails the run too, unless an override
# with its reason says why it does not apply.
echo "build-debs: lintian (output: $out/lintian.txt)"
status=0
lintian --fail-on error,warning --display-info --show-overrides "$out"/*.changes \
  >"$out/lintian.txt" 2>&1 || status=$?
cat "$out/lintian.txt"
if [ "$status" -ne 0 ]; then
  echo "build-debs: lintian reports errors or warnings (see above)"
  exit 1
fi
# The packaged library is as fast as the benchmarked one: link-time optimised
# under Debian's flags too.
bash "$(dirname "$0")/lto-check.sh" "$out"
echo "build-debs: ${names% } built, lintian clean"
