#pragma once
// precicorrclass: correction of measured precipitation for the undercatch of
// the gauges (section "[precipitation_correction]").
//
// Every valid precipitation value is multiplied by a factor that grows
// linearly with the wind speed, with one line for rain and one for snow; a
// temperature above the threshold means rain.  The temperature and wind of a
// place are what their inputs give there in the step.  The application
// corrects either the input "precipitation" before the inputs interpolate
// (its gauges, and for the values its cells make from no gauge, a
// regression or the grid of a grid list, the factor of each cell), or, with
// the regional superposition on, the grid "precipitation" after it.
#include <cstdint>
#include <vector>

#include "frame/modobj.h"

class meteointerpol;

// Codes of the precipitation correction.
constexpr int32_t kPrecicorrOpenError = 28;
constexpr int32_t kPrecicorrCloseError = 11;
constexpr int32_t kPrecicorrLogError = 65;
constexpr int32_t kPrecicorrOtherFailure = 103;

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
    // rain (threshold + 1) and calm (0).  Only read the inputs: the cells
    // may ask them in parallel.
    double TemperatureAt(double* scratch, double x, double y, double z) const;
    double WindAt(double* scratch, double x, double y, double z) const;
    // Scratch doubles a point value of temperature or wind needs.
    size_t PointScratchSize() const;
    // The factor of every cell of the precipitation input, from the
    // temperature and wind at the cell, for the values its cells make from
    // no gauge.
    void CorrectCells(meteointerpol& input);
    bool deleted = false;
};
