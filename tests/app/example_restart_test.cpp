// The example basin of examples/ split in two: twenty days at once against
// ten days, then a restart from the saved state (the storage content file and
// the state grids of the snow and soil models) for ten more.  With the state
// grids written as binary doubles the second half continues the whole run
// exactly: every statistic, every state grid and the storage content file
// agree.  Written as ASCII, the state grids and stacks keep six significant
// digits, and the restarted run differs slightly.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/frame_test_util.h"

namespace {

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";
// Header, title and area line of a statistic table.
constexpr int kStatisticHeaderLines = 3;

// Replaces the one occurrence of from in text by to; a test failure when the
// control file does not hold it, so a changed example shows here.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The example's control file for the days firstDay..lastDay of January 2012:
// the state grids of the snow and soil models written at every step under
// their own names (so the last step leaves the end state), as ASCII grids or
// binary doubles, and read at the start when restart is set.
std::string ControlFile(int firstDay, int lastDay, bool restart, bool asciiGrids) {
    std::string ini = frametest::ReadFile(kExampleDir + "/example.ini");
    if (!asciiGrids)
        ReplaceOnce(ini, "WriteAsciiGrids = 1\nWriteDoubleGrids = 0",
                    "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
    ReplaceOnce(ini, "1       start day", std::to_string(firstDay) + "       start day");
    ReplaceOnce(ini, "31      end day\n12      end month\n2015",
                std::to_string(lastDay) + "      end day\n1      end month\n2012");
    for (const char* grid : {"snow_solid", "snow_liquid", "snow_total", "snow_days", "snow_age",
                             "soil_theta", "soil_hh", "soil_hgeo", "soil_gwst", "soil_gwth",
                             "soil_gwlev", "soil_dgw", "soil_satt"})
        ReplaceOnce(ini, std::string(grid) + ".asc\n0\n", std::string(grid) + ".asc\n1\n");
    // the real evapotranspiration of the soil model, a statistic of its own
    ReplaceOnce(ini, "etr.asc         real transpiration grid\n0               write code\nnone 0",
                "etr.asc         real transpiration grid\n0               write code\n"
                "etr.stat 2001");
    if (restart) {
        // the snow model's and the soil model's readgrid
        ReplaceOnce(ini, "0       readgrid\n\n[interception_model]",
                    "1       readgrid\n\n[interception_model]");
        ReplaceOnce(ini, "0       readgrid\nstorage.txt", "1       readgrid\nstorage.txt");
    }
    return ini;
}

// A copy of examples/ without its outputs, with the given control file.
void MakeBasin(const frametest::TempDir& dir, const std::string& ini) {
    const std::string copy = "cp -r '" + kExampleDir + "/.' '" + dir.path() + "/' && rm -rf '" +
                             dir.path() + "/output' && mkdir '" + dir.path() + "/output'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    std::ofstream(dir.File("example.ini"), std::ios::binary) << ini;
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

// The three runs: twenty days at once, the first ten, the next ten restarted
// from the first ten's end state.
struct SplitRun {
    frametest::TempDir whole, first, second;
    std::string Out(const frametest::TempDir& d, const std::string& name) const {
        return d.File("output/" + name);
    }
};

void RunSplit(SplitRun& runs, bool asciiGrids) {
    ASSERT_FALSE(runs.whole.path().empty());
    MakeBasin(runs.whole, ControlFile(1, 20, false, asciiGrids));
    RunFlumo(runs.whole);
    // the state grids and the storage content file are read from the run folder
    MakeBasin(runs.first, ControlFile(1, 10, false, asciiGrids));
    RunFlumo(runs.first);
    MakeBasin(runs.second, ControlFile(11, 20, true, asciiGrids));
    const std::string copyState = "cd '" + runs.first.path() +
                                  "/output' && cp snow_*.asc soil_*.asc storage.txt_0 '" +
                                  runs.second.path() + "/'";
    ASSERT_EQ(std::system(copyState.c_str()), 0);
    RunFlumo(runs.second);
    ASSERT_EQ(StatisticRows(runs.Out(runs.second, "routed_discharge.stat")).size(), 10u);
}

// Statistics of every part that runs in the example: the weather, the
// potential and real evapotranspiration, snow, soil runoff, routing.
const char* const kStatistics[] = {"precipitation.stat", "temperature.stat", "etp.stat",
                                   "etr.stat", "snow_outflow.stat", "snow_total.stat",
                                   "soil_qg.stat", "routed_discharge.stat"};
// End states: the snow storages, the soil water, heads and groundwater level.
const char* const kStateGrids[] = {"snow_solid.asc", "snow_liquid.asc", "snow_total.asc",
                                   "snow_days.asc",  "snow_age.asc",    "soil_theta.asc",
                                   "soil_hh.asc",    "soil_gwlev.asc",  "soil_gwth.asc",
                                   "soil_dgw.asc",   "soil_satt.asc"};

}  // namespace

TEST(ExampleRestart, DoubleStateGridsContinueTheWholeRunExactly) {
    SplitRun runs;
    RunSplit(runs, false);
    for (const char* name : kStatistics)
        EXPECT_EQ(LargestDifference(runs.Out(runs.whole, name), runs.Out(runs.second, name)), 0.0)
            << name;
    // compared as bytes: binary grids are not printed on failure
    for (const char* grid : kStateGrids)
        EXPECT_TRUE(frametest::ReadFile(runs.Out(runs.second, grid)) ==
                    frametest::ReadFile(runs.Out(runs.whole, grid)))
            << grid;
    EXPECT_EQ(frametest::ReadFile(runs.Out(runs.second, "storage.txt_0")),
              frametest::ReadFile(runs.Out(runs.whole, "storage.txt_0")));
}

TEST(ExampleRestart, AsciiStateGridsLoseDigits) {
    // As ASCII the state grids and stacks (the soil water content and heads
    // of every layer, the groundwater level, ...) are written with six
    // significant digits, so the restart starts from a slightly different
    // soil; the snow storages of these days are zero and lose nothing.  The weather, evapotranspiration
    // and snow still continue exactly; the soil runoff and the outlet
    // discharge differ from the second day on, in the fifth or sixth digit.
    SplitRun runs;
    RunSplit(runs, true);
    for (const char* name : {"precipitation.stat", "temperature.stat", "etp.stat", "etr.stat",
                             "snow_outflow.stat", "snow_total.stat"})
        EXPECT_EQ(LargestDifference(runs.Out(runs.whole, name), runs.Out(runs.second, name)), 0.0)
            << name;
    const double runoff =
        LargestDifference(runs.Out(runs.whole, "soil_qg.stat"), runs.Out(runs.second, "soil_qg.stat"));
    const double discharge = LargestDifference(runs.Out(runs.whole, "routed_discharge.stat"),
                                               runs.Out(runs.second, "routed_discharge.stat"));
    EXPECT_GT(runoff, 0.0);
    EXPECT_LT(runoff, 1e-4);
    EXPECT_GT(discharge, 0.0);
    EXPECT_LT(discharge, 1e-4);
    EXPECT_NE(frametest::ReadFile(runs.Out(runs.second, "soil_theta.asc")),
              frametest::ReadFile(runs.Out(runs.whole, "soil_theta.asc")));
}
