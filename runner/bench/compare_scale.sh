#!/bin/sh
# Time and peak memory of `suite compare` as the runs per case grow.
#
#   runner/bench/compare_scale.sh [SUITE [CASES [RUNS...]]]
#
# For each RUNS (default 1000 10000 100000) writes, with
# runner/bench/make_result_file.py, a result file of CASES (default 10)
# cases x RUNS runs and a copy of it, then times under GNU time:
#   apart        suite compare a.json b.json (files recorded apart: the
#                bootstrap of the ratio of medians, both sides resampled)
#   interleaved  suite compare i.json, one file of two configurations
#                interleaved round by round (the bootstrap over the rounds)
# and prints each one's peak resident memory, elapsed time, CPU time (user +
# sys: what a loaded machine distorts least) and exit status.
# A comparison that runs longer than TIMEOUT seconds (default 300) is
# stopped and shown with exit 124. SUITE defaults to build/release/bin/suite.
# Needs python3, /usr/bin/time and timeout.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
suite=${1:-build/release/bin/suite}
cases=${2:-10}
[ $# -gt 2 ] && shift 2 || set --
[ $# -gt 0 ] || set -- 1000 10000 100000
limit=${TIMEOUT:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {
    name=$1
    shift
    if /usr/bin/time -f "%M %e %U %S" -o "$work/time" timeout "$limit" "$@" >"$work/out" 2>"$work/err"; then
        status=0
    else
        status=$?
    fi
    set -- $(tail -n 1 "$work/time")
    printf '%8d runs  %-11s peak %6d MB  %7s s  cpu %7s s  exit %d\n' "$runs" "$name" $(($1 / 1024)) "$2" \
        "$(echo "$3 $4" | awk '{ printf "%.2f", $1 + $2 }')" "$status"
}
echo "$suite, $cases cases, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for runs in "$@"; do
    python3 "$here/make_result_file.py" "$cases" "$runs" "$work/a.json"
    cp "$work/a.json" "$work/b.json"
    measure apart "$suite" compare "$work/a.json" "$work/b.json"
    rm -f "$work/a.json" "$work/b.json"
    python3 "$here/make_result_file.py" "$cases" "$runs" "$work/i.json" 2
    measure interleaved "$suite" compare "$work/i.json"
    rm -f "$work/i.json"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
