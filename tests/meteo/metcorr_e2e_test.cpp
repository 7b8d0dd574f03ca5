// End-to-end tests of the corrections: the built program superposes two grids
// over two regions into the grid "precipitation", corrects it for rain and
// snow undercatch, and computes the radiation correction of a flat basin;
// faults of their sections end the run with their codes.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// A row of four 100 m cells, zones 1 1 2 2, regions 3 3 7 7, one day.
void Row(AppModel& model) {
    model.zone = {{1, 1, 2, 2}};
    model.dem = {{500, 500, 500, 500}};
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n1\n1\n2020\n");
    // one input that gives the steps their date
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "humidity\n");
    model.Set("humidity",
              apptest::InputSectionText(4, "stations.txt AdditionalColumns=0", "none", "hum.asc"));
    apptest::WriteText(model.Path("stations.txt"),
                       "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600000\n"
                       "YY\tMM\tDD\tHH\t200000\nYY\tMM\tDD\tHH\ts1\n2020\t1\t1\t24\t70\n");
    model.WriteGrid("regions.asc", {{3, 3, 7, 7}});
    model.WriteGrid("a.asc", {{10, 10, 10, 10}});
    model.WriteGrid("b.asc", {{20, 20, 20, 20}});
    model.WriteGrid("t.asc", {{5, 5, -1, -1}});
    model.WriteGrid("u.asc", {{2, 2, 2, 2}});
    model.Set("standard_grids",
              "5\nregions.asc regression_regions 0\na.asc gridA 0\nb.asc gridB 0\n"
              "t.asc temperature 0\nu.asc wind_speed 0\n");
    // A transition of 200 m = 2 cells.  The set-up weighs a cell's own region
    // d / (2 * 2) + 0.5 at the (truncated) cell distance d of the nearest
    // other region, at most 1: the outer cells (d = 2) 1, the inner cells
    // (d = 1) 0.75 with 0.25 for the other region.
    model.Set("region_transition_distance", "200\n");
}

std::string Superposition(const std::string& weightsA) {
    return "1\n1440\nNumberOfEntities = 1;\nprecipitation {\n"
           "  entityinputgrid = gridA; regions = 3 7; weights = " +
           weightsA +
           ";\n  entityinputgrid = gridB; regions = 3 7; weights = 0.2 0.75;\n"
           "  outputgrid = prec.asc; writecode = 2; outputtable = prec.stat; statcode = 2001;\n}\n";
}

std::vector<double> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

TEST(CorrectionProgram, SuperposedPrecipitationCorrectedForUndercatch) {
    AppModel model;
    Row(model);
    model.Set("RegionalSuperposition", Superposition("0.8 0.25"));
    // threshold 0 °C; rain 1 + 0.05 u = 1.1, snow 1.2 + 0.1 u = 1.4 at 2 m/s
    model.Set("precipitation_correction", "1\n0\n1.0\n0.05\n1.2\n0.1\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;

    // Region 3: 10 * 0.8 + 20 * 0.2 = 12; region 7: 10 * 0.25 + 20 * 0.75 = 17.5.
    // Cells: 12; 0.75 * 12 + 0.25 * 17.5 = 13.375; 0.75 * 17.5 + 0.25 * 12 =
    // 16.125; 17.5.  Rain (5 °C) in cells 1, 2, snow (-1 °C) in cells 3, 4:
    // 13.2, 14.7125, 22.575, 24.5.
    const std::vector<double> expected = {13.2, 14.7125, 22.575, 24.5};
    const auto grid = apptest::ReadAsciiGrid(model.Path("prec_20200101.024"));
    ASSERT_EQ(grid.size(), 1u) << run.console;
    ASSERT_EQ(grid[0].size(), 4u);
    for (int c = 0; c < 4; c++) EXPECT_NEAR(grid[0][c], expected[c], 1e-4) << c;

    // Zone statistic: zone 1 (13.2 + 14.7125) / 2 = 13.95625, zone 2
    // (22.575 + 24.5) / 2 = 23.5375, all (sum 74.9875) / 4 = 18.746875.
    const std::vector<std::string> stat =
        apptest::SplitLines(apptest::ReadFile(model.Path("prec.stat")));
    ASSERT_GE(stat.size(), 4u) << apptest::ReadFile(model.Path("prec.stat"));
    const std::vector<double> row = Numbers(stat.back());
    ASSERT_EQ(row.size(), 7u) << stat.back();
    EXPECT_NEAR(row[4], 13.95625, 1e-4);
    EXPECT_NEAR(row[5], 23.5375, 1e-4);
    EXPECT_NEAR(row[6], 18.746875, 1e-4);
}

TEST(CorrectionProgram, SectionFaultsEndTheRun) {
    const apptest::ModelFault cases[] = {
        {"weights of region 1 sum to 0.9",
         [](AppModel& m) { m.Set("RegionalSuperposition", Superposition("0.7 0.25")); }, 135,
         {"FATAL: \nerror reading weights for regions in RegionalSuperposition\nentity: "
          "precipitation\nregion 1: The sum of all weights is not 1.0 but 0.9 \n"}},
        // the sweep's mutant: a weight set to 0, region 1 sums to 0 + 0.2
        {"a weight set to 0",
         [](AppModel& m) { m.Set("RegionalSuperposition", Superposition("0 0.25")); }, 135,
         {"FATAL: \nerror reading weights for regions in RegionalSuperposition\nentity: "
          "precipitation\nregion 1: The sum of all weights is not 1.0 but 0.2 \n"}},
        {"no NumberOfEntities",
         [](AppModel& m) { m.Set("RegionalSuperposition", "1\n1440\n\tentities\t= 1;\n"); }, 133,
         {"could not read \"NumberOfEntities\" keyword in section [RegionalSuperposition]",
          ", [RegionalSuperposition]: the line reads \"entities = 1;\")"}},
        {"precipitation correction without values",
         [](AppModel& m) { m.Set("precipitation_correction", "1\n0\n"); }, 17,
         {"Konstante Regen fuer [precipitation_correction]"}},
        {"radiation correction without sub-intervals",
         [](AppModel& m) {
             m.Set("radiation_correction",
                   "1\n1440\n3\ntk.asc\n0\n1\nex.asc\n0\nsh.asc\n0\n1\n0\n");
         },
         17, {"number of splittings for [radiation_correction]"}},
        // used to stay in the first step for minutes
        {"radiation correction with 2147483647 splittings",
         [](AppModel& m) {
             m.Set("radiation_correction",
                   "1\n1440\n3\ntk.asc\n0\n1\nex.asc\n0\nsh.asc\n0\n1\n2147483647\n");
         },
         17, {"number of splittings for [radiation_correction] is 2147483647, which is above 86400"}},
        // a NaN weight used to pass the test of the sum
        {"NaN weight",
         [](AppModel& m) { m.Set("RegionalSuperposition", Superposition("nan 0.25")); }, 135,
         {"[RegionalSuperposition], entity precipitation: weights is nan, which is not a finite "
          "number"}},
        // a factor of 1e308 used to make the precipitation infinite
        {"gauge undercatch factor 1e308",
         [](AppModel& m) { m.Set("precipitation_correction", "1\n0\n1e308\n0.05\n1.3\n0.1\n"); },
         17, {"Konstante Regen fuer [precipitation_correction] is 1e+308, which is above 100"}},
    };
    for (const apptest::ModelFault& c : cases) {
        SCOPED_TRACE(c.label);
        apptest::RunWithFault(c, Row);
    }
}

// A refusal inside a superposition block names the control file's line of
// the key it refuses, or the block's lines for the block as a whole, counted
// in the file as written (its comment line included).
TEST(CorrectionProgram, SuperpositionRefusalsNameTheirLines) {
    struct Case {
        const char* label;
        const char* weightsA;
        int status;
        std::string message;  // "@" stands for the place named
        int firstLine, lastLine;  // of the section's text below, from 1
    };
    // the section: 1: switch, 2: step, 3: count, 4: "precipitation {",
    // 5: a comment, 6: item A, 7: item B, 8: the outputs, 9: "}"
    const Case kCases[] = {
        {"a weight no number", "0.8 x", 135,
         "@, [RegionalSuperposition], entity precipitation: weights is \"x\", which is not a "
         "number",
         6, 6},
        {"one weight short", "0.8", 135,
         "\nThe number of regions (2) does not equal the number of weights (1)\n(@, "
         "[RegionalSuperposition], entity precipitation)\n",
         6, 6},
        {"weights summing to 0.9", "0.7 0.25", 135,
         "The sum of all weights is not 1.0 but 0.9 \n(@, [RegionalSuperposition], entity "
         "precipitation)\n",
         4, 9},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Row(model);
        model.Set("RegionalSuperposition",
                  std::string("1\n1440\nNumberOfEntities = 1;\nprecipitation {\n"
                              "# region 3 first, then region 7\n"
                              "  entityinputgrid = gridA; regions = 3 7; weights = ") +
                      c.weightsA +
                      ";\n  entityinputgrid = gridB; regions = 3 7; weights = 0.2 0.75;\n"
                      "  outputgrid = prec.asc; writecode = 2; outputtable = prec.stat; "
                      "statcode = 2001;\n}\n");
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        // the section's header line in the file as written
        const long headerLine = apptest::LineOfText(apptest::ReadFile(model.Path("model.ctl")),
                                                    "[RegionalSuperposition]");
        ASSERT_GT(headerLine, 0);
        const long first = headerLine + c.firstLine, last = headerLine + c.lastLine;
        const std::string place =
            "control file model.ctl at " +
            (first == last ? "line " + std::to_string(first)
                           : "lines " + std::to_string(first) + " to " + std::to_string(last));
        std::string message = c.message;
        message.replace(message.find('@'), 1, place);
        EXPECT_NE(run.console.find(message), std::string::npos) << message << "\n" << run.console;
    }
    // the count's line, the section's third
    AppModel model;
    Row(model);
    model.Set("RegionalSuperposition", "1\n1440\nNumberOfEntities = x;\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 133) << run.console;
    const long countLine =
        apptest::LineOfText(apptest::ReadFile(model.Path("model.ctl")), "NumberOfEntities");
    EXPECT_NE(run.console.find("control file model.ctl at line " + std::to_string(countLine) +
                               ", [RegionalSuperposition]: NumberOfEntities is \"x\", which is "
                               "not an integer"),
              std::string::npos)
        << run.console;
}

// A flat basin: every sub-interval's slope radiation equals the horizontal
// one, so the ratio is 1 wherever the sun shines during the day; the shadow
// of the last sub-interval (the daily step has one) is 0 everywhere.
TEST(CorrectionProgram, FlatBasinHasTheHorizontalRadiation) {
    AppModel model;
    model.dem = {{500, 500, 500}, {500, 500, ND}};
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("radiation_correction", "1\n1440\n1\ntk.asc\n0\n1\nex.asc\n1\nsh.asc\n1\n1\n1\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const auto ratio = apptest::ReadAsciiGrid(model.Path("ex.asc"));
    const auto shadow = apptest::ReadAsciiGrid(model.Path("sh.asc"));
    ASSERT_EQ(ratio.size(), 2u) << run.console;
    ASSERT_EQ(shadow.size(), 2u);
    for (int r = 0; r < 2; r++) {
        for (int c = 0; c < 3; c++) {
            const bool inside = !(r == 1 && c == 2);
            EXPECT_NEAR(ratio[r][c], inside ? 1.0 : ND, 1e-6) << r << " " << c;
            EXPECT_EQ(shadow[r][c], inside ? 0.0 : ND) << r << " " << c;
        }
    }
}

}  // namespace
