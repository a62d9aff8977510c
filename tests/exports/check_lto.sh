#!/usr/bin/env bash
# Checks that a built library was optimised across its files (link-time
# optimisation): its debugging information names the link-time compiler
# ("GNU GIMPLE") as the producer of its code, at an optimisation level above
# 0, and -flto on every unit that the C++ compiler wrote. The same check for
# an ELF shared object and a PE DLL, by the objdump that reads it. In an ELF
# object each C++ unit compiled for link-time optimisation leaves a unit of
# its own (its early debugging information); in a PE DLL it leaves none, so
# that there a C++ unit at all is one compiled without -flto.
#
#   check_lto.sh OBJDUMP LIBRARY
set -euo pipefail
objdump=$1
library=$2
name=${library##*/}

fail() {
  echo "check_lto: FAIL: $*" >&2
  exit 1
}

[ -f "$library" ] || fail "$library does not exist"
dump=$("$objdump" --dwarf=info "$library" 2>/dev/null) || fail "$objdump could not read $library"
producers=$(sed -n 's/^.*DW_AT_producer *: *\(([^)]*): *\)\{0,1\}//p' <<<"$dump")
[ -n "$producers" ] || fail "$name was built without debugging information: nothing to check"
gimple=$(grep '^GNU GIMPLE' <<<"$producers" || true)
[ -n "$gimple" ] || fail "$name was not link-time optimised: no unit of the link-time compiler"
if grep -qvE -- ' -O[1-3s]( |$)' <<<"$gimple"; then
  fail "a link-time unit of $name was not optimised: $(grep -vE -- ' -O[1-3s]( |$)' <<<"$gimple" | head -1)"
fi
cxx_units=$(grep '^GNU C++' <<<"$producers" || true)
if grep -v -- ' -flto' <<<"$cxx_units" | grep -q .; then
  fail "a unit of $name was compiled without -flto: $(grep -v -- ' -flto' <<<"$cxx_units" | grep . | head -1)"
fi
echo "check_lto: $name is link-time optimised" \
  "($(wc -l <<<"$gimple") link-time units, $(grep -c . <<<"$cxx_units" || true) C++ units with -flto)"
