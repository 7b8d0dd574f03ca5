// The interpolator with regression files (methods 2, 3), grid lists (9), the
// elevation regression fitted to the stations (10, 11), scenarios and the
// point value, on a row of three 1000 m cells whose lower-left corners lie at
// x = 0, 1000, 2000 (y = 0) with elevations 500, 600 and 700 m.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "meteofixture.h"

namespace {

// Station 1 at (-500, 0), 400 m; station 2 at (2500, 0), 800 m.
const char* kTwoStations =
    "two stations\n"
    "YY MM DD HH 400 800\n"
    "YY MM DD HH -500 2500\n"
    "YY MM DD HH 0 0\n"
    "free line\n"
    "2012 1 1 24 10 20\n"
    "2012 1 2 24 4 -2\n"
    "2012 1 3 24 10 20\n";
// The same stations on 16 July.
const char* kTwoStationsInJuly =
    "two stations\n"
    "YY MM DD HH 400 800\n"
    "YY MM DD HH -500 2500\n"
    "YY MM DD HH 0 0\n"
    "free line\n"
    "2012 7 16 24 10 20\n";

// Regression rows of 1 to 3 January.  Day 1: zone 1 10 - 0.01 e below 550,
// zone 2 12 - 0.02 e up to 650, zone 3 constant 1, no plane; the cells get
// 10 - 5 = 5, 12 - 12 = 0 and 1.  Day 2: the row is missing.  Day 3: one
// line 2 + 0.01 e in every zone: 7, 8, 9.
const double kRows[3][4 + kRegressionCoefficients] = {
    {2012, 1, 1, 24, 10, -0.01, 550, 12, -0.02, 650, 1, 0, -9999, 0, 0},
    {2012, 1, 2, 24, -9999, 0, 0, 0, 0, 0, 0, 0, -9999, 0, 0},
    {2012, 1, 3, 24, 2, 0.01, 550, 2, 0.01, 650, 2, 0.01, -9999, 0, 0}};
const std::vector<double> kDay1 = {5, 0, 1};
const std::vector<double> kDay3 = {7, 8, 9};

std::string TextRegression(int firstYearDigits = 4) {
    std::string text = "jr\tmo\ttg\tcoefficients\n";
    for (const auto& row : kRows) {
        char line[400];
        std::snprintf(line, sizeof line, "%d %g %g %g", firstYearDigits == 4 ? 2012 : 112, row[1],
                      row[2], row[3]);
        text += line;
        for (int c = 4; c < 4 + kRegressionCoefficients; ++c) text += " " + std::to_string(row[c]);
        text += "  comment\n";
    }
    return text;
}

// Binary rows with the year 112, which is 2012.
std::string BinaryRegression() {
    std::string bytes;
    for (const auto& row : kRows) {
        int64_t date[4] = {112, static_cast<int64_t>(row[1]), static_cast<int64_t>(row[2]),
                           static_cast<int64_t>(row[3])};
        bytes.append(reinterpret_cast<const char*>(date), sizeof date);
        bytes.append(reinterpret_cast<const char*>(row + 4), kRegressionCoefficients * 8);
    }
    return bytes;
}

std::string AsciiGrid(double a, double b, double c) {
    return "ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n" +
           std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
}

class MeteoInputsTest : public ::testing::Test {
protected:
    MeteoInputsTest() : model(3, 1, 1000) {
        model.dir.Write("stations.txt", kTwoStations);
        model.elevation[1][1] = 500;
        model.elevation[1][2] = 600;
        model.elevation[1][3] = 700;
    }

    std::string Path(const std::string& file) const { return model.dir.path() + "/" + file; }

    std::unique_ptr<meteointerpol> Build(const InputSection& s, int expectedError = 0,
                                         int64_t startDay = 1, int64_t stopDay = 3,
                                         int64_t month = 1) {
        int error = -1;
        auto m = model.Build(s.Text(), s.name, error, startDay, stopDay, month);
        EXPECT_EQ(error, expectedError) << model.console.str();
        return m;
    }

    InputSection Section(int method, const std::string& methodLine) {
        InputSection s;
        s.method = method;
        s.stationLine = Path("stations.txt");
        s.methodLine = methodLine;
        return s;
    }

    static void Step(meteointerpol& m) {
        if (m.Method == kMethodStationRegression || m.Method == kMethodStationRegressionIdw)
            m.ComputeRegression(0);
        int64_t h, d, mo, y;
        m.GetCurrentDate(h, d, mo, y);
        m.InterpolateStep(h, d, mo, y);
    }

    static std::vector<double> Row(const meteointerpol& m) {
        return {m.ResultGrid[1][1], m.ResultGrid[1][2], m.ResultGrid[1][3]};
    }

    // Results of every step until the data end.
    static std::vector<std::vector<double>> Pass(meteointerpol& m) {
        std::vector<std::vector<double>> rows;
        for (int guard = 0; guard < 10 && !m.IsEndOfData(); ++guard) {
            Step(m);
            rows.push_back(Row(m));
            m.ReadNextRows();
        }
        return rows;
    }

    static void ExpectRow(const std::vector<double>& actual, const std::vector<double>& expected,
                          double tolerance = 1e-9) {
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << "cell " << i + 1;
    }

    MeteoModel model;
};

TEST_F(MeteoInputsTest, RegressionFileInTextAndBinaryForm) {
    struct Form {
        const char* what;
        std::string content;
    };
    const Form forms[] = {{"text", TextRegression()},
                          {"text with the year 112", TextRegression(3)},
                          {"binary", BinaryRegression()}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.what);
        {
            std::ofstream(Path("regression.bin"), std::ios::binary) << f.content;
        }
        auto m = Build(Section(kMethodRegression, Path("regression.bin")));
        ASSERT_TRUE(m);
        const auto rows = Pass(*m);
        // Day 2 has no regression row: the cells keep day 1's values.  The
        // stop date (3 January) is the last row delivered.
        ASSERT_EQ(rows.size(), 3u);
        ExpectRow(rows[0], kDay1);
        ExpectRow(rows[1], kDay1);
        ExpectRow(rows[2], kDay3);
        int64_t h, d, mo, y;
        m->GetCurrentDate(h, d, mo, y);
        EXPECT_EQ(y * 10000 + mo * 100 + d, 20120103);
        m->DeleteModule();
    }
}

TEST_F(MeteoInputsTest, RegressionBlendedWithIdw) {
    std::ofstream(Path("regression.txt")) << TextRegression();
    InputSection s = Section(kMethodIdwRegression, Path("regression.txt"));
    s.idwFraction = 0.25;
    auto m = Build(s);
    ASSERT_TRUE(m);
    Step(*m);
    // IDW weights 1/d^2 of the stations at 500 and 2500 m from cell 1 are
    // 25 : 1, so IDW gives (250 + 20) / 26; cell 2 lies 1500 m from both:
    // 15; cell 3 (2500 and 500 m): (10 + 500) / 26.  Each blends 3/4 of the
    // regression with 1/4 of IDW.
    ExpectRow(Row(*m), {0.75 * 5 + 0.25 * 270.0 / 26, 0.75 * 0 + 0.25 * 15,
                        0.75 * 1 + 0.25 * 510.0 / 26});
    m->ReadNextRows();
    // Day 2: no regression row, IDW alone of 4 and -2.
    Step(*m);
    ExpectRow(Row(*m), {(100 - 2) / 26.0, 1, (4 - 50) / 26.0});
    m->DeleteModule();
}

TEST_F(MeteoInputsTest, StationAndRegressionDatesMustAgree) {
    // Rows every 12 hours: the file is sound, but its second row is not the
    // stations' second day.
    std::string text = TextRegression();
    text.replace(text.find("2012 1 2 24"), 11, "2012 1 2 12");
    text.replace(text.find("2012 1 3 24"), 11, "2012 1 3 0 ");
    std::ofstream(Path("regression.txt")) << text;
    auto m = Build(Section(kMethodIdwRegression, Path("regression.txt")));
    ASSERT_TRUE(m);
    try {
        m->ReadNextRows();
        ADD_FAILURE() << "no error";
    } catch (int code) {
        EXPECT_EQ(code, 52);
    }
    // The station date first, then the regression date.
    EXPECT_EQ(model.Count(kLevelFatal, "error in date column of temperature for IDW*Regress "
                                       ";;Date from station/regress file " +
                                           Path("stations.txt") + ":;2.1.2012 24 h;;but date "
                                           "from regres file " +
                                           Path("regression.txt") + ":;2.1.2012 12 h"),
              1)
        << model.Text(kLevelFatal);
    m->DeleteModule();
}

TEST_F(MeteoInputsTest, RegressionFileErrors) {
    struct Case {
        const char* what;
        std::string content;
        int code;
        std::string message;
    };
    std::string shortRow = TextRegression();
    shortRow.replace(shortRow.find("2012 1 2 24 -9999"), 17, "2012 1 2 24 x");
    const Case cases[] = {
        {"start date missing", "jr mo\n2012 1 2 24 1 2 3 4 5 6 7 8 9 10 11\n", 51,
         "EOF reached: " + Path("regression.bin") + ", date 1.1.2012, 24. h not found!"},
        {"malformed row", shortRow, 49,
         "error in regression file " + Path("regression.bin") +
             ", line 3: coefficient 1 is &quot;x.000000&quot;, which is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(Path("regression.bin"), std::ios::binary) << c.content;
        auto m = Build(Section(kMethodRegression, Path("regression.bin")),
                       std::string(c.what) == "malformed row" ? 0 : c.code);
        if (m) {
            // The malformed row is read with the first block.
            try {
                m->ReadNextRows();
                ADD_FAILURE() << "no error";
            } catch (int code) {
                EXPECT_EQ(code, c.code);
            }
            m->DeleteModule();
        }
        EXPECT_EQ(model.Count(kLevelFatal, c.message), 1) << model.Text(kLevelFatal);
    }
}

// Four stations on the line v = 20 - 0.005 h.
const char* kLinearStations =
    "four stations\n"
    "YY MM DD HH 200 400 1200 1600\n"
    "YY MM DD HH 0 3000 0 3000\n"
    "YY MM DD HH 0 0 3000 3000\n"
    "free line\n"
    "2012 1 1 24 19 18 14 12\n";

TEST_F(MeteoInputsTest, StationRegressionReproducesALinearField) {
    model.dir.Write("stations.txt", kLinearStations);
    for (int method : {kMethodStationRegression, kMethodStationRegressionIdw}) {
        SCOPED_TRACE(method);
        InputSection s = Section(method, "800 1500 100 0 50");
        auto m = Build(s, 0, 1, 1);
        ASSERT_TRUE(m);
        Step(*m);
        // 20 - 0.005 x 500, 600, 700; IDW has no share.
        ExpectRow(Row(*m), {17.5, 17, 16.5});
        // At a point of its own elevation: 20 - 0.005 x 1000.
        std::vector<double> scratch(5);
        EXPECT_NEAR(m->PointValue(scratch.data(), 1500, 1500, 1000), 15, 1e-9);
        m->DeleteModule();
    }
}

TEST_F(MeteoInputsTest, UpperInversionMustLieAboveTheLowerOne) {
    model.dir.Write("stations.txt", kLinearStations);
    for (const char* line : {"800 800 100 0 50", "900 800 100 0 50"}) {
        SCOPED_TRACE(line);
        const int before = model.Count(kLevelFatal, "is not above the lower inversion");
        auto m = Build(Section(kMethodStationRegression, line), 49);
        EXPECT_FALSE(m);
        EXPECT_EQ(model.Count(kLevelFatal, "is not above the lower inversion"), before + 1)
            << model.Text(kLevelFatal);
    }
    EXPECT_EQ(model.Count(kLevelFatal, "error reading the required 5 or 6 regression parameters"),
              2);
}

// Grid list: one header column at (100, 200), 300 m.
std::string GridList(const std::vector<std::string>& names) {
    std::string text = "grid list\nYY MM DD HH 300\nYY MM DD HH 100\nYY MM DD HH 200\nfree\n";
    for (size_t i = 0; i < names.size(); ++i) {
        text += "2012 1 " + std::to_string(i + 1) + " 24 " + names[i] + "\n";
    }
    return text;
}

TEST_F(MeteoInputsTest, GridListTakesTheNamedGridAsItStands) {
    model.dir.Write("g1.asc", AsciiGrid(1, 2, 3));
    model.dir.Write("g2.asc", AsciiGrid(4, 5, 6));
    model.dir.Write("list.txt", GridList({"g1.asc", "-9999", "g2.asc"}));
    InputSection s = Section(kMethodGridList, "8.916787e-5 0.0767528404 127 6.00e-006 0.098");
    s.stationLine = Path("list.txt");
    s.scaling = 2;
    auto m = Build(s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->gifIx, 100);
    EXPECT_EQ(m->gifIy, 200);
    EXPECT_EQ(m->gifThreshold, 127);
    // -9999 takes the last grid again; every value is scaled by 2.
    const auto first = Pass(*m);
    ASSERT_EQ(first.size(), 3u);
    ExpectRow(first[0], {2, 4, 6});
    ExpectRow(first[1], {2, 4, 6});
    ExpectRow(first[2], {8, 10, 12});
    // SpinUp: the rewind reads the list again from the start row.
    m->ResetInput();
    m->ReadNextRows();
    EXPECT_FALSE(m->IsEndOfData());
    EXPECT_EQ(Pass(*m), first);
    m->DeleteModule();
}

// A grid of the list with nodata in a model cell has no value there: the
// run ends, also when the scaled nodata (2 x -9999) lies below the lower
// limit, whose replacement stands in for values beyond it only.
TEST_F(MeteoInputsTest, GridListNodataCellEndsTheRun) {
    model.dir.Write("g1.asc", AsciiGrid(1, -9999, 3));
    model.dir.Write("list.txt", GridList({"g1.asc"}));
    for (double lowerLimit : {-100.0, -1e6}) {
        SCOPED_TRACE(lowerLimit);
        InputSection s = Section(kMethodGridList, "1 1 1 1 1");
        s.stationLine = Path("list.txt");
        s.scaling = 2;
        s.lowerLimit = lowerLimit;
        auto m = Build(s);
        ASSERT_TRUE(m);
        const std::string message =
            "at column 2, row 1 (x=1500, y=500): the grid of the step holds nodata there: a "
            "replacement of the limits of [temperature] stands in for a value beyond a limit, not "
            "for a value that does not exist";
        const int before = model.Count(kLevelFatal, message);
        EXPECT_THROW(Pass(*m), int);
        EXPECT_EQ(model.Count(kLevelFatal, message), before + 1) << model.Text(kLevelFatal);
        m->DeleteModule();
    }
}

TEST_F(MeteoInputsTest, GridListErrors) {
    model.dir.Write("g1.asc", AsciiGrid(1, 2, 3));
    struct Case {
        const char* what;
        std::vector<std::string> names;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"-9999 before any grid", {"-9999", "g1.asc"}, 1050,
         "no valid grid name was found (-9999 as input) and no last valid grid name present"},
        {"missing grid file", {"g1.asc", "nothere.asc"}, 21,
         "still error opening " + Path("nothere.asc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.dir.Write("list.txt", GridList(c.names));
        InputSection s = Section(kMethodGridList, "1 1 1 1 1");
        s.stationLine = Path("list.txt");
        auto m = Build(s);
        ASSERT_TRUE(m);
        try {
            for (int i = 0; i < 2; ++i) {
                Step(*m);
                m->ReadNextRows();
            }
            ADD_FAILURE() << "no error";
        } catch (int code) {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(model.Count(kLevelFatal, c.message), 1) << model.Text(kLevelFatal);
        m->DeleteModule();
    }
    InputSection s = Section(kMethodGridList, "1 1 1 1");
    s.stationLine = Path("list.txt");
    EXPECT_FALSE(Build(s, 49));
    EXPECT_EQ(model.Count(kLevelFatal, "error reading the required 5 GIF-Mapping parameters"), 1);
    // A list without the start date.
    model.dir.Write("list.txt", "h\nYY MM DD HH 1\nYY MM DD HH 0\nYY MM DD HH 0\nf\n"
                                "2012 1 2 24 g1.asc\n");
    s.methodLine = "1 1 1 1 1";
    EXPECT_FALSE(Build(s, 51));
    EXPECT_EQ(model.Count(kLevelFatal, "file " + Path("list.txt") +
                                           " dosnt contain date 1.1.2012, hour 24(feof)!"),
              1)
        << model.Text(kLevelFatal);
}

TEST_F(MeteoInputsTest, BinaryRegressionFileGoneAfterTheStart) {
    std::ofstream(Path("regression.bin"), std::ios::binary) << BinaryRegression();
    auto m = Build(Section(kMethodRegression, Path("regression.bin")));
    ASSERT_TRUE(m);
    std::remove(Path("regression.bin").c_str());
    try {
        m->ReadNextRows();
        ADD_FAILURE() << "no error";
    } catch (int code) {
        EXPECT_EQ(code, 49);
    }
    EXPECT_EQ(model.Count(kLevelFatal, "error opening regression file in binary mode " +
                                           Path("regression.bin") + ": No such file or directory"),
              1)
        << model.Text(kLevelFatal);
    m->DeleteModule();
}

TEST_F(MeteoInputsTest, SpinUpRepeatsARegressionPass) {
    std::ofstream(Path("regression.txt")) << TextRegression();
    auto m = Build(Section(kMethodRegression, Path("regression.txt")));
    ASSERT_TRUE(m);
    const auto first = Pass(*m);
    ASSERT_EQ(first.size(), 3u);
    m->ResetInput();
    m->ReadNextRows();
    EXPECT_EQ(Pass(*m), first);
    m->DeleteModule();
}

// Scenario sections of every kind; the nearest station method gives 10, 20,
// 20 on the cells on 1 January and on 16 July (cell 2 lies as far from both
// stations; the later one wins).
TEST_F(MeteoInputsTest, ScenariosOnAJanuaryAndAJulyDay) {
    // Monthly grids: the grid of month m holds m everywhere.
    std::string grids;
    for (int m = 1; m <= 12; ++m) {
        const std::string file = "month" + std::to_string(m) + ".asc";
        model.dir.Write(file, AsciiGrid(m, m, m));
        grids += Path(file) + "  month " + std::to_string(m) + "\n";
    }
    // One row with the month number as its monthly value (12 in December).
    std::string months;
    for (int m = 1; m <= 12; ++m) months += " " + std::to_string(m);
    const std::string oneRow = "1\n0 0" + months + "\n";
    // Day values of that row.  1 January (day <= 15, December before it with
    // 31 days): 1 x (1 + 31 - 16) / 31 + 12 x 15 / 31 = 196 / 31.  16 July
    // (day >= 16, July has 31 days): 8 x 1 / 31 + 7 x 30 / 31 = 218 / 31.
    const double jan = 196.0 / 31, jul = 218.0 / 31;
    struct Case {
        const char* what;
        int szenMeth;
        std::string entries;
        std::vector<double> january, july;
    };
    const Case cases[] = {
        {"rows added", 1, oneRow, {10 + jan, 20 + jan, 20 + jan}, {10 + jul, 20 + jul, 20 + jul}},
        {"rows multiplied", 2, oneRow, {10 * jan, 20 * jan, 20 * jan}, {10 * jul, 20 * jul, 20 * jul}},
        // Percent: 10 % in every month is the factor 1.1.
        {"rows in percent", 3,
         "1\n0 0 10 10 10 10 10 10 10 10 10 10 10 10\n",
         {11, 22, 22},
         {11, 22, 22}},
        // Two rows at x = 0 and 2000: cell 2 at 1000 lies as far from both
        // and takes the later row's factor 2.
        {"nearest row", 2,
         "2\n0 0 1 1 1 1 1 1 1 1 1 1 1 1\n2000 0 2 2 2 2 2 2 2 2 2 2 2 2\n",
         {10, 40, 40},
         {10, 40, 40}},
        {"grids multiplied", 5, grids, {10, 20, 20}, {70, 140, 140}},
        {"grids added", 6, grids, {11, 21, 21}, {17, 27, 27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputSection s = Section(kMethodThiessen, "none");
        s.szenUse = 1;
        s.scenario = std::to_string(c.szenMeth) + "\n" + c.entries;
        s.upperLimit = s.upperReplacement = 1000;
        {
            auto m = Build(s, 0, 1, 1, 1);
            ASSERT_TRUE(m);
            Step(*m);
            ExpectRow(Row(*m), c.january);
            m->DeleteModule();
        }
        model.dir.Write("july.txt", kTwoStationsInJuly);
        s.stationLine = Path("july.txt");
        auto m = Build(s, 0, 16, 16, 7);
        ASSERT_TRUE(m);
        Step(*m);
        ExpectRow(Row(*m), c.july);
        if (ScenarioUsesGrids(c.szenMeth)) {
            const int32_t g = m->FindGrid("scenariogrid_temperature");
            ASSERT_GT(g, 0);
            EXPECT_EQ(model.table[g].data[1][1], 7);
        }
        m->DeleteModule();
    }
    EXPECT_EQ(model.Count(kLevelFatal, ""), 0) << model.Text(kLevelFatal);
}

TEST_F(MeteoInputsTest, PointValueAtAStationIsItsPostProcessedValue) {
    InputSection s = Section(kMethodThiessen, "none");
    s.scaling = 2;
    s.upperLimit = 30;
    s.upperReplacement = 30;
    s.szenUse = 1;
    s.scenario = "1\n1\n0 0 1 1 1 1 1 1 1 1 1 1 1 1\n";
    auto m = Build(s);
    ASSERT_TRUE(m);
    std::vector<double> scratch(m->StationCount[0] + 1);
    // Station 1: 10 x 2 = 20, + 1; station 2: 20 x 2 = 40, limited to 30, + 1.
    EXPECT_DOUBLE_EQ(m->PointValue(scratch.data(), -500, 0, 400), 21);
    EXPECT_DOUBLE_EQ(m->PointValue(scratch.data(), 2500, 0, 800), 31);
    // The same values as the step gives the cells nearest to each station.
    Step(*m);
    EXPECT_DOUBLE_EQ(m->ResultGrid[1][1], 21);
    EXPECT_DOUBLE_EQ(m->ResultGrid[1][3], 31);
    m->DeleteModule();
}

TEST_F(MeteoInputsTest, ScenarioSectionErrors) {
    // monthly grids of -1: a factor that would turn every value's sign
    std::string negativeGrids;
    for (int m = 1; m <= 12; ++m) {
        const std::string file = "negative" + std::to_string(m) + ".asc";
        model.dir.Write(file, AsciiGrid(-1, -1, -1));
        negativeGrids += Path(file) + "\n";
    }
    struct Case {
        const char* what;
        std::string entries;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"negative factor of a multiplying grid", "5\n" + negativeGrids, 48,
         "scenario factor at column 1, row 1 is -1, which is below 0"},
        {"negative row count", "1\n-1\n", 48, "needs at least one scenario-data row"},
        {"row cut short", "2\n1\n0 0 1 1 1\n", 48,
         "error! scenario-data row 1, column 6 in temperature: read error!"},
        {"eleven grids", "5\na\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n", 17,
         "scenario grid for month 12 in temperature not found!"},
        {"a grid name holding a blank", "5\nmonth 1.asc\n", 17,
         "the scenario grid for month 1 is &quot;month&quot; followed by &quot;1.asc&quot;, "
         "which reads as one name holding a blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputSection s = Section(kMethodThiessen, "none");
        s.szenUse = 1;
        s.scenario = c.entries;
        const int before = model.Count(kLevelFatal, c.message);
        EXPECT_FALSE(Build(s, c.code));
        EXPECT_EQ(model.Count(kLevelFatal, c.message), before + 1) << model.Text(kLevelFatal);
    }
}

}  // namespace

// Every number of an input's section is checked as it is read: finite, and in
// the range its meaning allows.  A NaN lapse rate of method 12 used to give
// NaN temperatures, which the result limits (-100/100 here) do not catch.
TEST_F(MeteoInputsTest, SectionNumbersOutsideTheirRange) {
    struct Case {
        const char* what;
        int method;
        std::string methodLine;
        void (*change)(InputSection&);
        int code;
        std::string message;
    };
    const auto none = [](InputSection&) {};
    const Case cases[] = {
        {"method-12 lapse rate nan", kMethodThiessenLapse, "nan", none, 49,
         "[temperature]: lapse rate is nan, which is not a finite number"},
        {"method-12 lapse rate inf", kMethodThiessenLapse, "inf 1000 -0.5", none, 49,
         "[temperature]: lapse rate is inf, which is not a finite number"},
        {"method-12 inversion nan", kMethodThiessenLapse, "-0.6 nan -0.5", none, 49,
         "inversion_hight is nan, which is not a finite number"},
        {"method-12 upper lapse rate -inf", kMethodThiessenLapse, "-0.6 1000 -inf", none, 49,
         "fix upper lapse rate is -inf, which is not a finite number"},
        {"regression clusterrange nan", kMethodStationRegression, "800 1500 100 0 nan", none, 49,
         "clusterrange is nan, which is not a finite number"},
        {"regression overlap beyond an int", kMethodStationRegression, "800 1500 100 1e10 50",
         none, 49, "overlap is 1e+10, which is above 2.14748e+09"},
        {"share of idw above 1", kMethodThiessen, "none",
         [](InputSection& s) { s.idwFraction = 1.5; }, 17,
         "fraction of idw on weighted interpolation (method 3) is 1.5, which is above 1"},
        // held squared, 1e308 would be infinite
        {"search radius 1e308", kMethodThiessen, "none",
         [](InputSection& s) { s.maxDistance = 1e308; }, 17,
         "maximum distance is 1e+308, which is above 1e+12"},
        {"station nodata beyond an int", kMethodThiessen, "none",
         [](InputSection& s) { s.stationNodata = 1e300; }, 17,
         "nodata value is 1e+300, which is above 2.14748e+09"},
        {"scenario value nan", kMethodThiessen, "none",
         [](InputSection& s) {
             s.szenUse = 1;
             s.scenario = "1\n1\n0 0 nan 1 1 1 1 1 1 1 1 1 1 1\n";
         },
         48, "scenario-data row 1, column 3 is nan, which is not a finite number"},
        // a multiplying factor below 0 turns precipitation negative; in percent
        // (method 3) the change is at least -100 %; adding rows and the
        // coordinates take any finite value
        {"multiplying factor below 0", kMethodThiessen, "none",
         [](InputSection& s) {
             s.szenUse = 1;
             s.scenario = "2\n1\n0 0 1 1 1 -0.5 1 1 1 1 1 1 1 1\n";
         },
         48, "scenario-data row 1, column 6 is -0.5, which is below 0"},
        {"percent change below -100", kMethodThiessen, "none",
         [](InputSection& s) {
             s.szenUse = 1;
             s.scenario = "3\n1\n0 0 -150 1 1 1 1 1 1 1 1 1 1 1\n";
         },
         48, "scenario-data row 1, column 3 is -150, which is below -100"},
        {"scenario value not a whole number", kMethodThiessen, "none",
         [](InputSection& s) {
             s.szenUse = 1;
             s.scenario = "1\n1\n0 0 1,5 1 1 1 1 1 1 1 1 1 1 1\n";
         },
         48, "scenario-data row 1, column 3 is &quot;1,5&quot;, which is not a number"},
        // not allocated: no control file holds 2147483647 rows
        {"scenario row count beyond the file", kMethodThiessen, "none",
         [](InputSection& s) {
             s.szenUse = 1;
             s.scenario = "1\n2147483647\n0 0 1 1 1 1 1 1 1 1 1 1 1 1\n";
         },
         48, "SzenNum is 2147483647, which is above "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.dir.Write("stations.txt", kLinearStations);
        InputSection s = Section(c.method, c.methodLine);
        c.change(s);
        const int before = model.Count(kLevelFatal, c.message);
        EXPECT_FALSE(Build(s, c.code));
        EXPECT_EQ(model.Count(kLevelFatal, c.message), before + 1) << model.Text(kLevelFatal);
    }
}

// Station, regression and grid-list files: every number finite, every date
// item an integer of at most 2147483647.  (The diagnostics stream keeps
// quotes as &quot;.)
TEST_F(MeteoInputsTest, DataFileNumbersOutsideTheirRange) {
    // a NaN station value used to count as missing without a word
    model.dir.Write("stations.txt",
                    "two\nYY MM DD HH 400 800\nYY MM DD HH 0 3000\nYY MM DD HH 0 0\nfree\n"
                    "2012 1 1 24 nan 5\n");
    EXPECT_FALSE(Build(Section(kMethodThiessen, "none"), 49));
    EXPECT_EQ(model.Count(kLevelFatal, "stations.txt, line 6: value 1 &quot;nan&quot; is not a finite number"), 1)
        << model.Text(kLevelFatal);

    // a NaN regression coefficient, in text and in binary form
    std::string text = TextRegression();
    const std::string day2 = "2012 1 2 24 -9999.000000";
    text.replace(text.find(day2), day2.size(), "2012 1 2 24 nan");
    std::ofstream(Path("regression.txt"), std::ios::binary) << text;
    auto m = Build(Section(kMethodRegression, Path("regression.txt")));
    ASSERT_TRUE(m);
    EXPECT_THROW(m->ReadNextRows(), int);
    m->DeleteModule();
    EXPECT_EQ(model.Count(kLevelFatal, "regression.txt, line 3: coefficient 1 &quot;nan&quot; is not a finite number"), 1)
        << model.Text(kLevelFatal);

    // a date item of 2^32 + 2012 in a grid list used to make a date key
    // that does not fit 64 bits
    model.dir.Write("list.txt", "grid list\nYY MM DD HH 300\nYY MM DD HH 100\nYY MM DD HH 200\n"
                                "free\n4294969308 1 1 24 g1.asc\n");
    InputSection s = Section(kMethodGridList, "1 1 1 1 1");
    s.stationLine = Path("list.txt");
    EXPECT_FALSE(Build(s, 49));
    EXPECT_EQ(model.Count(kLevelFatal, "list.txt, line 6: the year is 4294969308, which is above "
                                       "2147483647"),
              1)
        << model.Text(kLevelFatal);
}
