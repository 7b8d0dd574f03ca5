#include "meteo/precicorr.h"

namespace {
const char kPrecipitationCorrectionName[] = "precipitation_correction";
}

precicorrclass::precicorrclass(int32_t& error, cDiagStream* diagStream, meteointerpol**,
                               char**, const char* controlFileCopy, double xll, double yll,
                               double cellSize, double nodataValue, int32_t, int32_t,
                               memorygrid* memoryGridTable, columnrange* columns,
                               int32_t gridCols, int32_t gridRows, int32_t bandFirstRow,
                               int32_t bandLastRow, landuse_class* landuse,
                               multilayer_landuse_class* multilayerLanduse, bool writeAscii,
                               bool writeDouble, const char* initialStateDirectory,
                               const char* defaultOutputDirectory, uint64_t* decompCounts,
                               processlist* decompFirst, processlist* decompSecond, int32_t spinUp,
                               HRU* hrus)
    : modelobject(diagStream, controlFileCopy, 0, writeAscii, writeDouble,
                  initialStateDirectory, defaultOutputDirectory, decompCounts, decompFirst,
                  decompSecond, spinUp, hrus) {
    error = 0;
    try {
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
    } catch (int code) {
        error = code;
    }
}

void precicorrclass::DeleteModule() { modelobject::DeleteModule(); }
void precicorrclass::SetMaxElevation(double elevation) { maxElevation = elevation; }
void precicorrclass::CorrectStations() {}
void precicorrclass::CorrectGrid() {}
