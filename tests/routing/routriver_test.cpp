// The river records of the soil model's river exchange: filled by the
// routing, and the river infiltration taken out of the next step's flow,
// never more than the river carries.
#include <gtest/gtest.h>

#include <vector>

#include "frame/storedvalue.h"
#include "frame/outfile.h"
#include "routfixture.h"
#include "soil/runoffarrays.h"

using routtest::Channel;
using routtest::RoutingFixture;
using routtest::RoutingHead;
using routtest::RunoffArray;

namespace {

TEST(RoutingRiverRecords, FilledEveryStepAndInfiltrationTakenUpToTheFlow) {
    RoutingFixture f({1, 2, 3, 4}, {0.25, 0.25, 0.25, 0.25}, 40);
    RoutingHead head;
    head.stepMinutes = 1440;
    // quick channels of 10 km², 1 mm long: the flow passes within the step
    // (storages of 1e-7 h hold back less than 1e-8 of a day's change)
    const std::string quick = Channel(1e-7, 1e-7, 10, 10, 50, 40, 40, 0.01, 0.001, 10);
    ASSERT_EQ(f.Build(head, "TG 4 (A=40, v=1)\nOL 1" + quick + "\nSUMTRIB 2&3" + quick + "\n\n"), 0)
        << f.Console();
    RunoffArray q(0, 4);
    q.values[0] = {0, 2, 2, 2, 2};
    f.part->SetRunoffInput(q.Rows());
    f.part->RouteInitDischarges();
    std::vector<riverflowrecord> table(5);
    for (riverflowrecord& r : table) r = riverflowrecord{};
    f.part->SetRiverflowTable(table.data());
    f.part->SetInitialized(1);
    EXPECT_EQ(table[1].routing_no, 1);
    EXPECT_EQ(table[1].element_no, 1);
    EXPECT_EQ(table[2].element_no, 2);
    EXPECT_EQ(table[3].element_no, 2);
    EXPECT_EQ(table[4].routing_no, 0);  // the target is no channel subbasin here
    EXPECT_EQ(table[1].area, 10);

    // 1 mm a day over 10 km² in m³/s
    const double oneMm = 1 * 10 * 16.6666667 / 1440;
    f.part->RunTimeStep(0, 1, 1, 2020);
    EXPECT_NEAR(f.part->flows.subbasin[0][4], 2.0, 1e-9);
    EXPECT_NEAR(table[1].flow_mm[0], 2.0, 1e-12);
    EXPECT_NEAR(table[1].flowm3s, 2 * oneMm, 1e-12);
    const routingclass& e = f.Element(1);
    EXPECT_EQ(table[1].speed, e.channels[1].tab.v[static_cast<size_t>(e.WQTableIndex(1, 2.0))]);
    EXPECT_EQ(table[1].infiltm3s, 0.0);

    // 1 mm leaves the river of subbasin 1 (a quarter of the outlet's area)
    table[1].infiltm3s = oneMm;
    f.part->RunTimeStep(0, 2, 1, 2020);
    EXPECT_NEAR(f.part->flows.subbasin[0][4], 2.0 - 0.25 * 1, 1e-6);
    EXPECT_EQ(table[1].infiltm3s, 0.0);  // filled again after the step

    // 5 mm cannot leave a river of 2 mm: it runs dry, 3 mm are not taken
    table[1].infiltm3s = 5 * oneMm;
    f.part->RunTimeStep(0, 3, 1, 2020);
    EXPECT_NEAR(f.part->flows.subbasin[0][4], 2.0 - 0.25 * 2, 1e-6);
    EXPECT_NEAR(e.infiltrationShortfall, 3.0, 1e-6);

    // the records go into the element's storage records and come back
    const std::vector<riverflowrecord> kept = table;
    cOutputFile out;
    ASSERT_TRUE(out.Open(f.File("records.txt"), "wt"));
    e.WriteStorage(out);
    ASSERT_TRUE(out.Close());
    for (riverflowrecord& r : table) r.flowm3s = r.speed = r.flow_mm[0] = -1;
    cStoredFile in(nullptr, f.File("records.txt"));
    ASSERT_TRUE(in.IsOpen());
    f.Element(1).ReadStorage(in);
    for (int x = 1; x <= 3; x++) {
        EXPECT_EQ(table[x].flow_mm[0], kept[x].flow_mm[0]) << x;
        EXPECT_EQ(table[x].flowm3s, kept[x].flowm3s) << x;
        EXPECT_EQ(table[x].speed, kept[x].speed) << x;
    }
    f.part.reset();
    EXPECT_TRUE(
        f.Shows("WARNING: routing description of subbasin 4: 3 mm of river infiltration "
                "found no water in the rivers and were not taken, in 1 step from 3.1.2020, 0 h "
                "to 3.1.2020, 0 h"))
        << f.Console();
}

TEST(RoutingRiverRecords, EachGaugesRiverLosesWhatTheSoilsOfItsSubbasinsReceive) {
    // Subbasin 2 (30 km²) is a gauge with the tributary 1 (50 km²) and
    // flows into the outlet 3 (20 km²): the river at 2 carries the water of
    // 80 km², its mm are water over 80 km².  When the soils of subbasin 2
    // take V m³ out of that river, the outlet gives exactly V m³ less over
    // the steps after (the quick channels pass everything on), as does the
    // outlet when the headwater 1's soils take them.
    constexpr double kV = 40000;   // m³: 0.5 mm over 80 km², a quarter of the flow
    constexpr int kSteps = 10;
    const std::string quick = Channel(0.01, 0.01, 10, 10, 50, 40, 40, 0.01, 10, 10);
    auto outletVolume = [&](int subbasin, double volume) {
        RoutingFixture f({1, 2, 3}, {0.5, 0.3, 0.2}, 100);
        RoutingHead head;
        head.stepMinutes = 1440;
        EXPECT_EQ(f.Build(head, "TG 2 (A=80, v=1)\nOL 1" + quick + "\nTG 3 (A=100, v=1)\nOL 2" +
                                    quick + "\n\n"),
                  0)
            << f.Console();
        RunoffArray q(0, 3);
        q.values[0] = {0, 2, 2, 2};
        f.part->SetRunoffInput(q.Rows());
        f.part->RouteInitDischarges();
        std::vector<riverflowrecord> table(4);
        for (riverflowrecord& r : table) r = riverflowrecord{};
        f.part->SetRiverflowTable(table.data());
        f.part->SetInitialized(1);
        // the areas of the records' mm: the gauge's catchment, the headwater
        EXPECT_DOUBLE_EQ(table[2].subbasinkm2, 80);
        EXPECT_DOUBLE_EQ(table[1].subbasinkm2, 50);
        double out = 0;
        for (int n = 1; n <= kSteps; n++) {
            if (n == 2) table[static_cast<size_t>(subbasin)].infiltm3s = volume / 86400;
            f.part->RunTimeStep(24, n, 1, 2020);
            out += f.part->flows.subbasin[0][3] * 100 * 1000;   // mm over 100 km² in m³
        }
        EXPECT_EQ(f.Element(2).infiltrationShortfall, 0.0);
        // the part writes its river records when it ends: end it while the
        // table lives
        f.part.reset();
        return out;
    };
    const double dry = outletVolume(2, 0);
    for (const int subbasin : {1, 2}) {
        SCOPED_TRACE(subbasin);
        EXPECT_NEAR(dry - outletVolume(subbasin, kV), kV, 1e-6 * kV);
    }
}

}  // namespace
