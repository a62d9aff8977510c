#!/usr/bin/env bash
# quillor serve against the quillor command: the time of POST /api/get on
# the virtual printer (over loopback TCP, quillor-printer-sim, and in
# process, sim) against a whole "quillor get" process on the same printer,
# as a ratio; and the service's memory idle and during a fleet run of
# --count printers (default 1000) through POST /api/fleet, its events read
# to the summary.
#
#   bench/serve_api.sh [--runs N] [--count N] [BUILD_DIR]   (default: 200 runs, build/bench)
#
# The runs are interleaved, one of each a round, so that a change of the
# machine's load falls on both alike; the medians are over all runs. Each
# request is a new connection (the service serves one request a connection).
# Memory is the service's resident set (VmRSS) idle after its start, and its
# peak (VmHWM) after the fleet run. Skips, with a message and exit status 0,
# when a program or python3 is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=200
count=1000
build=build/bench
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --count) count="$2"; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done
quillor="$build/quillor"
sim="$build/quillor-printer-sim"
for program in "$quillor" "$sim"; do
  if [ ! -x "$program" ]; then
    echo "serve_api: skipped: $program is not built (cmake --build --preset bench)"
    exit 0
  fi
done
if ! command -v python3 >/dev/null; then
  echo "serve_api: skipped: python3 is not installed (scripts/setup)"
  exit 0
fi

bench=serve_api
# shellcheck source=bench/printer_sim.sh
. bench/printer_sim.sh
# The virtual printer's state of this run only.
export XDG_STATE_HOME="$work/state"
mkdir -p "$XDG_STATE_HOME"

start_sim 1 --listen 127.0.0.1:0 --state-dir "$work/one"
printer=$(printer_sim_address "$work/sim.out")
one_pid=$sim_pid
sim_pid=""

"$quillor" serve >"$work/serve.out" 2>"$work/serve.err" &
serve_pid=$!
stop_all() {
  kill -TERM "$serve_pid" 2>/dev/null || true
  wait "$serve_pid" 2>/dev/null || true
  printer_sim_stop "$one_pid"
  cleanup
}
trap stop_all EXIT
url=""
for _ in $(seq 1 100); do
  url=$(sed -n 's|^serving on ||p' "$work/serve.out")
  [ -n "$url" ] && break
  sleep 0.05
done
[ -n "$url" ] || { echo "$bench: quillor serve did not start: $(cat "$work/serve.err")" >&2; exit 1; }

# The fleet's printers, on consecutive ports.
start_sim "$count" --listen 127.0.0.1:0 --count "$count" --state-dir "$work/fleet" --idle-timeout 60000
base=$(printer_sim_address "$work/sim.out")
base=${base##*:}

python3 - "$url" "$quillor" "$printer" "$runs" "$serve_pid" "$base" "$count" <<'PY'
import http.client, json, statistics, subprocess, sys, time

url, quillor, printer, runs, pid, base, count = sys.argv[1:]
runs, base, count = int(runs), int(base), int(count)
address, token = url[len("http://"):].split("/#token=")
host, port = address.split(":")
headers = {"Authorization": "Bearer " + token, "Content-Type": "application/json"}

def post(path, body):
    connection = http.client.HTTPConnection(host, int(port), timeout=120)
    connection.request("POST", path, json.dumps(body), headers)
    answer = connection.getresponse()
    text = answer.read()
    connection.close()
    return answer.status, text

def memory(key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1])  # kB

idle_rss = memory("VmRSS")
rows = []
for name, target in (("virtual printer over TCP", "tcp://" + printer), ("in-process sim", "sim")):
    api, command = [], []
    for _ in range(runs):
        start = time.perf_counter()
        status, text = post("/api/get", {"port": target})
        api.append(time.perf_counter() - start)
        assert status == 200, text
        start = time.perf_counter()
        done = subprocess.run([quillor, "--port", target, "get"], capture_output=True)
        command.append(time.perf_counter() - start)
        assert done.returncode == 0, done.stderr
    rows.append((name, statistics.median(api), statistics.median(command)))

print(f"serve_api: {runs} runs each, interleaved; medians")
print(f"{'printer':28} {'POST /api/get':>14} {'quillor get':>12} {'ratio':>7}")
for name, api, command in rows:
    print(f"{name:28} {api * 1000:11.2f} ms {command * 1000:9.2f} ms {api / command:7.2f}")

printers = [{"name": f"till-{i + 1}", "port": f"tcp://127.0.0.1:{base + i}"} for i in range(count)]
start = time.perf_counter()
status, text = post("/api/fleet", {"command": "apply", "printers": printers,
                                   "settings": {"111": 2, "8": 1}, "jobs": 64})
assert status == 200, text
run = json.loads(text)["id"]
connection = http.client.HTTPConnection(host, int(port), timeout=120)
connection.request("GET", f"/api/fleet/{run}/events", headers={"Authorization": headers["Authorization"]})
answer = connection.getresponse()
lines = answer.read().decode().splitlines()
elapsed = time.perf_counter() - start
summary = json.loads(lines[-1])["summary"]
assert summary["printers"] == count and summary["failed"] == 0, lines[-1]
peak = memory("VmHWM")
print(f"memory of quillor serve: idle {idle_rss / 1024:.1f} MiB resident; peak {peak / 1024:.1f} MiB "
      f"during a fleet apply of {count} printers (64 jobs, {elapsed:.2f} s, events streamed to the summary)")
PY
