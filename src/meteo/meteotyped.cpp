// meteointerpol: numbers the user wrote that no weather makes.  Who made a
// number decides what happens to a cell value past a limit: a value that
// the step's data made (station values, a regression fitted to them, a row
// of the user's regression file, a per-step gradient file) is weather, and
// the limits hold it; a number that no weather makes (a lapse rate per km or
// per 100 m, a station altitude that is a coordinate, a missing mark or a
// number of km, a missing mark taken as a coefficient) is a typing error,
// and the step that first uses it ends the run naming the number and the
// fix.  The tests look at the numbers themselves, never at the cells, so a
// steep but real fit read far above its stations is never taken for a
// typing error.
//
// A lapse rate of the control file is judged in its own input's terms,
// whatever the input is called: over the model's relief (from the lowest
// of its cells and stations to the highest) it may move the value by no
// more than half the range between the input's limits.  A lapse rate meant
// per metre and typed per km or per 100 m moves it a hundred or a thousand
// times as far.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "frame/numtext.h"
#include "frame/valuecheck.h"
#include "meteo/meteoint.h"

namespace {

// The steepest change with height that weather gives a temperature in the
// step's data, in K/m: a cold pool or a sunny slope gives some 0.15 K/m
// between two stations a few tens of metres apart; a lapse rate of
// -0.0065 K/m written per 100 m reads -0.65.
constexpr double kSteepestTemperatureGradient = 0.3;
// Any other input: weather crosses the whole range of its limits within no
// less than this height (relative sunshine from 0 below a fog top to 1 a
// few tens of metres above it); a gradient written per km is a thousand
// times steeper than the one meant.
constexpr double kShortestRangeCrossing = 10.0;
// A lapse rate of the control file moves the input over the model's relief
// by at most this share of the range between its limits.
constexpr double kLapseShareOfRange = 0.5;
// The units a lapse rate is typed in by mistake, in metres.
constexpr double kMetresPerKm = 1000.0;
constexpr double kMetresPer100m = 100.0;
// The altitudes a station on land can have: the shore of the Dead Sea lies
// at -430 m, the highest summit at 8849 m.  A coordinate or a missing mark
// in the altitude line lies outside.
constexpr double kLowestStationAltitude = -500.0;
constexpr double kHighestStationAltitude = 9000.0;
// Altitudes given in km: no station lies higher than this many of them...
constexpr double kHighestAltitudeInKm = kHighestStationAltitude / kMetresPerKm;
// ...and, read as metres, all of them crowd into this share of the model's
// relief above its lowest cell or below it, where read as km they lie
// among the cells (within half the relief beyond the lowest and highest).
constexpr double kKmCrowdShareOfRelief = 0.01;
constexpr double kKmReachShareOfRelief = 0.5;

// A number in full: a value just past a bound must not read as the bound.
std::string ExactText(double v) {
    char text[kMaxNumberText + 1];
    text[FormatExact(v, text)] = '\0';
    return text;
}

bool IsStationAltitude(double z) {
    return z >= kLowestStationAltitude && z <= kHighestStationAltitude;
}

}  // namespace

bool meteointerpol::IsTemperature() const { return std::strncmp(name, "temperature", 11) == 0; }

double meteointerpol::SteepestGradient() const {
    return IsTemperature() ? kSteepestTemperatureGradient
                           : (UpperLimit - LowerLimit) / kShortestRangeCrossing;
}

bool meteointerpol::IsWeatherGradient(double gradient) const {
    return std::fabs(gradient * ScalingFactor) <= SteepestGradient();
}

std::string meteointerpol::GradientFix(double gradient) const {
    std::ostringstream text;
    text << "scaled by " << ExactText(ScalingFactor) << " to "
         << ExactText(gradient * ScalingFactor) << " per metre, which changes " << name
         << " faster with height than any weather (at most " << ExactText(SteepestGradient())
         << " per metre";
    if (!IsTemperature()) text << ", the range of the limits " << ExactText(LowerLimit) << " .. "
                               << ExactText(UpperLimit) << " within " << kShortestRangeCrossing
                               << " m";
    text << "): is it given per km or per 100 m instead of per metre?";
    return text.str();
}

void meteointerpol::FindRelief() {
    if (ReliefFound) return;
    ReliefFound = true;
    FindCellElevations();
    if (!HasCellElevation) return;
    ReliefLow = LowestCell;
    ReliefHigh = HighestCell;
    // The stations the values are moved from, where their altitudes are
    // altitudes at all (the altitude check names the others).
    if (!IsStationMethod(Method)) return;
    for (int k = 1; k <= StationCount[0]; ++k) {
        const double z = StationAltitude[0][k];
        if (!IsStationAltitude(z)) continue;
        ReliefLow = std::min(ReliefLow, z);
        ReliefHigh = std::max(ReliefHigh, z);
    }
}

void meteointerpol::CheckTypedConstants() {
    // The lapse rates of the method line, once: they are the same in every
    // step.
    if (ConstantsChecked) return;
    ConstantsChecked = true;
    FindRelief();
    const double relief = ReliefHigh - ReliefLow;
    const double allowed = kLapseShareOfRange * (UpperLimit - LowerLimit);
    // A flat model or limits without a range between them give no measure.
    if (!HasCellElevation || !(relief > 0.0) || !(allowed > 0.0)) return;
    auto check = [&](const char* what, double rate) {
        if (!(rate > kLapseNotGivenLimit)) return;
        const double scaled = rate * ScalingFactor;
        const double change = std::fabs(scaled) * relief;
        if (change <= allowed) return;
        std::ostringstream text;
        text << "FATAL: the " << what << " " << ExactText(rate) << " per metre of [" << name
             << "], scaled by " << ExactText(ScalingFactor) << " to " << ExactText(scaled)
             << " per metre, moves " << name << " by " << ExactText(change)
             << " over the model's relief of " << ValueText(relief) << " m (from "
             << ValueText(ReliefLow) << " m to " << ValueText(ReliefHigh)
             << " m, its cells and stations), more than half the range of its limits "
             << ExactText(LowerLimit) << " .. " << ExactText(UpperLimit) << " ("
             << ExactText(allowed) << "): is it given per km or per 100 m instead of per metre ("
             << ValueText(rate / kMetresPerKm) << " or " << ValueText(rate / kMetresPer100m)
             << " per metre)?";
        Fatal(kStationFileError, text.str());
    };
    if (Method == kMethodThiessenLapse) {
        check("lapse rate", LapseRate);
        check("lapse rate above the inversion", FixedUpperLapseRate);
    }
    if (Method == kMethodStationRegression || Method == kMethodStationRegressionIdw)
        check("lapse rate above the upper inversion", LapseRate);
}

void meteointerpol::CheckTypedValues() {
    CheckTypedConstants();
    if (Method == kMethodRegression || Method == kMethodIdwRegression) CheckRegressionRow();
}

void meteointerpol::CheckTypedStationValues() {
    switch (Method) {
        case kMethodBilinearRegression:
        case kMethodSplineRegression:
            CheckGradientFile();
            break;
        case kMethodStationRegression:
        case kMethodStationRegressionIdw:
        case kMethodThiessenLapse:
            CheckStationAltitudes();
            break;
        default:
            break;
    }
}

void meteointerpol::FindCellElevations() {
    if (CellElevationsFound) return;
    CellElevationsFound = true;
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        for (int32_t col = validColumns[row].first; col <= validColumns[row].last; ++col) {
            if (!IsComputedCell(row, col)) continue;
            const double e = ElevationGrid[row][col];
            if (e == nodata) continue;
            if (!HasCellElevation || e < LowestCell) LowestCell = e;
            if (!HasCellElevation || e > HighestCell) HighestCell = e;
            HasCellElevation = true;
        }
    }
}

void meteointerpol::CheckRegressionRow() {
    // A row without a value is a step without data, not a typing error.
    if (!RegressionGiven()) return;
    FindCellElevations();
    if (!HasCellElevation) return;
    // 1. The elevations of the cells that each zone holds (the zone tops
    //    belong to zone 2; zone 3 takes precedence over zone 1).
    const RegressionSet& s = Regression;
    struct Span {
        bool used;
        double from, to;
    };
    const Span zones[4] = {
        {false, 0, 0},
        {LowestCell < s.zoneTop1 && LowestCell <= s.zoneTop2, LowestCell,
         std::min({HighestCell, s.zoneTop1, s.zoneTop2})},
        {std::max(LowestCell, s.zoneTop1) <= std::min(HighestCell, s.zoneTop2),
         std::max(LowestCell, s.zoneTop1), std::min(HighestCell, s.zoneTop2)},
        {HighestCell > s.zoneTop2, std::max(LowestCell, s.zoneTop2), HighestCell}};
    // 2. Each zone that holds cells needs coefficients, and a gradient that
    //    weather makes.
    for (int k = 1; k <= 3; ++k) {
        if (!zones[k].used) continue;
        std::ostringstream head;
        head << "FATAL: the regression row of " << RegressionFileName << " for "
             << RowDateText(CurrentDate()) << " gives zone " << k << " of " << name
             << " (the cells from " << zones[k].from << " m to " << zones[k].to << " m) ";
        const bool interceptMissing = s.intercept[k] < -StationNodata;
        if (interceptMissing || s.slope[k] < -StationNodata) {
            head << (interceptMissing ? "the intercept " : "the gradient ")
                 << (interceptMissing ? s.intercept[k] : s.slope[k])
                 << ", below the station nodata bound -" << StationNodata
                 << ": a missing mark taken as a coefficient (give the zone its coefficients, "
                    "or zone tops that leave no cell in it)";
            Fatal(kStationFileError, head.str());
        }
        if (IsWeatherGradient(s.slope[k])) continue;
        head << "the gradient " << ExactText(s.slope[k]) << " per metre, " << GradientFix(s.slope[k]);
        Fatal(kStationFileError, head.str());
    }
}

void meteointerpol::CheckGradientFile() {
    // The second station file holds per station and step the change with
    // height, multiplied by each cell's elevation.
    for (int k = 1; k <= StationCount[1]; ++k) {
        const double g = StationValues[1][k];
        if (!(g >= -StationNodata) || IsWeatherGradient(g)) continue;
        std::ostringstream text;
        text << "FATAL: " << StationText(1, k) << " gives " << name << " on "
             << RowDateText(CurrentDate()) << " the gradient " << ExactText(g) << " per metre, "
             << GradientFix(g);
        Fatal(kStationFileError, text.str());
    }
}

void meteointerpol::CheckStationAltitudes() {
    // The stations with a value in this step: the fit or the lapse rate
    // takes each from its own altitude.
    int reporting = 0;
    double lowest = 0.0, highest = 0.0;
    for (int k = 1; k <= StationCount[0]; ++k) {
        if (!(StationValues[0][k] >= -StationNodata)) continue;
        const double z = StationAltitude[0][k];
        if (!IsStationAltitude(z)) {
            std::ostringstream text;
            text << "FATAL: " << StationText(0, k) << " has a value of " << name << " on "
                 << RowDateText(CurrentDate()) << " and the altitude " << ValueText(z)
                 << " m, which no station on land has (" << kLowestStationAltitude << " .. "
                 << kHighestStationAltitude << " m): the change of " << name
                 << " with height is taken from each station's altitude (is the altitude in the "
                    "altitude line, the second line of the header, and not a coordinate or a "
                    "missing mark?)";
            Fatal(kStationFileError, text.str());
        }
        lowest = reporting == 0 ? z : std::min(lowest, z);
        highest = reporting == 0 ? z : std::max(highest, z);
        ++reporting;
    }
    CheckAltitudeUnit(reporting, lowest, highest);
}

void meteointerpol::CheckAltitudeUnit(int reporting, double lowest, double highest) {
    // One station alone cannot tell a unit: a coast station at 2 m may
    // stand for a basin in the hills behind it.
    if (reporting < 2) return;
    FindCellElevations();
    if (!HasCellElevation) return;
    const double relief = HighestCell - LowestCell;
    if (!(relief > 0.0) || highest > kHighestAltitudeInKm) return;
    // Read as metres the stations crowd at the foot of the model, or below
    // it; read as km they lie among its cells.
    const bool crowded = highest < LowestCell + kKmCrowdShareOfRelief * relief;
    const double reach = kKmReachShareOfRelief * relief;
    const bool amongCells = lowest * kMetresPerKm >= LowestCell - reach &&
                            highest * kMetresPerKm <= HighestCell + reach;
    if (!crowded || !amongCells) return;
    std::ostringstream text;
    text << "FATAL: the stations of " << name << " in " << StationFileName[0]
         << " that have a value on " << RowDateText(CurrentDate()) << " lie between "
         << ValueText(lowest) << " m and " << ValueText(highest)
         << " m, while the cells of the model rise from " << ValueText(LowestCell) << " m to "
         << ValueText(HighestCell) << " m: the change of " << name
         << " with height is taken from each station's altitude (are the altitudes in the "
            "altitude line given in km instead of metres?)";
    Fatal(kStationFileError, text.str());
}
