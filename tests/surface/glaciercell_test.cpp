// Glacier cells in the snow step: ice and firn melt of one cell by hand, the
// linear storages' outflow, the share of the glacier runoff, the firn layers,
// the glacier part's evaporation and the date of the yearly update.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "glacierfixture.h"
#include "snowfixture.h"

using glaciertest::IceFirnSection;
using snowtest::SnowModel;
using snowtest::SnowSection;

namespace {

// One glacier cell (1, 1) with share g beside an ice-free cell (1, 2), both
// in subbasin 1; daily steps.
struct OneGlacierCell {
    SnowModel model{2, 1};
    double** glacier;
    double** codes;
    double** radiation;
    double** debris = nullptr;
    std::vector<double> qg = std::vector<double>(2, 0.0);
    double* qgRows[1] = {nullptr};
    schneemodellklasse* snow = nullptr;

    OneGlacierCell(double g, bool withDebris = false) {
        glacier = model.AddGrid("GlacierizedCells", 0);
        codes = model.AddGrid("GlacierCodes", -9999);
        radiation = model.AddGrid("global_radiation", 150);
        model.AddGrid("snow_evaporation", 0);
        model.AddGrid("air_humidity", 0.7);
        model.AddGrid("cloudiness", 0.5);
        model.AddGrid("AspectCorrectedGlobalRadiation", 2500);
        if (withDebris) debris = model.AddGrid("debris_on_glaciers", 0.5);
        glacier[1][1] = g;
        codes[1][1] = 1;
    }
    void Build(IceFirnSection ice, int snowMethod = 1, bool singleCell = false) {
        if (singleCell) model.zoneGrid[1][2] = -9999, model.Grid("zonegrid_soilmodel")[1][2] = -9999;
        SnowSection section;
        section.method = snowMethod;
        int error = 0;
        snow = model.Build(section.Text(), error, ice.Text());
        ASSERT_EQ(error, 0) << model.TakeConsole();
        qgRows[0] = qg.data();
        snow->Qg = qgRows;
    }
    // One daily step on 21 March (day 80: the seasonal factors at their mean).
    void Step(double T, double P = 0) {
        for (int c = 1; c <= 2; c++) {
            model.temperature[1][c] = T;
            model.Grid("temperature_night")[1][c] = T;
            model.precipitation[1][c] = P;
        }
        snow->RunTimeStep(24, 21, 3, 2021);
    }
    ~OneGlacierCell() {
        if (snow) snow->Qg = nullptr;
    }
};

// No firn: firn_base above the cell (elevation 500 m).
IceFirnSection NoFirn(int method) {
    IceFirnSection ice;
    ice.method = method;
    ice.firnLine = "3 5000 0.05";
    ice.debrisScaling = 1.2;
    return ice;
}

TEST(GlacierCell, IceMeltOfABareGlacierByHand) {
    // T = 5, T0 = 0, one step per day, F = 0 (no snow on the glacier part).
    // Method 11: DDFice * 5 = 6 * 5 = 30 mm; with debris 0.5 and scaling 1.2: 0.6 * 30 = 18.
    // Method 12: (MF + Aice * R) * 5 with Aice on day 80 the mean (0.01 + 0.03) / 2 = 0.02:
    //            (2 + 0.02 * 150) * 5 = 25 mm; with debris 0.6 * 25 = 15.
    struct Case {
        int method;
        bool debris;
        double expected;
    };
    for (const Case k : {Case{11, false, 30}, Case{11, true, 18}, Case{12, false, 25},
                         Case{12, true, 15}, Case{13, false, 25}}) {
        SCOPED_TRACE(std::to_string(k.method) + (k.debris ? " debris" : ""));
        OneGlacierCell cell(1.0, k.debris);
        // debris needs the scaling to matter; without debris the scaling is the factor alone
        IceFirnSection ice = NoFirn(k.method);
        if (!k.debris) ice.debrisScaling = 1;
        cell.Build(ice, k.method == 13 ? 2 : 1);
        cell.Step(5);
        EXPECT_NEAR(cell.snow->meltFromIce[1][1], k.expected, 1e-9);
        EXPECT_EQ(cell.snow->meltFromFirn[1][1], 0);
        EXPECT_EQ(cell.snow->meltFromIce[1][2], 0);
    }
}

TEST(GlacierCell, SnowMeltOnTheGlacierPartReducesTheIceMelt) {
    // 3 mm of snow on the glacier part melt first (DDFsnow * 5 = 20 > 3): F = 3,
    // ice melt 30 - 3 = 27; the part without glacier has no snow (its total was 0).
    OneGlacierCell cell(1.0);
    IceFirnSection ice = NoFirn(11);
    ice.debrisScaling = 1;
    cell.Build(ice);
    cell.snow->solidStorageOnGlacier[1][1] = 3;
    cell.snow->totalStorageOnGlacier[1][1] = 3;
    cell.Step(5);
    EXPECT_NEAR(cell.snow->meltFromIce[1][1], 27, 1e-9);
    EXPECT_NEAR(cell.snow->snowMeltOnGlacier[1][1], 3, 1e-9);
    EXPECT_EQ(cell.snow->solidStorageOnGlacier[1][1], 0);
}

TEST(GlacierCell, FirnLayersMeltYoungestFirstAndTheRestMeltsIceOnce) {
    // Layers 10, 5, 0 mm; J = DDFfirn * 5 / 1.
    struct Case {
        double DDFfirn;
        double firnMelt, iceMelt, level1, level2, level3;
    };
    // J = 12: level 1 gives 10, level 2 gives 2 (3 left), no ice.
    // J = 20: all 15 mm of firn, the remaining 5 mm melt ice (counted once).
    for (const Case k : {Case{2.4, 12, 0, 0, 3, 0}, Case{4, 15, 5, 0, 0, 0}}) {
        SCOPED_TRACE(k.DDFfirn);
        OneGlacierCell cell(1.0);
        IceFirnSection ice;
        ice.method = 11;
        ice.DDFfirn = k.DDFfirn;
        ice.firnLine = "3 0 0.01";
        cell.Build(ice);
        double* levels = cell.snow->firnStack[1][1];
        levels[1] = 10, levels[2] = 5, levels[3] = 0, levels[0] = 15;
        cell.snow->firnWE[1][1] = 15;
        cell.Step(5);
        EXPECT_NEAR(cell.snow->meltFromFirn[1][1], k.firnMelt, 1e-9);
        EXPECT_NEAR(cell.snow->meltFromIce[1][1], k.iceMelt, 1e-9);
        EXPECT_NEAR(levels[1], k.level1, 1e-9);
        EXPECT_NEAR(levels[2], k.level2, 1e-9);
        EXPECT_NEAR(levels[3], k.level3, 1e-9);
        EXPECT_NEAR(levels[0], k.level1 + k.level2 + k.level3, 1e-9);
        EXPECT_NEAR(cell.snow->firnWE[1][1], levels[0], 1e-9);
        // the mass balance lost exactly what melted
        EXPECT_NEAR(cell.snow->glacierMassBalance[1][1], -(k.firnMelt + k.iceMelt), 1e-9);
    }
}

TEST(GlacierCell, LinearStoragesAfterOneAndTwoSteps) {
    // Glacier cell g = 1 beside an ice-free cell: Y = 0.5.  Ice melt 30 mm
    // (method 11), subbasin mean 15, per glacier area 15 / 0.5 = 30.
    // kice = 1: step 1 Q = (1 - e^-1) * 30 = 18.9636, runoff Q * Y = 9.4818;
    // step 2 without melt: Q = 18.9636 * e^-1 = 6.9764, runoff 3.4882.
    OneGlacierCell cell(1.0);
    IceFirnSection ice = NoFirn(11);
    ice.kice = 1;
    ice.debrisScaling = 1;
    cell.Build(ice);
    cell.Step(5);
    const double q1 = (1 - std::exp(-1.0)) * 30;
    EXPECT_NEAR(cell.snow->qiceStorage[1], q1, 1e-9);
    EXPECT_NEAR(cell.qg[1], q1 * 0.5, 1e-9);
    cell.Step(-5);
    EXPECT_NEAR(cell.snow->qiceStorage[1], q1 * std::exp(-1.0), 1e-9);
    EXPECT_NEAR(cell.qg[1], q1 * std::exp(-1.0) * 0.5, 1e-9);
}

TEST(GlacierCell, ACellWithThirtyPercentGlacierDeliversThirtyPercentOfTheMelt) {
    // A subbasin of one cell with g = 0.3 and an immediate storage (k = 0):
    // the ice melt of 30 mm over the glacier part is 9 mm over the cell.
    OneGlacierCell cell(0.3);
    IceFirnSection ice = NoFirn(11);
    ice.kice = 0;
    ice.debrisScaling = 1;
    cell.Build(ice, 1, true);
    cell.Step(5);
    EXPECT_NEAR(cell.snow->meltFromIce[1][1], 30, 1e-9);
    EXPECT_NEAR(cell.qg[1], 9, 1e-9);
}

TEST(GlacierCell, StoragesOfAVanishedGlacierDrainInsteadOfVanishing) {
    OneGlacierCell cell(1.0);
    IceFirnSection ice = NoFirn(11);
    ice.kice = 1;
    ice.debrisScaling = 1;
    cell.Build(ice);
    cell.Step(5);
    const double q1 = cell.snow->qiceStorage[1];
    // the glacier is gone (as after a yearly update): Y = 0
    cell.glacier[1][1] = 0;
    cell.snow->subbasinGlacierShares[1].glacierCells = 0;
    cell.snow->subbasinGlacierShares[1].openCells = 2;
    cell.Step(-5);
    // the storage drains with input 0 by its own constant, over the share it held
    EXPECT_NEAR(cell.snow->qiceStorage[1], q1 * std::exp(-1.0), 1e-9);
    EXPECT_NEAR(cell.qg[1], q1 * std::exp(-1.0) * 0.5, 1e-9);
    EXPECT_GT(cell.qg[1], 0);
}

TEST(GlacierCell, BothPartsReceiveTheWholeSnowfall) {
    // g = 0.3, method 11, 10 mm at a temperature below T0R - transzone.
    OneGlacierCell cell(0.3);
    cell.Build(NoFirn(11));
    cell.Step(-5, 10);
    EXPECT_NEAR(cell.snow->solidStorage[1][1], 10, 1e-12);
    EXPECT_NEAR(cell.snow->solidStorageOnGlacier[1][1], 10, 1e-12);
    EXPECT_NEAR(cell.snow->glacierMassBalance[1][1], 10, 1e-12);
}

TEST(GlacierCell, GlacierEvaporationIsResetEveryStep) {
    // Method 13 with the energy balance: a glacier part without snow computes
    // no evaporation, and an old value neither stays nor counts in the balance.
    OneGlacierCell cell(1.0);
    cell.Build(NoFirn(13), 5);
    cell.snow->snowEvaporationOnGlacier[1][1] = 7;
    cell.Step(5);
    EXPECT_EQ(cell.snow->snowEvaporationOnGlacier[1][1], 0);
    EXPECT_NEAR(cell.snow->glacierMassBalance[1][1], -cell.snow->meltFromIce[1][1], 1e-9);
}

TEST(GlacierCell, TheYearlyUpdateRunsOnTheLastStepOfTheEvaluationDay) {
    OneGlacierCell cell(1.0);
    cell.Build(NoFirn(11));
    schneemodellklasse& snow = *cell.snow;
    // (rows of a day, step minutes, the hours at which the update is due)
    struct Case {
        const char* label;
        std::vector<int> hours;
        double minutes;
        int dueHour;
    };
    std::vector<int> ends, starts;
    for (int h = 1; h <= 24; h++) ends.push_back(h);
    for (int h = 0; h <= 23; h++) starts.push_back(h);
    const Case cases[] = {
        {"daily, stamped 24", {24}, 1440, 24},
        {"daily, stamped 0", {0}, 1440, 0},
        {"hourly, stamped 1..24", ends, 60, 24},
        {"hourly, stamped 0..23", starts, 60, 23},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        snow.timeStepMinutes = k.minutes;
        snow.hourZeroSeen = false;
        snow.lastGlacierUpdateKey = -1;
        std::vector<int> due;
        for (int day : {29, 30})
            for (int h : k.hours)
                if (snow.GlacierUpdateDue(h, day, 9, 2021)) due.push_back(day * 100 + h);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(due[0], 3000 + k.dueHour);
    }
}

TEST(GlacierCell, PermafrostThawDepthIsAPositiveDepth) {
    // Snow-free days d: thaw depth = coefficient * sqrt(d), positive metres
    // below the surface, and the root depth of layer 1 is limited to it.
    SnowModel model(1, 1);
    model.AddGrid("ThawCoeffPermaFrost", 0.2);
    double** thaw = model.AddGrid("PermafrostThawDepth", 0);
    double** root = model.AddGrid("root_depth1", 1.5);
    SnowSection section;
    glaciertest::PermafrostSection permafrost;
    int error = 0;
    schneemodellklasse* snow =
        model.Build(section.Text(), error, permafrost.Text());
    ASSERT_EQ(error, 0) << model.TakeConsole();
    ASSERT_NE(model.Grid("SnowFreeDaysGrid"), nullptr);
    ASSERT_NE(model.Grid("SnowCoverDaysGrid"), nullptr);
    model.temperature[1][1] = 5;
    for (int day = 1; day <= 4; day++) snow->RunTimeStep(24, day, 7, 2021);
    // 4 snow-free days: 0.2 * 2 = 0.4 m; the root depth was cut to 0.2 m on the
    // first day (nothing here raises it again as the land-use update would)
    EXPECT_NEAR(thaw[1][1], 0.4, 1e-12);
    EXPECT_NEAR(root[1][1], 0.2, 1e-12);
    root[1][1] = 1.5;
    snow->RunTimeStep(24, 5, 7, 2021);   // day 5: 0.2 * sqrt(5)
    EXPECT_NEAR(root[1][1], 0.2 * std::sqrt(5.0), 1e-12);
    // snow (30 mm) for 3 days: the thaw depth stays until the third snow day, then 0
    model.temperature[1][1] = -5;
    model.precipitation[1][1] = 30;
    snow->RunTimeStep(24, 6, 7, 2021);
    model.precipitation[1][1] = 0;
    EXPECT_NEAR(thaw[1][1], 0.2 * std::sqrt(5.0), 1e-12);
    snow->RunTimeStep(24, 7, 7, 2021);
    snow->RunTimeStep(24, 8, 7, 2021);
    EXPECT_EQ(thaw[1][1], 0);
    EXPECT_EQ(root[1][1], 0);
}

// A run continued after snow has reset the thaw (read mode 1) goes on as one
// run: the snow-free and snow-cover days, the thaw depth and the root depth
// the thaw limits since the last land-use update come back from the section
// "[snow_surface]", where the continued run's set-up gives 0 days and the
// land use's root depth.
TEST(GlacierCell, PermafrostStateCarriesIntoAContinuedRun) {
    struct Run {
        SnowModel model{1, 1};
        double** thaw = model.AddGrid("PermafrostThawDepth", 0);
        double** root = model.AddGrid("root_depth1", 1.5);
        schneemodellklasse* snow = nullptr;
        Run() {
            model.AddGrid("ThawCoeffPermaFrost", 0.2);
            int error = 0;
            snow = model.Build(SnowSection().Text(), error,
                               glaciertest::PermafrostSection().Text());
            EXPECT_EQ(error, 0) << model.TakeConsole();
        }
        void Day(int day, double temperature, double precipitation) {
            model.temperature[1][1] = temperature;
            model.precipitation[1][1] = precipitation;
            snow->RunTimeStep(24, day, 7, 2021);
        }
    };
    // 2 snow-free days, 3 days of a 30 mm cover (the thaw is reset on the
    // third), then the split; 2 more days once the cover has melted
    Run once, first;
    for (Run* run : {&once, &first}) {
        ASSERT_NE(run->snow, nullptr);
        run->Day(1, 5, 0);
        run->Day(2, 5, 0);
        for (int day = 3; day <= 5; day++) run->Day(day, -5, day == 3 ? 30 : 0);
    }
    const std::string file = first.model.dir.File("storage.ftz");
    first.snow->ReadSurfaceSection(file.c_str(), 0);
    ASSERT_TRUE(first.snow->WriteSurfaceSection(false));

    Run second;
    ASSERT_NE(second.snow, nullptr);
    second.snow->ReadSurfaceSection(file.c_str(), 1);
    for (Run* run : {&once, &second})
        for (int day = 6; day <= 7; day++) run->Day(day, 15, 0);
    EXPECT_EQ(second.thaw[1][1], once.thaw[1][1]);
    EXPECT_EQ(second.root[1][1], once.root[1][1]);
    EXPECT_EQ(second.model.Grid("SnowFreeDaysGrid")[1][1],
              once.model.Grid("SnowFreeDaysGrid")[1][1]);
    // the cover reset the thaw and the root depth stays 0 until the land
    // use's daily update, which this fixture does not run
    EXPECT_EQ(once.root[1][1], 0);
    EXPECT_GT(once.thaw[1][1], 0);
}

}  // namespace
