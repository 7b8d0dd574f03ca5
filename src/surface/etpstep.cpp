// verdunstungsmodellklasse: the potential-evapotranspiration step.  Per cell
// the radiation of the step (clear-sky radiation over daylight
// sub-intervals, relative global radiation and sunshine duration, slope
// correction, albedo, cloudiness), the day and night temperatures of daily
// Penman-Monteith steps, and the potential evapotranspiration by the
// module's method.
#include <algorithm>
#include <cmath>
#include <iomanip>

#include "frame/diagstrm.h"
#include "frame/parallel.h"
#include "surface/etpetr.h"
#include "surface/penmon.h"
#include "tables/multilayer.h"

namespace {

const char kEnd[] = "[end-entry]";
constexpr int kProgressWidth = 20;
constexpr double kMinutesPerHour = 60;
// Daylight shares above this count as a daylight step of the sunshine bookkeeping.
constexpr double kDaylightStepShare = 0.05;
// A part of the step shorter than this share is not evaluated.
constexpr double kMinPartShare = 0.01;
// Sub-intervals: a step's daylight hours are split into whole hours at most.
constexpr double kSubIntervalTolerance = 0.001;
// Clear-sky radiation: solar constant (W/m^2), reference air pressure (hPa)
// with its scale height 29.33 T + 7991 (m), and the least sine of the sun
// elevation at mid-day of the step for which it is computed.
constexpr double kSolarConstant = 1367;
constexpr double kReferencePressure = 1013;
constexpr double kScaleHeightBase = 7991;
constexpr double kScaleHeightSlope = 29.33;
constexpr double kMinMiddaySine = 0.017;
// Transmissivity: seasonal cosine over ((month - 1) 30.5 + 10 + day) days.
constexpr double kDaysPerMonth = 30.5;
constexpr double kTransmissivityDayOffset = 10;
constexpr double kTwoPi = 2 * 3.14159265359;
constexpr double kDaysPerYear = 365;
// Upper limit of the slope-corrected radiation per daylight hour (Wh/m^2).
constexpr double kMaxRadiationPerHour = 1260;
// Cloudiness from the relative global radiation B: 0.997 + 0.4473 B - 1.4059 B^2.
constexpr double kCloudBase = 0.997, kCloudLinear = 0.4473, kCloudSquare = -1.4059;
constexpr double kNightCloudiness = 0.5;
// Interpolation points of the monthly values (days around the month's middle).
constexpr double kAmplitudeEarly = -15.5, kHamonEarly = -15, kMidMonth = 15, kLateStart = 16;
constexpr double kAmplitudeLateExtra = 15, kHamonLateExtra = 16;
// HAMON: 0.1651 PEC 2 daylight share 216.7 es / (273.3 + T).
constexpr double kHamonFactor = 0.1651, kHamonAbsolute = 216.7, kHamonKelvin = 273.3;
constexpr double kHamonHalfDays = 2;
// WENDLING: (0.36 RGEX (1.1 - alpha) + 93 fk) (22 + T) / ((123 + T) 150).
constexpr double kWendRadiation = 0.36, kWendAlbedo = 1.1, kWendCoast = 93;
constexpr double kWendTempOffset = 22, kWendTempScale = 123, kWendDivisor = 150;
// HAUDE: saturation vapour pressure over water and ice, and the daily cap (mm).
constexpr double kHaudeBase = 6.11;
constexpr double kHaudeWaterFactor = 17.62, kHaudeWaterOffset = 243.12;
constexpr double kHaudeIceFactor = 22.46, kHaudeIceOffset = 272.46;
constexpr double kHaudeMax = 7;
// Cell work of the cell loop, in cheap operations (about 1 ns each), as
// measured on the hourly benchmark basin: a layer of Penman-Monteith (one or
// two evaluations with their exponentials) about 100 ns, each daylight
// sub-interval of the clear-sky radiation a power, the single formulas an
// exponential at most.
constexpr int64_t kPenmanLayerWeight = 96;
constexpr int64_t kSubIntervalWeight = 16;
constexpr int64_t kSimpleMethodWeight = 16;

double Cubic(const double* c, double x) {
    return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x;
}

}  // namespace

void verdunstungsmodellklasse::ReportProgress(const char* text, int64_t h, int64_t d, int64_t m,
                                              int64_t y) {
    if (reportInterval <= 0) return;
    if (reportInterval != 1 && (h + static_cast<int64_t>(stepShift)) % reportInterval != 0) return;
    *diag << std::setw(kProgressWidth) << text << " " << static_cast<long long>(d) << "."
          << static_cast<long long>(m) << "." << static_cast<long long>(y) << " "
          << static_cast<long long>(h) << ". h " << "(time of meteo data)" << kEnd;
}

bool verdunstungsmodellklasse::CellActive(int32_t r, int32_t c) const {
    if (zoneGridData[r][c] == nodata) return false;
    return !processGrid1 || processGrid1[r][c] == processNumber;
}

bool verdunstungsmodellklasse::IsOpenWater(int32_t r, int32_t c) const {
    return LakeCodes && PondingStorage && LakeCodes[r][c] > 0 && PondingStorage[r][c] > 0;
}

double verdunstungsmodellklasse::SaturationVaporPressure(double T) {
    return SaturationVaporPressureOverWater(T);
}

// ---------------------------------------------------------------------------
// the step
// ---------------------------------------------------------------------------

void verdunstungsmodellklasse::ComputePotentialET(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (controlSwitch == 0) return;
    // 1. date; the local hour while the step runs
    day = d;
    month = m;
    year = y;
    hour = static_cast<int64_t>(static_cast<double>(h) + timeShift);

    // 2. progress line
    ReportProgress("pot. evaptranspir.", h, d, m, y);

    // 3. day of the year
    DayOfYear = static_cast<double>(teilmodellklasse::DayOfYear(d, m));

    // 4. statistics start their step
    auto start = [](OutputGrid& g) {
        if (g.statistic) g.statistic->StartStatStep();
    };
    for (int k = 0; k <= Layers; k++) {
        start(PotTranspiration[k]);
        start(PotInterception[k]);
    }
    start(PotEvaporation);
    start(CorrectedRadiation);
    start(Cloudiness);

    // 5. daylight and night shares of the step
    DaylightFraction();

    // 6. daylight sub-intervals and the sun elevation in their middles
    int n = 0;
    const bool radiationAndSunshine =
        (AvailabilityMask & kEtHasRadiation) && (AvailabilityMask & kEtHasSunshine);
    if (Method == kEtHamon || Method == kEtHaude) {
        nightFlag = 1;
    } else if (!nightFlag && !radiationAndSunshine) {
        const double G = timeStepMinutes / kMinutesPerHour * daylightFraction;
        n = std::min(kEtMaxSubIntervals,
                     std::max(0, static_cast<int>(std::ceil(G - kSubIntervalTolerance))));
        SubIntervalHours = n > 0 ? G / n : 0;
        for (int i = 1; i <= n; i++) {
            const double t = static_cast<double>(hour) + stepShift -
                             timeStepMinutes / kMinutesPerHour + nightBeforeSunrise +
                             (i - 0.5) * SubIntervalHours;
            double azimuth = 0, elevation = 0;
            SunAzimuth(day, month, azimuth, elevation, latitude, longitude, t);
            SinElevation[i] = std::cos(pi / 2 - elevation);
        }
        Transmissivity =
            TransmissivityCoefficients[0] +
            TransmissivityCoefficients[1] *
                std::cos(((month - 1) * kDaysPerMonth + kTransmissivityDayOffset + day) * kTwoPi /
                         kDaysPerYear);
    }

    // 7. sunshine bookkeeping of short steps
    UpdateDaylightBookkeeping();

    // 8. daily Penman-Monteith: the day's temperature amplitude
    if (timeStepMinutes > kEtDayNightSplitMinutes && Method == kEtPenmanMonteith) {
        const double x = static_cast<double>(day);
        if (day <= kMidMonth)
            DayAmplitude = InterpolateLinear(kAmplitudeEarly, MonthlyAmplitudes[month - 1],
                                             kMidMonth, MonthlyAmplitudes[month], x);
        else
            DayAmplitude = InterpolateLinear(kLateStart, MonthlyAmplitudes[month],
                                             monthLength[month] + kAmplitudeLateExtra,
                                             MonthlyAmplitudes[month + 1], x);
        AnnualAmplitudeTerm =
            AmplitudeAnnualVariation * std::cos(DayOfYear / kDaysPerYear * kTwoPi);
    }

    // 9. the cells
    PotentialETRows(n);

    // 10. response units and statistics, on the main thread
    CopyFromMasterCells(false);
    AddPotentialStatistics();

    // 11. statistics end their step; grids by their writecodes
    hour = h;
    auto finish = [&](OutputGrid& g) {
        if (g.statistic && g.statistic->IsActive()) g.statistic->FinishStatStep(y, m, d, h);
    };
    for (int k = 0; k <= Layers; k++) {
        finish(PotTranspiration[k]);
        finish(PotInterception[k]);
        WriteGridByCode(PotTranspiration[k].index, 1, 0);
        WriteGridByCode(PotInterception[k].index, 1, 0);
    }
    finish(PotEvaporation);
    WriteGridByCode(PotEvaporation.index, 1, 0);
    finish(CorrectedRadiation);
    finish(Cloudiness);
}

void verdunstungsmodellklasse::UpdateDaylightBookkeeping() {
    // Steps shorter than 720 minutes: "SSDTemp" holds the mean relative
    // sunshine of the daylight steps of the current day (the cells keep it as
    // a running mean, so that it is a fraction at every step); at the first
    // night step that mean serves the night.
    if (timeStepMinutes >= kEtDayNightSplitMinutes) return;
    auto setActiveCells = [&](double value) {
        ForEachStoredCell([&](int32_t r, int32_t c) { SSDTemp.data[r][c] = value; });
    };
    if (daylightFraction > kDaylightStepShare) {
        if (InDaylight) {
            DaylightSteps++;
        } else {
            setActiveCells(0);
            InDaylight = 1;
            DaylightSteps = 1;
        }
    } else if (InDaylight == 1) {
        if (DaylightSteps < 1) setActiveCells(kEtInitialRelativeSunshine);
        InDaylight = 0;
    }
}

void verdunstungsmodellklasse::PotentialETRows(int n) {
    const int64_t weight =
        (Method == kEtPenmanMonteith ? kPenmanLayerWeight * Layers : kSimpleMethodWeight) +
        kSubIntervalWeight * n;
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
    const double* c = RadiationCoefficients;
    const bool radiationGiven = AvailabilityMask & kEtHasRadiation;
    const bool sunshineGiven = AvailabilityMask & kEtHasSunshine;
    const double stepHours = timeStepMinutes / kMinutesPerHour;
    const double maxRadiation = kMaxRadiationPerHour * stepHours * daylightFraction;
    const bool longStep = timeStepMinutes >= kEtDayNightSplitMinutes;
    const bool dailyPenman = Method == kEtPenmanMonteith && timeStepMinutes > kEtDayNightSplitMinutes;

#pragma omp parallel for schedule(static) if (WorthThreads(cells, weight))
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t col = validColumns[r].first; col <= validColumns[r].last; col++) {
            // 1. cells outside the model, and cells that copy their unit's master
            if (!CellActive(r, col) || (MasterHruGrid && MasterHruGrid[r][col] == nodata)) {
                for (int k = 0; k <= Layers; k++) {
                    PotTranspiration[k].data[r][col] = nodata;
                    PotInterception[k].data[r][col] = nodata;
                }
                continue;
            }
            double& T = Temperature[r][col];
            double& Tn = NightTemperature[r][col];
            const double z = Elevation[r][col];
            double& ssd = SSDTemp.data[r][col];

            // 2. radiation
            double S = 0, B = 0, RGEX = 0, RSnet = 0, cloud = kNightCloudiness;
            if (nightFlag) {
                S = ssd;
            } else {
                double RGclear = 0;
                if (!(radiationGiven && sunshineGiven) && n > 0 &&
                    SinElevation[n / 2 + 1] > kMinMiddaySine) {
                    // 2.1 clear-sky radiation over the daylight sub-intervals; a
                    // sub-interval with the sun at or below the horizon adds none
                    const double P =
                        AirPressure ? AirPressure[r][col]
                                    : kReferencePressure *
                                          std::exp(-z / (kScaleHeightSlope * T + kScaleHeightBase));
                    for (int k = 1; k <= n; k++) {
                        const double sine = SinElevation[k];
                        if (sine <= 0) continue;
                        RGclear += kSolarConstant * SubIntervalHours * sine *
                                   std::pow(Transmissivity, P / kReferencePressure / sine);
                    }
                    if (sunshineGiven) {
                        S = Sunshine[r][col];
                        B = Cubic(c, S);
                    } else if (RGclear > 0) {
                        B = std::clamp(Radiation[r][col] / RGclear, 0.0, 1.0);
                        S = B > SunshineThreshold ? std::clamp(Cubic(CS, B), 0.0, 1.0) : 0.0;
                    }
                } else if (sunshineGiven) {
                    // 2.2
                    S = Sunshine[r][col];
                    B = Cubic(c, S);
                }
                // 2.3 slope-corrected radiation
                const double K = RadiationCorrection ? RadiationCorrection[r][col] : 1;
                if (radiationGiven) {
                    double& RG = Radiation[r][col];
                    if (RadiationCorrection) RG = (1 + (1 - c[0]) * S * (K - 1)) * RG;
                    RGEX = RG;
                } else {
                    RGEX = RadiationCorrection
                               ? (c[0] + (c[1] * S + c[2] * S * S + c[3] * S * S * S) * K) * RGclear
                               : B * RGclear;
                }
                // 2.4 sunshine bookkeeping: a fraction at every step
                if (longStep)
                    ssd = S;
                else
                    ssd += (S - ssd) / std::max(1, DaylightSteps);
                // 2.5-2.8
                RGEX = std::min(RGEX, maxRadiation);
                const double alpha =
                    IsOpenWater(r, col) ? Albedo_OpenWater : (Albedo ? Albedo[r][col] : 0);
                RSnet = (1 - alpha) * RGEX;
                cloud = B > 1 ? 0
                              : std::min(1.0, kCloudBase + kCloudLinear * B + kCloudSquare * B * B);
            }
            CorrectedRadiation.data[r][col] = RGEX;
            Cloudiness.data[r][col] = cloud;

            // 3. evaporation grids start the step at 0
            double& evap = PotEvaporation.data[r][col];
            evap = 0;
            RealEvaporation.data[r][col] = 0;
            SnowEvaporation.data[r][col] = 0;

            double etp = 0;
            if (Method == kEtPenmanMonteith) {
                // 4.1 daily steps: day and night temperatures from the amplitude
                if (dailyPenman) {
                    const double A = B * DayAmplitude * std::exp(-z / AmplitudeHeightScale);
                    T += (amplitude_fraction_day + AnnualAmplitudeTerm) * A;
                    Tn -= (amplitude_fraction_night - AnnualAmplitudeTerm) * A;
                }
                // 4.2 totals and running values
                double& etp0 = PotTranspiration[0].data[r][col];
                double& eip0 = PotInterception[0].data[r][col];
                etp0 = eip0 = 0;
                RealTranspiration[0].data[r][col] = 0;
                double raTop = 0, restNight = 0, restDay = 0, laiAbove = 0;
                // 4.3 the layers from the top
                for (int k = 1; k <= Layers; k++) {
                    double& etpk = PotTranspiration[k].data[r][col];
                    double& eipk = PotInterception[k].data[r][col];
                    if (Landuse[k][r][col] == nodata) {
                        etpk = eipk = 0;
                        continue;
                    }
                    // leaf area of an absent layer above adds nothing
                    if (k > 1 && LeafAreaIndex[k - 1][r][col] > 0)
                        laiAbove += LeafAreaIndex[k - 1][r][col];
                    double tN = 0, iN = 0, sN = 0, tD = 0, iD = 0, sD = 0;
                    if (nightFraction >= kMinPartShare)
                        tN = PenmanMonteith(k, r, col, 0, sN, Tn, nightFraction, iN, raTop,
                                            restNight, restDay, S, RSnet, laiAbove);
                    if (daylightFraction >= kMinPartShare)
                        tD = PenmanMonteith(k, r, col, 1, sD, T, daylightFraction, iD, raTop,
                                            restNight, restDay, S, RSnet, laiAbove);
                    etpk = std::max(0.0, tN + tD);
                    eipk = std::max(0.0, iN + iD);
                    evap += sN + sD;
                    RealTranspiration[k].data[r][col] = 0;
                    etp0 += etpk;
                    eip0 += eipk;
                }
                // the soil evaporation enters the total once
                etp0 += evap;
                continue;
            }
            if (Method == kEtHamon) {
                // 5. HAMON
                const double x = static_cast<double>(day);
                const double pec =
                    day <= kMidMonth
                        ? InterpolateLinear(kHamonEarly, PEC[month - 1], kMidMonth, PEC[month], x)
                        : InterpolateLinear(kLateStart, PEC[month],
                                            monthLength[month] + kHamonLateExtra,
                                            PEC[month + 1], x);
                etp = kHamonFactor * pec * kHamonHalfDays * daylightFraction * kHamonAbsolute *
                      SaturationVaporPressure(T) / (kHamonKelvin + T);
            } else if (Method == kEtWendling) {
                // 6. WENDLING
                const double alpha = Albedo[r][col];
                etp = (kWendRadiation * RGEX * (kWendAlbedo - alpha) + kWendCoast * fk) *
                      (kWendTempOffset + T) / ((kWendTempScale + T) * kWendDivisor);
            } else if (Method == kEtHaude) {
                // 7. HAUDE
                const double es = T >= 0 ? kHaudeBase * std::exp(kHaudeWaterFactor * T /
                                                                  (T + kHaudeWaterOffset))
                                         : kHaudeBase * std::exp(kHaudeIceFactor * T /
                                                                 (T + kHaudeIceOffset));
                double v;
                if (Humidity) {
                    v = 1 - Humidity[r][col];
                } else {
                    const double ratio = VaporPressure[r][col] / es;
                    v = ratio < 0 ? 1 : ratio > 1 ? 0 : 1 - ratio;
                }
                etp = std::min(kHaudeMax, es * fh[month] * v);
            } else {
                // 8. any other method
                etp = PotTranspiration[0].data[r][col];
            }
            // 9. one layer
            etp = std::max(0.0, etp);
            PotTranspiration[0].data[r][col] = PotInterception[0].data[r][col] = etp;
            RealTranspiration[0].data[r][col] = 0;
            if (Layers >= 1) {
                RealTranspiration[1].data[r][col] = 0;
                PotTranspiration[1].data[r][col] = PotInterception[1].data[r][col] = etp;
            }
        }
    }
}

double verdunstungsmodellklasse::PenmanMonteith(int32_t k, int32_t row, int32_t col,
                                                int32_t part, double& soilEvaporation, double T,
                                                double fraction,
                                                double& interceptionEvaporation, double& raTop,
                                                double& restNight, double& restDay, double S,
                                                double RSnet, double laiAbove) {
    PenmanMonteithInput in;
    in.dayPart = part != 0;
    // 1. the lowest layer, and the top layer: the first present from the top
    in.lowest = Layers == 1 || k == Layers || LeafAreaIndex[k + 1][row][col] == nodata;
    in.top = true;
    for (int j = 1; j < k; j++)
        if (Landuse[j][row][col] != nodata) in.top = false;
    in.openWater = in.lowest && IsOpenWater(row, col);
    in.T = T;
    in.fraction = fraction;
    in.S = S;
    in.RSnet = RSnet;
    in.netRadiationGiven = NetRadiationGiven != 0;
    in.RN = NetRadiationGiven ? Radiation[row][col] : 0;
    // 2. air pressure
    in.P = AirPressure ? AirPressure[row][col]
                       : kReferencePressure * std::exp(-Elevation[row][col] /
                                                       (kScaleHeightSlope * T + kScaleHeightBase));
    // 3. vapour pressure
    in.e = VaporPressure ? VaporPressure[row][col]
                         : Humidity[row][col] * SaturationVaporPressure(T);
    // the layer's parameters; open water has its own roughness
    in.lai = LeafAreaIndex[k][row][col];
    in.vcf = VegetationCover[k][row][col];
    in.rsc = CanopyResistance[k][row][col];
    in.rsi = InterceptionResistance[k][row][col];
    in.rse = EvaporationResistance[row][col];
    in.z0 = in.openWater ? z0_OpenWater : RoughnessLength[k][row][col];
    if (in.openWater) {
        in.lai = OpenWaterLAI;
        in.vcf = OpenWaterVCF;
        in.rsc = OpenWaterRsc;
    }
    in.u = WindSpeed[row][col];
    // light extinction and leaf-area scaling of the cell's multilayer entry
    if (Layers > 1 && multilayerTable) {
        const double entry = LanduseMultilayer[row][col];
        if (entry >= 1 && entry <= multilayerTable[0].code) {
            const multilayer_landuse_class& e = multilayerTable[static_cast<int>(entry)];
            in.kExtinct = e.k_extinct;
            in.laiScale = e.LAI_scale;
        }
    }
    in.laiAbove = laiAbove;
    in.c0 = RadiationCoefficients[0];
    in.stepMinutes = timeStepMinutes;

    PenmanMonteithRunning running{raTop, restNight, restDay};
    const PenmanMonteithResult out = PenmanMonteithLayer(in, running);
    raTop = running.raTop;
    restNight = running.restNight;
    restDay = running.restDay;
    soilEvaporation = out.soilEvaporation;
    interceptionEvaporation = out.interception;
    return out.transpiration;
}

// ---------------------------------------------------------------------------
// response units and statistics
// ---------------------------------------------------------------------------

void verdunstungsmodellklasse::CopyFromMasterCells(bool snowValues) {
    if (!MasterHruGrid) return;
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            if (!CellActive(r, c) || MasterHruGrid[r][c] != nodata) continue;
            // a cell whose unit has no master keeps nodata
            const double unit = HruGrid[r][c];
            if (!(unit >= 1 && unit < static_cast<double>(HruMasterRow.size()))) continue;
            const size_t u = static_cast<size_t>(unit);
            const int32_t mr = HruMasterRow[u], mc = HruMasterCol[u];
            if (mr == 0) continue;
            for (int k = 0; k <= Layers; k++) {
                PotTranspiration[k].data[r][c] = PotTranspiration[k].data[mr][mc];
                PotInterception[k].data[r][c] = PotInterception[k].data[mr][mc];
            }
            PotEvaporation.data[r][c] = PotEvaporation.data[mr][mc];
            if (!snowValues) {
                CorrectedRadiation.data[r][c] = CorrectedRadiation.data[mr][mc];
                Cloudiness.data[r][c] = Cloudiness.data[mr][mc];
                continue;
            }
            SnowEvaporation.data[r][c] = SnowEvaporation.data[mr][mc];
            SolidSnowStorage[r][c] = SolidSnowStorage[mr][mc];
            if (GlacierSnowEvaporation) {
                GlacierSnowEvaporation[r][c] = GlacierSnowEvaporation[mr][mc];
                GlacierSnowStorage[r][c] = GlacierSnowStorage[mr][mc];
            }
        }
    }
}

void verdunstungsmodellklasse::AddPotentialStatistics() {
    // 1. the active statistics; a layer's grids count 0 where the layer is
    //    absent (Penman-Monteith only)
    struct Entry {
        OutputGrid* grid;
        int layer;
    };
    std::vector<Entry> entries;
    auto collect = [&](OutputGrid& g, int layer) {
        if (g.statistic && g.statistic->IsActive()) entries.push_back({&g, layer});
    };
    if (Method == kEtPenmanMonteith) {
        for (int k = 1; k <= Layers; k++) {
            collect(PotTranspiration[k], k);
            collect(PotInterception[k], k);
        }
    }
    collect(PotTranspiration[0], 0);
    collect(PotInterception[0], 0);
    collect(PotEvaporation, 0);
    collect(CorrectedRadiation, 0);
    collect(Cloudiness, 0);

    // 2. every statistic adds its cells in cell order; a copying cell whose
    //    unit has no master stays out of the means
    zoneSums.Add(
        static_cast<int>(entries.size()), firstRow, lastRow, validColumns, ncols,
        [&](int32_t r, int32_t c) -> int32_t {
            if (!CellActive(r, c) || PotTranspiration[0].data[r][c] == nodata) return -1;
            return zoneIndexOfCode[static_cast<int32_t>(zoneGridData[r][c])];
        },
        [&](int e, int32_t r, int32_t first, int32_t last, const int32_t* zone) {
            const Entry entry = entries[static_cast<size_t>(e)];
            zonalstatistic* const stat = entry.grid->statistic;
            const double* const values = entry.grid->data[r];
            const double* const landuse = entry.layer > 0 ? Landuse[entry.layer][r] : nullptr;
            for (int32_t c = first; c <= last; c++) {
                if (zone[c] < 0) continue;
                const bool present = !landuse || landuse[c] != nodata;
                stat->AddZoneValue(r, c, zone[c], present ? values[c] : 0, 1.0);
            }
        });
}
