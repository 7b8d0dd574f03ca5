// TSplines: the two spline passes and the spline grid.
#include "meteo/splines.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "frame/diagstrm.h"

namespace {

// Factor of the second-derivative system of a natural spline.
constexpr double kSplineSix = 6.0;

// The message goes to std::cout because the spline functions are given no diagnostic stream. The
// indices count from 0 within the run of knots that was passed in, so they are not mesh rows or
// columns.
[[noreturn]] void SameKnots(double a, int ia, double b, int ib) {
    std::cout << "The two input coordinates " << a << " (index " << ia << ") \n"
              << "and " << b << " (index " << ib << ")"
              << " for the 1-D-Splineevaluation are the same!" << std::endl;
    throw kSplineKnotError;
}

// Calls f(first, count) for every run of consecutive valid entries.
template <class F>
void ForEachRun(const std::vector<char>& valid, int n, F f) {
    // A missing entry splits the sequence, and each part is then splined as a curve of its own.
    // Flags 1 1 0 1 1 give f(0, 2) and f(3, 2); with no valid entry f is not called.
    int i = 0;
    while (i < n) {
        if (!valid[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && valid[j]) ++j;
        f(i, j - i);
        i = j;
    }
}

}  // namespace

// Solves for the second derivatives of a natural cubic spline. The knots must strictly ascend; a
// NaN coordinate also fails the negated comparison and is refused. With two knots the elimination
// loop does not run and both derivatives are 0, which makes the spline a straight line.
void SplineSecondDerivatives(const double* x, const double* y, int n, double* y2) {
    if (n <= 0) return;
    y2[0] = 0.0;
    if (n == 1) return;
    for (int i = 1; i < n; ++i) {
        if (!(x[i] > x[i - 1])) SameKnots(x[i - 1], i - 1, x[i], i);
    }
    // 1.-2. Decomposition of the tridiagonal system with natural ends.
    std::vector<double> u(n, 0.0);
    // Until the back substitution y2 holds the elimination factors, not derivatives. For x = 0, 1,
    // 2 and y = 0, 1, 0: sig = 0.5, p = 2, y2[1] = -0.25 and u[1] = -3; the back substitution then
    // gives y2 = 0, -3, 0.
    for (int i = 1; i < n - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (kSplineSix *
                    ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                    (x[i + 1] - x[i - 1]) -
                sig * u[i - 1]) /
               p;
    }
    // 3. Back substitution.
    y2[n - 1] = 0.0;
    // Runs downwards because each entry needs the finished value of its right neighbour. The first
    // entry stays 0, since both y2[0] and u[0] are 0.
    for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

// Does not extrapolate: outside the knots it returns false and leaves out untouched. A run of one
// knot therefore gives a value just at that knot's own coordinate.
bool SplineValue(const double* x, const double* y, const double* y2, int n, double at,
                 double& out) {
    if (n <= 0 || at < x[0] || at > x[n - 1]) return false;
    if (n == 1) {
        out = y[0];
        return true;
    }
    // Bracket: the last knot at or below `at`, kept inside so that a point on
    // the last knot uses the last interval.
    int lo = static_cast<int>(std::upper_bound(x, x + n, at) - x) - 1;
    // At the last of three knots upper_bound yields 3, so lo is 2 and is cut to 1; then a = 0 and
    // b = 1, and the result is y[2].
    lo = std::min(std::max(lo, 0), n - 2);
    const int hi = lo + 1;
    const double h = x[hi] - x[lo];
    if (h == 0.0) SameKnots(x[lo], lo, x[hi], hi);
    const double a = (x[hi] - at) / h;
    const double b = (at - x[lo]) / h;
    // The cubic terms vanish where a or b is 0 or 1, so the curve passes through its knots. With
    // the knots 0, 1, 2, values 0, 1, 0 and y2 = 0, -3, 0, the point 0.5 gives 0.5 + 0.1875 =
    // 0.6875.
    out = a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * h * h /
                                      kSplineSix;
    return true;
}

// The order of the steps matters: the extent and spacing give ny and nx, CellPosition needs all of
// these to find the window, and the window must be fixed before the arrays are sized and the mask
// is indexed.
TSplines::TSplines(const SplineGridShape& s, cDiagStream* diag, const char* inputName)
    : shape(s) {
    const int rows = shape.meshRows, cols = shape.meshColumns;
    // 1. Extent of the mesh: west of column 1, east of the last column,
    //    south of the last row, north of row 1.
    xmin = MeshValue(shape.meshX, rows, 1);
    xmax = MeshValue(shape.meshX, rows, cols);
    ymin = MeshValue(shape.meshY, rows, 1);
    ymax = MeshValue(shape.meshY, 1, 1);
    // The mesh edges need not be straight, so the extent is taken over every node of the west and
    // east columns, and below over the south and north rows.
    for (int r = 1; r <= rows; ++r) {
        xmin = std::min(xmin, MeshValue(shape.meshX, r, 1));
        xmax = std::max(xmax, MeshValue(shape.meshX, r, cols));
    }
    for (int c = 1; c <= cols; ++c) {
        ymin = std::min(ymin, MeshValue(shape.meshY, rows, c));
        ymax = std::max(ymax, MeshValue(shape.meshY, 1, c));
    }
    // 2. The spline grid of one cell spacing.
    h = shape.cellsize;
    // Rounds the extent to whole spacings and adds one for the starting node. With h = 100 an
    // extent of 1060 gives 11 + 1 = 12 rows. Row ny lies on ymin, so row 1 is then at ymin + 1100,
    // 40 beyond ymax, where no column spline gives a value.
    ny = static_cast<long>((ymax - ymin) / h + 0.49999) + 1;
    nx = static_cast<long>((xmax - xmin) / h + 0.49999) + 1;
    // 3. Window, mask and work arrays.
    ComputeWindow(diag, inputName);
    windowColumns = lastWindowColumn - firstWindowColumn + 1;
    const size_t windowSize =
        static_cast<size_t>(lastWindowRow - firstWindowRow + 1) * windowColumns;
    windowValues.assign(windowSize, 0.0);
    windowValid.assign(windowSize, 0);
    windowMask.assign(windowSize, 0);
    MarkUsedCells();
    // Covers all ny rows, not just the window, because the column pass fills every spline-grid
    // row. Rows and columns count from 1, hence the extra ones.
    const size_t columnSize = static_cast<size_t>(ny + 1) * (cols + 1);
    columnValue.assign(columnSize, 0.0);
    columnX.assign(columnSize, 0.0);
    columnValid.assign(columnSize, 0);
}

// Maps a model cell to its nearest spline-grid node; false for a nodata cell or one off the grid.
// The window, the mask and the final sampling all use this mapping and must agree on it. With ymin
// = 0, h = 100 and ny = 11, y = 260 gives row 11 - 3 = 8, which lies at y = 300.
bool TSplines::CellPosition(int32_t row, int32_t col, long& gridRow, long& gridColumn) const {
    const double limit = shape.gridNodata + kSplineMissingMargin;
    const double x = shape.cellX[row][col], y = shape.cellY[row][col];
    if (!(shape.zoneGrid[row][col] > limit && x > limit && y > limit)) return false;
    // The nearest spline-grid row and column.
    gridRow = ny - static_cast<long>(std::floor((y - ymin) / h + 0.5));
    gridColumn = static_cast<long>(std::floor((x - xmin) / h + 0.5)) + 1;
    return gridRow >= 1 && gridRow <= ny && gridColumn >= 1 && gridColumn <= nx;
}

void TSplines::ComputeWindow(cDiagStream* diag, const char* inputName) {
    // The bounds start inverted so that the first usable cell sets all four. If none is found they
    // stay inverted, and the throw below keeps them from being used as array sizes.
    firstWindowRow = ny;
    lastWindowRow = 1;
    firstWindowColumn = nx;
    lastWindowColumn = 1;
    bool any = false;
    for (int32_t r = shape.firstRow; r <= shape.lastRow; ++r) {
        for (int32_t c = 1; c <= shape.ncols; ++c) {
            long gr, gc;
            if (!CellPosition(r, c, gr, gc)) continue;
            any = true;
            firstWindowRow = std::min(firstWindowRow, gr);
            lastWindowRow = std::max(lastWindowRow, gr);
            firstWindowColumn = std::min(firstWindowColumn, gc);
            lastWindowColumn = std::max(lastWindowColumn, gc);
        }
    }
    // No model cell within the mesh: nothing the splines could give.
    if (!any) {
        *diag << "FATAL: Error converting the station coordinates into a grid:\nno cell of the "
                 "model grid lies within the station mesh of "
              << inputName << "[end-entry]";
        throw kStationMeshError;
    }
    // Widens the window by one node on each side where the grid allows. No cell maps to these
    // margin nodes, so the mask leaves them unset and the row pass computes no value there.
    if (firstWindowRow > 1) --firstWindowRow;
    if (lastWindowRow < ny) ++lastWindowRow;
    if (firstWindowColumn > 1) --firstWindowColumn;
    if (lastWindowColumn < nx) ++lastWindowColumn;
}

void TSplines::MarkUsedCells() {
    for (int32_t r = shape.firstRow; r <= shape.lastRow; ++r) {
        for (int32_t c = 1; c <= shape.ncols; ++c) {
            long gr, gc;
            if (CellPosition(r, c, gr, gc)) windowMask[WindowIndex(gr, gc)] = 1;
        }
    }
}

void TSplines::LoadColumn(int c, const double* values, std::vector<double>& y,
                          std::vector<double>& v, std::vector<char>& valid) const {
    // Knots from south to north, so that they ascend.
    const int rows = shape.meshRows;
    // Mesh rows count from 1 in the north, knots from 0 in the south: with 4 rows, row 4 becomes
    // knot 0 and row 1 knot 3. The passes use the same rows - k to convert back.
    for (int k = 0; k < rows; ++k) {
        const int r = rows - k;
        y[k] = MeshValue(shape.meshY, r, c);
        v[k] = MeshValue(values, r, c);
        valid[k] = !Missing(v[k], shape.meshNodata);
    }
}

// Must run on the same values before SplineToGrid, which reads the result. The output is indexed
// from 1 with a stride of cols + 1, and nodes with missing values keep gridNodata.
void TSplines::SplineAlongColumns(const double* values, double* secondDerivatives) const {
    const int rows = shape.meshRows, cols = shape.meshColumns;
    std::vector<double> y(rows), v(rows), y2(rows);
    std::vector<char> valid(rows);
    for (int c = 1; c <= cols; ++c) {
        LoadColumn(c, values, y, v, valid);
        for (int r = 1; r <= rows; ++r) {
            secondDerivatives[static_cast<size_t>(r) * (cols + 1) + c] = shape.gridNodata;
        }
        ForEachRun(valid, rows, [&](int first, int count) {
            SplineSecondDerivatives(&y[first], &v[first], count, &y2[first]);
            for (int k = first; k < first + count; ++k) {
                secondDerivatives[static_cast<size_t>(rows - k) * (cols + 1) + c] = y2[k];
            }
        });
    }
}

// Mesh columns may slant, so x is interpolated linearly between the two nodes around y. For nodes
// (20, 200) and (10, 100), y = 150 gives 10 + 10 * 50 / 100 = 15. Beyond the end nodes the nearest
// pair is extended.
double TSplines::ColumnXAt(int c, double y) const {
    const int rows = shape.meshRows;
    if (rows == 1) return MeshValue(shape.meshX, 1, c);
    // The pair of nodes (north k, south k + 1) around y.
    int k = 1;
    while (k < rows - 1 && y < MeshValue(shape.meshY, k + 1, c)) ++k;
    const double yn = MeshValue(shape.meshY, k, c), ys = MeshValue(shape.meshY, k + 1, c);
    const double xn = MeshValue(shape.meshX, k, c), xs = MeshValue(shape.meshX, k + 1, c);
    if (yn == ys) return xn;
    return xs + (xn - xs) * (y - ys) / (yn - ys);
}

// Splines first along the mesh columns, then across them. The intermediate results are kept in
// member arrays, so calls on one object must not overlap.
void TSplines::SplineToGrid(const double* values, const double* secondDerivatives, double** out) {
    const int rows = shape.meshRows, cols = shape.meshColumns;

    // 1. Column pass: every mesh column onto every spline-grid row.
    std::vector<double> y(rows), v(rows), y2(rows);
    std::vector<char> valid(rows);
    for (int c = 1; c <= cols; ++c) {
        LoadColumn(c, values, y, v, valid);
        for (int k = 0; k < rows; ++k) y2[k] = MeshValue(secondDerivatives, rows - k, c);
        for (long r = 1; r <= ny; ++r) {
            const double yr = ymin + (ny - r) * h;
            const size_t at = ColumnIndex(r, c);
            columnX[at] = ColumnXAt(c, yr);
            columnValid[at] = 0;
            // The gap between two runs lies in neither of them, so a missing station leaves the
            // rows between its neighbours without a value instead of being bridged.
            ForEachRun(valid, rows, [&](int first, int count) {
                double value;
                if (!columnValid[at] &&
                    SplineValue(&y[first], &v[first], &y2[first], count, yr, value)) {
                    columnValue[at] = value;
                    columnValid[at] = 1;
                }
            });
        }
    }

    // 2. Row pass: every window row onto the window columns that cells use.
    std::vector<double> x(cols), w(cols), w2(cols);
    std::vector<char> rowValid(cols);
    for (long r = firstWindowRow; r <= lastWindowRow; ++r) {
        for (int j = 0; j < cols; ++j) {
            const size_t at = ColumnIndex(r, j + 1);
            x[j] = columnX[at];
            w[j] = columnValue[at];
            rowValid[j] = columnValid[at];
        }
        // The knots are the x positions of the mesh columns at this row's y. They must ascend from
        // west to east within a run, otherwise SameKnots ends the computation.
        ForEachRun(rowValid, cols, [&](int first, int count) {
            SplineSecondDerivatives(&x[first], &w[first], count, &w2[first]);
        });
        for (long c = firstWindowColumn; c <= lastWindowColumn; ++c) {
            const size_t at = WindowIndex(r, c);
            // The flag is cleared before the mask test because the array still holds the results
            // of the previous call.
            windowValid[at] = 0;
            if (!windowMask[at]) continue;
            const double xc = xmin + (c - 1) * h;
            ForEachRun(rowValid, cols, [&](int first, int count) {
                double value;
                if (!windowValid[at] &&
                    SplineValue(&x[first], &w[first], &w2[first], count, xc, value)) {
                    windowValues[at] = value;
                    windowValid[at] = 1;
                }
            });
        }
    }

    // 3. The model cells.
    SampleSplineGrid(out);
}

void TSplines::SampleSplineGrid(double** out) const {
    for (int32_t r = shape.firstRow; r <= shape.lastRow; ++r) {
        for (int32_t c = 1; c <= shape.ncols; ++c) {
            long gr, gc;
            // Nodata is written first, so a cell without a position or without a valid spline
            // value keeps it.
            out[r][c] = shape.gridNodata;
            if (!CellPosition(r, c, gr, gc)) continue;
            if (gr < firstWindowRow || gr > lastWindowRow || gc < firstWindowColumn ||
                gc > lastWindowColumn) {
                continue;
            }
            const size_t at = WindowIndex(gr, gc);
            if (windowValid[at]) out[r][c] = windowValues[at];
        }
    }
}
