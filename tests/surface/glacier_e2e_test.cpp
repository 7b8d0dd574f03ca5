// End-to-end test of the glacier part of the snow model: the built program
// runs the small basin of the snow tests with a dynamic glacier on two cells
// and writes the ice melt grid and the glacier statistics per subbasin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/app_test_util.h"
#include "glacierfixture.h"
#include "snowbasin.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

std::string Fixed5(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", v);
    return text;
}

// Glacier 1 covers cell (1, 1) wholly and 30 % of cell (1, 2); both lie in
// subbasin 1 with the ice-free cell (2, 1).  Two days at 5 degrees C without
// precipitation; method 11, DDFice 6: 30 mm of ice melt per day on the
// glacier part of both cells, no firn (firn_base 5000 m above the cells).
void GlacierBasin(AppModel& model, const glaciertest::IceFirnSection& ice) {
    snowtest::SnowSection snow;
    snowtest::Basin(model, snow, {5, 5}, {0, 0});
    snowtest::GlacierGrids(model, {{1, 0.3, 0}, {0, 0, -9999}}, {{1, 1, -1}, {-1, -1, -9999}},
                           ice.Text());
}

TEST(GlacierProgram, IceMeltAndGlacierRunoffThroughTheProgram) {
    AppModel model;
    glaciertest::IceFirnSection ice;
    ice.firnLine = "3 5000 0.05";
    ice.statLine = " 2001";
    ice.writecode = 2;
    GlacierBasin(model, ice);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;

    // the melt grid of both days
    for (const char* date : {"_20200101.024", "_20200102.024"}) {
        const auto melt = apptest::ReadAsciiGrid(model.Path(std::string("ice") + date));
        ASSERT_EQ(melt.size(), 2u) << date;
        EXPECT_NEAR(melt[0][0], 30, 1e-4);
        EXPECT_NEAR(melt[0][1], 30, 1e-4);
        EXPECT_NEAR(melt[0][2], 0, 1e-4);
    }
    // subbasin 1: (30 * 1 + 30 * 0.3 + 0) / 3 cells = 13 mm of ice melt
    const std::string qice = apptest::ReadFile(model.Path("qice.txt"));
    EXPECT_NE(qice.find("glacier_melt_from_ice_areas___submodel:snow_model"), std::string::npos);
    EXPECT_NE(qice.find("2020\t 1\t 1\t24\t13.00000\t0.00000"), std::string::npos) << qice;
    // the storage (kice = 2) over the glacierized share Y = 1.3 / 3 of the
    // subbasin: inflow 13 / Y = 30, day 1 Q = (1 - e^-0.5) * 30, day 2
    // Q = Q1 e^-0.5 + (1 - e^-0.5) * 30; runoff Q * Y
    const double a = std::exp(-0.5), Y = 1.3 / 3;
    const double q1 = (1 - a) * 30, q2 = q1 * a + (1 - a) * 30;
    const std::string qglac = apptest::ReadFile(model.Path("glac.txt"));
    EXPECT_NE(qglac.find("2020\t 1\t 1\t24\t" + Fixed5(q1 * Y) + "\t0.00000"), std::string::npos)
        << qglac;
    EXPECT_NE(qglac.find("2020\t 1\t 2\t24\t" + Fixed5(q2 * Y) + "\t0.00000"), std::string::npos)
        << qglac;
}

TEST(GlacierProgram, AGlacierMethodOutsideTheListEndsTheRun) {
    AppModel model;
    glaciertest::IceFirnSection ice;
    ice.method = 10;
    GlacierBasin(model, ice);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 80) << run.console;
    EXPECT_TRUE(apptest::InOrder(
        run.console, {"Method for glacier melt must be 1(resp 11 for dynamic model; t-index)\n"
                      " or 2 (resp. 12 for dynamic model; t-index with correction by radiation)",
                      "Exception 80 caught at top level!"}))
        << run.console;
}

}  // namespace
