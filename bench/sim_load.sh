#!/usr/bin/env bash
# Measures how many value exchanges a second one quillor-printer-sim process
# serves: --count N printers, one connection to each from quillor_sim_load,
# each making exchanges one after the other. The printer process runs on CPUs
# 0 and 1 (taskset -c 0,1), the load on the CPUs from 2 (4 of them, when
# there are). Prints one line per round and then the median, lowest and
# highest rate as a Markdown row.
#
#   bench/sim_load.sh [--count 1000] [--seconds 3] [--rounds 5] [--sim PROGRAM]
#                     [--sim-cores 0,1 --load-cores 2-5] [BUILD_DIR]
#
# --sim-cores and --load-cores (both, or neither) choose the CPUs instead, as
# on a machine where others run their timings on the first ones; the load
# then makes one thread per CPU of --load-cores.
#
# BUILD_DIR defaults to build/bench; --sim measures another build of the
# printer (an older one, to compare) with BUILD_DIR's load program. Exits 1 when a round fails (a
# connection made no exchange, a reply was wrong); 0 with "skipped" when a
# program is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

count=1000
seconds=3
rounds=5
build=build/bench
sim=""
sim_cores=""
load_cores=""
while [ $# -gt 0 ]; do
  case "$1" in
    --count) count="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --sim) sim="$2"; shift 2 ;;
    --sim-cores) sim_cores="$2"; shift 2 ;;
    --load-cores) load_cores="$2"; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done
[ -n "$sim" ] || sim="$PWD/$build/quillor-printer-sim"
load="$PWD/$build/quillor_sim_load"
for program in "$sim" "$load"; do
  if [ ! -x "$program" ]; then
    echo "sim_load: skipped: $program is missing (cmake --build --preset bench)"
    exit 0
  fi
done
cpus=$(nproc)
if [ "$cpus" -ge 6 ]; then
  printer_cpus=0,1 load_cpus=2-5 threads=4
elif [ "$cpus" -ge 3 ]; then
  printer_cpus=0,1 load_cpus=2-$((cpus - 1)) threads=$((cpus - 2))
else
  printer_cpus=0-$((cpus - 1)) load_cpus=0-$((cpus - 1)) threads=1
fi
if [ -n "$sim_cores" ] || [ -n "$load_cores" ]; then
  if [ -z "$sim_cores" ] || [ -z "$load_cores" ]; then
    echo "sim_load: --sim-cores and --load-cores go together" >&2
    exit 1
  fi
  printer_cpus=$sim_cores load_cpus=$load_cores
  threads=$(taskset -c "$load_cpus" nproc)
fi

bench=sim_load
# shellcheck source=bench/printer_sim.sh
. bench/printer_sim.sh
sim_launcher="taskset -c $printer_cpus"
start_sim "$count" --listen 127.0.0.1:0 --count "$count" \
  --idle-timeout 0 --hold-limit 0
awk '{ print $3 }' "$work/sim.out" >"$work/addresses"

rates=()
for round in $(seq "$rounds"); do
  taskset -c "$load_cpus" "$load" "$work/addresses" "$seconds" "$threads" >"$work/round" ||
    { echo "sim_load: round $round failed" >&2; tail -3 "$work/sim.log" >&2; exit 1; }
  echo "round $round: $(cat "$work/round")"
  rates+=("$(awk '{ print $(NF - 2) }' "$work/round")")
done
printf '%s\n' "${rates[@]}" | sort -n | awk -v n="$count" '
  { r[NR] = $1 }
  END {
    median = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    print "| printers and connections | exchanges a second, median | lowest | highest |"
    print "|---:|---:|---:|---:|"
    printf "| %d | %.0f | %.0f | %.0f |\n", n, median, r[1], r[NR]
  }'
