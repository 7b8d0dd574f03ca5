// End-to-end tests of the set-up: the built program runs small control files
// on a 6 x 5 basin of 1000 m cells and the console, the exit status and the
// preprocessed copy of the control file are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// Two zones (1 west, 2 east) and a nodata corner top left: 29 model cells.
void Basin(AppModel& model) {
    model.xll = 3000;
    model.yll = 5000;
    model.cellsize = 1000;
    model.zone = {{ND, 1, 1, 1, 2, 2},
                  {1, 1, 1, 1, 2, 2},
                  {1, 1, 1, 2, 2, 2},
                  {1, 1, 1, 2, 2, 2},
                  {1, 1, 1, 2, 2, 2}};
    model.dem = {{ND, 410, 420, 430, 440, 450},
                 {400, 410, 420, 430, 440, 450},
                 {400, 410, 420, 430, 440, 450},
                 {400, 410, 420, 430, 440, 450},
                 {400, 410, 420, 430, 440, 450}};
}

TEST(SetUpProgram, SmallBasinRunsAndLeavesThePreprocessedCopy) {
    AppModel model;
    Basin(model);
    // a symbol for the zone grid, joined with "//", and comments of both kinds
    model.Set("zone_grid", "$zonefile//.asc   # the zone grid\n");
    model.Set("elevation_model", "# only a comment on this line\n$demfile\n");
    model.WriteFiles();
    const std::string body = apptest::ReadFile(model.Path("model.ctl"));
    apptest::WriteText(model.Path("model.ctl"),
                       "$set $zonefile = zone\n$set $base = dem\n$set $demfile = $base//.asc\n"
                       "$set $same = dem.asc\n" +
                           body);
    const RunResult run = model.Run({}, "", false);
    ASSERT_EQ(run.status, 0) << run.console;
    // the process decomposition (set-up step 6) comes before the ranking (step 7)
    EXPECT_TRUE(InOrder(run.console, {"compiling symbols in control file model.ctl\n",
                                      "MPI regular cells: 29\n",
                                      "MPI num cells: 29 for instance: 0\n",
                                      "ranking zones from zone.asc for defaults\n",
                                      "end of initialization reached...\n", "exitcode 0\n"}))
        << run.console;

    // a value built from an earlier symbol is compared with the later ones
    EXPECT_NE(run.console.find("content of symbol $demfile is the same as symbol $same, \n "
                               "(which is: dem.asc).\nthis may lead to collusions!"),
              std::string::npos)
        << run.console;

    const std::string copyPath = model.Path("model.ctl_0.$$$");
    ASSERT_TRUE(apptest::FileExists(copyPath));
    const std::string copy = apptest::ReadFile(copyPath);
    EXPECT_NE(copy.find("[zone_grid]\nzone.asc\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find("[elevation_model]\ndem.asc\n"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("$"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("#"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("comment"), std::string::npos) << copy;
    // the copy starts with the first section: the definition lines are gone
    EXPECT_EQ(copy.rfind("[output_interval]\n", 0), 0u) << copy;
}

TEST(SetUpProgram, FaultsEndTheRunWithTheirCodes) {
    const apptest::ModelFault cases[] = {
        {"undefined symbol",
         [](AppModel& m) { m.Set("zone_grid", "$nowhere\n"); }, 17,
         {"possible error in control file!\nundefined symbol at line "}},
        {"output list out of order",
         [](AppModel& m) { m.Set("output_list", "2\n2\n1\n"); }, 97,
         {"\nError in control file: order of subbasin codes in output_list!\n"}},
        // zones 1 and 2 only: code 0 and code 3 are no zones, and the
        // statistics of the listed zones used to fail without a FATAL line
        {"output list code 0",
         [](AppModel& m) { m.Set("output_list", "1\n0\n"); }, 17,
         {"error in control file ", "[output_list]: code 1 in output-list is 0, which is no "
          "zone of the zone grid ", "zone.asc"}},
        {"output list code 3",
         [](AppModel& m) { m.Set("output_list", "2\n1\n3\n"); }, 17,
         {"[output_list]: code 2 in output-list is 3, which is no zone of the zone grid "}},
        {"output list code 2147483647",
         [](AppModel& m) { m.Set("output_list", "1\n2147483647\n"); }, 17,
         {"[output_list]: code 1 in output-list is 2147483647, which is above 32767"}},
        // each variable grid takes a line: a count the file cannot hold used
        // to overflow the size of the allocation
        {"variable grid count 2147483647",
         [](AppModel& m) { m.Set("variable_grids", "2147483647\n"); }, 17,
         // the count stands on line 23, after the eight sections before it
         {"error in control file model.ctl at line 23, the number of variable grids in "
          "[variable_grids] "
          "(2147483647) is larger than the rest of the control file can hold"}},
        {"zone code 40000",
         [](AppModel& m) { m.zone[2][2] = 40000; }, 3,
         {"invalid zone code in zone.asc!\n (codes has to be between 0 and 32767)!"}},
        {"all zone cells nodata",
         [](AppModel& m) {
             for (auto& row : m.zone)
                 for (double& v : row) v = ND;
         },
         7, {"all cells in the zone grid zone.asc are NODATA!"}},
        {"no model time",
         [](AppModel& m) { m.Remove("model_time"); }, 17,
         {"error in control file model.ctl, [model_time]; (EOF)not found!\n"}},
        {"no radiation correction",
         [](AppModel& m) { m.Remove("radiation_correction"); }, 17,
         {"error in control file model.ctl, [radiation_correction]; (EOF)not found!\n"}},
        {"zero cell size",
         [](AppModel& m) {
             std::vector<std::vector<double>> sizes(5, std::vector<double>(6, 1000));
             sizes[1][2] = 0;
             m.WriteGrid("csx.asc", sizes);
             m.Set("standard_grids", "1\ncsx.asc CellSizeX 0\n");
         },
         66, {"cell size in x direction is zero at row 2, column 3,\nread from file "}},
        // a routing step of 2e9 minutes used to run reservoir sub-steps for
        // seconds before the comparison with the soil model's step
        {"routing step of 2e9 minutes",
         [](AppModel& m) { m.Set("routing_model", "0\n2e9\n"); }, 17,
         {"time interval for [routing_model]: the time step must be a whole number of minutes "
          "from 1 to 527040 (read 2e+09)"}},
        // min_to_int_end = nan used to run with status 0 and shift every date
        {"min_to_int_end nan",
         [](AppModel& m) { m.Set("output_interval", "24\n0\n0\nnan\n\n"); }, 17,
         {"[output_interval]: min_to_int_end (fourth value of [output_interval]) is nan, which "
          "is not a finite number"}},
        // soilini = nan used to give NaN concentration grids
        {"tracer soilini nan",
         [](AppModel& m) {
             m.Set("substance_transport",
                   "1\nChloride non_radioactive non_evaporating min_conc = 0 max_conc = 10 mg/l "
                   "soilini = nan gwini = 0 statcode = 0 gridcode = 0 path = ./ statext = s "
                   "gridext = g\n");
         },
         56, {"[substance_transport], tracer 1: soilini is nan, which is not a finite number"}},
    };
    for (const apptest::ModelFault& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult run = apptest::RunWithFault(c, Basin);
        EXPECT_EQ(run.console.find("end of initialization reached"), std::string::npos)
            << run.console;
        EXPECT_TRUE(InOrder(run.console,
                            {c.messages.front(), "exceptions in ModellApplication::init() caught!\n",
                             "Exception " + std::to_string(c.status)}))
            << run.console;
    }
}

}  // namespace

// A value that cannot be read is reported with the control file as the user
// named it and the line of that file, although the parts read the
// preprocessed copy, which has neither comment nor definition lines.
TEST(SetUpProgram, FaultNamesTheUsersControlFileAndItsLine) {
    const struct {
        const char* name;
        const char* timeBody;   // [model_time], the start day faulty
        const char* marker;     // text of the faulty line
    } cases[] = {
        {"value written in place", "# the start\n24\n# a day that is no number\n1x\n1\n2020\n"
                                   "24\n2\n1\n2020\n", "1x"},
        {"value from a symbol", "$set $startday = 1x\n# the start\n24\n\n$startday\n1\n2020\n"
                                "24\n2\n1\n2020\n", "$startday\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        AppModel model;
        Basin(model);
        model.Set("output_list", "# no zone statistics\n\n0\n");
        model.Set("model_time", k.timeBody);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 17) << run.console;
        // the line of the control file (counted from 1) that holds the marker
        const std::string control = apptest::ReadFile(model.Path("model.ctl"));
        const size_t marker = control.find(std::string("\n") + k.marker);
        ASSERT_NE(marker, std::string::npos);
        const long line = 2 + std::count(control.begin(), control.begin() + marker, '\n');
        EXPECT_NE(run.console.find("error in control file model.ctl at line " +
                                   std::to_string(line) +
                                   ", [model_time]: starting day is \"1x\", which is not"),
                  std::string::npos)
            << "line " << line << "\n" << run.console;
        EXPECT_EQ(run.console.find("$$$"), std::string::npos) << run.console;
    }
}
