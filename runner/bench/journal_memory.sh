#!/bin/sh
# Peak memory of the readers of a run's journal, on journals of 100,000 and
# 1,000,000 finished cases.
#
#   runner/bench/journal_memory.sh [SUITE [VERSION [LINES...]]]
#
# Writes each journal with runner/bench/make_journal.py (about 1 KB a line:
# 2 configurations x 2 counted runs), then runs `suite export --format csv`
# and `suite run --resume` on it under GNU time and prints each one's peak
# resident memory, time and exit status. The journal's build folder does not
# exist, so --resume reads the whole journal, checks every line and then
# refuses to go on (exit 2): its figure is that of reading the journal.
# SUITE defaults to build/release/bin/suite; VERSION 1 writes the journal
# format of older runners, to measure one. Needs python3 and /usr/bin/time.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
suite=${1:-build/release/bin/suite}
version=${2:-2}
shift $(($# > 2 ? 2 : $#))
[ $# -gt 0 ] || set -- 100000 1000000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$here/peak_memory.sh"
for lines in "$@"; do
    python3 "$here/make_journal.py" "$lines" "$work/run.json.journal" "$version"
    echo "$lines lines, $(du -m "$work/run.json.journal" | cut -f1) MB (journal format $version), $suite"
    measure export "$suite" export --format csv "$work/run.json.journal" -o "$work/export.csv"
    measure resume "$suite" run --resume "$work/run.json"
    rm -f "$work/run.json.journal" "$work/export.csv"
done
