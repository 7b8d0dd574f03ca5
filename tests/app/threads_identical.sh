#!/usr/bin/env bash
# The whole model gives the same bytes for 1 and for 8 threads: the
# benchmark basin (daily steps, 100 x 100 cells, every grid and statistic
# written) and its hourly calibration-shaped variant (Penman-Monteith), both
# large enough that every per-cell loop of the run goes parallel, each run
# with 1 and 8 threads and every output file compared.
# Usage: threads_identical.sh FLUMO BENCH-DIR   (exit 77: no python3)
set -euo pipefail
flumo=$(realpath -m "$1")
bench=$(realpath -m "$2")
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ini=basin_meteo_etp_interception_snow_soil.ini
status=0
for shape in daily hourly; do
    if [ "$shape" = daily ]; then
        python3 "$bench/wholemodel_basin.py" "$work/$shape" --cells 100 --days 3 --outputs
    else
        python3 "$bench/wholemodel_basin.py" "$work/$shape" --cells 48 --days 1 --hourly --outputs
    fi
    for threads in 1 8; do
        rm -rf "$work/$shape/output"
        mkdir -p "$work/$shape/output"
        if ! (cd "$work/$shape" && OMP_NUM_THREADS=$threads "$flumo" "$ini" \
            -diagfile:diag.xml >console.txt 2>&1); then
            echo "$shape basin failed with $threads threads:"
            tail -20 "$work/$shape/console.txt"
            exit 1
        fi
        mv "$work/$shape/output" "$work/$shape-t$threads"
    done
    echo "$shape basin, 1 against 8 threads:"
    "$bench/compare-outputs.sh" "$work/$shape-t1" "$work/$shape-t8" || status=1
done
exit $status
