#!/usr/bin/env bash
# Times one basin with 1 and 8 threads under several OpenMP wait settings,
# on a quiet machine and with a loader beside every timed run: the example
# basin run on 8 threads in a loop, by the same program under the same
# setting.  Prints the best elapsed time of REPS runs per case.
# A setting is an environment assignment (or several, comma-separated);
# "default" leaves the environment as it is, so that the program chooses.
# Usage: bench/wait-policy.sh FLUMO DIR INI REPS SETTING [SETTING...]
#   bench/wait-policy.sh build/flumo /dev/shm/hourly basin_meteo_etp_interception_snow_soil.ini 3 \
#       default OMP_WAIT_POLICY=passive GOMP_SPINCOUNT=10000
set -euo pipefail
flumo=$(realpath -m "$1")
dir=$(realpath -m "$2")
ini=$3
reps=$4
shift 4
cd "$(dirname "$0")/.."
source bench/benchlib.sh
make_work waitpolicy
cp -r examples/. "$work/load"
rm -rf "$work/load/output"
mkdir -p "$work/load/output"

# the environment of a setting, one assignment per line
assignments() { [ "$1" = default ] || tr ',' '\n' <<<"$1"; }

# elapsed seconds of one run of $flumo with setting $1 and $2 threads
one_run() {
    local start end
    start=$(date +%s.%N)
    (cd "$dir" && mapfile -t env_list < <(assignments "$1") &&
        env "${env_list[@]}" OMP_NUM_THREADS="$2" "$flumo" "$ini" -diagfile:diag.xml \
            >/dev/null 2>&1)
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "setting  threads  quiet-s  loaded-s"
for setting in "$@"; do
    for threads in 1 8; do
        quiet="" loaded=""
        for _ in $(seq "$reps"); do
            t=$(one_run "$setting" "$threads")
            quiet=$(awk -v t="$t" -v b="$quiet" 'BEGIN { print (b == "" || t < b) ? t : b }')
        done
        for _ in $(seq "$reps"); do
            rm -f "$work/stop"
            (cd "$work/load" && mapfile -t env_list < <(assignments "$setting") &&
                while [ ! -e "$work/stop" ]; do env "${env_list[@]}" OMP_NUM_THREADS=8 \
                    "$flumo" example.ini -diagfile:load_diag.xml >/dev/null 2>&1; done) &
            loader=$!
            sleep 0.5
            t=$(one_run "$setting" "$threads")
            # the loader ends its current run, then the loop
            touch "$work/stop"
            pkill -P "$loader" 2>/dev/null || true
            wait "$loader" 2>/dev/null || true
            loaded=$(awk -v t="$t" -v b="$loaded" 'BEGIN { print (b == "" || t < b) ? t : b }')
        done
        printf "%s  %d  %.2f  %.2f\n" "$setting" "$threads" "$quiet" "$loaded"
    done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
