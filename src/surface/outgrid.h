#pragma once
// Output grids of the surface parts: a grid in the memory-grid table with
// its zone statistic, registered in a free record, and released again.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/teilmod.h"
#include "frame/zonestat.h"

struct SurfaceOutputGrid {
    int32_t index = 0;                     // memory-grid record, 0 when none
    double** data = nullptr;               // owned by the part
    zonalstatistic* statistic = nullptr;   // owned, may be null
    zonestatrecord* zones = nullptr;       // owned accumulators of the statistic
};

// Enters a grid into the first memory-grid record without a name.  Every
// grid searches its own record, so that a record another part holds is
// never overwritten.  The grid is data when given (the part's own matrix),
// else a new matrix with startValue in the cells of the model area and
// nodata elsewhere.  With no record free: fullMessage (when not empty) and
// code 12, else the limit of modelobject::RegisterGrid.
SurfaceOutputGrid RegisterSurfaceGrid(teilmodellklasse& part, const std::string& gridName,
                                      const char* path, int32_t writecode, double startValue,
                                      const std::string& fullMessage, double** data = nullptr);

// Creates the grid's zone statistic with accumulators from the part's zone
// table and writes its header; a statistic's failure code is thrown.
void MakeSurfaceStatistic(teilmodellklasse& part, SurfaceOutputGrid& grid, char* fileName,
                          int32_t statcode, int32_t precision, const std::string& title,
                          const char* partName, statregistryrecord* registry,
                          int32_t registryCount);

// Adds a cell's value to the grid's statistic when that is active.
inline void AddToSurfaceStatistic(SurfaceOutputGrid& grid, int32_t row, int32_t col,
                                  int32_t zone, double value, double weight) {
    if (grid.statistic && grid.statistic->IsActive())
        grid.statistic->AddZoneValue(row, col, zone, value, weight);
}
inline void StartSurfaceStatistic(SurfaceOutputGrid& grid) {
    if (grid.statistic) grid.statistic->StartStatStep();
}
inline void FinishSurfaceStatistic(SurfaceOutputGrid& grid, int64_t y, int64_t m, int64_t d,
                                   int64_t h) {
    if (grid.statistic && grid.statistic->IsActive()) grid.statistic->FinishStatStep(y, m, d, h);
}
inline void FlushSurfaceStatistic(SurfaceOutputGrid& grid) {
    if (grid.statistic) grid.statistic->WriteStatBuffer();
}

// Frees the statistic (with releaseRecords after its final write), the
// accumulators and the grid; with releaseRecords also the memory-grid record.
void ReleaseSurfaceGrid(teilmodellklasse& part, SurfaceOutputGrid& grid, bool releaseRecords);

// The path buffers of a part's file and statistic names: allocated at
// set-up (site is the allocation site reported on failure), freed and
// cleared at teardown.
template <size_t N>
void AllocateNameBuffers(teilmodellklasse& part, const std::array<char**, N>& buffers,
                         int32_t site) {
    for (char** b : buffers) *b = static_cast<char*>(part.alloc_buffer(kPathBufferSize, site));
}
template <size_t N>
void FreeNameBuffers(const std::array<char**, N>& buffers) {
    for (char** b : buffers) {
        std::free(*b);
        *b = nullptr;
    }
}

// The name of layer k >= 1 of an output file: the text before the last "."
// of the file name, "_Layer_", k and the text from that "." on; a file name
// without "." gets "_Layer_" and k appended.
std::string LayerFileName(const char* name, int k);
