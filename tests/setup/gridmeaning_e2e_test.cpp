// End-to-end tests of the static grids' cell ranges: an elevation model or a
// slope grid whose model cell lies outside what it can mean (a void of an
// export, a float nodata the header does not declare, NaN) ends the run with
// a message that names the file, the cell and the value.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// The default 3 x 2 basin (row 2, column 3 outside the zone grid) with the
// elevation model's cell in column 2, row 1 set to value.
void DemCell(AppModel& model, double value) { model.dem[0][1] = value; }

// The default basin with one supplied standard grid, terrain.asc, of the
// given cells, listed with gridLine (its name and options).
void SuppliedGrid(AppModel& model, const std::vector<std::vector<double>>& cells,
                  const std::string& gridLine) {
    model.WriteGrid("terrain.asc", cells);
    model.Set("standard_grids", "1\nterrain.asc " + gridLine + " readcode=1\n");
}

// Runs the model: it ends with status, and the console shows message ("" for
// a run that ends normally, whose console shows its exit code 0).
void ExpectEnding(const AppModel& model, int status, const std::string& message) {
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, status) << run.console;
    EXPECT_NE(run.console.find(message.empty() ? "exitcode 0" : message), std::string::npos)
        << run.console;
}

TEST(GridMeaning, ElevationCellsOutsideTheLandSurfaceEndTheRun) {
    struct Case {
        const char* what;
        double value;
        int status;
        std::string message;   // "" for a run that ends normally
    };
    const std::string where = "error in grid dem.asc: elevation at column 2, row 1 is ";
    const Case cases[] = {
        // the reader refuses what is no number at all
        {"nan", std::numeric_limits<double>::quiet_NaN(), 22,
         "error reading ascii grid dem.asc in row 1, col 2: nan is not a finite number"},
        // the reader refuses magnitudes no quantity of a grid reaches
        {"1e308: the groundwater sweeps would never converge", 1e308, 19,
         "error in grid dem.asc: the cell at column 2, row 1 is 1e+308, which is beyond 1e+15 "
         "of 0 and not the file's nodata value -9999"},
        {"float nodata the header does not declare", -3.4e38, 19,
         "error in grid dem.asc: the cell at column 2, row 1 is -3.4e+38, which is beyond 1e+15 "
         "of 0 and not the file's nodata value -9999"},
        {"1e12", 1e12, 19, where + "1e+12, which is above 9000"},
        {"SRTM void", -32768, 19, where + "-32768, which is below -1000"},
        {"99999", 99999, 19, where + "99999, which is above 9000"},
        {"the highest elevation", 9000, 0, ""},
        {"the lowest elevation", -1000, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        DemCell(model, c.value);
        ExpectEnding(model, c.status, c.message);
    }
}

// Outside the zone grid a cell is no model cell: an export's own nodata
// there (-32768 in a file that declares -9999) is left alone, also inside a
// row's valid column range (row 1 of this zone grid has a hole in column 2).
TEST(GridMeaning, CellsOutsideTheModelAreaAreNotChecked) {
    AppModel model;
    model.zone = {{1, ND, 2}, {1, 2, ND}};
    model.dem[0][1] = -32768;
    model.dem[1][2] = -3.4e38;
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
}

// A supplied slope grid: degrees from the horizontal, 0-90; an aspect grid:
// 0-360.  The derived grids are made from a checked elevation model.
// Supplied cell sizes have an extent; a lake code is no negative number;
// air temperature and wind speed lie in what the earth has measured.
TEST(GridMeaning, SuppliedGridsLieInTheRangeOfWhatTheyMean) {
    struct Case {
        const char* what;
        const char* gridName;
        double value;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"slope 95", "slope_angle", 95, 19,
         "error in grid terrain.asc: slope_angle at column 1, row 2 is 95, which is above 90"},
        {"slope -1", "slope_angle", -1, 19,
         "error in grid terrain.asc: slope_angle at column 1, row 2 is -1, which is below 0"},
        {"slope 90", "slope_angle", 90, 0, ""},
        {"aspect 361", "slope_aspect", 361, 19,
         "error in grid terrain.asc: slope_aspect at column 1, row 2 is 361, which is above "
         "360"},
        {"aspect 360", "slope_aspect", 360, 0, ""},
        {"cell size -5", "CellSizeX", -5, 19,
         "error in grid terrain.asc: cell size at column 1, row 2 is -5, which is not above 0"},
        {"an SRTM void as cell size", "CellSizeY", -32768, 19,
         "error in grid terrain.asc: cell size at column 1, row 2 is -32768, which is not above "
         "0"},
        {"an SRTM void as lake code", "lake_codes", -32768, 19,
         "error in grid terrain.asc: lake code at column 1, row 2 is -32768, which is below 0"},
        {"an SRTM void as temperature", "temperature", -32768, 19,
         "error in grid terrain.asc: temperature at column 1, row 2 is -32768, which is below "
         "-100"},
        {"-40 degrees", "temperature", -40, 0, ""},
        {"wind speed -1", "wind_speed", -1, 19,
         "error in grid terrain.asc: wind speed at column 1, row 2 is -1, which is below 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        SuppliedGrid(model, {{10, 10, 10}, {c.value, 10, ND}},
                     std::string(c.gridName) + " fillcode=0");
        ExpectEnding(model, c.status, c.message);
    }
}

}  // namespace

namespace {

// A hole inside the model area of a grid that a process computes with ends
// the set-up: read as a number it would be an elevation of -9999 m (a
// temperature 65 K too warm by the lapse rate), a slope of -9999 degrees or
// a negative aquifer conductivity.
// A grid whose fill option fills its holes runs, and so does a grid that no
// process computes with.
TEST(GridMeaning, HolesInsideTheModelAreaEndTheRun) {
    const std::string hole = " is -9999, which is nodata inside the model area";
    struct Case {
        const char* what;
        const char* gridLine;   // "" for the elevation model's hole
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"elevation model", "", 19, "error in grid dem.asc: elevation at column 2, row 1" + hole},
        {"supplied slope", "slope_angle fillcode=0", 19,
         "error in grid terrain.asc: slope_angle at column 2, row 1" + hole},
        {"supplied aspect", "slope_aspect fillcode=0", 19,
         "error in grid terrain.asc: slope_aspect at column 2, row 1" + hole},
        {"temperature grid", "temperature fillcode=0", 19,
         "error in grid terrain.asc: temperature at column 2, row 1" + hole},
        {"conductivity of aquifer layer 2", "gw_k_x_2 fillcode=0", 19,
         "error in grid terrain.asc: hydraulic conductivity at column 2, row 1" + hole},
        {"leakage between aquifer layers", "gw_kolmation_1 fillcode=0", 19,
         "error in grid terrain.asc: leakage coefficient at column 2, row 1" + hole},
        {"thickness of aquifer layer 2", "aquifer_thickness_2 fillcode=0", 19,
         "error in grid terrain.asc: aquifer thickness at column 2, row 1" + hole},
        {"largest ponding depth", "max_ponding_storage fillcode=0", 19,
         "error in grid terrain.asc: largest ponding depth at column 2, row 1" + hole},
        // layer 1's nodata cell lies outside the aquifer
        {"thickness of aquifer layer 1", "aquifer_thickness_1 fillcode=0", 0, ""},
        {"conductivity filled from its neighbours", "gw_k_y_1 fillcode=1", 0, ""},
        {"slope filled from its neighbours", "slope_angle fillcode=1", 0, ""},
        {"slope filled with its default value", "slope_angle fillcode=2 defaultValue=3", 0, ""},
        {"a grid read for its statistic only", "landcover fillcode=0", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        if (*c.gridLine) {
            SuppliedGrid(model, {{10, ND, 10}, {10, 10, ND}}, c.gridLine);
        } else {
            DemCell(model, ND);
        }
        ExpectEnding(model, c.status, c.message);
    }
}

}  // namespace

namespace {

// The zone statistic of a standard grid read without filling: its hole is
// no value of the zone.  Zone 1 has the cells 4.0, the hole and 5.2, zone 2
// the cells 5 and 7; zone 1's mean is (4.0 + 5.2) / 2 = 4.6 (with the hole as
// a number, (4.0 - 9999 + 5.2) / 3 = -3329.93) and the total (4.0 + 5.2 + 5 +
// 7) / 4 = 5.3.
TEST(GridMeaning, TheZoneStatisticOfAGridLeavesItsHolesOut) {
    AppModel model;
    model.WriteGrid("landcover.asc", {{4.0, ND, 5}, {5.2, 7, ND}});
    model.Set("standard_grids",
              "1\nlandcover.asc landcover fillcode=0 readcode=1 statfile=landcover.sta "
              "statcode=2001\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> lines =
        apptest::SplitLines(apptest::ReadFile(model.Path("landcover.sta")));
    ASSERT_GE(lines.size(), 4u) << apptest::ReadFile(model.Path("landcover.sta"));
    std::vector<double> values;
    std::istringstream row(lines[3]);
    for (double v; row >> v;) values.push_back(v);
    ASSERT_EQ(values.size(), 7u) << lines[3];   // date (4), zones 1 and 2, total
    EXPECT_NEAR(values[4], 4.6, 1e-9);
    EXPECT_NEAR(values[5], 6.0, 1e-9);
    EXPECT_NEAR(values[6], 5.3, 1e-9);
}

}  // namespace
