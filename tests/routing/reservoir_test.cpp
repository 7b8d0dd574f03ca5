// Reservoirs, abstractions and transfers in the routing: the volume balance
// of a long run, the rule outflow of one step worked out by hand, the
// storage content file and the faults of the entries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "routfixture.h"

using routtest::Channel;
using routtest::CodeOf;
using routtest::RoutingFixture;
using routtest::RoutingHead;
using routtest::RunoffArray;

namespace {

constexpr double kStepSeconds = 3600;  // the fixture's hourly step

void Start(RoutingFixture& f, RunoffArray& q) {
    abflussmodellklasse& m = *f.part;
    m.SetRunoffInput(q.Rows());
    m.RouteInitDischarges();
    m.SetInitialized(1);
}

void Step(RoutingFixture& f, int n) { f.part->RunTimeStep(n % 24, 1 + n / 24, 1, 2020); }

// m³ of x mm per step over A km².
double CubicMetres(double x, double A) { return x * A * 1000; }

const std::string kQuick = Channel(1, 1, 10, 10, 50, 40, 40, 0.01, 10, 1);

// Subbasin 1 (10 km²) drains into a reservoir whose rule releases up to
// 3 m³/s; before it, a transfer takes water to the internal inflow 1 of
// subbasin 2 (15 km²) and an extern abstraction takes water out of the
// basin.  Over a long run with a dry spell that empties the reservoir and
// floods that fill it up to the top of its table (where it passes its
// inflow):
//   runoff in = outflow of both outlets + extern abstraction
//               + change of the reservoir and of the inflow channel.
TEST(ReservoirBalance, VolumeIsConservedWithATransferAndAnExternAbstraction) {
    RoutingFixture f({1, 2}, {0.4, 0.6}, 25);
    const std::string descriptions =
        "TG 1 (A=10, v=1)\n"
        "AL 1 (modus = intern 0.5 0.5 2 mm)\n"
        "AL 2 (modus = extern abstr2.txt 0.2 0.3 1 mm)\n"
        "SP 1 (file = res1.txt, V0 = 50000, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 600)\n"
        "TG 2 (A=15, v=1)\n"
        "ZL 1 = intern" +
        kQuick + "\n\n";
    const std::string rules = "[abstraction_rule_reservoir_1]\n2\n0 0\n200000 3\n\n";
    ASSERT_EQ(f.Build(RoutingHead(), descriptions, rules), 0) << f.Console();
    routingclass& giver = f.Element(1);
    routingclass& receiver = f.Element(2);
    const routingchannel& ch = receiver.channels[1];
    RunoffArray q(0, 2);
    Start(f, q);
    SP_class& res = giver.reservoirs[1];
    auto channelM3 = [&] { return receiver.MmToM3s(receiver.ChannelStorage(1), ch.A, 60) * 3600; };
    const double before = res.S[0] + channelM3();
    double in = 0, out = 0, externM3 = 0, transferM3 = 0;
    bool emptied = false, full = false;
    for (int n = 0; n < 2000; n++) {
        const double wave = std::sin(n * 0.011) * std::sin(n * 0.003);
        q.values[0][1] = wave > 0 ? 12 * wave : 0.0;
        q.values[0][2] = 0.3 * q.values[0][1];
        in += CubicMetres(q.values[0][1], 10) + CubicMetres(receiver.shares[0] * q.values[0][2], 15);
        Step(f, n);
        out += CubicMetres(f.part->flows.subbasin[0][1], 10) +
               CubicMetres(f.part->flows.subbasin[0][2], 15);
        // the inflow's column holds the transfer in the channel's mm
        const double transfer = receiver.MmToM3s(f.part->flows.subbasin[0][3], ch.A, 60) * 3600;
        transferM3 += transfer;
        externM3 += res.terms[kAbstr].m3 - transfer;
        emptied = emptied || res.S[0] < 1;
        full = full || res.S[0] > 190000;
    }
    const double after = res.S[0] + channelM3();
    EXPECT_TRUE(emptied);
    EXPECT_TRUE(full);
    EXPECT_GT(transferM3, 0.05 * in);
    EXPECT_GT(externM3, 0.01 * in);
    EXPECT_NEAR(in, out + externM3 + after - before, 1e-7 * in);
    // the extern file holds the same volume (six digits per value)
    f.part->FlushOutputs();
    double fileM3 = 0;
    const auto lines = routtest::SplitLines(routtest::ReadFile(f.File("abstr2.txt")));
    ASSERT_EQ(lines.size(), 3u + 2000u);
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\tm^3/s");
    EXPECT_EQ(lines[1], "abstraction_2");
    for (size_t i = 3; i < lines.size(); i++) {
        double y, m, d, h, Q;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %lf %lf %lf", &y, &m, &d, &h, &Q), 5);
        fileM3 += Q * kStepSeconds;
    }
    EXPECT_NEAR(fileM3, externM3, 1e-5 * externM3);
}

}  // namespace
