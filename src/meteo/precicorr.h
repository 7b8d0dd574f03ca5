#pragma once
// precicorrclass: correction of precipitation for wind and snow measuring
// losses, at the stations or on the interpolated grid (section
// "[precipitation_correction]").
//
// Until the correction is built this class keeps its arguments only and acts
// as a switched-off correction: both corrections do nothing.
#include <cstdint>

#include "frame/modobj.h"

class meteointerpol;

class precicorrclass : public modelobject {
public:
    precicorrclass(int32_t& error, cDiagStream* diagStream, meteointerpol** inputs,
                   char** meteoNames, const char* controlFileCopy, double xll, double yll,
                   double cellSize, double nodataValue, int32_t meteoInputCount,
                   int32_t regionCount, memorygrid* memoryGridTable, columnrange* validColumns,
                   int32_t gridCols, int32_t gridRows, int32_t bandFirstRow,
                   int32_t bandLastRow, landuse_class* landuse,
                   multilayer_landuse_class* multilayerLanduse, bool writeAscii,
                   bool writeDouble, const char* initialStateDirectory,
                   const char* defaultOutputDirectory, uint64_t* decompCounts,
                   processlist* decompFirst, processlist* decompSecond, int32_t spinUp, HRU* hrus);

    void DeleteModule() override;

    void SetMaxElevation(double elevation);
    void CorrectStations();
    void CorrectGrid();

    double maxElevation = 0;
};
