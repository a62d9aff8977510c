#!/usr/bin/env bash
# quillor.exe under 32-bit Wine, one group of cases a run:
#
#   quillor_exe_test.sh GROUP WIN32_BUILD NATIVE_BUILD SOURCE_DIR
#
#   sim    the in-process virtual printer: get, set (read back, or not) and
#          test-print, each
#          compared with the Linux quillor of the native build (exit status,
#          stdout and stderr, the line ends aside)
#   faults every fault of the virtual printer, compared the same way
#   windows usage errors, and what only Windows does: its state file, its
#          port names, no pictures
#   tcp    tcp://127.0.0.1:PORT against the Linux quillor-printer-sim, and
#          quillor fleet over two of them
#   com    COM9 against the Linux quillor-printer-sim --pty, Wine's COM9
#          linked to that pseudo-terminal in the prefix's dosdevices folder
#   contract the stream ports' contract (port_contract.h), the table of the
#          Linux ports, over Winsock and over COM9, against the native
#          quillor-hostile-printer
#   stop   Ctrl-C (a SIGINT of the Wine process, which Wine hands to the
#          console control handler) while quillor.exe waits for a printer
#          over TCP and over COM9, in quillor fleet, and during a connect
#          that hangs: the same exit status and message as the Linux quillor
#   ports  quillor ports: the COM ports that Wine registered, as text and JSON
#   dll    without Quillor.dll beside it quillor.exe says what to do
#   serve  quillor.exe serve driven from Linux over loopback: get and set
#          against the Linux quillor-printer-sim, the token and Host checks,
#          and Ctrl-C ending it with exit status 0 while an operation
#          connects, that operation answered as stopped
#   unicode  Latin-1, Cyrillic and CJK names for every file option, in text,
#          JSON and on a console; the system's messages in Japanese
#
# Windows writes CR LF line ends; they are made LF before comparing.
set -uo pipefail
group=$1
win32=$2
native=$3
source=$4
# shellcheck source=scripts/lib/printer-sim.sh
. "$source/scripts/lib/printer-sim.sh"

: "${WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/quillor-wine}"
export WINEPREFIX
wine_run="$source/cmake/wine-run"
# The Wine server writes a dump of its objects to its standard error when a
# pseudo-terminal that a COM port uses hangs up (the com, contract and stop
# groups close theirs): started here first, quietly, for as long as the
# groups run (5 s after its last program), so that no group's stderr gets it.
# A server already running is kept.
WINEARCH=win32 wineserver -p5 </dev/null >/dev/null 2>&1 || true
exe="$win32/quillor.exe"
work=$(mktemp -d)
server_pid=""
com_link=""
cleanup() {
  printer_sim_stop "$server_pid"
  [ -n "$com_link" ] && rm -f "$com_link"
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
checks=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The native build's programs are needed by every group but dll and ports.
need_native() {
  local program
  for program in quillor quillor-printer-sim; do
    if [ ! -x "$native/$program" ]; then
      echo "FAIL: $native/$program is missing: build the native preset first" \
        "(cmake --preset native && cmake --build --preset native), or configure win32 with" \
        "-DQUILLOR_NATIVE_BUILD=<its build tree>"
      exit 1
    fi
  done
}

# wine_quillor ARGS...: quillor.exe's stdout, stderr and status in
# $work/w.out, w.err, $wine_status, CR removed.
wine_quillor() {
  "$wine_run" "$exe" "$@" >"$work/w.raw" 2>"$work/w.rawerr"
  wine_status=$?
  tr -d '\r' <"$work/w.raw" >"$work/w.out"
  tr -d '\r' <"$work/w.rawerr" >"$work/w.err"
}

# expect STATUS TEXT ARGS...: quillor.exe exits with STATUS and writes TEXT
# on stdout or stderr.
expect() {
  local status=$1 text=$2
  shift 2
  checks=$((checks + 1))
  wine_quillor "$@"
  if [ "$wine_status" != "$status" ]; then
    fail "quillor.exe $* exited $wine_status, expected $status; stderr: $(cat "$work/w.err")"
  elif ! grep -qF -- "$text" "$work/w.out" "$work/w.err"; then
    fail "quillor.exe $* did not write \"$text\"; stdout: $(cat "$work/w.out") stderr: $(cat "$work/w.err")"
  fi
}

# same_as_linux STATUS TEXT ARGS...: as expect, and the Linux quillor gives
# the same status, stdout and stderr.
same_as_linux() {
  local status=$1 text=$2
  shift 2
  expect "$status" "$text" "$@"
  "$native/quillor" "$@" >"$work/n.out" 2>"$work/n.err"
  local native_status=$?
  if [ "$native_status" != "$wine_status" ]; then
    fail "quillor $* exits $native_status on Linux, $wine_status on Windows"
  fi
  if ! diff -u "$work/n.out" "$work/w.out" >"$work/diff"; then
    fail "quillor $*: stdout differs between Linux and Windows:"
    cat "$work/diff"
  fi
  if ! diff -u "$work/n.err" "$work/w.err" >"$work/diff"; then
    fail "quillor $*: stderr differs between Linux and Windows:"
    cat "$work/diff"
  fi
}

# start_server ARGS...: the Linux virtual printer's server; its (first)
# address in $listening ("127.0.0.1:PORT" or "/dev/pts/N"), its log in
# $work/server.log. With --count N it waits for all N addresses.
start_server() {
  local count=1 previous="" arg
  for arg in "$@"; do
    [ "$previous" = --count ] && count=$arg
    previous=$arg
  done
  listening=""
  if ! printer_sim_start "$work/server.out" "$work/server.log" "$count" \
    "$native/quillor-printer-sim" "$@"; then
    echo "FAIL: quillor-printer-sim $* did not start"
    exit 1
  fi
  server_pid=$printer_sim_pid
  listening=$(printer_sim_address "$work/server.out")
}

stop_server() {
  printer_sim_stop "$server_pid"
  server_pid=""
}

# log_has TEXT: the server logged TEXT.
log_has() {
  checks=$((checks + 1))
  grep -qF -- "$1" "$work/server.log" || fail "the server did not log \"$1\": $(cat "$work/server.log")"
}

# start_full_queue: a printer whose queue of connections is full, so that
# a connect to it hangs; its port in $backlog, its process in $backlog_pid.
start_full_queue() {
  python3 -c '
import socket, sys, time
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(0)
queued = []
for _ in range(8):
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex(listener.getsockname())
    queued.append(c)
print(listener.getsockname()[1], flush=True)
time.sleep(60)
' >"$work/backlog.port" &
  backlog_pid=$!
  backlog=""
  for _ in $(seq 1 100); do
    backlog=$(cat "$work/backlog.port")
    [ -n "$backlog" ] && break
    sleep 0.05
  done
}
stop_full_queue() {
  kill "$backlog_pid"
  wait "$backlog_pid" 2>/dev/null
}

# connects_to PORT: how many connects to 127.0.0.1:PORT are under way (their
# SYN sent, unanswered), as Linux lists them; Wine's sockets are Linux's.
connects_to() {
  python3 -c '
import sys
port = int(sys.argv[1])
with open("/proc/net/tcp") as table:
    next(table)
    print(sum(1 for line in table
              if line.split()[3] == "02" and int(line.split()[2].split(":")[1], 16) == port))
' "$1"
}

# await_connect PORT BEFORE: waits up to 60 s (Wine's start included) until
# more than BEFORE connects to PORT are under way.
await_connect() {
  local _
  for _ in $(seq 1 1200); do
    [ "$(connects_to "$1")" -gt "$2" ] && return 0
    sleep 0.05
  done
  fail "no connect to port $1 began within 60 s"
  return 1
}

group_sim() {
  need_native
  local sim='sim?state='
  same_as_linux 0 "setting 9:   3" --port "$sim" get
  same_as_linux 0 '"result_name": "QUILLOR_OK"' --port "$sim" --json get
  same_as_linux 0 "wrote 111=7 8=1 (read back: the same)" --port "$sim" set 111=7 8=1
  same_as_linux 0 "(not read back: --no-verify)" --port "$sim" set 111=7 --no-verify
  same_as_linux 0 '"ok": true' --port "$sim" --json set 112=0 9=65535
  same_as_linux 0 "printed the character chart in fonts A and B" --port "$sim" test-print
  same_as_linux 0 "printed the character chart in font A" --port "$sim" test-print --font a
  same_as_linux 0 '"ok": true' --port "$sim" --json test-print --font b
}

group_faults() {
  need_native
  local sim='sim?state='
  # Every fault of the virtual printer, with each command: the status and
  # result that Linux gives.
  local fault status command text
  while IFS='|' read -r fault status command text; do
    # shellcheck disable=SC2086 # the command's words
    same_as_linux "$status" "$text" --port "$sim+$fault" --json $command
  done <<'EOF'
busy=2|0|get|"ok": true
busy=6|1|get|QUILLOR_ERR_DEVICE
busy=6|1|test-print|QUILLOR_ERR_DEVICE
partial=1|0|set 111=3|"ok": true
partial=1|0|test-print|"ok": true
no-reply|1|get|QUILLOR_ERR_TIMEOUT
no-reply|1|set 111=1|QUILLOR_ERR_TIMEOUT
other-setting|1|get|QUILLOR_ERR_DEVICE
other-setting|1|set 111=1|reading the written settings back failed
garbled|1|get|QUILLOR_ERR_MALFORMED_REPLY
garbled|1|set 111=1|reading the written settings back failed
no-ack|1|set 111=1|QUILLOR_ERR_DEVICE
drop-after=5|1|set 111=1|QUILLOR_ERR_PORT_IO
drop-after=5|1|test-print|QUILLOR_ERR_PORT_IO
EOF
  same_as_linux 1 "the virtual printer answered busy" --port "$sim+busy=6" get
}

group_windows() {
  local sim='sim?state='
  need_native
  same_as_linux 2 "70000" --port "$sim" set 111=70000
  same_as_linux 2 "unknown fault \"bogus\"" --port "sim?bogus" get

  # The settings kept in a state file between runs.
  local state="Z:${work//\//\\}\\state.json"
  expect 0 "wrote 111=9" --port "sim?state=$state" set 111=9
  expect 0 "setting 111: 9" --port "sim?state=$state" get
  checks=$((checks + 1))
  grep -q '"111": 9' "$work/state.json" || fail "the state file holds no 111 = 9: $(cat "$work/state.json")"
  # Six runs at once on one state file, round after round: every run
  # succeeds (a reader survives the file's replacement) and each setting
  # keeps the last value written to it.
  local round run shared="Z:${work//\//\\}\\shared.json" pids
  for round in 1 2 3 4 5 6; do
    pids=()
    for run in 111 112 8 9 get1 get2; do
      if [ "${run#get}" != "$run" ]; then
        "$wine_run" "$exe" --port "sim?state=$shared" get >"$work/c-$run.out" 2>&1 &
      else
        "$wine_run" "$exe" --port "sim?state=$shared" set "$run=$((round * 10 + ${#run}))" \
          >"$work/c-$run.out" 2>&1 &
      fi
      pids+=("$!:$run")
    done
    for run in "${pids[@]}"; do
      checks=$((checks + 1))
      wait "${run%%:*}" || fail "round $round: quillor.exe ${run#*:} on a shared state file failed: $(tr -d '\r' <"$work/c-${run#*:}.out")"
    done
  done
  for run in 111 112 8 9; do
    checks=$((checks + 1))
    grep -q "\"$run\": $((60 + ${#run}))" "$work/shared.json" ||
      fail "the shared state file lost setting $run's last value: $(cat "$work/shared.json")"
  done
  # A state file that is no file is refused at once.
  expect 1 "NUL: cannot be read: it is a device" --port "sim?state=NUL" get
  expect 1 "cannot be read: it is a folder" --port "sim?state=Z:${work//\//\\}" get
  # A regular file is never a port; a settings file as Windows saves it.
  printf 'notes\r\n' >"$work/notes.txt"
  expect 2 "not a printer: a regular file" --port "\\\\?\\Z:${work//\//\\}\\notes.txt" get
  checks=$((checks + 1))
  [ "$(cat "$work/notes.txt")" = $'notes\r' ] || fail "quillor.exe wrote to a regular file given as its port"
  python3 -c 'import sys; sys.stdout.buffer.write("{\"settings\": {\"111\": 4}}\r\n".encode("utf-16"))' \
    >"$work/utf16.json"
  expect 0 "wrote 111=4" --port "$sim" set --from "Z:${work//\//\\}\\utf16.json"

  # The default state file is in the user's local application data.
  expect 0 '\\AppData\\Local\\Quillor\\virtual-printer.json"' --json get

  # What only Windows has: its port names, and no pictures.
  expect 2 'unknown port "COM0"' --port COM0 get
  expect 2 "needs a COM port" --port serial:/dev/ttyS0 get
  expect 2 "takes no options" --port '\\?\usb#vid_0519&pid_2013#1#{28d78fad}?x' get
  expect 2 "not a speed a serial port offers" --port 'serial:COM3?baud=1234' get
  expect 2 "unknown serial option" --port 'COM3?speed=9600' get
  expect 1 "draws no page pictures" --port "$sim" test-print --preview 'Z:\tmp\quillor-preview.png'
  # A page directory gets the pages' text, the same as on Linux, and no
  # pictures.
  expect 0 "printed the character chart" --port "sim?state=+pages=Z:${work//\//\\}\\pages" test-print
  "$native/quillor" --port "sim?state=+pages=$work/linux-pages" test-print >/dev/null
  checks=$((checks + 1))
  cmp -s "$work/linux-pages/page-0001.txt" "$work/pages/page-0001.txt" ||
    fail "page-0001.txt differs between Linux and Windows"
  [ ! -e "$work/pages/page-0001.png" ] || fail "the Windows build drew a picture"
  expect 0 "COM3, \\\\.\\COM12 or serial:COM3" --help
}

group_tcp() {
  need_native
  start_server --listen 127.0.0.1:0
  local port="tcp://$listening"
  expect 0 "setting 9:   3" --port "$port" get
  expect 0 "wrote 9=7 112=0" --port "$port" set 9=7 112=0
  log_has "9=7"
  expect 0 '"9": 7' --port "$port" --json get
  expect 0 "sent the chart in fonts A and B and the cut to the printer" --port "$port" test-print
  log_has "page 1 cut"
  stop_server
  # Each fault of the server over TCP, with its result.
  local fault status text
  while IFS='|' read -r fault status text; do
    start_server --listen 127.0.0.1:0 "$fault"
    expect "$status" "$text" --port "tcp://$listening" --timeout 300 --json get
    stop_server
  done <<'EOF'
--no-reply|1|QUILLOR_ERR_TIMEOUT
--garbled|1|QUILLOR_ERR_MALFORMED_REPLY
--other-setting|1|QUILLOR_ERR_DEVICE
--partial=1|0|"ok": true
EOF
  # What the port received names the setting the printer answered for; a
  # network printer that sends nothing may be held by another host: the
  # same words as on Linux.
  start_server --listen 127.0.0.1:0 --other-setting
  same_as_linux 1 "the printer answered for setting 112, not 111" --port "tcp://$listening" get
  stop_server
  start_server --listen 127.0.0.1:0 --no-reply
  same_as_linux 1 "another host may hold the printer" --port "tcp://$listening" --timeout 300 get
  stop_server
  # --deadline bounds the whole command, the same as on Linux.
  start_server --listen 127.0.0.1:0 --no-reply
  same_as_linux 1 "did not end within its deadline of 500 ms (--deadline)" \
    --port "tcp://$listening" --deadline 500 --json get
  stop_server
  # A read after the drop sees the connection closed (a write may still go
  # into the socket's buffer).
  start_server --listen 127.0.0.1:0 --drop-after 1
  expect 1 "closed the connection" --port "tcp://$listening" get
  stop_server
  # A printer whose queue of connections is full accepts none: the connect
  # ends at the deadline with the command's own answer.
  start_full_queue
  same_as_linux 1 '"step": "opening the port"' --port "tcp://127.0.0.1:$backlog" --timeout 60000 \
    --deadline 700 --json get
  stop_full_queue
  # Nobody listens there any more.
  expect 1 "cannot connect to tcp://$listening" --port "tcp://$listening" get

  # quillor fleet over two network printers: applied, then found applied.
  start_server --listen 127.0.0.1:0 --count 2
  local base=${listening##*:}
  printf 'till-1 tcp://127.0.0.1:%s\ntill-2 tcp://127.0.0.1:%s 111=4\n' "$base" $((base + 1)) \
    >"$work/tills.txt"
  printf '{"settings": {"111": 2, "8": 1}}\n' >"$work/desired.json"
  local inventory="Z:${work//\//\\}\\tills.txt" desired="Z:${work//\//\\}\\desired.json"
  expect 0 "2 printers: 2 changed, 0 unchanged, 0 failed" fleet apply --inventory "$inventory" \
    --settings "$desired"
  expect 0 '"name":"till-2","port":"tcp://127.0.0.1:'$((base + 1))'","status":"unchanged","settings":{"111":4,"112":1,"8":1,"9":3}' \
    fleet apply --inventory "$inventory" --settings "$desired" --json
  stop_server
}

group_com() {
  need_native
  com_link="$WINEPREFIX/dosdevices/com9"
  mkdir -p "$WINEPREFIX/dosdevices"
  start_server --pty
  ln -sfn "$listening" "$com_link"
  expect 0 "setting 9:   3" --port COM9 get
  expect 0 "wrote 8=4" --port 'serial:COM9?baud=38400+parity=none+flow=none' set 8=4
  log_has "8=4"
  expect 0 '"8": 4' --port '\\.\COM9' --json get
  expect 0 "sent the chart in fonts A and B and the cut to the printer" --port com9 test-print
  log_has "page 1 cut"
  expect 0 "port: serial:COM9" --port 'COM9?baud=9600+parity=even+stop=2+flow=xonxoff' get
  stop_server
  start_server --pty --other-setting
  ln -sfn "$listening" "$com_link"
  expect 1 "the printer answered for setting 112, not 111" --port COM9 get
  stop_server
  start_server --pty --no-reply
  ln -sfn "$listening" "$com_link"
  expect 1 "serial:COM9: no reply byte within 300 ms" --port COM9 --timeout 300 get
  expect 1 "serial:COM9: the command did not end within its deadline of 500 ms" \
    --port COM9 --deadline 500 get
  stop_server
  # The pseudo-terminal is gone: COM9 is no port now. (Linked to a path that
  # no other test's new pseudo-terminal can take, as /dev/pts/N can.)
  ln -sfn "$work/gone" "$com_link"
  expect 1 "cannot open COM9" --port COM9 get
}

group_contract() {
  need_native
  local helper="$native/quillor-hostile-printer" control="" _
  [ -x "$helper" ] || { echo "FAIL: $helper is missing: build the native preset first"; exit 1; }
  com_link="$WINEPREFIX/dosdevices/com9"
  mkdir -p "$WINEPREFIX/dosdevices"
  "$helper" "$com_link" >"$work/hostile.out" 2>"$work/hostile.log" &
  server_pid=$!
  for _ in $(seq 1 100); do
    control=$(sed -n 's/^control //p' "$work/hostile.out")
    [ -n "$control" ] && break
    sleep 0.05
  done
  [ -n "$control" ] || { echo "FAIL: quillor-hostile-printer did not start: $(cat "$work/hostile.log")"; exit 1; }
  checks=$((checks + 1))
  QUILLOR_HOSTILE_CONTROL=$control QUILLOR_HOSTILE_COM=COM9 "$wine_run" "$win32/quillor_windows_tests.exe" \
    --gtest_filter='Transports/WindowsPortContract.*' >"$work/contract.out" 2>"$work/contract.err"
  local status=$?
  tr -d '\r' <"$work/contract.out" >"$work/contract.txt"
  if [ "$status" != 0 ] || grep -q '^\[  SKIPPED \]' "$work/contract.txt" ||
    ! grep -q '^\[  PASSED  \] [1-9]' "$work/contract.txt"; then
    fail "the Windows ports break their contract (exit $status):"
    grep -E '^\[  (FAILED|SKIPPED) |Which is|^status|^message|^then|^received' "$work/contract.txt"
  fi
  grep '^\[  PASSED  \]' "$work/contract.txt"
}

# hostile_printer REQUEST: asks the quillor-hostile-printer on port $control
# for a printer ("tcp Silent"); its answer in $hostile_answer. It serves
# until hostile_done closes the connection.
hostile_printer() {
  exec 3<>"/dev/tcp/127.0.0.1/$control"
  printf '%s\n' "$1" >&3
  read -r hostile_answer <&3
}
hostile_done() { exec 3>&-; }

# interrupt_run WHAT: Ctrl-C (SIGINT) to the run $pid after 2 s, which must
# end within 10 s of it; sets status, and the run's stderr ($work/s.raw)
# without CR in $work/s.err. interrupt_now WHAT: the same at once.
interrupt_run() {
  sleep 2
  interrupt_now "$1"
}
interrupt_now() {
  kill -INT "$pid"
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    fail "$1 did not end within 10 s of Ctrl-C"
  fi
  wait "$pid"
  status=$?
  tr -d '\r' <"$work/s.raw" >"$work/s.err"
}

group_stop() {
  need_native
  local helper="$native/quillor-hostile-printer" control="" _ pid status
  com_link="$WINEPREFIX/dosdevices/com9"
  mkdir -p "$WINEPREFIX/dosdevices"
  "$helper" "$com_link" >"$work/hostile.out" 2>"$work/hostile.log" &
  server_pid=$!
  for _ in $(seq 1 100); do
    control=$(sed -n 's/^control //p' "$work/hostile.out")
    [ -n "$control" ] && break
    sleep 0.05
  done
  [ -n "$control" ] || { echo "FAIL: quillor-hostile-printer did not start"; exit 1; }
  # Ctrl-C while quillor.exe waits for the acknowledgement of user setting
  # mode from a printer that never answers (60 s): Wine hands a SIGINT of
  # the process to the console control handler as Ctrl-C, which Windows
  # gives for Ctrl-C. The wait ends at once; the command leaves user setting
  # mode, says so and exits 130, as the Linux quillor does.
  local quillor port
  for quillor in "$wine_run $exe" "$native/quillor" "$wine_run $exe COM9"; do
    if [ "${quillor% COM9}" != "$quillor" ]; then
      # A COM port's wait, over the printer's pseudo-terminal.
      quillor=${quillor% COM9}
      hostile_printer "serial Silent"
      port=COM9
    else
      hostile_printer "tcp Silent"
      port=$hostile_answer
    fi
    checks=$((checks + 1))
    # shellcheck disable=SC2086 # the runner and the program
    $quillor --port "$port" --timeout 60000 set 111=7 >"$work/s.out" 2>"$work/s.raw" &
    pid=$!
    interrupt_run "$quillor"
    [ "$status" = 130 ] || fail "$quillor exited $status after Ctrl-C, expected 130: $(cat "$work/s.err")"
    grep -qF "quillor: set: stopped by SIGINT; sent the command to leave user setting mode" "$work/s.err" ||
      fail "$quillor did not say it stopped and left user setting mode: $(cat "$work/s.err")"
    hostile_done
  done
  # A fleet's printer under way ends its wait at once too, on both systems.
  local inventory
  for quillor in "$wine_run $exe" "$native/quillor"; do
    hostile_printer "tcp Silent"
    printf 'till-1 %s\n' "$hostile_answer" >"$work/tills.txt"
    inventory=$work/tills.txt
    [ "$quillor" != "$native/quillor" ] && inventory="Z:${work//\//\\}\\tills.txt"
    checks=$((checks + 1))
    # shellcheck disable=SC2086 # the runner and the program
    $quillor fleet get --inventory "$inventory" --timeout 60000 >"$work/s.out" 2>"$work/s.raw" &
    pid=$!
    interrupt_run "$quillor fleet get"
    [ "$status" = 130 ] || fail "$quillor fleet get exited $status after Ctrl-C, expected 130: $(cat "$work/s.err")"
    grep -qF "quillor: fleet get: stopped by SIGINT: 1 printers interrupted, 0 not started" "$work/s.err" ||
      fail "$quillor fleet get did not say it was stopped: $(cat "$work/s.err")"
    hostile_done
  done
  # Ctrl-C during a connect that hangs (a printer whose queue of
  # connections is full) ends it at once, on both systems: stopped, with
  # nothing sent, not "cannot connect" at the timeout (60 s).
  local before
  start_full_queue
  for quillor in "$wine_run $exe" "$native/quillor"; do
    checks=$((checks + 1))
    before=$(connects_to "$backlog")
    # shellcheck disable=SC2086 # the runner and the program
    $quillor --port "tcp://127.0.0.1:$backlog" --timeout 60000 get >"$work/s.out" 2>"$work/s.raw" &
    pid=$!
    await_connect "$backlog" "$before"
    interrupt_now "$quillor"
    [ "$status" = 130 ] || fail "$quillor exited $status after Ctrl-C in a connect, expected 130: $(cat "$work/s.err")"
    grep -qF "quillor: get: stopped by SIGINT; nothing was sent to the printer" "$work/s.err" ||
      fail "$quillor did not say a connect was stopped: $(cat "$work/s.err")"
  done
  stop_full_queue
}

group_ports() {
  # What Wine registered as COM ports (from the machine's serial devices),
  # read with Wine's reg.exe, is what quillor ports lists; Wine shows no USB
  # printer.
  "$wine_run" reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' 2>/dev/null | tr -d '\r' |
    awk '$2 == "REG_SZ" { print toupper($3) }' | sort -u >"$work/registered"
  expect 0 "" ports
  awk -F: '/^COM/ { print $1 }' "$work/w.out" | sort -u >"$work/listed"
  checks=$((checks + 1))
  if ! diff -u "$work/registered" "$work/listed"; then
    fail "quillor ports lists other COM ports than Wine registered"
  fi
  if [ ! -s "$work/registered" ]; then
    expect 0 "no printer port found: no COM port and no USB printer" ports
  else
    checks=$((checks + 1))
    grep -qvE '^(COM[0-9]+: serial port|    --port COM[0-9]+\?baud=)' "$work/w.out" && fail "a line of quillor ports is not a COM port's: $(cat "$work/w.out")"
  fi
  expect 0 '"command": "ports"' ports --json
  checks=$((checks + 1))
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["ok"] is True and all(p["kind"]=="serial" for p in d["ports"]), d' \
    "$work/w.out" || fail "quillor ports --json: $(cat "$work/w.out")"
}

group_dll() {
  mkdir -p "$work/alone"
  cp "$exe" "$work/alone/"
  exe="$work/alone/quillor.exe"
  expect 1 "put the Quillor.dll of the 32-bit SDK beside quillor.exe" --port 'sim?state=' get
  expect 0 "Usage: quillor" --help
}

# Names in any script, for every file option: quillor.exe takes its
# arguments as UTF-16, opens each file through the wide API (so the file has
# its name on the Linux side too) and writes the names as UTF-8, in text and
# in JSON. Latin-1, Cyrillic and CJK names, one with a blank.
group_unicode() {
  local name dir win json
  while IFS= read -r name; do
    dir="$work/$name"
    win="Z:${work//\//\\}\\$name"
    mkdir -p "$dir"
    # --from and sim?state=: the file read, the state kept, read back.
    printf '{"settings": {"111": 7, "8": 1}}\n' >"$dir/$name.json"
    expect 0 "wrote 111=7 8=1" --port "sim?state=$win\\$name state.json" set --from "$win\\$name.json"
    checks=$((checks + 1))
    grep -q '"111": 7' "$dir/$name state.json" 2>/dev/null ||
      fail "$name: no state file $dir/$name state.json with 111 = 7: $(ls "$dir")"
    expect 0 "setting 111: 7" --port "sim?state=$win\\$name state.json" get
    expect 0 "$name state.json)" --port "sim?state=$win\\$name state.json" get
    # JSON holds the name as UTF-8: the parsed value is the path given.
    expect 0 '"state_file"' --port "sim?state=$win\\$name state.json" --json get
    checks=$((checks + 1))
    json=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1], encoding="utf-8"))["sim"]["state_file"])' \
      "$work/w.out" 2>&1)
    [ "$json" = "$win\\$name state.json" ] || fail "$name: the JSON's state_file is '$json'"
    # A file that is not there is named as given.
    expect 2 "$win\\$name-missing.json: cannot be read" --port 'sim?state=' set --from "$win\\$name-missing.json"
    # fleet --inventory and --settings, with a printer of that name.
    printf '%s-1 sim?state=\n' "${name// /-}" >"$dir/$name inventory.txt"
    printf '{"settings": {"8": 1}}\n' >"$dir/$name desired.json"
    expect 0 '{"name":"'"${name// /-}"'-1","port":"sim?state=","status":"changed"' fleet apply \
      --inventory "$win\\$name inventory.txt" --settings "$win\\$name desired.json" --json
    # sim?pages=: the folder and its page under the name given.
    expect 0 "printed the character chart" --port "sim?state=+pages=$win\\$name pages" test-print
    checks=$((checks + 1))
    [ -f "$dir/$name pages/page-0001.txt" ] || fail "$name: no $dir/$name pages/page-0001.txt: $(ls "$dir")"
    # --preview: the Windows build draws no picture, whatever the name.
    expect 1 "draws no page pictures" --port 'sim?state=' test-print --preview "$win\\$name.png"
  done <<'NAMES'
wünsch Ärger
настройки
設定
NAMES
  # The default state file under a user folder of any name (Wine sets
  # %LOCALAPPDATA% from its profile: cmd sets it for quillor.exe).
  checks=$((checks + 1))
  mkdir -p "$work/Jürgen 設定"
  "$wine_run" cmd /c "set LOCALAPPDATA=Z:${work//\//\\}\\Jürgen 設定&& Z:${exe//\//\\} --port sim set 111=6" \
    >/dev/null 2>&1
  grep -q '"111": 6' "$work/Jürgen 設定/Quillor/virtual-printer.json" 2>/dev/null ||
    fail "no state file under %LOCALAPPDATA% = Z:$work/Jürgen 設定: $(find "$work/Jürgen 設定")"

  # The system's own messages in its language (Wine's Japanese for a COM
  # port that is not there) reach the output as UTF-8, not in the ANSI code
  # page.
  checks=$((checks + 1))
  LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 "$wine_run" "$exe" --port COM8 --json get >"$work/ja.json" 2>/dev/null
  python3 -c 'import json,sys; m=json.load(open(sys.argv[1], encoding="utf-8"))["error"]["message"]
assert "Windows error 2: " in m and any("\u3000" <= c <= "\u9fff" for c in m), m' "$work/ja.json" ||
    fail "the Japanese system message is not UTF-8 text: $(head -c 300 "$work/ja.json")"

  # On a console (Wine's, on a pseudo-terminal) the names show as written.
  checks=$((checks + 1))
  script -qec "'$wine_run' '$exe' --port 'sim?state=Z:${work//\//\\}\\настройки\\настройки state.json' get" \
    /dev/null >"$work/console.raw" 2>&1
  sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console.raw" | tr -d '\r\n' >"$work/console.txt"
  grep -qF "настройки state.json)" "$work/console.txt" && grep -qF "setting 111: 7" "$work/console.txt" ||
    fail "the console showed: $(cat "$work/console.txt")"
}

# http METHOD URL BODY [HEADER...]: the status, the operation that the
# answer names and its body in $http_status, $http_operation and
# $work/h.body (status 0: no answer).
http() {
  python3 - "$@" >"$work/h.body" <<'PY'
import sys, urllib.request, urllib.error
method, url, body, *headers = sys.argv[1:]
request = urllib.request.Request(url, data=body.encode() if body else None, method=method)
for header in headers:
    name, _, value = header.partition(": ")
    request.add_header(name, value)
try:
    with urllib.request.urlopen(request, timeout=60) as answer:
        status, text = answer.status, answer.read().decode()
        operation = answer.headers.get("X-Quillor-Operation", "")
except urllib.error.HTTPError as error:
    status, text, operation = error.code, error.read().decode(), ""
except OSError as error:
    status, text, operation = 0, str(error), ""
print(status)
print(operation)
print(text)
PY
  http_status=$(head -1 "$work/h.body")
  http_operation=$(sed -n 2p "$work/h.body")
  sed -i 1,2d "$work/h.body"
}

group_serve() {
  need_native
  start_server --listen 127.0.0.1:0 --state-dir "$work/state"
  local tcp="tcp://$listening" url="" port token pid status _
  "$wine_run" "$exe" serve >"$work/serve.raw" 2>"$work/serve.rawerr" &
  pid=$!
  for _ in $(seq 1 600); do
    url=$(tr -d '\r' <"$work/serve.raw" | sed -n 's|^serving on ||p')
    [ -n "$url" ] && break
    sleep 0.1
  done
  checks=$((checks + 1))
  if [ -z "$url" ]; then
    kill -KILL "$pid" 2>/dev/null
    fail "quillor.exe serve printed no address within 60 s: $(cat "$work/serve.rawerr")"
    return
  fi
  port=${url#http://127.0.0.1:}
  port=${port%%/*}
  token=${url#*#token=}
  [ "${#token}" = 64 ] || fail "quillor.exe serve's token is not 64 digits: $url"
  local bearer="Authorization: Bearer $token" json="Content-Type: application/json"
  local api="http://127.0.0.1:$port/api"

  checks=$((checks + 1))
  http POST "$api/set" "{\"port\": \"$tcp\", \"settings\": {\"111\": 5, \"9\": 2}}" "$bearer" "$json"
  [ "$http_status" = 200 ] && grep -q '"verified": true' "$work/h.body" ||
    fail "POST /api/set to quillor.exe serve: $http_status $(cat "$work/h.body")"
  checks=$((checks + 1))
  http POST "$api/get" "{\"port\": \"$tcp\"}" "$bearer" "$json"
  python3 -c 'import json,sys; b=json.load(open(sys.argv[1])); assert b["ok"] and b["settings"]["111"] == 5 and b["settings"]["9"] == 2, b' \
    "$work/h.body" 2>/dev/null || fail "POST /api/get to quillor.exe serve: $http_status $(cat "$work/h.body")"
  # Its wire trace, kept in a scratch file of Windows' own.
  checks=$((checks + 1))
  http GET "$api/trace/$http_operation" "" "$bearer"
  [ "$http_status" = 200 ] && grep -q '"command": "get"' "$work/h.body" && grep -q 'write' "$work/h.body" ||
    fail "GET /api/trace/$http_operation of quillor.exe serve: $http_status $(head -c 500 "$work/h.body")"
  # The checks: nothing of these reaches the printer (its log counts the
  # connections).
  local before after
  before=$(grep -c "connection from" "$work/server.log")
  checks=$((checks + 1))
  http POST "$api/set" "{\"port\": \"$tcp\", \"settings\": {\"111\": 1}}" "$json"
  [ "$http_status" = 401 ] || fail "a set without the token got $http_status: $(cat "$work/h.body")"
  checks=$((checks + 1))
  http POST "$api/set" "{\"port\": \"$tcp\", \"settings\": {\"111\": 1}}" "Authorization: Bearer ${token//?/0}" "$json"
  [ "$http_status" = 401 ] || fail "a set with a wrong token got $http_status: $(cat "$work/h.body")"
  checks=$((checks + 1))
  http POST "$api/set" "{\"port\": \"$tcp\", \"settings\": {\"111\": 1}}" "$bearer" "$json" "Host: rebound.example:$port"
  [ "$http_status" = 403 ] || fail "a set with a foreign Host got $http_status: $(cat "$work/h.body")"
  after=$(grep -c "connection from" "$work/server.log")
  checks=$((checks + 1))
  [ "$before" = "$after" ] || fail "a refused request reached the printer: $before, then $after connections"

  # Ctrl-C while an operation connects to a printer that accepts no
  # connection: the operation is answered as stopped, with nothing sent, and
  # the service ends with exit status 0 and says so.
  local before client
  start_full_queue
  before=$(connects_to "$backlog")
  (
    http POST "$api/get" "{\"port\": \"tcp://127.0.0.1:$backlog\"}" "$bearer" "$json"
    echo "$http_status" >"$work/h.status"
  ) &
  client=$!
  await_connect "$backlog" "$before"
  checks=$((checks + 1))
  kill -INT "$pid"
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    fail "quillor.exe serve did not end within 10 s of Ctrl-C"
  fi
  wait "$pid"
  status=$?
  tr -d '\r' <"$work/serve.rawerr" >"$work/serve.err"
  [ "$status" = 0 ] && grep -qF "quillor: serve: stopped by SIGINT; every operation has ended" "$work/serve.err" ||
    fail "quillor.exe serve exited $status after Ctrl-C: $(cat "$work/serve.err")"
  wait "$client"
  checks=$((checks + 1))
  [ "$(cat "$work/h.status")" = 503 ] && grep -q '"signal": "SIGINT"' "$work/h.body" ||
    fail "the get that connected when quillor.exe serve was stopped: $(cat "$work/h.status") $(cat "$work/h.body")"
  stop_full_queue
}

case "$group" in
sim | faults | windows | tcp | com | contract | stop | ports | dll | unicode | serve) "group_$group" ;;
*)
  echo "usage: $0 sim|faults|windows|tcp|com|contract|stop|ports|dll|unicode|serve WIN32_BUILD NATIVE_BUILD SOURCE_DIR"
  exit 2
  ;;
esac
echo "$group: $checks checks, $failures failed"
[ "$failures" -eq 0 ]
