#!/usr/bin/env bash
# Instructions per call of each operation of quillor_bench, library against
# "required", counted by callgrind (independent of the machine's load), for
# one or more builds of libquillor.so run by the same quillor_bench:
#
#   bench/instructions.sh QUILLOR_BENCH LIBRARY_DIR...
#
# Prints one Markdown row per build and operation: instructions of the
# exported function per call, of the "required" function per call, and their
# ratio. Needs valgrind.
set -euo pipefail
bench=$(realpath "$1")
shift
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

operations=("GetFontSetting/all GetFontSetting quillor::bench::RequiredGetFontSetting"
  "SetFontSetting/all SetFontSetting quillor::bench::RequiredSetFontSetting"
  "TestPrint/both TestPrint quillor::bench::RequiredTestPrint"
  "TestPrint/neither TestPrint quillor::bench::RequiredTestPrint")
echo "| build | operation | library | required | x required |"
echo "|---|---|--:|--:|--:|"
for dir in "$@"; do
  dir=$(realpath "$dir")
  [ -e "$dir/libquillor.so.1" ] || { echo "instructions.sh: no libquillor.so.1 in $dir" >&2; exit 1; }
  for entry in "${operations[@]}"; do
    read -r name exported required <<<"$entry"
    out=$work/callgrind.out
    LD_LIBRARY_PATH=$dir valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" \
      --benchmark_filter="^$name/(library|required)\$" --benchmark_min_time=0.01 \
      --benchmark_repetitions=1 >/dev/null 2>"$work/valgrind.log" ||
      { cat "$work/valgrind.log" >&2; exit 1; }
    counts=$(python3 "$here/callgrind_per_call.py" "$out" "$exported" "$required")
    library=$(awk -v f="$exported" '$1 == f {print $3}' <<<"$counts")
    reference=$(awk -v f="$required" '$1 == f {print $3}' <<<"$counts")
    ratio=$(awk -v a="$library" -v b="$reference" 'BEGIN {printf "%.2f", a / b}')
    echo "| $(basename "$dir") | $name | $library | $reference | $ratio |"
  done
done
