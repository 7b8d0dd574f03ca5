// The example basin of examples/ through the program, split in two: twenty
// days at once against sixteen days, then a restart from the saved state
// (the storage content file and the state grids of the snow, interception
// and soil models) for the last four.  Both start from the example's own
// start state (state_*.asc and state.txt_0 in the run folder).  The split falls on a day when snow
// lies and the leaves hold water, so both storages carry over.
// - With the state grids written as binary doubles the second half continues
//   the whole run exactly: every statistic, every state grid and the storage
//   content file agree.  Written as ASCII, the state grids and stacks keep
//   every digit a double needs, and a two-year run split at the turn of the
//   year continues exactly as well.
// - Over the restarted half, whose start state is known exactly, the water
//   of the land surface balances: precipitation = real evapotranspiration +
//   runoff of the cells + change of the snow, interception and soil
//   storages; and on to the outlet, the water of the whole basin:
//   precipitation = real evapotranspiration + outlet discharge + change of
//   the snow, interception, soil, runoff (direct runoff and interflow),
//   channel and lake storages.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "frame/frame_test_util.h"

namespace {

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";
// The runs: 1 to 20 January 2012 at once, and split after the 16th.
constexpr int kLastDay = 20;
constexpr int kSplitDay = 16;
// Header, title and area line of a statistic table.
constexpr int kStatisticHeaderLines = 3;

// Replaces each of the count occurrences of from in text by to; a test
// failure when the control file holds it another number of times, so a
// changed example shows here.
void ReplaceEach(std::string& text, const std::string& from, const std::string& to, int count) {
    int found = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        found++;
    }
    ASSERT_EQ(found, count) << from;
}

void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    ReplaceEach(text, from, to, 1);
}

// A model period: first and last day as day, month, year.
struct Period {
    int firstDay, firstMonth, firstYear, lastDay, lastMonth, lastYear;
};

// The example's control file for the period p: the state grids of the snow,
// interception and soil models written at every step under the names they
// are read from (so the last step leaves the end state), or with
// endStateOnly at the last step only (write code 3: from the reference
// date, the end of the period), as ASCII grids, binary doubles or, with
// both options removed, binary floats.  The example reads its start state
// from the run folder (readgrid 1 of the three models).
enum class GridOutput { Ascii, Doubles, Floats };
std::string ControlFile(const Period& p, GridOutput grids, bool endStateOnly = false) {
    const std::string stateCode = endStateOnly ? "3" : "1";
    std::string ini = frametest::ReadFile(kExampleDir + "/example.ini");
    if (grids == GridOutput::Doubles)
        ReplaceOnce(ini, "WriteAsciiGrids = 1\nWriteDoubleGrids = 0",
                    "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
    if (grids == GridOutput::Floats)
        ReplaceOnce(ini, "WriteAsciiGrids = 1\nWriteDoubleGrids = 0\n", "");
    ReplaceOnce(ini, "1       start day\n1       start month\n2012    start year",
                std::to_string(p.firstDay) + "       start day\n" + std::to_string(p.firstMonth) +
                    "       start month\n" + std::to_string(p.firstYear) + "    start year");
    ReplaceOnce(ini, "31      end day\n12      end month\n2015",
                std::to_string(p.lastDay) + "      end day\n" + std::to_string(p.lastMonth) +
                    "      end month\n" + std::to_string(p.lastYear));
    ReplaceEach(ini, "1       readgrid\n", "1       readgrid\n", 3);
    for (const char* grid : {"snow_solid", "snow_liquid", "snow_total", "snow_days", "snow_age",
                             "soil_theta", "soil_hh", "soil_hgeo", "soil_gwst", "soil_gwth",
                             "soil_gwlev", "soil_satt"})
        ReplaceOnce(ini, "state_" + std::string(grid) + ".asc\n0\n",
                    "state_" + std::string(grid) + ".asc\n" + stateCode + "\n");
    ReplaceOnce(ini, "state_interception.asc          interception storage grid\n0 ",
                "state_interception.asc          interception storage grid\n" + stateCode + " ");
    // the base flow: the state grid and its sum over the run
    ReplaceOnce(ini, "state_soil_dgw.asc\n0\n", "state_soil_dgw.asc\n1" + stateCode + "\n");
    // the real evapotranspiration, a statistic of its own; for the water
    // balance, sums over the run (write code 10) of the precipitation, the
    // real evapotranspiration (total, the transpiration of the land-use
    // layer, soil, snow and interception evaporation), the snow outflow, the
    // throughfall and the cells' direct runoff, interflow and base flow
    ReplaceOnce(ini, "etr.asc         real transpiration grid\n0               write code\n",
                "etr.asc         real transpiration grid\n10              write code\n");
    ReplaceOnce(ini, "31                      write code: every step under one name (the last day stays), and the sum of every month",
                "10                      write code: the sum over the run");
    for (const char* grid : {"evar.asc        real evaporation grid\n", "evrs.asc        snow evaporation grid\n"})
        ReplaceOnce(ini, std::string(grid) + "0", std::string(grid) + "10");
    for (const char* grid : {"snow_outflow", "soil_qd", "soil_qi"})
        ReplaceOnce(ini, std::string(grid) + ".asc\n0\n", std::string(grid) + ".asc\n10\n");
    for (const char* grid : {"throughfall.asc                 throughfall grid (water reaching the ground)",
                             "interception_evap.asc           interception evaporation grid"})
        ReplaceOnce(ini, std::string(grid) + "\n0 ", std::string(grid) + "\n10 ");
    return ini;
}

// A copy of examples/ without its outputs, with the given control file.
// The Upper Sure lake starts at 45 million m³, below its full supply of 60
// (in the example's start state of January it is full and passes its
// inflow), so that it fills and its storage changes over the runs.
void MakeBasin(const frametest::TempDir& dir, const std::string& ini) {
    const std::string copy = "cp -r '" + kExampleDir + "/.' '" + dir.path() + "/' && rm -rf '" +
                             dir.path() + "/output' && mkdir '" + dir.path() + "/output'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    std::ofstream(dir.File("example.ini"), std::ios::binary) << ini;
    std::string state = frametest::ReadFile(dir.File("state.txt_0"));
    const std::string lake = " (reservoir 1)\n";
    const size_t end = state.find(lake);
    ASSERT_NE(end, std::string::npos);
    const size_t start = state.rfind('\n', end) + 1;
    state.replace(start, end - start, "45000000 ");
    std::ofstream(dir.File("state.txt_0"), std::ios::binary) << state;
}

void RunFlumo(const frametest::TempDir& dir) {
    const std::string run = "cd '" + dir.path() + "' && OMP_NUM_THREADS=2 '" + FLUMO_BIN +
                            "' example.ini > console.txt 2>&1";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << frametest::ReadFile(dir.File("console.txt"));
}

// The rows of a statistic table by their date columns.
std::map<std::string, std::vector<double>> StatisticRows(const std::string& path) {
    std::map<std::string, std::vector<double>> rows;
    const auto lines = frametest::SplitLines(frametest::ReadFile(path));
    for (size_t i = kStatisticHeaderLines; i < lines.size(); i++) {
        std::istringstream row(lines[i]);
        std::string date, part;
        for (int k = 0; k < 4 && row >> part; k++) date += part + " ";
        std::vector<double> values;
        double value;
        while (row >> value) values.push_back(value);
        rows[date] = values;
    }
    return rows;
}

// The largest difference of a value in the restarted run's rows from the
// same date's value in the whole run, relative to max(1, |whole|).
double LargestDifference(const std::string& whole, const std::string& restarted) {
    const auto a = StatisticRows(whole);
    const auto b = StatisticRows(restarted);
    double largest = 0;
    EXPECT_FALSE(b.empty()) << restarted;
    for (const auto& [date, values] : b) {
        const auto it = a.find(date);
        EXPECT_NE(it, a.end()) << date;
        if (it == a.end()) continue;
        EXPECT_EQ(it->second.size(), values.size()) << date;
        for (size_t k = 0; k < std::min(values.size(), it->second.size()); k++)
            largest = std::max(largest, std::fabs(values[k] - it->second[k]) /
                                            std::max(1.0, std::fabs(it->second[k])));
    }
    return largest;
}

// Relative difference (to max(1, |value|)) allowed between a restarted run
// and the long run.
constexpr double kExactRestart = 1e-12;

// The largest difference between the numbers of two text files, token by
// token (words must be equal), relative to max(1, |value of a|).
double LargestNumberDifference(const std::string& a, const std::string& b) {
    std::istringstream ta(frametest::ReadFile(a)), tb(frametest::ReadFile(b));
    std::string x, y;
    double largest = 0;
    size_t tokens = 0;
    while (ta >> x) {
        if (!(tb >> y)) {
            ADD_FAILURE() << b << " is shorter than " << a;
            return 1;
        }
        ++tokens;
        char* endX = nullptr;
        char* endY = nullptr;
        const double u = std::strtod(x.c_str(), &endX), v = std::strtod(y.c_str(), &endY);
        if (*endX != '\0' || *endY != '\0') {
            if (x != y) return 1;
            continue;
        }
        largest = std::max(largest, std::fabs(u - v) / std::max(1.0, std::fabs(u)));
    }
    EXPECT_FALSE(tb >> y) << b << " is longer than " << a;
    EXPECT_GT(tokens, 0u) << a;
    return largest;
}

// The cells of a binary double grid (a header of 12 doubles: ncols, nrows,
// ..., then nrows x ncols values) or stack (the same header, its last value
// the highest level index n, then n + 1 values per cell), in file order;
// empty when the file is not such a grid.
std::vector<double> BinaryValues(const std::string& path, int64_t& cells, int64_t& levels) {
    constexpr int kHeaderValues = 12;
    const std::string bytes = frametest::ReadFile(path);
    std::vector<double> values(bytes.size() / sizeof(double));
    if (values.size() < kHeaderValues) return {};
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    cells = static_cast<int64_t>(values[0]) * static_cast<int64_t>(values[1]);
    levels = static_cast<int64_t>(values[kHeaderValues - 1]);
    values.erase(values.begin(), values.begin() + kHeaderValues);
    return values;
}

// The mean over the basin's cells (those not nodata) of a binary double grid.
double BasinMean(const std::string& path) {
    constexpr double kNodata = -9999;
    int64_t cells = 0, levels = 0;
    const std::vector<double> values = BinaryValues(path, cells, levels);
    EXPECT_EQ(static_cast<int64_t>(values.size()), cells) << path;
    double sum = 0;
    int64_t n = 0;
    for (double v : values)
        if (v != kNodata) {
            sum += v;
            n++;
        }
    EXPECT_GT(n, 0) << path;
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

// The thickness (mm) of every layer of each soil of the example's soil table,
// by soil code: the layer counts and thicknesses of its horizons (an entry
// "1 name method = MultipleHorizons; { layers = 1 2 3; thickness = 0.3 0.3
// 0.4; ... }"), layer 1 at the top.
std::map<int, std::vector<double>> LayerThicknessesMm(const std::string& ini) {
    std::map<int, std::vector<double>> soils;
    const size_t table = ini.find("[soil_table]");
    EXPECT_NE(table, std::string::npos);
    const size_t tableEnd = ini.find("\n[", table + 1);
    for (size_t open = ini.find('{', table); open < tableEnd; open = ini.find('{', open + 1)) {
        const size_t close = ini.find('}', open);
        const std::string block = ini.substr(open, close - open);
        const size_t line = ini.rfind('\n', open) + 1;
        const int code = std::atoi(ini.c_str() + line);
        const auto numbers = [&](const std::string& key) {
            const size_t at = block.find(key + " = ");
            EXPECT_NE(at, std::string::npos) << key;
            std::istringstream in(block.substr(at + key.size() + 3, block.find(';', at) - at - key.size() - 3));
            std::vector<double> values;
            double value;
            while (in >> value) values.push_back(value);
            return values;
        };
        const std::vector<double> layers = numbers("layers"), thickness = numbers("thickness");
        EXPECT_EQ(layers.size(), thickness.size());
        std::vector<double>& mm = soils[code];
        for (size_t h = 0; h < std::min(layers.size(), thickness.size()); h++)
            mm.insert(mm.end(), static_cast<size_t>(layers[h]), thickness[h] * 1000);
    }
    EXPECT_FALSE(soils.empty());
    return soils;
}

// The basin mean of the water in the soil (mm): the water content of every
// layer (levels 1..n of the stack) times its thickness in the cell's soil
// (soilGrid: the soil code of every cell, row by row from the top).
double SoilWater(const std::string& path, const std::vector<std::vector<double>>& soilGrid,
                 const std::map<int, std::vector<double>>& layerMm) {
    constexpr double kNodata = -9999;
    int64_t cells = 0, levels = 0;
    const std::vector<double> values = BinaryValues(path, cells, levels);
    EXPECT_EQ(static_cast<int64_t>(values.size()), cells * (levels + 1)) << path;
    std::vector<double> soilOfCell;
    for (const auto& row : soilGrid) soilOfCell.insert(soilOfCell.end(), row.begin(), row.end());
    EXPECT_EQ(static_cast<int64_t>(soilOfCell.size()), cells) << path;
    double sum = 0;
    int64_t n = 0;
    for (int64_t c = 0; c + 1 <= cells && (c + 1) * (levels + 1) <= static_cast<int64_t>(values.size()) &&
                        c < static_cast<int64_t>(soilOfCell.size());
         c++) {
        const double* cell = &values[static_cast<size_t>(c * (levels + 1))];
        if (cell[1] == kNodata) continue;
        const auto soil = layerMm.find(static_cast<int>(soilOfCell[static_cast<size_t>(c)]));
        EXPECT_NE(soil, layerMm.end()) << "cell " << c;
        if (soil == layerMm.end()) return 0;
        EXPECT_EQ(static_cast<size_t>(levels), soil->second.size()) << path;
        if (static_cast<size_t>(levels) != soil->second.size()) return 0;
        for (int64_t k = 1; k <= levels; k++) sum += cell[k] * soil->second[static_cast<size_t>(k - 1)];
        n++;
    }
    EXPECT_GT(n, 0) << path;
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

// The three runs: twenty days at once, the first sixteen, the last four
// restarted from the first sixteen's end state.
struct SplitRun {
    frametest::TempDir whole, first, second;
    std::string Out(const frametest::TempDir& d, const std::string& name) const {
        return d.File("output/" + name);
    }
};

// The split of the short runs: twenty days of January 2012 after sixteen.
constexpr Period kWholeDays = {1, 1, 2012, kLastDay, 1, 2012};
constexpr Period kFirstDays = {1, 1, 2012, kSplitDay, 1, 2012};
constexpr Period kLastDays = {kSplitDay + 1, 1, 2012, kLastDay, 1, 2012};

void RunSplit(SplitRun& runs, GridOutput grids, const Period& whole = kWholeDays,
              const Period& first = kFirstDays, const Period& second = kLastDays,
              bool endStateOnly = false) {
    ASSERT_FALSE(runs.whole.path().empty());
    ASSERT_NO_FATAL_FAILURE(MakeBasin(runs.whole, ControlFile(whole, grids, endStateOnly)));
    ASSERT_NO_FATAL_FAILURE(RunFlumo(runs.whole));
    // the state grids and the storage content file are read from the run
    // folder: the first half's end state replaces the example's start state
    ASSERT_NO_FATAL_FAILURE(MakeBasin(runs.first, ControlFile(first, grids, endStateOnly)));
    ASSERT_NO_FATAL_FAILURE(RunFlumo(runs.first));
    ASSERT_NO_FATAL_FAILURE(MakeBasin(runs.second, ControlFile(second, grids, endStateOnly)));
    const std::string copyState = "cd '" + runs.first.path() +
                                  "/output' && cp state_*.asc state.txt_0 '" +
                                  runs.second.path() + "/'";
    ASSERT_EQ(std::system(copyState.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(RunFlumo(runs.second));
}

// Statistics of every part that runs in the example: the weather, the
// potential and real evapotranspiration, snow, interception, soil runoff,
// routing.
const char* const kStatistics[] = {"precipitation.stat",  "temperature.stat",
                                   "etp.stat",            "etr.stat",
                                   "snow_outflow.stat",   "snow_total.stat",
                                   "interception_evap.stat", "interception_storage.stat",
                                   "soil_qg.stat",        "routed_discharge.stat"};
// End states: the snow storages, the interception storage (the cell's total
// and its one vegetation layer), the soil water, heads and groundwater level.
const char* const kStateGrids[] = {"state_snow_solid.asc", "state_snow_liquid.asc",
                                   "state_snow_total.asc", "state_snow_days.asc",
                                   "state_snow_age.asc",   "state_interception.asc",
                                   "state_interception_Layer_1.asc", "state_soil_theta.asc",
                                   "state_soil_hh.asc",    "state_soil_gwlev.asc",
                                   "state_soil_gwth.asc",  "state_soil_dgw.asc",
                                   "state_soil_satt.asc"};

// The statistics named, every state grid and the storage content file of the
// second half equal those of the whole run.
void ExpectSecondLegEqualsWhole(
    const SplitRun& runs,
    const std::vector<std::string>& statistics = {std::begin(kStatistics), std::end(kStatistics)}) {
    for (const std::string& name : statistics)
        EXPECT_EQ(LargestDifference(runs.Out(runs.whole, name), runs.Out(runs.second, name)), 0.0)
            << name;
    // compared as bytes: binary grids are not printed on failure
    for (const char* grid : kStateGrids)
        EXPECT_TRUE(frametest::ReadFile(runs.Out(runs.second, grid)) ==
                    frametest::ReadFile(runs.Out(runs.whole, grid)))
            << grid;
    EXPECT_EQ(frametest::ReadFile(runs.Out(runs.second, "state.txt_0")),
              frametest::ReadFile(runs.Out(runs.whole, "state.txt_0")));
}

}  // namespace

// Binary state grids, with WriteDoubleGrids = 1 and with both output
// options removed: other binary grids are floats then, but the state grids a
// later run reads back are written as doubles all the same (a float of a
// saturated content lies above the saturation and was refused).
TEST(ExampleRestart, BinaryStateGridsContinueTheWholeRunExactly) {
    for (const GridOutput grids : {GridOutput::Doubles, GridOutput::Floats}) {
        SCOPED_TRACE(grids == GridOutput::Doubles ? "WriteDoubleGrids = 1" : "no output option");
        SplitRun runs;
        ASSERT_NO_FATAL_FAILURE(RunSplit(runs, grids));
        ASSERT_EQ(StatisticRows(runs.Out(runs.second, "routed_discharge.stat")).size(),
                  static_cast<size_t>(kLastDay - kSplitDay));
        ExpectSecondLegEqualsWhole(runs);
    }
}

// A run continued from ASCII state grids continues the long run exactly:
// the grids a later run reads back as its state are written with every
// digit a double needs.  Two years of the example, split at the turn of the
// year, against both years at once (the split falls in winter, when snow
// lies, leaves hold water and the soil is wet).
TEST(ExampleRestart, AsciiStateGridsContinueAMultiYearRunExactly) {
    SplitRun runs;
    // the state grids are written at the last step only, to keep the run short
    ASSERT_NO_FATAL_FAILURE(RunSplit(runs, GridOutput::Ascii, {1, 1, 2012, 31, 12, 2013},
                                     {1, 1, 2012, 31, 12, 2012}, {1, 1, 2013, 31, 12, 2013}, true));
    EXPECT_EQ(StatisticRows(runs.Out(runs.second, "routed_discharge.stat")).size(), 365u);
    for (const char* name : kStatistics)
        EXPECT_LE(LargestDifference(runs.Out(runs.whole, name), runs.Out(runs.second, name)),
                  kExactRestart)
            << name;
    for (const char* grid : kStateGrids)
        EXPECT_LE(LargestNumberDifference(runs.Out(runs.whole, grid), runs.Out(runs.second, grid)),
                  kExactRestart)
            << grid;
    EXPECT_LE(LargestNumberDifference(runs.Out(runs.whole, "state.txt_0"),
                                      runs.Out(runs.second, "state.txt_0")),
              kExactRestart);
}

namespace {

// The terms of the land surface's water balance over the restarted half,
// basin means in mm over the 1140 cells (all cells are 1 km²): sums over
// the run and the changes of the storages from the first run's end state to
// the second run's.
struct LandSurface {
    double precipitation = 0;
    double realEvapotranspiration = 0;   // transpiration, soil, snow and interception evaporation
    double runoff = 0;                   // the cells' direct runoff, interflow and base flow
    double snowChange = 0;               // solid and liquid water of the snow cover
    double interceptionChange = 0;       // water on the leaves
    double soilChange = 0;               // water in the six soil layers
};

LandSurface LandSurfaceTerms(const SplitRun& runs) {
    const auto sum = [&](const char* name) { return BasinMean(runs.Out(runs.second, name)); };
    const auto change = [&](const char* name) {
        return BasinMean(runs.Out(runs.second, name)) - BasinMean(runs.Out(runs.first, name));
    };
    const std::map<int, std::vector<double>> layerMm =
        LayerThicknessesMm(frametest::ReadFile(runs.second.File("example.ini")));
    const std::vector<std::vector<double>> soilGrid = apptest::ReadAsciiGrid(runs.second.File("soil_types.asc"));
    LandSurface land;
    land.precipitation = sum("precipitation.sum");
    land.realEvapotranspiration = sum("etr.sum");
    land.runoff = sum("soil_qd.sum") + sum("soil_qi.sum") + sum("state_soil_dgw.sum");
    land.snowChange = change("state_snow_total.asc");
    land.interceptionChange = change("state_interception.asc");
    land.soilChange = SoilWater(runs.Out(runs.second, "state_soil_theta.asc"), soilGrid, layerMm) -
                      SoilWater(runs.Out(runs.first, "state_soil_theta.asc"), soilGrid, layerMm);
    return land;
}

}  // namespace

TEST(ExampleBalance, LandSurfaceWaterBalancesOverTheRestartedHalf) {
    // The restarted half (17 to 20 January 2012, rain and snow on a snow
    // cover) starts from the first half's end state and leaves its own: both
    // are exact binary doubles, so every storage change is known.  The water
    // goes from the snow cover (its outflow) to the leaves, from the leaves
    // (throughfall) to the soil.
    SplitRun runs;
    ASSERT_NO_FATAL_FAILURE(RunSplit(runs, GridOutput::Doubles));
    const LandSurface land = LandSurfaceTerms(runs);
    const auto sum = [&](const char* name) { return BasinMean(runs.Out(runs.second, name)); };
    const double snowOutflow = sum("snow_outflow.sum");
    const double throughfall = sum("throughfall.sum");
    const double transpiration = sum("etr_Layer_1.sum");
    const double soilEvaporation = sum("evar.sum");
    const double snowEvaporation = sum("evrs.sum");
    const double interceptionEvaporation = sum("interception_evap.sum");
    // the period is wet and snowy enough for every term to matter; the
    // leaves hold water at the restart, so their state carries over
    ASSERT_GT(land.precipitation, 10.0);
    EXPECT_GT(land.snowChange, 1.0);
    EXPECT_GT(land.runoff, 1.0);
    EXPECT_GT(BasinMean(runs.Out(runs.first, "state_interception.asc")), 0.01);
    EXPECT_GT(std::fabs(land.interceptionChange), 0.01);
    EXPECT_GT(interceptionEvaporation, 0.01);
    const double tolerance = 1e-9 * land.precipitation;

    // the real evapotranspiration is the sum of its parts
    EXPECT_NEAR(land.realEvapotranspiration,
                transpiration + soilEvaporation + snowEvaporation + interceptionEvaporation,
                tolerance);
    // snow: precipitation = outflow + snow evaporation + storage change
    EXPECT_NEAR(land.precipitation, snowOutflow + snowEvaporation + land.snowChange, tolerance);
    // leaves: the snow cover's outflow = throughfall + interception
    // evaporation + storage change
    EXPECT_NEAR(snowOutflow, throughfall + interceptionEvaporation + land.interceptionChange,
                tolerance);
    // soil: throughfall = transpiration + soil evaporation + runoff + storage change
    EXPECT_NEAR(throughfall, transpiration + soilEvaporation + land.runoff + land.soilChange,
                tolerance);
    // the whole land surface
    EXPECT_NEAR(land.precipitation, land.realEvapotranspiration + land.runoff + land.snowChange +
                                        land.interceptionChange + land.soilChange,
                tolerance);
}

namespace {

// The lines of a file from the one that is the section header on to the end.
std::vector<std::string> SectionLines(const std::string& path, const std::string& header) {
    const auto lines = frametest::SplitLines(frametest::ReadFile(path));
    const auto at = std::find(lines.begin(), lines.end(), header);
    EXPECT_NE(at, lines.end()) << header << " in " << path;
    return at == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, lines.end());
}

// The leading numbers of a line (up to its annotation in brackets).
std::vector<double> LeadingNumbers(const std::string& line) {
    std::istringstream in(line.substr(0, line.find('(')));
    std::vector<double> values;
    double value;
    while (in >> value) values.push_back(value);
    return values;
}

// The water (m³) in the soil model's runoff storages: per subbasin the linear
// storages of direct runoff and interflow.  A step moves such a storage on
// by out' = (1 - c) in + c out with c = exp(-dt / k), so the water it holds
// is V = c / (1 - c) x out (then V' - V = in - out' exactly).  The outflows
// are mm per step over the subbasin, the cells are 1 km² (1 mm = 1000 m³).
// The example has no flow-time grid: every cell's runoff reaches the zone of
// the outlet within its step, so no water waits in farther zones.
struct RunoffStorages {
    double direct = 0, interflow = 0;
};
RunoffStorages SoilRunoffStorage(const std::string& path, const std::map<int, double>& subbasinKm2) {
    constexpr double kStepMinutes = 1440;
    constexpr double kM3PerMmKm2 = 1000;
    const auto lines = SectionLines(path, "[unsatzon_model]");
    RunoffStorages water;
    if (lines.size() < 9) return water;
    size_t i = 0;
    const int n = static_cast<int>(LeadingNumbers(lines[i++])[0]);
    const std::vector<double> codes = LeadingNumbers(lines[i++]);
    const std::vector<double> kd = LeadingNumbers(lines[i++]);
    const std::vector<double> ki = LeadingNumbers(lines[i++]);
    i += 4;  // drainage density, base-flow constants, snowmelt fraction
    EXPECT_EQ(LeadingNumbers(lines[i++])[0], 0) << "tracers";
    i++;  // the runoff's row
    for (int s = 0; s < n; s++) {
        const std::vector<double> head = LeadingNumbers(lines[i++]);
        EXPECT_EQ(head.at(1), 1) << "flow-time zones of subbasin " << codes.at(s);
        i += 2 * static_cast<size_t>(head.at(1));
        const double qd = LeadingNumbers(lines[i++])[0];
        const double qi = LeadingNumbers(lines[i++])[0];
        const double cd = std::exp(-kStepMinutes / kd.at(s));
        const double ci = std::exp(-kStepMinutes / ki.at(s));
        const double m3PerMm = subbasinKm2.at(static_cast<int>(codes.at(s))) * kM3PerMmKm2;
        water.direct += cd / (1 - cd) * qd * m3PerMm;
        water.interflow += ci / (1 - ci) * qi * m3PerMm;
    }
    return water;
}

// A channel of the routing: its storage constants (h) and area (km²).
struct Channel {
    double km = 0, kf = 0, areaKm2 = 0;
};

// The channels of the control file's routing descriptions ("OL code (km=..,
// kf=.., ..., A=..)"), by routing target and channel code.
std::map<std::pair<int, int>, Channel> RoutingChannels(const std::string& ini) {
    std::map<std::pair<int, int>, Channel> channels;
    int target = 0;
    for (const std::string& line : frametest::SplitLines(ini)) {
        const auto value = [&](const std::string& key) {
            const size_t at = line.find(key + "=");
            return at == std::string::npos ? 0.0 : std::atof(line.c_str() + at + key.size() + 1);
        };
        if (line.rfind("TG ", 0) == 0) target = std::atoi(line.c_str() + 3);
        if (line.rfind("OL ", 0) == 0)
            channels[{target, std::atoi(line.c_str() + 3)}] = {value("km"), value("kf"), value("A")};
    }
    return channels;
}

// The water (m³) in the routing's channels.  Per channel (its flows are mm
// per step over its area): the cells of its kinematic wave hold their water
// in mm per step times steps; the main channel's and the flood plain's
// linear storages of the first sub-channel hold k x their outflow at the
// step's end (k in sub-intervals; the outflow times the flood-plain share
// g, or 1 - g).
// The water (m³) of the routing: in its channels and in its lakes.
struct RoutingStorages {
    double channels = 0, lakes = 0;
};
RoutingStorages RoutingStorage(const std::string& path, const std::map<std::pair<int, int>, Channel>& channels) {
    constexpr double kStepHours = 24;
    constexpr double kM3PerMmKm2 = 1000;
    const auto lines = SectionLines(path, "[routing_model]");
    RoutingStorages water;
    size_t i = 0;
    int elements = 0;
    while (i < lines.size() && lines[i].find("(routing subbasin with tributaries") != std::string::npos) {
        elements++;
        std::vector<double> head = LeadingNumbers(lines[i]);
        std::istringstream codes(lines[i].substr(lines[i].find("tributaries") + 11));
        const int target = static_cast<int>(head.at(0));
        i++;
        int code;
        while (codes >> code) {
            const Channel ch = channels.at({target, code});
            // the cells' water (row 0, no tracers)
            const std::vector<double> bufferHead = LeadingNumbers(lines[i++]);
            EXPECT_EQ(bufferHead.at(0), 0);
            const size_t places = static_cast<size_t>(bufferHead.at(2));
            std::vector<double> B(1, 0.0);
            while (B.size() <= places) {
                const std::vector<double> row = LeadingNumbers(lines[i++]);
                B.insert(B.end(), row.begin(), row.end());
            }
            // the sub-channels' storages (their outflows; the flood-plain
            // share; a line without state)
            std::vector<std::pair<std::vector<double>, std::vector<double>>> sub;
            while (i < lines.size() && lines[i].find(".Qaus[") != std::string::npos) {
                const std::vector<double> outflows = LeadingNumbers(lines[i]);
                sub.push_back({outflows, LeadingNumbers(lines[i + 1])});
                i += 3;
            }
            EXPECT_FALSE(sub.empty());
            if (sub.empty()) continue;
            const size_t a = sub[0].first.size();
            const double hours = kStepHours / static_cast<double>(a);
            double mm = 0;
            for (size_t q = 1; q <= places; q++) mm += B[q];
            const double y = sub[0].first[a - 1], g = sub[0].second.at(0);
            mm += (ch.km / hours * (1 - g) * y + ch.kf / hours * g * y) / static_cast<double>(a);
            water.channels += mm * ch.areaKm2 * kM3PerMmKm2;
        }
        // the element's reservoirs: the volume (m³) first on each line
        const int reservoirs = static_cast<int>(LeadingNumbers(lines[i++]).at(0));
        for (int r = 0; r < reservoirs; r++) water.lakes += LeadingNumbers(lines[i++]).at(0);
        while (i < lines.size() && lines[i].empty()) i++;
    }
    EXPECT_GT(elements, 0);
    return water;
}

// The number of cells (1 km² each) of every subbasin of the example's
// subbasin grid.
std::map<int, double> SubbasinAreas(const frametest::TempDir& dir) {
    std::map<int, double> areas;
    const auto lines = frametest::SplitLines(frametest::ReadFile(dir.File("lux_subbasins_1km.asc")));
    constexpr int kHeaderLines = 6;
    for (size_t i = kHeaderLines; i < lines.size(); i++) {
        std::istringstream row(lines[i]);
        double v;
        while (row >> v)
            if (v > 0) areas[static_cast<int>(v)] += 1;
    }
    return areas;
}

}  // namespace

TEST(ExampleBalance, WholeBasinWaterBalancesOverTheRestartedHalf) {
    // Over the restarted half the water of the whole basin, in m³: the land
    // surface's terms of the test above (basin means in mm over its 1140
    // cells of 1 km²) and on from the cells' runoff: the soil model's
    // runoff storages per subbasin (direct runoff and interflow), the
    // routing's channels (the cells of their waves, main channel and flood
    // plain), the Upper Sure lake at the outlet of subbasin 2 and the
    // discharge at the outlet (subbasin 9).  Start and end states are those
    // of the storage content files the first and the second run leave,
    // written with 17 digits.  The example has no surface routing,
    // groundwater model or glaciers (their storages stay empty); the snow,
    // interception and soil storages are those of the test above.
    SplitRun runs;
    ASSERT_NO_FATAL_FAILURE(RunSplit(runs, GridOutput::Doubles));
    const std::map<int, double> areas = SubbasinAreas(runs.second);
    double basinKm2 = 0;
    for (const auto& [code, km2] : areas) basinKm2 += km2;
    ASSERT_EQ(basinKm2, 1140);
    constexpr double kM3PerMmKm2 = 1000;
    const double m3PerBasinMm = basinKm2 * kM3PerMmKm2;

    const LandSurface land = LandSurfaceTerms(runs);
    const double precipitation = land.precipitation * m3PerBasinMm;
    // the interception evaporation is part of the real evapotranspiration
    const double realEvapotranspiration = land.realEvapotranspiration * m3PerBasinMm;
    const double runoff = land.runoff * m3PerBasinMm;
    const double landStorageChange =
        (land.snowChange + land.interceptionChange + land.soilChange) * m3PerBasinMm;

    const std::string startState = runs.Out(runs.first, "state.txt_0");
    const std::string endState = runs.Out(runs.second, "state.txt_0");
    const RunoffStorages runoffStart = SoilRunoffStorage(startState, areas);
    const RunoffStorages runoffEnd = SoilRunoffStorage(endState, areas);
    const double directChange = runoffEnd.direct - runoffStart.direct;
    const double interflowChange = runoffEnd.interflow - runoffStart.interflow;
    const double runoffStorageChange = directChange + interflowChange;
    const auto channels = RoutingChannels(frametest::ReadFile(runs.second.File("example.ini")));
    ASSERT_EQ(channels.size(), 8u);
    const RoutingStorages routingStart = RoutingStorage(startState, channels);
    const RoutingStorages routingEnd = RoutingStorage(endState, channels);
    const double channelChange = routingEnd.channels - routingStart.channels;
    const double lakeChange = routingEnd.lakes - routingStart.lakes;

    // the outlet: m³/s of every day over 86400 s.  The table keeps five
    // decimals: each day's value lies within 5e-6 m³/s of the routed one,
    // within 0.5 m³ a day, far less than 1e-6 of the precipitation.
    constexpr double kSecondsPerDay = 86400;
    double outlet = 0;
    for (const auto& [date, values] : StatisticRows(runs.Out(runs.second, "routed_discharge.stat")))
        outlet += values.back() * kSecondsPerDay;

    // every storage of the path from the cells to the outlet holds water
    // and changes: the direct runoff's and the interflow's, the channels'
    // and the lake's (which holds the water of subbasin 2 in winter).  In
    // January the table stands near the surface on most cells and the soil
    // gives little interflow (only layers above the table do), but its
    // storage still holds more than twice what the balance below tolerates,
    // so a storage left out would show.
    const double tolerance = 1e-6 * precipitation;
    EXPECT_GT(std::fabs(directChange), 1e-5 * precipitation);
    EXPECT_GT(runoffEnd.interflow, 2 * tolerance);
    EXPECT_GT(std::fabs(interflowChange), tolerance);
    EXPECT_GT(std::fabs(channelChange), 1e-4 * precipitation);
    EXPECT_GT(routingStart.lakes, 1e6);
    EXPECT_GT(std::fabs(lakeChange), 1e-4 * precipitation);
    EXPECT_GT(outlet, 0.01 * precipitation);
    // the cells' runoff leaves at the outlet or stays on its way
    EXPECT_NEAR(runoff, outlet + runoffStorageChange + channelChange + lakeChange, tolerance);
    // the whole basin
    EXPECT_NEAR(precipitation, realEvapotranspiration + outlet + landStorageChange +
                                   runoffStorageChange + channelChange + lakeChange,
                tolerance);
}

namespace {

// The example in hourly steps with Penman-Monteith's potential
// evapotranspiration, which takes the sun from a further input (the relative
// sunshine or the global radiation) and gives each night the mean relative
// sunshine of the day's daylight hours; the air humidity is a further input.  The weather of every day is spread over its 24
// hours (temperature and wind speed as they are, precipitation in equal
// parts); the sun shines from 8 to 16 h.
std::string HourlyControlFile(const Period& p, const std::string& sun) {
    std::string ini = ControlFile(p, GridOutput::Doubles);
    ReplaceEach(ini, "\n1440", "\n60", 12);
    ReplaceOnce(ini, "24      start hour", "1       start hour");
    ReplaceOnce(ini, "2       method: 1 Penman-Monteith", "1       method: 1 Penman-Monteith");
    ReplaceOnce(ini, "[meteo_data_count]\n4", "[meteo_data_count]\n6");
    ReplaceOnce(ini, "temperature_night\n", "temperature_night\n" + sun + "\nair_humidity\n");
    for (const std::string& input : {sun, std::string("air_humidity")})
        ini += "\n[" + input + "]\n4\n" + input + ".txt AdditionalColumns=0\nnone\n" + input +
               ".asc\n0\n1.0\nnone 0\n9998\n2.0\n0.0\n60000\n0.0\n1.0\n0\n0\n1000\n1000\n0\n";
    return ini;
}

// Spreads every daily row of a station file of the example over the hours
// 1..24 of its day: each value as it is, or divided by 24 (a daily sum).
std::string HourlyRows(const std::string& daily, bool sum) {
    std::string hourly;
    for (const std::string& line : frametest::SplitLines(daily)) {
        std::istringstream row(line);
        std::string y, m, d, h;
        if (!(row >> y >> m >> d >> h) || y == "YY" || h != "24") {
            hourly += line + "\n";
            continue;
        }
        std::vector<double> values;
        for (double v; row >> v;) values.push_back(v);
        for (int hour = 1; hour <= 24; hour++) {
            hourly += y + " " + m + " " + d + " " + std::to_string(hour);
            for (double v : values) {
                std::ostringstream value;
                value.precision(17);
                value << (sum && v != 9998 ? v / 24 : v);
                hourly += " " + value.str();
            }
            hourly += "\n";
        }
    }
    return hourly;
}

// The run folder of the hourly example: the station files in hours, and the
// sun's file (two stations, as the temperature's) with daylight from 8 to 16 h,
// and an air humidity of 0.7 and 0.8.
void MakeHourlyBasin(const frametest::TempDir& dir, const std::string& ini, const std::string& sun) {
    ASSERT_NO_FATAL_FAILURE(MakeBasin(dir, ini));
    for (const char* file : {"temperature.txt", "wind_speed.txt", "precipitation.txt"}) {
        const std::string hourly =
            HourlyRows(frametest::ReadFile(dir.File(file)), std::string(file) == "precipitation.txt");
        std::ofstream(dir.File(file), std::ios::binary) << hourly;
    }
    const std::string temperature = frametest::ReadFile(dir.File("temperature.txt"));
    std::string rows, humidity;
    for (const std::string& line : frametest::SplitLines(temperature)) {
        std::istringstream row(line);
        std::string y, m, d;
        int hour = 0;
        if (!(row >> y >> m >> d >> hour) || y == "YY") {
            rows += line + "\n";
            humidity += line + "\n";
            continue;
        }
        humidity += y + " " + m + " " + d + " " + std::to_string(hour) + " 0.7 0.8\n";
        const bool day = hour >= 8 && hour <= 16;
        const double value = sun == "global_radiation" ? (day ? 150 + 10 * hour : 0) : (day ? 0.6 : 0);
        rows += y + " " + m + " " + d + " " + std::to_string(hour) + " " + std::to_string(value) +
                " " + std::to_string(value / 2) + "\n";
    }
    std::ofstream(dir.File(sun + ".txt"), std::ios::binary) << rows;
    std::ofstream(dir.File("air_humidity.txt"), std::ios::binary) << humidity;
    // the example's storage content file holds the channels of daily steps,
    // which hourly routing cannot take: the channels start from the routing's
    // own start values, the soil and snow from the saved state
    std::string state = frametest::ReadFile(dir.File("state.txt_0"));
    const size_t routing = state.find("[routing_model]"), soil = state.find("[unsatzon_model]");
    ASSERT_TRUE(routing != std::string::npos && soil != std::string::npos);
    state.erase(routing, soil - routing);
    std::ofstream(dir.File("state.txt_0"), std::ios::binary) << state;
}

}  // namespace

// Hourly legs continue one run exactly: the storage content file carries the
// evapotranspiration's mean relative sunshine of the day into the next
// night, with the sunshine or the global radiation as the sun's input.  The
// example's storage content file holds channels of daily steps, so a first
// hourly day from the soil model's start profile (readgrid 0) makes the start
// state; its section of the evapotranspiration is cut out, as in a file
// written before there was one: both runs that start from it take the start
// value and say so, while the second leg reads the first leg's section.
TEST(ExampleRestart, HourlyLegsContinueTheWholeRunExactly) {
    constexpr Period kStart = {1, 1, 2012, 1, 1, 2012}, kWhole = {2, 1, 2012, 5, 1, 2012},
                     kFirst = {2, 1, 2012, 3, 1, 2012}, kSecond = {4, 1, 2012, 5, 1, 2012};
    constexpr char kSection[] = "[evapotranspiration_model]";
    constexpr char kNoSection[] = "[evapotranspiration_model] not found in storage content file";
    const auto copyState = [](const frametest::TempDir& from, const frametest::TempDir& to) {
        const std::string copy = "cd '" + from.path() + "/output' && cp state_*.asc state.txt_0 '" +
                                 to.path() + "/'";
        ASSERT_EQ(std::system(copy.c_str()), 0);
    };
    for (const std::string sun : {"sunshine_duration", "global_radiation"}) {
        SCOPED_TRACE(sun);
        frametest::TempDir start;
        std::string ini = HourlyControlFile(kStart, sun);
        ReplaceEach(ini, "1       readgrid\n", "0       readgrid\n", 3);
        ASSERT_NO_FATAL_FAILURE(MakeHourlyBasin(start, ini, sun));
        ASSERT_NO_FATAL_FAILURE(RunFlumo(start));
        std::string state =
            frametest::AsEarlierVersion(frametest::ReadFile(start.File("output/state.txt_0")));
        const size_t section = state.find(kSection);
        ASSERT_NE(section, std::string::npos);
        state.erase(section);
        std::ofstream(start.File("output/state.txt_0"), std::ios::binary) << state;

        SplitRun runs;
        ASSERT_NO_FATAL_FAILURE(MakeHourlyBasin(runs.whole, HourlyControlFile(kWhole, sun), sun));
        ASSERT_NO_FATAL_FAILURE(copyState(start, runs.whole));
        ASSERT_NO_FATAL_FAILURE(RunFlumo(runs.whole));
        ASSERT_NO_FATAL_FAILURE(MakeHourlyBasin(runs.first, HourlyControlFile(kFirst, sun), sun));
        ASSERT_NO_FATAL_FAILURE(copyState(start, runs.first));
        ASSERT_NO_FATAL_FAILURE(RunFlumo(runs.first));
        ASSERT_NO_FATAL_FAILURE(MakeHourlyBasin(runs.second, HourlyControlFile(kSecond, sun), sun));
        ASSERT_NO_FATAL_FAILURE(copyState(runs.first, runs.second));
        ASSERT_NO_FATAL_FAILURE(RunFlumo(runs.second));

        EXPECT_NE(frametest::ReadFile(runs.whole.File("console.txt")).find(kNoSection), std::string::npos);
        EXPECT_EQ(frametest::ReadFile(runs.second.File("console.txt")).find(kNoSection), std::string::npos);
        EXPECT_NE(frametest::ReadFile(runs.Out(runs.second, "state.txt_0")).find(kSection), std::string::npos);
        ASSERT_FALSE(StatisticRows(runs.Out(runs.second, "etp.stat")).empty());
        ExpectSecondLegEqualsWhole(runs);
    }
}

namespace {

// The example's land use as a larch whose season follows the fourth dynamic
// phenology: cold days (at most 2 degrees) from the reset on give the forcing
// threshold a + 10 ln(cold days) (a = 50), or a alone (the threshold of a
// season that starts within days) without a factor; from day 40 on the
// degree days above 4 degrees start the season when they pass it, and move
// the second and third fix points to that day and 30 days later; from day 200 on five days whose
// seven-day mean lies below 14 degrees start the leaf fall (at the latest on
// day 280, the fourth fix point), which moves that fix point.  The leaf area
// index follows the fix points.
std::string LarchTable(int resetDay, bool quickSeason) {
    return "[landuse_table]\n1\n1 larch method = DynamicPhenology_4; {\n"
           "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
           "  F* = 100; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = " +
           std::to_string(resetDay) +
           "; maxStartJDforDP1 = 300;\n"
           "  DP4_t0_dorm = 300; DP4_t1_dorm = 40; DP4_T0 = 2; DP4_T1 = 4; DP4_Par_a = " +
           std::string(quickSeason ? "2" : "50") +
           ";\n  DP4_Par_b = " + (quickSeason ? "0" : "10") +
           "; DP4_T_xylstop = 14; DP4_t_xs1 = 200; DP4_SPSLF = 4;\n"
           "  JulDays = 1 -1 30 280 366; Albedo = 0.2 0.2 0.2 0.2 0.2; rsc = 70 70 70 70 70;\n"
           "  LAI = 0.5 0.5 4 4 0.5; Z0 = 0.3 0.3 1 1 0.3; VCF = 0.6 0.6 1 1 0.6;\n"
           "  RootDepth = 1 1 1 1 1; AltDep = 0 0 0 0 0;\n}\n";
}

// The grids of the phenology and of the parameters it drives, each with a
// statistic of its subbasin means at every step, so that a difference on any
// day shows.
const char* const kPhenologyGrids[] = {
    "SumOfForcingUnits1", "Pheno_start1",       "SumOfChillingUnits1", "FStar_ForcingThreshold1",
    "StartDayOfLeaveFall", "TemperatureMOVAVG7", "leaf_area_index1",   "VegetationStart1",
    "VegetationStop1",    "VegetationDuration1"};

// The control file ini with the larch in place of the example's land use and
// the phenology grids as further standard grids.
std::string WithLarch(std::string ini, int resetDay, bool quickSeason = false) {
    const size_t table = ini.find("[landuse_table]\n1\n1 grassland");
    EXPECT_NE(table, std::string::npos);
    if (table == std::string::npos) return ini;
    ini.replace(table, ini.find("\n\n", table) + 1 - table, LarchTable(resetDay, quickSeason));
    std::string grids;
    for (const char* grid : kPhenologyGrids)
        grids += std::string(grid) + ".asc " + grid +
                 " fillcode=0 readcode=0 defaultValue=0 statfile=" + grid + ".stat statcode=2001\n";
    const std::string albedo = "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n";
    ReplaceOnce(ini, albedo, albedo + grids);
    ReplaceOnce(ini, "4       land use, soil, subbasins, albedo",
                std::to_string(4 + std::size(kPhenologyGrids)) +
                    "       land use, soil, subbasins, albedo");
    return ini;
}

constexpr char kLanduseSection[] = "[landuse_state]";
constexpr char kNoLanduseSection[] =
    "WARNING: in land-use parameters: [landuse_state] not found in storage content file";

void CopyState(const frametest::TempDir& from, const frametest::TempDir& to) {
    const std::string copy =
        "cd '" + from.path() + "/output' && cp state_*.asc state.txt_0 '" + to.path() + "/'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
}

// The first leg, which starts from a storage content file without a land-use
// section, says so and runs on; the second reads the first's section.  Every
// statistic of the example and of the phenology, every state grid and the
// storage content file of the second leg equal those of the whole run.
void ExpectLegsContinueTheWholeRun(const SplitRun& runs) {
    EXPECT_NE(frametest::ReadFile(runs.first.File("console.txt")).find(kNoLanduseSection),
              std::string::npos);
    EXPECT_EQ(frametest::ReadFile(runs.second.File("console.txt")).find(kNoLanduseSection),
              std::string::npos);
    std::vector<std::string> statistics(std::begin(kStatistics), std::end(kStatistics));
    for (const char* grid : kPhenologyGrids) statistics.push_back(std::string(grid) + ".stat");
    ExpectSecondLegEqualsWhole(runs, statistics);
}

// The three runs of a restart test, each in its folder made by make with its
// control file: the whole run and the first leg from the start state in
// start (none: the example's own), the second leg from the first's end state.
using BasinMaker = std::function<void(const frametest::TempDir&, const std::string&)>;
void RunLegs(SplitRun& runs, const BasinMaker& make, const std::string& whole,
             const std::string& first, const std::string& second,
             const frametest::TempDir* start = nullptr) {
    ASSERT_NO_FATAL_FAILURE(make(runs.whole, whole));
    if (start) {
        ASSERT_NO_FATAL_FAILURE(CopyState(*start, runs.whole));
    }
    ASSERT_NO_FATAL_FAILURE(RunFlumo(runs.whole));
    ASSERT_NO_FATAL_FAILURE(make(runs.first, first));
    if (start) {
        ASSERT_NO_FATAL_FAILURE(CopyState(*start, runs.first));
    }
    ASSERT_NO_FATAL_FAILURE(RunFlumo(runs.first));
    ASSERT_NO_FATAL_FAILURE(make(runs.second, second));
    ASSERT_NO_FATAL_FAILURE(CopyState(runs.first, runs.second));
    ASSERT_NO_FATAL_FAILURE(RunFlumo(runs.second));
}

// The subbasin-1 means of a phenology statistic by date.
std::map<std::string, double> FirstZone(const std::string& path) {
    std::map<std::string, double> values;
    for (const auto& [date, row] : StatisticRows(path))
        if (!row.empty()) values[date] = row[0];
    return values;
}

}  // namespace

// Daily legs with a dynamic phenology continue one run exactly: the storage
// content file carries the forcing and chilling sums, the start day and
// start times, the leaf fall, the seven-day window and the vegetation
// periods.  The run from 1 January 2012 to 15 January 2013 resets on day 1,
// passes the forcing threshold in spring, starts the leaf fall in autumn and
// resets again; the legs part on 20 September, after day 200, while the
// seven-day mean falls and the cold days of the leaf fall are counted.  The
// example's storage content file has no land-use section: both runs that
// start from it say so and start from the start values.
TEST(ExampleRestart, DailyLegsWithDynamicPhenologyContinueTheWholeRunExactly) {
    constexpr int kReset = 1;
    constexpr Period kWhole = {1, 1, 2012, 15, 1, 2013}, kFirst = {1, 1, 2012, 20, 9, 2012},
                     kSecond = {21, 9, 2012, 15, 1, 2013};
    const auto control = [](const Period& p) {
        return WithLarch(ControlFile(p, GridOutput::Doubles, true), kReset);
    };
    SplitRun runs;
    ASSERT_NO_FATAL_FAILURE(
        RunLegs(runs, MakeBasin, control(kWhole), control(kFirst), control(kSecond)));

    ExpectLegsContinueTheWholeRun(runs);

    // The events the legs must carry happen: the season starts in spring of
    // the first leg, the leaf fall in autumn of the second, after the part.
    const auto start = FirstZone(runs.Out(runs.whole, "Pheno_start1.stat"));
    const auto leafFall = FirstZone(runs.Out(runs.whole, "StartDayOfLeaveFall.stat"));
    ASSERT_TRUE(start.count("2012 6 1 24 ") && leafFall.count("2012 12 31 24 "));
    EXPECT_GT(start.at("2012 6 1 24 "), 40);
    EXPECT_LT(start.at("2012 6 1 24 "), 152);
    EXPECT_GT(leafFall.at("2012 12 31 24 "), 265);   // after 21 September
    EXPECT_LE(leafFall.at("2012 12 31 24 "), 280);
}

// Hourly legs with a dynamic phenology continue one run exactly, also when
// they part at noon.  The larch resets on 1 March (day 61) and, with a
// threshold of 2 degree days, starts its season on 3 March (9.5 degrees), so
// the second leg goes on from 4 March 13 h with the running mean temperature
// of the day's first twelve hours, a window of three days, the forcing sum,
// and the start times the season has moved: its first hours take the leaf
// area of 3 March from them.  As in the hourly test above, a first hourly day
// makes the start state, without the sections of the evapotranspiration and
// of the land use.
TEST(ExampleRestart, HourlyLegsWithDynamicPhenologyPartingAtNoonContinueExactly) {
    constexpr int kReset = 61;
    constexpr Period kStart = {29, 2, 2012, 29, 2, 2012}, kWhole = {1, 3, 2012, 5, 3, 2012},
                     kFirst = {1, 3, 2012, 4, 3, 2012}, kSecond = {4, 3, 2012, 5, 3, 2012};
    const std::string sun = "sunshine_duration";
    const auto control = [&](const Period& p) {
        return WithLarch(HourlyControlFile(p, sun), kReset, true);
    };
    frametest::TempDir start;
    std::string ini = control(kStart);
    ReplaceEach(ini, "1       readgrid\n", "0       readgrid\n", 3);
    ASSERT_NO_FATAL_FAILURE(MakeHourlyBasin(start, ini, sun));
    ASSERT_NO_FATAL_FAILURE(RunFlumo(start));
    std::string state =
        frametest::AsEarlierVersion(frametest::ReadFile(start.File("output/state.txt_0")));
    const size_t etp = state.find("[evapotranspiration_model]");
    ASSERT_NE(etp, std::string::npos);
    ASSERT_NE(state.find(kLanduseSection, etp), std::string::npos);
    state.erase(etp);
    std::ofstream(start.File("output/state.txt_0"), std::ios::binary) << state;

    SplitRun runs;
    std::string first = control(kFirst);
    ReplaceOnce(first, "24      end hour", "12      end hour");
    std::string second = control(kSecond);
    ReplaceOnce(second, "1       start hour", "13      start hour");
    const auto make = [&](const frametest::TempDir& dir, const std::string& text) {
        MakeHourlyBasin(dir, text, sun);
    };
    ASSERT_NO_FATAL_FAILURE(RunLegs(runs, make, control(kWhole), first, second, &start));

    ExpectLegsContinueTheWholeRun(runs);
    // the season starts before the part: on 2 March (day 62) in the warmest
    // cells, on 3 March (day 63) in the others
    const auto seasonStart = FirstZone(runs.Out(runs.whole, "Pheno_start1.stat"));
    ASSERT_TRUE(seasonStart.count("2012 3 4 12 "));
    EXPECT_GT(seasonStart.at("2012 3 4 12 "), 62);
    EXPECT_LE(seasonStart.at("2012 3 4 12 "), 63);
}

// A land-use section of another set-up, or with a value that is no number,
// ends the run at set-up with the storage file's code, naming the file, the
// line, the section and what does not fit.
TEST(ExampleRestart, LanduseSectionOfAnotherSetUpOrWithoutANumberEndsTheRun) {
    constexpr int kReset = 1;
    constexpr Period kDays = {1, 1, 2012, 3, 1, 2012}, kNext = {4, 1, 2012, 5, 1, 2012};
    frametest::TempDir first;
    ASSERT_NO_FATAL_FAILURE(MakeBasin(first, WithLarch(ControlFile(kDays, GridOutput::Doubles, true), kReset)));
    ASSERT_NO_FATAL_FAILURE(RunFlumo(first));
    const std::string saved = frametest::ReadFile(first.File("output/state.txt_0"));
    const size_t section = saved.find(kLanduseSection);
    ASSERT_NE(section, std::string::npos);
    // the first line of the section: 1140 model cells, 1 layer, 5 fix
    // points, 1 entry, the phenology and its start-time stacks
    const size_t counts = saved.find('\n', section) + 1;
    ASSERT_EQ(saved.compare(counts, 13, "1140 1 5 1 1 "), 0) << saved.substr(counts, 40);
    const size_t average = saved.find("(TemperatureAVG)\n", section);
    ASSERT_NE(average, std::string::npos);
    const size_t firstValue = average + std::strlen("(TemperatureAVG)\n");
    const auto lineAt = [&](size_t at) {
        return std::to_string(std::count(saved.begin(), saved.begin() + at, '\n') + 1);
    };
    const std::string sectionLine = lineAt(counts), valueLine = lineAt(firstValue);

    const struct {
        const char* what;
        size_t at, length;
        const char* replacement;
        std::string message;
    } cases[] = {
        {"another layer count", counts + 5, 1, "2",
         "line " + sectionLine +
             ", section [landuse_state], the land-use layers: 1 in this run, but 2 in the storage "
             "file: the saved state belongs to another set-up"},
        {"another cell count", counts, 4, "1139",
         "line " + sectionLine +
             ", section [landuse_state], the model cells: 1140 in this run, but 1139 in the "
             "storage file: the saved state belongs to another set-up"},
        {"no number", firstValue, saved.find(' ', firstValue) - firstValue, "nan",
         "line " + valueLine + ", section [landuse_state]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frametest::TempDir next;
        ASSERT_NO_FATAL_FAILURE(
            MakeBasin(next, WithLarch(ControlFile(kNext, GridOutput::Doubles, true), kReset)));
        ASSERT_NO_FATAL_FAILURE(CopyState(first, next));
        std::string state = saved;
        state.replace(c.at, c.length, c.replacement);
        std::ofstream(next.File("state.txt_0"), std::ios::binary) << state;
        const std::string run = "cd '" + next.path() + "' && '" + FLUMO_BIN +
                                "' example.ini > console.txt 2>&1";
        const int status = std::system(run.c_str());
        const std::string console = frametest::ReadFile(next.File("console.txt"));
        ASSERT_TRUE(WIFEXITED(status)) << console;
        EXPECT_EQ(WEXITSTATUS(status), 71) << console;
        EXPECT_NE(console.find("error in storage content file state.txt_0, " + c.message),
                  std::string::npos)
            << console;
    }
}
