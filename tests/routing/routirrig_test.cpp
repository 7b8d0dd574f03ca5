// Irrigation's surface-water withdrawals in the routing: the water taken
// from the rivers and what maxirrig carries downstream worked out by hand
// on a chain of two targets, the volume balance of a long run with dry
// spells in which the rivers cannot give what is asked, and a reservoir
// that gives irrigation what it holds over its own subbasin and no more.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "routfixture.h"
#include "surface/irrigsupply.h"

using routtest::Channel;
using routtest::RoutingFixture;
using routtest::RoutingHead;
using routtest::RunoffArray;
using routtest::Step;
using routtest::WeightedStorage;

namespace {

// km² mm in one m³.
constexpr double kKm2MmPerM3 = 1e-3;

// Withdrawal records as irrigation leaves them: per subbasin the requested
// depth (mm over the subbasin, as sum over a weight of 1) and its share.
struct Withdrawals {
    Withdrawals(std::vector<double> shareList, double totalArea)
        : records(shareList.size() + 1, zonestatrecord{0, 0, 0, 0, 0}) {
        records[0].share = totalArea;
        for (size_t i = 1; i < records.size(); i++) {
            records[i].code = static_cast<double>(i);
            records[i].share = shareList[i - 1];
        }
        table = {records.data(), static_cast<int32_t>(shareList.size())};
    }
    void Ask(size_t i, double mm) {
        records[i].count = 1;
        records[i].area = 1;
        records[i].sum = mm;
    }
    std::vector<zonestatrecord> records;
    irrigationwithdrawal table{nullptr, 0};
};

void Start(RoutingFixture& f, RunoffArray& q, Withdrawals& w) {
    abflussmodellklasse& m = *f.part;
    m.SetRunoffInput(q.Rows());
    m.RouteInitDischarges();
    m.SetIrrigationTable(&w.table);
    m.SetInitialized(1);
}

// No delay, one sub-channel, k = 1 h: a steady inflow leaves unchanged.
const std::string kQuick = Channel(1, 1, 10, 10, 50, 40, 40, 0.01, 10, 1);

// Subbasin 1 (0.4 of 10 km²) is a target of its own and flows into the
// outlet of target 2 (0.6).  Constant runoff 5 and 2 mm, withdrawals 1 and
// 0.5 mm; once the channel is steady:
//   target 1: outlet 5 mm over 4 km² = maxirrig 1; less 1 mm -> 4
//   target 2: outlet 0.6 x 2 + 0.4 x 4 = 2.8 mm over 10 km²
//             maxirrig = 1.0 / 0.6 x 2.8 = 4.6667 mm over subbasin 2;
//             withdrawal 0.6 / 1.0 x 0.5 = 0.3 -> outlet 2.5
//   passed down: subbasin 1's 1 mm x 0.4 / 0.6 = 0.6667 -> 5.3333,
//   which is the outlet without any irrigation, (0.4 x 5 + 0.6 x 2) / 0.6.
// With no runoff in subbasin 1 its river gives nothing: 1 mm x 4 km² =
// 4000 m³ short per step, taken neither there nor again downstream:
//   target 2: outlet 0.6 x 2 = 1.2, maxirrig 2.0, withdrawal -> 0.9.
TEST(RoutingIrrigation, WithdrawalsAndMaxirrigOnAChainOfTwoTargets) {
    struct Case {
        double q1;
        double outlet1, maxirrig1, taken1;
        double outlet2, maxirrig2;
        double shortPerStep;
    };
    const Case cases[] = {{5, 4, 5, 1, 2.5, 3.2 / 0.6, 0},
                          {0, 0, 0, 0, 0.9, 2.0, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q1);
        RoutingFixture f({1, 2}, {0.4, 0.6}, 10);
        ASSERT_EQ(f.Build(RoutingHead(), "TG 1 (A=4, v=1)\nTG 2 (A=10, v=1)\nOL 1" + kQuick + "\n\n"),
                  0)
            << f.Console();
        RunoffArray q(0, 2);
        q.values[0] = {0, c.q1, 2};
        Withdrawals w({0.4, 0.6}, 10);
        Start(f, q, w);
        const int steps = 60;
        for (int n = 0; n < steps; n++) {
            w.Ask(1, 1);
            w.Ask(2, 0.5);
            Step(f, n);
        }
        abflussmodellklasse& m = *f.part;
        double** M = m.GetMaxIrrig();
        EXPECT_NEAR(m.flows.subbasin[0][1], c.outlet1, 1e-9);
        EXPECT_NEAR(M[0][1], c.maxirrig1, 1e-9);
        EXPECT_NEAR(m.irrigationDemand.taken[1], c.taken1, 1e-9);
        EXPECT_NEAR(m.flows.subbasin[0][2], c.outlet2, 1e-9);
        EXPECT_NEAR(M[0][2], c.maxirrig2, 1e-9);
        EXPECT_NEAR(m.irrigationDemand.taken[2], 0.5, 1e-9);
        for (int s = 1; s <= m.timeSubIntervals; s++)
            EXPECT_GE(m.flows.subInterval[0][s][1], 0.0);
        EXPECT_NEAR(f.Element(1).irrigationShortfall, steps * c.shortPerStep, 1e-6);
        EXPECT_EQ(f.Element(2).irrigationShortfall, 0.0);
        // kept per subbasin in mm (over 4 km²) until irrigation collects it
        EXPECT_NEAR(m.GetIrrigationShortfall()[1], steps * c.shortPerStep * kKm2MmPerM3 / 4,
                    1e-9);
        EXPECT_EQ(m.GetIrrigationShortfall()[2], 0.0);
    }
}

// Two descriptions with tributaries that are no targets (an OL channel and
// a SUMTRIB pair), two sub-intervals and slow channels.  The runoff comes
// in waves with dry spells, in which the rivers cannot give the constant
// withdrawals.  Over the run, in km² mm:
//   runoff in = outlet out + change of the channels + taken by irrigation,
// no flow is ever negative, and what was asked and not taken is the
// elements' shortfall.
TEST(RoutingIrrigation, VolumeIsConservedWhenRiversRunDry) {
    const std::vector<double> share = {0.1, 0.2, 0.15, 0.15, 0.4};
    const double total = 50;
    RoutingFixture f({1, 2, 3, 4, 5}, share, total);
    RoutingHead head;
    head.tableLine = "1 3000 30 2";
    const std::string slow = Channel(3, 9, 3, 30, 0.5, 25, 10, 0.0005, 30000, 20);
    const std::string medium = Channel(2, 6, 5, 40, 0.8, 30, 12, 0.001, 12000, 15);
    ASSERT_EQ(f.Build(head, "TG 2 (A=15, v=1)\nOL 1" + slow + "\nTG 5 (A=50, v=1)\nOL 2" + medium +
                                "\nSUMTRIB 3&4" + slow + "\n\n"),
              0)
        << f.Console();
    routingclass& e1 = f.Element(1);
    routingclass& e2 = f.Element(2);
    abflussmodellklasse& m = *f.part;
    RunoffArray q(0, 5);
    for (int i = 1; i <= 5; i++) q.values[0][i] = 0.5 * i;
    Withdrawals w(share, total);
    Start(f, q, w);
    auto stored = [&] { return WeightedStorage(e1) * e1.A_TG + WeightedStorage(e2) * e2.A_TG; };
    const double before = stored();
    const double asked[] = {0, 0.3, 0.2, 0.4, 0.1, 0.25};
    double in = 0, out = 0, taken = 0, missing = 0;
    for (int n = 0; n < 600; n++) {
        for (int i = 1; i <= 5; i++) {
            const double wave = std::sin(n * 0.05 * i) * std::sin(n * 0.011);
            q.values[0][i] = wave > 0 ? 6 * wave : 0.0;
            in += q.values[0][i] * share[i - 1] * total;
            w.Ask(i, asked[i]);
        }
        Step(f, n);
        out += m.flows.subbasin[0][5] * e2.A_TG;
        for (int i = 1; i <= 5; i++) {
            const double got = m.irrigationDemand.taken[i];
            ASSERT_LE(got, asked[i] + 1e-12);
            taken += got * share[i - 1] * total;
            missing += (asked[i] - got) * share[i - 1] * total;
            ASSERT_GE(m.flows.subbasin[0][i], 0.0) << n << " " << i;
            for (int s = 1; s <= 2; s++) ASSERT_GE(m.flows.subInterval[0][s][i], 0.0) << n;
        }
    }
    EXPECT_GT(taken, 100);
    EXPECT_GT(missing, 10);
    EXPECT_NEAR(in, out + stored() - before + taken, 1e-9 * in);
    EXPECT_NEAR((e1.irrigationShortfall + e2.irrigationShortfall) * kKm2MmPerM3, missing,
                1e-9 * missing);
    double kept = 0;
    for (int i = 1; i <= 5; i++) kept += m.GetIrrigationShortfall()[i] * share[i - 1] * total;
    EXPECT_NEAR(kept, missing, 1e-9 * missing);
}

// Target 2 (0.6 of 25 km², 15 km² of its own) with its tributary 1 and a
// reservoir of 50000 m³ that releases nothing and gets no inflow.
// Irrigation takes 1 mm over the 15 km² of subbasin 2 from it: 15000 m³,
// leaving 35000 m³, offered to the next step as 35000 / 15000 = 2.3333 mm.
// Then it asks 5 mm (75000 m³): the reservoir gives its 35000 m³, ends
// empty (not negative) and reports the 40000 m³ it could not give.  The
// mm -> m³/s factor 16.6666667 leaves up to 1e-3 m³ on these volumes.
TEST(RoutingIrrigation, ReservoirGivesAtMostWhatItHoldsOverItsOwnSubbasin) {
    RoutingFixture f({1, 2}, {0.4, 0.6}, 25);
    ASSERT_EQ(f.Build(RoutingHead(),
                      "TG 2 (A=25, v=1)\nOL 1" + kQuick +
                          "\nSP 1 (file = res1.txt V0 = 50000, C0 = 0 0 0 0 0 0 0 0 0)\n\n",
                      "[abstraction_rule_reservoir_1]\n2\n0 0\n200000 0\n\n"),
              0)
        << f.Console();
    RunoffArray q(0, 2);
    Withdrawals w({0.4, 0.6}, 25);
    Start(f, q, w);
    abflussmodellklasse& m = *f.part;
    SP_class& res = f.Element(1).reservoirs[1];
    double** MR = m.GetMaxIrrigFromReservoirs();
    // irrigation's allocation leaves the reservoirs' part in MR
    w.Ask(2, 1);
    MR[0][2] = 1;
    Step(f, 0);
    EXPECT_NEAR(res.terms[kIrrig].m3, 15000, 1e-3);
    EXPECT_NEAR(res.S[0], 35000, 1e-3);
    EXPECT_NEAR(MR[0][2], 35000.0 / 15000.0, 1e-7);
    EXPECT_EQ(m.irrigationDemand.river[2], 0.0);
    EXPECT_EQ(m.GetIrrigationShortfall()[2], 0.0);
    w.Ask(2, 5);
    MR[0][2] = 5;
    Step(f, 1);
    EXPECT_NEAR(res.terms[kIrrig].m3, 35000, 1e-3);
    EXPECT_EQ(res.S[0], 0.0);
    EXPECT_NEAR(res.irrigationDeficit, 40000, 1e-3);
    // kept for irrigation, whose fields give it back: mm over the 15 km²
    EXPECT_NEAR(m.GetIrrigationShortfall()[2], 40000.0 / 15000.0, 1e-7);
    EXPECT_EQ(MR[0][2], 0.0);
    // said once, at the end of the run, with the step it happened in
    EXPECT_FALSE(f.Shows("irrigation asked for")) << f.Console();
    f.part.reset();
    EXPECT_TRUE(f.Shows("WARNING: reservoir 1: irrigation asked for 40000 m3 more than the "
                        "reservoir held, in 1 step from 1.1.2020, 1 h to 1.1.2020, 1 h"))
        << f.Console();
}

}  // namespace
