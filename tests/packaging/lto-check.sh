#!/usr/bin/env bash
# Checks that the library in the built libquillor1 package was optimised
# across its files (link-time optimisation) under Debian's own flags: the
# package's stripped libquillor.so.VERSION has the build ID of the unstripped
# library in the package build's tree, and that library's debugging
# information names the link-time compiler ("GNU GIMPLE") as the producer of
# its code, at an optimisation level above 0, and -flto on every unit that the
# C++ compiler wrote (tests/exports/check_lto.sh).
#
#   lto-check.sh OUT     (OUT as given to build-debs.sh)
set -euo pipefail
out=$(realpath "$1")

fail() {
  echo "lto-check: FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
debs=("$out"/libquillor1_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one libquillor1 package in $out, found ${#debs[@]}"
dpkg-deb -x "${debs[0]}" "$work/package"
packaged=("$work"/package/usr/lib/*/libquillor.so.*.*.*)
[ ${#packaged[@]} -eq 1 ] || fail "expected one libquillor.so.VERSION in ${debs[0]##*/}"
name=${packaged[0]##*/}
built=("$out"/source/obj-*/"$name")
[ ${#built[@]} -eq 1 ] || fail "no $name in the package build's tree ($out/source/obj-*)"

build_id() {
  readelf -n "$1" | sed -n 's/^ *Build ID: *//p'
}
packaged_id=$(build_id "${packaged[0]}")
[ -n "$packaged_id" ] || fail "the packaged $name has no build ID"
[ "$packaged_id" = "$(build_id "${built[0]}")" ] ||
  fail "the packaged $name is not the one in the build tree (build IDs differ)"

# What it was built with: tests/exports/check_lto.sh, which the builds' own
# tests run on their library too.
bash "$(dirname "$0")/../exports/check_lto.sh" objdump "${built[0]}" ||
  fail "the packaged $name is not link-time optimised"
echo "lto-check: ${debs[0]##*/} holds that library (the same build ID)"
