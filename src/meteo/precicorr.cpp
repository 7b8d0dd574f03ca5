// precicorrclass: correction of measured precipitation for gauge undercatch.
#include "meteo/precicorr.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/parallel.h"
#include "meteo/meteoint.h"

namespace {

// Largest correction factor term (the constant, or the change per m/s of
// wind): a hundredfold catch is far beyond any gauge's undercatch.
constexpr double kMaxCorrectionFactor = 100.0;

const char kPrecipitationCorrectionName[] = "precipitation_correction";
constexpr const char* kEnd = "[end-entry]";
constexpr const char* kPrecipitation = "precipitation";
constexpr const char* kTemperature = "temperature";
constexpr const char* kWindSpeed = "wind_speed";
// Samples per zone of the regression refit: the zone is cut into this many steps.
constexpr double kSampleSteps = 10.0;
// Zones 2 and 3 whose slopes differ by less than this do not cross.
constexpr double kParallelSlopes = 0.0001;

// Sums of the least-squares line through the samples of one zone.
struct ZoneSamples {
    int n = 0;
    double z = 0, v = 0, zz = 0, zv = 0;
    void Add(double elevation, double value) {
        n++;
        z += elevation;
        v += value;
        zz += elevation * elevation;
        zv += elevation * value;
    }
};

// Corrected samples of zone k's current line from `from` in steps of `step`
// while the elevation is at or below one of the two limits.  A step that
// would not advance (0, negative, not a number, or too small for the
// elevation) gives the first sample only, never an endless loop.
ZoneSamples SampleZone(const PrecipitationRegression& set, int k, double from, double step,
                       double limit1, double limit2, const ElevationCorrection& correct) {
    ZoneSamples s;
    for (double z = from; z <= limit1 || z <= limit2; z += step) {
        s.Add(z, correct(z, set.slope[k] * z + set.intercept[k]));
        if (!(z + step > z)) break;
    }
    return s;
}

// The zone's line through its samples; a zone without samples keeps its line,
// and samples at one elevation only keep its slope.
void FitZone(PrecipitationRegression& set, int k, const ZoneSamples& s) {
    if (s.n == 0) return;
    const double denominator = s.n * s.zz - s.z * s.z;
    if (denominator != 0) set.slope[k] = (s.n * s.zv - s.z * s.v) / denominator;
    set.intercept[k] = (s.v - set.slope[k] * s.z) / s.n;
}

bool UsesRegression(int method) {
    return method == kMethodRegression || method == kMethodIdwRegression ||
           method == kMethodStationRegression || method == kMethodStationRegressionIdw;
}

bool RegressionOnly(int method) {
    return method == kMethodRegression || method == kMethodStationRegression;
}

}  // namespace

void CorrectRegressionSet(PrecipitationRegression& set, double highestElevation,
                          double stationNodata, const ElevationCorrection& correct) {
    // 2. a missing set stays as it is
    if (!(set.intercept[1] >= -stationNodata)) return;
    double& L = set.lowerTop;
    double& U = set.upperTop;
    double* c = set.intercept;
    double* g = set.slope;

    // 3. zone fits, all samples from the current lines
    const PrecipitationRegression current = set;
    if (L > 0 && g[1] != 0) {
        FitZone(set, 1, SampleZone(current, 1, 0.0, L / kSampleSteps, L, L, correct));
    } else if (U >= 0) {
        FitZone(set, 2, SampleZone(current, 2, 0.0, U / kSampleSteps, U, U, correct));
    }
    if (current.slope[3] != 0 && U < highestElevation) {
        FitZone(set, 3,
                SampleZone(current, 3, U, (highestElevation - U) / kSampleSteps, 2 * U,
                           highestElevation, correct));
    }

    // 4. join the zones
    if (L > 0) {
        if (U != L) {
            g[2] = ((g[3] * U + c[3]) - (g[1] * L + c[1])) / (U - L);
            c[2] = (g[1] - g[2]) * L + c[1];
        }
    } else if (std::fabs(g[3] - g[2]) > kParallelSlopes) {
        U = (c[2] - c[3]) / (g[3] - g[2]);
    }
}

// ---------------------------------------------------------------------------
// construction
// ---------------------------------------------------------------------------

precicorrclass::precicorrclass(int32_t& error, cDiagStream* diagStream, meteointerpol** inputs,
                               char** meteoNames, const char* controlFileCopy, double xll,
                               double yll, double cellSize, double nodataValue,
                               int32_t meteoInputCount, int32_t, memorygrid* memoryGridTable,
                               columnrange* columns, int32_t gridCols, int32_t gridRows,
                               int32_t bandFirstRow, int32_t bandLastRow, landuse_class* landuse,
                               multilayer_landuse_class* multilayerLanduse, bool writeAscii,
                               bool writeDouble, const char* initialStateDirectory,
                               const char* defaultOutputDirectory, uint64_t* decompCounts,
                               processlist* decompFirst, processlist* decompSecond, int32_t spinUp,
                               HRU* hrus)
    : modelobject(diagStream, controlFileCopy, 0, writeAscii, writeDouble, initialStateDirectory,
                  defaultOutputDirectory, decompCounts, decompFirst, decompSecond, spinUp, hrus) {
    error = 0;
    try {
        // 1. name and settings
        SetName(kPrecipitationCorrectionName);
        xllcorner = xll;
        yllcorner = yll;
        cellsize = cellSize;
        nodata = nodataValue;
        memoryGrids = memoryGridTable;
        validColumns = columns;
        ncols = gridCols;
        nrows = gridRows;
        firstRow = bandFirstRow;
        lastRow = bandLastRow;
        landuseTable = landuse;
        multilayerTable = multilayerLanduse;
        interpolators = inputs;
        inputNames = meteoNames;
        inputCount = meteoInputCount;

        // 1.-3. the section
        ReadSection();
        if (doIt == 0) return;

        // 5. precipitation: without it there is nothing to correct
        if (!FindQuantity(kPrecipitation, precipIndex, precipGrid)) {
            doIt = 0;
            char line[2 * kPathBufferSize];
            std::snprintf(line, sizeof line,
                          "no precipitation correction will be done since %s was not found in "
                          "%s!\n\n",
                          kPrecipitation, controlFilePath);
            if (!AppendToLog(line, processNumber)) {
                const int error = errno;
                char logName[32];
                std::snprintf(logName, sizeof logName, kLogFileFormat, processNumber);
                *diag << "FATAL: error opening log-file " << logName
                      << FileFailureReason(logName, error) << kEnd;
                throw kPrecicorrLogError;
            }
            return;
        }
        // 6. temperature and wind speed
        double** grid = nullptr;
        if (!FindQuantity(kTemperature, tempIndex, grid)) tempMissing = 1;
        tempGrid = grid;
        grid = nullptr;
        if (!FindQuantity(kWindSpeed, windIndex, grid)) windMissing = 1;
        windGrid = grid;

        // 7. a quantity given only as a grid: no station correction
        if (gridOnly) return;
        // 8. the stations of the precipitation input
        SetUpStations();
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kPrecicorrOtherFailure;
    }
    if (controlFile) std::fclose(controlFile);
    controlFile = nullptr;
}

void precicorrclass::ReadSection() {
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) {
        *diag << "FATAL: error opening " << failure << kEnd;
        throw kPrecicorrOpenError;
    }
    const std::string section = std::string("[") + name + "]";
    FindSection(section.c_str(), true);
    const auto prompt = [&](const char* text) { return std::string(text) + section; };
    ReadValue(controlFile, "%d", &doIt, prompt("do_it fuer ").c_str(), restOfLine);
    ReadValue(controlFile, "%lf", &thresholdTemp, prompt("Grenztemperatur fuer ").c_str(),
              restOfLine);
    // The factor is slope * wind speed + constant: a constant is the factor
    // at calm and a share of the precipitation, never below 0; neither term
    // comes near a hundredfold gauge catch in any basin (1e308 would make
    // every corrected value infinite).
    const ValueRange constantRange = ValueRange::NonNegative().UpTo(kMaxCorrectionFactor);
    const ValueRange slopeRange = ValueRange::Between(-kMaxCorrectionFactor, kMaxCorrectionFactor);
    ReadNumber(controlFile, rainConstant, prompt("Konstante Regen fuer ").c_str(), constantRange,
               restOfLine);
    ReadNumber(controlFile, rainSlope, prompt("Anstieg Regen fuer ").c_str(), slopeRange,
               restOfLine);
    ReadNumber(controlFile, snowConstant, prompt("Konstante Schnee fuer ").c_str(), constantRange,
               restOfLine);
    ReadNumber(controlFile, snowSlope, prompt("Anstieg Schnee fuer ").c_str(), slopeRange,
               restOfLine);
    const int closed = std::fclose(controlFile);
    controlFile = nullptr;
    if (closed != 0) {
        *diag << "FATAL: error closing" << controlFilePath << kEnd;
        throw kPrecicorrCloseError;
    }
}

bool precicorrclass::FindQuantity(const char* quantity, int32_t& index, double**& grid) {
    for (int32_t i = 1; i <= inputCount; i++) {
        if (inputNames && inputNames[i] && std::strcmp(inputNames[i], quantity) == 0) {
            index = i;
            grid = memoryGrids[RequireGrid(quantity)].data;
            return true;
        }
    }
    const int32_t g = FindGrid(quantity);
    if (g > 0) {
        gridOnly = true;
        index = inputCount;
        grid = memoryGrids[g].data;
        return true;
    }
    index = -1;
    grid = nullptr;
    return false;
}

void precicorrclass::SetUpStations() {
    const meteointerpol& input = *interpolators[precipIndex];
    precipMethod = input.Method;
    stationCount = RegressionOnly(precipMethod) ? 1 : input.StationCount[0];
    stationTemp.assign(static_cast<size_t>(std::max(stationCount, 0)) + 1, 0.0);
    stationWind.assign(static_cast<size_t>(std::max(stationCount, 0)) + 1, 0.0);
}

void precicorrclass::SetMaxElevation(double elevation) { highestElevation = elevation; }

// ---------------------------------------------------------------------------
// factors and validity
// ---------------------------------------------------------------------------

double precicorrclass::Factor(bool rain, double u) const {
    if (!(u > 0)) u = 0.0;
    return rain ? rainSlope * u + rainConstant : snowSlope * u + snowConstant;
}

bool precicorrclass::IsValid(int32_t index, double v) const {
    if (v == nodata || std::isnan(v)) return false;
    if (index < 1 || index > inputCount || !interpolators || !interpolators[index]) return true;
    return v >= -interpolators[index]->StationNodata;
}

double precicorrclass::TemperatureAt(double* scratch, double x, double y, double z) const {
    if (tempMissing) return thresholdTemp + 1;
    const double t = interpolators[tempIndex]->PointValue(scratch, x, y, z);
    return IsValid(tempIndex, t) ? t : thresholdTemp + 1;
}

double precicorrclass::WindAt(double* scratch, double x, double y, double z) const {
    if (windMissing) return 0.0;
    const double u = interpolators[windIndex]->PointValue(scratch, x, y, z);
    return IsValid(windIndex, u) ? u : 0.0;
}

// ---------------------------------------------------------------------------
// station correction
// ---------------------------------------------------------------------------

void precicorrclass::CorrectStations() {
    if (doIt == 0 || gridOnly || precipIndex < 1) return;
    meteointerpol& input = *interpolators[precipIndex];

    // 1. temperature and wind as their inputs take them: a value no weather
    //    has counts as missing, a reading past a clamp takes its replacement
    if (!tempMissing) interpolators[tempIndex]->ScreenStations();
    if (!windMissing) interpolators[windIndex]->ScreenStations();
    // scratch for the point values of temperature and wind
    int32_t largest = stationCount;
    if (!tempMissing) largest = std::max(largest, interpolators[tempIndex]->StationCount[0]);
    if (!windMissing) largest = std::max(largest, interpolators[windIndex]->StationCount[0]);
    std::vector<double> scratch(static_cast<size_t>(std::max(largest, 0)) + 1, 0.0);

    // 2. the stations
    double* values = input.StationValues[0];
    const double* x = input.StationX[0];
    const double* y = input.StationY[0];
    const double* z = input.StationAltitude[0];
    if (!RegressionOnly(precipMethod) && values && x && y && z) {
        bool changed = false;
        for (int32_t s = 1; s <= stationCount; s++) {
            if (!tempMissing) stationTemp[s] = TemperatureAt(scratch.data(), x[s], y[s], z[s]);
            if (!windMissing) stationWind[s] = WindAt(scratch.data(), x[s], y[s], z[s]);
            if (!IsValid(precipIndex, values[s])) continue;
            const bool rain = tempMissing || stationTemp[s] > thresholdTemp;
            values[s] *= Factor(rain, stationWind[s]);
            changed = true;
        }
        // The interpolation takes a shortcut when all valid values of the row
        // are equal: different factors may have made them differ.
        if (changed) {
            bool any = false;
            double lowest = 0, highest = 0;
            for (int32_t s = 1; s <= stationCount; s++) {
                if (!IsValid(precipIndex, values[s])) continue;
                if (!any || values[s] < lowest) lowest = values[s];
                if (!any || values[s] > highest) highest = values[s];
                any = true;
            }
            input.AllValuesEqual[0] = (!any || lowest == highest) ? 1 : 0;
        }
    }

    // 3. the regression set
    if (UsesRegression(precipMethod)) CorrectRegression(input, scratch.data());
}

void precicorrclass::CorrectRegression(meteointerpol& input, double* scratch) {
    if (!ReadRegressionOf(input, working)) return;
    const ElevationCorrection correct = [&](double z, double p) {
        const double t = TemperatureAt(scratch, nodata, nodata, z);
        const double u = WindAt(scratch, nodata, nodata, z);
        return Factor(t > thresholdTemp, u) * p;
    };
    CorrectRegressionSet(working, highestElevation, input.StationNodata, correct);
    WriteRegressionOf(input, working);
}

// ---------------------------------------------------------------------------
// grid correction
// ---------------------------------------------------------------------------

void precicorrclass::CorrectGrid() {
    if (doIt == 0 || precipGrid == nullptr) return;
    // 1. the process regions, once they exist
    if (processGrid1 == nullptr) {
        const int32_t regions = FindGrid("MPIRegions");
        if (regions > 0) processGrid1 = memoryGrids[regions].data;
    }
    // 2. every cell of this process
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells))
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            if (processGrid1 && processGrid1[r][c] != processNumber) continue;
            const double p = precipGrid[r][c];
            if (!IsValid(precipIndex, p)) continue;
            // As at the stations: an invalid temperature is rain, an invalid wind calm.
            double t = thresholdTemp + 1;
            if (tempGrid && IsValid(tempIndex, tempGrid[r][c])) t = tempGrid[r][c];
            double u = 0.0;
            if (windGrid && IsValid(windIndex, windGrid[r][c])) u = windGrid[r][c];
            precipGrid[r][c] = Factor(t > thresholdTemp, u) * p;
        }
    }
}

void precicorrclass::DeleteModule() {
    if (!deleted) {
        deleted = true;
        if (doIt > 0) {
            std::vector<double>().swap(stationTemp);
            std::vector<double>().swap(stationWind);
        }
    }
    modelobject::DeleteModule();
}
