#pragma once
// RegionalSuperposition: region-weighted superposition of interpolated grids
// (section "[RegionalSuperposition]").  Reports its failures by throwing.
//
// Until the superposition is built this class has the sub-model base
// behaviour only and acts as a switched-off part.
#include <cstdint>

#include "frame/teilmod.h"

class RegionalSuperposition : public teilmodellklasse {
public:
    // The common part arguments with the region table (regionCount,
    // largestRegionCode, regionRankOfCode) after the zone table.  The error
    // argument is left untouched: failures are thrown.
    RegionalSuperposition(int32_t& error, cDiagStream* diagStream,
                          statregistryrecord* statRegistry, int32_t statRegistryCount,
                          const char* sectionName, double latitudeDeg, double longitudeDeg,
                          double referenceMeridianDeg, double minToIntEnd, double xll,
                          double yll, double cellSize, double nodataValue,
                          const char* controlFileCopy, int32_t reportHours,
                          int32_t outputListCount, int32_t* outputList,
                          memorygrid* memoryGridTable, int32_t* zoneIndexOfCode,
                          zonerecord* zoneRecords, columnrange* validColumns, int32_t zoneCount,
                          int32_t largestZoneCode, int32_t regionCount,
                          int32_t largestRegionCode, int32_t* regionRankOfCode,
                          int32_t gridCols, int32_t gridRows, int32_t bandFirstRow,
                          int32_t bandLastRow, int64_t refHourValue, int64_t refDayValue,
                          int64_t refMonthValue, int64_t refYearValue, double timeShiftHours,
                          landuse_class* landuse, soil_class* soil,
                          multilayer_landuse_class* multilayerLanduse, bool writeAscii,
                          bool writeDouble, const char* initialStateDirectory,
                          const char* defaultOutputDirectory, uint64_t* decompCounts,
                          processlist* decompFirst, processlist* decompSecond, int32_t spinUp,
                          HRU* hrus);

    void DeleteModule() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    void WriteResultGrids();
    void FlushStatistics();
};
