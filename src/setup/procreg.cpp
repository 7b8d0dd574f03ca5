// defaultini: the division of the model area among process instances, recorded
// in the grids "MPIRegions", "MPIHelper" and "MPIHalo".  This program runs as
// one instance, so every model-area cell belongs to instance 0.
#include <cmath>
#include <cstdlib>
#include <string>

#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "setup/defltuzr.h"

namespace {
constexpr int32_t kSiteBuffers = 1;
constexpr double kQuotaRounding = 0.4999;
constexpr const char* kRiverLinks = "river_links";

// Neighbour offsets (row, column): above left, above, above right, right,
// below right, below, below left, left.
constexpr int kNeighbourRow[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
constexpr int kNeighbourCol[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
}  // namespace

void defaultini::MakeMPIRegions(uint64_t*& cellCounts, processlist*& list1, processlist*& list2,
                                int32_t& bandFirstRow, int32_t& bandLastRow) {
    // 1. the row band
    bandFirstRow = 1;
    bandLastRow = nrows;

    // 2. the three grids, each in the first free record (consecutive records
    // behind the listed grids)
    char* emptyPath = static_cast<char*>(alloc_buffer(kPathBufferSize, kSiteBuffers));
    auto createGrid = [&](int32_t& index, const char* gridName, double value) {
        index = FirstFreeRecord();
        if (index == kMemoryGridFull) {
            std::free(emptyPath);
            ReportFatal(("FATAL: when trying to create MPI-Regions: no free grid found in memory (at "
                   "position " + std::to_string(kMemoryGridFull) + ")").c_str(),
                  kCodeTableFull);
        }
        RegisterGrid(index, emptyPath, nullptr, nullptr, 0, gridName, 0, 1, nrows);
        NoteSetupRecord(index);
        double** data = matrix(1, nrows, 1, ncols, nrows);
        for (int32_t r = 1; r <= nrows; ++r)
            for (int32_t c = 1; c <= ncols; ++c) data[r][c] = value;
        memoryGrids[index].data = data;
        ++standardGridCount;
        return data;
    };
    mpiRegionsData = createGrid(mpiRegionsIndex, "MPIRegions", nodata);
    mpiHelperData = createGrid(mpiHelperIndex, "MPIHelper", 0.0);
    mpiHaloData = createGrid(mpiHaloIndex, "MPIHalo", nodata);
    std::free(emptyPath);

    // 3. model-area cells: river cells and regular cells
    const int32_t riverIndex = FindGrid(kRiverLinks, true);
    double** riverLinks = riverIndex > 0 ? memoryGrids[riverIndex].data : nullptr;
    auto isModelCell = [&](int32_t r, int32_t c) { return zoneGridData[r][c] > nodata; };
    auto isRiverCell = [&](int32_t r, int32_t c) {
        return riverLinks && riverLinks[r][c] > 0;
    };
    uint64_t regular = 0, river = 0;
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c) {
            if (!isModelCell(r, c)) continue;
            if (isRiverCell(r, c)) ++river;
            else ++regular;
        }
    *diag << "MPI regular cells: " << static_cast<unsigned long>(regular)
          << "\nMPI river cells: " << static_cast<unsigned long>(river) << "[end-entry]";

    // 4. quota per instance (equal shares)
    cellCounts = static_cast<uint64_t*>(
        alloc_buffer(static_cast<int32_t>((processCount + 1) * sizeof(uint64_t)), kSiteBuffers));
    const uint64_t total = regular + river;
    uint64_t assigned = 0;
    for (int32_t i = 0; i < processCount - 1; ++i) {
        cellCounts[i] = static_cast<uint64_t>(
            std::floor(static_cast<double>(total) / processCount + kQuotaRounding));
        assigned += cellCounts[i];
    }
    cellCounts[processCount - 1] = total - assigned;
    for (int32_t i = 0; i < processCount; ++i)
        *diag << "MPI num cells: " << static_cast<unsigned long>(cellCounts[i])
              << " for instance: " << static_cast<int>(i) << "[end-entry]";

    // 5. deal the cells out, regular cells from the last instance downwards
    int32_t owner = processCount - 1;
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c) {
            if (!isModelCell(r, c)) continue;
            mpiRegionsData[r][c] = isRiverCell(r, c) ? 0 : owner;
            if (cellCounts[owner] > 0) --cellCounts[owner];
            if (cellCounts[owner] == 0 && owner > 0) --owner;
        }

    // 6. run-length description of every row; runs that do not fit into the
    // row's ncols slots are left out
    const int32_t maxRuns = ncols / 2;
    for (int32_t r = 1; r <= nrows; ++r) {
        double* helper = mpiHelperData[r];
        double previous = nodata;
        int32_t run = 0;
        bool cut = false;
        for (int32_t c = 1; c <= ncols; ++c) {
            const double value = mpiRegionsData[r][c];
            if (value != previous) {
                ++run;
                previous = value;
                if (run > maxRuns) {
                    cut = true;
                    break;
                }
                helper[2 * run - 1] = value;
            }
            helper[2 * run] += 1;
        }
        if (cut)
            *diag << "WARNING: row " << static_cast<int>(r)
                  << " of MPIRegions changes its value more often than MPIHelper can describe; "
                     "its description ends after " << static_cast<int>(maxRuns) << " runs"
                  << "[end-entry]";
    }

    // 7. halo: cells of other instances next to cells of this one
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c) {
            const double own = mpiRegionsData[r][c];
            if (own != processNumber) continue;
            for (int k = 0; k < 8; ++k) {
                const int32_t nr = r + kNeighbourRow[k], nc = c + kNeighbourCol[k];
                if (nr < 1 || nr > nrows || nc < 1 || nc > ncols) continue;
                const double other = mpiRegionsData[nr][nc];
                if (other != own && other != nodata) mpiHaloData[nr][nc] = other;
            }
        }

    // 8. recount the cells of every instance
    for (int32_t i = 0; i < processCount; ++i) cellCounts[i] = 0;
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c)
            if (isModelCell(r, c) && mpiRegionsData[r][c] > nodata)
                ++cellCounts[static_cast<int32_t>(mpiRegionsData[r][c])];

    // 9. the two lists stay empty
    list1 = static_cast<processlist*>(alloc_buffer(sizeof(processlist), kSiteBuffers));
    list2 = static_cast<processlist*>(alloc_buffer(sizeof(processlist), kSiteBuffers));
}
