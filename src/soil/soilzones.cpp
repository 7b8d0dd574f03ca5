// unsatzonmodellklasse: flow-travel-time zones and subbasin runoff.  Direct
// runoff and interflow travel to the subbasin outlet through a queue of zones
// (shifted by one zone per time step) and then pass one linear storage each;
// base flow is averaged over the subbasin; their sum is Qg.
//
// Weights: a cell adds its weight once per time step (spread over the
// sub-steps), the same weight the zone set-up puts into the zones still in
// transit, so that zone 1 always holds the weight of the whole subbasin.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/diagstrm.h"
#include "soil/unsatzon.h"

namespace {

constexpr double kSecondsPerMinute = 60.0;
constexpr int32_t kCodeZoneWithoutCells = 6;
constexpr int32_t kCodeFirstZoneEmpty = 61;
// Most flow-travel-time zones of a subbasin.  Each zone is one time step of
// travel to the outlet and holds a record per subbasin and tracer; a hundred
// thousand steps (eleven years of hourly steps) is beyond any basin, and a
// larger count is a typing error in the grid, not an amount to allocate.
constexpr double kMaxFlowTimeZones = 100000;

}  // namespace

// ---------------------------------------------------------------------------
// set-up
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::InitFlowTimeZones() {
    const int32_t N = subbasinCount;
    const int32_t T = tracerCount;
    // 1. report
    *diag << "looking for longest flow travel time" << "[end-entry]";
    auto weightAt = [&](int32_t r, int32_t c) {
        return relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
    };
    auto subbasinAt = [&](int32_t r, int32_t c) {
        return subbasinIndexOfCode[static_cast<int32_t>(std::lround(subbasinGrid[r][c]))];
    };

    // 2. zone numbers from the travel times, clamped to 1 and up; a cell of
    // a subbasin without a travel time would never reach the outlet
    maxzeit.assign(static_cast<size_t>(N) + 1, 1.0);
    if (flowTimesGrid) {
        const int32_t index = FindGrid("flow_times");
        const char* path = memoryGrids[index].path ? memoryGrids[index].path : "flow_times";
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 1; c <= ncols; c++) {
                if (!ActiveCell(r, c)) continue;
                const double seconds = flowTimesGrid[r][c];
                if (seconds == nodata || !std::isfinite(seconds)) {
                    *diag << "FATAL: the flow travel time grid " << path
                          << " has no value at row " << r << ", column " << c
                          << " of subbasin " << subbasinGrid[r][c] << "[end-entry]";
                    throw kCodeZoneWithoutCells;
                }
                const double zone =
                    std::max(1.0, std::ceil(seconds / kSecondsPerMinute / timeStepMinutes));
                if (!(zone <= kMaxFlowTimeZones)) {
                    *diag << "FATAL: the flow travel time grid " << path << " holds " << seconds
                          << " s at row " << r << ", column " << c << " of subbasin "
                          << subbasinGrid[r][c] << ": that is " << zone << " time steps of "
                          << timeStepMinutes << " minutes, more than the "
                          << kMaxFlowTimeZones << " flow time zones a subbasin can have"
                          << "[end-entry]";
                    throw kCodeTooManyZones;
                }
                flowTimesGrid[r][c] = zone;
                double& longest = maxzeit[static_cast<size_t>(subbasinAt(r, c))];
                longest = std::max(longest, zone);
            }
    }

    // 3. the zone records, zeroed
    auto allocate = [&](std::vector<std::vector<std::vector<flowtimezone>>>& zones) {
        zones.assign(static_cast<size_t>(T) + 1, {});
        for (int32_t t = 0; t <= T; t++) {
            zones[t].assign(static_cast<size_t>(N) + 1, {});
            for (int32_t s = 1; s <= N; s++)
                zones[t][s].assign(static_cast<size_t>(maxzeit[s]) + 1,
                                   flowtimezone{0, 0, 0, 0, 0});
        }
    };
    allocate(zoneFZT_QD);
    allocate(zoneFZT_QI);
    baseflowSum.assign(static_cast<size_t>(N) + 1, 0.0);
    baseflowWeight.assign(static_cast<size_t>(N) + 1, 0.0);
    glacierRunoff.assign(static_cast<size_t>(N) + 1, 0.0);

    // 4. without travel times: one zone per subbasin
    if (!flowTimesGrid) {
        for (int32_t t = 0; t <= T; t++)
            for (int32_t s = 1; s <= N; s++) {
                zoneFZT_QD[t][s][1].rel = zoneFZT_QI[t][s][1].rel = 1;
                zoneFZT_QD[t][s][1].zonenwert = zoneFZT_QI[t][s][1].zonenwert = 1;
            }
        if (!AppendToLog("flow time distribution will not be calculated since no flow time "
                         "grid was provided\n",
                         processNumber))
            *diag << "WARNING: log file " << "modell_" << processNumber << ".log"
                  << " could not be opened" << "[end-entry]";
        return;
    }

    // 5. cell weights per zone
    std::string dots;
    for (int32_t r = 1; r <= nrows; r++) {
        dots += ".";
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c)) continue;
            const int32_t s = subbasinAt(r, c);
            const int32_t z = static_cast<int32_t>(flowTimesGrid[r][c]);
            const double w = weightAt(r, c);
            for (auto* zones : {&zoneFZT_QD, &zoneFZT_QI}) {
                (*zones)[0][s][z].n += w;
                (*zones)[0][s][z].RelCellSum += w;
            }
        }
    }
    *diag << dots << "[end-entry]";

    // 6./7. shares per zone, with the distribution in the log file
    std::string log = "flow time distribution:\n";
    char text[64];
    for (int32_t s = 1; s <= N; s++) {
        const int32_t code = static_cast<int32_t>(subbasinCodes[s]);
        const int32_t zones = static_cast<int32_t>(maxzeit[s]);
        std::snprintf(text, sizeof text, "TG\t%4d\t(%3d\tZonen):", code, zones);
        log += text;
        double total = 0;
        for (int32_t z = 1; z <= zones; z++) total += zoneFZT_QD[0][s][z].n;
        if (zones < 1 || total == 0) {
            const int32_t index = FindGrid("flow_times");
            *diag << "FATAL: all cells in "
                  << (memoryGrids[index].path ? memoryGrids[index].path : "flow_times")
                  << ", subbasin " << code << " are NODATA!" << "[end-entry]";
            throw kCodeZoneWithoutCells;
        }
        for (int32_t z = 1; z <= zones; z++) {
            const double share = zoneFZT_QD[0][s][z].n / total;
            for (int32_t t = 0; t <= T; t++)
                for (auto* array : {&zoneFZT_QD, &zoneFZT_QI}) {
                    (*array)[t][s][z].rel = share;
                    (*array)[t][s][z].zonenwert = z;
                }
            std::snprintf(text, sizeof text, "\t%5.3f", share);
            log += text;
            if (z == 1 && !(share > 0)) {
                *diag << "FATAL: in flow-travel-time grid: the first time zone of subbasin " << s
                      << " has no cells!" << "[end-entry]";
                throw kCodeFirstZoneEmpty;
            }
            zoneFZT_QD[0][s][z].n = 0;
        }
        log += "\n";
    }
    if (!AppendToLog(log, processNumber))
        *diag << "WARNING: error opening log-file " << "modell_" << processNumber << ".log"
              << "[end-entry]";

    // 8. zone z holds the weight of every cell of zone z or farther: the water
    // of those cells is still in transit
    for (int32_t s = 1; s <= N; s++)
        for (int32_t z = static_cast<int32_t>(maxzeit[s]) - 1; z >= 1; z--)
            for (auto* array : {&zoneFZT_QD, &zoneFZT_QI}) {
                flowtimezone& here = (*array)[0][s][z];
                const flowtimezone& next = (*array)[0][s][z + 1];
                here.n += next.n;
                here.RelCellSum += next.RelCellSum;
            }
    if (surface_routing_active) EmptyTransitZones();
}

// With surface routing active the sub-steps add every cell to zone 1 in the
// step it gives its water, so no water is in transit through these zones.
// The weights the set-up put into them for the cells of farther zones would
// then reach zone 1 in the first steps on top of the same cells' own weights
// and count those cells twice.
void unsatzonmodellklasse::EmptyTransitZones() {
    for (auto* array : {&zoneFZT_QD, &zoneFZT_QI})
        for (auto& tracerRow : *array)
            for (size_t s = 1; s < tracerRow.size(); s++)
                for (size_t z = 1; z < tracerRow[s].size(); z++) {
                    flowtimezone& zone = tracerRow[s][z];
                    zone.n = zone.sx = zone.RelCellSum = 0;
                }
}

void unsatzonmodellklasse::ComputeInitialQg() {
    const int32_t N = subbasinCount;
    std::vector<double> sum(static_cast<size_t>(N) + 1, 0.0), weight(sum);
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c)) continue;
            const int32_t s =
                subbasinIndexOfCode[static_cast<int32_t>(std::lround(subbasinGrid[r][c]))];
            // 1. base flow of the cell from its table depth
            if (!groundwaterFlowOn)
                baseflowGrid[r][c] = Q0[s] * std::exp(gwDistanceGrid[r][c] * kelsqlat[s]);
            const double w = relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
            // 2. subbasin sums
            sum[s] += w * baseflowGrid[r][c];
            weight[s] += w;
        }
    // 3. the mean
    for (int32_t s = 1; s <= N; s++) Qg[0][s] = weight[s] > 0 ? sum[s] / weight[s] : 0.0;
}

// ---------------------------------------------------------------------------
// per step
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::ShiftZones() {
    for (auto* array : {&zoneFZT_QD, &zoneFZT_QI}) ShiftFlowTimeZones(*array);
}

void unsatzonmodellklasse::AddCellRunoff(int32_t s, int32_t zone, double directRunoff,
                                         double interflowRunoff, double weight) {
    const double perSubStep = 1.0 / subStepCount;
    const int32_t z =
        std::min(std::max(zone, 1), static_cast<int32_t>(maxzeit[static_cast<size_t>(s)]));
    flowtimezone& d = zoneFZT_QD[0][s][z];
    flowtimezone& i = zoneFZT_QI[0][s][z];
    d.n += perSubStep;
    d.sx += weight * directRunoff;
    d.RelCellSum += weight * perSubStep;
    i.n += perSubStep;
    i.sx += weight * interflowRunoff;
    i.RelCellSum += weight * perSubStep;
}

void unsatzonmodellklasse::ComputeSubbasinRunoff() {
    const int32_t N = subbasinCount;
    // A subbasin's runoff enters its table weighted by the subbasin's area
    // share, so that the basin total of the table is the area-weighted mean
    // like that of the tables filled cell by cell; a subbasin without area
    // adds nothing.
    auto setRecord = [&](int table, int32_t s, double value) {
        if (!statZones[table]) return;
        const double share = subbasinRecords[s].zoneShare;
        zonestatrecord& zone = statZones[table][s];
        zone.count = share > 0 ? 1 : 0;
        zone.sum = share > 0 ? value * share : 0.0;
        zone.area = share > 0 ? share : 0.0;
    };
    auto outflow = [&](const flowtimezone& zone) {
        return zone.RelCellSum > 0 ? zone.sx / zone.RelCellSum : 0.0;
    };
    if (!Qg || !Qg[0]) {
        *diag << "FATAL: Qg[" << 0 << "] not initialized (may be, tracer module not linked? -> "
                 "programmers error!)"
              << "[end-entry]";
        throw kSoilCodeRunoffArray;
    }
    for (int32_t s = 1; s <= N; s++) {
        // 1./2. direct runoff at the outlet and through its linear storage
        QD[0][s] = outflow(zoneFZT_QD[0][s][1]);
        const double md = surface_routing_active ? 0.0 : std::exp(-timeStepMinutes / kelsqd[s]);
        QDd[0][s] = QD[0][s] * (1 - md) + md * QDd[0][s];
        setRecord(7, s, QDd[0][s]);
        // 3. base flow, never below 0
        QBb[0][s] = baseflowWeight[s] > 0 ? std::max(0.0, baseflowSum[s] / baseflowWeight[s]) : 0;
        setRecord(9, s, QBb[0][s]);
        // 4./5. interflow
        QI[0][s] = outflow(zoneFZT_QI[0][s][1]);
        const double mi = surface_routing_active ? 0.0 : std::exp(-timeStepMinutes / kelsqi[s]);
        QIi[0][s] = QI[0][s] * (1 - mi) + mi * QIi[0][s];
        setRecord(8, s, QIi[0][s]);
        // 7. total runoff with the glacier runoff of the step
        Qg[0][s] = QDd[0][s] + QIi[0][s] + QBb[0][s] + glacierRunoff[s];
        setRecord(10, s, Qg[0][s]);
    }
}
