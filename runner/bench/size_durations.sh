#!/bin/sh
# CPU time of one run of every case, per program and size class: the figures
# the documentation states for each size.
#
#   runner/bench/size_durations.sh OUT_DIR [SIZE...] [-- SUITE_RUN_ARGS...]
#
# Runs `suite run --size SIZE --runs 1 --warmups 0 --json OUT_DIR/SIZE.json`
# for each SIZE (default: test default large heavy), then prints a Markdown
# table of user + system CPU time per program and size, and the sum per size.
# CPU time, not wall time: the machine may be shared, and another job's load
# stretches wall time but hardly the program's own CPU time. A size already
# in OUT_DIR is not run again, so programs can be measured in several calls
# (arguments after -- go to every `suite run`, for example --program NAME)
# and the table is made from every file there. SUITE defaults to
# build/release/bin/suite.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
suite=${SUITE:-build/release/bin/suite}
out=$1
shift
mkdir -p "$out"
sizes=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    sizes="$sizes $1"
    shift
done
[ $# -gt 0 ] && shift
[ -n "$sizes" ] || sizes="test default large heavy"
for size in $sizes; do
    tag=$(printf '%s' "$*" | tr -c 'A-Za-z0-9_-' '_')
    file="$out/$size${tag:+-$tag}.json"
    [ -e "$file" ] && continue
    # A size with no case for the programs chosen (heavy) exits non-zero
    # having run nothing; the table then has no column for it.
    "$suite" run --size "$size" --runs 1 --warmups 0 --quiet --json "$file" "$@" >/dev/null || true
done
python3 "$here/size_durations.py" "$out"/*.json
