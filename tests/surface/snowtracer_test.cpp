// Tracers carried by the snow cover, and the hydrologic response units whose
// member cells take the state of their master cell.
#include <gtest/gtest.h>

#include "frame/tracerlist.h"
#include "setup/hru.h"
#include "snowfixture.h"

using snowtest::SnowModel;
using snowtest::SnowSection;

namespace {

// Two tracers on one cell, method 1, 720-minute steps (melt 4 (T - 0) / 2):
// tracer 1 evaporates (its storage is a concentration), tracer 2 does not
// (its storage is a mass, max_conc 100).
TEST(SnowTracers, ConcentrationAndMassFollowTheWater) {
    SnowModel model(1, 1);
    double** input1 = model.AddGrid("concflux_tracer_1_input", 2);
    double** input2 = model.AddGrid("concflux_tracer_2_input", 2);
    SnowSection section;
    section.timeStep = 720;
    int error = 0;
    schneemodellklasse* snow = model.Build(section.Text(), error);
    ASSERT_EQ(error, 0);
    testutil::TracerList tracers({"aaa", "bbb"}, "", "sta", "grd");
    for (int i = 1; i <= 2; i++) {
        tracers[i].evaporating = i == 1 ? 1 : 0;
        tracers[i].max_conc = 100;
    }
    snow->InitTracers(error, 2, tracers.table(), model.registry, kStatRegistryCount);
    ASSERT_EQ(error, 0);
    double** stored1 = model.Grid("concstor_tracer_1_snow_model");
    double** stored2 = model.Grid("concstor_tracer_2_snow_model");
    double** flux1 = model.Grid("concflux_tracer_1_snow_model");
    double** flux2 = model.Grid("concflux_tracer_2_snow_model");
    ASSERT_TRUE(stored1 && stored2 && flux1 && flux2);

    // 1. rain of 4 mm at concentration 2 on bare ground passes through:
    // concentration 2; mass 8 leaves with the 4 mm (flux concentration 2)
    model.temperature[1][1] = 5;
    model.precipitation[1][1] = 4;
    snow->RunTimeStep(12, 1, 1, 2021);
    EXPECT_DOUBLE_EQ(stored1[1][1], 2);
    EXPECT_DOUBLE_EQ(flux1[1][1], 2);
    EXPECT_DOUBLE_EQ(stored2[1][1], 0);
    EXPECT_DOUBLE_EQ(flux2[1][1], 2);

    // 2. 10 mm snow at concentration 1: concentration (2 * 0 + 1 * 10) / 10;
    // mass 10 stays in the pack, nothing leaves
    model.temperature[1][1] = -5;
    model.precipitation[1][1] = 10;
    input1[1][1] = input2[1][1] = 1;
    snow->RunTimeStep(24, 1, 1, 2021);
    EXPECT_DOUBLE_EQ(stored1[1][1], 1);
    EXPECT_DOUBLE_EQ(stored2[1][1], 10);
    EXPECT_DOUBLE_EQ(flux2[1][1], 0);

    // 3. the whole pack melts (melt 10): the mass leaves with the 10 mm
    model.temperature[1][1] = 5;
    model.precipitation[1][1] = 0;
    snow->RunTimeStep(12, 2, 1, 2021);
    EXPECT_DOUBLE_EQ(model.Grid("snowcover_outflow")[1][1], 10);
    EXPECT_DOUBLE_EQ(stored2[1][1], 0);
    EXPECT_DOUBLE_EQ(flux2[1][1], 1);
    EXPECT_DOUBLE_EQ(flux1[1][1], 1);

    snow->ClearTracers();
}

// Units: cell (1, 1) is the master of unit 1 with member (1, 2); cell (1, 3)
// is unit 2 alone.  The member takes its master's snow although its own
// weather would give rain, and no snow slides in this mode.
TEST(SnowTracers, ResponseUnitMembersTakeTheirMastersState) {
    SnowModel model(3, 1);
    double** units = model.AddGrid("HydrologicResponseUnits", 1);
    double** masters = model.AddGrid("MasterHydrologicResponseUnits", 1);
    units[1][3] = 2;
    masters[1][2] = -9999;
    for (int k = 1; k <= 4; k++)
        model.AddGrid(("slidefraction" + std::to_string(k)).c_str(), 1);
    model.AddGrid("slope_angle", 60);
    HRU list[3] = {};
    list[1].number = 1;
    list[1].row = 1;
    list[1].col = 1;
    list[2].number = 2;
    list[2].row = 1;
    list[2].col = 3;
    model.hrus = list;
    SnowSection section;
    section.method = 8;
    int error = 0;
    schneemodellklasse* snow = model.Build(section.Text(), error);
    ASSERT_EQ(error, 0) << model.TakeConsole();
    for (int c = 1; c <= 3; c++) {
        model.temperature[1][c] = c == 2 ? 10 : -5;
        model.Grid("temperature_night")[1][c] = model.temperature[1][c];
        model.precipitation[1][c] = 10 * c;
    }
    snow->RunTimeStep(24, 5, 1, 2021);
    double** solid = model.Grid("snowstorage_solid");
    EXPECT_DOUBLE_EQ(solid[1][1], 10);
    EXPECT_DOUBLE_EQ(solid[1][2], 10);   // the master's, not its own 20 mm of rain
    EXPECT_DOUBLE_EQ(solid[1][3], 30);
    EXPECT_DOUBLE_EQ(model.Grid("snowcover_outflow")[1][2], 0);
    EXPECT_DOUBLE_EQ(model.Grid("input_mass")[1][1], 0);
}

}  // namespace
