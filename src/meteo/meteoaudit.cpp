// meteointerpol: what the input's data lack in the period.  Gaps of a
// station, values beyond the limits and steps without any value are counted
// per step on the main thread and reported once, when the data end.  A
// station value further beyond the limits than weather can counts as
// missing; a step left without any value by that, or a step without data
// that has no earlier field to keep, ends the run.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "frame/diagstrm.h"
#include "frame/valuecheck.h"
#include "meteo/meteoint.h"
#include "meteo/startsearch.h"

namespace {

// Map coordinates in full: "%g" would show 5538500 as 5.5385e+06.
std::string CoordinateText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

std::string Steps(int64_t count) {
    return std::to_string(count) + (count == 1 ? " step" : " steps");
}

}  // namespace

std::string RowDateText(const RowDate& date) {
    return DateText(date.day, date.month, date.year) + " " + std::to_string(date.hour) + ". h";
}

bool meteointerpol::StationValuesAreResults() const {
    return IsStationMethod(Method) && Method != kMethodBilinearRegression &&
           Method != kMethodSplineRegression;
}

bool meteointerpol::HasElevationTerm() const {
    return Method == kMethodIdwRegression || Method == kMethodStationRegression ||
           Method == kMethodStationRegressionIdw || Method == kMethodThiessenLapse;
}

bool meteointerpol::ClampsAtStations() const {
    return StationValuesAreResults() && !HasElevationTerm();
}

double meteointerpol::ExcessBeyondLimits(double scaled) const {
    if (scaled < LowerLimit) return LowerLimit - scaled;
    if (scaled > UpperLimit) return scaled - UpperLimit;
    return 0.0;
}

bool meteointerpol::IsNoWeather(double excess) const {
    // Real readings overshoot a limit by an offset or an extreme (a night
    // pyranometer at -3 W/m2, fog at 101 %, 600 mm against a limit of 500);
    // a reading in another unit (Kelvin for degrees C) or an outage mark
    // (-999) lies far beyond, more than half the range of the limits away.
    // Limits without a range between them give no such measure.
    constexpr double kNoWeatherShareOfRange = 0.5;
    const double range = UpperLimit - LowerLimit;
    return range > 0.0 && excess > kNoWeatherShareOfRange * range;
}

void meteointerpol::AuditStep() {
    const RowDate date = CurrentDate();
    const bool count = !TalliesReported;
    // 1. A step without data keeps the field of the step before.
    if (KeepPreviousValues) {
        CheckFieldToKeep();
    } else {
        FieldComputed = true;
    }
    if (!count) return;
    // 2. The tallies of the period.
    if (Method == kMethodIdwRegression && Regression.intercept[1] < -StationNodata)
        RegressionTally.Add(date);
    if (KeepPreviousValues) KeptTally.Add(date);
}

void meteointerpol::ScreenStations() {
    if (StationsScreened || !IsStationMethod(Method)) return;
    StationsScreened = true;
    const RowDate date = CurrentDate();
    // 1. The gaps as the file has them.
    if (!TalliesReported) CountStationGaps(date);
    // 2. The values of file 0 against the limits.
    if (StationValuesAreResults()) ScreenStationLimits(date);
}

void meteointerpol::CountStationGaps(const RowDate& date) {
    for (int f = 0; f < StationFileCount; ++f) {
        std::vector<StepTally>& gaps = GapTally[f];
        gaps.resize(static_cast<size_t>(StationCount[f]) + 1);
        for (int k = 1; k <= StationCount[f]; ++k)
            if (!(StationValues[f][k] >= -StationNodata)) gaps[k].Add(date);
    }
}

void meteointerpol::ScreenStationLimits(const RowDate& date) {
    const bool count = !TalliesReported;
    if (count) {
        NoWeatherTally.resize(static_cast<size_t>(StationCount[0]) + 1);
        NoWeatherFirstValue.resize(static_cast<size_t>(StationCount[0]) + 1);
    }
    const bool clamps = ClampsAtStations();
    int valid = 0, usable = 0, firstDropped = 0;
    double firstDroppedValue = 0.0;
    int64_t beyond = 0;
    double largest = 0.0;
    int largestStation = 0;
    for (int k = 1; k <= StationCount[0]; ++k) {
        double& v = StationValues[0][k];
        if (!(v >= -StationNodata)) continue;
        ++valid;
        // 1. Each valid value, scaled as the cells' values are, against the
        //    limits.
        const double scaled = v * ScalingFactor;
        const double excess = ExcessBeyondLimits(scaled);
        if (excess == 0.0) {
            ++usable;
            continue;
        }
        // 2. Further beyond than weather can: the station is missing in this
        //    step, as a nodata value would make it.
        if (IsNoWeather(excess)) {
            if (firstDropped == 0) {
                firstDropped = k;
                firstDroppedValue = v;
            }
            if (count) {
                if (NoWeatherTally[k].count == 0) NoWeatherFirstValue[k] = v;
                NoWeatherTally[k].Add(date);
            }
            v = InvalidMarker();
            continue;
        }
        // 3. A reading past a limit.  Without an elevation term a clamp (a
        //    replacement that is not beyond its limit) acts at the station,
        //    so that no cell is weighted towards a value past it; past a
        //    cut-off (drizzle below 0.05 mm becomes 0) the value is weather
        //    and the cells' values meet the cut-off.  With an elevation term
        //    the limits act on the cells' results alone.
        ++usable;
        if (!HasElevationTerm()) {
            ++beyond;
            if (excess > largest) {
                largest = excess;
                largestStation = k;
            }
        }
        // A factor of 0 gives every value 0, which no station value can
        // change.
        if (!clamps || ScalingFactor == 0.0) continue;
        const bool below = scaled < LowerLimit;
        const double replacement = below ? LowerReplacement : UpperReplacement;
        const bool cutOff = below ? replacement < LowerLimit : replacement > UpperLimit;
        if (!cutOff) v = replacement / ScalingFactor;
    }
    if (count) StationExcess.Add(date, beyond, largest, largestStation);
    // 4. No value of the step is left: the file holds no weather of the
    //    input's unit.
    if (valid == 0 || usable > 0) return;
    std::ostringstream text;
    text << "FATAL: every valid station value of " << name << " on " << RowDateText(date)
         << " lies further beyond the limits " << LowerLimit << " .. " << UpperLimit << " of ["
         << name << "] than weather can (the first: " << StationText(0, firstDropped) << " with "
         << firstDroppedValue << ", scaled by " << ScalingFactor << " to "
         << firstDroppedValue * ScalingFactor
         << "): no weather is left to interpolate (are the values in the input's unit?)";
    Fatal(kStationFileError, text.str());
}

std::string meteointerpol::StationText(int f, int k) const {
    return "station " + std::to_string(k) + " of " + name + " (" + StationFileName[f] +
           ", x=" + CoordinateText(StationX[f][k]) + ", y=" + CoordinateText(StationY[f][k]) + ")";
}

void meteointerpol::TallyCellExcess(const RowDate& date) {
    // Only where the limits act on the cells' own results; the station
    // methods without an elevation term count the stations' values.
    if (TalliesReported || ClampsAtStations() || RowReplacedCells.empty()) return;
    int64_t cells = 0;
    double largest = 0.0;
    for (size_t r = 0; r < RowReplacedCells.size(); ++r) {
        cells += RowReplacedCells[r];
        largest = std::max(largest, RowLargestExcess[r]);
    }
    CellExcess.Add(date, cells, largest, 0);
}

void meteointerpol::CheckFieldToKeep() {
    if (FieldComputed) return;
    // The first cell that would hand the models the nodata value of a grid
    // that no step has filled yet.
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        for (int32_t col = validColumns[row].first; col <= validColumns[row].last; ++col) {
            if (!IsComputedCell(row, col)) continue;
            std::string reason;
            switch (Method) {
                case kMethodRegression:
                case kMethodStationRegression:
                    reason = "the regression of this step has no value";
                    break;
                case kMethodIdwRegression:
                case kMethodStationRegressionIdw:
                    reason = "neither a station of " + StationFileName[0] +
                             " nor the regression of this step has a value";
                    break;
                default:
                    reason = "no station of " + StationFileName[0] + " has a valid value";
                    break;
            }
            Fatal(kControlFileErrorCode, NoValueHead(row, col) + reason +
                                             ", and no earlier step left a field to keep");
        }
    }
}

std::string meteointerpol::NoValueHead(int32_t row, int32_t col) const {
    // The centre of the cell on the map, whatever frame the kernels use.
    const double x = xllcorner + (col - 0.5) * cellsize;
    const double y = yllcorner + (nrows - row + 0.5) * cellsize;
    return std::string("FATAL: no value of ") + name + " on " + RowDateText(CurrentDate()) +
           " at column " + std::to_string(col) + ", row " + std::to_string(row) +
           " (x=" + CoordinateText(x) + ", y=" + CoordinateText(y) + "): ";
}

void meteointerpol::ReportTallies() {
    TalliesReported = true;
    // 1. Gaps of every station.
    for (int f = 0; f < StationFileCount; ++f) {
        for (size_t k = 1; k < GapTally[f].size(); ++k) {
            const StepTally& t = GapTally[f][k];
            if (t.count == 0) continue;
            *diag << "WARNING: " << StationText(f, static_cast<int>(k)).c_str()
                  << " has no valid value in " << Steps(t.count).c_str() << ", from "
                  << RowDateText(t.first).c_str() << " to " << RowDateText(t.last).c_str()
                  << ": those steps were interpolated without it"
                  << "[end-entry]";
        }
    }
    // 2. Values no weather has, taken as missing.
    for (size_t k = 1; k < NoWeatherTally.size(); ++k) {
        const StepTally& t = NoWeatherTally[k];
        if (t.count == 0) continue;
        *diag << "WARNING: the value of " << StationText(0, static_cast<int>(k)).c_str()
              << ", scaled by " << ScalingFactor << ", lies further beyond the limits "
              << LowerLimit << " .. " << UpperLimit << " of [" << name << "] than weather can in "
              << Steps(t.count).c_str() << ", from " << RowDateText(t.first).c_str() << " to "
              << RowDateText(t.last).c_str() << " (the first value " << NoWeatherFirstValue[k]
              << "): the station counted as missing in those steps"
              << "[end-entry]";
    }
    // 3. Values past a limit that took its replacement.
    auto beyond = [&](const ExcessTally& t, const char* what, const std::string& source,
                      const std::string& where) {
        if (t.values == 0) return;
        *diag << "WARNING: " << t.values << " " << what << (t.values == 1 ? "" : "s") << " of "
              << name << source.c_str() << " lay beyond the limits " << LowerLimit << " .. "
              << UpperLimit << " of [" << name << "] in " << Steps(t.steps.count).c_str()
              << ", from " << RowDateText(t.steps.first).c_str() << " to "
              << RowDateText(t.steps.last).c_str() << ", the furthest by " << t.largest
              << where.c_str() << " on " << RowDateText(t.largestDate).c_str()
              << ": they took the replacements " << LowerReplacement << " and "
              << UpperReplacement << " of the limits" << "[end-entry]";
    };
    if (StationExcess.values > 0)
        beyond(StationExcess, "station value",
               " (" + StationFileName[0] + ", scaled by " + ValueText(ScalingFactor) + ")",
               " at " + StationText(0, StationExcess.largestStation));
    beyond(CellExcess, "cell value", "", "");
    // 4. Regression rows missing (method 3) and steps without any data.
    if (RegressionTally.count > 0) {
        *diag << "WARNING: the regression file " << RegressionFileName.c_str() << " of " << name
              << " has no valid row in " << Steps(RegressionTally.count).c_str() << ", from "
              << RowDateText(RegressionTally.first).c_str() << " to "
              << RowDateText(RegressionTally.last).c_str()
              << ": those steps took the inverse distance weighting of the stations alone"
              << "[end-entry]";
    }
    if (KeptTally.count > 0) {
        *diag << "WARNING: " << name << " has no data in " << Steps(KeptTally.count).c_str()
              << ", from " << RowDateText(KeptTally.first).c_str() << " to "
              << RowDateText(KeptTally.last).c_str()
              << ": each of them kept the field of the step before"
              << "[end-entry]";
    }
}
