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

// "1 station value", "12 station values".
std::string Values(int64_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

}  // namespace

std::string RowDateText(const RowDate& date) {
    return DateText(date.day, date.month, date.year) + " " + std::to_string(date.hour) + ". h";
}

bool meteointerpol::HasElevationTerm() const {
    return Method == kMethodIdwRegression || Method == kMethodBilinearRegression ||
           Method == kMethodSplineRegression || Method == kMethodStationRegression ||
           Method == kMethodStationRegressionIdw || Method == kMethodThiessenLapse;
}

bool meteointerpol::ClampsAtStations() const {
    return IsStationMethod(Method) && !HasElevationTerm();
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
    // 1. The gaps as the files have them.
    if (!TalliesReported) CountStationGaps(date);
    // 2. Numbers of the row that no weather makes end the run.
    CheckTypedStationValues();
    // 3. The stations' values against the limits.
    ScreenStationLimits(date);
}

void meteointerpol::CountStationGaps(const RowDate& date) {
    for (int f = 0; f < StationFileCount; ++f) {
        std::vector<StepTally>& gaps = GapTally[f];
        gaps.resize(static_cast<size_t>(StationCount[f]) + 1);
        for (int k = 1; k <= StationCount[f]; ++k)
            if (!(StationValues[f][k] >= -StationNodata)) gaps[k].Add(date);
    }
}

double meteointerpol::StationReading(int k) const {
    const double v = StationValues[0][k];
    if (StationFileCount == 1) return v;
    // The two-file methods: the first file's term plus the second's times
    // the elevation, at the station's own altitude (the first term alone
    // when the second is missing).
    const double gradient = StationValues[1][k];
    if (!(gradient >= -StationNodata)) return v;
    return v + gradient * StationAltitude[0][k];
}

void meteointerpol::DropStation(int k) {
    for (int f = 0; f < StationFileCount; ++f) StationValues[f][k] = InvalidMarker();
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
    int64_t below = 0, above = 0;
    double largest = 0.0, largestValue = 0.0;
    int largestStation = 0;
    for (int k = 1; k <= StationCount[0]; ++k) {
        double& v = StationValues[0][k];
        if (!(v >= -StationNodata)) continue;
        ++valid;
        // 1. Each valid reading, scaled as the cells' values are, against
        //    the limits.
        const double reading = StationReading(k);
        const double scaled = reading * ScalingFactor;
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
                firstDroppedValue = reading;
            }
            if (count) {
                if (NoWeatherTally[k].count == 0) NoWeatherFirstValue[k] = reading;
                NoWeatherTally[k].Add(date);
            }
            DropStation(k);
            continue;
        }
        // 3. A reading past a limit.  Without an elevation term a clamp (a
        //    replacement that is not beyond its limit) acts at the station,
        //    so that no cell is weighted towards a value past it; past a
        //    cut-off (drizzle below 0.05 mm becomes 0) the value is weather
        //    and the cells' values meet the cut-off.  With an elevation term
        //    the limits act on the cells' results alone.
        ++usable;
        const bool isBelow = scaled < LowerLimit;
        if (!HasElevationTerm()) {
            ++(isBelow ? below : above);
            if (excess > largest) {
                largest = excess;
                largestValue = scaled;
                largestStation = k;
            }
        }
        // A factor of 0 gives every value 0, which no station value can
        // change.
        if (!clamps || ScalingFactor == 0.0) continue;
        if (!IsCutOff(isBelow)) v = (isBelow ? LowerReplacement : UpperReplacement) / ScalingFactor;
    }
    if (count && StationExcess.Add(date, below, above, largest, largestValue))
        StationExcess.largestStation = largestStation;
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

bool meteointerpol::IsCutOff(bool lower) const {
    // A replacement beyond its own limit: values past the limit are weather
    // that the cells' values meet as the replacement (0 for drizzle).
    return lower ? LowerReplacement < LowerLimit : UpperReplacement > UpperLimit;
}

std::string meteointerpol::StationText(int f, int k) const {
    return "station " + std::to_string(k) + " of " + name + " (" + StationFileName[f] +
           ", x=" + CoordinateText(StationX[f][k]) + ", y=" + CoordinateText(StationY[f][k]) + ")";
}

void meteointerpol::TallyCellExcess(const RowDate& date) {
    // Only where the limits act on the cells' own results; the station
    // methods without an elevation term count the stations' values.
    if (ClampsAtStations() || RowBelowCells.empty()) return;
    // 1. The step's counts and its furthest cell, the first of equal
    //    excesses in row order, whatever thread computed the row.
    int64_t below = 0, above = 0;
    double largest = 0.0;
    size_t furthest = 0;
    for (size_t r = 0; r < RowBelowCells.size(); ++r) {
        below += RowBelowCells[r];
        above += RowAboveCells[r];
        if (RowLargestExcess[r] > largest) {
            largest = RowLargestExcess[r];
            furthest = r;
        }
    }
    if (below + above == 0) return;
    const int32_t row = firstRow + static_cast<int32_t>(furthest);
    const int32_t col = RowLargestCol[furthest];
    // 2. The tally of the period: the limits hold every value the step's
    //    data made (numbers no weather makes ended the run before the
    //    cells, CheckTypedValues).
    if (TalliesReported) return;
    if (CellExcess.Add(date, below, above, largest, RowLargestValue[furthest])) {
        CellExcess.largestRow = row;
        CellExcess.largestCol = col;
        CellExcess.largestStation = IsStationMethod(Method) ? NearestValidStation(row, col) : 0;
        // The gradient of the regression that gave the value, at the
        // cell's elevation.
        const double elevation = ElevationGrid[row][col];
        CellExcessFitted = UsesRegression() && RegressionGiven();
        CellExcessElevation = elevation;
        CellExcessGradient = Regression.slope[Regression.Zone(elevation)];
    }
}

bool meteointerpol::UsesRegression() const {
    return Method == kMethodRegression || Method == kMethodIdwRegression ||
           Method == kMethodStationRegression || Method == kMethodStationRegressionIdw;
}

int meteointerpol::NearestValidStation(int32_t row, int32_t col) const {
    // The cell's coordinates as the nearest-station methods take them.
    const double x = CoordX[row][col];
    const double y = CoordY[row][col];
    int nearest = 0;
    double best = 0.0;
    for (int k = 1; k <= StationCount[0]; ++k) {
        if (!(StationValues[0][k] >= -StationNodata)) continue;
        const double dx = StationX[0][k] - x, dy = StationY[0][k] - y;
        const double q = dx * dx + dy * dy;
        if (nearest == 0 || q < best) {
            nearest = k;
            best = q;
        }
    }
    return nearest;
}

std::string meteointerpol::CellText(int32_t row, int32_t col) const {
    // The centre of the cell on the map, whatever frame the kernels use.
    const double x = xllcorner + (col - 0.5) * cellsize;
    const double y = yllcorner + (nrows - row + 0.5) * cellsize;
    return "column " + std::to_string(col) + ", row " + std::to_string(row) + " (x=" +
           CoordinateText(x) + ", y=" + CoordinateText(y) + ")";
}

std::string meteointerpol::StationWithAltitude(int station) const {
    return StationText(0, station) + " at " + ValueText(StationAltitude[0][station]) + " m";
}

void meteointerpol::TallyBeyondRadius(const RowDate& date) {
    if (TalliesReported || CellFaults.empty()) return;
    // 1. The cells that took a station beyond the radius, in row order: each
    //    counts for every station of its file within the radius, all of
    //    which lack a value in this step.
    const IdwParameters p = IdwSettings(true);
    for (int f = 0; f < StationFileCount; ++f) {
        std::vector<BeyondRadiusTally>& tallies = BeyondRadius[f];
        const unsigned char bit = static_cast<unsigned char>(kCellBeyondRadius << f);
        bool any = false;
        for (size_t r = 0; r < RowFaults.size() && !any; ++r) any = (RowFaults[r] & bit) != 0;
        if (!any) continue;
        tallies.resize(static_cast<size_t>(StationCount[f]) + 1);
        std::vector<int64_t> cells(tallies.size(), 0);
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            if (!(RowFaults[static_cast<size_t>(row - firstRow)] & bit)) continue;
            const unsigned char* faults = CellFaultsOfRow(row);
            for (int32_t col = validColumns[row].first; col <= validColumns[row].last; ++col) {
                if (!(faults[col] & bit)) continue;
                for (int k = 1; k <= StationCount[f]; ++k) {
                    const double dx = (StationXRot[f][k] - CellX[row][col]) * p.xFactor;
                    const double dy = StationYRot[f][k] - CellY[row][col];
                    if (WithinSearchRadius(p, dx * dx + dy * dy)) ++cells[static_cast<size_t>(k)];
                }
            }
        }
        // 2. Each station's steps, summed over the period.
        for (size_t k = 1; k < tallies.size(); ++k) {
            if (cells[k] == 0) continue;
            tallies[k].steps.Add(date);
            tallies[k].mostCells = std::max(tallies[k].mostCells, cells[k]);
        }
    }
}

std::string meteointerpol::BeyondRadiusText(const BeyondRadiusTally& tally,
                                            const char* lead) const {
    std::ostringstream text;
    text << Steps(tally.steps.count) << ", from " << RowDateText(tally.steps.first) << " to "
         << RowDateText(tally.steps.last) << ", " << lead << " up to " << tally.mostCells
         << (tally.mostCells == 1 ? " cell" : " cells")
         << " in a step without any valid station within the search radius of "
         << SearchRadius() << " m, which took the nearest valid station(s) beyond it";
    return text.str();
}

void meteointerpol::ReportNoStation() {
    if (NoStation.cells == 0) return;
    // Method 1 has two blanks after the colon, methods 3 and 11 one.
    const char* head = Method == kMethodIdw ? "WARNING:  at x=" : "WARNING: at x=";
    *diag << head << NoStation.firstX << ", y=" << NoStation.firstY << " "
          << "no station within the specified search radius! (" << name << ": "
          << NoStation.cells << (NoStation.cells == 1 ? " cell" : " cells") << " in "
          << Steps(NoStation.steps.count).c_str() << " from "
          << RowDateText(NoStation.steps.first).c_str() << " to "
          << RowDateText(NoStation.steps.last).c_str() << ", up to " << NoStation.mostCells
          << " in a step; x and y name the first";
    if (Method != kMethodIdw) *diag << "; those cells took the regression alone";
    *diag << ")"
          << "[end-entry]";
    NoStation = NoStationTally();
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
    return std::string("FATAL: no value of ") + name + " on " + RowDateText(CurrentDate()) +
           " at " + CellText(row, col) + ": ";
}

void meteointerpol::ReportTallies() {
    // 0. Cells without any station within the search radius.
    ReportNoStation();
    TalliesReported = true;
    // 1. Gaps of every station, one WARNING each, with the steps in which
    //    the gap left cells without a valid station within the search
    //    radius; a station taken as missing for its values (2.) that did so
    //    has a WARNING of that alone.
    for (int f = 0; f < StationFileCount; ++f) {
        const size_t stations = std::max(GapTally[f].size(), BeyondRadius[f].size());
        for (size_t k = 1; k < stations; ++k) {
            const bool gaps = k < GapTally[f].size() && GapTally[f][k].count > 0;
            const bool beyond = k < BeyondRadius[f].size() && BeyondRadius[f][k].steps.count > 0;
            if (!gaps && !beyond) continue;
            std::ostringstream text;
            text << "WARNING: " << StationText(f, static_cast<int>(k));
            if (gaps) {
                const StepTally& t = GapTally[f][k];
                text << " has no valid value in " << Steps(t.count) << ", from "
                     << RowDateText(t.first) << " to " << RowDateText(t.last)
                     << ": those steps were interpolated without it";
                if (beyond) text << "; in " << BeyondRadiusText(BeyondRadius[f][k], "its gap left");
            } else {
                text << " lacked a valid value in "
                     << BeyondRadiusText(BeyondRadius[f][k], "which left");
            }
            *diag << text.str().c_str() << "[end-entry]";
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
    // 3. Values past a limit, the furthest named, and what was done with
    //    them.
    auto ExcessSpan = [&](const ExcessTally& t) {
        std::ostringstream text;
        text << " lay beyond the limits " << LowerLimit << " .. " << UpperLimit << " of [" << name
             << "] in " << Steps(t.steps.count) << ", from " << RowDateText(t.steps.first)
             << " to " << RowDateText(t.steps.last) << "; the furthest, by " << t.largest
             << ", was ";
        return text.str();
    };
    if (StationExcess.values > 0) {
        const ExcessTally& t = StationExcess;
        std::ostringstream text;
        text << "WARNING: " << Values(t.values, "station value") << " of " << name << " ("
             << StationFileName[0] << ", scaled by " << ScalingFactor << ")"
             << ExcessSpan(t) << StationText(0, t.largestStation) << " with " << t.largestValue
             << " on " << RowDateText(t.largestDate) << ": ";
        // A clamp acts at the station; past a cut-off the value enters as
        // read and the cells' values meet the cut-off.
        auto action = [&](bool lower) {
            const double limit = lower ? LowerLimit : UpperLimit;
            const double replacement = lower ? LowerReplacement : UpperReplacement;
            std::ostringstream a;
            a << "those " << (lower ? "below " : "above ") << limit;
            if (IsCutOff(lower)) {
                a << " entered the interpolation as read, and the cells' values "
                  << (lower ? "below " : "above ") << "it took the replacement " << replacement;
            } else {
                a << " took the replacement " << replacement << " at their stations";
            }
            return a.str();
        };
        if (t.below > 0) text << action(true);
        if (t.below > 0 && t.above > 0) text << "; ";
        if (t.above > 0) text << action(false);
        *diag << text.str().c_str() << "[end-entry]";
    }
    if (CellExcess.values > 0) {
        const ExcessTally& t = CellExcess;
        std::ostringstream text;
        text << "WARNING: " << Values(t.values, "cell value") << " of " << name << ExcessSpan(t)
             << t.largestValue << " at " << CellText(t.largestRow, t.largestCol) << " on "
             << RowDateText(t.largestDate);
        if (t.largestStation > 0)
            text << ", whose nearest station is " << StationWithAltitude(t.largestStation);
        if (CellExcessFitted) {
            text << "; the regression "
                 << (Method == kMethodStationRegression || Method == kMethodStationRegressionIdw
                         ? "fitted to the stations"
                         : "row of " + RegressionFileName)
                 << " had a gradient of " << CellExcessGradient << " per metre at its elevation of "
                 << CellExcessElevation << " m";
        }
        text << ": they took the replacement of the limit they passed";
        if (t.below > 0) text << ", " << LowerReplacement << " below " << LowerLimit;
        if (t.above > 0) text << ", " << UpperReplacement << " above " << UpperLimit;
        *diag << text.str().c_str() << "[end-entry]";
    }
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
