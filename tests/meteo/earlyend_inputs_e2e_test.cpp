// A run whose regression file or grid list ends before the model's end date
// still writes its end-of-period output, as a run on station data does: the
// last row of the input closes the whole-run sums and means and the
// statistic's last row.  With a second, longer input the run stops where the
// earliest input ends, exactly as it does with two station files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/earlyend_model.h"

using apptest::AppModel;
using apptest::EarlyEndBasin;
using apptest::EarlyEndSumAndMean;
using apptest::InputSectionText;
using apptest::InOrder;
using apptest::RunResult;

namespace {

using Grid = std::vector<std::vector<double>>;

constexpr const char* kGifMapping = "8.916787e-5 0.0767528404 127 6.00e-006 0.098";

// The outcome of a run whose only data end with 3 January: a regular end
// after the last row, the whole-run sum and mean over the three days and the
// statistic's rows of 1 to 3 January, each the zone's mean of the two cells.
struct ClosedRun {
    Grid sum, mean;
    std::string firstStatRow, lastStatRow;
};

// Both inputs read the file that ends early, and each says so once, at the
// start of the step of its last row.
void ExpectClosedRun(const AppModel& model, const RunResult& run, const ClosedRun& expected,
                     const std::string& endingFile) {
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string ends = " in " + endingFile +
                             " end with 3.1.2020 24. h, before the end of the simulation period\n";
    EXPECT_TRUE(InOrder(run.console, {"mean 2.1.2020 24. h", "the data of sum" + ends,
                                      "the data of mean" + ends, "sum 3.1.2020 24. h",
                                      "mean 3.1.2020 24. h",
                                      "reached end of simulation sucessfully\n", "exitcode 0\n"}))
        << run.console;
    EXPECT_EQ(run.console.find("4.1.2020"), std::string::npos) << run.console;
    apptest::ExpectAsciiGrid(model.Path("sum.sum"), expected.sum, 1e-9, run.console);
    apptest::ExpectAsciiGrid(model.Path("mean.mit"), expected.mean, 1e-9, run.console);
    const std::string statText = apptest::ReadFile(model.Path("mean.stat"));
    const std::vector<std::string> stat = apptest::SplitLines(statText);
    ASSERT_EQ(stat.size(), 6u) << statText;
    EXPECT_EQ(stat[3], expected.firstStatRow);
    EXPECT_EQ(stat[5], expected.lastStatRow);
}

// Regression rows a + 0.01 e in every zone (zone tops 150 and 250 m, no
// plane) with a = 10, 4 and -2:
//   100 m: 11, 5, -1   sum 15, mean 5
//   200 m: 12, 6,  0   sum 18, mean 6
// zone means 11.5 on 1 January and -0.5 on 3 January.
const ClosedRun kRegressionRun = {{{15, 18}}, {{5, 6}}, "2020\t 1\t 1\t24\t11.500\t11.500",
                                  "2020\t 1\t 3\t24\t-0.500\t-0.500"};

std::string RegressionRow(int day, int a) {
    const std::string intercept = std::to_string(a);
    return "2020 1 " + std::to_string(day) + " 24 " + intercept + " 0.01 150 " + intercept +
           " 0.01 250 " + intercept + " 0.01 -9999 0 0\n";
}

// The data end at the end of the file, or at an all-zero date row before
// rows that must not be read.  With method 3 a station file that reaches the
// end date goes with the regression file; with an IDW share of 0 the cells
// take the regression value alone, and the regression file ends the data.
struct RegressionCase {
    const char* name;
    int method;
    std::string tail;
};

TEST(EarlyEndInputs, RegressionFileEndingEarlyClosesTheWholeRun) {
    const RegressionCase cases[] = {
        {"end of file", 2, ""},
        {"end marker", 2, "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n" + RegressionRow(4, 100)},
        {"with a station file", 3, ""},
    };
    for (const RegressionCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel model;
        EarlyEndSumAndMean(model, c.method, "stations.txt", "regression.txt");
        apptest::WriteText(model.Path("stations.txt"),
                           "one station\nYY MM DD HH 150\nYY MM DD HH 10000\n"
                           "YY MM DD HH 21000\nYY MM DD HH s1\n"
                           "2020 1 1 24 50\n2020 1 2 24 50\n2020 1 3 24 50\n"
                           "2020 1 4 24 50\n2020 1 5 24 50\n");
        apptest::WriteText(model.Path("regression.txt"),
                           "jr mo tg hh coefficients\n" + RegressionRow(1, 10) +
                               RegressionRow(2, 4) + RegressionRow(3, -2) + c.tail);
        ExpectClosedRun(model, model.Run(), kRegressionRun, "regression.txt");
    }
}

// Grids of 1, 2 and 3 January: (10, 20), (4, 8), (-2, 2):
//   cell 1: sum 12, mean 4;  cell 2: sum 30, mean 10
// zone means 15 on 1 January and 0 on 3 January.
const ClosedRun kGridListRun = {{{12, 30}}, {{4, 10}}, "2020\t 1\t 1\t24\t15.000\t15.000",
                                "2020\t 1\t 3\t24\t0.000\t0.000"};

// The list ends at the end of the file, or with lines that hold no grid
// name (a blank line and a row cut off before its name).
struct GridListCase {
    const char* name;
    std::string tail;
};

TEST(EarlyEndInputs, GridListEndingEarlyClosesTheWholeRun) {
    const GridListCase cases[] = {
        {"end of file", ""},
        {"incomplete rows", "\n2020 1 4 24\n"},
    };
    for (const GridListCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel model;
        EarlyEndSumAndMean(model, 9, "list.txt", kGifMapping);
        apptest::WriteText(model.Path("list.txt"),
                           "grid list\nYY MM DD HH 100\nYY MM DD HH 10000\nYY MM DD HH 20000\n"
                           "free\n"
                           "2020 1 1 24 day1.asc\n"
                           "2020 1 2 24 day2.asc\n"
                           "2020 1 3 24 day3.asc\n" +
                               c.tail);
        model.WriteGrid("day1.asc", {{10, 20}});
        model.WriteGrid("day2.asc", {{4, 8}});
        model.WriteGrid("day3.asc", {{-2, 2}});
        ExpectClosedRun(model, model.Run(), kGridListRun, "list.txt");
    }
}

// A station file with rows of 1 to 4 January (input "long", first) and a
// shorter input with rows of 1 to 3 January (input "short"): a second station
// file or a grid list.  Both stop at the step after the short input's last
// row, where the run needs a row of 4 January that the short input lacks.
TEST(EarlyEndInputs, ShorterGridListStopsTheRunAsAShorterStationFileDoes) {
    const std::string stationHeader =
        "YY\tMM\tDD\tHH\t150\nYY\tMM\tDD\tHH\t10000\nYY\tMM\tDD\tHH\t21000\nYY\tMM\tDD\tHH\ts1\n"
        "2020\t1\t1\t24\t10\n2020\t1\t2\t24\t4\n2020\t1\t3\t24\t-2\n";
    struct Case {
        const char* name;
        std::string shortSection;
        std::string file;   // the file whose data end
    };
    const Case cases[] = {
        {"station file", InputSectionText(4, "short.txt", "none", "short.asc", 10, "none 0"),
         "short.txt"},
        {"grid list", InputSectionText(9, "list.txt", kGifMapping, "short.asc", 10, "none 0"),
         "list.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel model;
        EarlyEndBasin(model);
        model.Set("meteo_data_count", "2\n");
        model.Set("meteo_names", "long\nshort\n");
        model.Set("long", InputSectionText(4, "long.txt", "none", "long.asc", 10, "none 0"));
        model.Set("short", c.shortSection);
        apptest::WriteText(model.Path("long.txt"),
                           "long\n" + stationHeader + "2020\t1\t4\t24\t7\n");
        apptest::WriteText(model.Path("short.txt"), "short\n" + stationHeader);
        apptest::WriteText(model.Path("list.txt"),
                           "grid list\nYY MM DD HH 100\nYY MM DD HH 10000\nYY MM DD HH 20000\n"
                           "free\n"
                           "2020 1 1 24 day.asc\n2020 1 2 24 day.asc\n2020 1 3 24 day.asc\n");
        model.WriteGrid("day.asc", {{1, 2}});
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 52) << run.console;
        EXPECT_TRUE(InOrder(run.console,
                            {"long 3.1.2020 24. h", "short 3.1.2020 24. h",
                             "the data of long in long.txt end with 4.1.2020 24. h, before the "
                             "end of the simulation period\n",
                             "the data of short in " + c.file +
                                 " end with 3.1.2020 24. h, but the run needs 4.1.2020 24. h\n"}))
            << run.console;
        EXPECT_EQ(apptest::Count(run.console, "short 4.1.2020"), 0) << run.console;
    }
}

}  // namespace
