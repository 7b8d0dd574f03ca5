// meteointerpol: what the input's data lack in the period.  Gaps of a
// station, station values beyond the limits and steps without any value are
// counted per step on the main thread and reported once, when the data end;
// a step whose values are all beyond the limits, or a step without data that
// has no earlier field to keep, ends the run.
#include <cstdio>
#include <sstream>

#include "frame/diagstrm.h"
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

void meteointerpol::AuditStep() {
    const RowDate date = CurrentDate();
    const bool count = !TalliesReported;
    // 1. The station values against the limits.
    if (StationValuesAreResults()) CheckStationLimits(date);
    // 2. A step without data keeps the field of the step before.
    if (KeepPreviousValues) {
        CheckFieldToKeep();
    } else {
        FieldComputed = true;
    }
    if (!count) return;
    // 3. The tallies of the period.
    if (IsStationMethod(Method)) CountStationGaps(date);
    if (Method == kMethodIdwRegression && Regression.intercept[1] < -StationNodata)
        RegressionTally.Add(date);
    if (KeepPreviousValues) KeptTally.Add(date);
}

void meteointerpol::CountStationGaps(const RowDate& date) {
    for (int f = 0; f < StationFileCount; ++f) {
        std::vector<StepTally>& gaps = GapTally[f];
        gaps.resize(static_cast<size_t>(StationCount[f]) + 1);
        for (int k = 1; k <= StationCount[f]; ++k)
            if (!(StationValues[f][k] >= -StationNodata)) gaps[k].Add(date);
    }
}

void meteointerpol::CheckStationLimits(const RowDate& date) {
    // 1. Each valid value, scaled as the cells' values are, against the
    //    limits in the order the post-processing applies them.
    const bool count = !TalliesReported;
    if (count) {
        BelowTally.resize(static_cast<size_t>(StationCount[0]) + 1);
        AboveTally.resize(static_cast<size_t>(StationCount[0]) + 1);
    }
    int valid = 0, below = 0, above = 0;
    double lowest = 0.0, highest = 0.0;
    for (int k = 1; k <= StationCount[0]; ++k) {
        const double v = StationValues[0][k];
        if (!(v >= -StationNodata)) continue;
        const double scaled = v * ScalingFactor;
        if (valid == 0 || scaled < lowest) lowest = scaled;
        if (valid == 0 || scaled > highest) highest = scaled;
        ++valid;
        if (scaled < LowerLimit) {
            ++below;
            if (count) BelowTally[k].Add(date);
        } else if (scaled > UpperLimit) {
            ++above;
            if (count) AboveTally[k].Add(date);
        }
    }
    // 2. No value of the step within the limits: no weather is left to
    //    interpolate, every cell would take a replacement.  A limit whose
    //    replacement lies beyond it is a cut-off the user chose (drizzle
    //    below 0.05 mm becomes 0): values past it are weather, and a step
    //    where every station lies past it (a dry day) is sound.
    if (valid == 0 || below + above < valid) return;
    const bool lowerIsCutOff = LowerReplacement < LowerLimit;
    const bool upperIsCutOff = UpperReplacement > UpperLimit;
    if ((below > 0 && lowerIsCutOff) || (above > 0 && upperIsCutOff)) return;
    std::ostringstream side;
    if (below == 0) {
        side << "above the upper limit " << UpperLimit;
    } else if (above == 0) {
        side << "below the lower limit " << LowerLimit;
    } else {
        side << "outside the limits " << LowerLimit << " .. " << UpperLimit;
    }
    std::ostringstream text;
    text << "FATAL: every valid station value of " << name << " on " << RowDateText(date)
         << " lies " << side.str() << " of [" << name << "] (the values of "
         << StationFileName[0] << ", scaled by " << ScalingFactor << ", run from " << lowest
         << " to " << highest
         << "): no weather is left to interpolate (are the values in the input's unit?)";
    Fatal(kStationFileError, text.str());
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
    auto station = [&](int f, int k) {
        return "station " + std::to_string(k) + " of " + name + " (" + StationFileName[f] +
               ", x=" + CoordinateText(StationX[f][k]) + ", y=" + CoordinateText(StationY[f][k]) +
               ")";
    };
    // 1. Gaps of every station.
    for (int f = 0; f < StationFileCount; ++f) {
        for (size_t k = 1; k < GapTally[f].size(); ++k) {
            const StepTally& t = GapTally[f][k];
            if (t.count == 0) continue;
            *diag << "WARNING: " << station(f, static_cast<int>(k)).c_str()
                  << " has no valid value in " << Steps(t.count).c_str() << ", from "
                  << RowDateText(t.first).c_str() << " to " << RowDateText(t.last).c_str()
                  << ": those steps were interpolated without it"
                  << "[end-entry]";
        }
    }
    // 2. Values beyond the limits.
    auto beyond = [&](const std::vector<StepTally>& tallies, const char* limitName, double limit,
                      double replacement) {
        for (size_t k = 1; k < tallies.size(); ++k) {
            const StepTally& t = tallies[k];
            if (t.count == 0) continue;
            *diag << "WARNING: the value of " << station(0, static_cast<int>(k)).c_str()
                  << ", scaled by " << ScalingFactor << ", lies " << limitName << " " << limit
                  << " of [" << name << "] in " << Steps(t.count).c_str() << ", the first on "
                  << RowDateText(t.first).c_str()
                  << ": cells given such a value take the replacement " << replacement
                  << "[end-entry]";
        }
    };
    beyond(BelowTally, "below the lower limit", LowerLimit, LowerReplacement);
    beyond(AboveTally, "above the upper limit", UpperLimit, UpperReplacement);
    // 3. Regression rows missing (method 3) and steps without any data.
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
