#!/usr/bin/env bash
# Writes the outputs of the example basin, the whole-model benchmark basin
# (daily steps) and its hourly calibration-shaped variant, each run with 1
# and with 8 threads, into OUT/<case>-t<threads>/, so that two builds (or
# two thread counts) can be compared with bench/compare-outputs.sh:
#   bench/model-outputs.sh build-before /dev/shm/before
#   bench/model-outputs.sh build /dev/shm/after
#   for d in /dev/shm/before/*; do bench/compare-outputs.sh "$d" "/dev/shm/after/${d##*/}"; done
# The benchmark basins write every grid each step and every statistic (the
# generator's --outputs).  FLUMO may name the program instead of BUILD/flumo.
# Usage: bench/model-outputs.sh BUILD-DIR OUT [cells] [days] [hourly-cells] [hourly-days]
set -euo pipefail
build=$(cd "$1" && pwd)
flumo=$(realpath -m "${FLUMO:-$build/flumo}")
out=$(realpath -m "$2")
cd "$(dirname "$0")/.."
cells=${3:-200}
days=${4:-4}
hcells=${5:-55}
hdays=${6:-2}
source bench/benchlib.sh
make_work modeloutputs
mkdir -p "$out"
gen=bench/wholemodel_basin.py
ini=basin_meteo_etp_interception_snow_soil.ini

# runs flumo in a copy of folder $1 with control file $2 for case $3
run_case() {
    local src=$1 control=$2 name=$3 threads
    for threads in 1 8; do
        rm -rf "$work/run"
        cp -r "$src" "$work/run"
        rm -rf "$work/run/output"
        mkdir -p "$work/run/output"
        run_flumo "$work/run" "$control" "$threads" "$flumo"
        rm -rf "${out:?}/$name-t$threads"
        mv "$work/run/output" "$out/$name-t$threads"
        echo "$name, $threads threads: $(find "$out/$name-t$threads" -type f | wc -l) files"
    done
}

run_case examples example.ini example
python3 "$gen" "$work/basin" --cells "$cells" --days "$days" --outputs
run_case "$work/basin" "$ini" basin
python3 "$gen" "$work/hourly" --cells "$hcells" --days "$hdays" --hourly --outputs
run_case "$work/hourly" "$ini" hourly
