# Sums `perf report --sort symbol -g none` percentages by model part.
# Usage: perf report -i perf.data --no-children --sort symbol -g none | awk -f bench/perf-parts.awk
/%/ {
    pct = $1; sub("%", "", pct)
    sym = $0; sub(/^[^]]*\] /, "", sym)
    if (sym ~ /^(soil_class::|unsatzonmodellklasse::|LimitInterfaceFlux|ComputeFluxes|RedistributeExcess|RunColumnSubstep|UpdateWaterContent|UpdateConductivities|DistributeUptake|RootUptakeAndEvaporation|LateralOutflow|GroundwaterTableAndRecharge|PicardIteration|Infiltrat|Macropore)/) part = "soil model"
    else if (sym ~ /^(landuse_class::|LanduseGrids::|defaultini::|\(anonymous namespace\)::EvaluateLayerParameters)/) part = "daily land-use parameter update"
    else if (sym ~ /^verdunstungsmodellklasse::/) part = "evapotranspiration"
    else if (sym ~ /^schneemodellklasse::/) part = "snow"
    else if (sym ~ /^interzeptionsmodellklasse::/) part = "interception"
    else if (sym ~ /^(meteointerpol::|NearestStation|Idw|IDW|Inverse)/) part = "meteorological interpolation"
    else if (sym ~ /^(zonalstatistic::)/) part = "zone statistics"
    else part = "other (grid reading, start-up, libraries, kernel)"
    sum[part] += pct
}
END { for (p in sum) printf "%6.1f%%  %s\n", sum[p], p }
