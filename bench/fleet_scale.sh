#!/usr/bin/env bash
# Measures quillor fleet get and quillor fleet apply (with its read-back) on
# N virtual printers of one quillor-printer-sim --count process, pinned to two
# cores, for each N and each --jobs, beside the same apply made by a plain
# asyncio client (bench/fleet_async.py) and the same work done by one quillor
# process per printer, sequentially and with xargs -P 16. Prints a Markdown
# table: wall time, time per printer, peak memory (the largest resident set of
# the processes of that run, from GNU time). Then, from strace -c -f on one
# apply of --syscalls-size printers, the system calls per printer of quillor
# fleet apply and of the asyncio client.
#
#   bench/fleet_scale.sh [--sizes "1 10 100 1000"] [--jobs "1 16 64"]
#                        [--sim-cores 0,1] [--syscalls-size 1000] [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench. Every apply run writes: the desired
# value of setting 111 alternates between runs. One process per printer does
# for apply what fleet apply does without the compare: quillor set --from,
# then quillor get --json to read back (left out above 1000 printers, where it
# takes minutes). Every run's output is checked (every printer changed, or
# read); a run that does not do its work fails the script with exit status 1.
# Skips with exit status 0 when a program is missing; the asyncio rows need
# python3, the system calls strace, the pinning taskset (each left out without).
set -euo pipefail
cd "$(dirname "$0")/.."

sizes="1 10 100 1000"
jobs_list="1 16 64"
sim_cores=0,1
syscalls_size=1000
build=build/bench
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --jobs) jobs_list="$2"; shift 2 ;;
    --sim-cores) sim_cores="$2"; shift 2 ;;
    --syscalls-size) syscalls_size="$2"; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done
quillor="$PWD/$build/quillor"
sim="$PWD/$build/quillor-printer-sim"
for program in "$quillor" "$sim" /usr/bin/time; do
  if [ ! -x "$program" ]; then
    echo "fleet_scale: skipped: $program is missing (cmake --build --preset bench; scripts/setup)"
    exit 0
  fi
done

largest=0
for n in $sizes; do [ "$n" -gt "$largest" ] && largest=$n; done

bench=fleet_scale
# shellcheck source=bench/printer_sim.sh
. bench/printer_sim.sh
[ "$syscalls_size" -gt "$largest" ] && syscalls_size=$largest
# The printer process on two cores, as a small server would have them, from
# its start: it makes an event loop for each core it may run on.
if command -v taskset >/dev/null; then
  sim_launcher="taskset -c $sim_cores"
fi
start_sim "$largest" --listen 127.0.0.1:0 --count "$largest" --idle-timeout 10000
awk '{ print $3 }' "$work/sim.out" >"$work/addresses"
# The interpreter itself, not a version manager's shim that starts it.
python=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null || true)

value=0
# Writes the desired settings of the next apply run: 111 differs from the last.
next_desired() {
  value=$(((value % 9) + 1))
  printf '{"settings": {"111": %d}}\n' "$value" >"$work/desired.json"
}

# Runs "$@" under GNU time; sets wall (s, from the clock in nanoseconds: GNU
# time's own is in hundredths) and peak (KiB).
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" ||
    { echo "fleet_scale: failed: $*" >&2; tail -3 "$work/err" >&2; exit 1; }
  end=$(date +%s%N)
  wall=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')
  read -r peak <"$work/time"
}

# Checks that the last run of fleet_async.py changed n printers.
check_async() {
  grep -q "\"summary\":{\"printers\":$1,\"changed\":$1,\"unchanged\":0,\"failed\":0}" "$work/out" ||
    { echo "fleet_scale: the asyncio client did not do its work:" >&2; tail -2 "$work/out" >&2; exit 1; }
}
# Checks that the last run did its work on n printers: expect is "changed" or "ok".
check_fleet() {
  local n=$1 expect=$2
  grep -q "\"summary\":{\"printers\":$n,\"changed\":$([ "$expect" = changed ] && echo "$n" || echo 0),\"unchanged\":$([ "$expect" = changed ] && echo 0 || echo "$n"),\"failed\":0,\"interrupted\":0,\"not_started\":0}" "$work/out" ||
    { echo "fleet_scale: the fleet run did not do its work:" >&2; tail -2 "$work/out" >&2; exit 1; }
}
# Checks that the last run's n processes each said "ok": true.
check_processes() {
  local n=$1 got
  got=$(grep -c '"ok": true' "$work/out" || true)
  [ "$got" -eq "$n" ] || { echo "fleet_scale: $got of $n processes succeeded" >&2; exit 1; }
}

row() { # what, n, jobs
  awk -v what="$1" -v n="$2" -v jobs="$3" -v wall="$wall" -v peak="$peak" 'BEGIN {
    printf "| %s | %d | %s | %.4f | %.3f | %.1f |\n", what, n, jobs, wall, wall * 1000 / n, peak / 1024 }'
}

echo "| run | printers | at a time | wall s | ms per printer | peak MiB |"
echo "|---|---:|---:|---:|---:|---:|"
for n in $sizes; do
  head -n "$n" "$work/addresses" | awk '{ print "till-" NR, "tcp://" $1 }' >"$work/inventory"
  head -n "$n" "$work/addresses" | sed 's|^|tcp://|' >"$work/ports-$n"
  for jobs in $jobs_list; do
    measure "$quillor" fleet get --inventory "$work/inventory" --jobs "$jobs" --json
    check_fleet "$n" ok
    row "fleet get" "$n" "$jobs"
    next_desired
    measure "$quillor" fleet apply --inventory "$work/inventory" --settings "$work/desired.json" \
      --jobs "$jobs" --json
    check_fleet "$n" changed
    row "fleet apply" "$n" "$jobs"
    if [ -n "$python" ]; then
      next_desired
      measure "$python" bench/fleet_async.py --inventory "$work/inventory" --set "111=$value" \
        --jobs "$jobs"
      check_async "$n"
      row "apply, asyncio client" "$n" "$jobs"
    fi
  done
  # A process per printer takes minutes beyond a thousand printers.
  [ "$n" -gt 1000 ] && continue
  export QUILLOR="$quillor" DESIRED="$work/desired.json"
  measure bash -c 'while read -r port; do "$QUILLOR" --port "$port" get --json; done' <"$work/ports-$n"
  check_processes "$n"
  row "get, a process per printer" "$n" 1
  measure xargs -P 16 -I{} "$quillor" --port {} get --json <"$work/ports-$n"
  check_processes "$n"
  row "get, a process per printer" "$n" "16 (xargs)"
  next_desired
  measure bash -c 'while read -r port; do "$QUILLOR" --port "$port" set --from "$DESIRED" --json &&
    "$QUILLOR" --port "$port" get --json; done' <"$work/ports-$n"
  check_processes $((2 * n))
  row "set + get back, a process each" "$n" 1
  next_desired
  measure xargs -P 16 -I{} sh -c '"$QUILLOR" --port "$1" set --from "$DESIRED" --json &&
    "$QUILLOR" --port "$1" get --json' sh {} <"$work/ports-$n"
  check_processes $((2 * n))
  row "set + get back, a process each" "$n" "16 (xargs)"
done

# System calls per printer: strace -c -f counts every call of every thread
# of one apply (the start of the process included, a few hundred calls).
# (Where tracing is not allowed, in some containers, it is left out.)
if command -v strace >/dev/null && [ "$syscalls_size" -gt 0 ] &&
  strace -f -c -o /dev/null true 2>/dev/null; then
  n=$syscalls_size
  head -n "$n" "$work/addresses" | awk '{ print "till-" NR, "tcp://" $1 }' >"$work/inventory"
  jobs=${jobs_list##* }
  # Prints the calls per printer of the command, from strace's total line.
  calls_per_printer() {
    strace -f -c -o "$work/strace" "$@" >"$work/out" 2>"$work/err" ||
      { echo "fleet_scale: failed under strace: $*" >&2; tail -3 "$work/err" >&2; exit 1; }
    awk -v n="$n" '$NF == "total" { printf "%.1f", $4 / n }' "$work/strace"
  }
  echo
  echo "| system calls of one apply (strace -c -f) | printers | at a time | calls per printer |"
  echo "|---|---:|---:|---:|"
  next_desired
  per=$(calls_per_printer "$quillor" fleet apply --inventory "$work/inventory" \
    --settings "$work/desired.json" --jobs "$jobs" --json)
  check_fleet "$n" changed
  echo "| quillor fleet apply | $n | $jobs | $per |"
  if [ -n "$python" ]; then
    next_desired
    per=$(calls_per_printer "$python" bench/fleet_async.py --inventory "$work/inventory" \
      --set "111=$value" --jobs "$jobs")
    check_async "$n"
    echo "| asyncio client | $n | $jobs | $per |"
  fi
fi
