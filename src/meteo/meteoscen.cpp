// meteointerpol: scenario data and the post-processed value at a point.
#include <cstdio>
#include <cstring>

#include "frame/ctlrow.h"
#include "frame/ctlcopy.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/valuecheck.h"
#include "meteo/meteoint.h"
#include "tables/ctlline.h"

namespace {

// Starting squared distance of the nearest scenario row: a row farther away
// is never taken.
constexpr double kScenarioFarthest = 1e15;
// Monthly values are taken to lie at the middle of their months.
constexpr int64_t kMidMonthDay = 15;
constexpr double kPercent = 100.0;
constexpr int kScenarioReadColumns = 14;

// A multiplying scenario scales a value by at least nothing: a negative
// factor would turn precipitation or radiation negative.  In percent (method
// 3) the change is at least -100 %.
constexpr double kLeastPercentChange = -100.0;
constexpr double kLeastFactor = 0.0;

// The range of column c of a scenario-data row: x and y (columns 1 and 2)
// and the added values are any finite number, a multiplying month value is
// a factor or a percentage.
ValueRange ScenarioColumnRange(int szenMeth, int c) {
    if (c < kScenarioFirstMonthColumn || ScenarioAdds(szenMeth)) return ValueRange::Finite();
    return ValueRange::AtLeast(szenMeth == kScenarioPercentRows ? kLeastPercentChange
                                                                : kLeastFactor);
}

}  // namespace

void meteointerpol::ReadScenarioSection(char* rest) {
    const std::string inputName(name);
    ReadValue(controlFile, "%d", &SzenMeth, "SzenMeth in ", rest);

    // Twelve monthly grids, each the name of its line: the first word, the
    // rest of the line comment.
    if (ScenarioUsesGrids(SzenMeth)) {
        for (int m = 1; m <= kMonths; ++m) {
            std::string line;
            const bool found = ReadWordLine(controlFile, line);
            const std::vector<std::string> items = LineWords(line);
            if (!found || OpensHeader(items[0]) ||
                static_cast<int>(items[0].size()) > kMaxPathLength) {
                Fatal(kControlFileErrorCode,
                      "FATAL: error in " + ControlFilePlace(controlFilePath, controlFile) +
                          ": scenario grid for month " +
                          std::to_string(m) + " in " + inputName +
                          " not found!\nThere have to be exactly 12 filenames after the sceario "
                          "application mode\nreferring to each of the 12 months if using "
                          "scenario method 5.\nHowever, if methods 0..4 are used, NO FILENAMES "
                          "are allowed there\n (for backwards compatibility reasons)");
            }
            if (items.size() > 1 && ReadsAsNameWithBlank(items[0], items[1]))
                RefuseNameWithBlank(diag, ControlFileSource(),
                                    "the scenario grid for month " + std::to_string(m), items[0],
                                    items[1]);
            ScenarioGridFile[m] = items[0];
        }
        return;
    }

    // Scenario rows: x, y and twelve monthly values each.
    ReadValue(controlFile, "%d", &SzenNum, "SzenNum in ", rest);
    // A multiplying scenario needs a row to multiply by; without one every
    // value would become 0.
    if (SzenNum < 0 || (SzenNum < 1 && !ScenarioAdds(SzenMeth))) {
        Fatal(kScenarioRowError, "FATAL: error! SzenNum in " + inputName + " is " +
                                     std::to_string(SzenNum) + ", but scenario method " +
                                     std::to_string(SzenMeth) +
                                     " needs at least one scenario-data row");
    }
    // Every row takes one character at least: a count the rest of the
    // control file cannot hold is a typing error, not an amount of rows to
    // allocate.
    const ValueSource rowSource{ControlFileSource().where, kScenarioRowError};
    CheckInteger(diag, rowSource, "SzenNum", SzenNum,
                 IntegerRange::AtLeast(0).UpTo(BytesLeft(controlFile)));
    ScenarioRows.assign(SzenNum + 1, std::vector<double>(kScenarioColumns, 0.0));
    // Each row begins on a line of its own and may go on over lines; what
    // follows its last value on its line is comment, a number among it too.
    for (int r = 1; r <= SzenNum; ++r) {
        ControlRow row(controlFile);
        for (int c = 1; c <= kScenarioReadColumns; ++c) {
            std::string word;
            if (!row.Next(word)) {
                Fatal(kScenarioRowError, "FATAL: error! scenario-data row " + std::to_string(r) +
                                             ", column " + std::to_string(c) + " in " + inputName +
                                             ": read error!");
            }
            const std::string what =
                "scenario-data row " + std::to_string(r) + ", column " + std::to_string(c);
            const ValueSource valueSource{ControlFileSource().where, kScenarioRowError};
            ScenarioRows[r][c] = CheckedNumberOfWord(diag, valueSource, what, word,
                                                     ScenarioColumnRange(SzenMeth, c));
        }
        if (SzenMeth == kScenarioPercentRows) {
            for (int c = kScenarioFirstMonthColumn; c < kScenarioFirstMonthColumn + kMonths; ++c) {
                ScenarioRows[r][c] = ScenarioRows[r][c] / kPercent + 1.0;
            }
        }
    }
}

void meteointerpol::LoadScenarioGrid(int m) {
    // The grid of the previous month goes first.
    if (ScenarioGrid != nullptr) {
        free_matrix(ScenarioGrid, 1, nrows, 1, ncols, nrows);
        ScenarioGrid = nullptr;
        ReleaseGrid(ScenarioGridIndex);
    }
    ScenarioMonth = m;
    const std::string& file = ScenarioGridFile[m];
    ReadGrid(file.c_str(), ScenarioGrid, 0, true, true, 0.0, false);
    // Every cell of the model area is a factor or an addend: a nodata cell
    // would enter the values as the number -9999.
    const ValueSource source{"scenario grid " + file, kScenarioRowError};
    const char* what = ScenarioAdds(SzenMeth) ? "scenario addend" : "scenario factor";
    GridCells cells{ScenarioGrid, firstRow, lastRow, validColumns, ncols, nodata};
    cells.mask = ZoneGrid;
    RefuseGridHoles(diag, source, what, cells);
    if (!ScenarioAdds(SzenMeth))
        CheckGridValues(diag, source, what, cells, ValueRange::AtLeast(kLeastFactor));
    const std::string gridName = std::string("scenariogrid_") + name;
    RegisterGrid(ScenarioGridIndex, file.c_str(), ScenarioGrid, nullptr, 0, gridName.c_str(), 0,
                 firstRow, lastRow);
}

double meteointerpol::ScenarioDayValue(const std::vector<double>& row) const {
    auto valueOf = [&](int64_t m) { return row[kScenarioFirstMonthColumn - 1 + m]; };
    const int64_t m = month;
    const int64_t d = day;
    const int64_t before = m == 1 ? kMonths : m - 1;
    const int64_t after = m == kMonths ? 1 : m + 1;
    if (d <= kMidMonthDay) {
        const double g = monthLength[before];
        return (d + g - (kMidMonthDay + 1)) / g * valueOf(m) +
               ((kMidMonthDay + 1) - d) / g * valueOf(before);
    }
    const double g = monthLength[m];
    return (d - kMidMonthDay) / g * valueOf(after) + (g - d + kMidMonthDay) / g * valueOf(m);
}

void meteointerpol::UpdateScenarioDayValues() {
    if (SzenUse != 1) return;
    if (ScenarioUsesGrids(SzenMeth)) {
        const int m = static_cast<int>((month - 1) % kMonths + 1);
        if (m != ScenarioMonth) LoadScenarioGrid(m);
        return;
    }
    for (int r = 1; r <= SzenNum; ++r) {
        ScenarioRows[r][kScenarioDayColumn] = ScenarioDayValue(ScenarioRows[r]);
    }
}

int meteointerpol::NearestScenarioRow(double x, double y) const {
    int nearest = 0;
    double best = kScenarioFarthest;
    for (int r = 1; r <= SzenNum; ++r) {
        const double dx = ScenarioRows[r][1] - x, dy = ScenarioRows[r][2] - y;
        const double q = dx * dx + dy * dy;
        // Of rows at equal distance the later one wins.
        if (q <= best) {
            nearest = r;
            best = q;
        }
    }
    return nearest;
}

double meteointerpol::ScenarioValue(int32_t row, int32_t col, double x, double y) const {
    if (ScenarioUsesGrids(SzenMeth)) return ScenarioGrid[row][col];
    const int r = NearestScenarioRow(x, y);
    return r == 0 ? 0.0 : ScenarioRows[r][kScenarioDayColumn];
}

double meteointerpol::PointValue(double* scratch, double x, double y, double e,
                                 bool* valid) const {
    bool found = false;
    const auto result = [&](double v) {
        if (valid) *valid = found;
        return v;
    };
    // 1. The point in the rotated frame for the anisotropic kernels.
    const bool turned = AnisotropyRatio < 1.0 && x != nodata && y != nodata;
    double xr = x, yr = y;
    if (turned) {
        double radius;
        Frame().Rotate(x, y, xr, yr, radius);
    }
    // 2. The point's cell, limited to the grid.
    auto limit = [](int32_t v, int32_t n) { return v < 1 ? 1 : (v > n ? n : v); };
    int32_t row = limit(nrows - static_cast<int32_t>((y - yllcorner) / cellsize), nrows);
    int32_t col = limit(static_cast<int32_t>((x - xllcorner) / cellsize) + 1, ncols);
    const bool inBand = row >= firstRow && row <= lastRow;
    const bool placed = x != nodata && y != nodata;
    // A step without data keeps the field of the step before: a point with
    // a place takes what that field holds there, as every model reading the
    // grid does.
    if (placed && StepKeepsField()) {
        if (!FieldComputed || !FieldCellOfPoint(row, col)) return result(InvalidMarker());
        found = true;
        return result(ResultGrid[row][col]);
    }

    // 3. Raw value by the method.
    const bool fixedUpper = FixedUpperLapseRate > kLapseNotGivenLimit;
    // The IDW of the point; as in the cells, a point whose stations within
    // the search radius all lack a value takes the nearest valid stations
    // beyond it (the faults of a point are not tallied).
    unsigned char faults = kCellSound;
    auto idw = [&]() {
        const double w =
            turned ? IdwAnisotropicValue(0, scratch, xr, yr) : IdwValue(0, scratch, x, y);
        return IsInvalidResult(w) ? BeyondRadiusValue(0, xr, yr, faults) : w;
    };
    // A value of the regression is a value however low it lies.
    bool fitted = false;
    double v;
    switch (Method) {
        case kMethodIdw:
            v = idw();
            break;
        case kMethodRegression:
        case kMethodStationRegression:
            v = RegressionValue(row, col, x, y, e);
            fitted = RegressionGiven();
            break;
        case kMethodIdwRegression:
        case kMethodStationRegressionIdw: {
            // As in the cells: the regression alone where no station of the
            // radius has a value, the stations (and those beyond the radius)
            // alone without a regression.
            if (!RegressionGiven()) {
                v = idw();
                break;
            }
            fitted = true;
            const double w =
                turned ? IdwAnisotropicValue(0, scratch, xr, yr) : IdwValue(0, scratch, x, y);
            const double r = RegressionValue(row, col, x, y, e);
            v = IsInvalidResult(w) ? r : IdwFraction * w + (1.0 - IdwFraction) * r;
            break;
        }
        case kMethodThiessen:
            v = ThiessenValue(0, scratch, x, y);
            break;
        case kMethodBilinear:
            v = inBand ? BilinearValue(0, row, col, scratch, xr, yr, &faults) : InvalidMarker();
            break;
        case kMethodBilinearRegression: {
            v = InvalidMarker();
            if (!inBand) break;
            const double a = BilinearValue(0, row, col, scratch, xr, yr, &faults);
            const double b = BilinearValue(1, row, col, scratch, xr, yr, &faults);
            if (!IsInvalidResult(a) && !IsInvalidResult(b)) v = a + b * ElevationGrid[row][col];
            break;
        }
        case kMethodThiessenLapse:
            v = ThiessenLapseValue(x, y, e, LapseRate, fixedUpper ? UpperInversion : kLapseNotGiven,
                                   fixedUpper ? FixedUpperLapseRate : kLapseNotGiven);
            break;
        default: {
            // Methods 7, 8 and 9 make their field before the cells: the point
            // takes the cell's value of the step's field (the splines, with
            // the second file's term at the cell's elevation, or the grid of
            // the grid list), at the nearest cell of the model area when the
            // point lies outside it.
            if (!StepFieldsMade || !placed || !FieldCellOfPoint(row, col))
                return result(InvalidMarker());
            // Once the step's cells are done the grid holds the finished
            // values.
            if (StepCellsDone) {
                found = true;
                return result(ResultGrid[row][col]);
            }
            v = CellRawValue(scratch, row, col, faults);
            if (Method == kMethodGridList) {
                if (IsMissingValue(v)) return result(InvalidMarker());
                fitted = true;
            }
            break;
        }
    }
    // 4. A missing value is returned as it is.
    if (!fitted && IsInvalidResult(v)) return result(v);
    found = true;
    // 5. Scaling and limits; the scaling grid does not apply to points.
    v = PostProcess(v);
    // 6. Scenario, with the day value of the current data row.
    if (SzenUse == 1) {
        double s;
        if (ScenarioUsesGrids(SzenMeth)) {
            s = row >= firstRow && row <= lastRow ? ScenarioGrid[row][col]
                                                  : (ScenarioAdds(SzenMeth) ? 0.0 : 1.0);
        } else {
            const int r = NearestScenarioRow(x, y);
            s = r == 0 ? 0.0 : ScenarioDayValue(ScenarioRows[r]);
        }
        v = ScenarioAdds(SzenMeth) ? v + s : v * s;
    }
    return result(v);
}

bool meteointerpol::IsModelAreaCell(int32_t row, int32_t col) const {
    return row >= firstRow && row <= lastRow && col >= validColumns[row].first &&
           col <= validColumns[row].last && ZoneGrid[row][col] != nodata &&
           (processGrid1 == nullptr || processGrid1[row][col] == processNumber);
}

bool meteointerpol::FieldCellOfPoint(int32_t& row, int32_t& col) const {
    // 1. The point's own cell.
    if (IsModelAreaCell(row, col)) return true;
    // 2. A point outside the model area: the nearest cell of it, the first
    //    in row order of equal distances.
    double best = 0.0;
    bool found = false;
    int32_t bestRow = 0, bestCol = 0;
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; ++c) {
            if (!IsModelAreaCell(r, c)) continue;
            const double dr = r - row, dc = c - col;
            const double q = dr * dr + dc * dc;
            if (found && q >= best) continue;
            found = true;
            best = q;
            bestRow = r;
            bestCol = c;
        }
    }
    if (!found) return false;
    row = bestRow;
    col = bestCol;
    return true;
}
