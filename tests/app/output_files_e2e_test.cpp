// The files of a run, end to end: two outputs of one file, an output that is
// one of the run's inputs (also through "../" and a link, and the
// diagnostics file named like the control file), two control files of one
// call with one output folder, and a statistic path that is too long.  The
// outputs are those of every part: grids and tables of the inputs, the
// standard and variable grids, the set-up's derived grids, the log file, the
// point output, the soil model's control point files, the grids of heat
// transfer and of the temperature pre-SpinUp, surface routing's storage
// content file and routing's tables, reservoirs and abstractions.  Each
// refusal comes before anything is written: the file in question is not
// made, or the file it would replace keeps its bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame/calendar.h"

#include "app/app_test_util.h"
#include "meteo/stations.h"
#include "routing/routbasin.h"
#include "routing/surfbasin.h"
#include "soil/soilbasin.h"

namespace {

using apptest::AppModel;
using apptest::FileExists;
using apptest::InOrder;
using apptest::InputSectionText;
using apptest::ReadFile;
using apptest::RunResult;
using apptest::WriteText;

constexpr int kStatusControlFile = 17;
constexpr int kStatusCommandLine = 2;
constexpr int kStatusFolderInUse = 105;

const char kStationRows[] = "2020 1 1 24 5\n2020 1 2 24 6\n2020 1 3 24 7\n2020 1 4 24 8\n";

// Three daily steps of the temperature from stations.txt; its result grid
// and statistic as given (write code 1: every step under its name).
void Temperature(AppModel& model, const std::string& result, int writecode,
                 const std::string& statistic) {
    apptest::ThreeDailyTemperatureSteps(model, kStationRows);
    model.Set("temperature",
              InputSectionText(1, "stations.txt", "none", result, writecode, statistic));
}

// The temperature and a second input, the wind speed, read from the same
// station file.
void TemperatureAndWind(AppModel& model, const std::string& temperatureResult,
                        const std::string& temperatureStatistic, const std::string& windResult,
                        const std::string& windStatistic) {
    Temperature(model, temperatureResult, 1, temperatureStatistic);
    model.Set("meteo_data_count", "2\n");
    model.Set("meteo_names", "temperature\nwind_speed\n");
    model.Set("wind_speed",
              InputSectionText(1, "stations.txt", "none", windResult, 1, windStatistic));
}

// The temperature without outputs and the two grids a.asc and b.asc, listed
// as the standard grids of list.
void StandardGrids(AppModel& model, const std::string& list) {
    Temperature(model, "t.asc", 0, "none 0");
    model.WriteGrid("a.asc", {{1, 1, 1}, {1, 1, -9999}});
    model.WriteGrid("b.asc", {{2, 2, 2}, {2, 2, -9999}});
    model.Set("standard_grids", list);
}

// One point output file of the elevation model for each name given.
void PointOutput(AppModel& model, const std::vector<std::string>& files) {
    std::string text = "1\n1440\nnumfiles = " + std::to_string(files.size()) + ";\n";
    for (const std::string& file : files)
        text += "{ filename = " + file + "; header = h; entity = { ID = [elevation_model]; "
                "Symbol = E; Xcoords = 600150; Ycoords = 200150; } }\n";
    model.Set("special_output", text);
}

// The routing basin of three subbasins over three days, with the lines more
// in the outlet's description and the linear rule of reservoir 1.
void RoutingBasin(AppModel& model, const std::string& more) {
    routbasin::Routing routing;
    routing.moreLines = more;
    routbasin::Basin(model, 0, routing.Text());
    routbasin::RainFile(model, 3, [](int) { return 10.0; });
    model.Set("model_time", routbasin::Period(1, 3));
    model.Set("abstraction_rule_reservoir_1", "3\n0 0\n20000 0.1\n1e7 0.1\n\n");
}

// Reservoir 1 with its output file.
std::string Reservoir(const std::string& file) {
    return "SP 1 (file = " + file + " V0 = 5000 C0 = 0 0 0 0 0 0 0 0 0)\n";
}

// The soil model with heat transfer (lower boundary 12 - 0.007 z) and its
// control point at (1, 1), whose soil temperatures go to pointFile; the
// temperature from stations.txt.
void HeatBasin(AppModel& model, const std::string& pointFile) {
    soilbasin::SoilBasin(model, soilbasin::SoilSection("1 1"));
    model.Set("heat_transfer",
              "1\n11\n0\n0\n12\n-0.007\n800\n1500\n0.58\n1e-10\n0.5562\n2.33\n4187\n1940\n"
              "2090\n334000\n1000\n1.22\n0.5\n60\n1800\n1\n1\n" +
                  pointFile + "\nthaw.stat 0\ntemper.stk\n0\nthaw.asc\n0\n");
    apptest::ThreeDailyTemperatureSteps(model, kStationRows);
}

struct FileCase {
    const char* label;
    void (*change)(AppModel&);
    // console texts in this order
    std::vector<std::string> messages;
    // a file of the model folder the refused output would have made
    const char* notMade;
    // an input (or an earlier run's output) the refused output would have
    // replaced: its bytes stay
    const char* kept;
};

// Each collision ends the run at set-up with status 17, before any output is
// made and before any input is touched.
TEST(OutputFiles, CollisionsEndTheRunBeforeAnythingIsWritten) {
    const std::vector<FileCase> cases = {
        {"two statistic tables of one name",
         [](AppModel& m) {
             TemperatureAndWind(m, "t.asc", "weather.stat 2001", "w.asc", "weather.stat 2001");
         },
         {"two outputs are one file: [temperature] statistic file (weather.stat) and "
          "[wind_speed] statistic file (weather.stat)"},
         "weather.stat", nullptr},
        {"two result grids of one name",
         [](AppModel& m) { TemperatureAndWind(m, "same.asc", "none 0", "same.asc", "none 0"); },
         {"two outputs are one file: the grid temperature of temperature (same.asc) and the "
          "grid wind_speed of wind_speed (same.asc)"},
         "same.asc", nullptr},
        {"a statistic table named like the other input's result grid",
         [](AppModel& m) { TemperatureAndWind(m, "t.asc", "none 0", "w.asc", "t.asc 2001"); },
         {"two outputs are one file: the grid temperature of temperature (t.asc) and "
          "[wind_speed] statistic file (t.asc)"},
         "t.asc", nullptr},
        {"two standard grids with one statistic file",
         [](AppModel& m) {
             StandardGrids(m, "2\na.asc first fillcode=0 statfile=grids.stat statcode=2001\n"
                              "b.asc second fillcode=0 statfile=grids.stat statcode=2001\n");
         },
         {"two outputs are one file: ", "statistic of first", "(grids.stat) and ",
          "statistic of second", "(grids.stat)"},
         "grids.stat", nullptr},
        {"two standard grids with one output name",
         [](AppModel& m) {
             StandardGrids(m, "2\na.asc first fillcode=0 writecode=1 outname=grids.asc\n"
                              "b.asc second fillcode=0 writecode=1 outname=grids.asc\n");
         },
         {"two outputs are one file: [standard_grids] first (grids.asc) and "
          "[standard_grids] second (grids.asc)"},
         "grids.asc", nullptr},
        {"two standard grids read from one file, each written under its own name",
         [](AppModel& m) {
             StandardGrids(m, "2\na.asc first fillcode=0 writecode=1\n"
                              "a.asc second fillcode=0 writecode=1\n");
         },
         {"two outputs are one file: [standard_grids] first (a.asc) and "
          "[standard_grids] second (a.asc)"},
         nullptr, "a.asc"},
        {"a standard grid's statistic file named like another's output",
         [](AppModel& m) {
             StandardGrids(m, "2\na.asc first fillcode=0 writecode=1 outname=grids.out\n"
                              "b.asc second fillcode=0 statfile=grids.out statcode=2001\n");
         },
         {"two outputs are one file: [standard_grids] first (grids.out) and ",
          "statistic of second", "(grids.out)"},
         "grids.out", nullptr},
        {"a result grid named like the zone grid",
         [](AppModel& m) { Temperature(m, "zone.asc", 1, "none 0"); },
         {"an output is one of the run's inputs: the grid temperature of temperature (zone.asc) "
          "would be written over",
          "(zone.asc)"},
         nullptr, "zone.asc"},
        {"a statistic table named like the station file",
         [](AppModel& m) { Temperature(m, "t.asc", 0, "stations.txt 2001"); },
         {"an output is one of the run's inputs: [temperature] statistic file (stations.txt) "
          "would be written over input file (stations.txt)"},
         nullptr, "stations.txt"},
        {"a statistic table named like the control file",
         [](AppModel& m) { Temperature(m, "t.asc", 0, "model.ctl 2001"); },
         {"an output is one of the run's inputs: [temperature] statistic file (model.ctl) "
          "would be written over control file (model.ctl)"},
         nullptr, "model.ctl"},
        {"the elevation model reached through ../ from the output folder",
         [](AppModel& m) {
             Temperature(m, "t.asc", 0, "../dem.asc 2001");
             ASSERT_EQ(mkdir(m.Path("out").c_str(), 0700), 0);
             m.Set("output_interval", "24\n0\n0\n0\nDefaultOutputDirectory = out/\n");
         },
         {"an output is one of the run's inputs: [temperature] statistic file "
          "(out/../dem.asc) would be written over the grids of",
          "(dem.asc)"},
         nullptr, "dem.asc"},
        {"the elevation model reached through a link",
         [](AppModel& m) {
             Temperature(m, "t.asc", 0, "height.asc 2001");
             ASSERT_EQ(symlink("dem.asc", m.Path("height.asc").c_str()), 0);
         },
         {"an output is one of the run's inputs: [temperature] statistic file (height.asc) "
          "would be written over the grids of",
          "(dem.asc)"},
         nullptr, "dem.asc"},
        {"two variable grids with one output file",
         [](AppModel& m) {
             Temperature(m, "t.asc", 0, "none 0");
             m.Set("variable_grids", "2\nv.asc first 0 1\n1\n0\nv.asc second 0 2\n1\n0\n");
         },
         {"two outputs are one file: [variable_grids] entry 1 (v.asc) and [variable_grids] "
          "entry 2 (v.asc)"},
         "v.asc", nullptr},
        // "$" starts a symbol in the control file: the derived grids, left by
        // an earlier run, are reached through links
        {"a result grid named like the derived slope grid",
         [](AppModel& m) {
             Temperature(m, "slope.asc", 1, "none 0");
             WriteText(m.Path("dem.$sl"), "left by an earlier run\n");
             ASSERT_EQ(symlink("dem.$sl", m.Path("slope.asc").c_str()), 0);
         },
         {"two outputs are one file: the set-up's derived grid slope_angle (dem.$sl) and the "
          "grid temperature of temperature (slope.asc)"},
         nullptr, "dem.$sl"},
        {"a standard grid read from the file of a derived grid",
         [](AppModel& m) {
             StandardGrids(m, "1\nx.asc old_x fillcode=0\n");
             m.WriteGrid("zone.$cx", {{1, 1, 1}, {1, 1, -9999}});
             ASSERT_EQ(symlink("zone.$cx", m.Path("x.asc").c_str()), 0);
         },
         {"an output is one of the run's inputs: the set-up's derived grid CoordX (zone.$cx) "
          "would be written over the grids of",
          "(x.asc)"},
         nullptr, "zone.$cx"},
        {"a statistic table named like the log file",
         [](AppModel& m) { Temperature(m, "t.asc", 0, "modell_0.log 2001"); },
         {"two outputs are one file: log file (modell_0.log) and [temperature] statistic file "
          "(modell_0.log)"},
         nullptr, nullptr},
        {"two point output files of one name",
         [](AppModel& m) {
             Temperature(m, "t.asc", 0, "none 0");
             PointOutput(m, {"points.txt", "points.txt"});
         },
         {"two outputs are one file: [special_output] file 1 (points.txt) and "
          "[special_output] file 2 (points.txt)"},
         "points.txt", nullptr},
        {"a point output file named like the station file",
         [](AppModel& m) {
             Temperature(m, "t.asc", 0, "none 0");
             PointOutput(m, {"stations.txt"});
         },
         {"an output is one of the run's inputs: [special_output] file 1 (stations.txt) would "
          "be written over input file (stations.txt)"},
         nullptr, "stations.txt"},
        {"a reservoir's output file named like a channel's table",
         [](AppModel& m) { RoutingBasin(m, Reservoir("wq_table.001")); },
         {"two outputs are one file: [routing_model] output file of reservoir 1 (wq_table.001) "
          "and [routing_model] waterlevel-discharge table of subbasin ",
          "(wq_table.001)"},
         "wq_table.001", nullptr},
        {"an abstraction's output file named like a reservoir's",
         [](AppModel& m) {
             RoutingBasin(m, "AL 1 = extern res1.txt 0 0.01 2 mm\n" + Reservoir("res1.txt"));
         },
         {"two outputs are one file: [routing_model] output file of abstraction 1 (res1.txt) "
          "and [routing_model] output file of reservoir 1 (res1.txt)"},
         "res1.txt", nullptr},
        {"an abstraction's output file named like the rain file",
         [](AppModel& m) { RoutingBasin(m, "AL 1 = extern rain.txt 0 0.01 2 mm\n"); },
         {"an output is one of the run's inputs: [routing_model] output file of abstraction 1 "
          "(rain.txt) would be written over input file (rain.txt)"},
         nullptr, "rain.txt"},
        {"a control point file of the soil model named like the routed discharge table",
         [](AppModel& m) {
             RoutingBasin(m, "");
             std::string soil = routbasin::SoilSection(0);
             soil.replace(soil.find("0 0\nqbot.txt\ntheta.txt\nhhyd.txt"),
                          std::string("0 0\nqbot.txt\ntheta.txt\nhhyd.txt").size(),
                          "2 2\nqbot.txt\ntheta.txt\nqstat.txt");
             m.Set("unsatzon_model", soil);
         },
         {"two outputs are one file: [unsatzon_model] file of the hydraulic head (single "
          "point) (qstat.txt) and ",
          "(qstat.txt)"},
         "qstat.txt", nullptr},
        {"surface routing's total runoff table named like its storage content file",
         [](AppModel& m) {
             const std::string grids = surfbasin::SurfaceGrids(
                 m, {{0, 0, 0}, {0, 0, 0}, {0, 1, -9999}},
                 soilbasin::DefaultGrid("SurfStorSiltingUp", 0));
             soilbasin::SoilBasin(m, soilbasin::SoilSection(), grids);
             m.Set("SurfaceRoutingModel",
                   "1\n1440\n1\nqdsr.stat 0\nqisr.stat 0\nqbsr.stat 0\nsurf.txt_0 2001\n"
                   "vel.stk\n0\nflux.stk\n0\n0.001\n10\n0.001\n10\n10\n600\n0\n1\n0\n"
                   "stor.stat 0\nsurf.txt\n");
         },
         {"two outputs are one file: ",
          "(surf.txt_0) and [SurfaceRoutingModel] storage content file (surf.txt_0)"},
         "surf.txt_0", nullptr},
        {"the monthly means of temperature.asc and of temperature.night.asc",
         [](AppModel& m) {
             TemperatureAndWind(m, "temperature.asc", "none 0", "temperature.night.asc", "none 0");
             m.Set("temperature",
                   InputSectionText(1, "stations.txt", "none", "temperature.asc", 70));
             m.Set("wind_speed",
                   InputSectionText(1, "stations.txt", "none", "temperature.night.asc", 70));
         },
         {"two outputs are one file: the grid temperature of temperature (temperature_####.mit) "
          "and the grid wind_speed of wind_speed (temperature_####.mit)"},
         nullptr, nullptr},
        {"the dated grids of two inputs",
         [](AppModel& m) {
             TemperatureAndWind(m, "grid.t.asc", "none 0", "grid.w.asc", "none 0");
             m.Set("temperature", InputSectionText(1, "stations.txt", "none", "grid.t.asc", 2));
             m.Set("wind_speed", InputSectionText(1, "stations.txt", "none", "grid.w.asc", 2));
         },
         {"two outputs are one file: the grid temperature of temperature (grid_########.###) "
          "and the grid wind_speed of wind_speed (grid_########.###)"},
         "grid_20200101.024", nullptr},
        {"a grid of the coupled program named like an input grid",
         [](AppModel& m) {
             StandardGrids(m, "1\na.asc first fillcode=0\n");
             m.Set("ExternalCoupling",
                   "1\nsem.txt\n1000\nI\n60\n0\n1\na.asc first current\n0\ninform.sem\nready\n");
         },
         {"an output is one of the run's inputs: [ExternalCoupling] grid 1 (a.asc) would be "
          "written over the grids of",
          "(a.asc)"},
         nullptr, "a.asc"},
        {"a statistic of the coupled program named like another statistic's file",
         [](AppModel& m) {
             StandardGrids(m, "1\na.asc first fillcode=0 statfile=a.stat statcode=2001\n");
             m.Set("ExternalCoupling", "1\nsem.txt\n1000\nI\n60\n0\n0\n1\na.stat "
                                       "first_submodel current\ninform.sem\nready\n");
         },
         {"two outputs are one file: ", "statistic of first", "(a.stat) and [ExternalCoupling] "
          "statistic 1 (a.stat)"},
         "a.stat", nullptr},
        {"the soil temperatures' control point file named like the lower boundary grid",
         [](AppModel& m) { HeatBasin(m, "T_Lower_Boundary_Condition"); },
         {"two outputs are one file: [heat_transfer] lower boundary temperature grid "
          "(T_Lower_Boundary_Condition) and [heat_transfer] file of the soil temperatures "
          "(single point details) (T_Lower_Boundary_Condition)"},
         "T_Lower_Boundary_Condition", nullptr},
        {"the soil temperatures' control point file named like a pre-SpinUp grid",
         [](AppModel& m) {
             HeatBasin(m, "AnnualTemperature");
             m.Set("SpinUp", "1\n1\n1\n1\nelevation_model 100 linear\n");
         },
         {"two outputs are one file: [heat_transfer] file of the soil temperatures (single "
          "point details) (AnnualTemperature) and [SpinUp] temperature pre-SpinUp grid "
          "AnnualTemperature (AnnualTemperature)"},
         "AnnualTemperature", nullptr},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        c.change(model);
        model.WriteFiles();
        const std::string kept = c.kept ? ReadFile(model.Path(c.kept)) : "";
        const RunResult run = model.Run({}, "", false);
        EXPECT_EQ(run.status, kStatusControlFile) << run.console;
        EXPECT_TRUE(InOrder(run.console, c.messages)) << run.console;
        EXPECT_FALSE(InOrder(run.console, {"end of initialization reached"})) << run.console;
        if (c.notMade) {
            EXPECT_FALSE(FileExists(model.Path(c.notMade)));
        }
        if (c.kept) {
            EXPECT_EQ(ReadFile(model.Path(c.kept)), kept);
        }
    }
}

// Distinct names in one folder, and a result grid in another folder under an
// input's name, are no collision: the run ends with 0 and writes them, the
// files held back during the set-up (derived grids, point output) too.
TEST(OutputFiles, DistinctFilesRunToTheirEnd) {
    AppModel model;
    TemperatureAndWind(model, "zone.asc", "t.stat 2001", "w.asc", "w.stat 2001");
    PointOutput(model, {"points.txt"});
    ASSERT_EQ(mkdir(model.Path("out").c_str(), 0700), 0);
    model.Set("output_interval", "24\n0\n0\n0\nDefaultOutputDirectory = out/\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    for (const char* file :
         {"out/zone.asc", "out/t.stat", "out/w.asc", "out/w.stat", "out/dem.$sl", "out/zone.$cx"})
        EXPECT_TRUE(FileExists(model.Path(file))) << file;
    // the header lines, then one row per step: (600150, 200150) is column 2
    // of row 1 of the elevation model, 510 m
    EXPECT_EQ(ReadFile(model.Path("out/points.txt")),
              "YY\tMM\tDD\tHH\tE/2/1\nh\nYY\tMM\tDD\tHH\tE/600150/200150\n"
              "2020\t1\t1\t24\t510\n2020\t1\t2\t24\t510\n2020\t1\t3\t24\t510\n");
}

// Outputs whose derived names share no file run to their end: a grid that
// only sums over the run, named like another input's grid, writes t.sum
// beside it; the sums of a year and of a month of one stem have different
// names.
TEST(OutputFiles, DerivedNamesThatShareNoFileRun) {
    struct Case {
        const char* label;
        int temperatureCode, windCode;
        std::vector<const char*> written;
    };
    const std::vector<Case> cases = {
        {"a sums-only grid named like another grid", 1, 10, {"t.asc", "t.sum"}},
        {"a year's sums and a month's of one stem", 20, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        TemperatureAndWind(model, "t.asc", "none 0", "t.asc", "none 0");
        model.Set("temperature",
                  InputSectionText(1, "stations.txt", "none", "t.asc", c.temperatureCode));
        model.Set("wind_speed", InputSectionText(1, "stations.txt", "none", "t.asc", c.windCode));
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        for (const char* file : c.written) EXPECT_TRUE(FileExists(model.Path(file))) << file;
    }
}

// A diagnostics file named like one of the run's inputs ends the run at
// set-up with 17 and a message naming both; the input keeps its bytes, and
// the messages reach the console only.
TEST(OutputFiles, DiagnosticsFileNamedLikeAnInputIsRefused) {
    struct Case {
        const char* diagFile;
        const char* input;   // who reads it, as the message names it
    };
    const std::vector<Case> cases = {
        {"stations.txt", "input file (stations.txt)"},
        {"dem.asc", "(dem.asc)"},
        {"./zone.asc", "(zone.asc)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diagFile);
        AppModel model;
        Temperature(model, "t.asc", 0, "none 0");
        model.WriteFiles();
        const std::string input = c.diagFile[0] == '.' ? c.diagFile + 2 : c.diagFile;
        const std::string before = ReadFile(model.Path(input));
        const RunResult run = model.Run({std::string("-diagfile:") + c.diagFile}, "", false);
        EXPECT_EQ(run.status, kStatusControlFile) << run.console;
        EXPECT_TRUE(InOrder(run.console, {std::string("the diagnostics file ") + c.diagFile +
                                              " is one of the run's inputs: ",
                                          c.input, "name another diagnostics file",
                                          "Program aborted with exit code 17"}))
            << run.console;
        EXPECT_FALSE(InOrder(run.console, {"end of initialization reached"})) << run.console;
        EXPECT_EQ(ReadFile(model.Path(input)), before);
    }
}

// A standard or variable grid written under the name it is read from
// carries its own state: no collision, the run ends with 0 and the file
// holds the grid.
TEST(OutputFiles, GridWrittenOverItsOwnInputRuns) {
    const std::vector<std::pair<const char*, const char*>> lists = {
        {"standard_grids", "1\na.asc first fillcode=0 writecode=1\n"},
        {"variable_grids", "1\na.asc first 0 1\n1\n1\n"},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.first);
        AppModel model;
        StandardGrids(model, "0\n");
        model.Set(list.first, list.second);
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_TRUE(FileExists(model.Path("a.asc")));
    }
}

// The diagnostics file must not replace a control file, however it is
// spelled: the program ends at once with status 2 and the control file keeps
// its bytes.
TEST(OutputFiles, DiagnosticsFileNamedLikeTheControlFileIsRefused) {
    for (const char* diagFile : {"model.ctl", "./model.ctl", "ctl.link"}) {
        SCOPED_TRACE(diagFile);
        AppModel model;
        Temperature(model, "t.asc", 0, "none 0");
        model.WriteFiles();
        ASSERT_EQ(symlink("model.ctl", model.Path("ctl.link").c_str()), 0);
        const std::string before = ReadFile(model.Path("model.ctl"));
        const RunResult run = model.Run({std::string("-diagfile:") + diagFile}, "", false);
        EXPECT_EQ(run.status, kStatusCommandLine) << run.console;
        EXPECT_TRUE(InOrder(run.console, {std::string("the diagnostics file ") + diagFile +
                                              " is the control file model.ctl",
                                          "Program aborted with exit code 2"}))
            << run.console;
        EXPECT_EQ(ReadFile(model.Path("model.ctl")), before);
    }
}

// Two control files of one call that write into one folder (also the same
// control file twice, and one folder spelled two ways) end before the first
// run with status 105; control files with their own folders both run.
TEST(OutputFiles, TwoRunsOfOneCallNeedTwoFolders) {
    struct FolderCase {
        const char* label;
        const char* firstFolder;    // DefaultOutputDirectory, "" for none
        const char* secondFolder;
        const char* secondControlFile;
        int status;
        std::string message;
    };
    const std::vector<FolderCase> cases = {
        {"no folder in either", "", "", "other.ctl", kStatusFolderInUse,
         "the control files model.ctl and other.ctl both write into the output folder ."},
        {"one folder spelled two ways", "out/", "./out", "other.ctl", kStatusFolderInUse,
         "the control files model.ctl and other.ctl both write into the output folder ./out"},
        {"the same control file twice", "out/", "out/", "model.ctl", kStatusFolderInUse,
         "the control files model.ctl and model.ctl both write into the output folder out/"},
        {"two folders", "out/", "out2/", "other.ctl", 0, "exitcode 0"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Temperature(model, "t.asc", 0, "t.stat 2001");
        ASSERT_EQ(mkdir(model.Path("out").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(model.Path("out2").c_str(), 0700), 0);
        auto interval = [](const std::string& folder) {
            return std::string("24\n0\n0\n0\n") +
                   (folder.empty() ? "" : "DefaultOutputDirectory = " + folder + "\n");
        };
        model.Set("output_interval", interval(c.secondFolder));
        model.WriteFiles();
        WriteText(model.Path("other.ctl"), ReadFile(model.Path("model.ctl")));
        model.Set("output_interval", interval(c.firstFolder));
        model.WriteFiles();
        const RunResult run = model.Run({c.secondControlFile}, "", false);
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_TRUE(InOrder(run.console, {c.message})) << run.console;
        if (c.status != 0) {
            EXPECT_FALSE(InOrder(run.console, {"file modapuzr"})) << run.console;
            EXPECT_FALSE(FileExists(model.Path(std::string(c.firstFolder) + "t.stat")));
        } else {
            EXPECT_TRUE(FileExists(model.Path("out/t.stat")));
            EXPECT_TRUE(FileExists(model.Path("out2/t.stat")));
        }
    }
}

// A statistic path longer than 1199 characters is a fault of the control
// file (17), for an input's table as for a standard grid's.
TEST(OutputFiles, StatisticPathTooLongEndsWith17) {
    const std::string folder = "output_folder_x/";
    const std::string longName = std::string(1190, 's') + ".stat";
    const std::vector<std::pair<const char*, void (*)(AppModel&, const std::string&)>> cases = {
        {"statistic of an input",
         [](AppModel& m, const std::string& name) {
             Temperature(m, "t.asc", 0, name + " 2001");
         }},
        {"statistic of a standard grid",
         [](AppModel& m, const std::string& name) {
             Temperature(m, "t.asc", 0, "none 0");
             m.WriteGrid("a.asc", {{1, 1, 1}, {1, 1, -9999}});
             m.Set("standard_grids", "1\na.asc first fillcode=0 statfile=" + name +
                                         " statcode=2001\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        AppModel model;
        c.second(model, longName);
        ASSERT_EQ(mkdir(model.Path(folder).c_str(), 0700), 0);
        model.Set("output_interval", "24\n0\n0\n0\nDefaultOutputDirectory = " + folder + "\n");
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, kStatusControlFile) << run.console;
        EXPECT_TRUE(InOrder(run.console, {"1199", "Program aborted with exit code 17"}))
            << run.console;
    }
}

// An output into a folder that does not exist (a typo in its name), or
// whose folder is a file, ends the run at set-up with 26: the message names
// the output, its path, the folder and the system's reason.  Nothing is
// computed: no step runs, and no other output is written (here the other
// input's result grid w.asc), also for the sums of the whole period, which
// are written only after the last step.
TEST(OutputFiles, OutputIntoAFolderThatDoesNotExistEndsTheSetUp) {
    struct Case {
        const char* label;
        std::string temperatureResult, temperatureStatistic;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a grid written at the end of the period", "otput/t.asc", "none 0",
         "the folder of an output cannot be written: the grid temperature of temperature "
         "(otput/t.asc) goes into the folder otput: No such file or directory; make the "
         "folder or correct the path"},
        {"a statistic table", "t.asc", "otput/t.stat 2001",
         "the folder of an output cannot be written: [temperature] statistic file "
         "(otput/t.stat) goes into the folder otput: No such file or directory; make the "
         "folder or correct the path"},
        {"a folder that is a file", "stations.txt/t.asc", "none 0",
         "(stations.txt/t.asc) goes into the folder stations.txt: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        TemperatureAndWind(model, c.temperatureResult, c.temperatureStatistic, "w.asc", "none 0");
        // the temperature's grid as the sum of the whole period (write code 3)
        model.Set("temperature", InputSectionText(1, "stations.txt", "none", c.temperatureResult,
                                                  3, c.temperatureStatistic));
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 26) << run.console;
        EXPECT_TRUE(InOrder(run.console, {c.message, "Program aborted with exit code 26"}))
            << run.console;
        EXPECT_EQ(run.console.find("end of initialization reached"), std::string::npos)
            << run.console;
        EXPECT_FALSE(FileExists(model.Path("w.asc")));
    }
}

// An output that cannot be written during the run (its name is that of a
// folder) ends the run with 26, after the tables of the steps computed so
// far are written: the wind's daily table keeps the three days, although
// the failing grid is written only at the last step and the month is not
// over.
TEST(OutputFiles, FailedWriteDuringTheRunKeepsTheTablesComputed) {
    AppModel model;
    TemperatureAndWind(model, "tdir.asc", "none 0", "w.asc", "w.stat 2001");
    model.Set("temperature", InputSectionText(1, "stations.txt", "none", "tdir.asc", 3, "none 0"));
    ASSERT_EQ(mkdir(model.Path("tdir.asc").c_str(), 0700), 0);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 26) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"tdir.asc", "Program aborted with exit code 26"}))
        << run.console;
    const std::string table = ReadFile(model.Path("w.stat"));
    for (const char* row : {"2020\t 1\t 1\t24\t", "2020\t 1\t 2\t24\t", "2020\t 1\t 3\t24\t"})
        EXPECT_NE(table.find(row), std::string::npos) << row << " missing from:\n" << table;
}

// Whatever ends the time loop, the tables of the steps computed are written
// before the run ends, with the FATAL's status.  Here a station row of the
// third year holds a value more than the header has stations: the reader
// meets it when it reads the block of rows holding it, in May of the third
// year (a file of 300 stations holds 859 rows a block), and the run ends
// with 49.  The daily table holds every day from the start to the last step
// computed, also those of the month that was not over.
TEST(OutputFiles, AFatalInALaterStepKeepsTheTablesOfTheStepsComputed) {
    constexpr int kStations = 300;
    const long blockRows = stationfile::BlockRowsFor(kStations);
    AppModel model;
    Temperature(model, "t.asc", 0, "t.stat 2001");
    model.Set("model_time", "24\n1\n1\n2020\n24\n31\n12\n2022\n");
    std::string header = "300 stations\nYY MM DD HH", xs = "YY MM DD HH", ys = "YY MM DD HH";
    for (int k = 0; k < kStations; ++k) {
        header += " 500";
        xs += " " + std::to_string(600000 + k);
        ys += " 200100";
    }
    std::string text = header + "\n" + xs + "\n" + ys + "\nfree line\n";
    // the rows: 5 degrees, then 6, 7, ... in each month's days
    const CalendarDate bad{2022, 6, 15, 24};
    long badRow = 0, rows = 0;
    std::vector<CalendarDate> days;
    for (CalendarDate d{2020, 1, 1, 24}; d.year < 2023; d = DateAfterHours(d, 24, true)) {
        ++rows;
        days.push_back(d);
        std::string row = std::to_string(d.year) + " " + std::to_string(d.month) + " " +
                          std::to_string(d.day) + " 24";
        for (int k = 0; k < kStations; ++k) row += " " + std::to_string(d.day % 7);
        if (d.year == bad.year && d.month == bad.month && d.day == bad.day) {
            row += " 3";
            badRow = rows;
        }
        text += row + "\n";
    }
    WriteText(model.Path("stations.txt"), text);
    ASSERT_GT(badRow, blockRows);
    ASSERT_LE(badRow, 2 * blockRows);
    ASSERT_GT(blockRows, 731);   // the block ends in the third year

    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 49) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"station file stations.txt, line " + std::to_string(badRow + 5) +
                             ": expected 300 values after 4 leading items, found 301",
                         "the tables of the steps computed so far are written",
                         "Program aborted with exit code 49"}))
        << run.console;
    // the steps computed: the rows of the first block
    const std::string table = ReadFile(model.Path("t.stat"));
    for (long i = 0; i < blockRows; ++i) {
        const CalendarDate& d = days[i];
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%lld\t%2lld\t%2lld\t24\t",
                      static_cast<long long>(d.year), static_cast<long long>(d.month),
                      static_cast<long long>(d.day));
        ASSERT_NE(table.find(stamp), std::string::npos) << stamp << " missing";
    }
    const CalendarDate& next = days[blockRows];
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld\t%2lld\t%2lld\t24\t",
                  static_cast<long long>(next.year), static_cast<long long>(next.month),
                  static_cast<long long>(next.day));
    EXPECT_EQ(table.find(stamp), std::string::npos) << stamp << " was never computed";
}

}  // namespace
