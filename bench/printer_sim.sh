# shellcheck shell=bash
# Sourced by the benchmark scripts: a scratch folder $work, removed on exit,
# and the virtual printer that they run against, stopped on exit.
# Needs $sim (the quillor-printer-sim to run) and $bench (the script's name,
# for its messages); $sim_launcher, when set, is put before it (taskset -c 0,1).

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

# start_sim LINES ARGUMENTS...: starts "$sim" ARGUMENTS... in the background,
# its output in $work/sim.out, and waits (10 s at most) until it has written
# LINES lines, its addresses. Exits with status 1 and the simulator's log when
# it ends or does not get that far.
start_sim() {
  local lines=$1
  shift
  # shellcheck disable=SC2086 # the launcher's words
  ${sim_launcher:-} "$sim" "$@" >"$work/sim.out" 2>"$work/sim.log" &
  sim_pid=$!
  for _ in $(seq 100); do
    [ "$(wc -l <"$work/sim.out")" -ge "$lines" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$(wc -l <"$work/sim.out")" -ge "$lines" ] && return 0
  echo "$bench: the printer simulator did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
}
