// defaultini: the static grids derived at set-up: cell sizes and relative cell
// areas, cell coordinates, slope and aspect, the largest elevation and the
// optional glacier grid.
#include "setup/derivgrd.h"

#include <cmath>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "setup/defltuzr.h"

namespace {
constexpr int32_t kCodeCellSize = 66;
// Record 1 of the memory-grid table is the zone grid; its path is the source from which the file
// names of the derived cell size, area and coordinate grids are formed.
constexpr int32_t kZoneGridRecord = 1;
// Largest relative difference between the relative cell area and the product
// of the cell sizes.
constexpr double kCellAreaTolerance = 1e-5;
constexpr double kQuarterTurn = 90.0;
constexpr double kHalfTurn = 180.0;
// Two sweeps, because a cell with no valid neighbour in the first one may border a cell that the
// same sweep fills later, for instance in the row below. The second sweep can then fill it.
constexpr int kFillSweeps = 2;
// Read in pairs with kNeighbourCol: entry k of both arrays gives one of the eight surrounding
// cells, and the pair (0, 0) of the centre is left out.
constexpr int kNeighbourRow[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int kNeighbourCol[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
}  // namespace

// Takes central differences over two cell widths, so the elevation of the cell itself plays no
// part. Both results are in degrees; the aspect is the downhill direction, counted clockwise from
// north.
void SlopeAndAspect(double north, double west, double east, double south, double cellsize,
                    double& slope, double& aspect) {
    const double dx = (east - west) / (2 * cellsize);
    const double dy = (north - south) / (2 * cellsize);
    // Flat ground has no downhill direction. It gets aspect 0, the same value as a north-facing
    // slope, so only the slope of 0 tells the two apart.
    if (dx == 0 && dy == 0) {
        slope = 0;
        aspect = 0;
        return;
    }
    slope = std::atan(std::sqrt(dx * dx + dy * dy)) * kDegreesPerRadian;
    // The arctangent covers half a circle, so the sign of dx chooses the side. Ground rising to
    // the east (dx > 0, dy = 0) gives 180 - 0 + 90 = 270, facing west; dx = dy > 0 gives 180 - 45
    // + 90 = 225. With dx = 0 the division is impossible and only south (180) or north (0) remain.
    if (dx != 0)
        aspect = kHalfTurn - std::atan(dy / dx) * kDegreesPerRadian + kQuarterTurn * dx / std::fabs(dx);
    else
        aspect = dy > 0 ? kHalfTurn : 0;
}

// ---------------------------------------------------------------------------
// cell sizes

void defaultini::CheckCellSizes() {
    const char* zonePath = memoryGrids[kZoneGridRecord].path;
    // each created grid takes the first free record (consecutive records
    // behind the listed grids)
    auto create = [&](const char* gridName, const char* suffix, int32_t& index) {
        return CreateDerivedGridInFreeRecord(index, gridName, zonePath, suffix, suffix);
    };

    // 1. the two cell sizes, supplied or created
    cellSizeXIndex = FindGrid("CellSizeX");
    // The flag must be taken before create runs, since create stores the new record in the same
    // index and the grid would then look supplied.
    cellSizeXSupplied = cellSizeXIndex > 0;
    cellSizeXData = cellSizeXSupplied ? memoryGrids[cellSizeXIndex].data
                                      : create("CellSizeX", ".$csx", cellSizeXIndex);
    cellSizeYIndex = FindGrid("CellSizeY");
    cellSizeYSupplied = cellSizeYIndex > 0;
    cellSizeYData = cellSizeYSupplied ? memoryGrids[cellSizeYIndex].data
                                      : create("CellSizeY", ".$csy", cellSizeYIndex);

    // 2. the relative cell area
    relCellAreaSupplied = relCellAreaData != nullptr;
    // A matrix that is already set counts as supplied, and its record must then exist under the
    // name RelCellArea.
    if (relCellAreaSupplied) {
        relCellAreaIndex = RequireGrid("RelCellArea");
    } else {
        relCellAreaData = create("RelCellArea", ".$rca", relCellAreaIndex);
        // With neither size given, an area of 1 in each model cell makes the square root in step 3
        // return the regular cell size. If one size is given, the area is computed cell by cell in
        // step 3 instead.
        if (!cellSizeXSupplied && !cellSizeYSupplied)
            for (int32_t r = 1; r <= nrows; ++r)
                for (int32_t c = 1; c <= ncols; ++c)
                    relCellAreaData[r][c] = zoneGridData[r][c] != nodata ? 1.0 : nodata;
    }
    *diag << "Checking cell sizes for variable Cells..." << "[end-entry]";

    // 3. complete and check cell by cell
    const double cellArea = cellsize * cellsize;
    double** sizeX = cellSizeXData;
    double** sizeY = cellSizeYData;
    double** relArea = relCellAreaData;
    // Reports the cell and its file, then throws, so the divisions by a supplied size further down
    // are not reached with a zero.
    auto zeroSize = [&](const char* direction, int32_t r, int32_t c, int32_t index) {
        *diag << "FATAL: cell size in " << direction << " direction is zero at row "
              << static_cast<int>(r) << ", column " << static_cast<int>(c)
              << ",\nread from file " << memoryGrids[index].path << "\n" << "[end-entry]";
        throw static_cast<int>(kCodeCellSize);
    };
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c) {
            // Outside the zone grid all three matrices are set to nodata, supplied ones included,
            // so they share one model domain in memory.
            if (zoneGridData[r][c] == nodata) {
                sizeX[r][c] = sizeY[r][c] = relArea[r][c] = nodata;
                continue;
            }
            if (cellSizeXSupplied) {
                if (sizeX[r][c] == 0) zeroSize("x", r, c, cellSizeXIndex);
                if (!cellSizeYSupplied) {
                    if (relCellAreaSupplied) {
                        // Solves x * y = relative area * regular area for y. With cellsize 100,
                        // relative area 0.5 and x = 50, y is 0.5 * 10000 / 50 = 100.
                        sizeY[r][c] = relArea[r][c] * cellArea / sizeX[r][c];
                    } else {
                        // only the x size is given: the y size is the regular one
                        sizeY[r][c] = cellsize;
                        // With cellsize 100 and x = 80 the y size is 100, and the relative area
                        // becomes 80 * 100 / 10000 = 0.8.
                        relArea[r][c] = sizeX[r][c] * sizeY[r][c] / cellArea;
                    }
                } else if (!relCellAreaSupplied) {
                    relArea[r][c] = sizeX[r][c] * sizeY[r][c] / cellArea;
                } else {
                    // All three grids are supplied, so nothing is derived and they must agree.
                    // With cellsize 100, x = 100 and y = 50 the product is 0.5; a supplied area of
                    // 0.50002 is off by 0.00002 and ends the run.
                    const double product = sizeX[r][c] * sizeY[r][c] / cellArea;
                    if (std::fabs(relArea[r][c] - product) > kCellAreaTolerance) {
                        *diag << "FATAL: Cell size Y (" << sizeY[r][c] << ", from "
                              << memoryGrids[cellSizeYIndex].path << ") times\ncell size X ("
                              << sizeX[r][c] << ", from " << memoryGrids[cellSizeXIndex].path
                              << ") \ndivided by the mean cell area is " << product
                              << " and differs from \nthe relative grid cell size "
                              << relArea[r][c] << " (from " << memoryGrids[relCellAreaIndex].path
                              << ") by more than 0.001%\n" << "[end-entry]";
                        throw static_cast<int>(kCodeCellSize);
                    }
                }
            } else if (cellSizeYSupplied) {
                if (sizeY[r][c] == 0) zeroSize("y", r, c, cellSizeYIndex);
                if (relCellAreaSupplied) {
                    // Mirror of the case with only x and the area: the supplied area and y size
                    // fix the x size.
                    sizeX[r][c] = relArea[r][c] * cellArea / sizeY[r][c];
                } else {
                    // only the y size is given: the x size is the regular one
                    sizeX[r][c] = cellsize;
                    relArea[r][c] = sizeX[r][c] * sizeY[r][c] / cellArea;
                }
            } else {
                // Without any size grid the cell is taken as a square of the given area: cellsize
                // 100 and relative area 0.25 give sqrt(2500) = 50 for both sides.
                sizeX[r][c] = sizeY[r][c] = std::sqrt(cellArea * relArea[r][c]);
            }
        }

    // 4. write what was created
    if (!relCellAreaSupplied) WriteDerivedGridOnce(relCellAreaIndex);
    // Each write depends on its supplied flag, so the files of supplied grids are not rewritten
    // here.
    if (!cellSizeXSupplied) WriteDerivedGridOnce(cellSizeXIndex);
    if (!cellSizeYSupplied) WriteDerivedGridOnce(cellSizeYIndex);
}

// ---------------------------------------------------------------------------
// coordinates of the cells' lower-left corners

void defaultini::MakeCoordinateGrids() {
    const char* zonePath = memoryGrids[kZoneGridRecord].path;
    coordXData = CreateDerivedGridInFreeRecord(coordXIndex, "CoordX", zonePath, ".$cx", ".$cx");
    coordYData = CreateDerivedGridInFreeRecord(coordYIndex, "CoordY", zonePath, ".$cy", ".$cy");
    double** x = coordXData;
    double** y = coordYData;

    // 1. regular corners
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c) {
            // Row 1 is the northern edge and row nrows the southern one, so y falls as r grows.
            // With 3 rows and cellsize 100, row 1 starts at yllcorner + 200 and row 3 at
            // yllcorner.
            x[r][c] = xllcorner + (c - 1) * cellsize;
            y[r][c] = yllcorner + (nrows - r) * cellsize;
        }

    // 2. accumulated from the cell sizes
    if (relCellAreaData) {
        // Cells without a size above nodata count with the regular width. This lets the sums below
        // run across cells outside the model domain, and it is why nodata is put into the
        // coordinates only afterwards.
        auto width = [&](int32_t r, int32_t c) {
            return cellSizeXData && cellSizeXData[r][c] > nodata ? cellSizeXData[r][c] : cellsize;
        };
        auto height = [&](int32_t r, int32_t c) {
            return cellSizeYData && cellSizeYData[r][c] > nodata ? cellSizeYData[r][c] : cellsize;
        };
        // The bottom row accumulates from its first valid column, which keeps its regular x. When
        // there is no such column, the whole row keeps the regular corners.
        const int32_t firstValid = validColumns ? validColumns[nrows].first : 0;
        if (firstValid >= 1)
            for (int32_t c = firstValid; c < ncols; ++c) x[nrows][c + 1] = x[nrows][c] + width(nrows, c);
        // Goes from south to north because each y is the corner of the cell below plus that cell's
        // height; the bottom row keeps yllcorner. Heights of 50 in row nrows and 80 above it put
        // the next two rows at yllcorner + 50 and + 130.
        for (int32_t r = nrows - 1; r >= 1; --r) {
            x[r][1] = xllcorner;
            for (int32_t c = 1; c < ncols; ++c) x[r][c + 1] = x[r][c] + width(r, c);
            for (int32_t c = 1; c <= ncols; ++c) y[r][c] = y[r + 1][c] + height(r + 1, c);
        }
    }

    // 3. nodata outside the model domain
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c)
            if (zoneGridData[r][c] == nodata) x[r][c] = y[r][c] = nodata;

    WriteDerivedGridOnce(coordXIndex);
    WriteDerivedGridOnce(coordYIndex);
}

// ---------------------------------------------------------------------------
// slope and aspect

void defaultini::FillFromNeighbours(int32_t row, int32_t col, double** grid) {
    double sum = 0;
    int count = 0;
    for (int k = 0; k < 8; ++k) {
        const int32_t r = row + kNeighbourRow[k], c = col + kNeighbourCol[k];
        // The bounds are tested before the grid is read, so the function also works for border and
        // corner cells.
        if (r < 1 || r > nrows || c < 1 || c > ncols || grid[r][c] == nodata) continue;
        sum += grid[r][c];
        ++count;
    }
    // The mean is stored in place, so cells visited later in the same sweep use it. Without a
    // valid neighbour the cell keeps its value.
    if (count > 0) grid[row][col] = sum / count;
}

// Supplied slope and aspect grids are used as they are, and only a missing one is created,
// computed, filled and written. Without an elevation model nothing is made and the slope and
// aspect members stay as they were.
void defaultini::make_Slope_and_Aspect() {
    // 1. the elevation model and what is supplied
    elevationIndex = FindGrid("[elevation_model]");
    if (elevationIndex == 0) return;
    slopeAspectIndex = FindGrid("slope_aspect");
    slopeAngleIndex = FindGrid("slope_angle");
    // The matrices are linked before the early return below, so supplied grids are reachable even
    // when nothing has to be calculated.
    if (slopeAspectIndex > 0) slopeAspectData = memoryGrids[slopeAspectIndex].data;
    if (slopeAngleIndex > 0) slopeAngleData = memoryGrids[slopeAngleIndex].data;
    if (slopeAspectIndex > 0 && slopeAngleIndex > 0) return;

    // 2. create the missing grids
    const char* elevationPath = memoryGrids[elevationIndex].path;
    char path[kPathBufferSize];
    // Both flags are fixed here because the indexes they test are overwritten once records are
    // assigned.
    const bool makeSlope = slopeAngleIndex == 0;
    const bool makeAspect = slopeAspectIndex == 0;
    if (makeSlope) {
        slopeAngleIndex = FirstFreeRecord();
        if (slopeAngleIndex == kMemoryGridFull)
            ReportFatal(("FATAL: no free grid found in memeory (at position " +
                   std::to_string(kMemoryGridFull) + ")").c_str(),
                  kCodeTableFull);
        FormDerivedPath(elevationPath, ".$sl", ".$sl", path);
        slopeAngleData = CreateDerivedGrid(slopeAngleIndex, path, "slope_angle");
    }
    if (makeAspect) {
        // Searched only after the slope grid is registered; a search made earlier would return the
        // same free record for both grids.
        slopeAspectIndex = FirstFreeRecord();
        if (slopeAspectIndex == kMemoryGridFull)
            ReportFatal(("FATAL: no free grid left (at position " + std::to_string(kMemoryGridFull) +
                   ")\n").c_str(),
                  kCodeTableFull);
        FormDerivedPath(elevationPath, ".$ex", ".$ex", path);
        slopeAspectData = CreateDerivedGrid(slopeAspectIndex, path, "slope_aspect");
    }
    *diag << "calculating the lokal topography (aspect, slope ...).. " << "[end-entry]";

    // 3. and 4. border cells nodata, inner cells from their four neighbours
    double** z = memoryGrids[elevationIndex].data;
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = 1; c <= ncols; ++c) {
            double slope = nodata, aspect = nodata;
            // Tested first in the condition below, so that the four neighbour reads stay inside
            // rows 1..nrows and columns 1..ncols.
            const bool inner = r > 1 && r < nrows && c > 1 && c < ncols;
            if (inner && z[r - 1][c] != nodata && z[r][c - 1] != nodata &&
                z[r][c + 1] != nodata && z[r + 1][c] != nodata)
                SlopeAndAspect(z[r - 1][c], z[r][c - 1], z[r][c + 1], z[r + 1][c], cellsize,
                               slope, aspect);
            if (makeSlope) slopeAngleData[r][c] = slope;
            if (makeAspect) slopeAspectData[r][c] = aspect;
        }

    // 5. gaps inside the elevation model from the neighbours
    for (int sweep = 0; sweep < kFillSweeps; ++sweep)
        for (int32_t r = 1; r <= nrows; ++r)
            for (int32_t c = 1; c <= ncols; ++c) {
                // Only cells with an elevation are filled, so slope and aspect do not spread
                // beyond the elevation model. This is also how its border cells, left at nodata
                // above, get their values.
                if (z[r][c] == nodata) continue;
                if (makeAspect && slopeAspectData[r][c] == nodata)
                    FillFromNeighbours(r, c, slopeAspectData);
                if (makeSlope && slopeAngleData[r][c] == nodata)
                    FillFromNeighbours(r, c, slopeAngleData);
            }

    // 6. write what was created
    if (makeAspect) WriteDerivedGridOnce(slopeAspectIndex);
    if (makeSlope) WriteDerivedGridOnce(slopeAngleIndex);
}

// ---------------------------------------------------------------------------
// maxima and the glacier grid

double defaultini::GridMaximum(int32_t index) {
    // The search starts at nodata and takes only larger values, so it relies on nodata lying below
    // the real data. The result is nodata when the matrix or the column ranges are missing or no
    // cell exceeds it.
    double** data = memoryGrids[index].data;
    double maximum = nodata;
    if (!data || !validColumns) return maximum;
    for (int32_t r = 1; r <= nrows; ++r)
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; ++c)
            if (c >= 1 && data[r][c] > maximum) maximum = data[r][c];
    return maximum;
}

// Returns the stored member without scanning a grid; it is 0 until maxElevation has been set.
double defaultini::GetMaxElevation() { return maxElevation; }

// The glacier grid is optional: when no record is named ice_firn, only an INFO message is written
// and iceFirnData stays unchanged. The search ends at the first record without a path, so it
// relies on the records being filled without gaps.
void defaultini::check_ice_firn_grid() {
    // Declared outside the loop because the message after it reports the position where the search
    // stopped.
    int32_t r = 1;
    for (; r < kMemoryGridFull && memoryGrids[r].path; ++r) {
        if (memoryGrids[r].name && std::strcmp(memoryGrids[r].name, "ice_firn") == 0) {
            iceFirnData = memoryGrids[r].data;
            return;
        }
    }
    *diag << "INFO: ice-grid not found in memory (at position " << static_cast<int>(r) << ")"
          << "[end-entry]";
}
