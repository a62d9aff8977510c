#!/usr/bin/env bash
# What the bash completions of quillor and quillor-printer-sim offer, case by
# case, with bash-completion loaded as in an interactive shell.
#
#   completion-test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# bash-completion wants an interactive-like shell; its own errors are not ours.
# shellcheck source=/dev/null
. /usr/share/bash-completion/bash_completion || exit 1
# shellcheck source=/dev/null
. "$source_dir/completion/quillor.bash"
# shellcheck source=/dev/null
. "$source_dir/completion/quillor-printer-sim.bash"
# shellcheck source=completion-driver.sh
. "$source_dir/tests/packaging/completion-driver.sh"

# A device tree of its own and files to offer, so that the cases do not
# depend on this machine's devices.
mkdir -p "$work/dev/usb" "$work/files/pages"
touch "$work/dev/usb/lp0" "$work/dev/ttyUSB0" "$work/dev/ttyS0" "$work/files/saved.json" \
  "$work/files/notes.txt"
_quillor_dev=$work/dev
cd "$work/files" || exit 1
D=$work/dev

failures=0
# LINE | what is offered, blank-separated (as bash shows it: the part of the
# word after its last '=' or ':')
while IFS='|' read -r line expected; do
  [ -z "$line" ] && continue
  line=${line//@D@/$D}
  expected=${expected//@D@/$D}
  function=_quillor
  [[ $line == quillor-printer-sim* ]] && function=_quillor_printer_sim
  actual=$(completion_offers "$function" "$line" | tr '\n' ' ' | sed 's/ $//')
  expected=$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | LC_ALL=C sort -u | tr '\n' ' ' |
    sed 's/ $//')
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: '$line<TAB>' offers [$actual], expected [$expected]"
    failures=$((failures + 1))
  fi
done <<'CASES'
quillor |get ports set test-print fleet serve help
quillor g|get
quillor --|--deadline --help --json --port --timeout --trace --version
quillor get --|--deadline --help --json --port --timeout --trace --version
quillor set --|--deadline --from --help --json --no-verify --port --timeout --trace --version
quillor set --n|--no-verify
quillor --d|--deadline
quillor p|ports
quillor ports --|--deadline --help --json --port --timeout --trace --version
quillor test-print --f|--font
quillor test-print --p|--port --preview
quillor test-print --preview |pages
quillor get |
quillor test-print --font |a b both
quillor test-print --font b|b both
quillor test-print --font=|a b both
quillor --timeout |
quillor --timeout 500 |get ports set test-print fleet serve help
quillor --deadline 5000 |get ports set test-print fleet serve help
quillor help |get ports set test-print fleet serve help
quillor help s|serve set
quillor serve --|--help --inventory --listen --open
quillor --port sim g|get
quillor --port |sim sim? tcp:// socket:// serial: parallel: @D@/usb/lp0
quillor --port s|sim sim? serial: socket://
quillor --port p|parallel:
quillor --port=t|tcp://
quillor --port @D@/u|@D@/usb
quillor --port serial:|@D@/ttyS0 @D@/ttyUSB0
quillor --port serial:@D@/ttyU|@D@/ttyUSB0
quillor --port serial:/dev/ttyUSB0?|/dev/ttyUSB0?baud= /dev/ttyUSB0?bits= /dev/ttyUSB0?flow= /dev/ttyUSB0?parity= /dev/ttyUSB0?stop=
quillor --port serial:/dev/ttyUSB0?baud=|1200 2400 4800 9600 19200 38400 57600 115200 230400 460800 921600
quillor --port serial:/dev/ttyUSB0?baud=9600+flow=r|rts rtscts
quillor --port serial:/dev/ttyUSB0?baud=9600+p|9600+parity=
quillor --port serial:/dev/ttyUSB0?parity=|none even odd
quillor --port serial:/dev/ttyUSB0?stop=|1 2
quillor --port sim?|sim?state= sim?pages= sim?busy= sim?partial= sim?no-reply sim?other-setting sim?garbled sim?no-ack sim?drop-after=
quillor --port sim?no-reply+g|sim?no-reply+garbled
quillor --port sim?state=s|saved.json
quillor --port sim?pages=|pages/
quillor --port sim?state=|notes.txt pages/ saved.json
quillor --port sim?busy=|
quillor set |111= 112= 8= 9=
quillor set 111=2 8|8=
quillor set 111=2 8=1 |112= 9=
quillor set --from |pages saved.json
quillor set --from saved.json |
quillor-printer-sim --|--busy --count --faulty --state-dir --drop-after --garbled --help --hold-limit --idle-timeout --listen --no-ack --no-reply --other-setting --pages --paper --partial --pty --state --verbose
quillor-printer-sim --paper |80 58
quillor-printer-sim --st|--state --state-dir
quillor-printer-sim --state |pages saved.json
quillor-printer-sim --pages |pages
quillor-printer-sim --state-dir |pages
quillor fleet |get apply test-print
quillor fleet --|--inventory --jobs --timeout --deadline --json --help
quillor fleet apply --|--inventory --jobs --timeout --deadline --json --help --settings --check
quillor fleet --inventory |notes.txt pages saved.json
quillor fleet apply --settings |pages saved.json
quillor fleet --jobs 8 test-print --font |a b both
quillor fleet get |
quillor help fleet |get apply test-print
quillor-printer-sim --listen |127.0.0.1:9100 127.0.0.1:0 [::1]:9100
quillor-printer-sim --listen 127.0.0.1:|9100 0
quillor-printer-sim --busy |
CASES

if [ "$failures" -ne 0 ]; then
  echo "$failures completion cases failed"
  exit 1
fi
echo "every completion case offers what it should"
