// The built program with the silting-up model on: direct runoff of tilled
// cells, the set-up failures, and irrigation that finds no routing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/legs.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::ReadAsciiGrid;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// Land use 5 tilled on the first day of the year, 7 never; no cover at all.
std::string Landuses() {
    auto entry = [](int code, const char* name, const char* extra) {
        return std::to_string(code) + " " + name +
               " method = VariableDayCount; {\n"
               "  RootDist = 1.5; TReduWet = 0.9; HReduDry = 3.45;\n"
               "  JulDays = 1 200 366;\n"
               "  Albedo = 0.2 0.2 0.2; rsc = 50 60 70; LAI = 0 0 0; Z0 = 0.1 0.2 0.3;\n"
               "  VCF = 0 0 0; RootDepth = 0.5 0.5 0.5; AltDep = 0 0 0;\n"
               "  SR_ResidCovrg = 0 0 0; " +
               std::string(extra) + "\n}\n";
    };
    return "2\n" + entry(5, "field", "SoilTillage = 1;") + entry(7, "meadow", "");
}

std::string Soil() {
    return "1\n3 loam method = MultipleHorizons; {\n"
           "  layers = 2 3; thickness = 0.1 0.2; ksat = 0.001 0.002;\n"
           "  theta_sat = 0.45; theta_res = 0.05 0.04; alpha = 2 3; Par_n = 1.5 1.4;\n"
           "  GrainSizeDist = 0.5 0.3 0.2;\n}\n";
}

// One daily step on 1 January 2020 with 100 mm in every cell (one station); cells (1,1)
// and (2,2) grow the meadow, the others the tilled field.
void Basin(AppModel& model, const std::string& silting) {
    model.WriteGrid("lu.asc", {{7, 5, 5}, {5, 7, ND}});
    model.WriteGrid("soil.asc", {{3, 3, 3}, {3, 3, ND}});
    apptest::WriteText(model.Path("stations.txt"),
                       "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600050\n"
                       "YY\tMM\tDD\tHH\t200050\nYY\tMM\tDD\tHH\ts1\n2020\t1\t1\t24\t100\n");
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "precipitation\n");
    model.Set("precipitation", apptest::InputSectionText(4, "stations.txt AdditionalColumns=0",
                                                         "none", "precip.asc"));
    model.Set("standard_grids",
              "4\nlu.asc landuse fillcode=0\nsoil.asc soil_types fillcode=0\n"
              "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n"
              "stor.asc SurfStorSiltingUp fillcode=0 readcode=0 defaultValue=0\n");
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n1\n1\n2020\n");
    model.Set("landuse_table", Landuses());
    model.Set("soil_table", Soil());
    model.Set("SiltingUpModel", silting);
}

// Method 2 with A = 2, B = 1 and every exponent and E 0: Y = 1 * K^0 *
// (100 sand)^0 = 1 mm/h, SDISP = 0, so over 1440 minutes
// V = ((2 - 1) * exp(0) + 1) * 1440 / 60 = 48 mm and QDSU = 100 - 48 = 52 mm
// in the tilled cells; TSBB is 0.3 on the tillage day.
const char* const kMethod2 =
    "1\n1440\n2\nsdisp.stat 0\nqdsu.stat 0\n"
    "sdisp.asc\n0\nrainpause.asc\n0\nekin.asc\n0\ntsbb.asc\n1\nqdsu.asc\n1\n"
    "1 2\n0.5 0.5\n0\n2\n1\n0\n0\n0\n0\n0\n0\n";

}  // namespace

TEST(SiltingProgram, TilledCellsShedWaterAboveTheSealedCapacity) {
    AppModel model;
    Basin(model, kMethod2);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::vector<double>> qdsu = {{0, 52, 52}, {52, 0, ND}};
    EXPECT_EQ(ReadAsciiGrid(model.Path("qdsu.asc")), qdsu);
    const std::vector<std::vector<double>> tsbb = {{0, 0.3, 0.3}, {0.3, 0, ND}};
    EXPECT_EQ(ReadAsciiGrid(model.Path("tsbb.asc")), tsbb);
}

// Any switch other than 0 is on: -1 sheds the same water as 1, and the
// teardown releases what the set-up made (before, only a switch above 0 was
// released and the grids and statistics leaked).
// Silting-up in legs, with a tracer in the rain: ten days of 60 mm on two
// days of three, method 2 as above but with E = 0.01 (SDISP = 0.01 on the
// tilled cells, so that the kinetic energy of the rain seals them); its
// state grids (silting disposition, rain
// pause, kinetic energy, time since tillage) and the tracer's storage grid
// are written at every step (gridcode 1) and read back by the second leg
// (readgrid 1), which starts on day 5 while the kinetic energy of the rain
// accumulates and the tilled cells shed water.  Before, the tracer's flux
// grid stood where its storage grid belongs (and was never written), and
// the second leg ended with 21 for want of the storage grid.
namespace {

// codesAndPauses: the codes row and the row of minimum rain pauses.
void SiltingLeg(AppModel& model, int first, int last, int readgrid,
                const std::string& codesAndPauses = "1 2\n0.5 0.5\n") {
    Basin(model, "1\n1440\n2\nsdisp.stat 2001\nqdsu.stat 2001\nsdisp.asc\n1\nrainpause.asc\n1\n"
                 "ekin.asc\n1\ntsbb.asc\n1\nqdsu.asc\n1\n" + codesAndPauses +
                     std::to_string(readgrid) + "\n2\n1\n0\n0\n0.01\n0\n0\n0\n");
    std::string rows;
    for (int d = 1; d <= 10; d++)
        rows += "2020\t1\t" + std::to_string(d) + "\t24\t" + (d % 3 ? "60" : "0") + "\n";
    apptest::WriteText(model.Path("stations.txt"),
                       "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600050\n"
                       "YY\tMM\tDD\tHH\t200050\nYY\tMM\tDD\tHH\ts1\n" + rows);
    model.Set("standard_grids",
              "5\nlu.asc landuse fillcode=0\nsoil.asc soil_types fillcode=0\n"
              "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n"
              "stor.asc SurfStorSiltingUp fillcode=0 readcode=0 defaultValue=0\n"
              "conc.asc concflux_tracer_1_input fillcode=0 readcode=0 defaultValue=6\n");
    model.Set("substance_transport",
              "1 number of tracers\nChloride non_radioactive non_evaporating min_conc = 0 "
              "max_conc = 100 mg/l soilini = 2 gwini = 2 statcode = 2001 gridcode = 1 "
              "path = ./ statext = stat gridext = asc\n");
    model.Set("output_interval", "24\n0\n0\n0\nWriteDoubleGrids = 1\n\n");
    model.Set("model_time", "24\n" + std::to_string(first) + "\n1\n2020\n24\n" +
                                std::to_string(last) + "\n1\n2020\n");
}

}  // namespace

TEST(SiltingProgram, LegsWithATracerAreTheRunAtOnce) {
    constexpr int kSplit = 4, kLast = 10;
    AppModel once, legs;
    SiltingLeg(once, 1, kLast, 0);
    RunResult run = once.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // the tilled cells shed water on the days after the split
    const std::string qdsu = apptest::ReadFile(once.Path("qdsu.stat"));
    const size_t day5 = qdsu.find("2020\t 1\t 5\t24\t");
    ASSERT_NE(day5, std::string::npos) << qdsu;
    const std::string row = qdsu.substr(day5, qdsu.find('\n', day5) - day5);
    EXPECT_GT(std::stod(row.substr(row.rfind('\t') + 1)), 0.0) << row;
    SiltingLeg(legs, 1, kSplit, 0);
    run = legs.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    SiltingLeg(legs, kSplit + 1, kLast, 1);
    run = legs.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    legs::ExpectLegsAreTheRunAtOnce(once, legs, legs::DateOf(2020, 1, kSplit, 24));
}

// The codes row and the row of minimum rain pauses as people write them:
// over several lines, a comment after each row (numbers in it too), empty
// lines, tabs, comment lines and Windows line ends.  Each form runs as the
// plain rows do, outputs byte for byte.  The ten days of the legs above
// with a pause of 0.5 days in subbasin 1 and 2.5 days in subbasin 2: a dry
// day (a pause of 1 day) ends the accumulation of kinetic energy in
// subbasin 1 only, so a pause read wrongly (or a comment read as readgrid,
// the value after the rows) shows in the outputs.
TEST(SiltingProgram, RowsWrittenOverLinesAndWithCommentsRunAsThePlainRows) {
    auto run = [](const std::string& codesAndPauses) {
        AppModel model;
        SiltingLeg(model, 1, 10, 0, codesAndPauses);
        const RunResult result = model.Run();
        EXPECT_EQ(result.status, 0) << result.console;
        std::vector<std::string> outputs;
        for (const char* file : {"qdsu.stat", "sdisp.stat", "ekin.asc", "rainpause.asc", "qdsu.asc"})
            outputs.push_back(apptest::ReadFile(model.Path(file)));
        return outputs;
    };
    const std::vector<std::string> plain = run("1 2\n0.5 2.5\n");
    ASSERT_FALSE(plain[0].empty());
    // the second pause matters: with 0.5 days there too the energy differs
    EXPECT_NE(run("1 2\n0.5 0.5\n")[2], plain[2]);
    const struct {
        const char* label;
        std::string rows;
    } written[] = {
        {"a value a line", "1\n2\n0.5\n2.5\n"},
        {"comments beginning with numbers", "1 2   2 subbasins\n0.5 2.5   1 = read the grids\n"},
        {"empty lines and tabs", "\n1\t2\n\n \t\n\t0.5\t2.5\t\n\n"},
        {"comment lines", "# codes\n1 2\n\t# pauses in days\n0.5 2.5\n# end of the rows\n"},
        {"Windows line ends", "1 2  codes\r\n0.5\r\n2.5 days\r\n"},
    };
    for (const auto& w : written) {
        SCOPED_TRACE(w.label);
        EXPECT_EQ(run(w.rows), plain);
    }
}

TEST(SiltingProgram, NegativeSwitchRunsAsSwitchedOn) {
    AppModel model;
    Basin(model, "-" + std::string(kMethod2));
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::vector<double>> qdsu = {{0, 52, 52}, {52, 0, ND}};
    EXPECT_EQ(ReadAsciiGrid(model.Path("qdsu.asc")), qdsu);
}

TEST(SiltingProgram, SetUpFailuresEndTheRunWithTheirCode) {
    struct Case {
        const char* label;
        std::string section;
        int status;
        const char* text;
    } cases[] = {
        {"codes", "1\n1440\ns 0\nq 0\na\n0\nb\n0\nc\n0\nd\n0\ne\n0\n1 7\n0.5 0.5\n0\n", 10,
         "error! there is no code 7"},
        // rows cut short by the next section's header, which is no value
        {"codes cut short", "1\n1440\ns 0\nq 0\na\n0\nb\n0\nc\n0\nd\n0\ne\n0\n1\n", 10,
         "error reading code[1] for SiltingUpModel\npossible error"},
        {"pauses cut short", "1\n1440\ns 0\nq 0\na\n0\nb\n0\nc\n0\nd\n0\ne\n0\n1 2\n0.5\n", 10,
         "error reading RainPause[2] for SiltingUpModel (minimum rainpause)\npossible error"},
        {"no expressions", "1\n1440\n3\ns 0\nq 0\na\n0\nb\n0\nc\n0\nd\n0\ne\n0\n1 2\n0.5 0.5\n0\n\n",
         402 % 256, "no SiltingUpExpressios found (at least X, Y and Z must be initialized)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Basin(model, c.section);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_NE(run.console.find(c.text), std::string::npos) << run.console;
    }
}

// V = 0/0 took up no water before, and the tilled cells shed all 100 mm;
// now the run ends at the first cell with the user's control file, the
// expression as written and the date (status 403 % 256).
TEST(SiltingProgram, ExpressionWithoutANumberEndsTheRun) {
    AppModel model;
    Basin(model, "1\n1440\n3\nsdisp.stat 0\nqdsu.stat 0\n"
                 "sdisp.asc\n0\nrainpause.asc\n0\nekin.asc\n0\ntsbb.asc\n1\nqdsu.asc\n1\n"
                 "1 2\n0.5 0.5\n0\nSiltingUpExpressions { X = 2; Y = 1; Z = 0; W = 0; V = 0 / 0; }\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 403 % 256) << run.console;
    EXPECT_NE(run.console.find("error in control file model.ctl, [SiltingUpModel], SiltingUpExpressions: "
                               "the expression \"V = 0 / 0\" gives nan, which is not a number, at the "
                               "cell of row 1, column 1 on 1.1.2020 24 h (it reads no variable)"),
              std::string::npos)
        << run.console;
}

// Without meteorological input the steps carry no date: the step reports it
// and ends the run with the code of a day outside the year (150).
TEST(SiltingProgram, StepWithoutDateEndsWithCode150) {
    AppModel model;
    Basin(model, kMethod2);
    model.Set("meteo_data_count", "0\n");
    model.Set("meteo_names", "");
    model.Remove("precipitation");
    model.Set("standard_grids",
              "5\nlu.asc landuse fillcode=0\nsoil.asc soil_types fillcode=0\n"
              "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n"
              "stor.asc precipitation fillcode=0 readcode=0 defaultValue=0\n"
              "stor2.asc SurfStorSiltingUp fillcode=0 readcode=0 defaultValue=0\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 150) << run.console;
    EXPECT_NE(run.console.find("SiltingUpModel: no day of the year for the date"),
              std::string::npos)
        << run.console;
}

// Irrigation switched on while routing is off: the wiring stops the set-up
// with code 60 and names the missing array.  The soil model's grids are
// given as standard grids here.
TEST(IrrigationProgram, IrrigationWithoutRoutingEndsWithCode60) {
    AppModel model;
    Basin(model, "0\n1440\n");
    model.WriteGrid("irr.asc", {{1, 1, 0}, {0, 1, ND}});
    std::string grids = "11\nlu.asc landuse fillcode=0\nsoil.asc soil_types fillcode=0\n"
                        "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n"
                        "stor.asc SurfStorSiltingUp fillcode=0 readcode=0 defaultValue=0\n"
                        "irr.asc irrigation_codes fillcode=0\n";
    for (const char* name : {"Max_Pumping", "irrigation_amounts", "SB_1_grid", "SBLOW_grid",
                             "SBHIGH_grid", "ETR2ETP"})
        grids += std::string(name) + ".asc " + name + " fillcode=0 readcode=0 defaultValue=0\n";
    model.Set("standard_grids", grids);
    model.Set("irrigation", "1\n1440\ngw.stat 0\nsw.stat 0\n");
    model.Set("irrigation_table", "1\n1 fixed 1 1 30 10 1 1 1 24\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 60) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"initializing module irrigation\n",
                         "if irrigation is modelled, also routing has to be modelled!\n"
                         "(Adress of array maxirrig[] is NULL\n"}))
        << run.console;
}
