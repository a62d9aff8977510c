#!/usr/bin/env bash
# Counts the instructions (callgrind, which repeats them exactly) of whole
# processes making the exchanges of "quillor get" against quillor-printer-sim
# over loopback TCP: the C client quillor_wire_floor, and quillor as each
# build given holds it, the Debian package's too when its .deb files are
# given (unpacked, not installed). Prints one table with each ratio to the C
# client, and the share of the dynamic loader.
#
#   bench/start_instructions.sh [--debs DIR] BENCH_BUILD [BUILD...]
#
# BENCH_BUILD gives the C client and the simulator. Skips, with a message and
# exit status 0, when valgrind is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=""
if [ "${1-}" = --debs ]; then
  debs=$2
  shift 2
fi
if [ $# -lt 1 ]; then
  sed -n '2,12p' "$0"
  exit 2
fi
bench_build=$1
if ! command -v valgrind >/dev/null; then
  echo "start_instructions: skipped: valgrind is not installed (scripts/setup)"
  exit 0
fi
sim="$bench_build/quillor-printer-sim"
floor="$bench_build/quillor_wire_floor"
bench=start_instructions
# shellcheck source=bench/printer_sim.sh
. bench/printer_sim.sh
start_sim 1 --listen 127.0.0.1:0
address=$(sed -n 's/^listening on \(.*:[0-9]*\)$/\1/p' "$work/sim.out")
host=${address%:*}
port=${address##*:}

# count NAME COMMAND...: one line "NAME TOTAL LOADER" from callgrind.
count() {
  local name=$1 file
  shift
  file=$work/${name//\//_}
  if ! valgrind --tool=callgrind --callgrind-out-file="$file.out" "$@" \
      >/dev/null 2>"$file.err"; then
    echo "start_instructions: $name failed: $*" >&2
    cat "$file.err" >&2
    exit 1
  fi
  local total loader
  total=$(sed -n 's/^summary: //p' "$file.out")
  # What the dynamic loader itself runs: binding symbols, relocating.
  loader=$(callgrind_annotate --threshold=100 "$file.out" 2>/dev/null |
    awk '/ld-linux|dl-/ { gsub(",", "", $1); sum += $1 } END { print sum + 0 }')
  echo "$name $total $loader"
}

{
  count c "$floor" get "$host" "$port"
  for build in "$@"; do
    count "$build" "$build/quillor" --port "tcp://$address" get
  done
  if [ -n "$debs" ]; then
    for deb in "$debs"/quillor_*.deb "$debs"/libquillor1_*.deb; do
      dpkg-deb -x "$deb" "$work/packaged"
    done
    libdir=$(dirname "$(find "$work/packaged/usr/lib" -name 'libquillor.so.1' | head -1)")
    LD_LIBRARY_PATH=$libdir count package "$work/packaged/usr/bin/quillor" --port "tcp://$address" get
  fi
} >"$work/counts"

echo "| quillor get | instructions | ratio to C | dynamic loader |"
echo "|---|--:|--:|--:|"
awk 'NR == 1 { c = $2 } { printf "| %s | %d | %.2f | %d |\n", $1, $2, $2 / c, $3 }' "$work/counts"
