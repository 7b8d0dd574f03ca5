// Subbasin runoff of the soil model: pulses through the flow-travel-time
// zones and the linear storages worked out by hand, zone weights with several
// sub-steps, glacier runoff per step, the storage content file and the
// subbasin runoff of real columns against the sum of their cells.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>

#include "soilfixture.h"

using namespace soiltest;

namespace {

// Subbasin 1 holds the cells (1,1), (1,2), (2,1), (3,1), (3,2), subbasin 2
// the cells (1,3), (2,2), (2,3).  With a time step of 60 minutes a travel
// time of t seconds gives zone ceil(t / 3600): 0 s and 3600 s zone 1,
// 3601 s and 7200 s zone 2, 10000 s zone 3; subbasin 2 lies in zone 1.
const Values kTravelSeconds = {0, 3600, 1800, 3601, 1800, 1800, 7200, 10000, ND};

class RunoffTest : public SoilSetupTest {
protected:
    void SetUpZones(const std::string& block) {
        section.head = "1\n60\n";
        section.block = block;
        if (!Data("flow_times")) {
            AddStandardGrids();
            AddGrid("flow_times", kTravelSeconds);
        }
        // the set-up turns travel times into zone numbers in place
        double** times = Data("flow_times");
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++) times[r][c] = kTravelSeconds[(r - 1) * cols + (c - 1)];
        ASSERT_EQ(Build(), 0) << Console();
        int32_t error = 0;
        part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
        ASSERT_EQ(error, 0) << Console();
    }
    // One step in which every cell of the subbasins adds its direct runoff
    // (mm per sub-step) as the sub-step driver does.
    void Step(int stepNo, const Values& direct) {
        part->BeginStep(stepNo, 1, 1, 2020);
        for (int sub = 0; sub < subSteps; sub++)
            for (int r = 1; r <= rows; r++)
                for (int c = 1; c <= cols; c++) {
                    const double code = zone[(r - 1) * cols + (c - 1)];
                    if (code == ND) continue;
                    part->AddCellRunoff(static_cast<int>(code),
                                        static_cast<int>(At("flow_times", r, c)),
                                        direct[(r - 1) * cols + (c - 1)] / subSteps, 0, 1.0);
                }
        part->EndStep(stepNo, 1, 1, 2020);
    }
};

// kelsqd 1 h in both subbasins (m = exp(-60 / 60) = 0.367879), no base flow.
const char kOneHourStorage[] = "1 2\n1 1\n1 1\n1 1\n100 100\n0 0\n0.5 0.5\n";

}  // namespace

TEST_F(RunoffTest, PulseTravelsThroughTheZonesAndDecaysInTheStorage) {
    SetUpZones(kOneHourStorage);
    EXPECT_EQ(At("flow_times", 1, 1), 1);   // 0 s: zone 1
    EXPECT_EQ(At("flow_times", 1, 2), 1);   // exactly one step
    EXPECT_EQ(At("flow_times", 2, 1), 2);   // one second more
    EXPECT_EQ(At("flow_times", 3, 2), 3);
    EXPECT_EQ(part->maxzeit[1], 3);
    EXPECT_EQ(part->maxzeit[2], 1);
    // step 1: 10 mm from every cell of subbasin 2 and from the zone-3 cell
    // (3,2) of subbasin 1
    Step(1, {0, 0, 10, 0, 10, 10, 0, 10, ND});
    // subbasin 2: all at the outlet, 10 mm; the storage lets 1 - m through:
    // 10 x (1 - 0.367879) = 6.3212, then 6.3212 x 0.367879 = 2.3254
    EXPECT_NEAR(part->QD[0][2], 10, 1e-12);
    EXPECT_NEAR(part->QDd[0][2], 6.3212056, 1e-6);
    // subbasin 1: the zone-3 water is in transit for two shifts
    EXPECT_NEAR(part->QD[0][1], 0, 1e-12);
    Step(2, {0, 0, 0, 0, 0, 0, 0, 0, ND});
    EXPECT_NEAR(part->QDd[0][2], 2.3254416, 1e-6);
    EXPECT_NEAR(part->QD[0][1], 0, 1e-12);
    Step(3, {0, 0, 0, 0, 0, 0, 0, 0, ND});
    // it arrives after two shifts: 10 mm of one cell over the five cells
    EXPECT_NEAR(part->QD[0][1], 2, 1e-12);
    EXPECT_NEAR(part->QDd[0][1], 2 * (1 - std::exp(-1.0)), 1e-12);   // 1.26424
    EXPECT_NEAR(part->Qg[0][1], 2 * (1 - std::exp(-1.0)), 1e-12);
    Step(4, {0, 0, 0, 0, 0, 0, 0, 0, ND});
    EXPECT_NEAR(part->QD[0][1], 0, 1e-12);
    EXPECT_NEAR(part->QDd[0][1], 2 * (1 - std::exp(-1.0)) * std::exp(-1.0), 1e-12);
}

TEST_F(RunoffTest, SeveralSubStepsDoNotOverEstimateTheFirstSteps) {
    // 6 mm per step from every cell in four sub-steps; zones of subbasin 1:
    // two cells in zone 1, two in zone 2, one in zone 3.  The water of a zone
    // arrives one step after the zone before, and the whole subbasin's
    // weight counts from the start: 6 x 2/5, 6 x 4/5, then 6 mm.
    subSteps = 4;
    SetUpZones("1 2\n0.0005 0.0005\n1 1\n1 1\n100 100\n0 0\n0.5 0.5\n");
    const Values six = {6, 6, 6, 6, 6, 6, 6, 6, ND};
    Step(1, six);
    EXPECT_NEAR(part->QD[0][1], 2.4, 1e-12);
    Step(2, six);
    EXPECT_NEAR(part->QD[0][1], 4.8, 1e-12);
    Step(3, six);
    EXPECT_NEAR(part->QD[0][1], 6.0, 1e-12);
    Step(4, six);
    EXPECT_NEAR(part->QD[0][1], 6.0, 1e-12);
    EXPECT_NEAR(part->QD[0][2], 6.0, 1e-12);
    // kelsqd 0.0005 h is kept as 0.06 min: the storage passes everything on
    EXPECT_NEAR(part->QDd[0][1], 6.0, 1e-12);
}

// The basin total of the runoff tables weights the subbasins by their area:
// subbasin 1 holds five of the eight cells, subbasin 2 three.  With 6 mm from
// every cell and storages that pass everything on, the first step brings
// 6 x 2/5 = 2.4 mm out of subbasin 1 and 6 mm out of subbasin 2, so the basin
// total is (5 x 2.4 + 3 x 6) / 8 = 3.75 mm, not the plain mean 4.2 mm.
TEST_F(RunoffTest, RunoffTablesWeightTheBasinTotalByArea) {
    section.statcode = 2001;
    SetUpZones("1 2\n0.0005 0.0005\n0.0005 0.0005\n1 1\n100 100\n0 0\n0.5 0.5\n");
    Step(1, {6, 6, 6, 6, 6, 6, 6, 6, ND});
    for (int table : {7, 10}) {  // QD through its storage, and the total runoff
        SCOPED_TRACE(table);
        const zonalstatistic* stat = part->statistic[table];
        ASSERT_NE(stat, nullptr);
        ASSERT_EQ(stat->columnCount, 3);
        EXPECT_NEAR(stat->shares[1], 5.0 / 8, 1e-7);
        EXPECT_NEAR(stat->currentValues[1], 2.4, 1e-12);
        EXPECT_NEAR(stat->currentValues[2], 6.0, 1e-12);
        EXPECT_NEAR(stat->currentValues[3], 3.75, 1e-12);
    }
}

TEST_F(RunoffTest, GlacierRunoffCountsInTheStepItCameIn) {
    SetUpZones(kOneHourStorage);
    Step(1, {0, 0, 0, 0, 0, 0, 0, 0, ND});
    EXPECT_NEAR(part->Qg[0][1], 0, 1e-12);
    // the snow and glacier model adds 3 mm of glacier runoff during step 2
    part->BeginStep(2, 1, 1, 2020);
    part->GetGlacierRunoff()[1] += 3;
    part->EndStep(2, 1, 1, 2020);
    EXPECT_NEAR(part->Qg[0][1], 3, 1e-12);
    // without new glacier runoff the total does not keep it
    Step(3, {0, 0, 0, 0, 0, 0, 0, 0, ND});
    EXPECT_NEAR(part->Qg[0][1], 0, 1e-12);
}

// A travel time of cell (2,2) of subbasin 2 that is missing, or that needs
// more zones than any basin (the bound is 100000 steps of 60 minutes).
struct TravelTimeCase {
    double seconds;
    int32_t code;
    const char* says;
};

class TravelTimeTest : public RunoffTest, public ::testing::WithParamInterface<TravelTimeCase> {};

TEST_P(TravelTimeTest, EndsTheSetUpOrIsTaken) {
    const TravelTimeCase& k = GetParam();
    section.head = "1\n60\n";
    AddStandardGrids();
    Values times = kTravelSeconds;
    times[4] = k.seconds;
    AddGrid("flow_times", times);
    ASSERT_EQ(Build(), 0) << Console();
    int32_t error = 0;
    part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
    EXPECT_EQ(error, k.code);
    EXPECT_TRUE(Says(k.says)) << Console();
}

INSTANTIATE_TEST_SUITE_P(
    RunoffTest, TravelTimeTest,
    ::testing::Values(
        TravelTimeCase{ND, 6, "has no value at row 2, column 2 of subbasin 2"},
        TravelTimeCase{1e308, 4, "holds 1e+308 s at row 2, column 2 of subbasin 2"},
        TravelTimeCase{1e20, 4, "holds 1e+20 s at row 2, column 2 of subbasin 2"},
        TravelTimeCase{1e12, 4, "more than the 100000 flow time zones a subbasin can have"},
        TravelTimeCase{100000 * 3600.0 + 1, 4, "that is 100001 time steps of 60 minutes"},
        // exactly the bound is still taken
        TravelTimeCase{100000 * 3600.0, 0, "looking for longest flow travel time"}));

TEST_F(RunoffTest, StorageFileContinuesTheRunExactly) {
    // the continuous run: four steps with a pulse in step 1
    SetUpZones(kOneHourStorage);
    const Values pulse = {7, 1, 10, 3, 10, 10, 2, 10, ND}, none = {0, 0, 0, 0, 0, 0, 0, 0, ND};
    Step(1, pulse);
    Step(2, none);
    Step(3, none);
    Step(4, none);
    const double qd1 = part->QDd[0][1], qd2 = part->QDd[0][2], qg1 = part->Qg[0][1];

    // the split run: two steps, the state saved, a new model reads it
    Release();
    SetUpZones(kOneHourStorage);
    Step(1, pulse);
    Step(2, none);
    part->WriteStorageSection(false);
    const std::string text = frametest::ReadFile(dir.File("storage.txt_0"));
    EXPECT_EQ(text.rfind("[unsatzon_model]\n2 (number of subasins)\n1\t2\t(code)\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("3 (zone 1 and maxzeit)"), std::string::npos) << text;
    // a file that cannot be written ends the run with a message
    part->DefaultOutputDirectory = "/nonexistent-flumo-dir/";
    EXPECT_EQ(CodeOf([&] { part->WriteStorageSection(false); }), 18);
    EXPECT_TRUE(Says("write error /nonexistent-flumo-dir/storage.txt_0")) << Console();
    part->DefaultOutputDirectory = outputDir.c_str();
    Release();
    SetUpZones(kOneHourStorage);
    part->InitialStateDirectory = outputDir.c_str();
    part->ReadStorageSection();
    Step(3, none);
    Step(4, none);
    EXPECT_EQ(part->QDd[0][1], qd1);
    EXPECT_EQ(part->QDd[0][2], qd2);
    EXPECT_EQ(part->Qg[0][1], qg1);
    EXPECT_GT(qd1, 0);

    // a parameter changed within the relative 1e-5 passes, beyond it ends
    // the restart with code 71
    Release();
    SetUpZones("1 2\n1.000005 1\n1 1\n1 1\n100 100\n0 0\n0.5 0.5\n");
    part->InitialStateDirectory = outputDir.c_str();
    EXPECT_EQ(CodeOf([&] { part->ReadStorageSection(); }), 0) << Console();
    Release();
    SetUpZones("1 2\n1.0001 1\n1 1\n1 1\n100 100\n0 0\n0.5 0.5\n");
    part->InitialStateDirectory = outputDir.c_str();
    EXPECT_EQ(CodeOf([&] { part->ReadStorageSection(); }), 71);
    EXPECT_TRUE(Says("storage.txt_0, line 4, section [unsatzon_model], subbasin 1: kelsqd is "
                     "1.0001 h in control file "))
        << Console();
    EXPECT_TRUE(Says("soil.ctl, [unsatzon_model], but 1 h in the storage file: the saved state "
                     "belongs to another set-up"))
        << Console();
}

TEST_F(SoilSetupTest, SubbasinRunoffIsTheSumOfItsCells) {
    // 400 mm a day of rain on the columns in two sub-steps: the runoff of a
    // subbasin in mm over its cells is the sum of the cells' runoff (no flow
    // times, a storage that passes everything on)
    subSteps = 2;
    section.block = "1 2\n0.0005 0.0005\n0.0005 0.0005\n1 1\n100 100\n2 2\n0.5 0.5\n";
    AddStandardGrids();
    Data("precipitation")[1][1] = 0;
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) Data("precipitation")[r][c] = 400;
    ASSERT_EQ(Build(), 0) << Console();
    part->SelectInputGrid(false);
    int32_t error = 0;
    part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
    ASSERT_EQ(error, 0) << Console();
    for (int stepNo = 1; stepNo <= 3; stepNo++) {
        double direct[3] = {0, 0, 0}, inter[3] = {0, 0, 0}, base[3] = {0, 0, 0};
        const int cells[3] = {0, 5, 3};
        part->BeginStep(24, stepNo, 1, 2020);
        for (int sub = 0; sub < subSteps; sub++) {
            part->RunTimeStep(24, stepNo, 1, 2020);
            for (int r = 1; r <= rows; r++)
                for (int c = 1; c <= cols; c++) {
                    const double code = zone[(r - 1) * cols + (c - 1)];
                    if (code == ND) continue;
                    const int s = static_cast<int>(code);
                    direct[s] += At("directflow", r, c);
                    inter[s] += At("interflow", r, c);
                    base[s] += At("baseflow", r, c);
                }
        }
        part->EndStep(24, stepNo, 1, 2020);
        for (int s = 1; s <= 2; s++) {
            SCOPED_TRACE(s);
            EXPECT_NEAR(part->QD[0][s] * cells[s], direct[s], 1e-9);
            EXPECT_NEAR(part->QI[0][s] * cells[s], inter[s], 1e-9);
            EXPECT_NEAR(part->QBb[0][s] * cells[s], base[s], 1e-9);
            EXPECT_NEAR(part->Qg[0][s], part->QDd[0][s] + part->QIi[0][s] + part->QBb[0][s],
                        1e-12);
        }
        EXPECT_GT(direct[1], 0);
    }
}


TEST_F(SoilSetupTest, WaterBalanceOfTheGridOverManySteps) {
    // 30 days in two sub-steps each: 12 mm of rain a day, 1 mm of potential
    // evaporation and transpiration, base flow, interflow and direct runoff.
    // Rain in = runoff + evapotranspiration out + change of the soil water.
    subSteps = 2;
    section.block = "1 2\n2 2\n4 4\n1 1\n100 100\n2 2\n0.5 0.5\n";
    AddStandardGrids();
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) Data("precipitation")[r][c] = 12;
    ASSERT_EQ(Build(), 0) << Console();
    part->SelectInputGrid(false);
    int32_t error = 0;
    part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
    ASSERT_EQ(error, 0) << Console();
    // soil water of every active column in mm (four layers of 0.2 m)
    auto stored = [&] {
        double sum = 0;
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++)
                if (zone[(r - 1) * cols + (c - 1)] != ND)
                    for (int j = 1; j <= 4; j++) sum += 1000 * 0.2 * At("theta", r, c, j);
        return sum;
    };
    const double before = stored();
    double in = 0, out = 0;
    for (int stepNo = 1; stepNo <= 30; stepNo++) {
        part->BeginStep(24, stepNo, 1, 2020);
        for (int sub = 0; sub < subSteps; sub++) {
            for (int r = 1; r <= rows; r++)
                for (int c = 1; c <= cols; c++) {
                    Data("real_transpiration0")[r][c] = 0;
                    Data("real_transpiration1")[r][c] = 0;
                    Data("real_evaporation")[r][c] = 0;
                }
            part->RunTimeStep(24, stepNo, 1, 2020);
            for (int r = 1; r <= rows; r++)
                for (int c = 1; c <= cols; c++) {
                    if (zone[(r - 1) * cols + (c - 1)] == ND) continue;
                    in += 12.0 / subSteps;
                    out += At("directflow", r, c) + At("interflow", r, c) +
                           At("baseflow", r, c) + At("real_transpiration0", r, c);
                }
        }
        part->EndStep(24, stepNo, 1, 2020);
    }
    const double after = stored();
    EXPECT_GT(out, 0);
    EXPECT_NEAR(in, out + (after - before), 1e-6 * in) << "in " << in << " out " << out
                                                        << " stored " << after - before;
}

TEST_F(SoilSetupTest, ResultsDoNotDependOnTheThreadCount) {
    // 24 x 24 cells: enough columns to run the rows on several threads
    WideGrid(24);
    section.block = "1 2\n2 2\n4 4\n1 1\n100 100\n2 2\n0.5 0.5\n";
    AddStandardGrids();
    ExpectSameOnOneAndFourThreads([&] {
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++) Data("precipitation")[r][c] = 3 + (r * c) % 40;
        EXPECT_EQ(Build(), 0) << Console();
        part->SelectInputGrid(false);
        int32_t error = 0;
        part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
        for (int stepNo = 1; stepNo <= 5; stepNo++) {
            part->BeginStep(24, stepNo, 1, 2020);
            part->RunTimeStep(24, stepNo, 1, 2020);
            part->EndStep(24, stepNo, 1, 2020);
        }
        std::vector<double> result = {part->Qg[0][1], part->Qg[0][2], part->QD[0][1],
                                      part->QBb[0][2]};
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++)
                for (int j = 1; j <= 4; j++) result.push_back(At("theta", r, c, j));
        Release();
        return result;
    });
}

TEST_F(SoilSetupTest, GlacierCellsAndResponseUnitMembersAreNotComputed) {
    // 400 mm of rain: cell (1,1) lies under a glacier, cell (1,2) is a member
    // of the response unit whose master is (2,1)
    hruCount = 4;
    hrus = static_cast<HRU*>(std::calloc(4, sizeof(HRU)));
    hrus[1] = HRU{1, nullptr, 2, 1};
    hrus[2] = HRU{2, nullptr, 2, 2};
    hrus[3] = HRU{3, nullptr, 1, 1};
    AddStandardGrids();
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) Data("precipitation")[r][c] = 400;
    AddGrid("ice_firn", {1, 0, 0, 0, 0, 0, 0, 0, ND});
    AddGrid("HydrologicResponseUnits", {3, 1, 2, 1, 2, 2, 1, 1, ND});
    AddGrid("MasterHydrologicResponseUnits", {3, ND, ND, 1, 2, ND, ND, ND, ND});
    ASSERT_EQ(Build(), 0) << Console();
    part->SelectInputGrid(false);
    int32_t error = 0;
    part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
    ASSERT_EQ(error, 0) << Console();
    const double glacierTheta = At("theta", 1, 1, 1);
    part->BeginStep(24, 1, 1, 2020);
    part->RunTimeStep(24, 1, 1, 2020);
    part->EndStep(24, 1, 1, 2020);
    // the glacier cell keeps its soil and has no outputs
    EXPECT_EQ(At("theta", 1, 1, 1), glacierTheta);
    EXPECT_EQ(At("directflow", 1, 1), 0);
    EXPECT_EQ(At("baseflow", 1, 1), 0);
    // the member is an exact copy of its master, layers included
    EXPECT_GT(At("directflow", 2, 1), 0);
    for (const char* g : {"directflow", "interflow", "baseflow", "groundwater_distance"})
        EXPECT_EQ(At(g, 1, 2), At(g, 2, 1)) << g;
    for (int j = 0; j <= 4; j++) EXPECT_EQ(At("theta", 1, 2, j), At("theta", 2, 1, j)) << j;
    // the glacier cell adds its weight to subbasin 1 without water: five
    // cells of which four carry direct runoff
    double sum = 0;
    for (int cell : {2, 4, 7, 8}) sum += At("directflow", (cell - 1) / 3 + 1, (cell - 1) % 3 + 1);
    EXPECT_NEAR(part->QD[0][1] * 5, sum, 1e-9);
}

TEST_F(SoilSetupTest, DynamicWaterStepsAreCapped) {
    // a very permeable soil (0.1 m/s: 0.2 m layers would want 2 s steps, 43200
    // a day) and a minimum step of 1e-9 s: at most 10000 water steps
    section.methode = 3;
    section.dynamicEntries = "1e-9\nsubsteps.stat 0\nsubsteps.asc\n0\n";
    soilText = "1\n1 gravel method = MultipleHorizons; {\n  layers = 4; thickness = 0.2; "
               "ksat = 0.1; theta_sat = 0.45; theta_res = 0.05;\n  alpha = 2; Par_n = 2;\n}\n";
    AddStandardGrids();
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) Data("precipitation")[r][c] = 10;
    ASSERT_EQ(Build(), 0) << Console();
    part->SelectInputGrid(false);
    int32_t error = 0;
    part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
    part->BeginStep(24, 1, 1, 2020);
    part->RunTimeStep(24, 1, 1, 2020);
    part->EndStep(24, 1, 1, 2020);
    EXPECT_EQ(At("number_of_substeps", 1, 1), 10000);
}
