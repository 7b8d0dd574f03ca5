// River infiltration of the soil model through whole sub-steps: a river with
// little water under many infiltrating cells gives no more than it carries in
// the time step, what the river loses the soil gains, equal cells get equal
// shares whatever their place in the row order, and the results do not depend
// on the thread count.
#include <gtest/gtest.h>


#include <vector>

#include "soil/runoffarrays.h"
#include "soilfixture.h"

using namespace soiltest;

namespace {

// A day step in two sub-steps of 43200 s over 100 m cells.
constexpr double kStepSeconds = 86400;
constexpr double kCellArea = 100.0 * 100.0;

class RiverInfiltrationTest : public SoilSetupTest {
protected:
    // rows x cols cells, all of subbasin 1 and draining to its river; no
    // rain, no evapotranspiration and no base flow, so that the river is the
    // only water the soil receives.  The table starts 2 m deep, below the
    // 0.8 m profile and far below the 0.3 m deep river bed.
    void BuildBasin(int size) {
        rows = cols = size;
        zone.assign(static_cast<size_t>(rows * cols), 1);
        dem.assign(static_cast<size_t>(rows * cols), 500);
        host->nrows = rows;
        host->ncols = cols;
        host->lastRow = rows;
        subSteps = 2;
        section.interaction = 2;
        // Q0 = 0: no base flow
        section.block = "1 2\n2 2\n4 4\n1 1\n100 100\n0 0\n0.5 0.5\n";
        if (!Data("river_links")) AddRiverGrids();
        ASSERT_EQ(Build(), 0) << Console();
        part->SelectInputGrid(false);
        part->groundwaterFlowOn = 1;
        int32_t error = 0;
        part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
        ASSERT_EQ(error, 0) << Console();
        ASSERT_NE(part->GetRiverflowTable(), nullptr);
    }

    void AddRiverGrids() {
        AddStandardGrids();
        for (const char* g : {"precipitation", "potential_evaporation", "pot_transpiration0",
                              "pot_transpiration1"})
            for (int r = 1; r <= rows; r++)
                for (int c = 1; c <= cols; c++) Data(g)[r][c] = 0;
        AddGrid("river_depth", {0.3});
        AddGrid("river_width", {2});
        AddGrid("kolmation", {1e-5});
        AddGrid("river_links", {1});
    }

    riverflowrecord& River() { return part->GetRiverflowTable()[1]; }

    // Routing's fill of the record at the start of a time step: the flow as
    // mm a step over the subbasin's cells and in m3/s; unless given, the
    // river's channel holds ten steps of its flow.
    void FillRiver(double flowm3s, double storedm3 = -1) {
        const double subbasinKm2 = rows * cols * kCellArea / 1e6;
        River().subbasinkm2 = subbasinKm2;
        River().flow_mm[0] = flowm3s * kStepSeconds / (subbasinKm2 * 1000);
        River().flowm3s = flowm3s;
        River().speed = 0.5;
        River().infiltm3s = 0;
        River().storedm3 = storedm3 >= 0 ? storedm3 : 10 * flowm3s * kStepSeconds;
    }

    // Soil water of every cell in m3 (four layers of 0.2 m).
    double SoilWaterM3() const {
        double sum = 0;
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++)
                for (int j = 1; j <= 4; j++) sum += 0.2 * At("theta", r, c, j) * kCellArea;
        return sum;
    }

    // One sub-step; returns the water that left the cells' soil toward the
    // surface or the river (direct runoff, interflow, exfiltration) in m3
    // and adds the infiltration the cells report (m3) to infiltrated.
    double SubStep(int stepNo, double& infiltrated) {
        for (const char* g : {"real_transpiration0", "real_transpiration1", "real_evaporation"})
            for (int r = 1; r <= rows; r++)
                for (int c = 1; c <= cols; c++) Data(g)[r][c] = 0;
        part->RunTimeStep(24, stepNo, 1, 2020);
        double out = 0;
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++) {
                infiltrated += At("river_infiltration", r, c) / 1000 * kCellArea;
                out += (At("directflow", r, c) + At("interflow", r, c) +
                        At("river_exfiltration", r, c) + At("real_transpiration0", r, c)) /
                       1000 * kCellArea;
            }
        return out;
    }
};

}  // namespace

// 400 cells, each of which alone could take far more than the river carries:
// one cell's potential is at least (0.3 m of depth difference) x 1e-5 1/s x
// 2 m x 100 m = 6e-4 m3/s, the river brings 1e-4 m3/s.  Over the day the
// cells take exactly what the river carries in the step, 1e-4 x 86400 =
// 8.64 m3, all of it in the first sub-step (nothing is left for the second),
// and the soil gains what the river loses.
TEST_F(RiverInfiltrationTest, ManyCellsTakeNoMoreThanTheRiverCarries) {
    BuildBasin(20);
    const double before = SoilWaterM3();
    double infiltrated = 0, out = 0;
    for (int stepNo = 1; stepNo <= 3; stepNo++) {
        FillRiver(1e-4);
        double taken = 0;
        out += SubStep(stepNo, taken);
        // the river's record: the mean rate taken over the time step
        EXPECT_NEAR(River().infiltm3s * kStepSeconds, taken, 1e-9 * taken);
        EXPECT_NEAR(taken, 1e-4 * kStepSeconds, 1e-9) << "step " << stepNo;
        double second = 0;
        out += SubStep(stepNo, second);
        EXPECT_NEAR(second, 0, 1e-9) << "step " << stepNo;
        EXPECT_LE(River().infiltm3s, River().flowm3s * (1 + 1e-12));
        infiltrated += taken + second;
    }
    // soil + river: the river's loss is the soil's gain less its outflows
    EXPECT_NEAR(infiltrated, 3 * 1e-4 * kStepSeconds, 1e-9);
    EXPECT_NEAR(SoilWaterM3() - before, infiltrated - out, 1e-9 * infiltrated);
}

// A channel that holds less than a step of its flow: the cells take what it
// holds (2 m3 of the 8.64 m3 the flow would bring), which routing can always
// give back, and nothing in the second sub-step.
TEST_F(RiverInfiltrationTest, CellsTakeNoMoreThanTheChannelHolds) {
    BuildBasin(20);
    FillRiver(1e-4, 2.0);
    double first = 0, second = 0;
    SubStep(1, first);
    SubStep(1, second);
    EXPECT_NEAR(first, 2.0, 1e-9);
    EXPECT_NEAR(second, 0, 1e-12);
    EXPECT_NEAR(River().infiltm3s * kStepSeconds, 2.0, 1e-9);
}

// A river that carries more than the cells want (a bed 100 times tighter, 16
// cells): every cell takes its whole potential in both sub-steps, and the
// river keeps the rest.
TEST_F(RiverInfiltrationTest, AmpleRiverGivesEveryCellItsPotential) {
    BuildBasin(4);
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) Data("kolmation")[r][c] = 1e-7;
    FillRiver(0.05);
    double first = 0, second = 0;
    SubStep(1, first);
    SubStep(1, second);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NEAR(River().infiltm3s * kStepSeconds, first + second, 1e-9 * (first + second));
    EXPECT_LT(River().infiltm3s, River().flowm3s);
}

// Equal cells share a scarce river equally whatever their place in the row
// order, and one thread and four give identical results.
TEST_F(RiverInfiltrationTest, SharesDependOnNeitherCellOrderNorThreads) {
    ExpectSameOnOneAndFourThreads([&] {
        BuildBasin(24);
        std::vector<double> result;
        for (int stepNo = 1; stepNo <= 2; stepNo++) {
            FillRiver(2e-4);
            double taken = 0;
            SubStep(stepNo, taken);
            SubStep(stepNo, taken);
            result.push_back(River().infiltm3s);
            const double first = At("river_infiltration", 1, 1);
            for (int r = 1; r <= rows; r++)
                for (int c = 1; c <= cols; c++) EXPECT_EQ(At("river_infiltration", r, c), first);
        }
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++) {
                result.push_back(At("river_infiltration", r, c));
                for (int j = 1; j <= 4; j++) result.push_back(At("theta", r, c, j));
            }
        Release();
        return result;
    });
}
