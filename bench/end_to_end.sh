#!/usr/bin/env bash
# Times "quillor get" and "quillor test-print --font both" against
# quillor-printer-sim over loopback TCP, as whole processes, beside
# quillor_wire_floor making the same exchange over a socket, and prints the
# medians and their ratio as a table.
#
#   bench/end_to_end.sh [--runs N] [BUILD_DIR]     (default: 30 runs, build/bench)
#
# Skips, with a message and exit status 0, when a program or hyperfine is
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=30
build=build/bench
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done

quillor="$build/quillor"
sim="$build/quillor-printer-sim"
floor="$build/quillor_wire_floor"
for program in "$quillor" "$sim" "$floor"; do
  if [ ! -x "$program" ]; then
    echo "end_to_end: skipped: $program is not built (cmake --build --preset bench)"
    exit 0
  fi
done
if ! command -v hyperfine >/dev/null; then
  echo "end_to_end: skipped: hyperfine is not installed (scripts/setup)"
  exit 0
fi

work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$sim" --listen 127.0.0.1:0 >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
address=""
for _ in $(seq 100); do
  address=$(sed -n 's/^listening on \(.*:[0-9]*\)$/\1/p' "$work/sim.out")
  [ -n "$address" ] && break
  sleep 0.05
done
if [ -z "$address" ]; then
  echo "end_to_end: the printer simulator did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi
host=${address%:*}
port=${address##*:}

# name | quillor arguments | floor arguments; the last row is the processes
# alone, without a printer, to show what starting them costs.
cases=(
  "\`quillor get\`|--port tcp://$address get|get $host $port"
  "\`quillor test-print --font both\`|--port tcp://$address test-print --font both|test-print $host $port"
  "\`quillor --help\`: start and exit, no exchange|--help|--help"
)

warmup=$(( runs < 10 ? 1 : 3 ))
rows=()
index=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name arguments floor_arguments <<<"$entry"
  # Each side once on its own first, so that a failure shows its message.
  # shellcheck disable=SC2086
  "$quillor" $arguments >/dev/null
  # shellcheck disable=SC2086
  "$floor" $floor_arguments >/dev/null
  index=$((index + 1))
  json="$work/case$index.json"
  if ! hyperfine --shell=none --style=none --warmup "$warmup" --runs "$runs" \
      --export-json "$json" -n quillor "$quillor $arguments" -n floor "$floor $floor_arguments" \
      >/dev/null 2>"$work/hyperfine.err"; then
    cat "$work/hyperfine.err" >&2
    exit 1
  fi
  medians=$(awk -F': *' '/"command"/ {gsub(/[",]/, "", $2); name = $2}
                         /"median"/ {gsub(/,/, "", $2); printf "%s=%s ", name, $2}' "$json")
  rows+=("$medians$name")
done

echo "| Command ($runs runs each) | quillor median | C floor median | ratio |"
echo "|---|--:|--:|--:|"
for row in "${rows[@]}"; do
  awk -v row="$row" 'BEGIN {
    split(row, parts, " ")
    split(parts[1], q, "="); split(parts[2], f, "=")
    name = substr(row, length(parts[1]) + length(parts[2]) + 3)
    printf "| %s | %.2f ms | %.2f ms | %.2f |\n", name, q[2] * 1e3, f[2] * 1e3, q[2] / f[2]
  }'
done
