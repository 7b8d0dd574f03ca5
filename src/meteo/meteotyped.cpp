// meteointerpol: numbers the user wrote that no weather makes.  Who made a
// number decides what happens to a cell value past a limit: a value that
// the step's data made (station values, a regression fitted to them, a row
// of the user's regression file, a per-step gradient file) is weather, and
// the limits hold it; a number that no weather makes (a gradient per km or
// per 100 m, a station altitude that is a coordinate or a missing mark, a
// missing mark taken as a coefficient) is a typing error, and the step that
// first uses it ends the run naming the number and the fix.  The tests look
// at the numbers themselves, never at the cells, so a steep but real fit
// read far above its stations is never taken for a typing error.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "frame/valuecheck.h"
#include "meteo/meteoint.h"

namespace {

// The steepest change with height that weather gives a temperature, in
// K/m: a cold pool or a sunny slope gives some 0.15 K/m between two
// stations a few tens of metres apart; a lapse rate of -0.0065 K/m written
// per 100 m reads -0.65.
constexpr double kSteepestTemperatureGradient = 0.3;
// Any other input: weather crosses the whole range of its limits within no
// less than this height (relative sunshine from 0 below a fog top to 1 a
// few tens of metres above it); a gradient written per km is a thousand
// times steeper than the one meant.
constexpr double kShortestRangeCrossing = 10.0;
// The altitudes a station on land can have: the shore of the Dead Sea lies
// at -430 m, the highest summit at 8849 m.  A coordinate or a missing mark
// in the altitude line lies outside.
constexpr double kLowestStationAltitude = -500.0;
constexpr double kHighestStationAltitude = 9000.0;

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
    text << "scaled by " << ScalingFactor << " to " << gradient * ScalingFactor
         << " per metre, which changes " << name << " faster with height than any weather (at "
         << "most " << SteepestGradient() << " per metre";
    if (!IsTemperature()) text << ", the range of the limits " << LowerLimit << " .. " << UpperLimit
                               << " within " << kShortestRangeCrossing << " m";
    text << "): is it given per km or per 100 m instead of per metre?";
    return text.str();
}

void meteointerpol::CheckTypedConstants() {
    // The lapse rates of the method line, once: they are the same in every
    // step.
    if (ConstantsChecked) return;
    ConstantsChecked = true;
    auto check = [&](const char* what, double rate) {
        if (!(rate > kLapseNotGivenLimit) || IsWeatherGradient(rate)) return;
        std::ostringstream text;
        text << "FATAL: the " << what << " " << rate << " per metre of [" << name << "], "
             << GradientFix(rate);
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
        head << "the gradient " << s.slope[k] << " per metre, " << GradientFix(s.slope[k]);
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
             << RowDateText(CurrentDate()) << " the gradient " << g << " per metre, "
             << GradientFix(g);
        Fatal(kStationFileError, text.str());
    }
}

void meteointerpol::CheckStationAltitudes() {
    // The stations with a value in this step: the fit or the lapse rate
    // takes each from its own altitude.
    for (int k = 1; k <= StationCount[0]; ++k) {
        if (!(StationValues[0][k] >= -StationNodata)) continue;
        const double z = StationAltitude[0][k];
        if (z >= kLowestStationAltitude && z <= kHighestStationAltitude) continue;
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
}
