// Formulas of the silting-up model for one cell.
#include "surface/siltingcell.h"

#include <algorithm>
#include <cmath>

#include "tables/soiltab.h"

namespace {

// Weights of the grain-size fractions in the exponent of the grain-size index.
constexpr double kClayWeight = -1.0969100130080562;
constexpr double kSiltWeight = 2.1003620619491743;
constexpr double kSandWeight = 5.100385157531412;
constexpr double kStones1Weight = 7.100370545117563;
constexpr double kStones2Weight = 8.100370545117563;
constexpr double kStones3Weight = 9.100370545117563;
constexpr double kStones4Weight = 10.100370545117563;
constexpr double kGrainSizeExponentFactor = 0.5;
constexpr double kPercent = 100.0;
constexpr double kMinutesPerHour = 60.0;

}  // namespace

double GrainSizeIndex(const soil_class& soil) {
    const double exponent = kClayWeight * soil.clay + kSiltWeight * soil.silt +
                            kSandWeight * soil.sand + kStones1Weight * soil.stones1 +
                            kStones2Weight * soil.stones2 + kStones3Weight * soil.stones3 +
                            kStones4Weight * soil.stones4;
    return std::pow(10.0, kGrainSizeExponentFactor * exponent);
}

double TimeSinceTillage(const int32_t* days, int32_t count, int64_t doy) {
    // 1. A land use without tillage days is never tilled.
    if (!days || count < 1 || days[0] < kNoTillageMarker) return 0.0;
    // 2. The latest tillage day not after doy; before the first day of the
    //    year the last one of the previous year (days[0]).
    int32_t latest = days[0];
    if (doy >= days[count]) {
        latest = days[count];
    } else {
        for (int32_t m = 1; m <= count; ++m) {
            if (doy < days[m]) {
                latest = days[m - 1];
                break;
            }
        }
    }
    // 3. On the tillage day itself the surface has been tilled for a short while.
    const double t = static_cast<double>(doy - latest);
    return t <= 0.0 ? kTillageDayTime : t;
}

double RainEnergyPerMm(double p) {
    if (p <= kNoRainIntensity) return 0.0;
    if (p >= kHeavyRainIntensity) return kHeavyRainEnergy;
    return kEnergyLogSlope * std::log10(p) + kEnergyIntercept;
}

double SandPercent(double sand) { return std::max(kPercent * sand, kMinSandPercent); }

double SiltedCapacity(const SiltingParameters& par, double k, double sand) {
    return par.B * std::pow(k, par.C) * std::pow(SandPercent(sand), par.D);
}

double SiltingDisposition(const SiltingParameters& par, double k, double sand, double tsbb) {
    if (tsbb <= 0.0) return 0.0;
    return par.E * std::pow(SandPercent(sand), par.F) * std::pow(k, par.G) *
           std::pow(tsbb, par.H);
}

double InfiltrationCapacity(double x, double y, double sdisp, double ekin, double stepMinutes) {
    return ((x - y) * std::exp(-sdisp * ekin) + y) * stepMinutes / kMinutesPerHour;
}

SiltingSplit SplitSurfaceWater(double water, double surfaceStorage, double v, bool tilled) {
    SiltingSplit split;
    const double total = water + surfaceStorage;
    // A capacity below 0 (a user formula) takes nothing up; it never adds water.
    split.directRunoff = tilled ? total - std::min(total, std::max(v, 0.0)) : 0.0;
    split.infiltrating = total - split.directRunoff;
    return split;
}

double RunoffTracerMass(double storedMass, double runoff, double total, double maxConc) {
    if (runoff <= 0.0 || total <= 0.0) return 0.0;
    return std::min(runoff * maxConc, storedMass * runoff / total);
}
