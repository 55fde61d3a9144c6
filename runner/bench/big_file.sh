#!/bin/sh
# Peak memory of the readers of result files on a file of a million runs.
#
#   runner/bench/big_file.sh [SUITE [CASES RUNS]]
#
# Writes a result file of CASES cases x RUNS counted runs (default 1 x
# 1000000, about 195 MB) with runner/bench/make_result_file.py, then runs
# compare, report, export --format csv and merge on it under GNU time and
# prints each one's peak resident memory and time. SUITE defaults to
# build/release/bin/suite. Needs python3 and /usr/bin/time.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
suite=${1:-build/release/bin/suite}
cases=${2:-1}
runs=${3:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_result_file.py" "$cases" "$runs" "$work/big.json"
echo "$(du -m "$work/big.json" | cut -f1) MB, $cases x $runs runs, $suite"
. "$here/peak_memory.sh"
measure compare "$suite" compare "$work/big.json"
measure report "$suite" report "$work/big.json" -o "$work/report.html"
measure export "$suite" export --format csv "$work/big.json" -o "$work/export.csv"
measure merge "$suite" merge "$work/big.json" -o "$work/merged.json"
# Under an address-space limit too small for the runs, each reader refuses
# the file with a message and status 2, never an abort (status 134).
for limit in 50000 150000; do
    measure "v$limit" sh -c "ulimit -v $limit && exec \"\$0\" compare \"\$1\"" "$suite" "$work/big.json"
done
