#pragma once
// precicorrclass: correction of measured precipitation for the undercatch of
// the gauges (section "[precipitation_correction]").
//
// Every valid precipitation value is multiplied by a factor that grows
// linearly with the wind speed, with one line for rain and one for snow; a
// temperature above the threshold means rain.  The application corrects
// either the station values (and the regression set) of the input
// "precipitation" before the inputs interpolate, or, with the regional
// superposition on, the grid "precipitation" after it.
#include <cstdint>
#include <functional>
#include <vector>

#include "frame/modobj.h"

class meteointerpol;

// Codes of the precipitation correction.
constexpr int32_t kPrecicorrOpenError = 28;
constexpr int32_t kPrecicorrCloseError = 11;
constexpr int32_t kPrecicorrLogError = 65;
constexpr int32_t kPrecicorrOtherFailure = 103;

// The elevation regression of an input: the tops of zones 1 and 2 and the
// line (intercept, slope) of zones 1..3 (entry 0 not used).
struct PrecipitationRegression {
    double lowerTop = 0.0;  // L: top of zone 1
    double upperTop = 0.0;  // U: top of zone 2
    double intercept[4] = {0, 0, 0, 0};
    double slope[4] = {0, 0, 0, 0};
};

// Corrected value of the uncorrected precipitation p at elevation z.
using ElevationCorrection = std::function<double(double z, double p)>;

// Refits the zone lines of a regression set to corrected samples of its own
// lines and joins the zones again (the zone-1 top is left as it is).
// stationNodata is N: an intercept of zone 1 below -N marks a missing set,
// which stays unchanged.
void CorrectRegressionSet(PrecipitationRegression& set, double highestElevation,
                          double stationNodata, const ElevationCorrection& correct);

// Reading and writing the regression set of an interpolator: either one
// set `Regression` with intercept[k], slope[k], zoneTop1 and zoneTop2, or the
// arrays RegressionIntercept[1][k], RegressionSlope[1][k], RegressionZoneTop1[1]
// and RegressionZoneTop2[1] of regression set 1.  An interpolator with neither
// has no set to correct (ReadRegressionOf is false).  Writing leaves the
// zone-1 top as it is.
namespace precicorr_detail {
template <class Input>
auto Read(const Input& in, PrecipitationRegression& set, int)
    -> decltype(in.Regression.intercept[1], in.Regression.zoneTop1, bool()) {
    set.lowerTop = in.Regression.zoneTop1;
    set.upperTop = in.Regression.zoneTop2;
    for (int k = 1; k <= 3; k++) {
        set.intercept[k] = in.Regression.intercept[k];
        set.slope[k] = in.Regression.slope[k];
    }
    return true;
}
template <class Input>
auto Read(const Input& in, PrecipitationRegression& set, long)
    -> decltype(in.RegressionIntercept[1][1], in.RegressionZoneTop1[1], bool()) {
    set.lowerTop = in.RegressionZoneTop1[1];
    set.upperTop = in.RegressionZoneTop2[1];
    for (int k = 1; k <= 3; k++) {
        set.intercept[k] = in.RegressionIntercept[1][k];
        set.slope[k] = in.RegressionSlope[1][k];
    }
    return true;
}
template <class Input>
bool Read(const Input&, PrecipitationRegression&, ...) {
    return false;
}
template <class Input>
auto Write(Input& in, const PrecipitationRegression& set, int)
    -> decltype(in.Regression.intercept[1], in.Regression.zoneTop2, void()) {
    in.Regression.zoneTop2 = set.upperTop;
    for (int k = 1; k <= 3; k++) {
        in.Regression.intercept[k] = set.intercept[k];
        in.Regression.slope[k] = set.slope[k];
    }
}
template <class Input>
auto Write(Input& in, const PrecipitationRegression& set, long)
    -> decltype(in.RegressionIntercept[1][1], in.RegressionZoneTop2[1], void()) {
    in.RegressionZoneTop2[1] = set.upperTop;
    for (int k = 1; k <= 3; k++) {
        in.RegressionIntercept[1][k] = set.intercept[k];
        in.RegressionSlope[1][k] = set.slope[k];
    }
}
template <class Input>
void Write(Input&, const PrecipitationRegression&, ...) {}
}  // namespace precicorr_detail

template <class Input>
bool ReadRegressionOf(const Input& in, PrecipitationRegression& set) {
    return precicorr_detail::Read(in, set, 0);
}
template <class Input>
void WriteRegressionOf(Input& in, const PrecipitationRegression& set) {
    precicorr_detail::Write(in, set, 0);
}

class precicorrclass : public modelobject {
public:
    precicorrclass(int32_t& error, cDiagStream* diagStream, meteointerpol** inputs,
                   char** meteoNames, const char* controlFileCopy, double xll, double yll,
                   double cellSize, double nodataValue, int32_t meteoInputCount,
                   int32_t regionCount, memorygrid* memoryGridTable, columnrange* validColumns,
                   int32_t gridCols, int32_t gridRows, int32_t bandFirstRow, int32_t bandLastRow,
                   landuse_class* landuse, multilayer_landuse_class* multilayerLanduse,
                   bool writeAscii, bool writeDouble, const char* initialStateDirectory,
                   const char* defaultOutputDirectory, uint64_t* decompCounts,
                   processlist* decompFirst, processlist* decompSecond, int32_t spinUp, HRU* hrus);

    void DeleteModule() override;

    virtual void CorrectStations();
    virtual void CorrectGrid();
    virtual void SetMaxElevation(double elevation);

    // Correction factor of wind speed u: rain when rain is true, else snow.
    // A wind speed that is not a valid positive number counts as 0.
    double Factor(bool rain, double u) const;

    // ---- values of the section ----
    int32_t doIt = 1;
    meteointerpol** interpolators = nullptr;  // borrowed, 1..inputCount
    char** inputNames = nullptr;              // borrowed, 1..inputCount
    int32_t inputCount = 0;
    double thresholdTemp = 0.0;
    double rainSlope = 0.0, snowSlope = 0.0;
    double rainConstant = 0.0, snowConstant = 0.0;

    // ---- the precipitation input and its companions ----
    int32_t precipMethod = 0;
    int32_t stationCount = 0;
    PrecipitationRegression working;  // working copy of the regression set
    double highestElevation = 0.0;
    std::vector<double> stationTemp, stationWind;  // 1..stationCount
    int32_t precipIndex = -1, tempIndex = -1, windIndex = -1;
    double** tempGrid = nullptr;    // borrowed
    double** windGrid = nullptr;    // borrowed
    double** precipGrid = nullptr;  // borrowed
    int32_t windMissing = 0, tempMissing = 0;
    bool gridOnly = false;

private:
    void ReadSection();
    // Finds an input or a grid of the name; false when it exists nowhere.
    bool FindQuantity(const char* quantity, int32_t& index, double**& grid);
    void SetUpStations();
    // True when v is a valid value of the input at index (v >= -N), and not
    // the grid nodata value.
    bool IsValid(int32_t index, double v) const;
    // Temperature and wind of the inputs at a point; invalid values give
    // rain (threshold + 1) and calm (0).
    double TemperatureAt(double* scratch, double x, double y, double z) const;
    double WindAt(double* scratch, double x, double y, double z) const;
    void CorrectRegression(meteointerpol& input, double* scratch);
    bool deleted = false;
};
