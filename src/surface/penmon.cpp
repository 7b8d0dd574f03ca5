// The Penman-Monteith layer model (see penmon.h).
#include "surface/penmon.h"

#include <algorithm>
#include <cmath>

namespace {

// Magnus formula of the saturation vapour pressure over water.
constexpr double kMagnusBase = 6.1078;       // hPa
constexpr double kMagnusFactor = 17.269;
constexpr double kMagnusOffset = 237.3;      // degrees C

constexpr double kKelvin = 273.15;
// Net emissivity of the long-wave balance: 0.48 - 0.065 sqrt(e).
constexpr double kEmissivityBase = 0.48;
constexpr double kEmissivityVapour = 0.065;
// Latent heat of one mm of water in Wh/m^2: 694.67 - 0.6589 T.
constexpr double kLatentHeatBase = 694.67;
constexpr double kLatentHeatSlope = 0.6589;
// Share of the day part's net radiation that is available.
constexpr double kAvailableDayShare = 0.9;
// Slope of the saturation vapour pressure curve (hPa/K):
// 25029 exp(17.26 T / (237.3 + T)) / (237.3 + T)^2.
constexpr double kSlopeNumerator = 25029;
constexpr double kSlopeFactor = 17.26;
constexpr double kSlopeOffset = 237.3;
// Psychrometric constant (hPa/K): 1.6158 P / (2500.8 - 2.372 T).
constexpr double kPsychroFactor = 1.6158;
constexpr double kPsychroBase = 2500.8;
constexpr double kPsychroSlope = 2.372;
// Aerodynamic resistance: 25 / (1 + 0.54 u) for roughness lengths above 2 m,
// else 4.72 ln(20 / z0)^2 / (1 + 0.54 u).
constexpr double kRoughCanopyLimit = 2.0;
constexpr double kRoughCanopyResistance = 25;
constexpr double kWindFactor = 0.54;
constexpr double kReferenceHeight = 20;
constexpr double kLogResistanceFactor = 4.72;
// Roughness length (m) taken for a value of 0 or less, which would make the
// logarithm infinite or undefined; the land-use tables clamp to the same.
constexpr double kMinRoughnessLength = 0.01;
// Surface resistance of a bare canopy layer (s/m).
constexpr double kBareLayerResistance = 2500;
// Night conductance: rs = 1 / (0.0004 LAI vcf).
constexpr double kNightConductance = 0.0004;
// Day canopy scaling: rs = rsc / (1 - 0.6 ^ (LAI vcf)).
constexpr double kCanopyScalingBase = 0.6;
// Factor of the aerodynamic term.
constexpr double kAerodynamicFactor = 0.216876;
constexpr double kSecondsPerMinute = 60;
constexpr double kMinutesPerHour = 60;
// Stefan-Boltzmann constant in W/(m^2 K^4).
constexpr double kStefanBoltzmann = 5.67e-8;

}  // namespace

double SaturationVaporPressureOverWater(double T) {
    return kMagnusBase * std::exp(kMagnusFactor * T / (T + kMagnusOffset));
}

double TopLayerAerodynamicResistance(double z0, double u) {
    // Wind is a speed: a negative interpolated value counts as calm, so that
    // the resistance stays finite and positive.
    const double wind = 1 + kWindFactor * std::max(0.0, u);
    if (z0 > kRoughCanopyLimit) return kRoughCanopyResistance / wind;
    const double z = z0 > 0 ? z0 : kMinRoughnessLength;
    const double l = std::log(kReferenceHeight / z);
    return kLogResistanceFactor * l * l / wind;
}

double SurfaceResistance(double lai, double vcf, double rsc, bool dayPart, bool openWater) {
    double rs = rsc > 0 ? kBareLayerResistance : 0;
    if (lai > 0 && vcf > 0) {
        if (rsc <= 0)
            rs = 0;
        else if (dayPart || openWater)
            rs = rsc / (1 - std::pow(kCanopyScalingBase, lai * vcf));
        else
            rs = 1 / (kNightConductance * lai * vcf);
    }
    return rs;
}

PenmanMonteithResult PenmanMonteithLayer(const PenmanMonteithInput& in,
                                         PenmanMonteithRunning& running) {
    PenmanMonteithResult out;
    const double T = in.T;
    // open water: no canopy, the lake's own roughness is in z0 already
    const double lai = in.openWater ? 0 : in.lai;
    const double vcf = in.openWater ? 0 : in.vcf;
    const double rsc = in.openWater ? 0 : in.rsc;

    // 3. saturation vapour pressure; a vapour pressure cannot be negative
    const double es = SaturationVaporPressureOverWater(T);
    const double e = std::max(0.0, in.e);

    // 4. share of the radiation that passes the layer's leaves
    const double tau = std::exp(-in.kExtinct * lai);

    // 5. radiation energy of the layer (mm)
    const double L = kLatentHeatBase - kLatentHeatSlope * T;
    double& rest = in.dayPart ? running.restDay : running.restNight;
    double E;
    if (in.top) {
        if (in.netRadiationGiven) {
            // the step's net radiation, shared out by the part's length
            E = in.RN * in.fraction / L;
        } else {
            const double stefanStep = kStefanBoltzmann * in.stepMinutes / kMinutesPerHour;
            const double tk = T + kKelvin;
            const double RL = (kEmissivityBase - kEmissivityVapour * std::sqrt(e)) *
                              (in.c0 + (1 - in.c0) * in.S) * in.fraction * stefanStep * tk *
                              tk * tk * tk;
            E = in.dayPart ? (in.RSnet - RL) * kAvailableDayShare / L : -RL / L;
        }
    } else {
        E = rest;
    }
    const double A = vcf * E * (1 - tau);
    rest = std::max(0.0, E - A);

    // 6. slope of the vapour pressure curve over the psychrometric constant
    const double slope = kSlopeNumerator * std::exp(kSlopeFactor * T / (kSlopeOffset + T)) /
                         ((kSlopeOffset + T) * (kSlopeOffset + T));
    const double gamma = kPsychroFactor * in.P / (kPsychroBase - kPsychroSlope * T);
    const double D = slope / gamma;

    // 7. aerodynamic resistance
    double ra;
    if (in.top) {
        ra = TopLayerAerodynamicResistance(in.z0, in.u);
        running.raTop = ra;
    } else {
        ra = running.raTop + in.laiScale * in.laiAbove;
    }

    // 8. aerodynamic term
    const double vpd = std::max(0.0, es - e);
    const double K = in.fraction * in.stepMinutes * kSecondsPerMinute * kAerodynamicFactor *
                     vpd / (T + kKelvin) / ra;

    // 9. surface resistance
    const double rs = SurfaceResistance(lai, vcf, rsc, in.dayPart, in.openWater);

    // 10. energy for the layer (W) and for the ground (M)
    double W = A, M = 0;
    if (in.lowest && in.openWater) {
        W = A + rest;
    } else if (in.lowest) {
        M = rest;
    }

    // 11. results
    const double N = W * D + K;
    out.transpiration = N / (D + 1 + rs / ra);
    out.interception = in.openWater && in.lowest ? 0 : N / (1 + D + in.rsi / ra);
    out.soilEvaporation =
        in.lowest && !in.openWater ? (M * D + K) / (1 + D + in.rse / ra) : 0;
    return out;
}
