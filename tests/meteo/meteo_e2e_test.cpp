// End-to-end tests of the meteorological inputs: the built program
// interpolates two stations onto a row of three 1000 m cells with inverse
// distance weighting, the nearest station and the nearest station with a
// lapse rate; the written grids and the zone statistic are compared with
// values worked out by hand at the cells' lower-left corners.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

using Grid = std::vector<std::vector<double>>;

// Stations: S1 at (10000, 21000), 150 m; S2 at (13000, 20000), 400 m.
// Rows of 1, 2 and 3 January 2020, one per day.
const char* const kStationFile =
    "two test stations\n"
    "YY\tMM\tDD\tHH\t150\t400\n"
    "YY\tMM\tDD\tHH\t10000\t13000\n"
    "YY\tMM\tDD\tHH\t21000\t20000\n"
    "YY\tMM\tDD\tHH\ts1\ts2\n"
    "2020\t1\t1\t24\t10\t20\n"
    "2020\t1\t2\t24\t4\t-2\n"
    "2020\t1\t3\t24\t0\t6\n";

// An input section; the station line, the third entry and the output
// entries vary by case.
std::string Section(int method, const std::string& thirdEntry, const std::string& result,
                    int writecode, const std::string& statistic) {
    return apptest::InputSectionText(method, "stations.txt AdditionalColumns=0", thirdEntry, result,
                                     writecode, statistic);
}

// The 3 x 1 row: cells with lower-left corners x = 10000, 11000, 12000 at
// y = 20000; zone 1 holds the first two cells, zone 2 the third; elevations
// 100, 200, 300 m. The model period runs past the data (to 5 January).
void Row(AppModel& model) {
    model.xll = 10000;
    model.yll = 20000;
    model.cellsize = 1000;
    model.zone = {{1, 1, 2}};
    model.dem = {{100, 200, 300}};
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n5\n1\n2020\n");
    model.Set("meteo_data_count", "3\n");
    model.Set("meteo_names", "idw\nnearest\nlapse\n");
    model.Set("idw", Section(1, "none", "idw.asc", 2, "idw.stat 2001"));
    model.Set("nearest", Section(4, "none", "near.asc", 2, "none 0"));
    model.Set("lapse", Section(12, "-0.01", "lapse.asc", 2, "none 0"));
    apptest::WriteText(model.Path("stations.txt"), kStationFile);
}

// Hand values. IDW with weight 2 uses 1/d^2; the squared distances (in km^2)
// of the cells to S1 and S2 are 1 and 9, 2 and 4, 5 and 1, so the cells get
// (9 v1 + v2) / 10, (2 v1 + v2) / 3 and (v1 + 5 v2) / 6. The nearest station
// is S1, S1, S2. With the lapse rate -0.01 per m the nearest value moves
// from the station's to the cell's elevation: v1 + 0.5, v1 - 0.5, v2 + 1.
Grid Idw(double v1, double v2) {
    return {{(9 * v1 + v2) / 10, (2 * v1 + v2) / 3, (v1 + 5 * v2) / 6}};
}
Grid Nearest(double v1, double v2) { return {{v1, v1, v2}}; }
Grid Lapse(double v1, double v2) { return {{v1 + 0.5, v1 - 0.5, v2 + 1}}; }

// The grids hold the hand values to the digits they are written with.
void ExpectGrid(const std::string& path, const Grid& expected) {
    apptest::ExpectAsciiGrid(path, expected, 1e-4);
}

const double kDays[3][2] = {{10, 20}, {4, -2}, {0, 6}};

// The statistic rows of the IDW input: zone 1 is the mean of cells 1 and 2,
// zone 2 cell 3, the total the mean of all three (every cell weighs 1).
std::string StatRows() {
    std::string rows;
    char line[200];
    for (int d = 0; d < 3; d++) {
        const Grid g = Idw(kDays[d][0], kDays[d][1]);
        std::snprintf(line, sizeof line, "2020\t 1\t %d\t24\t%.3f\t%.3f\t%.3f\n", d + 1,
                      (g[0][0] + g[0][1]) / 2, g[0][2], (g[0][0] + g[0][1] + g[0][2]) / 3);
        rows += line;
    }
    return rows;
}

TEST(MeteoProgram, ThreeMethodsGiveTheHandValuesUntilTheDataEnd) {
    AppModel model;
    Row(model);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"end of initialization reached...\n", "1.1.2020 24. h",
                                      "2.1.2020 24. h", "3.1.2020 24. h",
                                      "reached end of simulation sucessfully\n", "exitcode 0\n"}))
        << run.console;
    EXPECT_EQ(run.console.find("4.1.2020"), std::string::npos) << run.console;
    // progress lines: the input's name right-aligned in 20 characters
    EXPECT_TRUE(InOrder(run.console, {"\n                 idw 1.1.2020 24. h \n"
                                      "             nearest 1.1.2020 24. h \n"
                                      "               lapse 1.1.2020 24. h \n"}))
        << run.console;

    const char* const dates[3] = {"20200101.024", "20200102.024", "20200103.024"};
    for (int d = 0; d < 3; d++) {
        SCOPED_TRACE(dates[d]);
        const double v1 = kDays[d][0], v2 = kDays[d][1];
        ExpectGrid(model.Path(std::string("idw_") + dates[d]), Idw(v1, v2));
        ExpectGrid(model.Path(std::string("near_") + dates[d]), Nearest(v1, v2));
        ExpectGrid(model.Path(std::string("lapse_") + dates[d]), Lapse(v1, v2));
    }
    // the data end before the model's end date: the last day with data closes
    // the period, so its state is written under the plain output name as at
    // a regular end
    ExpectGrid(model.Path("idw.asc"), Idw(kDays[2][0], kDays[2][1]));
    EXPECT_FALSE(apptest::FileExists(model.Path("idw_20200104.024")));

    const std::vector<std::string> stat =
        apptest::SplitLines(apptest::ReadFile(model.Path("idw.stat")));
    ASSERT_EQ(stat.size(), 6u) << apptest::ReadFile(model.Path("idw.stat"));
    EXPECT_EQ(stat[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average");
    EXPECT_EQ(stat[1].rfind("idw interpolated with idw from stations.txt, zones from zone.asc, "
                            "weighting =  2.0,  maxentf =    50000, control file ",
                            0),
              0u)
        << stat[1];
    const std::string titleEnd = ", additional columns: 0_submodel:";
    ASSERT_GE(stat[1].size(), titleEnd.size());
    EXPECT_EQ(stat[1].substr(stat[1].size() - titleEnd.size()), titleEnd);
    EXPECT_EQ(stat[2], "--\t--\t--\t--\t0.6666667\t0.3333333\t1.0000");
    EXPECT_EQ(stat[3] + "\n" + stat[4] + "\n" + stat[5] + "\n", StatRows());
}

TEST(MeteoProgram, InputFaultsEndTheRun) {
    const apptest::ModelFault cases[] = {
        {"method 13",
         [](AppModel& m) { m.Set("nearest", Section(13, "none", "near.asc", 2, "none 0")); }, 53,
         {"error! interpolation method has to range from 1..12 (here: 13)\n",
          "Exception 53 caught at top level!"}},
        {"start date not in the station file",
         [](AppModel& m) { m.Set("model_time", "24\n31\n12\n2019\n24\n5\n1\n2020\n"); }, 51,
         {"\nfile stations.txt dosnt contain date 31.12.2019, hour 24(feof)!",
          "Exception 51 caught at top level!"}},
        {"station row without its second value",
         [](AppModel& m) {
             std::string text = kStationFile;
             const std::string second = "2020\t1\t2\t24\t4\t-2\n";
             text.replace(text.find(second), second.size(), "2020\t1\t2\t24\t4\n");
             apptest::WriteText(m.Path("stations.txt"), text);
         },
         49, {"error reading station file stations.txt, line 7"}},
        // A word that begins as a number must be one to its end: read by its
        // first characters, "1e400" would skip one column and "." would
        // leave the inversion and the upper lapse rate not given.
        {"a count of additional columns spelled 1e400",
         [](AppModel& m) {
             std::string section = Section(4, "none", "near.asc", 2, "none 0");
             section.replace(section.find("AdditionalColumns=0"), 19, "AdditionalColumns=1e400");
             m.Set("nearest", section);
         },
         49,
         {"error in control file model.ctl at line 110, [nearest]: AdditionalColumns= is "
          "\"1e400\", which "
          "is not an integer",
          "Exception 49 caught at top level!"}},
        {"a lone point in the lapse-rate line",
         [](AppModel& m) { m.Set("lapse", Section(12, "-0.005 . -0.01 P-type", "lapse.asc", 2,
                                                  "none 0")); },
         49,
         {"error in control file model.ctl at line 130, [lapse]: parameter 2 of the method line "
          "is \".\", "
          "which is not a number",
          "Exception 49 caught at top level!"}},
        // The gap ends the run at the row where it shows, before the model
        // reaches its date.
        {"a gap in the rows of the second input",
         [](AppModel& m) {
             std::string text = kStationFile;
             const std::string third = "2020\t1\t3\t24";
             text.replace(text.find(third), third.size(), "2020\t1\t4\t24");
             apptest::WriteText(m.Path("gap.txt"), text);
             std::string section = Section(4, "none", "near.asc", 2, "none 0");
             section.replace(section.find("stations.txt"), 12, "gap.txt");
             m.Set("nearest", section);
         },
         49,
         {"error reading station file gap.txt, line 8: the row is dated 4.1.2020 24 h, but "
          "3.1.2020 24 h is expected (one time step of 24 h after the row before, the "
          "model's time step)",
          "Exception 49 caught at top level!"}},
    };
    for (const apptest::ModelFault& c : cases) {
        SCOPED_TRACE(c.label);
        apptest::RunWithFault(c, Row);
    }
}

// Every output file of a run on a larger grid, read after running with the
// given number of threads.
std::vector<std::pair<std::string, std::string>> OutputsWithThreads(const std::string& threads) {
    AppModel model;
    Row(model);
    model.xll = 4000;
    model.yll = 14000;
    model.zone.assign(24, std::vector<double>(17, 1));
    model.dem.assign(24, std::vector<double>(17, 0));
    for (int r = 0; r < 24; r++)
        for (int c = 0; c < 17; c++) {
            model.zone[r][c] = c < 8 ? 1 : 2;
            model.dem[r][c] = 100 + 7 * r + 3 * c;
        }
    model.zone[0][0] = -9999;
    model.dem[0][0] = -9999;
    model.Set("nearest", Section(4, "none", "near.asc", 2, "near.stat 4001"));
    model.environment = {{"OMP_NUM_THREADS", threads}};
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* stem : {"idw", "near", "lapse"})
        for (const char* date : {"20200101.024", "20200102.024", "20200103.024"}) {
            const std::string name = std::string(stem) + "_" + date;
            files.emplace_back(name, apptest::ReadFile(model.Path(name)));
        }
    for (const char* name : {"idw.stat", "near.stat"})
        files.emplace_back(name, apptest::ReadFile(model.Path(name)));
    return files;
}

// A station file of the Row model's geometry whose rows are the given
// "year month day hour" dates followed by the given values (one station,
// S1, when every row has one value; the values of kStationFile otherwise).
std::string DatedStationFile(const std::vector<std::string>& rows, bool oneStation) {
    std::string text = oneStation ? "one test station\nYY\tMM\tDD\tHH\t150\n"
                                    "YY\tMM\tDD\tHH\t10000\nYY\tMM\tDD\tHH\t21000\n"
                                    "YY\tMM\tDD\tHH\ts1\n"
                                  : "two test stations\nYY\tMM\tDD\tHH\t150\t400\n"
                                    "YY\tMM\tDD\tHH\t10000\t13000\n"
                                    "YY\tMM\tDD\tHH\t21000\t20000\n"
                                    "YY\tMM\tDD\tHH\ts1\ts2\n";
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// A station export that lost a day, repeats or swaps one, holds a day that
// does not exist or a month 13, or writes a decimal comma: each ends the run
// at the row where it shows, naming the file, the line, the date found and
// the date expected (or the word), with the station file's status.  None
// runs on with a day skipped or a wrong date as the model's.
TEST(MeteoProgram, MutatedStationFilesEndTheRunAtTheirRow) {
    struct Case {
        const char* label;
        const char* modelTime;
        bool oneStation;
        std::vector<std::string> rows;
        std::string message;
    };
    const char* const january = "24\n1\n1\n2020\n24\n5\n1\n2020\n";
    const std::string file = "error reading station file stations.txt, line 8: ";
    // The parts of the model compute days (1440 minutes): every row lies one
    // day after the row before, from the second row on.
    const std::string step =
        " is expected (one time step of 24 h after the row before, the model's time step)";
    const Case cases[] = {
        {"a missing row", january, false,
         {"2020 1 1 24 10 20", "2020 1 2 24 4 -2", "2020 1 4 24 0 6", "2020 1 5 24 1 1"},
         file + "the row is dated 4.1.2020 24 h, but 3.1.2020 24 h" + step},
        {"a duplicated row", january, false,
         {"2020 1 1 24 10 20", "2020 1 2 24 4 -2", "2020 1 2 24 4 -2", "2020 1 3 24 0 6"},
         file + "the row is dated 2.1.2020 24 h, but 3.1.2020 24 h" + step},
        {"swapped rows", january, false,
         {"2020 1 1 24 10 20", "2020 1 2 24 4 -2", "2020 1 4 24 1 1", "2020 1 3 24 0 6"},
         file + "the row is dated 4.1.2020 24 h, but 3.1.2020 24 h" + step},
        // The model's step measures the second row too: the first two rows
        // alone would have made 2 days the step of the file.
        {"the second row missing", january, false,
         {"2020 1 1 24 10 20", "2020 1 3 24 4 -2", "2020 1 4 24 0 6"},
         "error reading station file stations.txt, line 7: the row is dated 3.1.2020 24 h, "
         "but 2.1.2020 24 h" + step},
        {"a second row before the first", january, false,
         {"2020 1 1 24 10 20", "2019 12 31 24 4 -2", "2020 1 2 24 0 6"},
         "error reading station file stations.txt, line 7: the row is dated 31.12.2019 24 h, "
         "but 2.1.2020 24 h" + step},
        {"30 February", "24\n28\n2\n2012\n24\n2\n3\n2012\n", false,
         {"2012 2 28 24 10 20", "2012 2 29 24 4 -2", "2012 2 30 24 0 6", "2012 3 1 24 1 1"},
         file + "the row is dated 30.2.2012 24 h, which is no date (day 30 is not in 2.2012, "
                "which has 29 days); 1.3.2012 24 h is expected"},
        {"month 13 in a single-station model", "24\n30\n12\n2020\n24\n2\n1\n2021\n", true,
         {"2020 12 30 24 10", "2020 12 31 24 4", "2020 13 1 24 0", "2021 1 2 24 1"},
         file + "the row is dated 1.13.2020 24 h, which is no date (month 13 is not in "
                "1..12); 1.1.2021 24 h is expected"},
        {"hour 25", january, false,
         {"2020 1 1 24 10 20", "2020 1 2 24 4 -2", "2020 1 3 25 0 6"},
         file + "the row is dated 3.1.2020 25 h, which is no date (hour 25 is not in 0..24); "
                "3.1.2020 24 h is expected"},
        {"a decimal comma", january, false,
         {"2020 1 1 24 10 20", "2020 1 2 24 4,5 -2", "2020 1 3 24 0 6"},
         "error in station file stations.txt, line 7: value 1 is \"4,5\", which is not a number"},
        {"a letter O in the year", january, false,
         {"2020 1 1 24 10 20", "2O20 1 2 24 4 -2", "2020 1 3 24 0 6"},
         "error in station file stations.txt, line 7: the year is \"2O20\", which is not an "
         "integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Row(model);
        model.Set("model_time", c.modelTime);
        apptest::WriteText(model.Path("stations.txt"), DatedStationFile(c.rows, c.oneStation));
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 49) << run.console;
        EXPECT_TRUE(InOrder(run.console, {c.message, "Exception 49 caught at top level!"}))
            << run.console;
        EXPECT_EQ(run.console.find("o.k."), std::string::npos) << run.console;
    }
}

TEST(MeteoProgram, OutputsDoNotDependOnTheThreadCount) {
    const auto one = OutputsWithThreads("1");
    const auto eight = OutputsWithThreads("8");
    ASSERT_EQ(one.size(), eight.size());
    for (size_t i = 0; i < one.size(); i++) {
        EXPECT_FALSE(one[i].second.empty()) << one[i].first;
        EXPECT_TRUE(one[i].second == eight[i].second) << one[i].first;
    }
}

// SpinUp with two passes: the inputs are rewound and the second pass
// interpolates the same rows again, so the statistic holds the three rows
// twice and the grids of the last pass keep the hand values.
TEST(MeteoProgram, SpinUpPassesRepeatTheSameValues) {
    AppModel model;
    Row(model);
    // one response unit per cell (elevation classes of 100 m): every cell is
    // its own master
    model.Set("SpinUp", "1\n0\n2\n1\nelevation_model 100 linear\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"1.1.2020 24. h", "3.1.2020 24. h",
                         "SpinUp reached end of defined time range for run #1, resetting inputs "
                         "and starting again now (repetition 2 of 2)\n",
                         "1.1.2020 24. h", "3.1.2020 24. h",
                         "reached end of simulation sucessfully\n"}))
        << run.console;
    const std::vector<std::string> stat =
        apptest::SplitLines(apptest::ReadFile(model.Path("idw.stat")));
    ASSERT_EQ(stat.size(), 9u) << apptest::ReadFile(model.Path("idw.stat"));
    const std::string rows = StatRows();
    EXPECT_EQ(stat[3] + "\n" + stat[4] + "\n" + stat[5] + "\n", rows);
    EXPECT_EQ(stat[6] + "\n" + stat[7] + "\n" + stat[8] + "\n", rows);
    ExpectGrid(model.Path("idw_20200101.024"), Idw(10, 20));
    ExpectGrid(model.Path("lapse_20200103.024"), Lapse(0, 6));
}

}  // namespace

namespace {

// The model's end date lies inside the data: its row is the last one
// interpolated, and from that date on the dated grids are written a second
// time under the plain output name.
TEST(MeteoProgram, EndDateRowIsTheLastAndAlsoWrittenUnderThePlainName) {
    AppModel model;
    Row(model);
    model.Set("model_time", "24\n1\n1\n2020\n24\n2\n1\n2020\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.console.find("3.1.2020"), std::string::npos) << run.console;
    EXPECT_TRUE(apptest::FileExists(model.Path("idw_20200101.024")));
    EXPECT_FALSE(apptest::FileExists(model.Path("idw_20200103.024")));
    ExpectGrid(model.Path("idw_20200102.024"), Idw(4, -2));
    ExpectGrid(model.Path("idw.asc"), Idw(4, -2));
    ExpectGrid(model.Path("near.asc"), Nearest(4, -2));
    ExpectGrid(model.Path("lapse.asc"), Lapse(4, -2));
    EXPECT_EQ(apptest::SplitLines(apptest::ReadFile(model.Path("idw.stat"))).size(), 5u);
}

// A value beyond the station nodata value (9999 > 9998) does not count: every
// method takes S1 alone. A row of equal values takes the shortcut: every cell
// gets the common value, except with the lapse rate, which still moves it to
// the cell's elevation. The last row ends without a line break and counts.
TEST(MeteoProgram, InvalidAndEqualStationValues) {
    AppModel model;
    Row(model);
    std::string text = kStationFile;
    text = text.substr(0, text.find("2020\t1\t1\t24")) + "2020\t1\t1\t24\t10\t9999\n" +
           "2020\t1\t2\t24\t5\t5";
    apptest::WriteText(model.Path("stations.txt"), text);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"1.1.2020 24. h", "2.1.2020 24. h", "exitcode 0\n"}))
        << run.console;
    EXPECT_EQ(run.console.find("3.1.2020"), std::string::npos) << run.console;
    ExpectGrid(model.Path("idw_20200101.024"), {{10, 10, 10}});
    ExpectGrid(model.Path("near_20200101.024"), {{10, 10, 10}});
    // S1 (150 m) for every cell: 10 + (e - 150) x -0.01
    ExpectGrid(model.Path("lapse_20200101.024"), {{10.5, 9.5, 8.5}});
    ExpectGrid(model.Path("idw_20200102.024"), {{5, 5, 5}});
    ExpectGrid(model.Path("near_20200102.024"), {{5, 5, 5}});
    ExpectGrid(model.Path("lapse_20200102.024"), Lapse(5, 5));
    const std::vector<std::string> stat =
        apptest::SplitLines(apptest::ReadFile(model.Path("idw.stat")));
    ASSERT_EQ(stat.size(), 5u);
    EXPECT_EQ(stat[3], "2020\t 1\t 1\t24\t10.000\t10.000\t10.000");
    EXPECT_EQ(stat[4], "2020\t 1\t 2\t24\t5.000\t5.000\t5.000");
}

// Zones chosen in "[output_list]" (statcode type 5) are the only zone
// columns of the statistic.
TEST(MeteoProgram, OutputListSelectsTheStatisticColumns) {
    AppModel model;
    Row(model);
    model.Set("output_list", "1\n2\n");
    model.Set("idw", Section(1, "none", "idw.asc", 0, "idw.stat 5001"));
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> stat =
        apptest::SplitLines(apptest::ReadFile(model.Path("idw.stat")));
    ASSERT_EQ(stat.size(), 6u) << apptest::ReadFile(model.Path("idw.stat"));
    EXPECT_EQ(stat[0], "YY\tMM\tDD\tHH\t\"2\"\ttot_average");
    EXPECT_EQ(stat[2], "--\t--\t--\t--\t0.3333333\t1.0000");
    // zone 2 is cell 3: (v1 + 5 v2) / 6; the total the mean of the three cells
    EXPECT_EQ(stat[3], "2020\t 1\t 1\t24\t18.333\t14.222");
    EXPECT_FALSE(apptest::FileExists(model.Path("idw_20200101.024")));
}

}  // namespace

namespace {

// Inverse distance weighting by its parameters, on day 1 (S1 10, S2 20).
TEST(MeteoProgram, IdwWeightRadiusAndAnisotropy) {
    struct Case {
        const char* label;
        std::string parameters;   // weight, idw share, radius, slope, ratio
        Grid expected;
    };
    const double v1 = 10, v2 = 20;
    const Case cases[] = {
        // weight 2 squares the radius: 2000 m admits squared distances up to
        // 4 km^2, so cell 1 sees S1 only, cell 2 both (4 km^2 exactly), cell 3 S2 only
        {"radius", "2.0\n0.0\n2000\n0.0\n1.0\n", {{v1, (2 * v1 + v2) / 3, v2}}},
        // weight 1: 1/d with distances 1 and 3, sqrt 2 and 2, sqrt 5 and 1 km
        {"weight 1",
         "1.0\n0.0\n50000\n0.0\n1.0\n",
         {{(3 * v1 + v2) / 4, (v1 / std::sqrt(2.0) + v2 / 2) / (1 / std::sqrt(2.0) + 0.5),
           (v1 / std::sqrt(5.0) + v2) / (1 / std::sqrt(5.0) + 1)}}},
        // ratio 0.5 along the x axis: x differences count half, so the squared
        // distances become 1 and 2.25, 1.25 and 1, 2 and 0.25 km^2
        {"anisotropy",
         "2.0\n0.0\n50000\n0.0\n0.5\n",
         {{(2.25 * v1 + v2) / 3.25, (0.8 * v1 + v2) / 1.8, (0.5 * v1 + 4 * v2) / 4.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Row(model);
        std::string section = Section(1, "none", "idw.asc", 2, "none 0");
        const std::string defaults = "2.0\n0.0\n50000\n0.0\n1.0\n";
        section.replace(section.find(defaults), defaults.size(), c.parameters);
        model.Set("idw", section);
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        ExpectGrid(model.Path("idw_20200101.024"), c.expected);
    }
}

}  // namespace

namespace {

// The nearest station moved by a lapse rate a = -0.005 below and b = -0.01
// above an inversion height H. Cells: 100, 200, 300 m; their nearest
// stations S1 (150 m), S1, S2 (400 m). Days 1 (S1 10, S2 20) and 3 (0, 6).
TEST(MeteoProgram, LapseRateWithInversionAndPType) {
    struct Case {
        const char* label;
        const char* line;
        Grid day1, day3;
    };
    const Case cases[] = {
        // H 350: cells 1, 2 and S1 below, so a only; cell 3 below, S2 above:
        // v + (H - 400) b + (300 - H) a = v + 0.5 + 0.25
        {"inversion above the first stations", "-0.005 350 -0.01",
         {{10.25, 9.75, 20.75}}, {{0.25, -0.25, 6.75}}},
        // H 120: S1 above; cell 1 below: v + (H - 150) b + (100 - H) a = v + 0.3 + 0.1;
        // cell 2 above: v + 50 b; cell 3 and S2 above: v - 100 b
        {"inversion below the first station", "-0.005 120 -0.01",
         {{10.4, 9.5, 21}}, {{0.4, -0.5, 7}}},
        // a station reporting exactly 0 gives 0 whatever the elevations
        {"P-type", "-0.005 350 -0.01 P-type",
         {{10.25, 9.75, 20.75}}, {{0, 0, 6.75}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Row(model);
        model.Set("lapse", Section(12, c.line, "lapse.asc", 2, "none 0"));
        const RunResult run = model.Run();
        ASSERT_EQ(run.status, 0) << run.console;
        ExpectGrid(model.Path("lapse_20200101.024"), c.day1);
        ExpectGrid(model.Path("lapse_20200103.024"), c.day3);
    }
}

}  // namespace

namespace {

// Supplied cell sizes: the middle cell is 2000 m wide, so the corner of the
// third cell moves to x = 13000, onto S2 (a station at distance 0 counts as
// at distance 1, weight 1 against 1/10^7 for S1), and the zone statistic
// weighs the middle cell twice (relative area 2).
TEST(MeteoProgram, SuppliedCellSizesMoveCornersAndWeighTheStatistic) {
    AppModel model;
    Row(model);
    model.WriteGrid("csx.asc", {{1000, 2000, 1000}});
    model.WriteGrid("csy.asc", {{1000, 1000, 1000}});
    model.Set("standard_grids", "2\ncsx.asc CellSizeX 0\ncsy.asc CellSizeY 0\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const double v1 = 10, v2 = 20;
    const double c1 = (9 * v1 + v2) / 10, c2 = (2 * v1 + v2) / 3;
    const double c3 = (v1 * 1e-7 + v2) / (1e-7 + 1);
    ExpectGrid(model.Path("idw_20200101.024"), {{c1, c2, c3}});
    ExpectGrid(model.Path("near_20200101.024"), {{v1, v1, v2}});
    const std::vector<std::string> stat =
        apptest::SplitLines(apptest::ReadFile(model.Path("idw.stat")));
    ASSERT_GE(stat.size(), 4u);
    char row[200];
    std::snprintf(row, sizeof row, "2020\t 1\t 1\t24\t%.3f\t%.3f\t%.3f", (c1 + 2 * c2) / 3, c3,
                  (c1 + 2 * c2 + c3) / 4);
    EXPECT_EQ(stat[3], row);
}

}  // namespace

namespace {

// Additional columns between the date and the values are read over: the
// results are those of the plain file.
TEST(MeteoProgram, AdditionalColumnsAreReadOver) {
    AppModel model;
    Row(model);
    apptest::WriteText(model.Path("extra.txt"),
                       "stations with two additional columns\n"
                       "YY\tMM\tDD\tHH\ta\tb\t150\t400\tcomment\n"
                       "YY\tMM\tDD\tHH\ta\tb\t10000\t13000\n"
                       "YY\tMM\tDD\tHH\ta\tb\t21000\t20000\n"
                       "YY\tMM\tDD\tHH\ta\tb\ts1\ts2\n"
                       "2020\t1\t1\t24\t77\t88\t10\t20\n"
                       "2020\t1\t2\t24\t77\t88\t4\t-2\n");
    std::string section = Section(1, "none", "idw.asc", 2, "none 0");
    section.replace(section.find("stations.txt AdditionalColumns=0"), 32,
                    "extra.txt AdditionalColumns=2 two columns before the values");
    model.Set("idw", section);
    model.Set("model_time", "24\n1\n1\n2020\n24\n2\n1\n2020\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_NE(run.console.find("reading station description for idw from extra.txt ... (2) Stationen"),
              std::string::npos)
        << run.console;
    ExpectGrid(model.Path("idw_20200101.024"), Idw(10, 20));
    ExpectGrid(model.Path("idw_20200102.024"), Idw(4, -2));
}

}  // namespace

namespace {

// The smallest and the largest zone code are zones like any other.
TEST(MeteoProgram, ZoneCodesZeroAnd32767HaveTheirColumns) {
    AppModel model;
    Row(model);
    model.zone = {{32767, 0, 32767}};
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<std::string> stat =
        apptest::SplitLines(apptest::ReadFile(model.Path("idw.stat")));
    ASSERT_GE(stat.size(), 4u);
    // zone columns in ascending code order: 0 (cell 2), then 32767 (cells 1, 3)
    EXPECT_EQ(stat[0], "YY\tMM\tDD\tHH\t\"0\"\t\"32767\"\ttot_average");
    const Grid g = Idw(10, 20);
    char row[200];
    std::snprintf(row, sizeof row, "2020\t 1\t 1\t24\t%.3f\t%.3f\t%.3f", g[0][1],
                  (g[0][0] + g[0][2]) / 2, (g[0][0] + g[0][1] + g[0][2]) / 3);
    EXPECT_EQ(stat[3], row);
}

}  // namespace

namespace {

// Aggregates of the result grids over a model period of two days that ends
// inside the data: the run sum and mean at the end date, daily sums under
// their dated names, and the minimum and maximum.
TEST(MeteoProgram, AggregatedResultGrids) {
    AppModel model;
    Row(model);
    model.Set("model_time", "24\n1\n1\n2020\n24\n2\n1\n2020\n");
    model.Set("idw", Section(1, "none", "idw.asc", 10, "none 0"));
    model.Set("nearest", Section(4, "none", "near.asc", 342, "none 0"));
    model.Set("lapse", Section(12, "-0.01", "lapse.asc", 50, "none 0"));
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    // sum of Idw(10, 20) and Idw(4, -2)
    ExpectGrid(model.Path("idw.sum"), {{11 + 3.4, 40.0 / 3 + 2, 55.0 / 3 - 1}});
    EXPECT_FALSE(apptest::FileExists(model.Path("idw.asc")));
    // daily sums of one step each: the day's values
    ExpectGrid(model.Path("near_2001.01s"), Nearest(10, 20));
    ExpectGrid(model.Path("near_2001.02s"), Nearest(4, -2));
    ExpectGrid(model.Path("near.min"), Nearest(4, -2));
    ExpectGrid(model.Path("near.max"), Nearest(10, 20));
    ExpectGrid(model.Path("near_20200102.024"), Nearest(4, -2));
    // mean of Lapse(10, 20) and Lapse(4, -2)
    ExpectGrid(model.Path("lapse.mit"), {{7.5, 6.5, 10}});
    EXPECT_FALSE(apptest::FileExists(model.Path("lapse_20200101.024")));
}

}  // namespace

namespace {

// The output directory goes in front of the relative names of the result
// grids and of the statistic.
TEST(MeteoProgram, OutputDirectoryHoldsGridsAndStatistic) {
    AppModel model;
    Row(model);
    model.Set("output_interval",
              "24\n0\n0\n0\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n");
    ASSERT_EQ(mkdir(model.Path("out").c_str(), 0700), 0);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    ExpectGrid(model.Path("out/idw_20200101.024"), Idw(10, 20));
    ExpectGrid(model.Path("out/lapse_20200103.024"), Lapse(0, 6));
    EXPECT_FALSE(apptest::FileExists(model.Path("idw_20200101.024")));
    const std::vector<std::string> stat =
        apptest::SplitLines(apptest::ReadFile(model.Path("out/idw.stat")));
    ASSERT_EQ(stat.size(), 6u);
    EXPECT_EQ(stat[3] + "\n" + stat[4] + "\n" + stat[5] + "\n", StatRows());
}

}  // namespace
