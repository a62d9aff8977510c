#!/usr/bin/env bash
# The versions that users see all come from project() in CMakeLists.txt:
# quillor --version, the version of debian/changelog (the packages'), and the
# name of the library package, which carries the soname's major version. The
# symbols file of the library package lists exactly the library's exports.
#
#   versions-test.sh SOURCE_DIR VERSION QUILLOR
set -uo pipefail
source_dir=$1
version=$2
quillor=$3
major=${version%%.*}
failures=0
check() { # what, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1 is '$3', not '$2'"
    failures=$((failures + 1))
  fi
}

check "quillor --version" "quillor $version" "$("$quillor" --version 2>&1)"

changelog=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version 2>&1)
# A native package's version is the project's; a Debian revision may follow.
check "the version of debian/changelog" "$version" "${changelog%-*}"

library_package=$(sed -n 's/^Package: \(libquillor[0-9]*\)$/\1/p' "$source_dir/debian/control")
check "the library package of debian/control" "libquillor$major" "$library_package"
symbols=$source_dir/debian/libquillor$major.symbols
check "the first line of debian/libquillor$major.symbols" \
  "libquillor.so.$major libquillor$major #MINVER#" "$(head -n 1 "$symbols" 2>&1)"
check "the symbols of debian/libquillor$major.symbols" \
  "$(awk '/^[A-Za-z]/ { print $1 "@Base" }' "$source_dir/module/quillor.exports" | LC_ALL=C sort)" \
  "$(awk '/^ / { print $1 }' "$symbols" | LC_ALL=C sort)"

[ "$failures" -eq 0 ] || exit 1
echo "quillor --version, debian/changelog and the library package agree with version $version"
