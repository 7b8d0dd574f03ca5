#include "meteo/superpos.h"

#include "frame/partargs.h"

RegionalSuperposition::RegionalSuperposition(
    int32_t&, cDiagStream* diagStream, statregistryrecord*, int32_t, const char* sectionName,
    double latitudeDeg, double longitudeDeg, double referenceMeridianDeg, double minToIntEnd,
    double xll, double yll, double cellSize, double nodataValue, const char* controlFileCopy,
    int32_t reportHours, int32_t outputListCount, int32_t* outputList,
    memorygrid* memoryGridTable, int32_t* zoneIndexOfCode, zonerecord* zoneRecords,
    columnrange* validColumns, int32_t zoneCount, int32_t largestZoneCode, int32_t,
    int32_t, int32_t*, int32_t gridCols, int32_t gridRows, int32_t bandFirstRow,
    int32_t bandLastRow, int64_t refHourValue, int64_t refDayValue, int64_t refMonthValue,
    int64_t refYearValue, double timeShiftHours, landuse_class* landuse, soil_class* soil,
    multilayer_landuse_class* multilayerLanduse, bool writeAscii, bool writeDouble,
    const char* initialStateDirectory, const char* defaultOutputDirectory,
    uint64_t* decompCounts, processlist* decompFirst, processlist* decompSecond, int32_t spinUp,
    HRU* hrus)
    : FLUMO_PART_BASE(1, true) {
    CloseSectionFile(*this);
}

void RegionalSuperposition::DeleteModule() { teilmodellklasse::DeleteModule(); }
void RegionalSuperposition::RunTimeStep(int64_t, int64_t, int64_t, int64_t) {}
void RegionalSuperposition::WriteResultGrids() {}
void RegionalSuperposition::FlushStatistics() {}
