#!/usr/bin/env python3
"""Inclusive instructions per call of named functions in a callgrind output.

    callgrind_per_call.py CALLGRIND_OUT FUNCTION...

For each FUNCTION (a demangled name, or its start up to the first "("),
sums the inclusive cost and the number of calls over every call edge that
enters it, and prints "FUNCTION calls instructions-per-call". Counts are those
of valgrind --tool=callgrind, which do not depend on the machine's load.
"""
import re
import sys


def per_call(path, wanted):
    names = {}
    totals = {name: [0, 0] for name in wanted}  # calls, inclusive instructions
    target = None
    pending_calls = None
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            if line.startswith("cfn="):
                match = re.match(r"cfn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
                if match:
                    if match.group(2) is not None:
                        names[match.group(1)] = match.group(2)
                    target = names.get(match.group(1))
                continue
            if line.startswith("fn=") or line.startswith("cfi=") or line.startswith("cfl="):
                match = re.match(r"(?:fn|cfi|cfl)=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
                if match and line.startswith("fn=") and match.group(2) is not None:
                    names[match.group(1)] = match.group(2)
                continue
            if line.startswith("calls="):
                pending_calls = int(line.split()[0][len("calls="):])
                continue
            if pending_calls is not None:
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                for name in wanted:
                    if target is not None and (target == name or target.startswith(name + "(")):
                        totals[name][0] += pending_calls
                        totals[name][1] += cost
                pending_calls = None
    return totals


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    totals = per_call(sys.argv[1], sys.argv[2:])
    status = 0
    for name, (calls, cost) in totals.items():
        if calls == 0:
            print(f"{name}: not called", file=sys.stderr)
            status = 1
            continue
        print(f"{name} {calls} {cost / calls:.0f}")
    sys.exit(status)


if __name__ == "__main__":
    main()
