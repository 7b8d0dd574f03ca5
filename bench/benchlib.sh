# Shared pieces of the benchmark scripts (sourced, not run).

# A scratch folder below $TMPDIR (default /tmp), removed when the script ends:
# sets $work.  $1 names it.
make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

# Runs PROGRAM on control file INI in folder DIR with THREADS threads
# (console in DIR/console.txt); on failure prints the console's end and
# stops the script.
run_flumo() {
    local dir=$1 ini=$2 threads=$3 program=$4
    if ! (cd "$dir" && OMP_NUM_THREADS=$threads "$program" "$ini" \
        -diagfile:diag.xml >console.txt 2>&1); then
        echo "$program failed on $dir/$ini with $threads threads:" >&2
        tail -20 "$dir/console.txt" >&2
        exit 1
    fi
}

# Seconds of elapsed time of run_flumo with the same arguments.
timed_flumo() {
    local start end
    start=$(date +%s.%N)
    run_flumo "$@"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}
