#!/usr/bin/env bash
# Times the same quillor_bench against several builds of libquillor.so, in
# interleaved rounds (each round runs every build once, in turn), and prints
# per build and operation the median and the range over the rounds of the
# library's ratio to "required" (the x_required column, which quillor_bench
# measures within one run):
#
#   bench/compare_libraries.sh QUILLOR_BENCH ROUNDS LIBRARY_DIR...
set -euo pipefail
bench=$(realpath "$1")
rounds=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((round = 1; round <= rounds; round++)); do
  for dir in "$@"; do
    name=$(basename "$dir")
    LD_LIBRARY_PATH=$(realpath "$dir") "$bench" --benchmark_repetitions=3 \
      --benchmark_min_time=0.05 --benchmark_report_aggregates_only=true 2>/dev/null |
      awk -F'|' -v build="$name" '/^\| Operation \| library ns/ { table = 1; next }
        /^$/ { table = 0 }
        table && /^\| [A-Za-z]+\/[a-z]+ \|/ {
        gsub(/ /, "", $2); gsub(/ /, "", $6); print build, $2, $6 }' >>"$work/ratios"
  done
done
echo "| build | operation | x required, median | range | rounds |"
echo "|---|---|--:|--:|--:|"
sort -k1,1 -k2,2 -k3,3n "$work/ratios" | awk '
  { key = $1 " " $2; values[key] = values[key] " " $3; order[key] = ++n }
  END {
    for (key in values) {
      count = split(substr(values[key], 2), v, " ")
      median = count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
      split(key, parts, " ")
      printf "| %s | %s | %.2f | %.2f-%.2f | %d |\n", parts[1], parts[2], median, v[1], v[count], count
    }
  }' | sort
