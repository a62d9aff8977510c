# shellcheck shell=bash
# Sourced by the benchmark scripts: a scratch folder $work, removed on exit,
# and the virtual printer that they run against, stopped on exit.
# Needs $sim (the quillor-printer-sim to run) and $bench (the script's name,
# for its messages); $sim_launcher, when set, is put before it (taskset -c 0,1).

# shellcheck source=scripts/lib/printer-sim.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/printer-sim.sh"

work=$(mktemp -d)
sim_pid=""
cleanup() {
  printer_sim_stop "$sim_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# start_sim LINES ARGUMENTS...: starts "$sim" ARGUMENTS... in the background,
# its output in $work/sim.out, and waits until it has written LINES
# addresses. Exits with status 1 and the simulator's log when it ends or does
# not get that far.
start_sim() {
  local lines=$1
  shift
  # shellcheck disable=SC2086 # the launcher's words
  if ! printer_sim_start "$work/sim.out" "$work/sim.log" "$lines" ${sim_launcher:-} "$sim" "$@"; then
    echo "$bench: the printer simulator did not start" >&2
    exit 1
  fi
  sim_pid=$printer_sim_pid
}
