// End-to-end tests of cells without a station in the search radius: the
// run ends instead of handing -9999, or a limit's replacement in its place,
// to the process models.  The search radius and the IDW exponent are refused where they
// cannot give a weighting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// The settings every section shares in InputSectionText, and the ones put in
// their place: IDW exponent, search radius and lower limit (replacement -100).
const std::string kSharedSettings = "\n9998\n2.0\n0.0\n50000\n0.0\n1.0\n-100\n-100\n";

std::string IdwSection(const std::string& weight, const std::string& radius,
                       const std::string& lowerLimit) {
    std::string text = apptest::InputSectionText(1, "stations.txt", "none", "result.asc", 2);
    const size_t at = text.find(kSharedSettings);
    if (at == std::string::npos) return text;
    return text.replace(at, kSharedSettings.size(),
                        "\n9998\n" + weight + "\n0.0\n" + radius + "\n0.0\n1.0\n" + lowerLimit +
                            "\n-100\n");
}

// The default 3 x 2 basin (lower-left corners x = 600000, 600100, 600200;
// y = 200100 in row 1, 200000 in row 2; row 2, column 3 outside) and one
// station at (600150, 200100) with 5 on 1 January 2020; warnings on.  The
// station lies 150, 50 and 50 m from the cells of row 1 and 180 and 112 m
// from those of row 2.
void OneStation(AppModel& model, const std::string& section) {
    model.Set("output_interval", "24\n1\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "temperature\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n1\n1\n2020\n");
    model.Set("temperature", section);
    apptest::WriteText(model.Path("stations.txt"),
                       "one station\nYY MM DD HH 500\nYY MM DD HH 600150\nYY MM DD HH 200100\n"
                       "free line\n2020 1 1 24 5\n");
}

std::string NoStation(const std::string& x, const std::string& y) {
    // the console drops the level word "WARNING: "; one blank stays
    return " at x=" + x + ", y=" + y + " no station within the specified search radius!";
}

TEST(MissingValue, CellWithoutStationEndsTheRunDespiteTheReplacement) {
    // Radius 100 m: the cells 150, 180 and 112 m away have no station.  The
    // marker -9999 lies below the lower limit -100, but the replacement -100
    // stands in for values beyond the limit, not for a missing one: the run
    // ends at the first step, after the warnings of the cells in row order.
    AppModel model;
    OneStation(model, IdwSection("2.0", "100", "-100"));
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 17) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {NoStation("600000", "200100") +
                             " (temperature: 3 cells in 1 step from 1.1.2020 24. h to 1.1.2020 "
                             "24. h, up to 3 in a step; x and y name the first)",
                         "no value of temperature on 1.1.2020 24. h at column 1, row 1 "
                         "(x=600050, y=200150): no valid station within the search radius of "
                         "100 m: a replacement of the limits of [temperature] stands in for a "
                         "value beyond a limit, not for a value that does not exist",
                         "Exception 17 caught at top level!"}))
        << run.console;
    // one warning for the three cells
    EXPECT_EQ(apptest::Count(run.console, "no station within"), 1) << run.console;
}

TEST(MissingValue, SettingsThatCannotGiveAValueEndTheRun) {
    struct Case {
        const char* what;
        std::string weight, radius, lowerLimit;
        int status;
        std::string message;
    };
    const std::string where = ", [temperature]: ";
    const Case cases[] = {
        // -9999 would reach the process models as a temperature
        {"lower limit below the marker", "2.0", "100", "-1e6", 17,
         "no value of temperature on 1.1.2020 24. h at column 1, row 1 (x=600050, "
         "y=200150): no valid station within the search radius of 100 m"},
        {"radius 0", "2.0", "0", "-100", 17, where + "maximum distance is 0, which is not above 0"},
        {"radius -1", "2.0", "-1", "-100", 17,
         where + "maximum distance is -1, which is not above 0"},
        // far stations would outweigh near ones
        {"exponent -1", "-1", "50000", "-100", 17,
         where + "idw-weight is -1, which is not above 0"},
        {"exponent 0", "0", "50000", "-100", 17, where + "idw-weight is 0, which is not above 0"},
        // 50000^26 leaves the doubles' range as far as a radius may reach
        {"exponent above the bound", "26", "50000", "-100", 17,
         where + "idw-weight is 26, which is above 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        OneStation(model, IdwSection(c.weight, c.radius, c.lowerLimit));
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    }
}

TEST(MissingValue, TheLargestExponentStillWeighs) {
    // One station within the radius: every cell takes its value 5, whatever
    // the exponent, as long as the weights stay finite and above 0.
    AppModel model;
    OneStation(model, IdwSection("25", "50000", "-100"));
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    apptest::ExpectAsciiGrid(model.Path("result_20200101.024"), {{5, 5, 5}, {5, 5, ND}}, 1e-9,
                             run.console);
}

// A basin large enough for the threads (200 x 200 cells of 100 m, eight
// stations in its south-west corner, radius 5 km): the cells to the north-east
// have no station.  Warnings, the cell that ends the run and the status do
// not depend on the thread count.
TEST(MissingValue, SameResultForAnyThreadCount) {
    constexpr int kSide = 200;
    auto run = [&](const char* threads) {
        AppModel model;
        model.zone.assign(kSide, std::vector<double>(kSide, 1));
        model.dem.assign(kSide, std::vector<double>(kSide, 500));
        OneStation(model, IdwSection("2.0", "5000", "-100"));
        std::string x = "YY MM DD HH", y = "YY MM DD HH", z = "YY MM DD HH", v = "2020 1 1 24";
        for (int k = 0; k < 8; k++) {
            x += " " + std::to_string(600000 + 300 * k);
            y += " " + std::to_string(200000 + 200 * (k % 3));
            z += " 500";
            v += " " + std::to_string(k + 1);
        }
        apptest::WriteText(model.Path("stations.txt"),
                           "eight stations\n" + z + "\n" + x + "\n" + y + "\nfree line\n" + v + "\n");
        model.environment = {{"OMP_NUM_THREADS", threads}};
        return model.Run();
    };
    const RunResult one = run("1");
    const RunResult four = run("4");
    ASSERT_EQ(one.status, 17) << one.console.substr(0, 2000);
    EXPECT_EQ(four.status, 17);
    // one warning summing the cells, the same for any thread count
    EXPECT_EQ(apptest::Count(one.console, "no station within"), 1);
    EXPECT_EQ(apptest::Count(four.console, "no station within"), 1);
    auto warnings = [](const std::string& console) {
        std::string out;
        for (size_t at = console.find(" at x="); at != std::string::npos;
             at = console.find(" at x=", at + 1))
            out += console.substr(at, console.find('\n', at) - at) + "\n";
        return out;
    };
    EXPECT_TRUE(warnings(one.console) == warnings(four.console));
    const size_t at = one.console.find("no value of temperature");
    ASSERT_NE(at, std::string::npos) << one.console.substr(0, 2000);
    const std::string refusal = one.console.substr(at, one.console.find('\n', at) - at);
    EXPECT_NE(four.console.find(refusal), std::string::npos) << refusal;
}

}  // namespace
