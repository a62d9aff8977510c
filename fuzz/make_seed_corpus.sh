#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/. The
# files are kept in the repository; run this again after changing it.
set -euo pipefail
cd "$(dirname "$0")"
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

# Inputs that once found a fault, kept as regressions.
t=fuzz_operations
seed $t read-of-no-bytes '\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x9f'
