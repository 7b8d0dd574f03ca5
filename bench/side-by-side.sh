#!/usr/bin/env bash
# What the machine itself allows an 8-thread run: COPIES one-thread runs of
# the benchmark basin side by side, each in its own folder, against the same
# run alone.  Each copy shares nothing with the others (no threads, no
# barriers, its own memory), so the share of a processor that a copy gets,
# (time alone) / (time side by side), is the most any parallel run of the
# same work can reach per thread on this machine: the sum of the shares is
# the throughput of all processors in units of one processor alone.  The
# script then runs one COPIES-thread run (best of three) and prints its
# efficiency beside it.
# Times are the steady day (a run of DAYS days minus a run of one day, over
# DAYS - 1), so the start-up is left out as in steady-step.sh; a day is one
# step, or 24 with --hourly.
# Usage: bench/side-by-side.sh CELLS DAYS FLUMO [COPIES] [--hourly]
set -euo pipefail
shopt -s inherit_errexit
source "$(dirname "$0")/benchlib.sh"
copies=${4:-8}
hourly=${5:-}
comparison_setup sidebyside "$1" "$2" "$3"
flumo=${programs[0]}
python3 bench/wholemodel_basin.py "$work/basin" --cells "$cells" --days "$days" $hourly
mkdir -p "$work/basin/one"
python3 bench/wholemodel_basin.py "$work/basin/one" --cells "$cells" --days 1 $hourly --control-only

# 1. One folder per copy: links to the basin's files, its own outputs; the
#    one-day run has the same inputs with its own control file.
for i in $(seq 1 "$copies"); do
    mkdir -p "$work/$i/output" "$work/$i/one/output"
    for f in "$work/basin"/*; do
        [ -f "$f" ] || continue
        ln -sf "$f" "$work/$i/$(basename "$f")"
        case "$f" in *.ini) ;; *) ln -sf "$f" "$work/$i/one/$(basename "$f")" ;; esac
    done
    ln -sf "$work/basin/one/$ini" "$work/$i/one/$ini"
done

perday=1
[ "$hourly" = --hourly ] && perday=24

# Seconds of a steady day of the run in folder $1 with $2 threads.
steady_day() {
    local tl ts
    tl=$(timed_flumo "$1" "$ini" "$2" "$flumo")
    ts=$(timed_flumo "$1/one" "$ini" "$2" "$flumo")
    steady_seconds "$tl" "$ts" "$days"
}

echo "$((cells * cells)) cells, $days days of $perday steps, $copies copies; load: $(cut -d' ' -f1-3 /proc/loadavg)"
# 2. Alone: the best of two.
a1=$(steady_day "$work/1" 1)
a2=$(steady_day "$work/1" 1)
alone=$(awk -v a="$a1" -v b="$a2" 'BEGIN { print a < b ? a : b }')
# 3. Side by side: every copy at once, first the long runs, then the short.
for i in $(seq 1 "$copies"); do
    (timed_flumo "$work/$i" "$ini" 1 "$flumo" >"$work/$i/long.txt") &
done
wait
for i in $(seq 1 "$copies"); do
    (timed_flumo "$work/$i/one" "$ini" 1 "$flumo" >"$work/$i/short.txt") &
done
wait
for i in $(seq 1 "$copies"); do
    [ -s "$work/$i/long.txt" ] && [ -s "$work/$i/short.txt" ] || { echo "copy $i failed" >&2; exit 1; }
done
echo "copy   s/day side by side  share of a processor"
for i in $(seq 1 "$copies"); do
    s=$(steady_seconds "$(cat "$work/$i/long.txt")" "$(cat "$work/$i/short.txt")" "$days")
    awk -v i="$i" -v s="$s" -v alone="$alone" \
        'BEGIN { printf "%4d  %20.3f  %20.2f\n", i, s, alone / s }'
done | tee "$work/shares.txt"
# 4. One run with as many threads as copies, the best of three.
par=$(for rep in 1 2 3; do steady_day "$work/1" "$copies"; done | sort -g | head -1)
awk -v alone="$alone" -v par="$par" -v n="$copies" -v c=$((cells * cells * perday)) '
    { sum += $3 }
    END {
        printf "alone: %.3f s/day (%.3g cell-steps/s)\n", alone, c / alone
        printf "side by side: %.2f processors of %d (%.0f %% each)\n", sum, n, 100 * sum / n
        printf "%d threads: %.3f s/day, %.2fx, efficiency %.0f %%\n", n, par, alone / par,
               100 * alone / par / n
    }' "$work/shares.txt"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
