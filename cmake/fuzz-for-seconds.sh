#!/bin/sh
# Runs a fuzz target for SUITE_FUZZ_SECONDS seconds, read when the test runs
# (SUITE_FUZZ_SECONDS=1 ctest --preset fuzz), else for the seconds the build
# was configured with. The target runs under a limit of its own, since the
# test's CTest limit is fixed when the build is configured.
#
#   fuzz-for-seconds.sh CONFIGURED_SECONDS TARGET [ARGUMENTS...]
configured="$1"
target="$2"
shift 2
seconds="${SUITE_FUZZ_SECONDS:-$configured}"
case "$seconds" in
    "" | *[!0-9]* | 0*)
        echo "SUITE_FUZZ_SECONDS must be a whole number of seconds above 0, not '$seconds'" >&2
        exit 2
        ;;
esac
# libFuzzer stops itself at the time; the margin covers loading the corpus
# and the final report.
timeout --kill-after=10 "$((seconds + 120))" "$target" -max_total_time="$seconds" "$@"
status=$?
if [ "$status" -eq 124 ]; then
    echo "the fuzz target ran $((seconds + 120)) s, 120 s past its $seconds s, and was stopped" >&2
fi
exit "$status"
