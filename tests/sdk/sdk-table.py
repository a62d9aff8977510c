#!/usr/bin/env python3
"""Checks that the host guide's SDK table lists exactly what a Windows archive holds.

    sdk-table.py GUIDE ROOT [ROOT...]

GUIDE is the host guide; each ROOT an unpacked Windows archive (win32, win64).
The table is the first one of the section "1. The SDK"; its Windows column
names files and folders in `code`. Every file of every ROOT must be named,
itself or through a folder that holds it, and every named path with a "/"
must be in one of the archives at least (bin/quillor.exe is in win32 alone).
Prints one line for each fault; exit status 0 when there is none.
"""
import os
import re
import sys


def windows_column(guide):
    lines = open(guide, encoding="utf-8").read().split("\n")
    start = next(i for i, line in enumerate(lines) if re.match(r"##\s+1\.\s+The SDK", line))
    rows = []
    for line in lines[start:]:
        if line.startswith("|"):
            rows.append([cell.strip() for cell in line.strip("|").split("|")])
        elif rows:
            break
    header = rows[0]
    column = next(i for i, cell in enumerate(header) if "Windows" in cell)
    return [row[column] for row in rows[2:] if len(row) > column]


def main():
    guide, roots = sys.argv[1], sys.argv[2:]
    named = set()
    for cell in windows_column(guide):
        named |= {token.rstrip("/") for token in re.findall(r"`([^`\s]+)`", cell)}
    faults = []
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                parts = path.split("/")
                if not any("/".join(parts[:n]) in named for n in range(1, len(parts) + 1)):
                    faults.append(f"{os.path.basename(root)}: {path} is not in the guide's SDK table")
    for path in sorted(named):
        if "/" in path and not any(os.path.exists(os.path.join(root, path)) for root in roots):
            faults.append(f"the guide's SDK table names {path}, which no archive holds")
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    if not faults:
        print(f"sdk-table: {len(named)} paths named, every file of {len(roots)} archives among them")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
