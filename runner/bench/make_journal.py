#!/usr/bin/env python3
"""Writes the journal of a run of LINES finished cases x 2 configurations x
2 counted runs (about 1 KB a line), in the layout `suite run --json` writes beside
its result file, for measuring the readers on large journals. Its build
folder does not exist, so that `suite run --resume` reads the whole journal
and then refuses to go on.

usage: make_journal.py LINES OUT.json.journal [VERSION]

VERSION 1 writes the format of older runners (no header digest on the lines),
for measuring them on the same journal.
"""
import json
import sys

OPTIONS = {"--size": "test", "--runs": 2, "--warmups": 0, "--program": [], "--tag": [],
           "--build-dir": "/nonexistent/build", "--env": [], "--config": ["a: X=1", "b: X=2"], "--configs": "",
           "--seed": 42, "--min-time": None, "--max-runs": 50, "--cpu": None, "--metric": "cpu",
           "--threshold": 0.01, "--timeout": 0, "--shard": "", "--measure": [], "--tolerance": 0,
           "--configs after": 0, "--control": "", "--repeat": 1, "--precision": 0, "--max-time": 0}


def configuration(name, env):
    return {"name": name, "build_dir": "/nonexistent/build", "env": [env],
            "build": {"compiler": "GNU 12.2.0", "flags": "-O2", "sanitized": False, "commit": None,
                      "commit_dirty": None, "binaries_id": "0123456789abcdef"}}


def header(version):
    run = {"format": "suite-run", "format_version": 2,
           "metadata": {"date_utc": "2026-12-17T00:00:00Z", "host": "bench", "cpu_model": "Bench CPU",
                        "logical_cpus": 2, "kernel": "Linux", "size": "test", "runs": 2, "warmups": 0,
                        "min_time_s": 0, "max_runs": 50, "blocks": 1, "precision": None, "shuffle_seed": 42},
           "configurations": [configuration("a", "X=1"), configuration("b", "X=2")], "results": [],
           "summary": {"cases": 0, "verified": 0, "failed": 0, "counted_runs": 0, "elapsed_s": 0}}
    first = {"format": "suite-run-journal", "format_version": version, "options": OPTIONS, "run": run}
    if version >= 2:
        first["run_id"] = "0123456789abcdef"
    return json.dumps(first, separators=(",", ":"))


def digest(text):
    """FNV-1a (64 bits) of the first line's bytes, as every later line carries it."""
    h = 0xcbf29ce484222325
    for byte in text.encode():
        h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def sample(r, round_):
    wall = 0.5 + (r * 7919 % 1000) / 1e5
    return ('{"wall_s":%.6f,"user_s":%.6f,"sys_s":0.01,"max_rss_kb":15584,"minor_faults":3790,'
            '"major_faults":0,"voluntary_switches":2,"involuntary_switches":41,"round":%d}'
            % (wall, wall - 0.02, round_))


def main():
    lines, out = int(sys.argv[1]), sys.argv[2]
    version = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    first = header(version)
    run = ',"header_digest":"%s"' % digest(first) if version >= 2 else ""
    with open(out, "w") as f:
        f.write(first + "\n")
        for p in range(lines):
            results = []
            for name in ("a", "b"):
                results.append('{"program":"p%d","case":"c","configuration":"%s","args":["%d"],"verified":true,'
                                                              '"failure":null,"not_run":false,"warmups":[],"samples":[%s,%s]}'
                               % (p, name, p, sample(p + 1, 0), sample(p + 2, 1)))
            f.write('{"block":0,"draws":2,"elapsed_s":%.3f%s,"position":%d,"results":[%s]}\n'
                    % (p * 0.01, run, p, ",".join(results)))


if __name__ == "__main__":
    main()
