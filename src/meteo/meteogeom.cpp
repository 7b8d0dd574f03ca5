// meteointerpol: station geometry for the kernels (rotated frame, anisotropy,
// station mesh).
#include <cmath>

#include "frame/diagstrm.h"
#include "meteo/meteoint.h"
#include "meteo/stationmesh.h"

namespace {

// Prepares the geometry that the station kernels work in: a frame turned by the anisotropy slope,
// cell and station coordinates in that frame, and the mean station spacing. The steps pass their
// data on through members and depend on their order. EstimateMeshAngle may replace slope and
// ratio, MakeRotatedCoordinates and PrepareAnisotropy turn cells and stations with the same Frame,
// and StationDistances reads the station pointers set by PrepareAnisotropy. With a ratio of 1
// nothing is turned and the pointers lead to the plain coordinates.
bool UsesStationGeometry(int method) {
    return method == kMethodIdw || (method >= kMethodIdwRegression && method <= kMethodSplineRegression) ||
           (method >= kMethodStationRegression && method <= kMethodThiessenLapse);
}

bool UsesStationMesh(int method) {
    return method >= kMethodBilinear && method <= kMethodSplineRegression;
}

bool IsFreeRecord(const memorygrid& record) {
    return record.name == nullptr || record.name[0] == '\0';
}

}  // namespace

RotatedFrame meteointerpol::Frame() const {
    RotatedFrame frame;
    frame.originX = xllcorner;
    frame.originY = yllcorner;
    frame.slope = AnisotropySlope;
    return frame;
}

// Leaves the slope in degrees, while PrepareAnisotropy checks it in radians; the constructor
// converts it right after this call. The leading :: is needed because the member's own name hides
// the free function.
void meteointerpol::EstimateMeshAngle() {
    if (!UsesStationMesh(Method)) return;
    const MeshAngle angle = ::EstimateMeshAngle(StationCount[0], StationX[0], StationY[0]);
    AnisotropySlope = angle.slopeDegrees;
    AnisotropyRatio = angle.ratio;
}

void meteointerpol::MakeRotatedCoordinates() {
    if (!(AnisotropyRatio < 1.0) || !UsesStationGeometry(Method)) return;

    // 1. Two free records; the record after the result grid's stays free for
    //    a scenario grid.
    auto nextFree = [&](int32_t from) {
        for (int32_t i = from; i < kMemoryGridFull; ++i) {
            if (i != ResultGridIndex + 1 && IsFreeRecord(memoryGrids[i])) return i;
        }
        return static_cast<int32_t>(kMemoryGridFull);
    };
    const int32_t xIndex = nextFree(1);
    // The x record is not registered yet and would still look free, so the search for y starts
    // behind it. With records 1 to 6 and the result at 8 in use, x gets 7; y passes 8 (taken) and
    // 9 (kept back) and gets 10.
    const int32_t yIndex = xIndex < kMemoryGridFull ? nextFree(xIndex + 1) : kMemoryGridFull;
    if (yIndex >= kMemoryGridFull) {
        Fatal(kNoFreeGridRecord, "FATAL: no more free grids in memeory, (max. " +
                                     std::to_string(kMemoryGridFull) + ")!");
    }

    // 2. The grids.
    double** gx = matrix(firstRow, lastRow, 1, ncols, nrows);
    double** gy = matrix(firstRow, lastRow, 1, ncols, nrows);
    CellX = gx;
    CellY = gy;
    // A positive index tells the release methods that CellX and CellY are matrices of this object,
    // so it is set as soon as they are in place.
    CoordXRotIndex = xIndex;
    CoordYRotIndex = yIndex;
    const std::string xName = std::string("CoordXRot_") + name;
    const std::string yName = std::string("CoordYRot_") + name;
    RegisterGrid(xIndex, xName.c_str(), gx, nullptr, 0, xName.c_str(), 0, firstRow, lastRow);
    RegisterGrid(yIndex, yName.c_str(), gy, nullptr, 0, yName.c_str(), 0, firstRow, lastRow);

    // 3. Every cell with coordinates, turned into the rotated frame.
    const RotatedFrame frame = Frame();
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        for (int32_t c = 1; c <= ncols; ++c) {
            // CoordX alone decides whether a cell has coordinates. Turning the nodata marker would
            // give a number that no longer reads as nodata.
            if (CoordX[r][c] != nodata) {
                double radius;
                frame.Rotate(CoordX[r][c], CoordY[r][c], gx[r][c], gy[r][c], radius);
            } else {
                gx[r][c] = nodata;
                gy[r][c] = nodata;
            }
        }
    }
}

void meteointerpol::PrepareAnisotropy() {
    // 1. Weight mode of the kernel.
    IdwWeightMode = IdwWeightModeOf(IdwWeight);
    if (!UsesStationGeometry(Method)) return;

    // 2. Slope and ratio must describe an ellipse.
    if (AnisotropySlope < -kHalfPi || AnisotropySlope > kHalfPi || std::isnan(AnisotropySlope)) {
        Fatal(kAnisotropyError, "FATAL: anisotropy slope has to range from -90 to +90 degree \n");
    }
    // The negated range makes NaN fail as well; 0 is refused and 1 is accepted.
    if (!(AnisotropyRatio > 0.0 && AnisotropyRatio <= 1.0)) {
        Fatal(kAnisotropyError, "FATAL: ratio of anisotropy has to range from +1 to >0 liegen");
    }

    // 3. Station coordinates in the rotated frame.
    const RotatedFrame frame = Frame();
    for (int f = 0; f < StationFileCount; ++f) {
        if (AnisotropyRatio < 1.0) {
            const int n = StationCount[f];
            // Stations count from 1, so n stations need n + 1 elements.
            RotatedX[f].assign(n + 1, 0.0);
            RotatedY[f].assign(n + 1, 0.0);
            for (int k = 1; k <= n; ++k) {
                frame.Rotate(StationX[f][k], StationY[f][k], RotatedX[f][k], RotatedY[f][k],
                             StationRadius[f][k]);
            }
            // Points into the vector just filled; resizing that vector later would leave the
            // pointer stale.
            StationXRot[f] = RotatedX[f].data();
            StationYRot[f] = RotatedY[f].data();
        } else {
            StationXRot[f] = StationX[f];
            StationYRot[f] = StationY[f];
        }
    }
}

void meteointerpol::StationDistances() {
    MeshTolerance = kMeshTolerance;
    *diag << "calculating average horizontal and vertical distance to the next station..."
          << "[end-entry]";
    const MeanSpacing spacing = MeanStationSpacing(StationCount[0], StationXRot[0], StationYRot[0]);
    MeanDistanceX = spacing.x;
    MeanDistanceY = spacing.y;
    *diag << "avg. horizontal distance: " << MeanDistanceX << " m" << "[end-entry]";
    *diag << "avg. vertical   distance: " << MeanDistanceY << " m" << "[end-entry]";
}
