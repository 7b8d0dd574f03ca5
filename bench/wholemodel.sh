#!/usr/bin/env bash
# Whole-model benchmark on a synthetic basin (bench/wholemodel_basin.py):
# meteorological interpolation, evapotranspiration, interception, snow and
# the soil model on CELLS x CELLS active cells for DAYS daily steps.
#  1. cell-steps per second of the whole run for 1, 2, 4 and 8 threads
#     (best of REPS runs) and the parallel efficiency;
#  2. the time per step of every part for 1 and 8 threads, from runs with
#     the parts switched on in turn (each adds one part to the one before),
#     each run once for DAYS steps and once for one step: the difference is
#     the time of DAYS - 1 steps without the start-up (reading the grids,
#     setting up the parts).
# Usage: bench/wholemodel.sh [build-dir] [cells] [days] [reps]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
cells=${2:-1000}
days=${3:-10}
reps=${4:-2}
source bench/benchlib.sh
make_work wholemodel
gen=bench/wholemodel_basin.py
all=meteo,etp,interception,snow,soil
python3 "$gen" "$work" --cells "$cells" --days "$days" --parts "$all"
stages=(meteo meteo,etp meteo,etp,interception meteo,etp,interception,snow "$all")
for parts in "${stages[@]}"; do
    python3 "$gen" "$work" --cells "$cells" --days "$days" --parts "$parts" --control-only
    mkdir -p "$work/one"
    python3 "$gen" "$work/one" --cells "$cells" --days 1 --parts "$parts" --control-only
done
for f in dem.asc zones.asc landuse.asc soil.asc temperature.txt precipitation.txt wind_speed.txt; do
    ln -sf "../$f" "$work/one/$f"
done
mkdir -p "$work/one/output"

# best elapsed seconds of $reps runs: dir, control file, threads
timed() {
    local dir=$1 ini=$2 threads=$3 best="" t
    for ((i = 0; i < reps; i++)); do
        t=$(timed_flumo "$dir" "$ini" "$threads" "$build/flumo")
        best=$(awk -v t="$t" -v b="$best" 'BEGIN { if (b == "" || t < b) print t; else print b }')
    done
    echo "$best"
}

ini_of() { echo "basin_${1//,/_}.ini"; }
active=$((cells * cells))
echo "synthetic basin: $active active cells, $days daily steps, best of $reps runs"
echo
echo "whole model ($all), whole run including start-up:"
echo "threads  seconds  cell-steps/s  speed-up  efficiency"
t1=""
for threads in 1 2 4 8; do
    t=$(timed "$work" "$(ini_of "$all")" "$threads")
    [ -z "$t1" ] && t1=$t
    awk -v t="$t" -v t1="$t1" -v n="$threads" -v cs=$((active * days)) \
        'BEGIN { printf "%7d  %7.2f  %12.3g  %8.2f  %9.0f%%\n", n, t, cs / t, t1 / t, 100 * t1 / (t * n) }'
done

echo
echo "time per step of every part (seconds; runs of $days steps minus runs of 1 step):"
for threads in 1 8; do
    echo "threads $threads:"
    echo "part          s/step  share  start-up s"
    prev_step=0
    prev_setup=0
    declare -a steps=() names=()
    for parts in "${stages[@]}"; do
        tl=$(timed "$work" "$(ini_of "$parts")" "$threads")
        ts=$(timed "$work/one" "$(ini_of "$parts")" "$threads")
        step=$(steady_seconds "$tl" "$ts" "$days")
        setup=$(awk -v b="$ts" -v s="$step" 'BEGIN { print b - s }')
        names+=("${parts##*,}")
        steps+=("$(awk -v s="$step" -v p="$prev_step" 'BEGIN { print s - p }') $(awk -v s="$setup" -v p="$prev_setup" 'BEGIN { print s - p }')")
        prev_step=$step
        prev_setup=$setup
    done
    for i in "${!names[@]}"; do
        read -r s u <<<"${steps[$i]}"
        awk -v name="${names[$i]}" -v s="$s" -v u="$u" -v total="$prev_step" \
            'BEGIN { printf "%-12s  %6.3f  %4.0f%%  %6.2f\n", name, s, 100 * s / total, u }'
    done
    awk -v t="$prev_step" -v a=$active \
        'BEGIN { printf "all parts     %6.3f  (%.3g cell-steps/s without start-up)\n", t, a / t }'
    unset steps names
done
