#!/usr/bin/env python3
"""What a user might write instead of a host of the library, in Python 3 with
no packages: connect to the printer over TCP and make the exchange of
"quillor get" (the four value requests, each reply read to its closing NUL)
or of "quillor test-print --font both" (the seven blocks of the test print).

  wire_client.py get|test-print HOST PORT
  wire_client.py --help      (the process alone: starts, prints its usage, exits)
"""
import socket
import sys

USAGE = "usage: wire_client.py get|test-print HOST PORT"
INITIALIZE = bytes([0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00])


def font_block(font):
    """ESC M font, then the character chart of codes 20h to FFh."""
    digits = b"0123456789abcdef"
    block = bytearray([0x1B, 0x4D, font, 0x20, 0x20])
    for high in range(2, 16):
        block += bytes([0x20, digits[high]])
    block += b"\n\n"
    for low in range(16):
        block += bytes([digits[low], 0x20])
        for high in range(2, 16):
            block += bytes([0x20, high * 16 + low])
        block += b"\n"
    return bytes(block)


def read_reply(connection):
    """Reads until a chunk ends with NUL, as the library does."""
    while True:
        chunk = connection.recv(128)
        if not chunk:
            raise ConnectionError("the printer closed the connection")
        if chunk[-1] == 0:
            return


def get(connection):
    for setting in (111, 112, 8, 9):
        connection.sendall(bytes([0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting]))
        read_reply(connection)


def test_print_both(connection):
    for block in (INITIALIZE, b"\x1c\x2e", font_block(0x30), b"\n", font_block(0x31),
                  b"\x1d\x56\x41\x00", INITIALIZE):
        connection.sendall(block)


def main(argv):
    if argv == ["--help"]:
        print(USAGE)
        return 0
    if len(argv) != 3 or argv[0] not in ("get", "test-print"):
        print(USAGE, file=sys.stderr)
        return 2
    try:
        with socket.create_connection((argv[1], int(argv[2])), timeout=2) as connection:
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            (get if argv[0] == "get" else test_print_both)(connection)
    except (OSError, ValueError) as error:
        print(f"wire_client.py: the exchange failed: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
