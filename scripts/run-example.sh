#!/usr/bin/env bash
# Builds the program, runs the example basin in examples/ and shows the
# discharge at the basin's outlet: a table of the daily values, an image of
# the hydrograph (total discharge and base flow, with the basin's
# precipitation) and the volume of the Upper Sûre lake, and a water balance
# of every year.
#
#   scripts/run-example.sh             run the example from its start state
#   scripts/run-example.sh --spin-up   first make the start state anew
#                                      (2012 run twice from the start profile),
#                                      then run the example from it (the
#                                      state of the end of 2012 taken for
#                                      1 January 2012 with -spinupstate)
set -euo pipefail
cd "$(dirname "$0")/.."
spinUp=0
case "${1:-}" in
  "") ;;
  --spin-up) spinUp=1 ;;
  *) echo "usage: $0 [--spin-up]" >&2; exit 2 ;;
esac
bash scripts/ensure-packages.sh example
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target flumo
cd examples

# 0. The start state (only with --spin-up): the files state_*.asc (the
#    state grids of the snow, interception and soil models) and state.txt_0
#    (the water in the soil model's runoff storages, the channels and the
#    lake), read by the example's models from the run folder (readgrid 1).
#    The example's control file with the end on 31 December 2012, the state
#    grids written at every step (so the last day's remain) and the outputs
#    in spinup/: the first pass starts from the soil model's start profile
#    (a groundwater table at mid-depth), no snow, dry leaves and the lake's
#    V0, the second from the first pass's end state.  The second pass's end
#    state (31 December 2012) becomes the start state of 1 January 2012.
stateGrids="snow_solid snow_liquid snow_total snow_days snow_age soil_theta soil_hh soil_hgeo
  soil_gwst soil_gwth soil_gwlev soil_dgw soil_satt"
spinUpControlFile() {  # $1: readgrid of the snow, interception and soil models
  perl -0pe '
    sub once { my ($from, $to) = @_; my $n = s/\Q$from\E/$to/g;
               die "example.ini: \"$from\" found $n times\n" unless $n == 1 }
    once("31      end day\n12      end month\n2015", "31      end day\n12      end month\n2012");
    once("\$set \$outdir = output/", "\$set \$outdir = spinup/");
    once("state_interception.asc          interception storage grid\n0 ",
         "state_interception.asc          interception storage grid\n1 ");
    for my $g (qw('"$stateGrids"')) { once("state_$g.asc\n0\n", "state_$g.asc\n1\n") }
    my $n = s/1       readgrid\n/'"$1"'       readgrid\n/g;
    die "example.ini: readgrid found $n times\n" unless $n == 3;
  ' example.ini > spinup.ini
}
# The second pass, and the example after it, start 1 January 2012 from the
# state of 31 December 2012: a run takes a state of another step than the
# one before its first only on purpose, with -spinupstate (it says so in a
# WARNING naming both steps).  Every file of the state set is copied, as its
# description flumo_state_set.txt lists them, and the description with them.
if [ "$spinUp" = 1 ]; then
  for pass in 1 2; do
    rm -rf spinup && mkdir spinup
    spinUpControlFile $((pass - 1))
    echo "spin-up pass $pass: 2012"
    ../build/flumo spinup.ini -diagfile:spinup_diag.xml -spinupstate > spinup/console.txt
    awk '/^member / { sub(/^member [0-9]+ [0-9a-f]+ /, ""); print }' spinup/flumo_state_set.txt |
      while IFS= read -r member; do cp "spinup/$member" .; done
    cp spinup/flumo_state_set.txt .
  done
  rm -rf spinup spinup.ini spinup.ini_0.\$\$\$ spinup_diag.xml
fi

# The example's own start state (a set without a description) names no
# step; the one a spin-up made is the state of 31 December 2012.
if [ -f flumo_state_set.txt ]; then
  ../build/flumo example.ini -diagfile:example_diag.xml -spinupstate
else
  ../build/flumo example.ini -diagfile:example_diag.xml
fi

# 1. The daily table: date, basin mean precipitation (the last column,
#    tot_average, of precipitation.stat), the routed discharge of the outlet
#    (the last column of routed_discharge.stat, subbasin 9) and the basin's
#    base flow in m³/s (the last column of soil_qb.stat, mm a day over the
#    1140 km² of the basin).  The statistics hold three header lines, then one
#    row per day.
table=output/outlet_discharge.txt
basinKm2=1140
paste <(tail -n +4 output/precipitation.stat) <(tail -n +4 output/routed_discharge.stat) \
      <(tail -n +4 output/soil_qb.stat) |
  awk -F'\t' -v km2="$basinKm2" 'BEGIN { print "date\tprecipitation_mm\toutlet_m3_per_s\tbaseflow_m3_per_s" }
    { n = split($0, f, "\t"); p = 14; q = 27; b = n
      if ($1 != f[15] || $2 != f[16] || $3 != f[17] || $1 != f[28] || $2 != f[29] || $3 != f[30]) {
        print "dates differ: " $0 > "/dev/stderr"; exit 1 }
      printf "%04d-%02d-%02d\t%s\t%s\t%.5f\n", $1, $2, $3, f[p], f[q], f[b] * km2 / 86.4 }' > "$table"

# 2. The lake: date and stored volume in million m³ (column 7, V[m3], of its
#    balance file, after three header lines).
lake=output/upper_sure_lake.txt
lakeTable=output/lake_volume.txt
awk -F'\t' 'NR > 3 { printf "%04d-%02d-%02d\t%.4f\n", $1, $2, $3, $7 / 1e6 }' "$lake" > "$lakeTable"

# 3. The hydrograph: discharge and base flow below, precipitation hanging
#    from the top; the lake's volume in a second panel.
plot=output/outlet_hydrograph.png
gnuplot <<GNUPLOT
set terminal pngcairo size 1200,800 font ",10"
set output "$plot"
set datafile separator "\t"
stats "$table" using 3 every ::1 nooutput
set xdata time
set timefmt "%Y-%m-%d"
set format x "%Y-%m"
set autoscale xfix
set grid xtics ytics
set multiplot
set size 1,0.68
set origin 0,0.32
set title "Sauer above Reisdorf (1140 km²): outlet discharge, base flow of the cells and basin precipitation\n{/*0.9 weather: two stand-in series (Seattle and New York) placed in Luxembourg, not the Sauer's own; the hydrograph is no record of the real river}"
set key outside below horizontal
set ylabel "discharge (m³/s)"
set y2label "precipitation (mm/day)"
set yrange [0:STATS_max * 1.6]
set y2range [120:0]
set ytics nomirror
set y2tics
plot "$table" every ::1 using 1:2 axes x1y2 with impulses lc rgb "#4a90d9" title "precipitation", \
     "$table" every ::1 using 1:3 with lines lw 1.5 lc rgb "#c0392b" title "outlet discharge", \
     "$table" every ::1 using 1:4 with lines lw 1.5 lc rgb "#2e7d32" title "base flow"
set size 1,0.32
set origin 0,0
set title "Upper Sûre lake (Esch-sur-Sûre dam, subbasin 2): stored volume"
unset y2label
unset y2tics
set ytics mirror
set ylabel "volume (million m³)"
set yrange [0:65]
plot "$lakeTable" using 1:2 with lines lw 1.5 lc rgb "#1f4e79" notitle
unset multiplot
GNUPLOT

# 4. The water balance of every year (mm over the basin): precipitation,
#    real evapotranspiration (transpiration, soil, snow and interception
#    evaporation), the runoff at the outlet and the change of the water
#    stored in the snow cover, on the leaves, in the soil and in the lake
#    from the end of the year before to the end of the year.  The first year
#    counts from the end of its first day (the statistics hold no state
#    before it).  Closure = precipitation - evapotranspiration - runoff -
#    storage change: the change of what the table leaves out, the water on
#    its way in the soil model's runoff storages and in the channels (a few
#    days' runoff).  Runoff coefficient = runoff / precipitation; direct
#    runoff, interflow and base flow are what the cells give to the runoff
#    storages.
balance=output/water_balance.txt
dailyTotal() {  # date and last column of a statistic table
  tail -n +4 "output/$1" | awk -F'\t' '{ printf "%d-%d-%d\t%s\n", $1, $2, $3, $NF }'
}
paste <(dailyTotal precipitation.stat) <(dailyTotal etr.stat) <(dailyTotal routed_discharge.stat) \
      <(dailyTotal snow_total.stat) <(dailyTotal interception_storage.stat) \
      <(dailyTotal soil_sb2.stat) <(dailyTotal soil_qd.stat) <(dailyTotal soil_qi.stat) \
      <(dailyTotal soil_qb.stat) \
      <(awk -F'\t' 'NR > 3 { printf "%d-%d-%d\t%s\n", $1, $2, $3, $7 }' "$lake") |
  awk -F'\t' -v km2="$basinKm2" '
    function storage() { return $8 + $10 + $12 + $20 / (km2 * 1000) }
    { for (k = 3; k <= 19; k += 2) if ($k != $1) { print "dates differ: " $0 > "/dev/stderr"; exit 1 }
      split($1, d, "-"); y = d[1]
      if (NR == 1) { first = y; start[y] = storage(); years[++ny] = y; next }
      if (!(y in start)) { start[y] = end[y - 1]; years[++ny] = y }
      p[y] += $2; e[y] += $4; q[y] += $6 * 86.4 / km2; qd[y] += $14; qi[y] += $16; qb[y] += $18
      end[y] = storage() }
    END {
      print "| year | precipitation | real ET | outlet runoff | storage change | closure | runoff coefficient | direct runoff | interflow | base flow |"
      print "|---|---|---|---|---|---|---|---|---|---|"
      for (i = 1; i <= ny; i++) { y = years[i]; ds = end[y] - start[y]
        printf "| %s%s | %.1f | %.1f | %.1f | %.1f | %.1f | %.3f | %.1f | %.1f | %.1f |\n", y,
          y == first ? " (from 2 Jan)" : "", p[y], e[y], q[y], ds, p[y] - e[y] - q[y] - ds,
          q[y] / p[y], qd[y], qi[y], qb[y]
        P += p[y]; E += e[y]; Q += q[y]; DS += ds; QD += qd[y]; QI += qi[y]; QB += qb[y] }
      printf "| all | %.1f | %.1f | %.1f | %.1f | %.1f | %.3f | %.1f | %.1f | %.1f |\n",
        P, E, Q, DS, P - E - Q - DS, Q / P, QD, QI, QB }' > "$balance"

# 5. Where everything is, and a short summary of the discharge.
awk -F'\t' 'NR > 1 { n++; s += $3; if ($3 > max) { max = $3; at = $1 }
    if (bmin == "" || $4 < bmin) bmin = $4; if ($4 > bmax) bmax = $4 }
  END { printf "\nOutlet discharge (subbasin 9), %d days:\n", n
        printf "  mean %.2f m3/s, peak %.2f m3/s on %s\n", s / n, max, at
        printf "  base flow %.2f to %.2f m3/s\n", bmin, bmax }' "$table"
echo
cat "$balance"
echo
echo "  table:         examples/$table"
echo "  lake volume:   examples/$lakeTable"
echo "  water balance: examples/$balance"
echo "  hydrograph:    examples/$plot"
