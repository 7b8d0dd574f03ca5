#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "frame/valuecheck.h"
#include "meteofixture.h"

namespace {

// Two stations west and east of a row of three 1000 m cells whose lower-left
// corners lie at x = 0, 1000, 2000 (y = 0).  Station 1 at (-500, 0), 400 m,
// station 2 at (2500, 0), 800 m.  Daily rows from 1.1.2012 (hour 24).
const char* kTwoStations =
    "two stations\n"
    "YY MM DD HH 400 800\n"
    "YY MM DD HH -500 2500\n"
    "YY MM DD HH 0 0\n"
    "free line\n"
    "2012 1 1 24 10 20\n"
    "2012 1 2 24 -9999 -9999\n"
    "2012 1 3 24 -9999 -9999\n"
    "2012 1 4 24 10 20\n"
    "2012 1 5 24 5 5\n";

class MeteoIntTest : public ::testing::Test {
protected:
    MeteoIntTest() : model(3, 1, 1000) {
        model.dir.Write("stations.txt", kTwoStations);
        model.elevation[1][1] = 500;
        model.elevation[1][2] = 600;
        model.elevation[1][3] = 700;
    }

    std::unique_ptr<meteointerpol> Build(const InputSection& s, int expectedError = 0) {
        InputSection withPath = s;
        withPath.stationLine = model.dir.path() + "/" + s.stationLine;
        int error = -1;
        auto m = model.Build(withPath.Text(), s.name, error);
        EXPECT_EQ(error, expectedError) << model.console.str();
        return m;
    }

    void Step(meteointerpol& m) {
        int64_t h, d, mo, y;
        m.GetCurrentDate(h, d, mo, y);
        m.InterpolateStep(h, d, mo, y);
    }

    std::vector<double> Row(const meteointerpol& m) const {
        return {m.ResultGrid[1][1], m.ResultGrid[1][2], m.ResultGrid[1][3]};
    }

    MeteoModel model;
};

}  // namespace

TEST_F(MeteoIntTest, ResultGridRegisteredUnderTheInputNameAtNodata) {
    auto m = Build(InputSection());
    ASSERT_TRUE(m);
    const int32_t index = m->FindGrid("temperature");
    ASSERT_GT(index, 0);
    EXPECT_EQ(model.table[index].data, m->ResultGrid);
    EXPECT_EQ(Row(*m), std::vector<double>(3, -9999.0));
    m->DeleteModule();
}

TEST_F(MeteoIntTest, IdwNearestAndLapseRateAtTheCellCorners) {
    // Distances from the corners x = 0, 1000, 2000 to the stations at -500 and 2500.
    const double w500 = 1.0 / (500.0 * 500.0), w1500 = 1.0 / (1500.0 * 1500.0),
                 w2500 = 1.0 / (2500.0 * 2500.0);
    struct Case {
        const char* what;
        int method;
        std::string methodLine;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"IDW weight 2",
         1,
         "none",
         {(10 * w500 + 20 * w2500) / (w500 + w2500), (10 * w1500 + 20 * w1500) / (2 * w1500),
          (10 * w2500 + 20 * w500) / (w2500 + w500)}},
        // Equal distances from the middle cell: the later station wins.
        {"nearest station", 4, "none", {10, 20, 20}},
        // Lapse rate -0.0065 per m from the station's altitude to the cell's
        // elevation; equal distances: the earlier station wins.
        {"nearest station with lapse rate",
         12,
         "-0.0065",
         {10 + (500 - 400) * -0.0065, 10 + (600 - 400) * -0.0065, 20 + (700 - 800) * -0.0065}},
    };
    for (const Case& c : cases) {
        InputSection s;
        s.method = c.method;
        s.methodLine = c.methodLine;
        auto m = Build(s);
        ASSERT_TRUE(m) << c.what;
        Step(*m);
        const std::vector<double> row = Row(*m);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(row[k], c.expected[k], 1e-9) << c.what << " cell " << k + 1;
        m->DeleteModule();
    }
}

TEST_F(MeteoIntTest, StationOutsideTheRadiusGivesOneWarningAndEndsTheStep) {
    // Radius 1200 m: the middle cell (1500 m from both) has no station.  Its
    // warning is written, and the step ends the run: the scaled marker
    // -19998 lies below the lower limit 0, but the replacement 0 stands in
    // for values beyond the limit only.
    InputSection s;
    s.maxDistance = 1200;
    s.scaling = 2;
    s.lowerLimit = 0;
    s.lowerReplacement = 0;
    auto m = Build(s);
    ASSERT_TRUE(m);
    EXPECT_THROW(Step(*m), int);
    // "WARNING:  at x=" with two blanks: the text after the level word starts with one.
    EXPECT_EQ(model.Count(kLevelWarning,
                          " at x=1000, y=0 no station within the specified search radius!"),
              1)
        << model.Text(kLevelWarning);
    EXPECT_EQ(model.Count(kLevelWarning, ""), 1);
    m->DeleteModule();
}

// A cell without a station in the search radius has no value: the run
// ends, naming the input, the date, the cell and the radius, whether or not
// a limit's replacement would take the scaled marker's place (a replacement
// stands in for a value beyond a limit, not for one that does not exist).
TEST_F(MeteoIntTest, CellWithoutAValueEndsTheRunWhateverTheLimits) {
    struct Case {
        const char* what;
        double scaling, lowerLimit;
    };
    const Case cases[] = {
        {"lower limit below the scaled marker", 1, -1e6},
        {"lower limit at the scaled marker", 1, -9999},
        {"marker below the lower limit", 1, -100},
        {"marker scaled above the upper limit", -1, -1e6},
    };
    const std::string message =
        "no value of temperature on 1.1.2012 24. h at column 2, row 1 (x=1500, y=500): no "
        "valid station within the search radius of 1200 m: a replacement of the limits of "
        "[temperature] stands in for a value beyond a limit, not for a value that does not "
        "exist";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputSection s;
        s.maxDistance = 1200;
        s.scaling = c.scaling;
        s.lowerLimit = c.lowerLimit;
        auto m = Build(s);
        ASSERT_TRUE(m);
        const int beforeMessage = model.Count(kLevelFatal, message);
        try {
            Step(*m);
            ADD_FAILURE() << "the step went on";
        } catch (int code) {
            EXPECT_EQ(code, 17);
        }
        EXPECT_EQ(model.Count(kLevelFatal, message), beforeMessage + 1) << model.Text(kLevelFatal);
        m->DeleteModule();
    }
}

TEST_F(MeteoIntTest, AnisotropyTurnsAndShrinksDistances) {
    // Slope 30 degrees, ratio 0.5.  In the frame turned by -30 degrees about
    // the lower-left corner (0, 0): x' = x cos30 + y sin30, y' = -x sin30 + y cos30;
    // x differences count half.
    InputSection s;
    s.slope = 30;
    s.ratio = 0.5;
    auto m = Build(s);
    ASSERT_TRUE(m);
    Step(*m);
    const double c = std::cos(kFramePi / 6), sn = std::sin(kFramePi / 6);
    auto turned = [&](double x, double y, double& xr, double& yr) {
        xr = x * c + y * sn;
        yr = -x * sn + y * c;
    };
    double s1x, s1y, s2x, s2y;
    turned(-500, 0, s1x, s1y);
    turned(2500, 0, s2x, s2y);
    for (int col = 1; col <= 3; ++col) {
        double cx, cy;
        turned((col - 1) * 1000.0, 0, cx, cy);
        const double q1 = std::pow(0.5 * (s1x - cx), 2) + std::pow(s1y - cy, 2);
        const double q2 = std::pow(0.5 * (s2x - cx), 2) + std::pow(s2y - cy, 2);
        const double expected = (10 / q1 + 20 / q2) / (1 / q1 + 1 / q2);
        EXPECT_NEAR(m->ResultGrid[1][col], expected, 1e-9) << "cell " << col;
    }
    // The rotated cell coordinates are registered under the input's name.
    EXPECT_GT(m->FindGrid("CoordXRot_temperature"), 0);
    EXPECT_GT(m->FindGrid("CoordYRot_temperature"), 0);
    m->DeleteModule();
    EXPECT_EQ(m->FindGrid("CoordXRot_temperature"), 0);
}

TEST_F(MeteoIntTest, ErrorsEndTheConstructionWithTheirCodes) {
    struct Case {
        const char* what;
        InputSection section;
        std::string stationText;
        int code;
        std::string message;
    };
    InputSection method13;
    method13.method = 13;
    InputSection method2;
    method2.method = 2;
    InputSection ratio0;
    ratio0.ratio = 0;
    InputSection slope95;
    slope95.slope = 95;
    InputSection lapseTwoItems;
    lapseTwoItems.method = 12;
    lapseTwoItems.methodLine = "-0.0065 800";
    InputSection longLine;
    longLine.stationLine = "stations.txt " + std::string(1300, 'c');
    InputSection longResult;
    longResult.resultFile = std::string(1250, 'r');
    InputSection longName;
    longName.name = std::string(120, 'n');
    InputSection scenarios;
    scenarios.szenUse = 1;
    scenarios.scenario = "2   SzenMeth: multiply by the nearest row\n0   SzenNum\n";
    const std::string badRow =
        std::string(kTwoStations)
            .replace(std::string(kTwoStations).find("2012 1 1 24 10 20"), 17, "2012 1 1 24 10");
    const Case cases[] = {
        {"method 13", method13, kTwoStations, 53,
         "error! interpolation method has to range from 1..12 (here: 13);"},
        {"method 2 without its regression file", method2, kTwoStations, 49,
         "error opening file none"},
        {"ratio 0", ratio0, kTwoStations, 54,
         "ratio of anisotropy has to range from +1 to &gt;0 liegen"},
        {"slope 95", slope95, kTwoStations, 54,
         "anisotropy slope has to range from -90 to +90 degree"},
        {"lapse line with two items", lapseTwoItems, kTwoStations, 49,
         "error reading the required parameter &quot;lapse rate&quot;"},
        {"lapse line with two items, named with its line", lapseTwoItems, kTwoStations, 49,
         ", [temperature]: the line reads &quot;-0.0065 800&quot;)"},
        {"station line too long", longLine, kTwoStations, 49, "is longer than 1199 characters"},
        {"result grid name too long", longResult, kTwoStations, 17,
         "the name of the result grid in temperature is longer than 1199 characters"},
        {"input name too long", longName, kTwoStations, 17, "name longer than 100 characters"},
        {"multiplying scenario without rows", scenarios, kTwoStations, 48,
         "needs at least one scenario-data row"},
        {"start row too short", InputSection(), badRow, 49, "stations.txt, line 6"},
        {"start date missing", InputSection(),
         "h\nYY MM DD HH 1\nYY MM DD HH 0\nYY MM DD HH 0\nf\n2012 1 2 24 5\n", 51,
         "dosnt contain date 1.1.2012, hour 24(feof)!"},
    };
    for (const Case& c : cases) {
        model.dir.Write("stations.txt", c.stationText);
        const int before = model.Count(kLevelFatal, c.message);
        auto m = Build(c.section, c.code);
        EXPECT_FALSE(m) << c.what;
        EXPECT_EQ(model.Count(kLevelFatal, c.message), before + 1)
            << c.what << ": " << model.Text(kLevelFatal);
    }
}

TEST_F(MeteoIntTest, DateGapBetweenTwoInputs) {
    // The second input's file starts a day later than the model's date.
    model.dir.Write(
        "late.txt",
        "h\nYY MM DD HH 1\nYY MM DD HH 0\nYY MM DD HH 0\nf\n2012 1 1 24 5\n2012 1 3 24 6\n");
    InputSection first;
    auto a = Build(first);
    InputSection second;
    second.name = "precipitation";
    second.stationLine = "late.txt";
    auto b = Build(second);
    ASSERT_TRUE(a && b);
    // 1 January: both inputs have a row (a's field is kept on 2 January).
    int64_t h, d, mo, y;
    a->GetCurrentDate(h, d, mo, y);
    a->InterpolateStep(h, d, mo, y);
    b->InterpolateStep(h, d, mo, y);
    a->ReadNextRows();
    b->ReadNextRows();
    a->GetCurrentDate(h, d, mo, y);
    a->InterpolateStep(h, d, mo, y);
    try {
        b->InterpolateStep(h, d, mo, y);
        ADD_FAILURE() << "no error";
    } catch (int code) {
        EXPECT_EQ(code, 52);
    }
    // The model's date first, then the input's own.
    EXPECT_EQ(model.Count(kLevelFatal,
                          "error in date columns of precipitation;;first Meteo data "
                          "set (this is the set from which data is get:;2.1.2012 "
                          "24. h;;but in precipitation:;3.1.2012 24. h"),
              1)
        << model.Text(kLevelFatal);
    a->DeleteModule();
    b->DeleteModule();
}

TEST_F(MeteoIntTest, RowsWithoutDataKeepTheValueWithoutScalingItAgain) {
    InputSection s;
    s.method = 4;
    s.scaling = 2;
    auto m = Build(s);
    ASSERT_TRUE(m);
    Step(*m);
    EXPECT_EQ(Row(*m), (std::vector<double>{20, 40, 40}));
    // Two days without any valid value: the values stay as they are.
    for (int day = 2; day <= 3; ++day) {
        m->ReadNextRows();
        Step(*m);
        EXPECT_EQ(Row(*m), (std::vector<double>{20, 40, 40})) << "day " << day;
    }
    m->DeleteModule();
}

TEST_F(MeteoIntTest, AllEqualShortcutNeverChangesStationValues) {
    // Day 5 holds 5 and 5: nearest station and IDW give 5 everywhere.
    InputSection nearest;
    nearest.method = 4;
    InputSection idw;
    idw.maxDistance = 2000;
    for (const InputSection& s : {nearest, idw}) {
        auto m = Build(s);
        ASSERT_TRUE(m);
        for (int day = 2; day <= 5; ++day) m->ReadNextRows();
        ASSERT_EQ(m->AllValuesEqual[0], 1);
        Step(*m);
        EXPECT_EQ(Row(*m), (std::vector<double>{5, 5, 5})) << s.method;
        EXPECT_EQ(m->StationValues[0][1], 5);
        EXPECT_EQ(m->StationValues[0][2], 5);
        m->DeleteModule();
    }
}

TEST_F(MeteoIntTest, RewindRepeatsTheSameValues) {
    auto m = Build(InputSection());
    ASSERT_TRUE(m);
    Step(*m);
    const std::vector<double> first = Row(*m);
    for (int day = 2; day <= 4; ++day) m->ReadNextRows();
    m->ResetInput();
    m->ReadNextRows();
    int64_t h, d, mo, y;
    m->GetCurrentDate(h, d, mo, y);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(mo, 1);
    EXPECT_EQ(y, 2012);
    Step(*m);
    EXPECT_EQ(Row(*m), first);
    m->ReadNextRows();
    m->GetCurrentDate(h, d, mo, y);
    EXPECT_EQ(d, 2);
    m->DeleteModule();
}

TEST_F(MeteoIntTest, EndOfDataAtTheStopDateAndSetReferenceToCurrent) {
    auto m = Build(InputSection());
    ASSERT_TRUE(m);
    m->ReadNextRows();
    m->SetReferenceToCurrent();
    EXPECT_FALSE(m->IsEndOfData());
    m->ReadNextRows();
    EXPECT_TRUE(m->IsEndOfData());
    int64_t h, d, mo, y;
    m->GetCurrentDate(h, d, mo, y);
    EXPECT_EQ(d, 2);
    m->DeleteModule();
}

TEST(MeteoIntThreads, SameResultsForAnyThreadCount) {
    // 40 x 30 cells of 500 m, five stations, IDW, anisotropic IDW and the
    // lapse-rate method.
    MeteoModel model(40, 30, 500);
    model.dir.Write("five.txt",
                    "five\nYY MM DD HH 300 700 1200 450 900\n"
                    "YY MM DD HH 1000 15000 7000 19000 3000\n"
                    "YY MM DD HH 2000 3000 9000 14000 12000\n"
                    "f\n2012 1 1 24 1.5 -3.25 4 0.5 2\n");
    for (int r = 1; r <= 30; ++r) {
        for (int c = 1; c <= 40; ++c) model.elevation[r][c] = 200 + 13 * r + 7 * c;
    }
    InputSection idw;
    idw.stationLine = model.dir.path() + "/five.txt";
    idw.maxDistance = 8000;
    InputSection aniso = idw;
    aniso.slope = -20;
    aniso.ratio = 0.6;
    aniso.idwWeight = 1.5;
    InputSection lapse = idw;
    lapse.method = 12;
    lapse.methodLine = "-0.006 800 0.002";
    for (const InputSection& s : {idw, aniso, lapse}) {
        std::vector<std::vector<double>> results;
        for (int threads : {1, 8, 3}) {
            omp_set_num_threads(threads);
            int error = 0;
            auto m = model.Build(s.Text(), s.name, error);
            ASSERT_TRUE(m) << model.TakeConsole();
            m->SetSearchWarnings(0);
            int64_t h, d, mo, y;
            m->GetCurrentDate(h, d, mo, y);
            m->InterpolateStep(h, d, mo, y);
            std::vector<double> values;
            for (int r = 1; r <= 30; ++r) {
                for (int c = 1; c <= 40; ++c) values.push_back(m->ResultGrid[r][c]);
            }
            results.push_back(values);
            m->DeleteModule();
        }
        EXPECT_EQ(results[0], results[1]) << s.method;
        EXPECT_EQ(results[0], results[2]) << s.method;
    }
    omp_set_num_threads(omp_get_num_procs());
}

TEST_F(MeteoIntTest, RadiusIsSquaredWheneverDistancesAre) {
    // Weight 2.0005 works on squared distances, so the radius 1200 m must be
    // squared too: the outer cells (500 m from a station) are found, the
    // middle one (1500 m) is not, and the step ends the run naming the
    // radius as given.
    InputSection s;
    s.idwWeight = 2.0005;
    s.maxDistance = 1200;
    auto m = Build(s);
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->MaxDistance, 1200.0 * 1200.0);
    EXPECT_THROW(Step(*m), int);
    const double w500 = 1.0 / 250000.0;
    EXPECT_DOUBLE_EQ(m->ResultGrid[1][1], 10 * w500 / w500);
    EXPECT_DOUBLE_EQ(m->ResultGrid[1][3], 20.0);
    EXPECT_EQ(model.Count(kLevelFatal, "at column 2, row 1 (x=1500, y=500): no valid station "
                                       "within the search radius of 1200 m"),
              1)
        << model.Text(kLevelFatal);
    m->DeleteModule();
}

TEST_F(MeteoIntTest, PointValueIsPostProcessedExceptTheMarker) {
    InputSection s;
    s.method = 12;
    s.methodLine = "-0.005";
    s.scaling = 2;
    s.upperLimit = 25;
    s.upperReplacement = 25;
    auto m = Build(s);
    ASSERT_TRUE(m);
    std::vector<double> scratch(3);
    // Nearest is station 1 (10 at 400 m): 1000 m higher gives 5, scaled 10.
    EXPECT_DOUBLE_EQ(m->PointValue(scratch.data(), -400, 0, 1400), 10.0);
    // Station 2 (20 at 800 m) at its own altitude: 40 after scaling, above
    // the upper limit 25.
    EXPECT_DOUBLE_EQ(m->PointValue(scratch.data(), 2500, 0, 800), 25.0);
    // A day without data: the marker comes back as it is.
    m->ReadNextRows();
    EXPECT_EQ(m->PointValue(scratch.data(), 0, 0, 500), -9999.0);
    m->DeleteModule();
}

TEST_F(MeteoIntTest, ResponseUnitsTakeTheirMasterCellsValue) {
    // Units: cells 1 and 2 form unit 1 with its master in cell 1; cell 3 is unit 2.
    double** units = model.AddGrid("HydrologicResponseUnits", 1);
    double** masters = model.AddGrid("MasterHydrologicResponseUnits", 1);
    units[1][3] = 2;
    masters[1][2] = -9999;
    masters[1][3] = 2;
    InputSection s;
    s.method = 4;
    auto m = Build(s);
    ASSERT_TRUE(m);
    Step(*m);
    // Nearest station: 10, 20, 20; cell 2 takes cell 1's value.
    EXPECT_EQ(Row(*m), (std::vector<double>{10, 10, 20}));
    m->DeleteModule();
}

TEST_F(MeteoIntTest, ZoneStatisticTakesTheCellsMean) {
    // Statcode 2001: every zone, then the total, one row per step.  The cells
    // at 0, 1000 and 2000 m weigh the stations (10 at -500 m, 20 at 2500 m)
    // 25 : 1, 1 : 1 and 1 : 25: 270 / 26, 15 and 510 / 26, scaled by 2; their
    // mean is 2 x 45 / 3 = 30.
    InputSection s;
    s.maxDistance = 3000;
    s.scaling = 2;
    s.statLine = "stat_temperature.txt 2001";
    auto m = Build(s);
    ASSERT_TRUE(m);
    Step(*m);
    m->ReadNextRows();  // a day without any valid value: the values stay
    Step(*m);
    m->FlushStatistics();
    m->DeleteModule();

    std::ifstream in(model.dir.File("stat_temperature.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"1\"\ttot_average");
    EXPECT_EQ(lines[1].rfind("temperature interpolated with idw from ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("maxentf =     3000"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 10), "_submodel:");
    EXPECT_EQ(lines[2], "--\t--\t--\t--\t1.0000000\t1.0000");
    EXPECT_EQ(lines[3], "2012\t 1\t 1\t24\t30.000\t30.000");
    EXPECT_EQ(lines[4], "2012\t 1\t 2\t24\t30.000\t30.000");
}
