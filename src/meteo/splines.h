#pragma once
// TSplines: bicubic spline interpolation of station values that lie on a
// regular mesh (methods 7 and 8).
//
// A natural cubic spline runs along every mesh column (north-south) onto the
// rows of a fine spline grid of one model cell spacing; then a natural cubic
// spline runs along every spline-grid row (west-east) onto the spline-grid
// columns that model cells fall into.  Each model cell takes the value of the
// spline-grid point nearest to it.  Missing station values split a column or
// a row into separate splines; a point not bracketed by two valid knots of
// one spline (its ends included) has no value, and its cells get the grid
// nodata value, which the interpolator replaces by IDW.
//
// All positions are in the rotated frame that aligns the mesh with the axes.
// Mesh matrices are row-major with (mesh columns + 1) entries per row, rows
// and columns counted from 1; row 1 is the northernmost node of a column,
// column 1 the westernmost column.
#include <cstddef>
#include <cstdint>
#include <vector>

class cDiagStream;

// Code of a spline whose knots coincide.
constexpr int kSplineKnotError = 82;
// Code of a station mesh that cannot be used.
constexpr int kStationMeshError = 70;
// Values below a missing-value threshold + this margin are missing.
constexpr double kSplineMissingMargin = 0.01;
// End slopes above this mean natural ends.
constexpr double kNaturalEndSlope = 9.9e29;

// Second derivatives of the natural cubic spline through the knots
// (x[i], y[i]), i = 0..n-1, with strictly ascending x; a single knot gets 0.
// Coinciding or unordered knots end the run with code 82.
void SplineSecondDerivatives(const double* x, const double* y, int n, double* y2);

// Value at `at` of the spline through n knots with second derivatives y2;
// false when `at` lies outside [x[0], x[n-1]].
bool SplineValue(const double* x, const double* y, const double* y2, int n, double at,
                 double& out);

struct SplineGridShape {
    int meshRows = 0, meshColumns = 0;
    const double* meshX = nullptr;  // mesh matrices of node positions
    const double* meshY = nullptr;
    double** cellX = nullptr;  // cell positions over the row band (rotated frame)
    double** cellY = nullptr;
    double** zoneGrid = nullptr;  // cells with the grid nodata value are left out
    int32_t firstRow = 0, lastRow = 0, ncols = 0;
    double cellsize = 0.0;
    double gridNodata = -9999.0;
    double meshNodata = -9999.0;  // mesh values below this + 0.01 are missing
};

class TSplines {
public:
    // Builds the spline grid over the mesh and the window of the model cells
    // in it.  A mesh without any model cell inside ends the run with code 70.
    TSplines(const SplineGridShape& shape, cDiagStream* diag, const char* inputName);

    // Second derivatives of the column splines of every mesh column.
    void SplineAlongColumns(const double* values, double* secondDerivatives) const;
    // Both passes; every cell of the band gets its spline value or the grid
    // nodata value.
    void SplineToGrid(const double* values, const double* secondDerivatives, double** out);

    // Geometry of the spline grid: row r lies at y = ymin + (ny - r) h,
    // column c at x = xmin + (c - 1) h.
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0, h = 0;
    long nx = 0, ny = 0;
    // Window of spline-grid rows and columns that model cells fall into,
    // widened by one.
    long firstWindowRow = 0, lastWindowRow = 0, firstWindowColumn = 0, lastWindowColumn = 0;

    // Spline-grid row and column of a cell; false when the cell does not
    // count or lies outside the spline grid.
    bool CellPosition(int32_t row, int32_t col, long& gridRow, long& gridColumn) const;

private:
    double MeshValue(const double* m, int r, int c) const {
        return m[static_cast<size_t>(r) * (shape.meshColumns + 1) + c];
    }
    bool Missing(double v, double threshold) const { return v < threshold + kSplineMissingMargin; }
    // Knot positions, values and validity of mesh column c, south to north.
    void LoadColumn(int c, const double* values, std::vector<double>& y, std::vector<double>& v,
                    std::vector<char>& valid) const;
    void ComputeWindow(cDiagStream* diag, const char* inputName);
    void MarkUsedCells();
    // x of mesh column c at the height y, by linear interpolation between
    // the two nodes around y (the end pairs extended).
    double ColumnXAt(int c, double y) const;
    void SampleSplineGrid(double** out) const;

    SplineGridShape shape;
    long windowColumns = 0;
    std::vector<double> windowValues;
    std::vector<char> windowValid, windowMask;
    // Column results per spline-grid row r (1..ny) and mesh column c.
    std::vector<double> columnValue, columnX;
    std::vector<char> columnValid;
    size_t ColumnIndex(long r, int c) const {
        return static_cast<size_t>(r) * (shape.meshColumns + 1) + c;
    }
    size_t WindowIndex(long r, long c) const {
        return static_cast<size_t>(r - firstWindowRow) * windowColumns + (c - firstWindowColumn);
    }
};
