# shellcheck shell=bash
# Sourced by the scripts that run the virtual printer as a server: the demo,
# the checks of the SDK, the Debian packages, the Ansible collection and
# quillor.exe, and the benchmarks.
#
#   printer_sim_start OUT LOG COUNT PROGRAM ARGUMENTS...
#       starts PROGRAM ARGUMENTS... in the background, its stdout in OUT and
#       its stderr in LOG, its process id in $printer_sim_pid, and waits (10 s
#       at most) until OUT holds COUNT lines "listening on ADDRESS". Returns 1,
#       with LOG on stderr, when the printer ends or does not get that far.
#   printer_sim_address OUT [N]
#       the ADDRESS of OUT's Nth "listening on" line (the first by default).
#   printer_sim_stop PID
#       stops the printer (SIGTERM) and waits for it; quiet when it is gone.

printer_sim_pid=""

printer_sim_listening() {
  grep -c '^listening on ' "$1" 2>/dev/null || true
}

printer_sim_start() {
  local out=$1 log=$2 count=$3 _
  shift 3
  "$@" >"$out" 2>"$log" &
  printer_sim_pid=$!
  for _ in $(seq 200); do
    [ "$(printer_sim_listening "$out")" -ge "$count" ] && return 0
    kill -0 "$printer_sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ "$(printer_sim_listening "$out")" -ge "$count" ] && return 0
  echo "the virtual printer ($*) did not start listening:" >&2
  cat "$log" >&2
  return 1
}

printer_sim_address() {
  sed -n 's/^listening on //p' "$1" | sed -n "${2:-1}p"
}

printer_sim_stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
