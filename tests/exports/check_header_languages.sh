#!/bin/bash
# Compiles a host's translation unit that includes Quillor.h as every C and
# C++ language version that hosts are built with, by one compiler pair:
# each compile must succeed without a warning (-pedantic-errors -Werror) and
# with the records' layout checked; the same unit with a false assertion of
# the header's own must fail with that assertion's message.
#   check_header_languages.sh SOURCE INCLUDE_DIR C_COMPILER CXX_COMPILER [FLAG...]
set -u
source=$1 include=$2 cc=$3 cxx=$4
shift 4
extra=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

c_modes=(c89 c90 c99 c11 c17)
cxx_modes=(c++98 c++03 c++11 c++14 c++17 c++20)
failures=0
checked=0

# compile COMPILER LANGUAGE MODE [FLAG...]: prints the compiler's messages.
compile() {
  local compiler=$1 language=$2 mode=$3
  shift 3
  $compiler "${extra[@]}" -std="$mode" -pedantic-errors -Wall -Wextra -Werror -I"$include" \
    "$@" -c -x "$language" -o "$work/unit.o" "$source" 2>&1
}

check() {
  local compiler=$1 language=$2 mode=$3 output
  checked=$((checked + 1))
  if ! output=$(compile "$compiler" "$language" "$mode"); then
    echo "FAIL: $compiler -std=$mode: the header does not compile:"
    echo "$output"
    failures=$((failures + 1))
    return
  fi
  if output=$(compile "$compiler" "$language" "$mode" -DQUILLOR_CHECK_FALSE_ASSERTION); then
    echo "FAIL: $compiler -std=$mode: a false QUILLOR_STATIC_ASSERT compiled"
    failures=$((failures + 1))
  elif ! grep -qE "a false assertion must not compile|quillor_layout_check_[0-9]+" <<<"$output"
  then
    echo "FAIL: $compiler -std=$mode: a false QUILLOR_STATIC_ASSERT failed otherwise:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

for mode in "${c_modes[@]}"; do
  check "$cc" c "$mode"
done
for mode in "${cxx_modes[@]}"; do
  check "$cxx" c++ "$mode"
done
if [ "$failures" -ne 0 ]; then
  echo "$failures of $checked language versions failed for $cc / $cxx ${extra[*]}"
  exit 1
fi
echo "Quillor.h compiles in $checked language versions with $cc / $cxx ${extra[*]}"
