// Subbasin direct runoff through the flow-travel-time zones as the sub-step
// aggregation fills them, with cell weights from "RelCellArea".  A steady
// runoff on every cell leaves each subbasin as the weighted mean of its cells
// once the queue is full; before that only the water of the cells whose zone
// has reached the outlet arrives, spread over the whole subbasin.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "soilfixture.h"

using namespace soiltest;

namespace {

// The fixture's subbasins: 1 holds (1,1), (1,2), (2,1), (3,1), (3,2);
// 2 holds (1,3), (2,2), (2,3); (3,3) is nodata.  Time step 60 minutes, so a
// travel time of t seconds gives zone ceil(t / 3600).
//
//   cell   subbasin  seconds  zone  weight  runoff R (mm/step)  w x R
//   (1,1)     1        1800     1    1.0         6              6
//   (1,2)     1        3601     2    0.5         2              1
//   (2,1)     1        7200     2    1.0         4              4
//   (3,1)     1        7201     3    0.25        8              2
//   (3,2)     1       10800     3    1.0         0              0
//   (1,3)     2          60     1    0.8         5              4
//   (2,2)     2        5000     2    1.0         1              1
//   (2,3)     2        9000     3    0.4        10              4
//
// Subbasin 1: weight 3.75; w x R by zone 6, 5, 2 (13 in all).
// Subbasin 2: weight 2.2;  w x R by zone 4, 1, 4 (9 in all).
const Values kSeconds = {1800, 3601, 60, 7200, 5000, 9000, 7201, 10800, ND};
const Values kWeights = {1.0, 0.5, 0.8, 1.0, 1.0, 0.4, 0.25, 1.0, ND};
const Values kRunoff = {6, 2, 5, 4, 1, 10, 8, 0, 0};

// Direct runoff at the outlet of subbasins 1 and 2 in steps 1..4.
using Outflows = std::array<std::array<double, 2>, 4>;

// Steady from the first step: sum of w x R / sum of w.
constexpr std::array<double, 2> kSteady = {13 / 3.75, 9 / 2.2};   // 3.4667, 4.0909

struct ZoneCase {
    const char* label;
    bool flowTimes;
    bool surfaceRouting;
    Outflows expected;
};

// With three zones the water of zone k arrives in step k; what has arrived
// is divided by the whole subbasin's weight (the rest is in transit):
//   step 1: 6 / 3.75 = 1.6,          4 / 2.2 = 1.8182
//   step 2: (6 + 5) / 3.75 = 2.9333, (4 + 1) / 2.2 = 2.2727
//   step 3 and later: the steady values.
// Water in = out + in transit (w x mm): after step 2 subbasin 1 took in
// 2 x 13 = 26 and gave 6 + 11 = 17; the 9 in transit are step 1's zone-3
// water (2) and step 2's zone-2 and zone-3 water (5 + 2).
// With surface routing active every cell drains into zone 1 in the step it
// gives its water: the steady value from the first step, the set-up's
// weights for the cells of zones 2 and 3 must not count them a second time.
const ZoneCase kCases[] = {
    {"flow times", true, false,
     {{{6 / 3.75, 4 / 2.2}, {11 / 3.75, 5 / 2.2}, kSteady, kSteady}}},
    {"no flow times", false, false, {{kSteady, kSteady, kSteady, kSteady}}},
    {"flow times, surface routing", true, true, {{kSteady, kSteady, kSteady, kSteady}}},
    {"no flow times, surface routing", false, true, {{kSteady, kSteady, kSteady, kSteady}}},
};

class ZoneRunoffTest : public SoilSetupTest {
protected:
    // The model with its zones as the application sets it up: the tracer
    // set-up builds the zones, surface routing is switched on afterwards.
    void Prepare(const ZoneCase& k) {
        subSteps = 2;
        section.head = "1\n60\n";
        // kelsqd and kelsqi 0.0005 h: the linear storages pass everything on
        section.block = "1 2\n0.0005 0.0005\n0.0005 0.0005\n1 1\n100 100\n0 0\n0.5 0.5\n";
        AddStandardGrids();
        AddGrid("RelCellArea", kWeights);
        if (k.flowTimes) AddGrid("flow_times", kSeconds);
        ASSERT_EQ(Build(), 0) << Console();
        int32_t error = 0;
        part->InitTracers(error, 0, nullptr, registry, kStatRegistryCount);
        ASSERT_EQ(error, 0) << Console();
        if (k.surfaceRouting) part->SetSurfaceRoutingActive(1);
    }

    // One step: every sub-step the cells' direct runoff (R / sub-steps) goes
    // through the model's own aggregation into the zones.
    void Step(int stepNo) {
        part->BeginStep(stepNo, 1, 1, 2020);
        for (int sub = 0; sub < subSteps; sub++) {
            for (int r = 1; r <= rows; r++)
                for (int c = 1; c <= cols; c++) {
                    part->step.direct[r][c] = kRunoff[(r - 1) * cols + (c - 1)] / subSteps;
                    part->step.interflow[r][c] = 0;
                }
            part->AggregateSubstep();
        }
        part->EndStep(stepNo, 1, 1, 2020);
    }
};

TEST_F(ZoneRunoffTest, SteadyRunoffLeavesEachSubbasinAsItsWeightedMean) {
    for (const ZoneCase& k : kCases) {
        SCOPED_TRACE(k.label);
        Prepare(k);
        for (int stepNo = 1; stepNo <= 4; stepNo++) {
            Step(stepNo);
            for (int s = 1; s <= 2; s++) {
                SCOPED_TRACE("step " + std::to_string(stepNo) + ", subbasin " + std::to_string(s));
                const double expected = k.expected[stepNo - 1][s - 1];
                EXPECT_NEAR(part->QD[0][s], expected, 1e-12);
                EXPECT_NEAR(part->QDd[0][s], expected, 1e-12);
            }
        }
        // a fresh model for the next case
        TearDown();
        hostGrids.clear();
        part = nullptr;
        built = false;
        soil = nullptr;
        SetUp();
    }
}

}  // namespace
