#!/usr/bin/env bash
# Tests the quillor.printers collection with the installed ansible-core, on
# this machine only: every till of the test inventory is a local host with
# its own virtual printer, a quillor-printer-sim on a free TCP port of
# 127.0.0.1 (or the virtual printer inside quillor). Needs the native build.
#   ansible/tests/run.sh [BUILD_DIR]    (default build/native)
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/lib/printer-sim.sh
. scripts/lib/printer-sim.sh
build=$(realpath "${1:-build/native}")
for program in quillor quillor-printer-sim; do
  if [ ! -x "$build/$program" ]; then
    echo "ansible/tests/run.sh: $build/$program is missing: build the native preset first" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillor-ansible.XXXXXX")
printers=()
tests=""
cleanup() {
  # The tests run in a process group of their own: ansible-playbook, its
  # workers and the modules stop with them (a quillor that a module started
  # ends by its own bound).
  if [ -n "$tests" ]; then kill -TERM -- "-$tests" 2>/dev/null || true; fi
  for pid in "${printers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts a virtual printer NAME with the given faults, its settings in
# $work/NAME.json, and records "NAME tcp://127.0.0.1:PORT" in
# $work/printers. Each lives at most 2 minutes, even if this script is killed.
start_printer() {
  local name=$1
  shift
  if ! printer_sim_start "$work/$name.out" "$work/$name.log" 1 timeout 120 \
    "$build/quillor-printer-sim" --listen 127.0.0.1:0 --state "$work/$name.json" \
    --idle-timeout 10000 "$@"; then
    echo "ansible/tests/run.sh: the virtual printer of $name did not start" >&2
    exit 1
  fi
  printers+=("$printer_sim_pid")
  echo "$name tcp://$(printer_sim_address "$work/$name.out")" >>"$work/printers"
}

# till-2's printer already holds 111=2, so only the other values differ.
"$build/quillor" --port "sim?state=$work/till-2.json" set 111=2 >/dev/null
start_printer till-1
start_printer till-2
start_printer till-3
start_printer till-no-ack --no-ack
start_printer till-silent --no-reply
# till-unplugged's printer is gone: nothing listens on its port any more.
start_printer till-unplugged
kill "${printers[-1]}"
wait "${printers[-1]}" || true

# In the background, so that a signal reaches the traps at once.
setsid timeout 150 python3 ansible/tests/test_collection.py "$work" "$build" &
tests=$!
wait "$tests"
