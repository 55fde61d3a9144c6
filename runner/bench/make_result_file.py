#!/usr/bin/env python3
"""Writes a result file of CASES cases x RUNS counted runs, in the layout
`suite run --json` writes, for measuring the readers on large files. With
CONFIGURATIONS (default 1), each case runs under that many configurations
interleaved, round by round (the second and later 1% slower).

usage: make_result_file.py CASES RUNS OUT.json [CONFIGURATIONS]
"""
import json
import sys


def main():
    cases, runs, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    names = ["release"] + ["other%d" % k for k in range(1, int(sys.argv[4]) if len(sys.argv) > 4 else 1)]
    head = {
        "format": "suite-run",
        "format_version": 2,
        "metadata": {"date_utc": "2026-12-17T00:00:00Z", "host": "bench", "cpu_model": "Bench CPU",
                     "logical_cpus": 2, "kernel": "Linux", "size": "test", "runs": runs, "warmups": 0},
        "configurations": [{"name": name, "build_dir": "/b", "env": [],
                            "build": {"compiler": "GNU 12.2.0", "flags": "-O2", "sanitized": False,
                                      "commit": None, "commit_dirty": None}} for name in names],
    }
    with open(out, "w") as f:
        text = json.dumps(head, indent=2)
        f.write(text[:-2] + ',\n  "results": [\n')
        results = [(c, k) for c in range(cases) for k in range(len(names))]
        for i, (c, k) in enumerate(results):
            f.write('    {"program": "p%d", "case": "c", "configuration": "%s", "args": [], '
                    '"verified": true, "failure": null, "not_run": false, "warmups": [], "samples": [\n'
                    % (c, names[k]))
            for r in range(runs):
                wall = (0.5 + ((r * 7919 + k * 3571) % 1000) / 1e5) * (1.01 if k else 1.0)
                f.write('      {"wall_s": %.6f, "user_s": %.6f, "sys_s": 0.01, "max_rss_kb": 15584, '
                        '"minor_faults": 3790, "major_faults": 0, "voluntary_switches": 2, '
                        '"involuntary_switches": 41, "round": %d}%s\n'
                        % (wall, wall - 0.02, r, "," if r + 1 < runs else ""))
            f.write('    ]}%s\n' % ("," if i + 1 < len(results) else ""))
        f.write('  ],\n  "summary": {"cases": %d, "verified": %d, "failed": 0, "counted_runs": %d, "elapsed_s": 1}\n}\n'
                % (len(results), len(results), len(results) * runs))


if __name__ == "__main__":
    main()
