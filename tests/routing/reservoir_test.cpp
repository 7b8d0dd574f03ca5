// Reservoirs, abstractions and transfers in the routing: the volume balance
// of a long run, the rule outflow of one step worked out by hand, the
// storage content file and the faults of the entries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/calendar.h"
#include "routfixture.h"

using routtest::Channel;
using routtest::CodeOf;
using routtest::RoutingFixture;
using routtest::RoutingHead;
using routtest::RunoffArray;
using routtest::Start;
using routtest::Step;

namespace {

constexpr double kStepSeconds = 3600;  // the fixture's hourly step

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
        "SP 1 (file = res1.txt V0 = 50000, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 600)\n"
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
        in +=
            CubicMetres(q.values[0][1], 10) + CubicMetres(receiver.shares[0] * q.values[0][2], 15);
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

const std::string kZeroC0 = "C0 = 0 0 0 0 0 0 0 0 0";

// Flow arrays of one subbasin without tracers, for direct calls.
routingflows OneSubbasinFlows() {
    routingflows flows;
    flows.subbasin.assign(1, std::vector<double>(3, 0.0));
    return flows;
}

// V = 2e6 m³, inflow 10 m³/s, one sub-step of 3600 s, rule 1e6 m³ -> 2 m³/s,
// 5e6 m³ -> 40 m³/s (slope 38 / 4e6 = 9.5e-6 per s):
//   w = 2e6 + 10 x 3600 = 2 036 000 m³
//   Q = 2 + 9.5e-6 x (2 036 000 - 1e6) = 2 + 9.842 = 11.842 m³/s
//   V = 2 036 000 - 11.842 x 3600 = 2 036 000 - 42 631.2 = 1 993 368.8 m³
TEST(ReservoirRules, OutflowOfOneStepByHand) {
    RoutingFixture f({1}, {1}, 10);
    ASSERT_EQ(f.Build(RoutingHead(),
                      "TG 1 (A=10, v=1)\nSP 1 (file = r1.txt V0 = 2000000, " + kZeroC0 +
                          ", dTmin = 3600)\n\n",
                      "[abstraction_rule_reservoir_1]\n2\n1000000 2\n5000000 40\n\n"),
              0)
        << f.Console();
    SP_class& res = f.Element(1).reservoirs[1];
    // the start outflow: month 0, so the rules do not operate below the top
    EXPECT_EQ(res.outflow, 0);
    routingflows flows = OneSubbasinFlows();
    std::vector<AL_class> none(1);
    // a warm-up pass decides the outflow but keeps the volume
    res.Balance(flows, none, 10, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(res.S[0], 2000000);
    res.Balance(flows, none, 10, 0, 0, 2020, 1, 1, 12);
    EXPECT_NEAR(res.outflow, 11.842, 1e-9);
    EXPECT_NEAR(res.S[0], 1993368.8, 1e-6);
    EXPECT_NEAR(res.terms[kQin].m3, 36000, 1e-9);
    EXPECT_NEAR(res.terms[kQout].m3, 42631.2, 1e-6);
    // a reservoir that is no lake has no level, area, dV or Err
    res.BufferOutputLine(2020, 1, 1, 12);
    f.part->FlushOutputs();
    const auto lines = routtest::SplitLines(routtest::ReadFile(f.File("r1.txt")));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "reservoir_1");
    EXPECT_EQ(lines[0].size(), 268u);
    EXPECT_EQ(lines[3],
              "2020\t 1\t 1\t12\t0\t0\t1.99337e+06\t36000\t0\t10\t42631.2\t0\t11.842\t0\t0\t0\t0\t0"
              "\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0");
}

// A reservoir without a lake model at the top of its table (1e6 m³, where
// the rule releases 2 m³/s on weekdays from 8 to 17 h) spills its inflow of
// 0.177 m³/s, and where the rule asks more it draws down; one sub-step of
// 3600 s, w = V + 0.177 x 3600 = V + 637.2 m³:
// - Monday 8 January 2024, 12 h, from the top: Q = max(0.177, 2) = 2,
//   V = 1 000 637.2 - 7200 = 993 437.2 m³;
// - the hour after, below the top: Q = 2e-6 x 994 074.4 = 1.9881488,
//   V = 994 074.4 - 7157.33568 = 986 917.06432 m³;
// - Saturday 13 January, 12 h (no operation), from the top: Q = 0.177, and
//   the volume stays at the top.
TEST(ReservoirRules, AFullReservoirSpillsItsInflowOrReleasesWhatItsRuleAsksAtTheTop) {
    RoutingFixture f({1}, {1}, 10);
    ASSERT_EQ(f.Build(RoutingHead(),
                      "TG 1 (A=10, v=1)\nSP 1 (file = r1.txt V0 = 1000000, " + kZeroC0 +
                          ", dTmin = 3600)\n\n",
                      "[abstraction_rule_reservoir_1]\n2\n0 0\n1000000 2\n"
                      "WeekDays = 12345\nstart_hour = 8\nstop_hour = 17\n\n"),
              0)
        << f.Console();
    SP_class& res = f.Element(1).reservoirs[1];
    routingflows flows = OneSubbasinFlows();
    std::vector<AL_class> none(1);
    struct Case {
        int day, hour;
        double before, outflow, after;
    };
    const Case kCases[] = {{8, 12, 1e6, 2.0, 993437.2},
                           {8, 13, 993437.2, 1.9881488, 986917.06432},
                           {13, 12, 1e6, 0.177, 1e6}};
    for (const Case& c : kCases) {
        SCOPED_TRACE("day " + std::to_string(c.day) + ", " + std::to_string(c.hour) + " h");
        res.S[0] = c.before;
        res.Balance(flows, none, 0.177, 0, 0, 2024, 1, c.day, c.hour);
        EXPECT_NEAR(res.outflow, c.outflow, 1e-9);
        EXPECT_NEAR(res.S[0], c.after, 1e-6);
    }
}

// A reservoir below the top of its table fills at its inflow less its
// rule's release, within the sub-step in which it reaches the top, and only
// what would stand above the top spills; its volume never leaves 0..top and
// every step closes: V after = V before + Qin - Qout (m³).  The rule is read
// at the volume the reservoir would hold with the sub-step's inflow, no
// higher than the top.
//  - an empty reservoir of 5e6 m³ (10 m³/s at the top) and a flood of
//    2000 m³/s for two hours, one sub-step of 3600 s: hour 1 w = 7.2e6, the
//    top's 10 m³/s leaves 7.164e6, 2.164e6 of it spills, Q = 10 + 601.1111
//    = 611.1111 (= 2000 - 5e6 / 3600) and V = 5e6; hour 2 it passes 2000;
//    with sub-steps of 1800 s the first takes 7.2 m³/s (10 x 3.6e6 / 5e6),
//    the second reaches the top: the hour's mean is again 611.1111;
//  - 200 000 m³ below a top of 1.2e6 (38 m³/s at 1e6, 48 at the top), fed
//    60 m³/s: each hour releases the top's 48 and keeps 43 200 m³, until
//    the fifth reaches the top (48 + 16 000 / 3600 = 52.4444) and the sixth
//    passes its inflow;
//  - a daily step with one sub-step of a day, an empty reservoir of 3e6 m³
//    (2 m³/s at the top) fed 60 m³/s: w = 5.184e6, Q = 2 + (5.184e6 -
//    172 800 - 3e6) / 86 400 = 25.277778, full after the first day;
//  - dTmin of 2400 s in an hourly step: a sub-step of 2400 s and the rest of
//    1200 s, a top of 3e5 m³ that releases nothing: the inflow of 100 m³/s
//    fills 240 000 m³, the rest reaches the top and spills 60 000 m³ over
//    1200 s, a mean of 16.6667 m³/s.
TEST(ReservoirRules, BelowItsTopAReservoirFillsAndOnlyWhatLiesAboveSpills) {
    struct Step {
        double outflow, volume;
    };
    struct Case {
        const char* label;
        double stepMinutes, dTmin, V0, inflow;
        std::string rules;
        std::vector<Step> steps;
    };
    const Case kCases[] = {
        {"flood into an empty reservoir", 60, 3600, 0, 2000, "2\n0 0\n5000000 10\n",
         {{611.1111111111, 5e6}, {2000, 5e6}}},
        {"flood, two sub-steps", 60, 1800, 0, 2000, "2\n0 0\n5000000 10\n",
         {{611.1111111111, 5e6}, {2000, 5e6}}},
        {"just below the top", 60, 3600, 1e6, 60, "3\n0 0\n1000000 38\n1200000 48\n",
         {{48, 1043200},
          {48, 1086400},
          {48, 1129600},
          {48, 1172800},
          {52.4444444444, 1.2e6},
          {60, 1.2e6}}},
        {"daily sub-step", 1440, 86400, 0, 60, "2\n0 0\n3000000 2\n",
         {{25.2777777778, 3e6}, {60, 3e6}}},
        {"a shorter last sub-step", 60, 2400, 0, 100, "2\n0 0\n300000 0\n",
         {{16.6666666667, 3e5}, {100, 3e5}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f({1}, {1}, 10);
        RoutingHead head;
        head.stepMinutes = c.stepMinutes;
        char entry[200];
        std::snprintf(entry, sizeof entry, "SP 1 (file = r1.txt V0 = %.17g, %s, dTmin = %.17g)",
                      c.V0, kZeroC0.c_str(), c.dTmin);
        ASSERT_EQ(f.Build(head, "TG 1 (A=10, v=1)\n" + std::string(entry) + "\n\n",
                          "[abstraction_rule_reservoir_1]\n" + c.rules + "\n"),
                  0)
            << f.Console();
        SP_class& res = f.Element(1).reservoirs[1];
        const double top = res.rules.key[res.rules.r];
        routingflows flows = OneSubbasinFlows();
        std::vector<AL_class> none(1);
        const double s = c.stepMinutes * 60;
        for (size_t n = 0; n < c.steps.size(); n++) {
            SCOPED_TRACE("step " + std::to_string(n + 1));
            const double before = res.S[0];
            res.Balance(flows, none, c.inflow, 0, 0, 2024, 1, 8 + static_cast<int>(n), 12);
            EXPECT_NEAR(res.outflow, c.steps[n].outflow, 1e-9 * c.inflow);
            EXPECT_NEAR(res.S[0], c.steps[n].volume, 1e-6);
            EXPECT_GE(res.S[0], 0);
            EXPECT_LE(res.S[0], top);
            // the step's balance
            EXPECT_NEAR(res.terms[kQin].m3, c.inflow * s, 1e-9 * c.inflow * s);
            EXPECT_NEAR(res.S[0] - before, res.terms[kQin].m3 - res.terms[kQout].m3,
                        1e-9 * res.terms[kQin].m3);
        }
    }
}

// A rule asking for more than is stored releases the volume, never more;
// irrigation gets at most what is stored, and what it did not get is
// reported once at the end, with the steps it happened in: 300 m3 at 13 h
// and 200 m3 at 15 h, not the rounding remainder of 14 h.
TEST(ReservoirRules, NoReleaseOrWithdrawalBeyondTheVolume) {
    RoutingFixture f({1}, {1}, 10);
    ASSERT_EQ(f.Build(RoutingHead(),
                      "TG 1 (A=10, v=1)\nSP 1 (file = r1.txt V0 = 1000, " + kZeroC0 +
                          ", dTmin = 3600)\n\n",
                      "[abstraction_rule_reservoir_1]\n2\n0 0\n1000 100\n\n"),
              0)
        << f.Console();
    SP_class& res = f.Element(1).reservoirs[1];
    routingflows flows = OneSubbasinFlows();
    std::vector<AL_class> none(1);
    // Q = 0.1 x 1000 = 100 m³/s would take 360 000 m³: the sub-step gives
    // 1000 m³, 1000 / 3600 m³/s
    res.Balance(flows, none, 0, 0, 0, 2020, 1, 1, 12);
    EXPECT_NEAR(res.outflow, 1000.0 / 3600, 1e-12);
    EXPECT_NEAR(res.S[0], 0, 1e-9);
    EXPECT_GE(res.S[0], 0);
    res.S[0] = 500;
    res.Balance(flows, none, 0, 800, 0, 2020, 1, 1, 13);
    EXPECT_EQ(res.terms[kIrrig].m3, 500);
    EXPECT_EQ(res.S[0], 0);
    EXPECT_EQ(res.irrigationDeficit, 300);
    res.S[0] = 131897.4;
    res.Balance(flows, none, 0, 131897.4 * (1 + 1e-15), 0, 2020, 1, 1, 14);
    res.S[0] = 100;
    res.Balance(flows, none, 0, 300, 0, 2020, 1, 1, 15);
    EXPECT_NEAR(res.irrigationDeficit, 500, 1e-9);
    EXPECT_FALSE(f.Shows("irrigation asked for")) << f.Console();
    f.part.reset();
    const std::string warning =
        "reservoir 1: irrigation asked for 500 m3 more than the reservoir held, in 2 steps from "
        "1.1.2020, 13 h to 1.1.2020, 15 h; the irrigated fields gave that water back";
    EXPECT_TRUE(f.Shows(warning)) << f.Console();
    const std::string console = f.Console();
    EXPECT_EQ(console.find("irrigation asked for"), console.rfind("irrigation asked for"));
}

// In a daily model a step dated hour 24 stands for its whole day: a rule
// operating 0 to 23 h on every weekday releases its 2 m3/s all day, every
// day of a week; one operating 8 to 17 h releases it in 10 of the 24
// hourly sub-steps, 2 x 10 / 24 m3/s as the day's mean.
TEST(ReservoirRules, HoursOfOperationInADailyModel) {
    struct Case {
        const char* hours;
        double mean;
    };
    for (const Case& c : {Case{"start_hour = 0\nstop_hour = 23\n", 2.0},
                          Case{"start_hour = 8\nstop_hour = 17\n", 2.0 * 10 / 24}}) {
        SCOPED_TRACE(c.hours);
        RoutingFixture f({1}, {1}, 10);
        RoutingHead head;
        head.stepMinutes = 1440;
        ASSERT_EQ(f.Build(head,
                          "TG 1 (A=10, v=1)\nSP 1 (file = r1.txt V0 = 10000000, " + kZeroC0 +
                              ", dTmin = 3600)\n\n",
                          "[abstraction_rule_reservoir_1]\n2\n0 2\n1000000000 2\n"
                          "WeekDays = 1234567\n" +
                              std::string(c.hours) + "\n"),
                  0)
            << f.Console();
        SP_class& res = f.Element(1).reservoirs[1];
        routingflows flows = OneSubbasinFlows();
        std::vector<AL_class> none(1);
        // 8 to 14 January 2024, Monday to Sunday
        for (int day = 8; day <= 14; day++) {
            const double before = res.S[0];
            res.Balance(flows, none, 0, 0, 0, 2024, 1, day, 24);
            EXPECT_NEAR(res.outflow, c.mean, 1e-12) << "day " << day;
            EXPECT_NEAR(before - res.S[0], c.mean * 86400, 1e-6) << "day " << day;
        }
    }
}

// A rule acts in the hours a step covers in real time, whatever the stamp
// of the step.  The week from Monday 8 to Sunday 14 January 2024 runs in
// steps of 1, 3, 6 and 24 hours, stamped at their end (min_to_int_end 0; the
// end of a day as hour 24 for daily steps, as hour 0 of the next day for the
// others) or at their start (min_to_int_end one step).  The reservoir of
// subbasin 1 releases 1 m³/s and the abstraction drawing on it by rule
// takes 0.5 m³/s to subbasin 2, both on weekdays in the hours 8 to 17 (the
// hours ending at 8 .. 17 o'clock, ten a day) or 22 to 6 (across midnight:
// 22, 23, 0 and 1 to 6, nine a day).  Every day from Monday to Friday thus
// gets rate x hours x 3600 m³ of each, Saturday and Sunday nothing.
TEST(ReservoirRules, ScheduleFollowsTheRealTimeOfTheSteps) {
    struct Schedule {
        const char* lines;
        double hours;  // of operation on a weekday
    };
    const Schedule schedules[] = {
        {"WeekDays = 12345\nstart_hour = 8\nstop_hour = 17\n", 10},
        {"WeekDays = 12345\nstart_hour = 22\nstop_hour = 6\n", 9},
    };
    constexpr double kRelease = 1, kTaken = 0.5;  // m³/s while operating
    const CalendarDate monday{2024, 1, 8, 0};
    for (const Schedule& schedule : schedules) {
        for (int stepHours : {1, 3, 6, 24}) {
            for (bool stampedAtStart : {false, true}) {
                SCOPED_TRACE(std::string(schedule.lines) + std::to_string(stepHours) + " h, " +
                             (stampedAtStart ? "stamped at the start" : "stamped at the end"));
                RoutingFixture f({1, 2}, {0.5, 0.5}, 20);
                RoutingHead head;
                head.stepMinutes = 60.0 * stepHours;
                f.minToIntEnd = stampedAtStart ? head.stepMinutes : 0;
                const std::string rules = std::string("[abstraction_rule_reservoir_1]\n2\n0 1\n") +
                                          "1e12 1\n" + schedule.lines +
                                          "\n[abstraction_rule_abstraction_1]\n2\n0 0.5\n" +
                                          "1e12 0.5\n" + schedule.lines + "\n";
                ASSERT_EQ(f.Build(head,
                                  "TG 1 (A=10, v=1)\n"
                                  "AL 1 (modus = intern_with_rule_from_reservoir)\n"
                                  "SP 1 (file = r1.txt V0 = 1e9, " +
                                      kZeroC0 + ")\nTG 2 (A=10, v=1)\nZL 1 = intern" + kQuick +
                                      "\n\n",
                                  rules),
                          0)
                    << f.Console();
                RunoffArray q(0, 2);
                Start(f, q);
                const SP_class& res = f.Element(1).reservoirs[1];
                double released[7] = {0}, taken[7] = {0};
                for (int start = 0; start < 7 * 24; start += stepHours) {
                    const CalendarDate stamp =
                        stampedAtStart ? DateAfterHours(monday, start, false)
                                       : DateAfterHours(monday, start + stepHours, stepHours == 24);
                    f.part->RunTimeStep(stamp.hour, stamp.day, stamp.month, stamp.year);
                    released[start / 24] += res.terms[kQout].m3;
                    taken[start / 24] += res.terms[kAbstr].m3;
                }
                for (int day = 0; day < 7; day++) {
                    const double hours = day < 5 ? schedule.hours : 0.0;
                    EXPECT_NEAR(released[day], kRelease * hours * 3600, 1e-6) << "day " << day;
                    EXPECT_NEAR(taken[day], kTaken * hours * 3600, 1e-6) << "day " << day;
                }
            }
        }
    }
}

TEST(ReservoirEntry, FaultsEndTheSetUp) {
    struct Case {
        const char* label;
        std::string entry;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"no file", "SP 1 (V0 = 5, " + kZeroC0 + ")", 35,
         "FATAL: for reservoir 1: no \"file =\" found!"},
        {"no V0", "SP 1 (file = r.txt " + kZeroC0 + ")", 35,
         "FATAL: for reservoir 1: no \"V0 =\" found!"},
        {"no C0", "SP 1 (file = r.txt V0 = 5)", 35, "FATAL: for reservoir 1: no \"C0 =\" found!"},
        {"too few C0", "SP 1 (file = r.txt V0 = 5, C0 = 0 0 0)", 35,
         "\"C0 =\" needs nine concentrations"},
        {"dTmin 0", "SP 1 (file = r.txt V0 = 5, " + kZeroC0 + ", dTmin = 0)", 35,
         "dTmin must be above 0 and not above the time step"},
        {"dTmin above the step", "SP 1 (file = r.txt V0 = 5, " + kZeroC0 + ", dTmin = 7200)", 35,
         "dTmin must be above 0 and not above the time step"},
        {"no rule section", "SP 1 (file = r.txt V0 = 5, " + kZeroC0 + ")", 34,
         "FATAL: section [abstraction_rule_reservoir_1] not found in control file"},
        {"balance file", "SP 1 (file = nodir/r.txt V0 = 5, " + kZeroC0 + ")", 37,
         "FATAL: error opening nodir/r.txt for reservoir 1: No such file or directory"},
        {"unknown modus", "AL 1 (modus = pumped)", 44,
         "FATAL: the modus \"pumped\" is not supported for abstraction 1"},
        {"abstraction file", "AL 1 (modus = extern nodir/a.txt 1 0.5 2 mm)", 37,
         "FATAL: error opening nodir/a.txt for abstraction 1: No such file or directory"},
        {"no input table", "AL 1 (modus = from_file input_file = none.txt c = 0 out = a.txt)", 37,
         "FATAL: error opening none.txt: No such file or directory"},
        {"start date not in the input table",
         "AL 1 (modus = from_file input_file = late.txt c = 0 out = a.txt)", 38,
         "FATAL: starting date 1.1.2020, 0. h in late.txt not found."},
        {"internal abstraction without inflow", "AL 1 (modus = intern 1 0.5 2 mm)", 303,
         "Internal abstraction AL 1 is not connected to any internal inflow."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f({1}, {1}, 10);
        f.Write("late.txt", "date\n2021 1 1 0 5\n");
        const bool ruled = std::string(c.label) != "no rule section";
        int code = f.Build(RoutingHead(), "TG 1 (A=10, v=1)\n" + c.entry + "\n\n",
                           ruled ? "[abstraction_rule_reservoir_1]\n2\n0 0\n10 1\n\n" : "");
        RunoffArray q(0, 1);
        if (code == 0) code = CodeOf([&] { Start(f, q); });
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(f.Shows(c.message)) << f.Console();
    }
}

}  // namespace
