// Snow evaporation and the real-evapotranspiration accounting of the
// evapotranspiration module on single cells: the demands snow evaporation
// lowers, glacier snow, the totals and glacier weights after the soil step,
// and the self-contained soil-storage alternative with its water balance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/frame_test_util.h"
#include "surface/etpfixture.h"

using etptest::EtModel;
using etptest::EtSection;

namespace {

double& At(EtModel& m, const std::string& grid, int c = 1) { return m.Grid(grid)[1][c]; }

// A HAMON module on a row of cells whose demands the tests set by hand.
verdunstungsmodellklasse* Hamon(EtModel& model, const EtSection& section = EtSection(),
                                const std::string& extra = "") {
    model.AddGrid("temperature", 10);
    model.AddLayers({{}});
    EtSection s = section;
    s.method = 2;
    int error = 0;
    verdunstungsmodellklasse* et = model.Build(s, 1440, error, 1, extra);
    EXPECT_EQ(error, 0) << model.TakeConsole();
    return et;
}

void Demand(EtModel& m, double P, double evap, int c = 1) {
    At(m, "pot_transpiration1", c) = P;
    At(m, "potential_evaporation", c) = evap;
}

TEST(SnowEvaporation, TakesTheDemandFromTheSnow) {
    struct Case {
        const char* label;
        int snowMethod;
        double storage, P, evap;
        double evrs, storageAfter, PAfter, evapAfter;
    } const cases[] = {
        // transpiration first, then soil evaporation
        {"storage 3 mm, demands 2 and 2", 1, 3, 2, 2, 3, 0, 0, 1},
        {"storage 1 mm, transpiration 2 mm", 1, 1, 2, 2, 1, 0, 1, 2},
        {"no snow", 1, 0, 2, 2, 0, 0, 2, 2},
        // energy-balance snow: no demand under snow, no snow evaporation here
        {"snow method 6", 6, 4, 2, 2, 0, 4, 0, 0},
        {"snow method 11 without snow", 11, 0, 2, 2, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EtModel model(1, 1);
        verdunstungsmodellklasse* et = Hamon(model);
        double** snow = model.AddGrid("snowstorage_solid", c.storage);
        et->SetSolidSnowStorageGrid(snow);
        et->SetSnowMethod(c.snowMethod);
        Demand(model, c.P, c.evap);
        et->ComputeSnowEvaporation(24, 1, 2, 2030);
        EXPECT_DOUBLE_EQ(At(model, "snow_evaporation"), c.evrs);
        EXPECT_DOUBLE_EQ(snow[1][1], c.storageAfter);
        EXPECT_DOUBLE_EQ(At(model, "pot_transpiration1"), c.PAfter);
        EXPECT_DOUBLE_EQ(At(model, "potential_evaporation"), c.evapAfter);
        // snow evaporated is snow taken
        EXPECT_DOUBLE_EQ(c.storage - snow[1][1], At(model, "snow_evaporation"));
    }
}

TEST(SnowEvaporation, NothingWithoutTheSnowModel) {
    EtModel model(1, 1);
    verdunstungsmodellklasse* et = Hamon(model);
    Demand(model, 2, 2);
    et->ComputeSnowEvaporation(24, 1, 2, 2030);
    EXPECT_EQ(At(model, "pot_transpiration1"), 2);
    EXPECT_EQ(At(model, "snow_evaporation"), 0);
}

// Demands 2 mm (transpiration) and 1 mm (soil) with 5 mm of glacier snow:
// with glacier share 1 only the glacier snow evaporates (3 mm, 2 mm left) and
// the demand grids stay; with share 0.4 both parts take up to the full
// demand from their own snow, and only the part without glacier lowers the
// demand grids.  Without the glacier snow grids only that part is computed.
TEST(SnowEvaporation, GlacierSnow) {
    struct Case {
        double share;
        bool glacierGrids;
        double evrs, storageAfter, glacierEvrs, glacierAfter, PAfter, evapAfter;
    } const cases[] = {
        {1.0, true, 0, 4, 3, 2, 2, 1},
        {0.4, true, 3, 1, 3, 2, 0, 0},
        {0.4, false, 3, 1, 0, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.share << " " << c.glacierGrids);
        EtModel model(1, 1);
        model.AddGrid("GlacierizedCells", c.share);
        verdunstungsmodellklasse* et = Hamon(model);
        double** snow = model.AddGrid("snowstorage_solid", 4);
        double** glacierEvrs = nullptr;
        double** glacierSnow = nullptr;
        if (c.glacierGrids) {
            glacierEvrs = model.AddGrid("SnowEvaporation_onGlacier", 7);
            model.AddGrid("TotalSnowStorage_onGlacier", 5);
            glacierSnow = model.AddGrid("SolidSnowStorage_onGlacier", 5);
        }
        et->SetSolidSnowStorageGrid(snow);
        Demand(model, 2, 1);
        et->ComputeSnowEvaporation(24, 1, 2, 2030);
        EXPECT_DOUBLE_EQ(At(model, "snow_evaporation"), c.evrs);
        EXPECT_DOUBLE_EQ(snow[1][1], c.storageAfter);
        EXPECT_DOUBLE_EQ(At(model, "pot_transpiration1"), c.PAfter);
        EXPECT_DOUBLE_EQ(At(model, "potential_evaporation"), c.evapAfter);
        if (c.glacierGrids) {
            EXPECT_DOUBLE_EQ(glacierEvrs[1][1], c.glacierEvrs);
            EXPECT_DOUBLE_EQ(glacierSnow[1][1], c.glacierAfter);
        }
    }
}

// After the soil step, one layer: with interception on, layer 0 becomes
// interception 0.5 + snow 0.25 + soil 1 + transpiration 2 = 3.75 whatever it
// held; with interception off, what it held (9) plus the snow 0.25.
TEST(RealEvapotranspiration, TotalOfLayerZero) {
    for (const bool interceptionOn : {true, false}) {
        SCOPED_TRACE(interceptionOn);
        EtModel model(1, 1);
        if (interceptionOn) model.AddGrid("interception_evaporation0", 0.5);
        verdunstungsmodellklasse* et = Hamon(model);
        et->StartRealETStep(24, 1, 7, 2030);
        EXPECT_EQ(et->InterceptionGridBound, interceptionOn ? 1 : 0);
        At(model, "real_transpiration0") = 9;
        At(model, "real_transpiration1") = 2;
        At(model, "real_evaporation") = 1;
        At(model, "snow_evaporation") = 0.25;
        et->RealETSubStep(24, 1, 7, 2030);
        et->FinishRealETStep(24, 1, 7, 2030);
        EXPECT_DOUBLE_EQ(At(model, "real_transpiration0"), interceptionOn ? 3.75 : 9.25);
    }
}

// Glacier share 0.25, transpiration 2 mm, soil 1 mm, interception 0.5 mm,
// snow 0.2 mm, glacier snow 0.4 mm; the one-cell zone means of the step:
//   layer 1: (2 x 0.75 + 0 x 0.25) / (0.75 + 0.25) = 1.5
//   layer 0: total 3.7 x 0.75 + 0.25 x 0.4 = 2.875, weight 1
//   soil:    (1 x 0.75 + 0) / 1 = 0.75
TEST(RealEvapotranspiration, GlacierWeightsOfTheStatistics) {
    EtModel model(1, 1);
    model.AddGrid("GlacierizedCells", 0.25);
    model.AddGrid("interception_evaporation0", 0.5);
    EtSection s;
    s.etrStat = "etr.stat 2001";
    verdunstungsmodellklasse* et = Hamon(model, s);
    double** snow = model.AddGrid("snowstorage_solid", 0);
    model.AddGrid("SnowEvaporation_onGlacier", 0);
    model.AddGrid("TotalSnowStorage_onGlacier", 0);
    model.AddGrid("SolidSnowStorage_onGlacier", 0);
    et->SetSolidSnowStorageGrid(snow);
    et->ComputeSnowEvaporation(24, 1, 7, 2030);   // binds the glacier snow grids
    At(model, "SnowEvaporation_onGlacier") = 0.4;
    et->StartRealETStep(24, 1, 7, 2030);
    At(model, "real_transpiration1") = 2;
    At(model, "real_evaporation") = 1;
    At(model, "snow_evaporation") = 0.2;
    et->FinishRealETStep(24, 1, 7, 2030);
    et->FlushStatistics();
    const auto layer0 = frametest::SplitLines(frametest::ReadFile(model.dir.File("etr.stat")));
    const auto layer1 =
        frametest::SplitLines(frametest::ReadFile(model.dir.File("etr_Layer_1.stat")));
    ASSERT_EQ(layer0.size(), 4u);
    ASSERT_EQ(layer1.size(), 4u);
    EXPECT_EQ(layer0[3], "2030\t 7\t 1\t24\t2.87500\t2.87500");
    EXPECT_EQ(layer1[3], "2030\t 7\t 1\t24\t1.50000\t1.50000");
}

// The alternative without the soil model, one layer, capacity 100 mm:
//   relative fill 0.3, demand 2 mm: 2 x 0.3 / 0.6 = 1 mm; the fill drops by 0.01
//   relative fill 0.005 (0.5 mm there): 2 x 0.005 / 0.6 = 0.0166667 mm
//     transpire, fill 0.0048333; the soil evaporation of 0.5 mm gets the
//     0.4833333 mm left, fill 0
//   capacity 0: no soil water, nothing is taken and nothing divided
//   a lake cell with 3 mm of ponding water: 2 mm from the lake, 1 mm left,
//     demand 0, no soil evaporation
TEST(RealEvapotranspiration, FromTheRelativeSoilStorage) {
    struct Case {
        const char* label;
        double fill, capacity, pond;
        double etr, evar, fillAfter, pondAfter;
    } const cases[] = {
        {"relative fill 0.3", 0.3, 100, 0, 1, 0.5, 0.3 - 0.015, 0},
        {"nearly dry", 0.005, 100, 0, 0.0166667, 0.4833333, 0, 0},
        {"no capacity", 0.4, 0, 0, 0, 0, 0.4, 0},
        {"lake", 0.5, 100, 3, 2, 0, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EtModel model(1, 1);
        double** fill = model.AddGrid("soil_storage", c.fill);
        model.AddGrid("available_soil_moisture", c.capacity);
        model.AddGrid("lake_codes", c.pond > 0 ? 1 : -9999);
        double** pond = model.AddGrid("ponding_storage", c.pond);
        verdunstungsmodellklasse* et =
            Hamon(model, EtSection(), "[lake_model]\n1\n1\n0.08\n0.001\n");
        et->LinkSoilMoistureGrids();
        et->ReadLakeModel("[lake_model]");
        Demand(model, 2, 0.5);
        At(model, "real_evaporation") = 0;
        et->ComputeRealET(24, 1, 7, 2030);
        EXPECT_NEAR(At(model, "real_transpiration1"), c.etr, 1e-7);
        EXPECT_NEAR(At(model, "real_evaporation"), c.evar, 1e-7);
        EXPECT_NEAR(fill[1][1], c.fillAfter, 1e-12);
        EXPECT_NEAR(pond[1][1], c.pondAfter, 1e-12);
        EXPECT_NEAR(At(model, "real_transpiration0"), c.etr + c.evar, 1e-12);
    }
}

// Over 30 steps the soil loses exactly what transpires and evaporates.
TEST(RealEvapotranspiration, SoilWaterBalanceOverManySteps) {
    EtModel model(3, 1);
    double** fill = model.AddGrid("soil_storage", 0.8);
    double** capacity = model.AddGrid("available_soil_moisture", 60);
    capacity[1][3] = 0;
    verdunstungsmodellklasse* et = Hamon(model);
    et->LinkSoilMoistureGrids();
    std::vector<double> out(4, 0), start(4, 0);
    for (int c = 1; c <= 3; c++) start[c] = fill[1][c] * capacity[1][c];
    for (int s = 1; s <= 30; s++) {
        for (int c = 1; c <= 3; c++) {
            // the potential step starts the real values of every step at 0
            Demand(model, 1.5 + 0.1 * (s % 3), 0.7, c);
            At(model, "real_evaporation", c) = 0;
            At(model, "real_transpiration1", c) = 0;
        }
        et->ComputeRealET(24, s, 7, 2030);
        for (int c = 1; c <= 3; c++)
            out[c] += At(model, "real_transpiration1", c) + At(model, "real_evaporation", c);
    }
    for (int c = 1; c <= 3; c++) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(start[c] - fill[1][c] * capacity[1][c], out[c], 1e-9);
        EXPECT_GE(fill[1][c], 0);
    }
    EXPECT_GT(out[1], 30);   // the soil dried out on the way
    EXPECT_EQ(out[3], 0);    // no capacity: no soil water
}

}  // namespace
