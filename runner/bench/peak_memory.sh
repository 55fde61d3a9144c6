# Sourced by the benchmark scripts: `measure NAME COMMAND...` runs the command
# under GNU time and prints its peak resident memory, time, exit status and
# the start of its standard error. Needs $work, a scratch folder.
measure() {
    name=$1
    shift
    if /usr/bin/time -f "%M %e" -o "$work/time" "$@" >/dev/null 2>"$work/err"; then
        status=0
    else
        status=$?
    fi
    # The last line: GNU time puts a line of its own before it on failure.
    set -- $(tail -n 1 "$work/time")
    printf '%-8s peak %6d MB  %6s s  exit %d %s\n' "$name" $(($1 / 1024)) "$2" "$status" \
        "$(head -c 120 "$work/err" | tr '\n' ' ')"
}
