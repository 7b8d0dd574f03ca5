// Time step of the irrigation model: the amount of every cell by its rule,
// the share of the surface water each subbasin gets, and the water added to
// "precipitation".
#include <algorithm>
#include <cmath>

#include "surface/irrigate.h"
#include "tables/cellscan.h"
#include "tables/irrtable.h"

namespace {

constexpr double kMinutesPerDay = 1440.0;
constexpr double kMmPerM = 1000.0;
constexpr int32_t kOriginGroundwater = kIrrigationFromGroundwater;
constexpr int32_t kOriginSurfaceWater = kIrrigationFromSurfaceWater;

}  // namespace

double irrigationclass::CellWeight(int32_t row, int32_t col) const {
    return relCellArea && relCellArea[row] && relCellArea[row][col] > nodata ? relCellArea[row][col]
                                                                             : 1.0;
}

void irrigationclass::Book(Source source, int32_t row, int32_t col, int32_t z, double value) {
    // The records are kept whether or not the statistic writes a table: the
    // surface-water records are what routing takes out of the rivers.  The
    // arithmetic is that of the statistic's own accumulation.
    zonestatrecord& rec = statZones[source][z];
    const double area = CellWeight(row, col);
    rec.count += 1.0;
    rec.area += area;
    rec.sum += value * area;
}

void irrigationclass::ClearRecords(Source source) {
    for (int32_t z = 0; z <= zoneCount; ++z) {
        statZones[source][z].count = 0.0;
        statZones[source][z].sum = 0.0;
        statZones[source][z].area = 0.0;
    }
}

int32_t irrigationclass::ZoneIndex(int32_t row, int32_t col) const {
    const double code = zoneGridData[row][col];
    if (!zoneIndexOfCode || !(code >= 1.0) || code > largestZoneCode) return 0;
    const int32_t z = zoneIndexOfCode[static_cast<int32_t>(code)];
    return (z >= 1 && z <= zoneCount) ? z : 0;
}

double irrigationclass::RuleAmount(const irrigation_rule& rule, int32_t row, int32_t col) const {
    const double current = amounts[row][col];
    const double dt = timeStepMinutes;
    // Water that fills the root zone up to the upper threshold over one day,
    // spread over the steps of the day.
    auto fillUp = [&] {
        return (highThreshold[row][col] - soilMoisture[row][col]) * rootDepth[row][col] *
               kMmPerM * dt / kMinutesPerDay;
    };
    // An irrigation in progress goes on with daily steps never, with shorter
    // steps until the root zone reaches the upper threshold.
    auto goOnOrStop = [&] {
        if (dt >= kMinutesPerDay) return 0.0;
        return soilMoisture[row][col] < highThreshold[row][col] ? current : 0.0;
    };
    switch (rule.method) {
        case kIrrigationByEtRatio:
            if (rule.min_etr_etp > etRatio[row][col]) return current == 0.0 ? fillUp() : current;
            return goOnOrStop();
        case kIrrigationBySuction:
            if (soilMoisture[row][col] < lowThreshold[row][col])
                return current == 0.0 ? fillUp() : current;
            return goOnOrStop();
        case kIrrigationFixedDates:
        case kIrrigationSchedules:
            for (int32_t m = 1; m <= rule.tabcnt; ++m)
                if (rule.month[m] == month && rule.day[m] == day)
                    return rule.amount[m] * dt / kMinutesPerDay;
            return 0.0;
        default:
            return current;
    }
}

void irrigationclass::RulePass() {
    const int32_t n = rules ? rules[0].code : 0;
    for (int32_t row = 1; row <= nrows; ++row) {
        int first = 1, last = ncols;
        cellscan::Columns(*this, row, first, last);
        for (int col = first; col <= last; ++col) {
            if (!(zoneGridData[row][col] > nodata)) {
                amounts[row][col] = nodata;
                continue;
            }
            const int32_t z = ZoneIndex(row, col);
            const double t = std::trunc(codes[row][col]);
            // A cell outside every subbasin (zone code 0) gets nothing: no
            // subbasin supplies or books its water.
            if (z == 0 || t < 1 || t > n || rules[static_cast<int32_t>(t)].method < 1) {
                amounts[row][col] = 0.0;
                if (z == 0) continue;
                Book(kGroundwater, row, col, z, 0.0);
                Book(kSurfaceWater, row, col, z, 0.0);
                continue;
            }
            const irrigation_rule& rule = rules[static_cast<int32_t>(t)];
            double& amount = amounts[row][col];
            amount = RuleAmount(rule, row, col);
            if (rule.origin == kOriginGroundwater) {
                amount = std::min(amount, maxPumping[row][col]);
                Book(kGroundwater, row, col, z, amount);
                Book(kSurfaceWater, row, col, z, 0.0);
            } else if (rule.origin == kOriginSurfaceWater) {
                Book(kGroundwater, row, col, z, 0.0);
                Book(kSurfaceWater, row, col, z, amount);
            }
        }
    }
}

void irrigationclass::ShareSurfaceWater() {
    // a.-c. The share of every subbasin's request that can be supplied.
    const SurfaceWaterAllocation a =
        ::AllocateSurfaceWater(statZones[kSurfaceWater], zoneCount, reservoirSupply[0],
                               riverSupply[0], *routing, rivers, timeStepMinutes);
    // d. Every surface-water amount scaled by its subbasin's share; the
    //    withdrawal records then hold what is supplied.
    if (a.reduced) {
        ClearRecords(kSurfaceWater);
        const int32_t n = rules ? rules[0].code : 0;
        for (int32_t row = 1; row <= nrows; ++row) {
            int first = 1, last = ncols;
            cellscan::Columns(*this, row, first, last);
            for (int col = first; col <= last; ++col) {
                const int32_t z = ZoneIndex(row, col);
                if (z == 0) continue;
                const double t = std::trunc(codes[row][col]);
                const bool surfaceRule = t >= 1 && t <= n &&
                                         rules[static_cast<int32_t>(t)].method >= 1 &&
                                         rules[static_cast<int32_t>(t)].origin ==
                                             kOriginSurfaceWater;
                if (surfaceRule) {
                    amounts[row][col] *= a.factor[z];
                    Book(kSurfaceWater, row, col, z, amounts[row][col]);
                } else {
                    Book(kSurfaceWater, row, col, z, 0.0);
                }
            }
        }
    }
    // e. For routing: the depths taken from reservoirs and the river ratios.
    for (int32_t z = 1; z <= zoneCount; ++z) reservoirSupply[0][z] = a.reservoir[z];
}

double irrigationclass::SoilTracer(int32_t k, int32_t row, int32_t col, double fallback) const {
    return k < static_cast<int32_t>(soilTracers.size()) && soilTracers[k]
               ? soilTracers[k][row][col]
               : fallback;
}

void irrigationclass::SettleDebt() {
    // The fields of a subbasin that owe the rivers keep back what they owe,
    // up to all they get; the withdrawal records stay as they are, so that
    // the rivers give this step's water in full.
    const zonestatrecord* records = statZones[kSurfaceWater];
    for (int32_t z = 1; z <= zoneCount; ++z)
        fieldShare[z] = debt.Pay(z, records[z].area > 0.0 ? records[z].sum / records[z].area : 0.0);
}

void irrigationclass::WaterPass() {
    const int32_t n = rules ? rules[0].code : 0;
    for (int32_t row = 1; row <= nrows; ++row) {
        int first = 1, last = ncols;
        cellscan::Columns(*this, row, first, last);
        for (int col = first; col <= last; ++col) {
            const int32_t z = ZoneIndex(row, col);
            const double t = std::trunc(codes[row][col]);
            if (z == 0 || !(t >= 0) || t > n) continue;
            const int32_t rule = static_cast<int32_t>(t);
            const double p = precipitation[row][col];
            const int32_t origin = rule >= 1 ? rules[rule].origin : 0;
            // A surface-water amount is booked as this step's request; the
            // field gets it less what its subbasin owes the rivers.
            double a = amounts[row][col];
            if (origin == kOriginSurfaceWater && a > 0.0 && !fieldShare.empty()) {
                debt.AddRequest(z, rule, a * CellWeight(row, col));
                a *= fieldShare[z];
            }
            for (int32_t k = 1; k <= tracerCount; ++k) {
                double& c = tracerRecords[k].fluxGrid[row][col];
                const double input = tracerInput[k][row][col];
                if (a > 0.0 && origin == kOriginGroundwater)
                    c = MixConcentration(input, SoilTracer(k, row, col, input), p, a);
                else if (a > 0.0 && origin == kOriginSurfaceWater)
                    c = MixConcentration(input, riverSupply[k][z], p, a);
                else if (a <= 0.0)
                    c = p > 0.0 ? input : 0.0;
                if (tracerRecords[k].statistic)
                    tracerRecords[k].statistic->AddZoneValue(row, col, z, c, p + a);
            }
            precipitation[row][col] = p + a;
        }
    }
}

void irrigationclass::RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (!Active()) return;
    // 1. What the rivers could not give in the last step (its date still
    //    held), then the date, progress line, empty accumulators.
    if (riverShortfall) debt.Collect(riverShortfall, year, month, day, hour);
    teilmodellklasse::RunTimeStep(h, d, m, y);
    for (int32_t k = 1; tracerRecords && k <= tracerCount; ++k)
        if (tracerRecords[k].statistic) tracerRecords[k].statistic->StartStatStep();
    for (zonalstatistic* s : statistics) s->StartStatStep();
    ClearRecords(kGroundwater);
    ClearRecords(kSurfaceWater);
    // 2.-4. Amounts by rule, surface-water shares, the debt to the rivers,
    //       water to the cells.
    RulePass();
    if (riverSupply && reservoirSupply && routing) ShareSurfaceWater();
    if (riverShortfall) SettleDebt();
    WaterPass();
    // 5. Output.
    WriteGridByCode(amountsRecord, 1, 0);
    for (zonalstatistic* s : statistics) s->FinishStatStep(year, month, day, hour);
    for (int32_t k = 1; tracerRecords && k <= tracerCount; ++k) {
        if (tracerRecords[k].statistic)
            tracerRecords[k].statistic->FinishStatStep(year, month, day, hour);
        WriteGridByCode(tracerRecords[k].fluxGridRecord, 1, 0);
    }
}
