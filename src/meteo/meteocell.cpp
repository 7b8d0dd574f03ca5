// meteointerpol: the per-cell interpolation and its kernels.
#include <omp.h>

#include <vector>

#include "frame/diagstrm.h"
#include "meteo/meteoint.h"

IdwParameters meteointerpol::IdwSettings(bool anisotropic) const {
    IdwParameters p;
    p.weight = IdwWeight;
    p.mode = IdwWeightMode;
    p.maxDistance = MaxDistance;
    p.xFactor = anisotropic ? AnisotropyRatio : 1.0;
    p.stationNodata = StationNodata;
    return p;
}

double meteointerpol::IdwValue(int f, double* scratch, double x, double y) const {
    return InverseDistanceValue(IdwSettings(false), StationCount[f], StationX[f], StationY[f],
                                StationValues[f], scratch, x, y);
}

double meteointerpol::IdwAnisotropicValue(int f, double* scratch, double x, double y) const {
    return InverseDistanceValue(IdwSettings(true), StationCount[f], StationXRot[f],
                                StationYRot[f], StationValues[f], scratch, x, y);
}

double meteointerpol::ThiessenValue(int f, double* scratch, double x, double y) const {
    return NearestStationValue(StationCount[f], StationX[f], StationY[f], StationValues[f],
                               StationNodata, scratch, x, y);
}

double meteointerpol::ThiessenLapseValue(double x, double y, double e, double a, double h,
                                         double b) const {
    LapseParameters p;
    p.lapseRate = a;
    p.inversionHeight = h;
    p.upperLapseRate = b;
    p.pTypeLapse = PTypeLapse == 1;
    return NearestStationLapseValue(StationCount[0], StationX[0], StationY[0], StationAltitude[0],
                                    StationValues[0], StationNodata, x, y, e, p);
}

void meteointerpol::CollectValidStations() {
    const bool anisotropic = AnisotropyRatio < 1.0;
    const double* x = anisotropic ? StationXRot[0] : StationX[0];
    const double* y = anisotropic ? StationYRot[0] : StationY[0];
    ValidX.clear();
    ValidY.clear();
    ValidValues.clear();
    for (int k = 1; k <= StationCount[0]; ++k) {
        if (!(StationValues[0][k] >= -StationNodata)) continue;
        ValidX.push_back(x[k]);
        ValidY.push_back(y[k]);
        ValidValues.push_back(StationValues[0][k]);
    }
}

bool meteointerpol::IsInvalidResult(double v) const { return v < -StationNodata; }

double meteointerpol::PostProcess(double v) const {
    // Scaling, then the limits: the limits act on the scaled value.
    v *= ScalingFactor;
    if (v < LowerLimit) {
        v = LowerReplacement;
    } else if (v > UpperLimit) {
        v = UpperReplacement;
    }
    return v;
}

bool meteointerpol::IsComputedCell(int32_t row, int32_t col) const {
    if (ZoneGrid[row][col] == nodata) return false;
    if (processGrid1 != nullptr && processGrid1[row][col] != processNumber) return false;
    if (MasterHruGrid != nullptr && MasterHruGrid[row][col] == nodata) return false;
    return true;
}

void meteointerpol::InterpolateRows() {
    const bool anisotropic = AnisotropyRatio < 1.0;
    const bool fixedUpper = FixedUpperLapseRate > kNotGivenLimit;
    const double inversion = fixedUpper ? UpperInversion : kNotGiven;
    const double upperRate = fixedUpper ? FixedUpperLapseRate : kNotGiven;

    // IDW on squared distances runs over whole rows at once.
    const bool idwRuns = Method == kMethodIdw && IdwWeightMode == kIdwModeSquared &&
                         RowHasValidValue && !UseCommonValue;
    const IdwParameters idw = IdwSettings(anisotropic);

#pragma omp for schedule(runtime) nowait
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        std::vector<double> scratch(StationCount[0] + 1, 0.0);
        const int32_t first = validColumns[row].first;
        const int32_t last = validColumns[row].last;
        std::vector<double> runValues;
        if (idwRuns && last >= first) {
            runValues.resize(last - first + 1);
            InverseDistanceSquaredRun(idw, static_cast<int>(ValidX.size()), ValidX.data(),
                                      ValidY.data(), ValidValues.data(), CellX[row] + first,
                                      CellY[row] + first, last - first + 1, runValues.data());
        }
        for (int32_t col = first; col <= last; ++col) {
            // 1. Cells outside the model area, another process's region or not
            //    the master of their response unit.
            if (!IsComputedCell(row, col)) {
                ResultGrid[row][col] = nodata;
                continue;
            }
            // 2. A row without any valid value: the cell keeps its value of the
            //    previous step as it is.
            if (!RowHasValidValue) continue;

            // 3. Raw value by the method.
            double v;
            if (UseCommonValue) {
                v = CommonValue;
            } else if (Method == kMethodIdw) {
                v = idwRuns ? runValues[col - first]
                  : anisotropic ? IdwAnisotropicValue(0, scratch.data(), CellX[row][col], CellY[row][col])
                                : IdwValue(0, scratch.data(), CellX[row][col], CellY[row][col]);
                if (SearchWarnings == 1 && IsInvalidResult(v)) {
#pragma omp critical
                    {
                        *diag << "WARNING:  at x=" << CellX[row][col] << ", y=" << CellY[row][col]
                              << " " << "no station within the specified search radius!"
                              << "[end-entry]";
                    }
                }
            } else if (Method == kMethodThiessen) {
                v = ThiessenValue(0, scratch.data(), CoordX[row][col], CoordY[row][col]);
            } else {
                v = ThiessenLapseValue(CoordX[row][col], CoordY[row][col],
                                       ElevationGrid[row][col], LapseRate, inversion, upperRate);
            }

            // 4. Post-processing and the optional scaling grid; the invalid
            //    marker passes unchanged.
            if (IsInvalidResult(v)) {
                ResultGrid[row][col] = InvalidMarker();
                continue;
            }
            v = PostProcess(v);
            if (ScalingGrid != nullptr) v *= ScalingGrid[row][col];
            ResultGrid[row][col] = v;
        }
    }
}

double meteointerpol::PointValue(double* scratch, double x, double y, double e) const {
    // Rotated point for the anisotropic kernel.
    const bool anisotropic = AnisotropyRatio < 1.0 && x != nodata && y != nodata;
    double xr = x, yr = y;
    if (anisotropic) {
        double radius;
        Frame().Rotate(x, y, xr, yr, radius);
    }
    const bool fixedUpper = FixedUpperLapseRate > kNotGivenLimit;
    double v;
    if (Method == kMethodIdw) {
        v = anisotropic ? IdwAnisotropicValue(0, scratch, xr, yr) : IdwValue(0, scratch, x, y);
    } else if (Method == kMethodThiessen) {
        v = ThiessenValue(0, scratch, x, y);
    } else {
        v = ThiessenLapseValue(x, y, e, LapseRate, fixedUpper ? UpperInversion : kNotGiven,
                               fixedUpper ? FixedUpperLapseRate : kNotGiven);
    }
    if (IsInvalidResult(v)) return v;
    // Scaling and limits; the scaling grid does not apply to points.
    return PostProcess(v);
}
