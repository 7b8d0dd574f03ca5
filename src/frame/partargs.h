#pragma once
// The common constructor arguments of the model parts.  The application builds
// every process part with the same leading and trailing arguments; a part that
// needs more (irrigation table, tracer list, sub-step count, ...) takes them
// between the two groups or after the trailing one.
//
//   FLUMO_PART_PARAMS_HEAD  error argument ... multilayer land-use table
//   FLUMO_PART_PARAMS_TAIL  WriteAsciiGrids ... HRU list
//   FLUMO_PART_BASE(k, required)  forwards them to teilmodellklasse
#include <cstdint>

#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "frame/zonestat.h"

#define FLUMO_PART_PARAMS_HEAD                                                              \
    int32_t &error, cDiagStream *diagStream,                                                \
        [[maybe_unused]] statregistryrecord *statRegistry,                                  \
        [[maybe_unused]] int32_t statRegistryCount, const char *sectionName,                \
        double latitudeDeg, double longitudeDeg, double referenceMeridianDeg,               \
        double minToIntEnd, double xll, double yll, double cellSize, double nodataValue,    \
        const char *controlFileCopy, int32_t reportHours, int32_t outputListCount,          \
        int32_t *outputList, memorygrid *memoryGridTable, int32_t *zoneIndexOfCode,         \
        zonerecord *zoneRecords, columnrange *validColumns, int32_t zoneCount,              \
        int32_t largestZoneCode, int32_t gridCols, int32_t gridRows, int32_t bandFirstRow,  \
        int32_t bandLastRow, int64_t refHourValue, int64_t refDayValue,                     \
        int64_t refMonthValue, int64_t refYearValue, double timeShiftHours,                 \
        landuse_class *landuse,                                                             \
        soil_class *soil, multilayer_landuse_class *multilayerLanduse

#define FLUMO_PART_PARAMS_TAIL                                                                \
    bool writeAscii, bool writeDouble, const char *initialStateDirectory,                     \
        const char *defaultOutputDirectory, uint64_t *decompCounts,                          \
        processlist *decompFirst, processlist *decompSecond, int32_t spinUp, HRU *hrus

#define FLUMO_PART_BASE(initialSubSteps, sectionRequired)                                     \
    teilmodellklasse(diagStream, sectionName, controlFileCopy, 0, reportHours, latitudeDeg,   \
                     longitudeDeg, referenceMeridianDeg, minToIntEnd, xll, yll, cellSize,    \
                     nodataValue, outputListCount, outputList, memoryGridTable,              \
                     zoneIndexOfCode, zoneRecords, validColumns, zoneCount, largestZoneCode, \
                     gridCols, gridRows, bandFirstRow, bandLastRow, refHourValue,            \
                     refDayValue, refMonthValue, refYearValue, timeShiftHours, landuse,      \
                     soil, multilayerLanduse, writeAscii, writeDouble,                       \
                     initialStateDirectory, defaultOutputDirectory, decompCounts,            \
                     decompFirst, decompSecond, spinUp, hrus, initialSubSteps,               \
                     sectionRequired)

// Closes the control file that teilmodellklasse leaves open for a switched-on
// part, for parts that read nothing more from their section.
inline void CloseSectionFile(modelobject &part) {
    if (part.controlFile) std::fclose(part.controlFile);
    part.controlFile = nullptr;
}

// Ends the construction of a part that reads nothing more from its section:
// no error, and the section's control file closed.
inline void FinishSectionlessPart(modelobject &part, int32_t &error) {
    error = 0;
    CloseSectionFile(part);
}
