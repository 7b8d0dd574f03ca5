// expokorrklasse: correction of radiation and temperature for slope, aspect
// and shadow.
#include "meteo/expokorr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/parallel.h"
#include "meteo/shadow.h"

namespace {

constexpr const char* kEnd = "[end-entry]";
constexpr const char* kWordFormat = "%1200s";
// Steps longer than this (minutes) keep a separate night temperature.
constexpr double kNightTemperatureStep = 720.0;
constexpr const char* kNightTemperaturePath = "$$temperature_night$$";
constexpr const char* kIeffMaxPath = "Ieff_max";
constexpr double kHoursPerDay = 24.0;
constexpr double kMinutesPerHour = 60.0;
// Sub-intervals are taken while their centre lies before the step end plus
// this margin (hours), so that rounding never drops the last one.
constexpr double kLastCentreMargin = 0.01;
// A sub-interval more than this share dark (less than 1 minus it light) is night.
constexpr double kNightShare = 0.95;
constexpr double kLeastDaylight = 0.05;
// Clear-sky direct radiation: solar constant (W/m²) times the transmission of
// the atmosphere raised to the optical air mass 0.9 / cos z.
constexpr double kSolarConstant = 1367.0;
constexpr double kTransmission = 0.86;
constexpr double kAirMassFactor = 0.9;
// Below this sun elevation (radians, about 1°) no direct radiation counts.
constexpr double kLeastSunElevation = 0.017;
// A slope facing a low sun gets at most this multiple of the horizontal value.
constexpr double kMaxSlopeGain = 5.0;
// Under relative sunshine below this the slope has no effect.
constexpr double kOvercastSunshine = 0.1;
// Shadow values from this on count as shaded.
constexpr double kShadedFrom = 0.5;
// Ratios at or below this take ln(0.2) in the temperature correction.
constexpr double kLeastRatio = 0.2;
constexpr double kLnLeastRatio = 1.6094;
// Relative sunshine assumed without a "sunshine_duration" grid.
constexpr double kDefaultSunshine = 0.5;
// Most sub-intervals of one step: one per second of a day.  Each one sums the
// sun over every cell (and casts its shadow), so a count beyond this keeps
// the run in its first step for hours, and the sun moves less than a
// hundredth of a degree within a second.
constexpr int64_t kMaxSplitCount = 86400;

double HourOfDay(double h) {
    double x = std::fmod(h, kHoursPerDay);
    if (x < 0) x += kHoursPerDay;
    return x;
}

}  // namespace

double SubIntervalDarkShare(double a, double b, double sunrise, double sunset,
                            double& beforeSunrise) {
    const double sr = HourOfDay(sunrise);
    const double ss = HourOfDay(sunset);
    const double length = b - a;
    double afterSunset = 0.0;
    NightInInterval(a, b, length, sr, ss, beforeSunrise, afterSunset);
    double v = (beforeSunrise + afterSunset) / length;
    if (v > 1) v -= 1;
    return v;
}

// ---------------------------------------------------------------------------
// construction
// ---------------------------------------------------------------------------

expokorrklasse::expokorrklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    error = 0;
    try {
        // 2. the process regions
        processGrid1 = memoryGrids[RequireGrid("MPIRegions")].data;
        // 3. the section and the grids it needs
        if (controlSwitch != 0) {
            *diag << "file expokorr, compiled at " << __DATE__ << ", " << __TIME__ << kEnd;
            ReadSection();
            FindGrids();
        }
        // 4. the temperature, whatever the switch
        int32_t t = FindGrid("temperature");
        if (t == 0) t = FindGrid("temperature_14");
        baseTemperatureGrid = t > 0 ? memoryGrids[t].data : nullptr;
        // 5., 6. the grids of this part
        RegisterGrids();
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
    if (controlFile) std::fclose(controlFile);
    controlFile = nullptr;
}

void expokorrklasse::ReadSection() {
    const std::string section(sectionName);
    const auto prompt = [&](const char* text) { return std::string(text) + section; };
    ReadValue(controlFile, "%d", &correctionMethod, prompt("methode of correction for ").c_str(),
              restOfLine);
    ReadValue(controlFile, kWordFormat, tkorrGridName, prompt("name of the TKORR-Grid for").c_str(),
              restOfLine);
    ReadValue(controlFile, "%d", &tkorrWriteCode, prompt("Writegrid TKORR for ").c_str(),
              restOfLine);
    ReadValue(controlFile, "%lf", &tkorrScale, prompt("scaling factor for Tkorr for ").c_str(),
              restOfLine);
    ReadValue(controlFile, kWordFormat, exkorrGridName,
              prompt("name of the EXKORR-Grids for").c_str(), restOfLine);
    ReadValue(controlFile, "%d", &exkorrWriteCode, prompt("Writegrid EXKORR for ").c_str(),
              restOfLine);
    ReadValue(controlFile, kWordFormat, shapeGridName, prompt("name of the SHAPE-Grid for").c_str(),
              restOfLine);
    ReadValue(controlFile, "%d", &shapeWriteCode, prompt("Writegrid SHAPE for ").c_str(),
              restOfLine);
    ReadValue(controlFile, "%d", &stepInterval, prompt("number if timesteps for ").c_str(),
              restOfLine);
    // A step needs at least one sub-interval: with none the ratio would have
    // nothing to sum and the sub-interval length would divide by zero.
    ReadInteger(controlFile, splitCount, prompt("number of splittings for ").c_str(),
                IntegerRange::Between(1, kMaxSplitCount), restOfLine);
    if (correctionMethod < kExpoShadow || correctionMethod > kExpoNoShadowTemperature)
        correctionMethod = kExpoShadowTemperature;
    const int closed = std::fclose(controlFile);
    controlFile = nullptr;
    if (closed != 0) {
        *diag << "FATAL: error closing control file " << controlFilePath << kEnd;
        throw kCodeCloseControlFile;
    }
}

void expokorrklasse::FindGrids() {
    demGrid = memoryGrids[RequireGrid("[elevation_model]")].data;
    aspectGrid = memoryGrids[RequireGrid("slope_aspect")].data;
    slopeGrid = memoryGrids[RequireGrid("slope_angle")].data;
    if (hruList) {
        hruGrid = memoryGrids[RequireGrid("HydrologicResponseUnits")].data;
        masterHruGrid = memoryGrids[RequireGrid("MasterHydrologicResponseUnits")].data;
    }
    const int32_t s = FindGrid("sunshine_duration");
    sunshineGrid = s > 0 ? memoryGrids[s].data : nullptr;
}

int32_t expokorrklasse::FreeRecord() {
    for (int32_t i = 1; i < kMemoryGridFull; i++)
        if (!memoryGrids[i].name) return i;
    *diag << "FATAL: no free grid left" << kMemoryGridFull << kEnd;
    throw kCodeNoFreeGrid;
}

void expokorrklasse::NewRegisteredGrid(double**& grid, int32_t& index, const char* gridName,
                                       const char* path, int32_t writecode, int32_t first,
                                       int32_t last) {
    // The members hold grid and record at once, so that the teardown frees
    // them whatever fails afterwards.
    index = FreeRecord();
    grid = matrix(first, last, 1, ncols, nrows);
    for (int32_t r = first; r <= last; r++)
        for (int32_t c = 1; c <= ncols; c++)
            grid[r][c] = zoneGridData[r][c] == nodata ? nodata : 0.0;
    RegisterGrid(index, path, grid, nullptr, 1, gridName, writecode, first, last);
}

void expokorrklasse::RegisterGrids() {
    // Each grid takes the first record still free, so that records used by
    // others between them are never overwritten.
    if (controlSwitch != 0) {
        shadowFirstRow = CastsShadow() ? 1 : firstRow;
        shadowLastRow = CastsShadow() ? nrows : lastRow;
        NewRegisteredGrid(correctionGrid, correctionIndex, "radiation_correction", exkorrGridName,
                          exkorrWriteCode, firstRow, lastRow);
        NewRegisteredGrid(shadowGrid, shadowIndex, "Shadow", shapeGridName, shapeWriteCode,
                          shadowFirstRow, shadowLastRow);
        NewRegisteredGrid(ieffMaxGrid, ieffMaxIndex, "Ieff_max", kIeffMaxPath, 0, firstRow,
                          lastRow);
        stepCounter = stepInterval;
        if (CorrectsTemperature() && baseTemperatureGrid)
            NewRegisteredGrid(corrTempGrid, corrTempIndex, "corr_temperature", tkorrGridName,
                              tkorrWriteCode, firstRow, lastRow);
    }
    if (timeStepMinutes > kNightTemperatureStep && baseTemperatureGrid)
        NewRegisteredGrid(nightTempGrid, nightTempIndex, "temperature_night", kNightTemperaturePath,
                          0, firstRow, lastRow);
}

// ---------------------------------------------------------------------------
// per step
// ---------------------------------------------------------------------------

bool expokorrklasse::IsActive(int32_t row, int32_t col) const {
    if (zoneGridData[row][col] == nodata) return false;
    if (processGrid1 && processGrid1[row][col] != processNumber) return false;
    if (masterHruGrid && masterHruGrid[row][col] == nodata) return false;
    return true;
}

void expokorrklasse::RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
    // 1. the night temperature follows the temperature at every step
    if (nightTempGrid) {
#pragma omp parallel for schedule(static) if (WorthThreads(cells))
        for (int32_t r = firstRow; r <= lastRow; r++)
            for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++)
                if (IsActive(r, c)) nightTempGrid[r][c] = baseTemperatureGrid[r][c];
    }

    // 2. the schedule
    if (controlSwitch == 0) return;
    if (stepCounter < stepInterval) {
        stepCounter++;
        return;
    }
    stepCounter = 1;

    // 3. date, progress line, the day's sunrise and sunset
    teilmodellklasse::RunTimeStep(h, d, m, y);
    horizontalSum = 0.0;
    double sunrise = 0, sunset = 0;
    SunriseSunset(day, month, sunrise, sunset, latitude, longitude);

    // 4. the sums start at 0
    ResetGrids();

    // 5. the sub-intervals
    const double stepHours = timeStepMinutes / kMinutesPerHour;
    const double n = splitCount;
    const double length = stepHours / n;
    const double stepEnd = static_cast<double>(hour) + stepShift + timeShift;
    for (double t = stepEnd - (1.0 - 0.5 / n) * stepHours; t < stepEnd + kLastCentreMargin;
         t += stepHours * (1.0 / n)) {
        const double a = t - length / 2;
        const double b = t + length / 2;
        // 5.1, 5.2 dark share and night
        double beforeSunrise = 0;
        const double v = SubIntervalDarkShare(a, b, sunrise, sunset, beforeSunrise);
        const double daylight = v > kNightShare ? 0.0 : 1.0 - v;
        const bool night = v > kNightShare || daylight < kLeastDaylight;
        double azimuth = 0.0, elevation = 0.0, zenith = 0.0, cosZenith = 1.0;
        subStepRadiation = 0.0;
        if (!night) {
            // 5.3 the sun in the middle of the sunlit part
            SunAzimuth(day, month, azimuth, elevation, latitude, longitude,
                       t + beforeSunrise - v * length / 2);
            zenith = pi / 2 - elevation;
            cosZenith = std::cos(zenith);
            if (elevation > kLeastSunElevation)
                subStepRadiation = kSolarConstant * length * daylight *
                                   std::pow(kTransmission, kAirMassFactor / cosZenith);
        }
        // 5.4 the horizontal surface
        horizontalSum += subStepRadiation * cosZenith;
        // 5.5 the shadow of this sun position
        for (int32_t r = shadowFirstRow; r <= shadowLastRow; r++)
            for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++)
                if (IsActive(r, c)) shadowGrid[r][c] = 0.0;
        if (CastsShadow() && !night && !UsesResponseUnits()) {
            ShadowGrids grids;
            grids.elevation = demGrid;
            grids.zone = zoneGridData;
            grids.shadow = shadowGrid;
            grids.ncols = ncols;
            grids.nrows = nrows;
            grids.cellsize = cellsize;
            grids.nodata = nodata;
            CastTerrainShadow(grids, azimuth, elevation);
        }
        // 5.6 the sloped cells
        AddSubInterval(azimuth, zenith, cosZenith, night);
        // 5.7 the shadow grid, telling whether another sub-interval follows
        const bool more = t + stepHours * (1.0 / n) < stepEnd + kLastCentreMargin;
        WriteGridByCode(shadowIndex, 1, more ? 1 : 0);
    }

    // 6. ratio and temperature
    FinishCorrection();

    // 7. output
    WriteGridByCode(correctionIndex);
    if (corrTempGrid) WriteGridByCode(corrTempIndex);
}

void expokorrklasse::ResetGrids() {
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells))
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            const bool active = IsActive(r, c);
            if (corrTempGrid) corrTempGrid[r][c] = active ? baseTemperatureGrid[r][c] : nodata;
            if (!active) continue;
            correctionGrid[r][c] = 0.0;
            ieffMaxGrid[r][c] = 0.0;
        }
    }
}

void expokorrklasse::AddSubInterval(double azimuth, double zenith, double cosZenith, bool night) {
    const double radiation = subStepRadiation;
    const double cap = kMaxSlopeGain * cosZenith;
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells, 4))
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            if (!IsActive(r, c)) continue;
            double m = 0.0;
            if (!night && shadowGrid[r][c] < kShadedFrom) {
                const double slope = slopeGrid[r][c];
                const double aspect = aspectGrid[r][c];
                if (slope == nodata || aspect == nodata) {
                    // Without slope or aspect the cell counts as horizontal.
                    m = cosZenith;
                } else {
                    m = CosIncidence(aspect * pi / 180.0, slope * pi / 180.0, azimuth, zenith);
                    if (m <= 0) m = 0.0;
                }
                if (sunshineGrid && sunshineGrid[r][c] < kOvercastSunshine) m = cosZenith;
            }
            correctionGrid[r][c] += std::min(m, cap) * radiation;
        }
    }
}

void expokorrklasse::FinishCorrection() {
    const bool temperature = CorrectsTemperature() && corrTempGrid && baseTemperatureGrid;
    const double horizontal = horizontalSum;
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells, 2))
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            if (!IsActive(r, c)) continue;
            const double sum = correctionGrid[r][c];
            ieffMaxGrid[r][c] = sum;
            const double f = horizontal > 0 ? sum / horizontal : 0.0;
            correctionGrid[r][c] = f;
            if (!temperature) continue;
            const double t = baseTemperatureGrid[r][c];
            if (t == nodata) continue;  // no temperature to correct
            const double s = sunshineGrid ? sunshineGrid[r][c] : kDefaultSunshine;
            if (f > kLeastRatio)
                corrTempGrid[r][c] = t + std::log(f) * tkorrScale * s;
            else if (horizontal > 0)
                corrTempGrid[r][c] = t - kLnLeastRatio * tkorrScale * s;
            else
                corrTempGrid[r][c] = t;
        }
    }
}

double** expokorrklasse::GetCorrectionGrid() {
    return controlSwitch == 1 ? correctionGrid : nullptr;
}

// ---------------------------------------------------------------------------
// teardown
// ---------------------------------------------------------------------------

void expokorrklasse::DeleteModule() {
    if (!deleted) {
        deleted = true;
        struct Owned {
            double**& grid;
            int32_t& index;
            int32_t first, last;
        };
        Owned owned[] = {{nightTempGrid, nightTempIndex, firstRow, lastRow},
                         {corrTempGrid, corrTempIndex, firstRow, lastRow},
                         {shadowGrid, shadowIndex, shadowFirstRow, shadowLastRow},
                         {correctionGrid, correctionIndex, firstRow, lastRow},
                         {ieffMaxGrid, ieffMaxIndex, firstRow, lastRow}};
        for (Owned& o : owned) {
            if (o.index > 0) ReleaseGrid(o.index);
            if (o.grid) free_matrix(o.grid, o.first, o.last, 1, ncols, nrows);
            o.grid = nullptr;
            o.index = 0;
        }
    }
    teilmodellklasse::DeleteModule();
}
