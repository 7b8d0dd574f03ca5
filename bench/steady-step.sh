#!/usr/bin/env bash
# Cell-steps per second of the whole model's steady step on the benchmark
# basin (bench/wholemodel_basin.py, daily steps) for 1, 2, 4 and 8 threads:
# a run of DAYS steps minus a run of one step, divided by DAYS - 1, so the
# start-up (reading the grids, setting up the parts) is left out.  Several
# programs are measured side by side, thread count by thread count, so that
# they see the same machine load.
# Usage: bench/steady-step.sh CELLS DAYS FLUMO [FLUMO...]
set -euo pipefail
source "$(dirname "$0")/benchlib.sh"
comparison_setup steadystep "$@"
python3 bench/wholemodel_basin.py "$work" --cells "$cells" --days "$days"
mkdir -p "$work/one"
python3 bench/wholemodel_basin.py "$work/one" --cells "$cells" --days 1 --control-only
for f in dem.asc zones.asc landuse.asc soil.asc temperature.txt precipitation.txt wind_speed.txt; do
    ln -sf "../$f" "$work/one/$f"
done
mkdir -p "$work/one/output"

echo "$((cells * cells)) cells, steady step from runs of $days and 1 daily steps; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "threads  program  s/step  cell-steps/s"
for threads in 1 2 4 8; do
    for flumo in "${programs[@]}"; do
        tl=$(timed_flumo "$work" "$ini" "$threads" "$flumo")
        ts=$(timed_flumo "$work/one" "$ini" "$threads" "$flumo")
        s=$(steady_seconds "$tl" "$ts" "$days")
        awk -v n="$threads" -v p="$flumo" -v s="$s" -v c=$((cells * cells)) \
            'BEGIN { printf "%7d  %s  %6.3f  %12.3g\n", n, p, s, c / s }'
    done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
