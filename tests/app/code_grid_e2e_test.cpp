// Code grids exported as float: the example basin whose zone grid (also the
// soil model's subbasin grid) holds 8.9999999 for 9 runs as with 9, also
// when it restarts from the storage content file it wrote itself; a code
// that is no whole number (8.5) ends the set-up naming the grid, the cell
// and the value.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/process_models.h"

using apptest::Files;
using apptest::kExampleStateFile;
using apptest::RunModelFiles;
using apptest::TimedResult;

namespace {

const char kZoneGrid[] = "lux_subbasins_1km.asc";
const char kSoilGrid[] = "soil_types.asc";

// An ASCII grid as its six header lines and its cells as words.
struct GridWords {
    std::string header;
    std::vector<std::vector<std::string>> rows;

    explicit GridWords(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        for (int k = 0; k < 6 && std::getline(in, line); ++k) header += line + "\n";
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<std::string> row;
            for (std::string w; words >> w;) row.push_back(w);
            if (!row.empty()) rows.push_back(row);
        }
    }
    std::string Text() const {
        std::string text = header;
        for (const auto& row : rows) {
            for (size_t c = 0; c < row.size(); ++c) text += (c ? "\t" : "") + row[c];
            text += "\n";
        }
        return text;
    }
};

// Every cell of the grid that holds word `from` gets `to`.
std::string WithCells(const std::string& grid, const std::string& from, const std::string& to) {
    GridWords g(grid);
    for (auto& row : g.rows)
        for (auto& w : row)
            if (w == from) w = to;
    return g.Text();
}

// The first cell in row order of the model area (the zone grid not nodata)
// whose value in grid is `from`, set to `to`; its place as "column C, row R".
std::string FirstModelCell(Files& files, const std::string& gridFile, const std::string& from,
                           const std::string& to) {
    const GridWords zones(files.at(kZoneGrid));
    GridWords g(files.at(gridFile));
    for (size_t r = 0; r < g.rows.size(); ++r)
        for (size_t c = 0; c < g.rows[r].size(); ++c)
            if (zones.rows[r][c] != "-9999" && g.rows[r][c] == from) {
                g.rows[r][c] = to;
                files[gridFile] = g.Text();
                return "column " + std::to_string(c + 1) + ", row " + std::to_string(r + 1);
            }
    ADD_FAILURE() << "no model cell of " << gridFile << " holds " << from;
    return "";
}

// The output files of a run folder (prefix "out_").
Files Outputs(const frametest::TempDir& dir) {
    Files outputs;
    for (const auto& f : apptest::FilesOfFolder(dir.path()))
        if (f.first.rfind("out_", 0) == 0) outputs.insert(f);
    return outputs;
}

}  // namespace

TEST(CodeGrids, AZoneCodeWithinAMillionthOfNineIsNineAlsoAtTheRestart) {
    const Files example = apptest::ExampleModel(1, 2);
    Files shifted = example;
    shifted[kZoneGrid] = WithCells(example.at(kZoneGrid), "9", "8.9999999");
    ASSERT_NE(shifted.at(kZoneGrid), example.at(kZoneGrid));

    frametest::TempDir wholeDir, shiftedDir;
    const TimedResult whole = RunModelFiles(example, wholeDir);
    const TimedResult run = RunModelFiles(shifted, shiftedDir);
    ASSERT_EQ(whole.status, 0) << whole.console;
    ASSERT_EQ(run.status, 0) << run.console;
    // the same zones in the set-up's statistics and in the soil model: every
    // output (discharges, zone tables, the storage content file) as with 9
    const Files expected = Outputs(wholeDir);
    const Files outputs = Outputs(shiftedDir);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(outputs.size(), expected.size());
    for (const auto& f : expected) {
        SCOPED_TRACE(f.first);
        ASSERT_EQ(outputs.count(f.first), 1u);
        EXPECT_TRUE(outputs.at(f.first) == f.second);
    }

    // The next two days from the storage content file this run wrote: its
    // subbasin codes are the zone grid's.
    const std::string ownState = "out_" + std::string(kExampleStateFile);
    ASSERT_EQ(outputs.count(ownState), 1u);
    Files restart = apptest::ExampleModel(3, 4);
    restart[kZoneGrid] = shifted.at(kZoneGrid);
    restart[kExampleStateFile] = outputs.at(ownState);
    frametest::TempDir restartDir;
    const TimedResult again = RunModelFiles(restart, restartDir);
    EXPECT_EQ(again.status, 0) << again.console;
}

TEST(CodeGrids, ACodeThatIsNoWholeNumberEndsTheSetUp) {
    const Files example = apptest::ExampleModel(1, 2);
    struct Case {
        const char* label;
        const char* gridFile;
        const char* from;
        const char* to;
        const char* what;
    };
    const Case cases[] = {
        {"zone 8.5 for 9", kZoneGrid, "9", "8.5", "zone code"},
        {"zone 9.00001: ten times the tolerance", kZoneGrid, "9", "9.00001", "zone code"},
        {"soil 1.5 for 1", kSoilGrid, "1", "1.5", "soil code"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Files files = example;
        const std::string cell = FirstModelCell(files, k.gridFile, k.from, k.to);
        frametest::TempDir dir;
        const TimedResult run = RunModelFiles(files, dir);
        EXPECT_EQ(run.status, 19) << run.console;
        EXPECT_NE(run.console.find("error in grid " + std::string(k.gridFile) + ": " + k.what +
                                   " at " + cell + " is " + k.to +
                                   ", which is not a whole number"),
                  std::string::npos)
            << run.console;
    }
}
