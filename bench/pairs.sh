#!/usr/bin/env bash
# Two programs side by side on the hourly benchmark basin
# (bench/wholemodel_basin.py --hourly, CELLS x CELLS cells, DAYS days), with
# 1 and with 8 threads, in PAIRS interleaved pairs: each pair runs OLD and
# NEW once, one right after the other, the order alternating from pair to
# pair, so that a change of the machine's load falls on both alike.  Each
# run's processor time (user + system of the program and its threads) and
# wall time are taken; per thread count the script prints every pair and
# the medians of the pairs' ratios NEW / OLD.
# Usage: bench/pairs.sh OLD NEW [DAYS] [PAIRS] [CELLS]
# (THREADS="8" in the environment times only those thread counts; default "1 8")
set -euo pipefail
source "$(dirname "$0")/benchlib.sh"
[ $# -ge 2 ] || { echo "usage: $0 OLD NEW [DAYS] [PAIRS] [CELLS]" >&2; exit 2; }
pairs=${4:-7}
comparison_setup pairs "${5:-55}" "${3:-60}" "$1" "$2"
python3 bench/wholemodel_basin.py "$work" --cells "$cells" --days "$days" --hourly

# "wall processor" seconds of one run of program $2 with $1 threads.
measured_run() {
    local TIMEFORMAT='%R %U %S' times
    times=$( { time run_flumo "$work" "$ini" "$1" "$2" 2>&3; } 3>&2 2>&1 )
    awk -v t="$times" 'BEGIN { split(t, x, " "); print x[1], x[2] + x[3] }'
}

# Median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "old: ${programs[0]}"
echo "new: ${programs[1]}"
echo "$((cells * cells)) cells, $((days * 24)) hourly steps, $pairs pairs; load: $(cut -d' ' -f1-3 /proc/loadavg)"
for threads in ${THREADS:-1 8}; do
    echo "threads $threads      old wall  old cpu  new wall  new cpu  cpu new/old  wall new/old"
    : >"$work/ratios.txt"
    for pair in $(seq 1 "$pairs"); do
        # 1. the pair, the program that starts it alternating
        if [ $((pair % 2)) -eq 1 ]; then
            old=$(measured_run "$threads" "${programs[0]}")
            new=$(measured_run "$threads" "${programs[1]}")
        else
            new=$(measured_run "$threads" "${programs[1]}")
            old=$(measured_run "$threads" "${programs[0]}")
        fi
        # 2. its ratios
        awk -v p="$pair" -v o="$old" -v n="$new" 'BEGIN {
                split(o, a, " "); split(n, b, " ")
                printf "  pair %2d  %8.3f  %7.3f  %8.3f  %7.3f  %11.3f  %12.3f\n",
                       p, a[1], a[2], b[1], b[2], b[2] / a[2], b[1] / a[1]
            }' | tee -a "$work/ratios.txt"
    done
    # 3. the medians of the ratios
    echo "  median ratio new/old, $threads threads: processor time" \
        "$(awk '{ print $7 }' "$work/ratios.txt" | median)," \
        "wall time $(awk '{ print $8 }' "$work/ratios.txt" | median)"
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
