# Shared pieces of the benchmark scripts (sourced, not run).

# The start of a script that compares programs on the benchmark basin:
# arguments NAME CELLS DAYS PROGRAM...; sets $cells, $days, $programs (their
# absolute paths), $ini (the control file of the whole model) and $work,
# and changes to the project's folder.
comparison_setup() {
    local name=$1 p
    cells=$2
    days=$3
    shift 3
    programs=()
    for p in "$@"; do programs+=("$(realpath -m "$p")"); done
    cd "$(dirname "${BASH_SOURCE[0]}")/.."
    make_work "$name"
    ini=basin_meteo_etp_interception_snow_soil.ini
}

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

# Seconds of one steady step from the elapsed seconds LONG of a run of DAYS
# steps and SHORT of a run of one step: the start-up cancels out.
steady_seconds() {
    awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { print (a - b) / (d - 1) }'
}
