#!/usr/bin/env bash
# Times the example basin (examples/) for 1, 2, 4 and 8 threads, each the
# best of three runs, and, with "loaded", with a second example run on 8
# threads beside every timed run.
# Usage: bench/example-threads.sh [build-dir] [loaded]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
mode=${2:-quiet}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r examples/. "$work/run"
cp -r examples/. "$work/load"
rm -rf "$work/run/output" "$work/load/output"
mkdir -p "$work/run/output" "$work/load/output"
for threads in 1 2 4 8; do
    best=""
    for _ in 1 2 3; do
        loader=""
        if [ "$mode" = loaded ]; then
            (cd "$work/load" && while true; do OMP_NUM_THREADS=8 "$build/flumo" example.ini \
                -diagfile:load_diag.xml >/dev/null 2>&1; done) &
            loader=$!
        fi
        start=$(date +%s.%N)
        (cd "$work/run" && OMP_NUM_THREADS=$threads "$build/flumo" example.ini \
            -diagfile:run_diag.xml >/dev/null 2>&1)
        end=$(date +%s.%N)
        if [ -n "$loader" ]; then
            kill "$loader" 2>/dev/null || true
            pkill -P "$loader" 2>/dev/null || true
            wait "$loader" 2>/dev/null || true
        fi
        best=$(awk -v s="$start" -v e="$end" -v b="$best" \
            'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
    done
    printf "%s threads: %.2f s\n" "$threads" "$best"
done
