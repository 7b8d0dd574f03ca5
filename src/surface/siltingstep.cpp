// Time step of the silting-up model: every cell of the row band in parallel
// over rows, then the response-unit copies, statistics and output on the
// calling thread.
#include <algorithm>
#include <cctype>
#include <strings.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "expr/parser.h"
#include "expr/parservars.h"
#include "frame/calendar.h"
#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/valuecheck.h"
#include "frame/parallel.h"
#include "surface/siltingup.h"
#include "tables/cellscan.h"
#include "tables/evalguard.h"
#include "tables/landuse.h"
#include "tables/soiltab.h"

namespace {

constexpr double kMinutesPerHour = 60.0;
constexpr double kMinutesPerDay = 1440.0;
// Cost of one cell against a few arithmetic operations (powers, table look-ups).
constexpr int64_t kCellWeight = 20;
constexpr int64_t kExpressionCellWeight = 200;
// The text that marks the expression from which the second part starts.
constexpr const char* kSecondPartMark = "V=";

// Index of the first expression of the second part (the first containing
// "V="), the count when none does.
size_t SecondPartStart(const std::vector<std::string>& expressions) {
    for (size_t i = 0; i < expressions.size(); ++i)
        if (expressions[i].find(kSecondPartMark) != std::string::npos) return i;
    return expressions.size();
}

// The variable that holds the value of the last expression.
constexpr const char* kAnswerVariable = "Ans";

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The names an expression (without white space) reads, in order, each once:
// neither the variable it assigns ("V=..."), nor functions ("LOG(").
// Constants come along; the caller keeps those its list knows.
std::vector<std::string> VariablesRead(const std::string& expression) {
    std::vector<std::string> names;
    for (size_t p = 0; p < expression.size();) {
        if (!IsNameStart(expression[p]) ||
            (p > 0 && (IsNameChar(expression[p - 1]) || expression[p - 1] == '.'))) {
            ++p;
            continue;
        }
        size_t end = p;
        while (end < expression.size() && IsNameChar(expression[end])) ++end;
        const std::string word = expression.substr(p, end - p);
        const char next = end < expression.size() ? expression[end] : '\0';
        const char after = end + 1 < expression.size() ? expression[end + 1] : '\0';
        const bool function = next == '(';
        const bool assigned = next == '=' && after != '=';
        bool known = false;
        for (const std::string& n : names) known = known || strcasecmp(n.c_str(), word.c_str()) == 0;
        if (!function && !assigned && !known) names.push_back(word);
        p = end;
    }
    return names;
}

// A value in the message: every NaN as "nan", whatever its sign bit.
std::string ExpressionValueText(double value) { return std::isnan(value) ? "nan" : ValueText(value); }

// Value of a variable, 0 when the expressions did not define it.
double ValueOr0(const ParserVariables& vars, const char* name) {
    double v = 0.0;
    return vars.Get(name, v) ? v : 0.0;
}

}  // namespace

bool siltingupclass::IsMasterCell(int32_t row, int32_t col) const {
    return masterHruGrid == nullptr || masterHruGrid[row][col] != nodata;
}

void siltingupclass::RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    // 1. Date and progress line.
    teilmodellklasse::RunTimeStep(h, d, m, y);
    if (controlSwitch == 0) return;
    // 2. Whether surface routing keeps water on the surface, found once.
    if (!surfaceRoutingKnown) {
        surfaceRouting = FindGrid("SurfaceRoutingWeights") > 0;
        surfaceRoutingKnown = true;
    }
    // 3. Statistics of the step.
    for (zonalstatistic* s : statistics)
        if (s) s->StartStatStep();
    for (int32_t t = 1; tracerRecords && t <= tracerCount; ++t)
        if (tracerRecords[t].statistic) tracerRecords[t].statistic->StartStatStep();
    // Day of the year of the step (fails with the table's code outside the year).
    try {
        dayOfYear = landuse_class::DateToJulianDay(day, month, year);
    } catch (int) {
        *diag << "FATAL: " << name << ": no day of the year for the date "
              << static_cast<long long>(day) << "." << static_cast<long long>(month) << "."
              << static_cast<long long>(year) << "[end-entry]";
        throw;
    }

    // 4. The cells, in parallel over rows.
    ParallelEvalErrors errors;
    const int64_t rows = lastRow - firstRow + 1;
    const int64_t weight = method == kSiltingExpressions ? kExpressionCellWeight : kCellWeight;
#pragma omp parallel for schedule(static) if (WorthThreads(rows * ncols, weight))
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        if (errors.SkipsRow(row)) continue;
        errors.Guard([&] { SiltingUpRows(row, errors); });
    }
    errors.ReportAndThrow(diag);

    // 5. Response-unit copies and statistics on the calling thread.
    CopyResponseUnitCells();
    CollectStatistics();

    // 6. Statistics rows and grid output.
    for (zonalstatistic* s : statistics)
        if (s) s->FinishStatStep(year, month, day, hour);
    for (int g = 0; g < kResultGrids; ++g) WriteGridByCode(gridRecords[g], 1, 0);
    for (int32_t t = 1; tracerRecords && t <= tracerCount; ++t) {
        if (tracerRecords[t].statistic)
            tracerRecords[t].statistic->FinishStatStep(year, month, day, hour);
        // The tracer's storage is a state, written by the tracer's gridcode
        // for a continued run to read back.  With surface routing on, the
        // grid is surface routing's to finish in the step.
        if (!surfaceRouting) WriteGridByCode(tracerRecords[t].storageGridRecord, 1, 0);
    }
}

void siltingupclass::SiltingUpRows(int32_t row, ParallelEvalErrors& errors) {
    // 1. Method 3: a parser and a variable list for the row.
    std::unique_ptr<ParserVariables> variables;
    std::unique_ptr<Parser> parser;
    if (method == kSiltingExpressions) {
        variables = std::make_unique<ParserVariables>();
        parser = std::make_unique<Parser>(variables.get());
    }
    // 2. The selected cells of the row.
    int first = 1, last = ncols;
    cellscan::Columns(*this, row, first, last);
    for (int col = first; col <= last; ++col) {
        if (cellscan::Active(*this, zoneGridData, row, col) && IsMasterCell(row, col)) {
            LanduseEvalError err;
            if (!ComputeCell(row, col, parser.get(), variables.get(), err)) {
                errors.RecordAt(row, col, err);
                return;
            }
        }
        if (variables) variables->Clear();
    }
}

bool siltingupclass::EvaluateExpressions(Parser& parser, size_t from, size_t to, int32_t row,
                                         int32_t col, LanduseEvalError& err) const {
    for (size_t i = from; i < to; ++i) {
        const char* result = parser.Evaluate(expressions[i].c_str());
        if (std::strstr(result, "Error") != nullptr) {
            err.code = kSiltingExpressionCode;
            err.messages.push_back(std::string("FATAL: \n-----------------error------------\nin "
                                               "instance ") +
                                   name + "\nexpression " + expressions[i] +
                                   " could not be parsed correctly. Parser message: " + result);
            return false;
        }
        // A value that is no number (0/0, 1/0, LOG(0), an overflow) would
        // spread into the grids, and V = nan would take up no water at all.
        if (!std::isfinite(parser.GetLastAnswer())) {
            err.code = kSiltingExpressionCode;
            err.messages.push_back(NonFiniteExpressionText(i, row, col, parser.GetVariables()));
            return false;
        }
    }
    return true;
}

std::string siltingupclass::NonFiniteExpressionText(size_t i, int32_t row, int32_t col,
                                                    const ParserVariables& vars) const {
    // 1. Where: the key, the expression as written, the cell and the step.
    double answer = 0.0;
    vars.Get(kAnswerVariable, answer);
    const CalendarDate date{year, month, day, hour};
    std::string text = "FATAL: error in control file " + ControlFileName(controlFilePath) + ", [" +
                       name + "], " + kSiltingExpressionKey + ": the expression \"" +
                       writtenExpressions[i] + "\" gives " + ExpressionValueText(answer) +
                       ", which is not a number, at the cell of row " + std::to_string(row) +
                       ", column " + std::to_string(col) + " on " + CalendarDateText(date);
    // 2. The values of the variables it reads.
    std::string values;
    for (const std::string& n : VariablesRead(expressions[i])) {
        double value = 0.0;
        if (!vars.Get(n.c_str(), value)) continue;   // a constant such as PI
        values += (values.empty() ? " " : ", ") + n + " = " + ExpressionValueText(value);
    }
    return text + (values.empty() ? " (it reads no variable)" : "; its variables:" + values);
}

bool siltingupclass::ComputeCell(int32_t row, int32_t col, Parser* parser,
                                 ParserVariables* vars, LanduseEvalError& err) {
    double& water = waterInput[row][col];
    double& storage = surfaceStorage[row][col];
    double& sdisp = grids[kSdisp][row][col];
    double& rainPause = grids[kRainPause][row][col];
    double& ekin = grids[kEkin][row][col];
    double& tsbb = grids[kTsbb][row][col];
    double& qdsu = grids[kQdsu][row][col];

    // 1. Without surface routing nothing stays on the surface between steps.
    if (!surfaceRouting) storage = 0.0;

    // 2. Tracers: decay, then the step's water with its concentration.
    for (int32_t t = 1; t <= tracerCount; ++t) {
        double& stored = tracerRecords[t].storageGrid[row][col];
        if (tracerInfo[t].radioactive == 1) stored *= tracerRecords[t].decayFactor;
        if (water > 0.0) {
            const double input = tracerInput[t][row][col];
            if (tracerInfo[t].evaporating == 1)
                stored = MixConcentration(stored, input, storage, water);
            else
                stored += water * input;
        }
    }

    // 3.-4. Land use of layer 1 (tillage days, residue) and the top layer
    //       (vegetation cover, calendar).
    const int luCount = landuseTable ? landuseTable[0].code : 0;
    const int lu1 = cellscan::LanduseRow(landuseGrids[1][row][col], nodata, luCount);
    int32_t tillageCount = 0;
    const int32_t* tillageDays = nullptr;
    double residue = 0.0;
    if (lu1 > 0) {
        landuseTable[lu1].GetSoilTillageDays(tillageCount, tillageDays);
        if (!landuseTable[lu1].EvaluateByDate(LanduseParameter::ResidueCoverage, day, month, year,
                                              1, elevation[row][col], row, col, residue, err))
            return false;
    }
    int32_t top = 1;
    for (int32_t k = landuseLayers; k >= 1; --k) {
        if (static_cast<int64_t>(landuseGrids[k][row][col]) != static_cast<int64_t>(nodata)) {
            top = k;
            break;
        }
    }
    const double vegcover = std::max(coverGrids[top][row][col], 0.0);
    const double cover = std::min(1.0, residue + vegcover);
    // A cell without land use or soil entry is never tilled.
    const int soilCount = soilTable ? soilTable[0].code : 0;
    const int soilRow = cellscan::LanduseRow(soilTypes[row][col], nodata, soilCount);
    const bool tilled = lu1 > 0 && soilRow > 0 && tillageDays && tillageDays[0] >= kNoTillageMarker;

    // 5. Grain-size index of the soil.
    static const soil_class kNoSoil;
    const soil_class& soil = soilRow > 0 ? soilTable[soilRow] : kNoSoil;
    const double k = GrainSizeIndex(soil);

    // 6.-7. Time since the last tillage.
    tsbb = tilled ? TimeSinceTillage(tillageDays, tillageCount, dayOfYear) : 0.0;

    // 8. Rain intensity and the time since the last rain.
    const double p = water / (timeStepMinutes / kMinutesPerHour);
    rainPause = p > kNoRainIntensity ? 0.0 : rainPause + timeStepMinutes / kMinutesPerDay;

    // 9. Capacities, energy per mm and disposition.
    double x = 0.0, y = 0.0, w = 0.0;
    const double ekinBefore = ekin;
    size_t secondPart = 0;
    if (method != kSiltingExpressions) {
        y = SiltedCapacity(parameters, k, soil.sand);
        w = RainEnergyPerMm(p);
        sdisp = SiltingDisposition(parameters, k, soil.sand, tsbb);
        x = parameters.A;
    } else {
        static const char* const kParameterNames[] = {"A", "B", "C", "D", "E",
                                                      "F", "G", "H", "I", "J"};
        for (int i = 0; i < 10; ++i) vars->Set(kParameterNames[i], soil.SU_PAR[i + 1]);
        vars->Set("K", k);
        vars->Set("L", soil.sand);
        vars->Set("M", soil.clay);
        vars->Set("N", soil.silt);
        vars->Set("O", tsbb);
        vars->Set("P", p);
        vars->Set("Q", ekinBefore);
        vars->Set("R", timeStepMinutes);
        secondPart = SecondPartStart(expressions);
        if (!EvaluateExpressions(*parser, 0, secondPart, row, col, err)) return false;
        sdisp = ValueOr0(*vars, "Z");
        y = ValueOr0(*vars, "Y");
        x = ValueOr0(*vars, "X");
        w = ValueOr0(*vars, "W");
    }

    // 10. Kinetic energy of the rain since the last pause of at least the
    //     subbasin's minimum.
    if (tsbb > 0.0) {
        const double e = p * w * (1.0 - cover) * timeStepMinutes / kMinutesPerHour;
        const int32_t zone = zoneIndexOfCode[static_cast<int32_t>(zoneGridData[row][col])];
        const double minPause = (zone >= 1 && zone <= zoneCount) ? minRainPause[zone] : 0.0;
        ekin = minPause > rainPause ? ekin + e : e;
    } else {
        ekin = 0.0;
    }

    // 11. Water the surface takes up in the step.
    double v = 0.0;
    if (method != kSiltingExpressions) {
        v = InfiltrationCapacity(x, y, sdisp, ekin, timeStepMinutes);
    } else {
        vars->Set("Q", ekin);
        if (!EvaluateExpressions(*parser, secondPart, expressions.size(), row, col, err)) return false;
        v = ValueOr0(*vars, "V");
    }

    // 12. One split of the water on the surface; nothing stays stored.
    const double total = water + storage;
    const SiltingSplit split = SplitSurfaceWater(water, storage, v, tilled);
    qdsu = split.directRunoff;
    water = split.infiltrating;
    storage = 0.0;

    // 13. Tracers leaving with the direct runoff.
    for (int32_t t = 1; t <= tracerCount && qdsu > 0.0; ++t) {
        double& stored = tracerRecords[t].storageGrid[row][col];
        double& flux = tracerRecords[t].fluxGrid[row][col];
        if (tracerInfo[t].evaporating == 1) {
            flux = stored;
            continue;
        }
        const double mass = RunoffTracerMass(stored, qdsu, total, tracerInfo[t].max_conc);
        stored -= mass;
        flux = mass / qdsu;
    }
    return true;
}

void siltingupclass::CopyResponseUnitCells() {
    if (!masterHruGrid || !hruGrid) return;
    double** copied[] = {surfaceStorage, grids[kTsbb], grids[kRainPause], grids[kEkin],
                         grids[kSdisp], waterInput, grids[kQdsu]};
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        int first = 1, last = ncols;
        cellscan::Columns(*this, r, first, last);
        for (int c = first; c <= last; ++c) {
            if (!cellscan::Active(*this, zoneGridData, r, c) || IsMasterCell(r, c)) continue;
            const double unit = hruGrid[r][c];
            if (!(unit >= 1) || unit >= static_cast<double>(hruMasterRow.size())) continue;
            const size_t u = static_cast<size_t>(unit);
            const int32_t mr = hruMasterRow[u], mc = hruMasterCol[u];
            if (mr < 1) continue;
            for (double** g : copied) g[r][c] = g[mr][mc];
        }
    }
}

void siltingupclass::CollectStatistics() {
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        int first = 1, last = ncols;
        cellscan::Columns(*this, r, first, last);
        for (int c = first; c <= last; ++c) {
            if (!cellscan::Active(*this, zoneGridData, r, c)) continue;
            const int32_t zone = zoneIndexOfCode[static_cast<int32_t>(zoneGridData[r][c])];
            statistics[0]->AddZoneValue(r, c, zone, grids[kSdisp][r][c], 1.0);
            statistics[1]->AddZoneValue(r, c, zone, grids[kQdsu][r][c], 1.0);
            for (int32_t t = 1; t <= tracerCount; ++t)
                if (tracerRecords[t].statistic)
                    tracerRecords[t].statistic->AddZoneValue(
                        r, c, zone, tracerRecords[t].fluxGrid[r][c], grids[kQdsu][r][c]);
        }
    }
}
