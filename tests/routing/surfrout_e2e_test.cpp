// Surface routing through the program: a 3 x 3 basin with the soil model and
// surface routing on; the settings of "[SurfaceRoutingModel]" and their
// faults with codes and texts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "routing/surfbasin.h"
#include "soil/soilbasin.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// "[SurfaceRoutingModel]" with the given method and sub-step limits (s).
// iterations: the four limits; rills: crop depth and concentration factor.
std::string SurfaceSection(const std::string& method, const std::string& minStep,
                           const std::string& maxStep, const std::string& statcode = "0",
                           const std::string& iterations = "0.001\n10\n0.001\n10\n",
                           const std::string& rills = "0\n1\n") {
    const std::string code = " " + statcode + "\n";
    return "1\n1440\n" + method + "\nqdsr.stat" + code + "qisr.stat" + code + "qbsr.stat" + code +
           "qgsr.stat" + code + "vel.stk\n0\nflux.stk\n0\n" + iterations + minStep + "\n" +
           maxStep + "\n" + rills + "0\nstor.stat 0\nsurfstore.txt\n";
}

// text with its one occurrence of from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The soil model's basin with one river cell at the outlet (3, 2) and
// surface routing's section; with glacier the grid list holds a glacier grid.
void SurfaceBasin(AppModel& model, const std::string& surface, bool glacier = false) {
    std::string grids = surfbasin::SurfaceGrids(model, {{0, 0, 0}, {0, 0, 0}, {0, 1, ND}},
                                                soilbasin::DefaultGrid("SurfStorSiltingUp", 0));
    if (glacier) grids += soilbasin::DefaultGrid("GlacierizedCells", 0);
    soilbasin::SoilBasin(model, soilbasin::SoilSection(), grids);
    model.Set("SurfaceRoutingModel", surface);
}

TEST(SurfaceRoutingProgram, SettingFaultsEndTheRunWithTheirCodes) {
    struct Case {
        const char* label;
        std::string section;
        bool glacier;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"method 6", SurfaceSection("6", "1", "60"), false, 10,
         "\n-----------------error------------\nwrong method (6) read for [SurfaceRoutingModel]\n"},
        {"method 0", SurfaceSection("0", "1", "60"), false, 10, "wrong method (0) read for "},
        {"shortest 0", SurfaceSection("1", "0", "60"), false, 17,
         "sub time steps in [SurfaceRoutingModel] must be above 0"},
        {"shortest above longest", SurfaceSection("1", "120", "60"), false, 17,
         "sub time steps in [SurfaceRoutingModel] must be above 0"},
        // a sub step of 1e-320 s (read as the subnormal 9.99989e-321) would
        // never end the day (86400 s): at most a million sub steps, so the
        // shortest is at least 0.0864 s
        {"shortest 1e-320", SurfaceSection("1", "1e-320", "60"), false, 17,
         "[SurfaceRoutingModel]: minimum sub time step [s] is 9.99989e-321, which is below 0.0864"},
        {"no iteration step", SurfaceSection("1", "1", "60", "0", "0.001\n0\n0.001\n10\n"), false,
         17, "[SurfaceRoutingModel]: maximum iteration steps for A_NL is 0, which is below 1"},
        {"2147483647 velocity steps",
         SurfaceSection("1", "1", "60", "0", "0.001\n10\n0.001\n2147483647\n"), false, 17,
         "maximum iteration steps for velocity is 2147483647, which is above 10000000"},
        {"iteration error 0", SurfaceSection("1", "1", "60", "0", "0\n10\n0.001\n10\n"), false, 17,
         "maximum iteration error for A_NL [m] is 0, which is not above 0"},
        {"velocity error nan", SurfaceSection("1", "1", "60", "0", "0.001\n10\nnan\n10\n"), false,
         17, "maximum iteration error [m/s] for velocity is nan, which is not a finite number"},
        {"crop depth -1", SurfaceSection("1", "1", "60", "0", "0.001\n10\n0.001\n10\n", "-1\n1\n"),
         false, 17,
         "minimum flow depth to take into account the roughness of the crops [m] is -1, "
         "which is below 0"},
        {"rill factor 1e308",
         SurfaceSection("1", "1", "60", "0", "0.001\n10\n0.001\n10\n", "0\n1e308\n"), false, 17,
         "Concentration factor [1/1] is 1e+308, which is above 1e+06"},
        // 2^32 + 1: cut to 32 bits it would ask for the saved state (1)
        {"read-grid mode beyond 32 bits",
         Replaced(SurfaceSection("1", "1", "60"), "\n0\nstor.stat", "\n4294967297\nstor.stat"), false,
         17, "read control parameter for storage grids is 4294967297, which is above 2147483647"},
        {"storage statcode beyond 32 bits",
         Replaced(SurfaceSection("1", "1", "60"), "stor.stat 0", "stor.stat 4294967297"), false, 17,
         "statcode of the surface storage statistic is 4294967297, which is above 2147483647"},
        // a number word is a number to its end: 0x1 is no mode, 0x7D1 no statcode
        {"read-grid mode in hexadecimal",
         Replaced(SurfaceSection("1", "1", "60"), "\n0\nstor.stat", "\n0x1\nstor.stat"), false,
         17, "read control parameter for storage grids is \"0x1\", which is not an integer"},
        {"storage statcode with a decimal comma",
         Replaced(SurfaceSection("1", "1", "60"), "stor.stat 0", "stor.stat 0,5"), false, 17,
         "statcode of the surface storage statistic is \"0,5\", which is not an integer"},
        {"glacier grids", SurfaceSection("1", "1", "60"), true, 2,
         "error: Surface routing module cannot be used when glacier model is active. Remove "
         "grids for glacier codes and glaciated cell fractions from the grid list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        SurfaceBasin(model, c.section, c.glacier);
        soilbasin::ExpectRunEnds(model.Run(), c.status, c.message);
    }
}

TEST(SurfaceRoutingProgram, RunsWithSurfaceRoutingOn) {
    // a longest sub step of 700 s is no integer fraction of the day: it
    // becomes a fraction and the INFO line says so
    AppModel model;
    SurfaceBasin(model, SurfaceSection("1", "10", "700", "2001"));
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_NE(run.console.find("longest allowed subtimestep changed from 700 to "),
              std::string::npos)
        << run.console;
    // the zones of the two subbasins are saved at the end of the run,
    // after the soil model's section
    // (after the line that names the step of its state)
    const std::string state =
        frametest::AsEarlierVersion(apptest::ReadFile(model.Path("surfstore.txt_0")));
    EXPECT_EQ(state.rfind("[SurfaceRoutingModel]\n2 (number of subasins)\n0 (number of tracers)\n"
                          "0 (0=runoff, 1...9 = tracers)\n1 1 (zone 1 and maxzeit)\n", 0),
              0u)
        << state;
    // the tables of every step: total runoff = direct runoff + interflow +
    // base flow in each subbasin column, and the base flow arrives unchanged
    auto lastRow = [&](const char* file) {
        const std::vector<std::string> lines =
            apptest::SplitLines(apptest::ReadFile(model.Path(file)));
        std::vector<double> values;
        std::istringstream in(lines.empty() ? "" : lines.back());
        for (double v; in >> v;) values.push_back(v);
        return values;
    };
    const std::vector<double> qd = lastRow("qdsr.stat"), qi = lastRow("qisr.stat"),
                              qb = lastRow("qbsr.stat"), qg = lastRow("qgsr.stat");
    ASSERT_EQ(qg.size(), 7u);
    ASSERT_EQ(qd.size(), 7u);
    ASSERT_EQ(qi.size(), 7u);
    ASSERT_EQ(qb.size(), 7u);
    for (size_t col = 4; col < 6; col++) {
        EXPECT_GT(qb[col], 0.0);
        EXPECT_NEAR(qg[col], qd[col] + qi[col] + qb[col], 2e-5);   // five and six decimals
    }
    // log line of the zone set-up without a flow-time grid
    EXPECT_NE(apptest::ReadFile(model.Path("modell_0.log"))
                  .find("flow time distribution will not be calculated (no flow time grid "
                        "provided)\n"),
              std::string::npos);
}

// The storage statistic's line and the storage content file's name line as
// people write them (a note after each, an empty line between, tabs) read
// as the plain lines: the same statistic, the state under the same name.
TEST(SurfaceRoutingProgram, StorageLinesWithCommentsReadAsPlain) {
    auto run = [](const std::string& storageLines) {
        AppModel model;
        SurfaceBasin(model, Replaced(SurfaceSection("1", "10", "600", "2001"),
                                     "stor.stat 0\nsurfstore.txt\n", storageLines));
        const RunResult result = model.Run();
        EXPECT_EQ(result.status, 0) << storageLines << result.console;
        return apptest::ReadFile(model.Path("stor.stat")) + "\n--\n" +
               apptest::ReadFile(model.Path("surfstore.txt_0"));
    };
    const std::string plain = run("stor.stat 2001\nsurfstore.txt\n");
    ASSERT_NE(plain.find("[SurfaceRoutingModel]"), std::string::npos) << plain;
    const char* const written[] = {
        "stor.stat 2001   note on this line\nsurfstore.txt   note on this line\n",
        "stor.stat 2001   code 1 = grassland [h]\nsurfstore.txt -- state for the next leg\n",
        "stor.stat 2001\n\n  \nsurfstore.txt\n",
        "stor.stat\t2001\t-- in mm\n\tsurfstore.txt\tstate\n",
    };
    for (const char* lines : written) EXPECT_EQ(run(lines), plain) << lines;
}

// The storage statistic is optional: without its line the next line names
// the storage content file, a note after the name too, and the state is
// saved under that name, not under the word that follows it.
TEST(SurfaceRoutingProgram, WithoutAStatisticLineTheNameLineNamesTheState) {
    auto run = [](const std::string& storageLines) {
        AppModel model;
        SurfaceBasin(model, Replaced(SurfaceSection("1", "10", "600"),
                                     "stor.stat 0\nsurfstore.txt\n", storageLines));
        const RunResult result = model.Run();
        EXPECT_EQ(result.status, 0) << storageLines << result.console;
        EXPECT_EQ(result.console.find("error reading storage file name"), std::string::npos)
            << storageLines << result.console;
        EXPECT_FALSE(apptest::FileExists(model.Path("stor.stat"))) << storageLines;
        return apptest::ReadFile(model.Path("surfstore.txt_0"));
    };
    const std::string plain = run("stor.stat 0\nsurfstore.txt\n");
    ASSERT_NE(plain.find("[SurfaceRoutingModel]"), std::string::npos) << plain;
    const char* const written[] = {
        "surfstore.txt\n",
        "surfstore.txt   state for the next leg\n",
        "\n \t\nsurfstore.txt\t-- 10 legs a year\r\n",
    };
    for (const char* lines : written) EXPECT_EQ(run(lines), plain) << lines;
}

}  // namespace
