// meteointerpol: the per-cell interpolation and its kernels.
#include <omp.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/valuecheck.h"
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
    return InverseDistanceValue(IdwSettings(true), StationCount[f], StationXRot[f], StationYRot[f],
                                StationValues[f], scratch, x, y);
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

double meteointerpol::FileIdwValue(int f, double* scratch, double x, double y) const {
    if (AnisotropyRatio < 1.0) return IdwAnisotropicValue(f, scratch, x, y);
    return IdwValue(f, scratch, x, y);
}

double meteointerpol::CellIdwValue(double* scratch, int32_t row, int32_t col) const {
    return FileIdwValue(0, scratch, CellX[row][col], CellY[row][col]);
}

double meteointerpol::BeyondRadiusValue(int f, double x, double y, unsigned char& faults) const {
    // Every IDW of the input works in one frame: the rotated station and
    // cell coordinates (the file's own when the ratio is 1, with x
    // differences scaled by 1).
    const IdwParameters p = IdwSettings(true);
    if (!AnyStationWithinRadius(p, StationCount[f], StationXRot[f], StationYRot[f], x, y))
        return InvalidMarker();
    const double v =
        NearestValidStationsValue(p, StationCount[f], StationXRot[f], StationYRot[f],
                                  StationValues[f], x, y);
    if (!IsInvalidResult(v)) faults |= static_cast<unsigned char>(kCellBeyondRadius << f);
    return v;
}

double meteointerpol::IdwOrBeyond(int f, double* scratch, double x, double y,
                                  unsigned char& faults) const {
    double v = FileIdwValue(f, scratch, x, y);
    if (IsInvalidResult(v)) v = BeyondRadiusValue(f, x, y, faults);
    if (IsInvalidResult(v)) faults |= kCellNoStation;
    return v;
}

bool meteointerpol::IsInvalidResult(double v) const { return v < -StationNodata; }

bool meteointerpol::StepMakesValues() const {
    // Without a regression the regression methods leave the cells as they
    // are (methods 2 and 10) or take the stations alone (3 and 11).
    return Method == kMethodThiessenLapse || (UsesRegression() && RegressionGiven());
}

bool meteointerpol::IsMissingValue(double v) const {
    // The grid of a grid list holds values as read (no station nodata), and
    // the grid nodata value where it has none.
    return Method == kMethodGridList ? v == nodata : v < MissingBelow;
}

double meteointerpol::PostProcess(double v, double* excess) const {
    // Scaling, then the limits: the limits act on the scaled value.
    v *= ScalingFactor;
    const bool below = v < LowerLimit;
    const bool above = !below && v > UpperLimit;
    if (excess) *excess = below ? LowerLimit - v : above ? v - UpperLimit : 0.0;
    if (below) return LowerReplacement;
    if (above) return UpperReplacement;
    return v;
}

int meteointerpol::FirstValidStation() const {
    if (!IsStationMethod(Method)) return 0;
    for (int k = 1; k <= StationCount[0]; ++k)
        if (StationValues[0][k] >= -StationNodata) return k;
    return 0;
}

bool meteointerpol::StepKeepsField() const {
    switch (Method) {
        case kMethodRegression:
        case kMethodStationRegression:
            return !RegressionGiven();
        case kMethodIdwRegression:
        case kMethodStationRegressionIdw:
            return !RegressionGiven() && FirstValidStation() == 0;
        case kMethodGridList:
            return false;
        default:
            return FirstValidStation() == 0;
    }
}

void meteointerpol::PrepareStep() {
    // Scenario values of the day (and the grid of the month).
    UpdateScenarioDayValues();

    // Whether station file 0 holds any valid value; the first one is the
    // common value of the shortcut.
    const int first = FirstValidStation();
    RowHasValidValue = first > 0;
    if (RowHasValidValue) CommonValue = StationValues[0][first];
    // Shortcut: when every valid value of the row is the same, the nearest
    // station's value is that value in every cell.  Other methods depend on
    // the station geometry or the elevation too and always run.
    UseCommonValue = RowHasValidValue && AllValuesEqual[0] == 1 && Method == kMethodThiessen;

    // A step without any data leaves every cell as it is.
    KeepPreviousValues = StepKeepsField();
    // What marks a raw value of the step's cells as no value, decided here
    // so that the cells only compare: a regression's or a lapse rate's value
    // is a value however low it lies (the limits hold it), and none lies
    // below minus infinity; the other kernels' invalid marker lies below
    // minus the station nodata bound (IsInvalidResult).
    MissingBelow = StepMakesValues() ? -std::numeric_limits<double>::infinity() : -StationNodata;
    // Fields made before the cells: splines, or the grid of the grid list
    // (made already when the precipitation correction asked for a point); a
    // step without data keeps the field, maybe that of the saved state.
    MakeStepFields();
    if (KeepPreviousValues) return;
    if (IsStationMethod(Method)) CollectValidStations();
}

void meteointerpol::MakeStepFields() {
    if (StepFieldsMade) return;
    // The fields come from the screened values of the row; a step without
    // data keeps the field of the step before and makes none.
    ScreenStations();
    if (StepKeepsField()) {
        LoadKeptField();
        return;
    }
    StepFieldsMade = true;
    if (Method == kMethodSpline || Method == kMethodSplineRegression) SplineFields();
    if (Method == kMethodGridList) ReadGridOfStep();
}

bool meteointerpol::TakesCellCorrection() const {
    return UsesRegression() || Method == kMethodGridList;
}

double meteointerpol::CellRawValue(double* scratch, int32_t row, int32_t col,
                                   unsigned char& faults) const {
    const double elevation = ElevationGrid[row][col];
    // The precipitation correction's factor of the cell, for the values made
    // from no gauge.
    const double corrected =
        CellCorrection.empty()
            ? 1.0
            : CellCorrection[static_cast<size_t>(row - firstRow) * (ncols + 1) + col];
    // The cell in the frame of the IDW and the mesh methods (read only by
    // the methods that use it).
    auto x = [&] { return CellX[row][col]; };
    auto y = [&] { return CellY[row][col]; };
    switch (Method) {
        case kMethodIdw:
            return IdwOrBeyond(0, scratch, x(), y(), faults);
        case kMethodRegression:
        case kMethodStationRegression:
            return corrected *
                   RegressionValue(row, col, CoordX[row][col], CoordY[row][col], elevation);
        case kMethodIdwRegression:
        case kMethodStationRegressionIdw: {
            // Without a regression row the stations alone give the value;
            // with one, a cell without a station in the radius takes the
            // regression alone.
            if (!RegressionGiven()) return IdwOrBeyond(0, scratch, x(), y(), faults);
            const double w = CellIdwValue(scratch, row, col);
            if (IsInvalidResult(w)) faults |= kCellNoStation;
            const double r = corrected * RegressionValue(row, col, CoordX[row][col],
                                                         CoordY[row][col], elevation);
            if (IsInvalidResult(w)) return r;
            return (1.0 - IdwFraction) * r + IdwFraction * w;
        }
        case kMethodThiessen:
            return ThiessenValue(0, scratch, CoordX[row][col], CoordY[row][col]);
        case kMethodBilinear:
            return BilinearValue(0, row, col, scratch, x(), y(), &faults);
        case kMethodBilinearRegression: {
            // Both parts must be valid: the invalid marker times the
            // elevation is no value.
            const double a = BilinearValue(0, row, col, scratch, x(), y(), &faults);
            const double b = BilinearValue(1, row, col, scratch, x(), y(), &faults);
            if (IsInvalidResult(a) || IsInvalidResult(b)) return InvalidMarker();
            return a + b * elevation;
        }
        case kMethodSpline: {
            // Cells the splines do not reach take IDW.
            const double v = ResultGrid[row][col];
            return v == nodata ? IdwOrBeyond(0, scratch, x(), y(), faults) : v;
        }
        case kMethodSplineRegression: {
            const double a = ResultGrid[row][col];
            const double b = SecondSplineGrid[row][col];
            if (a == nodata || b == nodata) return IdwOrBeyond(0, scratch, x(), y(), faults);
            return a + b * elevation;
        }
        case kMethodGridList: {
            const double v = ResultGrid[row][col];
            return v == nodata ? v : corrected * v;
        }
        default: {
            const bool fixedUpper = FixedUpperLapseRate > kLapseNotGivenLimit;
            return ThiessenLapseValue(CoordX[row][col], CoordY[row][col], elevation, LapseRate,
                                      fixedUpper ? UpperInversion : kLapseNotGiven,
                                      fixedUpper ? FixedUpperLapseRate : kLapseNotGiven);
        }
    }
}

void meteointerpol::PrepareCellFaults() {
    const size_t rows = static_cast<size_t>(std::max(0, lastRow - firstRow + 1));
    RowFaults.assign(rows, kCellSound);
    CellFaults.resize(rows * (static_cast<size_t>(ncols) + 1));
    RowBelowCells.assign(rows, 0);
    RowAboveCells.assign(rows, 0);
    RowLargestExcess.assign(rows, 0.0);
    RowLargestValue.assign(rows, 0.0);
    RowLargestCol.assign(rows, 0);
}

void meteointerpol::InterpolateRows() {
    // IDW on squared distances runs over whole rows at once.
    const bool idwRuns = Method == kMethodIdw && IdwWeightMode == kIdwModeSquared &&
                         !KeepPreviousValues && !UseCommonValue;
    const IdwParameters idw = IdwSettings(AnisotropyRatio < 1.0);
    const bool warns = MayWarnInCells();

    // Work arrays of this thread, made once for all its rows.
    std::vector<double> scratch(StationCount[0] + 1, 0.0);
    std::vector<double> runValues(idwRuns ? ncols + 1 : 0);

#pragma omp for schedule(runtime) nowait
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        const int32_t first = validColumns[row].first;
        const int32_t last = validColumns[row].last;
        // What went wrong in the row's cells, for FinishStep: each row is
        // written by the one thread that computes it.
        unsigned char* faults = CellFaultsOfRow(row);
        unsigned char rowFaults = kCellSound;
        int64_t belowCells = 0, aboveCells = 0;
        double largestExcess = 0.0, largestValue = 0.0;
        int32_t largestCol = 0;
        if (idwRuns && last >= first) {
            InverseDistanceSquaredRun(idw, static_cast<int>(ValidX.size()), ValidX.data(),
                                      ValidY.data(), ValidValues.data(), CellX[row] + first,
                                      CellY[row] + first, last - first + 1, runValues.data());
        }
        for (int32_t col = first; col <= last; ++col) {
            faults[col] = kCellSound;
            // 1. Cells outside the model area, another process's region or not
            //    the master of their response unit.
            if (!IsComputedCell(row, col)) {
                ResultGrid[row][col] = nodata;
                continue;
            }
            // 2. A step without any data: the cell keeps its value of the
            //    previous step as it is.
            if (KeepPreviousValues) continue;

            // 3. Raw value by the method.  A cell whose stations within the
            //    search radius all lack a value takes the nearest valid
            //    stations beyond it.
            double v;
            unsigned char fault = kCellSound;
            if (UseCommonValue) {
                v = CommonValue;
            } else if (idwRuns) {
                v = runValues[col - first];
                if (IsInvalidResult(v)) {
                    v = BeyondRadiusValue(0, CellX[row][col], CellY[row][col], fault);
                    if (IsInvalidResult(v)) fault |= kCellNoStation;
                }
            } else {
                v = CellRawValue(scratch.data(), row, col, fault);
            }
            const bool missing = IsMissingValue(v);

            // 4. Post-processing, the scenario and the optional scaling grid.
            //    A missing value is post-processed as any value, but no
            //    replacement makes it a value: the step ends the run.
            const double scaled = v * ScalingFactor;
            double excess = 0.0;
            v = PostProcess(v, &excess);
            if (excess > 0.0 && !missing) {
                if (scaled < LowerLimit) {
                    ++belowCells;
                } else {
                    ++aboveCells;
                }
                if (excess > largestExcess) {
                    largestExcess = excess;
                    largestValue = scaled;
                    largestCol = col;
                }
            }
            if (SzenUse == 1) {
                const double s = ScenarioValue(row, col, CoordX[row][col], CoordY[row][col]);
                v = ScenarioAdds(SzenMeth) ? v + s : v * s;
            }
            const double scaling = ScalingGrid != nullptr ? ScalingGrid[row][col] : 1.0;
            v *= scaling;
            ResultGrid[row][col] = v;

            // 5. Faults: a cell to warn about, a missing value kept, a hole in
            //    the scaling grid, a station taken beyond the radius.
            if (ScalingGrid != nullptr && scaling == nodata) fault |= kCellScalingNodata;
            if ((fault & kCellNoStation) && warns) fault |= kCellNoStationWarned;
            if (missing) fault |= kCellMissingValue;
            faults[col] = fault;
            rowFaults |= fault;
        }
        const size_t r = static_cast<size_t>(row - firstRow);
        RowFaults[r] = rowFaults;
        RowBelowCells[r] = belowCells;
        RowAboveCells[r] = aboveCells;
        RowLargestExcess[r] = largestExcess;
        RowLargestValue[r] = largestValue;
        RowLargestCol[r] = largestCol;
    }
}

void meteointerpol::ReportCellFaults() {
    // 1. The warnings, the first cell whose scaling grid holds nodata and the
    //    first cell without a value, in row order whatever thread computed
    //    the row.
    if (RowFaults.empty()) return;
    int32_t keptRow = 0, keptCol = 0, holeRow = 0, holeCol = 0;
    int64_t noStationCells = 0;
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        if (RowFaults[static_cast<size_t>(row - firstRow)] == kCellSound) continue;
        const unsigned char* faults = CellFaultsOfRow(row);
        for (int32_t col = validColumns[row].first; col <= validColumns[row].last; ++col) {
            if (faults[col] & kCellNoStationWarned) {
                // The first such cell of the period is the one the warning
                // names.
                if (NoStation.cells == 0 && noStationCells == 0) {
                    NoStation.firstX = CellX[row][col];
                    NoStation.firstY = CellY[row][col];
                }
                ++noStationCells;
            }
            if ((faults[col] & kCellMissingValue) && keptRow == 0) {
                keptRow = row;
                keptCol = col;
            }
            if ((faults[col] & kCellScalingNodata) && holeRow == 0) {
                holeRow = row;
                holeCol = col;
            }
        }
    }

    // 2. The cells without a station in the radius, summed over the period
    //    and reported once: at its end, or now when this step ends the run.
    if (noStationCells > 0 && !TalliesReported) {
        NoStation.steps.Add(CurrentDate());
        NoStation.cells += noStationCells;
        NoStation.mostCells = std::max(NoStation.mostCells, noStationCells);
    }
    if (keptRow != 0 || holeRow != 0) ReportNoStation();

    // 3. A hole in the scaling grid would scale the value by -9999.
    if (holeRow != 0) {
        const memorygrid& grid = memoryGrids[ScalingGridIndex];
        const std::string path = grid.path ? grid.path : grid.name;
        RefuseValue(diag, {"grid " + path, kReadErrorCode},
                    std::string(grid.name) + " at column " + std::to_string(holeCol) + ", row " +
                        std::to_string(holeRow),
                    ValueText(nodata), "which is nodata inside the model area");
    }
    if (keptRow == 0) return;

    // 4. A cell without a value: a limit's replacement stands in for a value
    //    beyond the limit, not for one that does not exist.
    const bool usesRadius = Method == kMethodIdw || Method == kMethodIdwRegression ||
                            Method == kMethodStationRegressionIdw || Method == kMethodSpline ||
                            Method == kMethodSplineRegression;
    std::ostringstream text;
    text << NoValueHead(keptRow, keptCol);
    if (Method == kMethodGridList) {
        text << "the grid of the step holds nodata there";
    } else if (usesRadius) {
        text << "no valid station within the search radius of " << SearchRadius() << " m";
    } else {
        text << "the method gives no valid value there";
    }
    text << ": a replacement of the limits of [" << name
         << "] stands in for a value beyond a limit, not for a value that does not exist";
    Fatal(kControlFileErrorCode, text.str());
}
