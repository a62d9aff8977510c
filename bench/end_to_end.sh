#!/usr/bin/env bash
# Times whole processes making the exchanges of "quillor get" and "quillor
# test-print --font both" against quillor-printer-sim over loopback TCP:
# quillor itself as the bench preset builds it (or BUILD_DIR's quillor-static,
# where a build links one beside its shared quillor), as the default build
# (--default, build/native when built) and as the Debian package holds it
# (--debs, build/deb when built: its quillor and libquillor.so taken from the
# .deb files, not installed), the C example host (print-font-settings, linked against the
# shipped libquillor.so; get only), and what a user might write instead:
# quillor_wire_floor in C, a Python 3 script and a Node.js script, both with no
# packages. Prints the medians of wall time and of CPU time (user + system)
# and every ratio to the C client, in a table each.
#
#   bench/end_to_end.sh [--runs N] [--default DIR] [--debs DIR] [BUILD_DIR]
#                                                  (default: 30 runs, build/bench)
#
# The runs are interleaved: each round runs every command of a row twice
# (after one warm-up run), round after round, so that a change of the
# machine's load falls on all of them alike; the median is over all runs. The
# interpreters run in a group of their own within each round, so that their
# long runs do not sit between the runs of the compiled programs. Skips, with a
# message and exit status 0, when a program or hyperfine is missing; without
# python3 or node their columns say so.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=30
build=build/bench
default_build=build/native
debs=build/deb
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --default) default_build="$2"; shift 2 ;;
    --debs) debs="$2"; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done
per_round=2
rounds=$(( (runs + per_round - 1) / per_round ))

quillor="$build/quillor"
[ -x "$build/quillor-static" ] && quillor="$build/quillor-static"
sim="$build/quillor-printer-sim"
floor="$build/quillor_wire_floor"
example="$build/quillor_example_host"
for program in "$quillor" "$sim" "$floor" "$example"; do
  if [ ! -x "$program" ]; then
    echo "end_to_end: skipped: $program is not built (cmake --build --preset bench)"
    exit 0
  fi
done
if ! command -v hyperfine >/dev/null; then
  echo "end_to_end: skipped: hyperfine is not installed (scripts/setup)"
  exit 0
fi
if ! command -v python3 >/dev/null; then
  echo "end_to_end: skipped: python3 is not installed (scripts/setup)"
  exit 0
fi
# The interpreter itself, not a wrapper script in front of it (pyenv's shims
# are shell scripts).
python=$(python3 -c 'import sys; print(sys.executable)')
node=$(command -v node || true)

bench=end_to_end
# shellcheck source=bench/printer_sim.sh
. bench/printer_sim.sh

# The default build's quillor, with the libquillor.so of its build.
default_quillor=""
[ -x "$default_build/quillor" ] && default_quillor=$default_build/quillor
# The packaged quillor, from the .deb files unpacked into the scratch folder;
# the dynamic loader run as the program finds the packaged libquillor.so
# there as an installed one would be found, with no process in front of it.
packaged_quillor=""
if compgen -G "$debs/quillor_*.deb" >/dev/null && compgen -G "$debs/libquillor1_*.deb" >/dev/null; then
  for deb in "$debs"/quillor_*.deb "$debs"/libquillor1_*.deb; do
    dpkg-deb -x "$deb" "$work/packaged"
  done
  loader=$(readelf -l "$work/packaged/usr/bin/quillor" | sed -n 's/.*interpreter: \(.*\)]/\1/p')
  libdir=$(dirname "$(find "$work/packaged/usr/lib" -name 'libquillor.so.1' | head -1)")
  packaged_quillor="$loader --library-path $libdir $work/packaged/usr/bin/quillor"
fi

start_sim 1 --listen 127.0.0.1:0
address=$(sed -n 's/^listening on \(.*:[0-9]*\)$/\1/p' "$work/sim.out")
if [ -z "$address" ]; then
  echo "end_to_end: the printer simulator did not say its address:" >&2
  cat "$work/sim.out" "$work/sim.log" >&2
  exit 1
fi
host=${address%:*}
port=${address##*:}

# One row: "group column=command" for each program; a command of "-" leaves
# the column empty. The ratios are to the C client, column c.
clients() { # arguments of wire_floor and of the scripts, of quillor, of the example
  echo "compiled c=$floor $1"
  echo "compiled quillor=$quillor $2"
  echo "compiled default=${default_quillor:+$default_quillor $2}"
  echo "compiled packaged=${packaged_quillor:+$packaged_quillor $2}"
  echo "compiled example=${3:-}"
  echo "scripts python=$python bench/wire_client.py $1"
  if [ -n "$node" ]; then echo "scripts node=$node bench/wire_client.js $1"; fi
}
rows=(
  "\`quillor get\`"
  "\`quillor test-print --font both\`"
  "start and exit, no exchange (\`--help\`)"
)
row_clients() {
  case "$1" in
    0) clients "get $host $port" "--port tcp://$address get" "$example $host $port" ;;
    1) clients "test-print $host $port" "--port tcp://$address test-print --font both" ;;
    2) clients "--help" "--help" ;;
  esac
}

for index in "${!rows[@]}"; do
  compiled=()
  scripts=()
  while IFS=' =' read -r group name command; do
    [ -z "$command" ] && continue
    # Each once on its own first, so that a failure shows its message.
    # shellcheck disable=SC2086
    if ! $command >/dev/null 2>"$work/first.err"; then
      echo "end_to_end: $name failed: $command" >&2
      cat "$work/first.err" >&2
      exit 1
    fi
    if [ "$group" = compiled ]; then
      compiled+=(-n "$name" "$command")
    else
      scripts+=(-n "$name" "$command")
    fi
  done < <(row_clients "$index")
  for round in $(seq "$rounds"); do
    for group in compiled scripts; do
      if [ "$group" = compiled ]; then
        arguments=("${compiled[@]}")
      else
        arguments=("${scripts[@]}")
      fi
      if ! hyperfine --shell=none --style=none --warmup 1 --runs "$per_round" \
          --export-json "$work/row$index.$group.$round.json" "${arguments[@]}" \
          >/dev/null 2>"$work/hyperfine.err"; then
        cat "$work/hyperfine.err" >&2
        exit 1
      fi
    done
  done
done

"$python" - "$work" "${#rows[@]}" "$((per_round * rounds))" "${rows[@]}" <<'PY'
import glob, json, statistics, sys

work, count, runs, titles = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
columns = [("quillor", "quillor"), ("default", "quillor, default build"),
           ("packaged", "quillor, Debian package"), ("example", "example host, libquillor.so"),
           ("python", "Python 3"), ("node", "Node.js")]


def table(caption, figures):
    """One table: each row's median per program and its ratio to the C client."""
    print(caption)
    print()
    header = f"| Command ({runs} runs each) | C client |"
    rule = "|---|--:|"
    for _, title in columns:
        header += f" {title} | ratio |"
        rule += "--:|--:|"
    print(header)
    print(rule)
    for index in range(count):
        medians = {name: statistics.median(values) for name, values in figures[index].items()}
        c = medians["c"]
        line = f"| {titles[index]} | {c * 1e3:.2f} ms |"
        for name, _ in columns:
            if name in medians:
                line += f" {medians[name] * 1e3:.2f} ms | {medians[name] / c:.2f} |"
            else:
                line += " - | - |"
        print(line)


# Wall time: every run's. CPU time (user + system): hyperfine gives the mean
# of each call's runs (per_round of them), so the median is over the rounds.
walls, cpus = [], []
for index in range(count):
    wall, cpu = {}, {}
    for path in sorted(glob.glob(f"{work}/row{index}.*.json")):
        with open(path) as file:
            for result in json.load(file)["results"]:
                wall.setdefault(result["command"], []).extend(result["times"])
                cpu.setdefault(result["command"], []).append(result["user"] + result["system"])
    walls.append(wall)
    cpus.append(cpu)
table("Wall time, median of every run:", walls)
print()
table("CPU time (user + system), median of the rounds' means:", cpus)
PY
