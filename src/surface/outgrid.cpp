// Output grids of the surface parts (see outgrid.h).
#include "surface/outgrid.h"

#include "frame/diagstrm.h"

namespace {

bool NameIsEmpty(const memorygrid& record) { return !record.name || record.name[0] == '\0'; }

}  // namespace

SurfaceOutputGrid RegisterSurfaceGrid(teilmodellklasse& part, const std::string& gridName,
                                      const char* path, int32_t writecode, double startValue,
                                      const std::string& fullMessage, double** data) {
    // The search starts at 1 because index 0 in a SurfaceOutputGrid means that no record is held.
    int32_t index = 1;
    while (index < kMemoryGridFull && !NameIsEmpty(part.memoryGrids[index])) index++;
    // With an empty fullMessage the full table is not reported here: index equals kMemoryGridFull
    // and goes on to RegisterGrid as it is.
    if (index >= kMemoryGridFull && !fullMessage.empty()) {
        *part.diag << fullMessage << "[end-entry]";
        throw static_cast<int>(kCodeNoFreeGrid);
    }
    SurfaceOutputGrid grid;
    const bool own = data == nullptr;
    if (own) {
        data = part.matrix(part.firstRow, part.lastRow, 1, part.ncols, part.nrows);
        // Without a zone grid every cell of the new matrix becomes nodata, whatever startValue is.
        for (int32_t r = part.firstRow; r <= part.lastRow; r++)
            for (int32_t c = 1; c <= part.ncols; c++)
                data[r][c] = part.zoneGridData && part.zoneGridData[r][c] != part.nodata
                                 ? startValue
                                 : part.nodata;
    }
    try {
        part.RegisterGrid(index, path, data, nullptr, 0, gridName.c_str(), writecode,
                          part.firstRow, part.lastRow);
    } catch (...) {
        // A matrix passed in by the caller is left alone on failure, so the caller still has to
        // free it; only one allocated above is released here.
        if (own) part.free_matrix(data, part.firstRow, part.lastRow, 1, part.ncols, part.nrows);
        throw;
    }
    grid.index = index;
    // From here on ReleaseSurfaceGrid frees the matrix, even one the caller supplied, so the
    // caller must not free it as well.
    grid.data = data;
    return grid;
}

void MakeSurfaceStatistic(teilmodellklasse& part, SurfaceOutputGrid& grid, char* fileName,
                          int32_t statcode, int32_t precision, const std::string& title,
                          const char* partName, statregistryrecord* registry,
                          int32_t registryCount) {
    // One element more than zoneCount, because record 0 is kept beside the zones 1..zoneCount.
    grid.zones = new zonestatrecord[part.zoneCount + 1];
    for (int32_t z = 0; z <= part.zoneCount; ++z)
        grid.zones[z] = zonestatrecord{0, 0, part.zoneRecords[z].zoneCode,
                                       part.zoneRecords[z].zoneShare, 0};
    int32_t result = 0;
    grid.statistic = new zonalstatistic(result, part.diag, registry, registryCount,
                                        part.relCellArea, part.nrows, part.ncols, grid.zones,
                                        part.zoneCount, statcode, precision, fileName,
                                        part.DefaultOutputDirectory, part.outputListCount,
                                        part.outputList);
    // Statistic and accumulators are already stored in grid at this point, so ReleaseSurfaceGrid
    // can still free them after the throw.
    if (result != 0) throw static_cast<int>(result);
    grid.statistic->WriteStatHeader(title.c_str(), partName, registry, registryCount);
}

void ReleaseSurfaceGrid(teilmodellklasse& part, SurfaceOutputGrid& grid, bool releaseRecords) {
    // The statistic goes before the accumulators, since it was built on the zones array and its
    // final write may still need them.
    if (grid.statistic) {
        if (releaseRecords) grid.statistic->DeleteStatistic();
        delete grid.statistic;
    }
    delete[] grid.zones;
    if (releaseRecords && grid.index > 0) part.ReleaseGrid(grid.index);
    if (grid.data)
        part.free_matrix(grid.data, part.firstRow, part.lastRow, 1, part.ncols, part.nrows);
    // Resetting the pointers and the index makes a second call for the same grid do nothing.
    grid = SurfaceOutputGrid();
}

std::string LayerFileName(const char* name, int k) {
    const std::string text = name ? name : "";
    // only a "." in the file name itself counts, not one in a directory
    const size_t slash = text.find_last_of('/');
    size_t dot = text.find_last_of('.');
    // For "out/v1.2/grid" the last dot is at 6 and the last slash at 8, so the dot is dropped and
    // layer 2 becomes "out/v1.2/grid_Layer_2"; "out/et.grd" gives "out/et_Layer_2.grd".
    if (dot != std::string::npos && slash != std::string::npos && dot < slash)
        dot = std::string::npos;
    const std::string head = dot == std::string::npos ? text : text.substr(0, dot);
    const std::string tail = dot == std::string::npos ? "" : text.substr(dot);
    return head + "_Layer_" + std::to_string(k) + tail;
}
