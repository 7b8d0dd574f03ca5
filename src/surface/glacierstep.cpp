// schneemodellklasse: glacier cells in the snow step.  A cell with a glacier
// share g keeps the snow of its part without glacier (share 1 - g) in the
// ordinary storages and the snow of its glacier part (share g) in storages
// of its own; a bare glacier part melts ice and firn.  After the cell loop
// the melt of every subbasin passes three linear storages (ice, firn, snow on
// glacier) into the soil model's runoff, and once a year the dynamic
// glaciers change their extent.  The permafrost thaw depth follows the
// snow-free days of a cell.
#include <algorithm>
#include <cmath>

#include "frame/calendar.h"
#include "frame/diagstrm.h"
#include "surface/snowmod.h"

namespace {

const char kEnd[] = "[end-entry]";
// A step whose end passes this hour is the last of its day.
constexpr double kDayEndHour = 24;
constexpr double kDayEndTolerance = 0.001;
constexpr double kMinutesPerHour = 60;
constexpr double kMillimetresPerMetre = 1000;
// Glacier volumes are held in units of 1e6 m3.
constexpr double kCubicMetresPerVolumeUnit = 1000000;

}  // namespace

// ---------------------------------------------------------------------------
// one glacier cell
// ---------------------------------------------------------------------------

void schneemodellklasse::GlacierCell(int32_t r, int32_t c, double T, double& S, double& L,
                                     double& depositedIn) {
    const double P = inputGrid ? inputGrid[r][c] : 0.0;
    double& Sg = solidStorageOnGlacier[r][c];
    double& Lg = liquidStorageOnGlacier[r][c];
    double F = 0;   // melt of the glacier part's snow

    // 1. snow on both parts; each part receives the whole input
    if (glacierMethod == 13) {
        // the snow method's own melt on both parts
        SnowPart open = OpenPart(r, c, S, L);
        SnowPack(r, c, T, open, false);
        S = open.S;
        L = open.L;
        depositedIn = open.depositedIn;
        if (open.evaporationSet && snowEvaporationGrid) snowEvaporationGrid[r][c] = open.evaporation;
        snowcoverOutflow[r][c] = open.outflow;
        meltFromSnowcover[r][c] = open.meltOnly;
        snowFraction[r][c] = open.snowIn;
        rainFraction[r][c] = open.rainIn;
        if (depositedSnow) depositedSnow[r][c] = depositedIn;

        SnowPart glacier;
        glacier.S = Sg;
        glacier.L = Lg;
        glacier.W = totalStorageOnGlacier[r][c];
        if (IsEnergyBalance(method)) {
            glacier.h = &snowTempOnGlacier[r][c];
            glacier.Ts = &surfTempOnGlacier[r][c];
        }
        SnowPack(r, c, T, glacier, true);
        Sg = glacier.S;
        Lg = glacier.L;
        snowMeltOnGlacier[r][c] = glacier.outflow;
        if (glacier.evaporationSet && snowEvaporationOnGlacier)
            snowEvaporationOnGlacier[r][c] = glacier.evaporation;
        F = glacier.melt;
    } else {
        // temperature index, one call, no lake rule
        const double Q = T > T0R + transzone   ? 0.0
                         : T <= T0R - transzone ? 1.0
                                                : (T0R + transzone - T) / (2 * transzone);
        snowFraction[r][c] = Q * P;
        rainFraction[r][c] = (1 - Q) * P;
        if (depositedSnow) depositedSnow[r][c] = 0;
        S += Q * P;
        L += (1 - Q) * P;
        Sg += Q * P;
        Lg += (1 - Q) * P;
        const double spd = stepsPerDay;
        const double R = glacierRadiationGrid ? glacierRadiationGrid[r][c] : 0.0;
        const bool radiation = glacierMethod == 2 || glacierMethod == 12;
        const auto snowMelt = [&](double previousTotal) {
            if (!(T > T0 && previousTotal > 0)) return 0.0;
            return radiation ? (MF / spd + asnowOfDay * R) * (T - T0) : DDFsnow * (T - T0) / spd;
        };
        SnowPart open;
        RetainMelt(S, L, snowMelt(totalStorage[r][c]), open);
        S = open.S;
        L = open.L;
        snowcoverOutflow[r][c] = open.outflow;
        meltFromSnowcover[r][c] = open.meltOnly;
        SnowPart glacier;
        RetainMelt(Sg, Lg, snowMelt(totalStorageOnGlacier[r][c]), glacier);
        Sg = glacier.S;
        Lg = glacier.L;
        snowMeltOnGlacier[r][c] = glacier.outflow;
        F = glacier.melt;
    }

    // 2. ice and firn melt of a bare glacier part
    if (T > T0 && Sg <= 0) IceAndFirnMelt(r, c, T, F);
    // 3. the common tail follows; no tracers on glacier cells
}

double schneemodellklasse::IceAndFirnMelt(int32_t r, int32_t c, double T, double F) {
    const double spd = stepsPerDay;
    const double D = debrisGrid && debrisGrid[r][c] > nodata + 1 ? debrisGrid[r][c] : 1.0;
    const double R = glacierRadiationGrid ? glacierRadiationGrid[r][c] : 0.0;
    const double G = glacierCells[r][c];
    const double dT = T - T0;
    const double iceIndex = D * debrisScaling * DDFice * dT / spd;
    const double iceRadiation = D * debrisScaling * (MF / spd + aiceOfDay * R) * dT;
    const double firnIndex = DDFfirn * dT / spd;
    const double firnRadiation = (MF / spd + asnowOfDay * R) * dT;

    double ice = 0, firn = 0;
    const bool dynamic = IsDynamicGlacier(glacierMethod);
    const bool hasFirn = dynamic && firnStack[r][c][0] > 0;
    switch (glacierMethod) {
        case 1:
            if (G == 1) ice = iceIndex - F;
            if (G == 2) firn = firnIndex - F;
            break;
        case 2:
            if (G == 1) ice = iceRadiation - F;
            if (G == 2) firn = firnRadiation - F;
            break;
        case 11:
            if (hasFirn) firn = firnIndex - F; else ice = iceIndex - F;
            break;
        default:   // 12, 13
            if (hasFirn) firn = firnRadiation - F; else ice = iceRadiation - F;
            break;
    }
    if (ice > 0) meltFromIce[r][c] = ice;
    if (!dynamic) {
        if (firn > 0) meltFromFirn[r][c] += firn;
        return ice;
    }

    // the firn melt from the layers, youngest first; what the layers cannot
    // give melts ice, and each millimetre is counted once
    double J = firn > 0 && !(ice > 0) ? firn : 0.0;
    double* levels = firnStack[r][c];
    double fromFirn = J;
    for (int32_t l = 1; l <= firn_levels && J > 0; l++) {
        const double level = levels[l] == nodata ? 0.0 : levels[l];
        const double x = level - J;
        if (x < 0) {
            levels[l] = 0;
            J = -x;
        } else {
            levels[l] = x;
            J = 0;
        }
    }
    fromFirn -= J;
    if (fromFirn > 0) meltFromFirn[r][c] += fromFirn;
    if (J > 0) meltFromIce[r][c] += J;
    // no more ice melts than the glacier holds
    if (const glacierrecord* glacier = GlacierOfCell(r, c))
        meltFromIce[r][c] = std::min(meltFromIce[r][c], glacier->iceMeltLimit);
    double sum = 0;
    for (int32_t l = 1; l <= firn_levels; l++)
        if (levels[l] != nodata) sum += levels[l];
    levels[0] = sum;
    firnWE[r][c] = sum;
    return ice;
}

// ---------------------------------------------------------------------------
// statistics, mass balance and runoff
// ---------------------------------------------------------------------------

void schneemodellklasse::AddGlacierStatistics(int32_t r, int32_t c, int32_t zone) {
    const double g = GlacierShare(r, c);
    const double W = solidStorage[r][c] + liquidStorage[r][c];
    if (snowStorageNoGlacierStat.statistic) {
        snowStorageNoGlacierStat.statistic->AddZoneValue(r, c, zone, W, 1 - g);
        snowStorageNoGlacierStat.statistic->AddZoneValue(r, c, zone, 0, g);
    }
    const double v = subbasinGrid[r][c];
    if (v == nodata || !subbasinIndex) return;
    const int32_t j = subbasinIndex[static_cast<int32_t>(v)];
    const auto add = [&](SnowStatistic& s, double value, double weight) {
        if (s.statistic) s.statistic->AddZoneValue(r, c, j, value, weight);
    };
    const bool dynamic = IsDynamicGlacier(glacierMethod);

    // the melt of the cell, into the statistics and the storages' inflow
    const double a = relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
    glacierAreaWeight[j] += a;
    glacierCellCount[j] += 1;
    if (g > 0) {
        const double f = dynamic ? (firnWE[r][c] > 0 ? 1.0 : 0.0)
                                 : (glacierCells[r][c] == 2 ? 1.0 : 0.0);
        const double snowMelt = snowMeltOnGlacier[r][c];
        const double fromFirn = meltFromFirn[r][c] + f * snowMelt;
        const double fromIce = meltFromIce[r][c];
        const double fromSnow = (1 - f) * snowMelt;
        add(qfirnStat, fromFirn, g);
        add(qiceStat, fromIce, g);
        add(qSnowOnGlacStat, fromSnow, g);
        for (SnowStatistic* s : {&qfirnStat, &qiceStat, &qSnowOnGlacStat}) add(*s, 0, 1 - g);
        firnMeltInput[j] += g * fromFirn * a;
        iceMeltInput[j] += g * fromIce * a;
        snowOnGlacierMeltInput[j] += g * fromSnow * a;
    } else {
        for (SnowStatistic* s : {&qfirnStat, &qiceStat, &qSnowOnGlacStat}) add(*s, 0, 1);
    }
    if (!dynamic) return;
    if (g > 0) {
        // cumulative mass balance of the glacier part
        double& balance = glacierMassBalance[r][c];
        balance += snowFraction[r][c] + rainFraction[r][c] - snowMeltOnGlacier[r][c] -
                   meltFromFirn[r][c] - meltFromIce[r][c];
        if (HasSlides(method) && deposition)
            balance += deposition[r][c] + mobileMass[r][c] - inputMass[r][c];
        if (snowEvaporationOnGlacier) balance -= snowEvaporationOnGlacier[r][c];
        // the ice melt leaves the glacier's ice
        if (glacierrecord* glacier = GlacierOfCell(r, c))
            glacier->iceWater -= meltFromIce[r][c] * g * cellsize * cellsize / kMillimetresPerMetre;
        add(firnStat, firnStack[r][c][0], g);
        add(firnStat, 0, 1 - g);
        add(gmbStat1, balance, g);
        add(gmbStat1, 0, 1 - g);
        add(gmbStat2, balance, g);
    } else {
        add(firnStat, 0, 1);
        add(gmbStat1, 0, 1);
    }
}

void schneemodellklasse::ClearGlacierInputs() {
    const size_t n = static_cast<size_t>(subbasinCount) + 1;
    iceMeltInput.assign(n, 0.0);
    firnMeltInput.assign(n, 0.0);
    snowOnGlacierMeltInput.assign(n, 0.0);
    glacierAreaWeight.assign(n, 0.0);
    glacierCellCount.assign(n, 0.0);
}

double schneemodellklasse::RecessionFactor(double k) {
    // a constant of 0 or less empties the storage within the step
    return k > 0 ? std::exp(-1.0 / k) : 0.0;
}

void schneemodellklasse::GlacierRunoff() {
    if (subbasinGlacierShares.empty()) return;
    const double ai = RecessionFactor(kice_els), af = RecessionFactor(kfirn_els),
                 as = RecessionFactor(ksnow_els);
    for (int32_t j = 1; j <= subbasinCount; j++) {
        zonestatrecord* record = qglacStat.statistic ? &qglacStat.zones[j] : nullptr;
        const double n = glacierCellCount[j], a = glacierAreaWeight[j];
        if (record) {
            record->count = n;
            record->area = a;
            record->sum = 0;
        }
        const SubbasinGlacierShare& shares = subbasinGlacierShares[j];
        if (!shares.hasGlacier) continue;

        // 1. the subbasin's mean melt and its glacierized share
        const double mean = a > 0 ? 1.0 / a : 0.0;
        iceMeltInput[j] *= mean;
        firnMeltInput[j] *= mean;
        snowOnGlacierMeltInput[j] *= mean;
        const double all = shares.glacierCells + shares.openCells;
        const double Y = all > 0 ? shares.glacierCells / all : 0.0;

        // 2. the storages, per glacier area; their contents keep their water
        // when the share changes, and drain when the glacier is gone
        double inIce = 0, inFirn = 0, inSnow = 0;
        double& share = glacierStorageShare[j];
        if (Y > 0) {
            if (share > 0 && share != Y) {
                const double scale = share / Y;
                qiceStorage[j] *= scale;
                qfirnStorage[j] *= scale;
                qsnowStorage[j] *= scale;
            }
            share = Y;
            inIce = iceMeltInput[j] / Y;
            inFirn = firnMeltInput[j] / Y;
            inSnow = snowOnGlacierMeltInput[j] / Y;
        }
        qiceStorage[j] = qiceStorage[j] * ai + (1 - ai) * inIce;
        qfirnStorage[j] = qfirnStorage[j] * af + (1 - af) * inFirn;
        qsnowStorage[j] = qsnowStorage[j] * as + (1 - as) * inSnow;

        // 3. the runoff over the subbasin, into the soil model's runoff
        const double runoff = (qiceStorage[j] + qfirnStorage[j] + qsnowStorage[j]) * share;
        if (record) record->sum = runoff * a;
        if (Qg) Qg[0][j] = runoff;
    }
}

double schneemodellklasse::GlacierStorageContent(int32_t j) const {
    // A storage held as its outflow Q, recession factor a, holds Q a / (1 - a)
    // (the sum of all its later outflows without further input).
    const auto content = [](double Q, double k) {
        const double a = RecessionFactor(k);
        return Q * a / (1 - a);
    };
    return (content(qiceStorage[j], kice_els) + content(qfirnStorage[j], kfirn_els) +
            content(qsnowStorage[j], ksnow_els)) *
           glacierStorageShare[j];
}

// ---------------------------------------------------------------------------
// the yearly update
// ---------------------------------------------------------------------------

bool schneemodellklasse::GlacierUpdateDue(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (h == 0) hourZeroSeen = true;
    // 29 February stands for the last day of February in common years
    const int64_t evaluationDay = std::min<int64_t>(GMBEvalDay, DaysInMonth(y, GMBEvalMonth));
    if (m != GMBEvalMonth || d != evaluationDay) return false;
    // The step is the last of the day when its interval runs past midnight.
    // Rows stamped with the start of their interval (the first step of a day
    // at hour 0) end the day with the step that reaches midnight.
    const double stepHours = timeStepMinutes / kMinutesPerHour;
    const double end = static_cast<double>(h) + stepHours + stepShift;
    const bool due = end > kDayEndHour + kDayEndTolerance ||
                     (hourZeroSeen && static_cast<double>(h) + stepHours >
                                          kDayEndHour - kDayEndTolerance);
    const int64_t key = DateKey(y, m, d, 0);
    if (!due || key == lastGlacierUpdateKey) return false;
    lastGlacierUpdateKey = key;
    return true;
}

void schneemodellklasse::YearlyGlacierUpdate() {
    // 1. the glacier part's snow of the past year becomes the youngest firn layer
    for (int32_t r = firstRow; r <= lastRow; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            if (!IsActiveCell(r, c) || !(glacierCells[r][c] > 0)) continue;
            glacierCodesOld[r][c] = glacierCodes[r][c];
            if (firn_levels < 1) continue;   // no layer to take the snow: it stays snow
            double* levels = firnStack[r][c];
            for (int32_t l = firn_levels - 1; l >= 1; l--) levels[l + 1] = levels[l];
            levels[1] = totalStorageOnGlacier[r][c];
            double sum = 0;
            for (int32_t l = 1; l <= firn_levels; l++)
                if (levels[l] != nodata) sum += levels[l];
            levels[0] = firnWE[r][c] = sum;
            totalStorageOnGlacier[r][c] = solidStorageOnGlacier[r][c] =
                liquidStorageOnGlacier[r][c] = 0;
        }
    }

    // 2. the glaciers grow or shrink; the storages follow the new shares
    GatherGrid(glacierCellsOldIndex);
    GatherGrid(glacierCodesOldIndex);
    GatherGrid(gmbIndex);
    GatherGrid(firnWEIndex);
    if (processNumber == 0) {
        UpdateGlaciers();
        RedistributeMassBalance(-1);
    }
    ScatterGrid(glacierCellsOldIndex);
    BroadcastGrid(glacierCellsOldIndex);
    KeepWaterOfChangedShares();

    // 3. report
    *diag << "DEBUG: glaciers changed, updating glaicerlist now..." << kEnd;

    // 4. the glacierized shares of the subbasins
    for (SubbasinGlacierShare& s : subbasinGlacierShares) {
        if (!s.hasGlacier) continue;
        s.glacierCells = 0;
        s.openCells = 0;
    }
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            if (zoneGridData[r][c] == nodata || subbasinGrid[r][c] == nodata) continue;
            SubbasinGlacierShare& s =
                subbasinGlacierShares[subbasinIndex[static_cast<int32_t>(subbasinGrid[r][c])]];
            if (!s.hasGlacier) continue;
            const double g = GlacierShare(r, c);
            s.glacierCells += g;
            s.openCells += 1 - g;
        }
    }

    // 5. the reference of next year's balance
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = 1; c <= ncols; c++) {
            if (subbasinGrid[r][c] == nodata) continue;
            if (glacierCells[r][c] > 0) {
                oldGlacierMassBalance[r][c] = glacierMassBalance[r][c];
            } else {
                glacierMassBalance[r][c] = oldGlacierMassBalance[r][c] = 0;
            }
        }
    }

    // 6. the ice of the changed glaciers
    if (processNumber == 0) CountGlacierIce();
}

void schneemodellklasse::KeepWaterOfChangedShares() {
    // A cell whose glacier share changed keeps the water of its snow and firn:
    // the part without glacier keeps its snow on the new area (all of it goes
    // onto the glacier part when no such part is left), the firn keeps its
    // water on the new glacier area (it melts into the snow of the part
    // without glacier when the glacier left the cell).  A glacier's volume
    // holds its ice with its firn and snow, so the water that passes between
    // the glacier and the part without it passes into or out of the volume
    // too: otherwise the firn of a cell the glacier left would be water twice
    // (snow on the cell and ice in the volume), and the snow of a cell the
    // glacier covered whole would be taken off the ice.
    const double cellArea = cellsize * cellsize;
    const auto moveWater = [&](double code, double mm) {
        if (!(code >= 0)) return;
        const auto found = glacierIndex.find(static_cast<int32_t>(code));
        if (found == glacierIndex.end()) return;
        glacierrecord& glacier = *glaciers[found->second];
        const double volume = mm * cellArea / kMillimetresPerMetre /
                              (iceDensityRatio * kCubicMetresPerVolumeUnit);
        glacier.volume += volume;
        glacier.referenceVolume += volume;
    };
    for (int32_t r = firstRow; r <= lastRow; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            if (!IsActiveCell(r, c)) continue;
            const double oldValue = glacierCellsOld[r][c];
            const double g1 = oldValue > 0 ? std::min(oldValue, 1.0) : 0.0;
            const double g2 = GlacierShare(r, c);
            if (g1 == g2) continue;
            double* levels = firnStack[r][c];
            double firn = 0;
            for (int32_t l = 1; l <= firn_levels; l++)
                if (levels[l] != nodata) firn += levels[l];
            double& S = solidStorage[r][c];
            double& L = liquidStorage[r][c];
            // firn
            if (g2 > 0) {
                const double scale = g1 / g2;
                for (int32_t l = 1; l <= firn_levels; l++)
                    levels[l] = levels[l] == nodata ? 0.0 : levels[l] * scale;
                levels[0] = firnWE[r][c] = firn * scale;
            } else {
                for (int32_t l = 0; l <= firn_levels; l++) levels[l] = 0;
                firnWE[r][c] = 0;
                L += g1 * firn;   // over the whole cell, now without glacier
                moveWater(glacierCodesOld[r][c], -g1 * firn);
            }
            // snow of the part without glacier
            if (g2 < 1) {
                // the firn water just added (g2 = 0) is over the whole cell already
                const double scale = (1 - g1) / (1 - g2);
                const double added = g2 > 0 ? 0.0 : g1 * firn;
                L = (L - added) * scale + added;
                S *= scale;
            } else {
                moveWater(glacierCodes[r][c], (1 - g1) * (S + L));
                solidStorageOnGlacier[r][c] += (1 - g1) * S;
                liquidStorageOnGlacier[r][c] += (1 - g1) * L;
                totalStorageOnGlacier[r][c] =
                    solidStorageOnGlacier[r][c] + liquidStorageOnGlacier[r][c];
                S = L = 0;
            }
            totalStorage[r][c] = S + L;
        }
    }
}

// ---------------------------------------------------------------------------
// permafrost
// ---------------------------------------------------------------------------

void schneemodellklasse::PermafrostThaw(int32_t r, int32_t c, double W) {
    // The thaw depth is a depth below the surface in metres (positive), as
    // the root depth it limits and the soil model read it.
    double& D = thawDepthGrid[r][c];
    const double spd = stepsPerDay;
    if (W > Max_SWE_SnowFree) {
        snowCoverDaysGrid[r][c] += 1.0 / spd;
        if (snowCoverDaysGrid[r][c] >= Min_Snow_Age_Refreeze) {
            snowFreeDaysGrid[r][c] = 0;
            D = 0;
        }
    } else {
        snowCoverDaysGrid[r][c] = 0;
        snowFreeDaysGrid[r][c] += 1.0 / spd;
        D = thawCoeffGrid[r][c] * std::sqrt(snowFreeDaysGrid[r][c]);
    }
    if (rootDepthGrid[r][c] > D) rootDepthGrid[r][c] = D;
}
