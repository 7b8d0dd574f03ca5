#!/usr/bin/env bash
# Builds the program, runs the example basin in examples/ and shows the
# discharge at the basin's outlet: a table of the daily values and an image
# of the hydrograph with the basin's precipitation.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh example
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target flumo
cd examples
../build/flumo example.ini -diagfile:example_diag.xml

# 1. The daily table: date, basin mean precipitation (the last column,
#    tot_average, of precipitation.stat) and the routed discharge of the
#    outlet (the last column of routed_discharge.stat, subbasin 9).  Both
#    statistics hold three header lines, then one row per day.
table=output/outlet_discharge.txt
paste <(tail -n +4 output/precipitation.stat) <(tail -n +4 output/routed_discharge.stat) |
  awk -F'\t' 'BEGIN { print "date\tprecipitation_mm\toutlet_m3_per_s" }
    { n = split($0, f, "\t"); p = 14; q = n
      if ($1 != f[15] || $2 != f[16] || $3 != f[17]) { print "dates differ: " $0 > "/dev/stderr"; exit 1 }
      printf "%04d-%02d-%02d\t%s\t%s\n", $1, $2, $3, f[p], f[q] }' > "$table"

# 2. The hydrograph: discharge below, precipitation hanging from the top.
plot=output/outlet_hydrograph.png
gnuplot <<GNUPLOT
set terminal pngcairo size 1200,600 font ",10"
set output "$plot"
set title "Sauer above Reisdorf (1140 km²): outlet discharge and basin precipitation"
set datafile separator "\t"
stats "$table" using 3 every ::1 nooutput
set xdata time
set timefmt "%Y-%m-%d"
set format x "%Y-%m"
set key outside below horizontal
set autoscale xfix
set ylabel "discharge (m³/s)"
set y2label "precipitation (mm/day)"
set yrange [0:STATS_max * 1.6]
set y2range [120:0]
set ytics nomirror
set y2tics
set grid xtics ytics
plot "$table" every ::1 using 1:2 axes x1y2 with impulses lc rgb "#4a90d9" title "precipitation", \
     "$table" every ::1 using 1:3 with lines lw 1.5 lc rgb "#c0392b" title "outlet discharge"
GNUPLOT

# 3. Where both are, and a short summary of the discharge.
awk -F'\t' 'NR > 1 { n++; s += $3; if ($3 > max) { max = $3; at = $1 } }
  END { printf "\nOutlet discharge (subbasin 9), %d days:\n", n
        printf "  mean %.2f m3/s, peak %.2f m3/s on %s\n", s / n, max, at }' "$table"
echo "  table:      examples/$table"
echo "  hydrograph: examples/$plot"
