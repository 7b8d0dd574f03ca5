// Abstractions and transfers: the residual-flow rule, the limits of every
// modus, dated input tables, rule tables with the receiving side's cap, the
// transfer to another description and the saved reservoir state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/storedvalue.h"
#include "frame/outfile.h"
#include "routfixture.h"

using routtest::Channel;
using routtest::CodeOf;
using routtest::RoutingFixture;
using routtest::RoutingHead;
using routtest::RunoffArray;
using routtest::Start;
using routtest::Step;

namespace {

const std::string kQuick = Channel(1, 1, 10, 10, 50, 40, 40, 0.01, 10, 1);
const std::string kZeroC0 = "C0 = 0 0 0 0 0 0 0 0 0";

double Outlet(RoutingFixture& f, int column) {
    return f.part->flows.subbasin[0][static_cast<size_t>(column)];
}

// Residual flow Q_r = 2, share 0.5, maximum 10 (mm per step):
//   Av 6, S 0: B = (6 - 2) x 0.5 = 2, 6 - 2 >= 2       -> 2
//   Av 3, S 0: B = 0.5, 3 - 0.5 >= 2                    -> 0.5
//   Av 1.5:    x < Q_r, B = 0, then B = 1.5 - 2 = -0.5  -> 0
//   Av 6, S 1: x = 5, B = 2, 5 - 2 >= 2                 -> 2
//   Av 6, S 5: x = 1 < Q_r, B = 0, then 1 - 2           -> 0
TEST(AbstractionAmount, ResidualFlowRule) {
    RoutingFixture f({1}, {1}, 10);
    AL_class al;
    al.Init(&f.diag, nullptr, 0, 1, 10, 1, 60, "");
    al.modus = kModusIntern;
    al.Q_r = 2;
    al.p = 0.5;
    al.Q_x = 10;
    routingflows flows;
    const struct {
        double Av, S, expected;
    } cases[] = {{6, 0, 2}, {3, 0, 0.5}, {1.5, 0, 0}, {6, 1, 2}, {6, 5, 0}};
    for (const auto& c : cases) {
        double sum = c.S;
        EXPECT_DOUBLE_EQ(al.Abstract(flows, sum, c.Av, 2020, 1, 1, 0), c.expected) << c.Av;
        EXPECT_DOUBLE_EQ(sum, c.S + c.expected);
    }
    // the maximum holds
    al.p = 1;
    al.Q_r = 0;
    al.Q_x = 3;
    double sum = 0;
    EXPECT_DOUBLE_EQ(al.Abstract(flows, sum, 6, 2020, 1, 1, 0), 3);
}

// A dated table: the first step reads the start row; -9999 and any value
// at or below -9998 count as 0; an amount above what flows is cut to it; a
// negative amount adds no water; a row whose date is not the step's ends
// the run with code 36.
TEST(AbstractionAmount, FromFileRowsAreLimitedAndDated) {
    RoutingFixture f({1}, {1}, 10);
    f.Write("take.txt",
            "YY MM DD HH Q\n2019 12 31 23 7\n2020 1 1 0 2\n2020 1 1 1 -9999\n2020 1 1 2 100\n"
            "2020 1 1 3 -5\n2020 1 1 5 1\n");
    ASSERT_EQ(f.Build(RoutingHead(),
                      "TG 1 (A=10, v=1)\nAL 1 (modus = from_file input_file = take.txt column = 0 "
                      "output = taken.txt)\n\n"),
              0)
        << f.Console();
    RunoffArray q(0, 1);
    q.values[0][1] = 5;  // mm per hour over 10 km²
    Start(f, q);
    // 2 m³/s over 10 km² in an hour: 2 x 0.06 x 60 / 10 = 0.72 mm
    const double expected[] = {5 - 0.72, 5, 0, 5};
    for (int n = 0; n < 4; n++) {
        Step(f, n);
        EXPECT_NEAR(Outlet(f, 1), expected[n], 1e-12) << n;
    }
    EXPECT_EQ(CodeOf([&] { Step(f, 4); }), 36);
    EXPECT_TRUE(
        f.Shows("FATAL: error comparing dates in take.txt:\n     read: 2020.1.1, 5. h,\n"
                "should be: 2020.1.1, 4. h.\n"))
        << f.Console();
    f.part->FlushOutputs();
    const auto lines = routtest::SplitLines(routtest::ReadFile(f.File("taken.txt")));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], "2020\t 1\t 1\t 0\t2");        // 0.72 mm back in m³/s
    EXPECT_EQ(lines[5], "2020\t 1\t 1\t 2\t13.8889");  // the 5 mm that flowed
    EXPECT_EQ(lines[6], "2020\t 1\t 1\t 3\t0");
}

// Rule tables by the available flow, with the receiving side's cap.
TEST(AbstractionAmount, RuleTableAndTargetCap) {
    RoutingFixture f({1, 2}, {0.5, 0.5}, 72);
    AL_class al;
    al.Init(&f.diag, nullptr, 0, 1, 36, 1, 60, "");
    al.modus = kModusInternRule;
    al.number = 1;
    f.Write("rules.ctl", "[abstraction_rule_abstraction_1]\n2\n0 0\n100 100\nTargetCap = 20\n");
    std::FILE* file = std::fopen(f.File("rules.ctl").c_str(), "r");
    al.ReadRuleSection(file);
    std::fclose(file);
    // the receiving outlet's flow without transfers, m³/s
    routingflows flows;
    flows.untransferred.assign(3, 0.0);
    auto take = [&](double receiving, double available = 50) {
        flows.untransferred[2] = receiving;
        return al.MmToM3s(al.RuleTableValue(flows, 2020, 1, 1, 0, available), 36, 60);
    };
    // unlinked: the table's 50 m³/s at 50 m³/s available
    EXPECT_NEAR(take(0), 50, 1e-6);
    al.LinkInflow(2, 0, 36, 1, 36);
    EXPECT_NEAR(take(15), 5, 1e-6);  // 20 - 15
    EXPECT_NEAR(take(25), 0, 1e-9);
    // above the last key the last row's 100 m³/s, capped at 20
    EXPECT_NEAR(take(0, 500), 20, 1e-6);
    // no cap (-1): a linked abstraction still transfers
    al.rules.targetCap[1] = -1;
    EXPECT_NEAR(take(25), 50, 1e-6);
}

// A flow rule (intern_with_rule, extern_with_rule) takes what its table
// gives for the flow at the outlet in every step: a line that restricts the
// days or hours of operation would never apply, so it is refused, naming the
// abstraction, the line and why.  A line of -1 restricts nothing; a rule
// drawing on a reservoir keeps its schedule.
TEST(AbstractionRule, FlowRulesRefuseASchedule) {
    struct Case {
        int modus;
        const char* line;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {kModusInternRule, "WeekDays = 12345",
         "FATAL: abstraction 1 (intern_with_rule): the line \"WeekDays = 12345\" of section "
         "[abstraction_rule_abstraction_1] sets days or hours of operation, but a flow rule has "
         "no schedule: it takes what its table gives for the flow at the outlet in every step "
         "(WeekDays, start_hour and stop_hour serve reservoirs and "
         "intern_with_rule_from_reservoir)"},
        {kModusExternRule, "  start_hour = 8\t",
         "FATAL: abstraction 1 (extern_with_rule): the line \"start_hour = 8\" of section "
         "[abstraction_rule_abstraction_1] sets days or hours of operation, but a flow rule has "
         "no schedule"},
        {kModusExternRule, "stop_hour = 17", "the line \"stop_hour = 17\" of section"},
        {kModusInternRule, "WeekDays = -1", nullptr},
        {kModusInternRule, "start_hour = -1", nullptr},
        {kModusReservoirRule, "WeekDays = 12345", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RoutingFixture f({1}, {1}, 10);
        AL_class al;
        al.Init(&f.diag, nullptr, 0, 1, 10, 1, 60, "");
        al.modus = c.modus;
        al.number = 1;
        f.Write("rules.ctl", std::string("[abstraction_rule_abstraction_1]\n2\n0 0\n100 100\n") +
                                 c.line + "\n");
        std::FILE* file = std::fopen(f.File("rules.ctl").c_str(), "r");
        const int code = CodeOf([&] { al.ReadRuleSection(file); });
        std::fclose(file);
        EXPECT_EQ(code, c.message ? kCodeRuleSectionInvalid : 0) << f.Console();
        if (c.message) {
            EXPECT_TRUE(f.Shows(c.message)) << f.Console();
        }
    }
}

// An abstraction file that cannot be appended to names itself.
TEST(AbstractionAmount, FlushFailureNamesTheAbstractionFile) {
    RoutingFixture f({1}, {1}, 10);
    ASSERT_EQ(
        f.Build(RoutingHead(), "TG 1 (A=10, v=1)\nAL 1 (modus = extern ab1.txt 0 0.5 1 mm)\n\n"), 0)
        << f.Console();
    AL_class& al = f.Element(1).abstractions[1];
    al.output.fileName = f.File("gone/ab1.txt");
    const double Z[] = {1};
    al.BufferOutputLine(2020, 1, 1, 0, Z);
    EXPECT_EQ(CodeOf([&] { al.FlushOutput(1); }), 65);
    EXPECT_TRUE(f.Shows("FATAL: error opening abstraction file " + f.File("gone/ab1.txt")));
    al.output.count = 0;  // nothing left for the teardown
}

// Transfers by rule: subbasin 1 (10 km²) gives to the internal inflow 1 of
// subbasin 2, once by the available flow (no cap given) and once from a
// reservoir by its volume; the reservoir never goes below 0 and gives what
// the transfer receives.
TEST(AbstractionTransfer, RuleTransfersReachTheReceivingInflow) {
    RoutingFixture f({1, 2, 3}, {0.25, 0.25, 0.5}, 40);
    const std::string descriptions =
        "TG 1 (A=10, v=1)\nAL 1 (modus = intern_with_rule)\n"
        "TG 3 (A=20, v=1)\nAL 2 (modus = intern_with_rule_from_reservoir)\n"
        "SP 1 (file = r1.txt V0 = 1000, " +
        kZeroC0 +
        ", dTmin = 600)\n"
        "TG 2 (A=10, v=1)\nZL 1 = intern" +
        kQuick + "\nZL 2 = intern" + kQuick + "\n\n";
    const std::string rules =
        "[abstraction_rule_abstraction_1]\n2\n0 0\n100 1\n\n"
        "[abstraction_rule_abstraction_2]\n2\n0 0\n10000 2\n\n"
        "[abstraction_rule_reservoir_1]\n2\n0 0\n100000 0.5\n\n";
    ASSERT_EQ(f.Build(RoutingHead(), descriptions, rules), 0) << f.Console();
    routingclass& third = f.Element(2);
    RunoffArray q(0, 3);
    q.values[0][1] = 3.6;   // 10 m³/s over 10 km²
    q.values[0][3] = 0.18;  // 1 m³/s over 20 km²
    Start(f, q);
    ASSERT_EQ(third.abstractions[1].linkTargetIndex, 2);
    SP_class& res = third.reservoirs[1];
    for (int n = 0; n < 48; n++) {
        const double before = res.S[0];
        Step(f, n);
        // 10 m³/s available: the rule takes 0.01 x 10 = 0.1 m³/s
        EXPECT_NEAR(third.MmToM3s(Outlet(f, 1), 10, 60), 9.9, 1e-6);
        const double transfer2 = f.part->flows.subbasin[0][5];  // mm over the channel's 1 km²
        const double given = third.MmToM3s(transfer2, 1, 60) * 3600;
        EXPECT_NEAR(res.terms[kAbstr].m3, given, 1e-6 * (1 + given)) << n;
        EXPECT_GE(res.S[0], 0);
        // 0.18 mm over 20 km² is 3600 m³ (to the 2e-9 of the constant 16.6666667)
        EXPECT_NEAR(res.S[0], before + 3600 - res.terms[kQout].m3 - res.terms[kAbstr].m3, 1e-5);
    }
    EXPECT_GT(res.terms[kAbstr].m3, 0);
    // irrigation may take the reservoir's volume in the next step, in mm
    // over the 20 km² of subbasin 3
    EXPECT_NEAR(f.part->maxirrigFromReservoirs[0][3], res.S[0] / 20e3, 1e-9);
    EXPECT_NEAR(third.MmToM3s(f.part->flows.subbasin[0][4], 1, 60), 0.1, 1e-6);
}

// The reservoir's volume and concentrations go into the storage content
// file with every digit: a continued run starts from exactly the same state.
TEST(ReservoirState, StorageRecordsRestoreTheVolumeExactly) {
    RoutingFixture f({1}, {1}, 10);
    ASSERT_EQ(f.Build(RoutingHead(),
                      "TG 1 (A=10, v=1)\nSP 1 (file = r1.txt V0 = 1234.5, " + kZeroC0 + ")\n\n",
                      "[abstraction_rule_reservoir_1]\n2\n0 0\n100000 0.3\n\n"),
              0)
        << f.Console();
    RunoffArray q(0, 1);
    q.values[0][1] = 0.123456789;
    Start(f, q);
    for (int n = 0; n < 5; n++) Step(f, n);
    routingclass& e = f.Element(1);
    const double volume = e.reservoirs[1].S[0];
    ASSERT_NE(volume, std::round(volume));
    cOutputFile out;
    ASSERT_TRUE(out.Open(f.File("state.txt"), "w"));
    e.WriteStorage(out);
    ASSERT_TRUE(out.Close());
    e.reservoirs[1].S[0] = 0;
    cStoredFile in(nullptr, f.File("state.txt"));
    e.ReadStorage(in);
    EXPECT_EQ(e.reservoirs[1].S[0], volume);
}

}  // namespace
