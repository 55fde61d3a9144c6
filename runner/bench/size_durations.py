#!/usr/bin/env python3
"""Table of CPU seconds (user + system) per program and size class from the
result files of runner/bench/size_durations.sh: one run of each case."""
import json
import sys
from collections import defaultdict

SIZES = ["test", "default", "large", "heavy"]


def main(paths):
    cpu = defaultdict(float)       # (program, size) -> seconds
    cases = defaultdict(int)       # (program, size) -> cases run
    args = {}                      # (program, size) -> the arguments of its one case
    programs = []
    for path in paths:
        with open(path) as f:
            doc = json.load(f)
        size = doc["metadata"]["size"]
        for result in doc["results"]:
            if not result.get("verified") or not result.get("samples"):
                continue
            program = result["program"]
            if program not in programs:
                programs.append(program)
            run = result["samples"][0]
            cpu[program, size] += run["user_s"] + run["sys_s"]
            cases[program, size] += 1
            args[program, size] = " ".join(result["args"])
    sizes = [s for s in SIZES if any(cases[p, s] for p in programs)]
    print("| program | " + " | ".join(sizes) + " |")
    print("|---|" + "---:|" * len(sizes))
    for program in programs:
        cells = []
        for size in sizes:
            if not cases[program, size]:
                cells.append("")
            elif cases[program, size] == 1:
                shown = " (`%s`)" % args[program, size] if args[program, size] else ""
                cells.append("%.2f s%s" % (cpu[program, size], shown))
            else:
                cells.append("%.2f s (%d cases)" % (cpu[program, size], cases[program, size]))
        print("| `%s` | %s |" % (program, " | ".join(cells)))
    totals = ["**%.1f s**" % sum(cpu[p, s] for p in programs) for s in sizes]
    print("| all | " + " | ".join(totals) + " |")


if __name__ == "__main__":
    main(sys.argv[1:])
