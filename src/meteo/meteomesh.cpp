// meteointerpol: the station mesh of methods 5 to 8 - look-up stations of
// the bilinear methods, the spline mesh and the spline fields of a step.
#include <algorithm>
#include <deque>

#include "frame/diagstrm.h"
#include "meteo/bilinear.h"
#include "meteo/meteoint.h"
#include "meteo/stationmesh.h"

namespace {
// Corners of a cell in the look-up grids.
enum Corner { kNE = 0, kNW = 1, kSW = 2, kSE = 3, kCorners = 4 };
}  // namespace

// The table is flat: four corner entries per cell, ncols + 1 cells per row because columns count
// from 1, and rows counted from firstRow. With ncols = 10, the kSW entry of column 3 in row
// firstRow + 2 is (2 * 11 + 3) * 4 + 2 = 102. A row outside firstRow to lastRow falls outside the
// table.
size_t meteointerpol::LookupIndex(int32_t row, int32_t col, int corner) const {
    return (static_cast<size_t>(row - firstRow) * (ncols + 1) + col) * kCorners + corner;
}

// Picks the four surrounding stations of each cell ahead of the steps, so that BilinearValue only
// has to look them up. Stations and cell centres are compared in the rotated frame, and each
// station file gets its own table because its stations may lie elsewhere.
void meteointerpol::ChooseLookupStations() {
    if (Method != kMethodBilinear && Method != kMethodBilinearRegression) return;
    *diag << "choosing look-up-stations...";
    for (int f = 0; f < StationFileCount; ++f) {
        MeshNeighbours mesh;
        mesh.n = StationCount[f];
        mesh.x = StationXRot[f];
        mesh.y = StationYRot[f];
        mesh.spacingX = MeanDistanceX;
        mesh.spacingY = MeanDistanceY;
        mesh.tolerance = MeshTolerance;
        std::vector<int>& lookup = LookupStations[f];
        // Cells skipped below keep 0 in all four corners, which is no station number since
        // stations count from 1.
        lookup.assign(static_cast<size_t>(lastRow - firstRow + 1) * (ncols + 1) * kCorners, 0);
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            for (int32_t col = validColumns[row].first; col <= validColumns[row].last; ++col) {
                // Cells of the model area and of this process's region.
                if (ZoneGrid[row][col] == nodata) continue;
                if (processGrid1 != nullptr && processGrid1[row][col] != processNumber) continue;
                const LookupCorners c = ChooseCorners(mesh, CellX[row][col], CellY[row][col]);
                lookup[LookupIndex(row, col, kNE)] = c.ne;
                lookup[LookupIndex(row, col, kNW)] = c.nw;
                lookup[LookupIndex(row, col, kSW)] = c.sw;
                lookup[LookupIndex(row, col, kSE)] = c.se;
            }
            *diag << ".";
        }
        *diag << "[end-entry]";
    }
}

// Blends the corner stations of the cell at the place x, y, which must be given in the rotated
// frame like the stations. Row and col only select the corners, so they must lie within the
// table's rows.
double meteointerpol::BilinearValue(int f, int32_t row, int32_t col, double* scratch, double x,
                                    double y, unsigned char* faults) const {
    LookupCorners c;
    const std::vector<int>& lookup = LookupStations[f];
    if (!lookup.empty()) {
        c.ne = lookup[LookupIndex(row, col, kNE)];
        c.nw = lookup[LookupIndex(row, col, kNW)];
        c.sw = lookup[LookupIndex(row, col, kSW)];
        c.se = lookup[LookupIndex(row, col, kSE)];
    }
    double v;
    if (BilinearBlend(c, StationXRot[f], StationYRot[f], StationValues[f], StationNodata, x, y,
                      v)) {
        return v;
    }
    // Without a blend the distance weighting takes over. Only a caller that passes faults also
    // gets the search beyond the radius; with a null pointer an invalid result is returned as it
    // is.
    const double idw = IdwAnisotropicValue(f, scratch, x, y);
    if (faults == nullptr || !IsInvalidResult(idw)) return idw;
    return BeyondRadiusValue(f, x, y, *faults);
}

// Orders the stations of file 0 into a rectangular mesh and builds the splines on it. It has to
// run before SplineFields, which applies the same station numbers to every file, so a second file
// must list its stations in the same order.
void meteointerpol::StationsToSplineGrid() {
    if (Method != kMethodSpline && Method != kMethodSplineRegression) return;
    const int n = StationCount[0];
    MeshNeighbours mesh;
    mesh.n = n;
    mesh.x = StationXRot[0];
    mesh.y = StationYRot[0];
    mesh.spacingX = MeanDistanceX;
    mesh.spacingY = MeanDistanceY;
    mesh.tolerance = MeshTolerance;

    // 1.-2. Columns: from the free station farthest west, south and then
    //       north along the mesh.
    std::vector<int> freeStation(n + 1, 1);
    // Number 0 means no station, both as a neighbour and as a start, and so is not free.
    freeStation[0] = 0;
    std::vector<std::deque<int>> columns;
    while (AnyNonZero(freeStation.data(), n)) {
        int start = 0;
        // Each pass takes at least the start station, so the outer loop ends. Of stations with
        // equal x the one with the lowest number starts the column.
        for (int k = 1; k <= n; ++k) {
            if (freeStation[k] && (start == 0 || mesh.x[k] < mesh.x[start])) start = k;
        }
        std::deque<int> column;
        // Southern neighbours go to the back and northern ones to the front, so the column runs
        // from north to south: start 4 with 7 to its south and 2 to its north gives 2, 4, 7. The
        // test for a free station keeps any station from entering two columns.
        for (int k = start; k != 0 && freeStation[k]; k = mesh.South(k)) {
            freeStation[k] = 0;
            column.push_back(k);
        }
        for (int k = mesh.North(start); k != 0 && freeStation[k]; k = mesh.North(k)) {
            freeStation[k] = 0;
            column.push_front(k);
        }
        columns.push_back(column);
    }

    // 3. Every column as long as the first.
    for (const std::deque<int>& column : columns) {
        // The matrices below are filled up to the length of the first column, so a shorter one
        // would be read past its end. Columns of 5, 5 and 4 stations are refused at the third.
        if (column.size() != columns[0].size()) {
            Fatal(kStationMeshError,
                  "FATAL: Error converting the station coordinates into a grid:\nThe actual "
                  "version of Flumo-KPX accepts only station meshs\nwith an equal number of "
                  "more or less equally spaced stations\nin each column, whereas the total "
                  "number of both, rows \nand columns, are each virtually unlimited\n");
        }
    }

    // 4. The mesh matrices; row 1 is the north of every column.
    MeshRows = columns.empty() ? 0 : static_cast<int>(columns[0].size());
    MeshColumns = static_cast<int>(columns.size());
    // Row 0 and column 0 are left unused so that indices start at 1; 4 rows and 3 columns take 5 *
    // 4 = 20 entries.
    const size_t size = static_cast<size_t>(MeshRows + 1) * (MeshColumns + 1);
    for (std::vector<double>* m :
         {&MeshStationIndex, &MeshX, &MeshY, &MeshValues, &MeshSecondDerivatives}) {
        m->assign(size, 0.0);
    }
    for (int c = 1; c <= MeshColumns; ++c) {
        for (int r = 1; r <= MeshRows; ++r) {
            const int k = columns[c - 1][r - 1];
            MeshAt(MeshStationIndex, r, c) = k;
            MeshAt(MeshX, r, c) = mesh.x[k];
            MeshAt(MeshY, r, c) = mesh.y[k];
        }
    }

    // 5. The second field of method 8.
    if (Method == kMethodSplineRegression) {
        SecondSplineGrid = matrix(firstRow, lastRow, 1, ncols, nrows);
    }

    // 6. The splines.  Station values below -N are missing on the mesh.
    SplineGridShape shape;
    shape.meshRows = MeshRows;
    shape.meshColumns = MeshColumns;
    shape.meshX = MeshX.data();
    shape.meshY = MeshY.data();
    shape.cellX = CellX;
    shape.cellY = CellY;
    shape.zoneGrid = ZoneGrid;
    shape.firstRow = firstRow;
    shape.lastRow = lastRow;
    shape.ncols = ncols;
    shape.cellsize = cellsize;
    shape.gridNodata = nodata;
    shape.meshNodata = InvalidMarker();
    Splines = std::make_unique<TSplines>(shape, diag, name);
}

// Makes the raw spline fields of a step from the current station values; the mesh geometry stays
// as it was built. The value and derivative matrices are shared by the files, so both spline
// passes of one file must be done before the next file fills them.
void meteointerpol::SplineFields() {
    for (int f = 0; f < StationFileCount; ++f) {
        for (int r = 1; r <= MeshRows; ++r) {
            for (int c = 1; c <= MeshColumns; ++c) {
                const int k = static_cast<int>(MeshAt(MeshStationIndex, r, c));
                MeshAt(MeshValues, r, c) = StationValues[f][k];
            }
        }
        Splines->SplineAlongColumns(MeshValues.data(), MeshSecondDerivatives.data());
        // Uses the second derivatives of the column pass, which must therefore come first. File 0
        // goes to the result grid, a further one to the field allocated for method 8.
        Splines->SplineToGrid(MeshValues.data(), MeshSecondDerivatives.data(),
                              f == 0 ? ResultGrid : SecondSplineGrid);
    }
}
