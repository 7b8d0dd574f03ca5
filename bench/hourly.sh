#!/usr/bin/env bash
# The calibration-shaped benchmark: the benchmark basin with hourly steps
# (bench/wholemodel_basin.py --hourly: CELLS x CELLS cells, 55 giving 3025,
# DAYS days of hourly steps, 366 giving the year 2020; meteorological
# interpolation, Penman-Monteith evapotranspiration, interception, snow and
# the soil model), run with 1 and 8 threads by each program given, side by
# side.  Prints the elapsed time of the whole run and the cell-steps per
# second (cells x steps / seconds).
# Usage: bench/hourly.sh CELLS DAYS FLUMO [FLUMO...]
set -euo pipefail
source "$(dirname "$0")/benchlib.sh"
comparison_setup hourly "$@"
python3 bench/wholemodel_basin.py "$work" --cells "$cells" --days "$days" --hourly
steps=$((days * 24))
echo "$((cells * cells)) cells, $steps hourly steps; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "threads  program  seconds  cell-steps/s"
for threads in 1 8; do
    for flumo in "${programs[@]}"; do
        t=$(timed_flumo "$work" "$ini" "$threads" "$flumo")
        awk -v n="$threads" -v p="$flumo" -v t="$t" -v cs=$((cells * cells * steps)) \
            'BEGIN { printf "%7d  %s  %7.2f  %12.3g\n", n, p, t, cs / t }'
    done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
