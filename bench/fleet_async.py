#!/usr/bin/env python3
"""The reference for quillor fleet apply: a plain asyncio client that makes
the same exchanges with every printer of an inventory, a number of printers at
a time, with nothing but Python's standard library.

    bench/fleet_async.py --inventory FILE --set 111=2 [--set 8=1] [--jobs N]
                         [--timeout MS]

The inventory holds one printer a line, NAME tcp://HOST:PORT, as
bench/fleet_scale.sh writes it. For each printer, over one connection: the
four value requests (111, 112, 8, 9), each answered 37h 27h NUMBER 1Fh VALUE
00h; when a setting given differs, the initialisation, the command to enter
user setting mode and its acknowledgement 37h 20h 00h, the values, the command
to leave user setting mode, and a value request for each written setting to
read it back. The bytes are those that quillor sends. Prints the summary line
that quillor fleet apply --json prints,
    {"summary": {"printers": N, "changed": C, "unchanged": U, "failed": F}}
and exits 1 when a printer failed or read back another value.
"""

import argparse
import asyncio
import json
import sys

SETTINGS = (111, 112, 8, 9)
INITIALISE = bytes.fromhex("1B531D54001B61001B2100")
ENTER = bytes.fromhex("1D2845030001494E")
ACKNOWLEDGED = bytes.fromhex("372000")
LEAVE = bytes.fromhex("1D28450400024F5554")


def value_request(number):
    return bytes((0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, number))


def values_command(changes):
    body = bytearray((0x05,))
    for number, value in changes:
        body += bytes((number, value & 0xFF, value >> 8))
    return bytes((0x1D, 0x28, 0x45, len(body) & 0xFF, len(body) >> 8)) + body


async def read_value(reader, writer, number, timeout):
    writer.write(value_request(number))
    reply = await asyncio.wait_for(reader.readuntil(b"\x00"), timeout)
    head = b"\x37\x27" + str(number).encode() + b"\x1f"
    if not reply.startswith(head):
        raise ValueError(f"setting {number}: unexpected reply {reply.hex()}")
    return int(reply[len(head):-1])


async def apply_one(host, port, desired, timeout):
    reader, writer = await asyncio.wait_for(asyncio.open_connection(host, port), timeout)
    try:
        before = {}
        for number in SETTINGS:
            before[number] = await read_value(reader, writer, number, timeout)
        changes = [(n, v) for n, v in desired.items() if before[n] != v]
        if not changes:
            return "unchanged"
        writer.write(INITIALISE)
        writer.write(ENTER)
        ack = await asyncio.wait_for(reader.readexactly(len(ACKNOWLEDGED)), timeout)
        if ack != ACKNOWLEDGED:
            raise ValueError(f"user setting mode refused: {ack.hex()}")
        writer.write(values_command(changes))
        writer.write(LEAVE)
        for number, value in changes:
            if await read_value(reader, writer, number, timeout) != value:
                raise ValueError(f"setting {number} did not keep {value}")
        return "changed"
    finally:
        writer.close()


async def run(printers, desired, jobs, timeout):
    counts = {"changed": 0, "unchanged": 0, "failed": 0}
    queue = iter(printers)

    async def worker():
        for host, port in queue:
            try:
                counts[await apply_one(host, port, desired, timeout)] += 1
            except (OSError, ValueError, asyncio.TimeoutError, asyncio.IncompleteReadError) as e:
                counts["failed"] += 1
                print(f"fleet_async: {host}:{port}: {e}", file=sys.stderr)

    await asyncio.gather(*(worker() for _ in range(min(jobs, len(printers)))))
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--inventory", required=True)
    parser.add_argument("--set", action="append", required=True, metavar="NUMBER=VALUE")
    parser.add_argument("--jobs", type=int, default=32)
    parser.add_argument("--timeout", type=int, default=2000, metavar="MS")
    args = parser.parse_args()
    desired = {}
    for assignment in args.set:
        number, _, value = assignment.partition("=")
        if int(number) not in SETTINGS or not value.isdigit() or int(value) > 0xFFFF:
            parser.error(f"--set {assignment}: give NUMBER=VALUE, NUMBER one of 111, 112, 8, 9")
        desired[int(number)] = int(value)
    printers = []
    with open(args.inventory, encoding="utf-8") as inventory:
        for line in inventory:
            fields = line.split("#")[0].split()
            if len(fields) < 2 or not fields[1].startswith("tcp://"):
                continue
            host, _, port = fields[1][len("tcp://"):].rpartition(":")
            printers.append((host, int(port)))
    counts = asyncio.run(run(printers, desired, max(args.jobs, 1), args.timeout / 1000))
    print(json.dumps({"summary": {"printers": len(printers), **counts}}, separators=(",", ":")))
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
