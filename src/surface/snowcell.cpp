// schneemodellklasse::ComputeSnowCell: one call's snow processes of one cell.
// The input is split into snow and rain and added to the pack; then the
// method either returns the potential melt of the call (index methods) or
// works out surface and pack temperature, vapour exchange, refreezing and
// melt from the energy balance (methods 5, 6, 7, 11).  The caller moves the
// melt from the solid to the liquid storage and applies the retention.
#include <algorithm>
#include <cmath>

#include "surface/snowmod.h"

namespace {

// Physical constants as the model uses them.
constexpr double kMeltingPointK = 273.16;
constexpr double kHeatCapacityIce = 2100;        // J/(kg K)
constexpr double kHeatCapacityWater = 4180;      // J/(kg K)
constexpr double kLatentHeatFusion = 337500;     // J/kg
constexpr double kLatentHeatSublimation = 2835500;   // J/kg
constexpr double kStefanBoltzmann = 5.67e-8;     // W/(m2 K4)
constexpr double kSecondsPerMinute = 60;
// Saturation vapour pressure over ice at the melting point (hPa).
constexpr double kSaturationAtMelting = 6.1071;
// A constant flux always added to the balance (W/m2).
constexpr double kBalanceOffset = 1;
// Surface temperature iteration of the cold balance.
constexpr double kFirstSurfaceStep = -10;        // K
constexpr double kBalanceTolerance = 0.25;       // W/m2
constexpr int kMaxSurfacePasses = 151;
// The surface stays at most this far below the air without a measured surface (K).
constexpr double kMaxSurfaceCooling = 13;
// Above this air temperature (K) the cold balance starts at the melting point.
constexpr double kWarmAirK = 275.16;
// Conduction into the pack: 0.3 * 0.3 * 2 * 1000.
constexpr double kConductionFactor = 180;
// Refreezing never cools the pack more than this below the surface (K).
constexpr double kMaxPackBelowSurface = 3;
// Wet-bulb search.
constexpr int kMaxWetBulbPasses = 15;
constexpr double kWetBulbTolerance = 0.025;
// Rain threshold of methods 3 and 4 (mm per day).
constexpr double kRainPerDay = 2.4;
// Start of the pack state for methods above 4: the surface this far below the air (K).
constexpr double kStartSurfaceBelowAir = 3;
// A surface temperature grid below this is given in degrees C.
constexpr double kCelsiusLimit = 100;

// Terms of the energy balance that do not depend on the surface temperature.
struct EnergyTerms {
    double TK;     // air temperature (K)
    double ea;     // air vapour pressure (hPa)
    double SW;     // absorbed short-wave radiation
    double LWin;   // incoming long-wave radiation
    double a;      // wind function
    double QP;     // heat of precipitation
};

double SaturationOverIce(double TsK) {
    const double t = TsK - kMeltingPointK;
    return kSaturationAtMelting * std::exp(22.4429 * t / (t + 172.44));
}

}  // namespace

double schneemodellklasse::SaturationVaporPressureIce(double T) {
    return 6.1078 * std::exp(21.874 * T / (T + 265.5));
}

double schneemodellklasse::SnowShare(int32_t r, int32_t c, double T) const {
    // water on a lake cell arrives as rain whatever the temperature
    if (lakeSwitch != 0 && lakeCodesGrid && pondingStorageGrid && lakeCodesGrid[r][c] > 0 &&
        pondingStorageGrid[r][c] > 0)
        return 0;
    if (T > T0R + transzone) return 0;
    if (T <= T0R - transzone) return 1;
    return (T0R + transzone - T) / (2 * transzone);
}

namespace {

// Takes the vapour loss (mm; negative: condensation) out of the pack, from
// the solid storage first; the loss is cut to what the pack holds.  True when
// the pack was used up.
bool TakeVapourLoss(double& S, double& L, double& loss) {
    S -= loss;
    if (S >= 0) return false;
    L += S;
    S = 0;
    if (L >= 0) return false;
    loss += L;
    L = 0;
    return true;
}

}  // namespace

double schneemodellklasse::ComputeSnowCell(int32_t r, int32_t c, SnowCellState& cell, double T,
                                           double b, bool glacierPart) {
    const double spd = stepsPerDay;
    const double tau = kSecondsPerMinute * timeStepMinutes * b;
    const double TK = T + kMeltingPointK;

    // 1. snow share
    cell.Q = SnowShare(r, c, T);

    // 2. input.  The input grid is the step's original water; the snow added
    // by the deposition index is the model's own and never raises that grid.
    const double P = inputGrid ? inputGrid[r][c] : 0.0;
    double snow = 0, rain = 0, deposited = 0;
    if (!glacierPart) {
        snow = cell.Q * P;
        rain = (1 - cell.Q) * P;
        if (depositionIndexGrid) deposited = std::max(-snow, depositionIndexGrid[r][c] * snow);
    } else {
        snow = snowFraction[r][c];
        rain = rainFraction[r][c];
    }
    cell.snowAdded = snow * b;
    cell.rainAdded = rain * b;
    cell.depositedAdded = deposited * b;
    cell.S += (snow + deposited) * b;
    cell.L += rain * b;
    cell.W = cell.S + cell.L;

    // 3. pack state of the energy-balance methods
    double Ts0 = kMeltingPointK;
    if (method > 4) {
        if (cell.Ts == nodata || cell.Ts == 0) cell.Ts = TK - kStartSurfaceBelowAir;
        Ts0 = cell.Ts;
        if (surfaceTemperatureGrid) {
            Ts0 = surfaceTemperatureGrid[r][c];
            if (Ts0 < kCelsiusLimit) Ts0 += kMeltingPointK;
        }
        if (Ts0 > kMeltingPointK || std::isnan(Ts0)) Ts0 = kMeltingPointK;
        if (cell.h == nodata || cell.h == 0) cell.h = std::min(TK, kMeltingPointK);
    }

    // 4. cold: refreezing or the cold balance
    if (T <= T0) {
        if (method == 3 || method == 4) {
            const double R = std::fabs(CRFR * rmfOfDay * (T - T0) / spd) * b;
            if (cell.L >= R) {
                cell.L -= R;
                cell.S += R;
            } else {
                cell.S += cell.L;
                cell.L = 0;
            }
        } else if (IsEnergyBalance(method)) {
            if (cell.S <= 0) {
                cell.Ts = cell.h = nodata;
            } else {
                EnergyBalanceCold(r, c, cell, T, tau, rain, snow + deposited, Ts0);
            }
        }
        return 0;
    }

    // 5. warm: melt
    if (cell.S <= 0) {
        cell.Ts = cell.h = nodata;
        return 0;
    }
    const double u = windSpeedGrid ? windSpeedGrid[r][c] : 0.0;
    double M = 0;
    switch (method) {
        case 1: case 8: case 9: case 10:
            M = C0 * (T - T0) / spd;
            break;
        case 2: case 12: case 13: case 14:
            M = (C1 + C2 * u) * (T - T0) / spd;
            break;
        case 3: case 4: {
            if (P > kRainPerDay / spd) {
                const double es =
                    method == 3 ? SaturationVaporPressureIce(T) : vaporPressureGrid[r][c];
                const double windIndex = C1 + C2 * u;
                M = 0.6 * T / spd + windIndex * T / spd + (es - 6.11) * windIndex / (0.662 * spd) +
                    0.006 * P * T;
            } else {
                const double f =
                    radiationCorrectionGrid ? (1 + radiationCorrectionGrid[r][c]) / 2 : 1.0;
                M = f * rmfOfDay * (T - T0) / spd;
            }
            break;
        }
        case 5: case 6: case 7: case 11:
            // the balance works on the heat of this call: its melt has the share in it
            return EnergyBalanceWarm(r, c, cell, T, tau, rain, snow + deposited, Ts0);
        default:
            M = 0;
    }
    // A negative melt (a warm index formula below 0 degrees C) would turn
    // liquid into solid water beyond what the pack holds: no melt then.
    return std::max(0.0, M) * b;
}

namespace {

EnergyTerms MakeTerms(double T, double RH, double N, double A, double I, double u, double P,
                      double rain, double snow, double dt, double LWINcorr) {
    EnergyTerms t{};
    t.TK = T + kMeltingPointK;
    const double esa = t.TK > kMeltingPointK ? 6.1078 * std::exp(17.08085 * T / (T + 234.175))
                                             : 6.1071 * std::exp(22.4429 * T / (T + 172.44));
    t.ea = esa * RH;
    double k = 0.24;
    if (P == 0) {
        if (N <= 0.2)
            k = 0.08;
        else if (N > 0.2 && N < 0.6)
            k = 0.17;
        else
            k = 0.2;
    }
    t.LWin = (1 + k * N * N) * (0.61 + 0.05 * std::sqrt(t.ea)) * kStefanBoltzmann * LWINcorr *
             std::pow(t.TK, 4);
    t.SW = (1 - A) * I * kSecondsPerMinute / dt;
    t.a = 0.098 * u + 0.18;
    const double seconds = kSecondsPerMinute * dt;
    t.QP = (t.TK - kMeltingPointK) * kHeatCapacityWater * rain / seconds +
           (t.TK - kMeltingPointK) * kHeatCapacityIce * snow / seconds;
    return t;
}

// The terms of cell (r, c) from the model's forcing grids.
EnergyTerms TermsOfCell(const schneemodellklasse& m, int32_t r, int32_t c, double T, double rain,
                        double snow) {
    return MakeTerms(T, m.airHumidityGrid[r][c], m.cloudinessGrid[r][c], m.albedoGrid[r][c],
                     m.aspectCorrectedRadiationGrid[r][c], m.windSpeedGrid[r][c],
                     m.inputGrid[r][c], rain, snow, m.timeStepMinutes, m.LWINcorr);
}

// The pack after a balance call; a pack that is gone has no temperatures.
void StoreResults(SnowCellState& cell, double S, double L, double Ts, double h, double nodata) {
    cell.S = S;
    cell.L = L;
    cell.W = S + L;
    cell.Ts = Ts;
    cell.h = h;
    if (cell.W <= 0) cell.Ts = cell.h = nodata;
}

double LatentHeat(const EnergyTerms& t, double esSurface) { return 32.82 * t.a * (t.ea - esSurface); }

double Balance(const EnergyTerms& t, double Ts, double QE, double LWOUTcorr) {
    const double LWout = -kStefanBoltzmann * LWOUTcorr * std::pow(Ts, 4);
    const double QH = 18.85 * t.a * (t.TK - Ts);
    return t.SW + t.LWin + LWout + QH + QE + t.QP + kBalanceOffset;
}

}  // namespace

double schneemodellklasse::EnergyBalanceCold(int32_t r, int32_t c, SnowCellState& cell,
                                             double T, double tau, double rain, double snow,
                                             double Ts0) {
    const EnergyTerms t = TermsOfCell(*this, r, c, T, rain, snow);
    double S = cell.S, L = cell.L;
    const double W = cell.W;

    // 1. start surface temperature
    double Ts;
    if (L > 0 || t.TK > kWarmAirK)
        Ts = kMeltingPointK;
    else
        Ts = surfaceTemperatureGrid ? Ts0 : t.TK - 2;

    // 2. surface temperature at which the balance closes
    double step = kFirstSurfaceStep, Bp = 0, B = 0, QE = 0;
    bool narrowing = false;
    for (int n = 1;; n++) {
        QE = LatentHeat(t, SaturationOverIce(Ts));
        B = Balance(t, Ts, QE, LWOUTcorr);
        if (std::fabs(B) <= kBalanceTolerance || n == kMaxSurfacePasses || L > 0) break;
        if ((B > 0 && Bp > 0) || (B < 0 && Bp <= 0)) {
            if (narrowing) step *= 0.5;
        } else if (B > 0 && Bp <= 0 && n == 1) {
            step = narrowing ? -0.5 * step : -step;
        } else {
            const double ratio = std::fabs(B / (B - Bp));
            step = ratio < 1 ? step * -ratio : step * -0.5;
            narrowing = true;
        }
        Ts += step;
        if (surfaceTemperatureGrid) break;
        Bp = B;
    }

    // 3. limits of the surface temperature without a measured surface
    if (!surfaceTemperatureGrid) {
        if (t.TK - Ts > kMaxSurfaceCooling) {
            Ts = t.TK - kMaxSurfaceCooling;
            QE = LatentHeat(t, SaturationOverIce(Ts));
        }
        if (Ts > kMeltingPointK) {
            Ts = kMeltingPointK;
            QE = LatentHeat(t, kSaturationAtMelting);
        }
    }

    // 4. conduction into the pack, never past the surface nor the melting point
    const double h = cell.h;
    double hp = h + (Ts - h) * kConductionFactor * tau / (kHeatCapacityIce * W * W);
    hp = h <= Ts ? std::min(hp, Ts) : std::max(hp, Ts);
    hp = std::min(hp, kMeltingPointK);

    // 5. vapour exchange: condensation (QE > 0) adds to the pack, sublimation
    // takes from it, as in the warm balance
    double loss = -QE * tau / kLatentHeatSublimation;
    const bool exhausted = TakeVapourLoss(S, L, loss);

    // 6. refreezing of liquid water by the energy the surface loses
    if (!exhausted) {
        const double R = -(tau * B) / kLatentHeatFusion;
        if (R > 0 && L > 0) {
            if (L >= R) {
                L -= R;
                S += R;
            } else {
                const double oldL = L;
                S += L;
                hp -= (R - oldL) * kLatentHeatFusion / (kHeatCapacityIce * S);
                L = 0;
                hp = hp < Ts - kMaxPackBelowSurface ? Ts - kMaxPackBelowSurface
                                                    : std::min(hp, kMeltingPointK);
            }
        }
    }

    // 7. results
    cell.evaporation = loss;
    cell.evaporationSet = true;
    StoreResults(cell, S, L, Ts, hp, nodata);
    return 0;
}

double schneemodellklasse::EnergyBalanceWarm(int32_t r, int32_t c, SnowCellState& cell,
                                             double T, double tau, double rain, double snow,
                                             double Ts0) {
    const EnergyTerms t = TermsOfCell(*this, r, c, T, rain, snow);
    double S = cell.S, L = cell.L;

    // 1. a melting surface
    const double Ts = surfaceTemperatureGrid ? Ts0 : kMeltingPointK;
    const double QE = LatentHeat(t, kSaturationAtMelting);
    double E = QE * tau / kLatentHeatSublimation;
    const double B = Balance(t, Ts, QE, LWOUTcorr);

    // 2. a positive balance warms the pack once, solid and liquid water with
    // their own heat capacities
    double h = cell.h;
    if (B > 0) h += B * tau / (kHeatCapacityIce * S + kHeatCapacityWater * L);

    // 3. air pressure at the cell's elevation (hPa)
    const double z = elevationGrid[r][c];
    const double p = 1013.25 * std::pow(1 - 0.0065 * z / 288.15, 5.255);

    // 4. frost point
    const double x = 0.622 * t.ea / (p - t.ea);
    const double l = std::log(p * x / ((x + 0.622) * 6.112));
    const double Td = 272.62 * l / (22.46 - l);

    // 5. wet-bulb temperature (degrees C) by search
    double Cw = (Td + 2 * T) / 3;
    double s = (T + Cw) / 2;
    for (int pass = 1; pass <= kMaxWetBulbPasses; pass++) {
        const double f = 6.1115 * std::exp(22.46 * Cw / (272.62 + Cw)) -
                         0.00066 * p * (T - Cw) * (1 + 0.00115 * Cw);
        s = f > t.ea ? -s : std::fabs(s) / 2;
        Cw += s;
        if (std::fabs(s) <= kWetBulbTolerance) break;
    }

    // 6. heat above the melting point melts snow, or sublimates it when the
    // wet bulb is frozen; the call's share is in the heat already
    double M = 0;
    if (h > kMeltingPointK) {
        const double X = (h - kMeltingPointK) * kHeatCapacityIce * S;
        if (Cw > 0)
            M = X / kLatentHeatFusion;
        else
            E -= X / kLatentHeatSublimation;
        h = kMeltingPointK;
    }

    // 7. evaporation only (E < 0) is applied
    if (E < 0) {
        double loss = -E;
        TakeVapourLoss(S, L, loss);
        cell.evaporation = loss;
        cell.evaporationSet = true;
    }

    // 8. results
    StoreResults(cell, S, L, Ts, h, nodata);
    return M;
}
