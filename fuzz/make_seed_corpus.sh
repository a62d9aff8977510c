#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/. The
# files are kept in the repository; run this again after changing it. The
# seeds of the virtual printer are what the library sends: they are taken
# from a trace of build/native/quillor (build it first).
set -euo pipefail
cd "$(dirname "$0")"
quillor=$PWD/../build/native/quillor
mkdir -p corpus && cd corpus

seed() { # seed <target> <name> <printf format>
  mkdir -p "$1"
  printf "$3" >"$1/$2"
}

t=fuzz_enter_mode_reply
seed $t ack '\x37\x20\x00'
seed $t ack-with-bytes-around '\x41\x37\x20\x00\x42'
seed $t space-at-the-end '\x41\x42\x37\x20'
seed $t letter-before-nul '\x37\x20\x41\x00'
seed $t value-reply '\x37\x27111\x1f3\x00'

t=fuzz_value_reply
seed $t setting-111-value-3 '\x37\x27111\x1f3\x00'
seed $t stray-bytes-ahead '\x00\x37\x37\x27112\x1f258\x00\x41'
seed $t leading-zeros '\x37\x270000000000000000000008\x1f0000065535\x00'
seed $t wraps-to-111 '\x37\x274294967407\x1f3\x00'
seed $t value-beyond-32-bits '\x37\x279\x1f4295032831\x00'
seed $t malformed-first '\x37\x27\x1f\x00\x37\x278\x1f1\x00'
seed $t three-byte-header '\x01ABCx\x41\x42\x435\x1f7\x00'

# Byte 0: capacity minus size (signed); byte 1 of FF: 21840 + byte 2 % 8
# items, the given ones repeated; byte 3: the buffer's fill; then 3-byte items.
t=fuzz_set_values_command
seed $t one-item '\x00\x00\x00\xa5\x6f\x03\x00'
seed $t four-items '\x00\x00\x00\x00\x08\x01\x00\x09\x02\x00\x6f\x03\x00\x70\x04\x00'
seed $t one-byte-short '\xff\x00\x00\xa5\x08\x34\x12'
seed $t larger-capacity '\x20\x00\x00\xee\x09\xff\xff\x08\x00\x00'
seed $t largest-count '\x00\xff\x04\x5a\x08\x01\x00\x09\x02\x00'
seed $t one-too-many '\x10\xff\x05\x5a\x6f\x03\x00'
seed $t no-items '\x40\x00\x00\xa5'

# --port texts of every kind, as the README and the man page write them.
t=fuzz_port_locator
seed $t sim 'sim'
seed $t sim-no-state 'sim?state='
seed $t sim-faults 'sim?state=/tmp/s.json+busy=3&no-reply&partial=2&drop-after=0'
seed $t sim-every-fault 'sim?pages=/tmp/p+other-setting+garbled+no-ack+drop-after=5'
seed $t tcp 'tcp://192.168.1.50'
seed $t tcp-port-slash 'tcp://printer.local:09101/'
seed $t tcp-ipv6 'tcp://[::1]:9100'
seed $t device '/dev/usb/lp0'
seed $t socket 'socket://[fe80::1]/'
seed $t parallel 'parallel:/dev/lp0'
seed $t serial 'serial:/dev/ttyUSB0?baud=38400+parity=none+flow=rts'
seed $t serial-every-option 'serial:///dev/ttyS0?baud=115200&bits=8&parity=odd&flow=soft&stop=2'

# Byte 0: 0 the arguments of set (NUL between them), 1 a --from file, 2 a get
# --json run (faults, drop count, four values).
t=fuzz_settings_input
seed $t arguments '\x00\x01111=2\x008=5'
seed $t arguments-json-port '\x00\x01--json\x00--port\x00sim?state=\x00112=65535\x009=0'
seed $t arguments-repeated '\x00\x01111=2\x000111=3'
seed $t command-get '\x00\x02--json\x00--timeout\x00100'
seed $t command-test-print '\x00\x03--font\x00b\x00--preview\x00-'
seed $t command-of-the-arguments '\x00\x00--port\x00tcp://[::1]\x00set\x00--from\x00-'
seed $t command-help-fleet '\x00\x04fleet\x00apply'
seed $t fleet-apply-json '\x00\x07--json\x00--jobs\x002'
seed $t fleet-get-own-inventory '\x00\x06--inventory\x00/etc/passwd\x00--deadline\x0050'
seed $t fleet-test-print-check '\x00\x08--font\x00a\x00--check'
# Byte 1: faults (partial, no-ack, drop, garbled, other-setting, no-reply,
# --no-verify); bytes 2-3 their counts; byte 4 the settings; then values.
seed $t faulty-set-partial '\x03\x01\x02\x00\x0f\x02\x00\x07\x00\x05\x00\xff\xff'
seed $t faulty-set-no-ack '\x03\x02\x00\x00\x01\x02\x00'
seed $t faulty-set-drop '\x03\x04\x00\x03\x05\x09\x00\x00\x00\x01\x00'
seed $t faulty-set-garbled-read-back '\x03\x08\x00\x00\x03\x02\x00\x03\x00'
seed $t faulty-set-no-reply-no-verify '\x03\x60\x00\x00\x08\x00\x00\x00\x00\x00\x00\x04\x00'
seed $t file '\x01{"command": "get", "port": "sim", "ok": true, "settings": {"111": 0, "112": 1, "8": 2, "9": 3}, "errors": []}'
seed $t file-partly-read '\x01{"settings": {"111": null, "112": 7, "8": null, "9": 3}}'
seed $t saved '\x02\x00\x00\x05\x00\x00\x01\xff\xff\x10\x27'
seed $t saved-after-a-drop '\x02\x01\x09\x05\x00\x00\x01\xff\xff\x10\x27'

# Inventories of both forms, as the README writes them, and ones refused.
t=fuzz_inventory
seed $t text '# NAME PORT SETTINGS\ntill-1\ttcp://10.0.0.5\ntill-2 tcp://10.0.0.6:9100 111=2 8=1 # wide paper\n'
seed $t text-crlf-sim 'a sim?state=\r\nb sim?state=\r\nc sim?state=/tmp/s.json+busy=2 9=3\r\n'
seed $t json '{"printers": [{"name": "till 1", "port": "tcp://[::1]/", "settings": {"111": 2, "8": null, "9": 1}}, {"name": "b#2", "port": "serial:/dev/ttyUSB0?baud=38400"}]}'
seed $t same-port-twice 'a tcp://h\nb tcp://h:9100/\n'
seed $t name-only 'till-1\n'
seed $t json-no-printers '  {"printers": []}'

# Byte 0: the setting an update changes (an index); bytes 1-2: its value;
# then the state file.
t=fuzz_state_file
seed $t saved '\x02\x07\x00{\n  "settings": {\n    "3": 0,\n    "111": 2,\n    "112": 1\n  }\n}\n'
seed $t utf16 '\x00\xff\xff\xff\xfe{\x00"\x00s\x00e\x00t\x00t\x00i\x00n\x00g\x00s\x00"\x00:\x00{\x00"\x008\x00"\x00:\x005\x00}\x00}\x00'
seed $t not-a-setting '\x00\x00\x00{"settings": {"200": 1}}'
seed $t beyond-65535 '\x00\x00\x00{"settings": {"9": 65536}}'
seed $t no-settings '\x00\x00\x00{"other": {}}'
seed $t truncated '\x00\x00\x00{"settings": {"111": 2'

# Steps: 0 Prepare, 1 Read (capacity), 2 Write (length), 3 bytes come
# (count), 4 a pause, 5 closed, 6 a receive fails, 7 the next send (count).
t=fuzz_stream_port
seed $t stale-then-reply '\x03\x02\x04\x00\x02\x05\x03\x03\x01\x9f\x01\x9f'
seed $t keeps-sending '\x03\xff\x00\x01\x10\x00\x01\x10'
seed $t short-write-busy-then-closed '\x07\x03\x07\x00\x02\x20\x02\x20\x07\x45\x02\x01\x00\x01\x01'
seed $t reply-then-closed '\x00\x02\x08\x03\x10\x05\x01\xa0\x01\xa0\x01\x01\x00'
seed $t receive-fails-in-the-drain '\x03\x01\x06\x00\x04\x01\x05\x06\x01\x05'

# The bytes that quillor writes to the virtual printer for its arguments.
written() {
  "$quillor" --port 'sim?state=' --trace "$@" 2>&1 >/dev/null |
    awk '/^trace: (\+[0-9.]+ )?write /{w=1; sub(/^[^:]*:[^:]*:/, ""); print; next}
         /^trace:   ->/{w=0; next}
         w && /^trace:     /{sub(/^trace: +/, ""); print}' |
    xxd -r -p
}

# Byte 0: faults; byte 1: write size; byte 2: the faults' count; byte 3:
# read size; then the stream.
t=fuzz_virtual_printer
mkdir -p $t
{ printf '\x00\x00\x00\x00'; written get; } >$t/get
{ printf '\x00\x07\x00\x05'; written get; } >$t/get-in-pieces
{ printf '\x00\x00\x00\x00'; written set 111=2 112=7 8=5 9=65535; } >$t/set-four
{ printf '\x00\x00\x00\x00'; written test-print; } >$t/test-print
{ printf '\x00\x40\x00\x00'; written test-print --font b; } >$t/test-print-font-b
# Through the stream front too: byte 3's bits 0-2 the idle timeout, bits 3-5
# the hold limit (100 ms each); each piece's first byte moves the clock on.
{ printf '\x00\x07\x00\x07'; written get; } >$t/get-within-the-idle-timeout
{ printf '\x00\x07\x00\x01'; written get; } >$t/get-past-the-idle-timeout
{ printf '\x00\x03\x00\x0F'; printf 'AAAAAAAAAAAA'; written get; } >$t/held-past-the-hold-limit
{ printf '\x20\x07\x02\x3F'; written set 111=2; } >$t/busy-then-set
{ printf '\x0f\x00\x00\x00'; written set 8=1; } >$t/reply-faults
{ printf '\x70\x03\x06\x00'; written set 9=1; } >$t/drop-busy-partial

# Inputs that once found a fault, kept as regressions.
t=fuzz_operations
seed $t read-of-no-bytes '\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x9f'

# A JSON inventory kept a printer's settings in the sorted order of their
# numbers' text, not in the file's order.
t=fuzz_inventory
seed $t written-back-settings-keep-their-order '#m?s\x0ab sim?state=/tmp/s.2 9=39100 111=2 8=1#m?\x8d\xf5\x9d\xd8sim?state=/tmp/s.2 9=39100 111=2 8=1 paper\x0a'
# A port with a carriage return: the reason quotes it; the command escapes it.
seed $t json-port-with-a-carriage-return '{"printers": [{"name": "till ", "port": "cesmi?ss\\rial:/dev/tyUSB0?baud=38400"}]}'

# One HTTP request each, to the service on port 8080 with the target's
# token; a port of $STATE is the target's virtual printer.
t=fuzz_serve_request
mkdir -p $t
request() { # request <name> <method> <path> <headers, each ending \r\n> <body>
  printf '%s %s HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n%bContent-Length: %d\r\n\r\n%s' \
    "$2" "$3" "$4" "${#5}" "$5" >$t/$1
}
token='Authorization: Bearer 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\r\n'
json='Content-Type: application/json\r\n'
request get POST /api/get "$token$json" '{"port": "sim?state=$STATE"}'
request set POST /api/set "$token$json" '{"port": "sim?state=$STATE", "settings": {"111": 3, "8": 1}, "verify": true}'
request set-on-a-faulty-printer POST /api/set "$token$json" '{"port": "sim?state=$STATE+partial=2+no-ack", "settings": {"112": 7}}'
request test-print POST /api/test-print "$token$json" '{"port": "sim?state=$STATE", "font": "b"}'
request set-without-the-token POST /api/set "$json" '{"port": "sim?state=$STATE", "settings": {"111": 3}}'
request set-from-another-page POST /api/set "${token}Origin: http://example.com\r\n$json" '{"port": "sim?state=$STATE", "settings": {"111": 3}}'
request set-with-a-bad-body POST /api/set "$token$json" '{"port": "sim?state=$STATE", "settings": [111, 3]}'
request printers GET /api/printers "$token" ''
request trace GET /api/trace/1 "$token" ''
request page GET '/?x=1' 'Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n' ''
# Found once: the refusal of a POST elsewhere quoted the decoded path whole,
# a line break or a byte that is not UTF-8 with it.
request post-of-a-path-that-is-not-utf-8 POST '/%FF' "$token$json" ''
request post-of-a-path-with-a-line-break POST '/a%0D%0Ab' "$token$json" ''
# Fleet runs, as the page starts them: the printers of the body or of the
# service's inventory, the desired settings of apply, check, jobs and font.
printers='"printers": [{"name": "till-1", "port": "tcp://10.0.0.5"}, {"name": "till-2", "port": "sim?state=/x/a.json", "settings": {"111": 2}}, {"name": "till-3", "port": "tcp://10.0.0.6:9100"}]'
request fleet-get POST /api/fleet "$token$json" "{\"command\": \"get\", $printers}"
request fleet-apply POST /api/fleet "$token$json" "{\"command\": \"apply\", $printers, \"settings\": {\"111\": 3, \"8\": 1, \"9\": null}, \"jobs\": 2}"
request fleet-apply-check-of-the-inventory POST /api/fleet "$token$json" '{"command": "apply", "settings": {"112": 7}, "check": true}'
request fleet-test-print POST /api/fleet "$token$json" '{"command": "test-print", "font": "a", "jobs": 1}'
request fleet-one-port-twice POST /api/fleet "$token$json" '{"command": "get", "printers": [{"name": "a", "port": "tcp://h"}, {"name": "b", "port": "tcp://h:9100"}]}'
request fleet-name-with-unicode-escapes POST /api/fleet "$token$json" '{"command": "get", "printers": [{"name": "t\u00e9\ud83d\ude00", "port": "tcp://h"}]}'
request fleet-apply-without-settings POST /api/fleet "$token$json" '{"command": "apply", "check": 1}'
request ports GET /api/ports "$token" ''
# The HTTP parser's own paths: no Content-Length (the body runs to the end),
# a chunked body, Expect: 100-continue, HEAD, a Range, a bad request line.
raw() { printf '%b' "$2" >$t/$1; }
raw set-without-a-length "POST /api/set HTTP/1.1\r\nHost: localhost:8080\r\n$token$json\r\n{\"port\": \"sim?state=\$STATE\", \"settings\": {\"112\": 4}}"
raw fleet-chunked "POST /api/fleet HTTP/1.1\r\nHost: [::1]:8080\r\n${token}Content-Type: application/json; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\nf\r\n{\"command\": \"ge\r\n4\r\nt\"}\n\r\n0\r\n\r\n"
raw get-expecting-continue "POST /api/get HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n$token${json}Expect: 100-continue\r\nContent-Length: 28\r\n\r\n{\"port\": \"sim?state=\$STATE\"}"
raw head-of-the-ports "HEAD /api/ports HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n${token}Connection: close\r\n\r\n"
raw page-with-a-range "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nRange: bytes=0-9,20-\r\n\r\n"
raw bad-request-line "GET /api/printers HTTP/2\r\nHost: 127.0.0.1:8080\r\n\r\n"
raw token-percent-encoded "GET /api/printers?a=%41 HTTP/1.1\r\nHost: 127.0.0.1%3A8080\r\nAuthorization: Bearer %30%30112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\r\nOrigin: http://127.0.0.1:8080\r\n\r\n"
# Found once: a Range cut the JSON answer under a 200 that claimed all of it.
raw printers-with-a-range "GET /api/printers HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n${token}Range: bytes=0-5\r\n\r\n"
# Found once: printers or settings nested 30,000 deep were copied by
# recursion until the stack ran out.
open=$(printf '%*s' 30000 '' | tr ' ' '[') close=$(printf '%*s' 30000 '' | tr ' ' ']')
request fleet-printers-nested-deep POST /api/fleet "$token$json" "{\"command\": \"get\", \"printers\": $open$close}"
# Found once: a Range refused after its first range was read cut the 416
# answer to that range.
raw page-with-a-range-refused-after-one "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nRange: bytes=0-9,99999999999999999999-\r\n\r\n"
# Found once: an error answer quoted a port of the body whole, 8 KB of it,
# line breaks and all.
long=$(printf '%*s' 5000 '' | tr ' ' 'Y')
request fleet-port-quoted-whole POST /api/fleet "$token$json" "{\"command\": \"get\", \"printers\": [{\"name\": \"a\", \"port\": \"till\\r\\n$long\"}]}"
# Found once, a fault of the target's own reader: a name with \t and the
# other escapes of one letter.
request fleet-name-with-escapes-of-one-letter POST /api/fleet "$token$json" '{"command": "get", "printers": [{"name": "t\t\b\f\n\r\/\"\\x", "port": "tcp://h"}]}'
# Found once, a fault of the target's own: HEAD after spaces is HEAD too.
raw head-after-spaces "   HEAD   \r\nHost: 127.0.0.1:8080\r\n\r\n"
