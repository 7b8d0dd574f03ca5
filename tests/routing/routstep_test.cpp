// Routing steps: a pulse through one channel, a pure delay, volume
// conservation over a long run with changing delays, the steady outlet of a
// constant runoff, external inflows per step, the efficiency tables and a
// run continued from the storage content file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "routfixture.h"

using routtest::Channel;
using routtest::OutletWeight;
using routtest::WeightedStorage;
using routtest::RoutingFixture;
using routtest::RoutingHead;
using routtest::RunoffArray;
using routtest::Start;
using routtest::Step;

namespace {

struct Date {
    int64_t y, m, d, h;
};
// Step n (from 0) of a daily run starting 1.1.2020 0h (hourly steps:
// routtest::Step).
Date DayDate(int n) { return {2020, 1 + n / 31, 1 + n % 31, 0}; }

void DailyStep(RoutingFixture& f, int n) {
    const Date d = DayDate(n);
    f.part->RunTimeStep(d.h, d.d, d.m, d.y);
}

double Outflow(RoutingFixture& f, int index) {
    return f.part->flows.subbasin[0][static_cast<size_t>(index)];
}

// A short fast channel: every row travels through its 1 mm in far less
// than a second (one sub-channel) and stays in the main channel; k = 1 h.
const std::string kQuick = Channel(1, 1, 10, 10, 50, 40, 40, 0.01, 0.001, 1);

// A pulse P through one channel at an hourly step with one sub-interval,
// entering evenly over the first hour: the linear storage (k = 1 h) gives
// P - (1 - e^-1) P = e^-1 P in that hour and then holds (1 - e^-1) P, of
// which the hour n gives (1 - e^-1)² e^-(n-1) P: 0.367879 P, 0.399576 P,
// 0.146996 P, 0.054077 P.  The channel's 1 mm takes far less than a
// second, which moves less than 1e-5 of P.
TEST(RoutingStep, PulseThroughALinearStorage) {
    RoutingFixture f({1, 2}, {0.5, 0.5}, 2);
    ASSERT_EQ(f.Build(RoutingHead(), "TG 2 (A=2, v=1)\nOL 1" + kQuick + "\n\n"), 0) << f.Console();
    const wqtab& tab = f.Element(1).channels[1].tab;
    ASSERT_EQ(tab.S, 1);
    for (int i = 1; i <= 21; i++) ASSERT_EQ(tab.delay[i], 0);
    RunoffArray q(0, 2);
    Start(f, q);
    const double P = 10;
    const double expected[] = {0.367879, 0.399576, 0.146996, 0.054077};
    double total = 0;
    for (int n = 0; n < 60; n++) {
        q.values[0][1] = n == 0 ? P : 0;
        Step(f, n);
        // the outlet carries the channel with its share 0.5 of the area
        const double channel = Outflow(f, 2) / 0.5;
        if (n < 4) {
            EXPECT_NEAR(channel, expected[n] * P, 1e-5 * P) << n;
        }
        total += channel;
    }
    EXPECT_NEAR(total, P, 1e-9);
}

// With storage constants of 1e-7 h the storages pass everything at once,
// and a flood far above the channel's table (its rows span 1000 to 1010
// l/s/km²) moves as a linear wave: above the table the channel's water grows
// with the flow at the slope of its last rows, the change of water over the
// change of flow between rows 2 and 3 (Q t), which is the wave's time.  The
// implicit upwind cells delay a linear wave by exactly their time
// constants, so the flood's water leaves centred that many hours after it
// entered, never above its peak nor below the base, and all of it leaves.
// (The channel's water itself takes t; the wave is faster.)
TEST(RoutingStep, ALinearWaveDelaysTheFloodByItsWaveTime) {
    RoutingFixture f({1, 2}, {0.5, 0.5}, 2);
    RoutingHead head;
    head.tableLine = "1000 1010 2 1";
    ASSERT_EQ(f.Build(head, "TG 2 (A=2, v=1)\nOL 1" +
                                Channel(1e-7, 1e-7, 4, 4, 50, 30, 30, 0.0004, 20000, 10) + "\n\n"),
              0)
        << f.Console();
    const wqtab& tab = f.Element(1).channels[1].tab;
    const double wave = (tab.Q[3] * tab.t[3] - tab.Q[2] * tab.t[2]) / (tab.Q[3] - tab.Q[2]);
    ASSERT_GT(wave, 1);
    ASSERT_LT(wave, tab.t[3]);
    constexpr double kBase = 100;
    RunoffArray q(0, 2);
    q.values[0][1] = kBase;
    Start(f, q);
    double in = 0, out = 0, inMoment = 0, outMoment = 0;
    for (int n = 0; n < 40; n++) {
        const double x = n >= 5 && n < 12 ? 10.0 * n : 0.0;
        q.values[0][1] = kBase + x;
        Step(f, n);
        const double y = Outflow(f, 2) / 0.5 - kBase;
        EXPECT_GE(y, -1e-9) << n;
        EXPECT_LE(y, 110 + 1e-9) << n;
        in += x, inMoment += n * x;
        out += y, outMoment += n * y;
    }
    EXPECT_NEAR(out, in, 1e-9 * in);
    EXPECT_NEAR(outMoment / out - inMoment / in, wave, 1e-3);
}

// Runoff that rises and falls over a wide range moves every channel through
// many rows of its table, so the delays change from step to step; with
// three sub-intervals, several sub-channels and flood plains, what leaves
// the outlet plus what the channels hold equals what entered.
TEST(RoutingStep, VolumeIsConservedWhileDelaysChange) {
    RoutingFixture f({1, 2, 3, 4}, {0.1, 0.2, 0.3, 0.4}, 50);
    RoutingHead head;
    head.tableLine = "1 3000 30 3";
    const std::string slow = Channel(3, 9, 3, 30, 0.5, 25, 10, 0.0005, 30000, 20);
    const std::string medium = Channel(2, 6, 5, 40, 0.8, 30, 12, 0.001, 12000, 15);
    ASSERT_EQ(f.Build(head, "TG 4 (A=50, v=1)\nOL 1" + slow + "\nSUMTRIB 2&3" + medium +
                                "\nZL 1 = constant 0.5" + medium + "\n\n"),
              0)
        << f.Console();
    routingclass& e = f.Element(1);
    ASSERT_GT(e.channels[1].tab.S, 1);
    RunoffArray q(0, 4);
    for (int i = 1; i <= 4; i++) q.values[0][i] = 0.2 * i;
    Start(f, q);
    const double before = WeightedStorage(e);
    double in = 0, out = 0;
    const double inflowMm = e.M3sToMm(0.5, e.channels[3].A, 60);
    for (int n = 0; n < 400; n++) {
        for (int i = 1; i <= 4; i++) {
            const double wave = std::sin(n * 0.07 * i) * std::sin(n * 0.013);
            q.values[0][i] = wave > 0 ? 40 * wave * wave : 0.0;
        }
        // what enters this step: each subbasin with its share of the outlet
        in += e.shares[0] * q.values[0][4] + OutletWeight(e, 1) * q.values[0][1] +
              OutletWeight(e, 2) * (0.2 * q.values[0][2] + 0.3 * q.values[0][3]) / 0.5 +
              OutletWeight(e, 3) * inflowMm;
        Step(f, n);
        out += Outflow(f, 4);
    }
    const double after = WeightedStorage(e);
    EXPECT_GT(in, 100);
    EXPECT_NEAR(out + after - before, in, 1e-9 * in);
}

// A constant runoff in a chain of three descriptions: the outlet carries the
// area-weighted mean, in m³/s the sum of A_i Qg_i 16.6667 / dt, from the
// first step on: one warm-up pass starts every channel in the steady state
// of the flow that reaches it, the lower channel that of the upper
// description's routed outflow.
TEST(RoutingStep, ConstantRunoffReachesTheOutletUnchanged) {
    RoutingFixture f({1, 2, 3}, {0.2, 0.3, 0.5}, 40);
    RoutingHead head;
    head.stepMinutes = 1440;
    const std::string ch = Channel(5, 10, 4, 20, 0.5, 30, 15, 0.001, 40000, 10);
    ASSERT_EQ(
        f.Build(head, "TG 2 (A=20, v=1)\nOL 1" + ch + "\nTG 3 (A=40, v=1)\nOL 2" + ch + "\n\n"), 0)
        << f.Console();
    RunoffArray q(0, 3);
    q.values[0] = {0, 3, 1.5, 0.8};
    Start(f, q);
    EXPECT_TRUE(f.Shows("routing the initialization discharges (1 times).")) << f.Console();
    for (int n = 0; n < 30; n++) {
        DailyStep(f, n);
        // area-weighted mean: 0.2 x 3 + 0.3 x 1.5 + 0.5 x 0.8 = 1.45 mm per day
        EXPECT_NEAR(Outflow(f, 3), 1.45, 1e-9) << "step " << n;
    }
    // 8 km² x 3 + 12 km² x 1.5 + 20 km² x 0.8 = 58 km² mm per day
    EXPECT_NEAR(f.part->RoutedDischarge(3), 58 * 16.6666667 / 1440, 1e-9);
    // subbasin 2 with 1: (0.2 x 3 + 0.3 x 1.5) / 0.5
    EXPECT_NEAR(Outflow(f, 2), 2.1, 1e-9);
}

// External inflows: the first step takes the start row, missing values
// count as 0, a gap in the dates and the end of the table end the run.
TEST(RoutingStep, ExternalInflowRowsFollowTheSteps) {
    struct Case {
        const char* label;
        std::string rows;
        int steps;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"rows for every step", "2020 1 1 0 86.4\n2020 1 2 0 -9999\n2020 1 3 0 43.2\n", 3, 0, ""},
        {"a gap", "2020 1 1 0 86.4\n2020 1 3 0 1\n2020 1 4 0 1\n", 2, 36,
         "FATAL: error comparing dates in inflow.txt:\n     read: 2020.1.3, 0. h,\nshould be: "
         "2020.1.2, 0. h.\n"},
        {"the end", "2020 1 1 0 86.4\n2020 1 2 0 1\n", 3, 39,
         "FATAL: error reading from inflow.txt (or from its buffer) for inflow 1\nreached end of "
         "file!"},
        // an inflow no river carries would leave the routed discharge NaN
        {"1e308 m3/s", "2020 1 1 0 86.4\n2020 1 2 0 1e308\n2020 1 3 0 1\n", 3, 39,
         "FATAL: error reading from inflow.txt for inflow 1: column 5 of the row 2020.1.2, 0. h "
         "holds 1e+308, but an inflow must be a finite number of at most 10000000 m3/s"},
        {"nan", "2020 1 1 0 nan\n", 1, 39, "column 5 of the row 2020.1.1, 0. h holds nan"},
        // a negative inflow would be routed as a negative discharge; the
        // common marks -1 and -999 of a missing value are no such mark here
        {"-1 m3/s", "2020 1 1 0 86.4\n2020 1 2 0 -1\n2020 1 3 0 1\n", 3, 39,
         "FATAL: error reading from inflow.txt for inflow 1: column 5 of the row 2020.1.2, 0. h "
         "holds -1, but an inflow must not be negative (a missing value is written as -9999)"},
        {"-999 m3/s", "2020 1 1 0 -999\n", 1, 39, "column 5 of the row 2020.1.1, 0. h holds -999"},
        {"the largest inflow", "2020 1 1 0 1e7\n2020 1 2 0 -1e308\n", 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f({1, 2}, {0.5, 0.5}, 20);
        f.Write("inflow.txt", "inflow\n" + c.rows);
        RoutingHead head;
        head.stepMinutes = 1440;
        // the inflow's channel drains 10 km²; 1e-7 h storages and one row
        // each: it passes the inflow within its step
        const std::string quick = Channel(1e-7, 1e-7, 10, 10, 50, 40, 40, 0.01, 0.001, 10);
        ASSERT_EQ(f.Build(head, "TG 2 (A=20, v=1)\nOL 1" + quick +
                                    "\nZL 1 = extern inflow.txt 1 5" + quick + "\n\n"),
                  0)
            << f.Console();
        RunoffArray q(0, 2);
        Start(f, q);
        // the warm-up took nothing from the table
        EXPECT_EQ(Outflow(f, 2), 0.0);
        int code = 0;
        std::vector<double> out;
        for (int n = 0; n < c.steps && code == 0; n++) {
            code = routtest::CodeOf([&] { DailyStep(f, n); });
            if (code == 0) out.push_back(Outflow(f, 2));
        }
        EXPECT_EQ(code, c.code) << f.Console();
        if (c.code != 0) {
            EXPECT_TRUE(f.Shows(c.message)) << f.Console();
            continue;
        }
        if (c.steps != 3) {
            // 1e7 m³/s is taken; -1e308 is a missing value
            ASSERT_EQ(out.size(), 2u);
            // (the 1 mm channel's travel time keeps about 1e-8 of a day's
            // water for the next day)
            EXPECT_NEAR(out[0], 1e7 * 0.06 * 1440 / 10 / 2, 1e-8 * 1e7 * 0.06 * 1440 / 10);
            EXPECT_NEAR(out[1], 0.0, 1e-8 * 1e7 * 0.06 * 1440 / 10);
            continue;
        }
        // 86.4 m³/s over 10 km² a day is 86.4 x 0.06 x 1440 / 10 = 746.496
        // mm, reaching the 20 km² outlet with 10/20 of it
        ASSERT_EQ(out.size(), 3u);
        EXPECT_NEAR(out[0], 746.496 / 2, 1e-5);
        EXPECT_NEAR(out[1], 0.0, 1e-5);
        EXPECT_NEAR(out[2], 746.496 / 4, 1e-5);
    }
}

std::vector<std::string> Lines(const std::string& path) {
    return routtest::SplitLines(routtest::ReadFile(path));
}

// The routed discharge written as the observed table gives efficiencies of
// 1 at lag 0; an observation without variance gives -9999.
TEST(RoutingStep, EfficiencyTablesOfAPerfectSimulation) {
    auto run = [](RoutingFixture& f, const std::string& observed) {
        RoutingHead head;
        head.stepMinutes = 1440;
        head.statLine = "qstat.txt 2001";
        head.observedFile = observed;
        head.descriptors = {{2, 1}};
        EXPECT_EQ(f.Build(head, "TG 2 (A=20, v=1)\nOL 1" +
                                    Channel(5, 10, 4, 20, 0.5, 30, 15, 0.001, 40000, 10) + "\n\n"),
                  0)
            << f.Console();
        RunoffArray q(0, 2);
        Start(f, q);
        for (int n = 0; n < 30; n++) {
            q.values[0][1] = 2 + std::sin(n * 0.5) + (n % 7 == 0 ? 5 : 0);
            q.values[0][2] = 1 + 0.5 * std::cos(n * 0.3);
            DailyStep(f, n);
        }
        f.part.reset();
    };
    RoutingFixture first({1, 2}, {0.5, 0.5}, 20);
    run(first, "none.txt");
    const std::vector<std::string> rows = Lines(first.File("qstat.txt"));
    ASSERT_EQ(rows.size(), 33u);
    EXPECT_EQ(rows[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"");
    EXPECT_EQ(rows[1], "routed discharge [ m3 per sec ] _submodel:routing_model");
    EXPECT_EQ(rows[2], "--\t--\t--\t--\t0.5000000\t1.0000000");
    std::string observed = "observed\n";
    for (size_t r = 3; r < rows.size(); r++) {
        int y, m, d, h;
        double q1, q2;
        ASSERT_EQ(std::sscanf(rows[r].c_str(), "%d %d %d %d %lf %lf", &y, &m, &d, &h, &q1, &q2), 6);
        observed += std::to_string(y) + " " + std::to_string(m) + " " + std::to_string(d) + " " +
                    std::to_string(h) + " " + rows[r].substr(rows[r].rfind('\t') + 1) + " 3\n";
    }
    RoutingFixture second({1, 2}, {0.5, 0.5}, 20);
    second.Write("observed.txt", observed);
    run(second, "observed.txt");
    const std::vector<std::string> lines = Lines(second.File("qstat.txt"));
    ASSERT_EQ(lines.size(), 33u + 4 * 22 + 1);
    const char* const labels[] = {"lin. R-square", "log. R-square", "coeff.var.lin",
                                  "coeff.var.log"};
    const char* const zero[] = {"LIN. R-SQUARE", "LOG. R-SQUARE", "COEFF.VAR.LIN", "COEFF.VAR.LOG"};
    for (int t = 0; t < 4; t++) {
        const size_t first = 33 + t * 22;
        EXPECT_EQ(lines[first], "----------------------");
        for (int i = 0; i < 21; i++) {
            const std::string& line = lines[first + 1 + i];
            const std::string label =
                std::string(i == 10 ? zero[t] : labels[t]) + "\t" + std::to_string(i - 10) + "\t";
            EXPECT_EQ(line.rfind(label, 0), 0u) << line;
        }
        // lag 0: subbasin 1 has no observed column, subbasin 2 fits exactly
        EXPECT_EQ(lines[first + 11], std::string(zero[t]) + "\t0\t-9999.0000\t1.0000");
    }
    EXPECT_EQ(lines.back(), "----------------------");

    // a constant observation has no variance: -9999
    RoutingFixture third({1, 2}, {0.5, 0.5}, 20);
    std::string constant = "observed\n";
    for (int n = 0; n < 30; n++) {
        const Date d = DayDate(n);
        constant += "2020 " + std::to_string(d.m) + " " + std::to_string(d.d) + " 0 0.5\n";
    }
    third.Write("observed.txt", constant);
    run(third, "observed.txt");
    const std::vector<std::string> flat = Lines(third.File("qstat.txt"));
    ASSERT_GT(flat.size(), 44u);
    EXPECT_EQ(flat[33 + 11], "LIN. R-SQUARE\t0\t-9999.0000\t-9999.0000");
}

// A run of 40 steps split after 15 through the storage content file gives
// the same outflows as the whole run; the file holds one record of the
// storages per channel.
TEST(RoutingStep, RunSplitThroughTheStorageFileEqualsTheWholeRun) {
    const std::string network =
        "TG 2 (A=20, v=1)\nOL 1" + Channel(3, 8, 4, 20, 0.5, 30, 15, 0.001, 25000, 10) +
        "\nZL 1 = constant 1.5" + Channel(2, 5, 5, 30, 0.6, 30, 15, 0.001, 15000, 5) + "\n\n";
    RoutingHead head;
    head.tableLine = "1 2000 25 2";
    auto runoff = [](RunoffArray& q, int n) {
        q.values[0][1] = 4 + 3 * std::sin(n * 0.4);
        q.values[0][2] = 1 + (n % 5 == 0 ? 6 : 0);
    };
    auto whole = [&](int from, int to, RoutingFixture& f, RunoffArray& q) {
        std::vector<double> out;
        for (int n = from; n < to; n++) {
            runoff(q, n);
            Step(f, n);
            out.push_back(Outflow(f, 2));
        }
        return out;
    };
    RoutingFixture a({1, 2}, {0.5, 0.5}, 20);
    ASSERT_EQ(a.Build(head, network), 0);
    RunoffArray qa(0, 2);
    runoff(qa, -1);
    Start(a, qa);
    const std::vector<double> all = whole(0, 40, a, qa);

    RoutingFixture b({1, 2}, {0.5, 0.5}, 20);
    ASSERT_EQ(b.Build(head, network), 0);
    RunoffArray qb(0, 2);
    runoff(qb, -1);
    Start(b, qb);
    b.part->ReadStorageSection("state.txt", 0);
    const std::vector<double> firstPart = whole(0, 15, b, qb);
    b.part.reset();  // writes the section
    ASSERT_TRUE(routtest::FileExists(b.File("state.txt")));
    const std::string saved = routtest::ReadFile(b.File("state.txt"));
    EXPECT_EQ(saved.rfind("[routing_model]\n2 (routing subbasin with tributaries 1\n", 0), 0u);
    for (const char* record : {".Qaus[subchannel 1]", ".qvzuq[subchannel 1]"}) {
        size_t count = 0;
        for (size_t at = saved.find(record); at != std::string::npos;
             at = saved.find(record, at + 1))
            count++;
        EXPECT_EQ(count, 2u) << record;  // one for each of the two channels
    }
    EXPECT_EQ(saved.find("[subchannel 2]"), std::string::npos);

    // the continued run reads the state instead of warming up
    b.readgrid = 1;
    b.console.str("");
    ASSERT_EQ(b.Build(head, network), 0);
    b.part->SetRunoffInput(qb.Rows());
    b.part->RouteInitDischarges();
    b.part->ReadStorageSection("state.txt", 1);
    EXPECT_FALSE(b.Shows("routing the initialization discharges")) << b.Console();
    b.part->SetInitialized(1);
    const std::vector<double> secondPart = whole(15, 40, b, qb);
    for (int n = 0; n < 40; n++) EXPECT_EQ(n < 15 ? firstPart[n] : secondPart[n - 15], all[n]) << n;

    RoutingFixture c({1, 2}, {0.5, 0.5}, 20);
    c.readgrid = 1;
    ASSERT_EQ(c.Build(head, network), 0);
    RunoffArray qc(0, 2);
    c.part->SetRunoffInput(qc.Rows());
    c.part->RouteInitDischarges();
    // modes 0, 2 and 4 do not read; a missing file or section ends the run
    EXPECT_EQ(routtest::CodeOf([&] { c.part->ReadStorageSection("missing.txt", 2); }), 0);
    EXPECT_EQ(routtest::CodeOf([&] { c.part->ReadStorageSection("missing.txt", 1); }), 64);
    c.Write("other.txt", "[unsatzon_model]\n1\n");
    EXPECT_EQ(routtest::CodeOf([&] { c.part->ReadStorageSection("other.txt", 1); }), 71);
}

// A state continues at another time step or sub-interval count: the cells
// keep water in mm, the same at any step, and the storages' outflow is
// turned into the new step's mm.  A 60 km channel (k 6 h and 12 h) of
// 1000 km² runs 20 steps of a flood on 10 m³/s in the first set-up; the
// second reads its state.  Its cells hold what the first left, bit for
// bit, and the channel the same water (cells and storages, m³).  A steady
// 10 m³/s saved goes on as 10 m³/s in every step of the continued run.
TEST(RoutingStep, AStateContinuesAtAnotherStepOrSubIntervalCount) {
    const std::string network =
        "TG 2 (A=2000, v=1)\nOL 1" + Channel(6, 12, 20, 200, 2, 30, 15, 0.0005, 60000, 1000) +
        "\n\n";
    struct Numerics {
        double step;
        int subIntervals;
    };
    struct Case {
        Numerics from, to;
    };
    const Case kCases[] = {
        {{1440, 1}, {60, 1}}, {{60, 24}, {60, 1}}, {{60, 1}, {1440, 24}}, {{180, 3}, {60, 2}}};
    constexpr double kBase = 10;  // m³/s
    for (const Case& c : kCases) {
        for (bool flood : {true, false}) {
            SCOPED_TRACE(std::to_string(c.from.step) + " min / " +
                         std::to_string(c.from.subIntervals) + " continued at " +
                         std::to_string(c.to.step) + " min / " +
                         std::to_string(c.to.subIntervals) + (flood ? ", flood" : ", steady"));
            auto build = [&](RoutingFixture& f, const Numerics& n) {
                RoutingHead head;
                head.stepMinutes = n.step;
                head.tableLine = "1 2000 60 " + std::to_string(n.subIntervals);
                return f.Build(head, network);
            };
            auto step = [](RoutingFixture& f, const Numerics& n, int k) {
                const int64_t minute = static_cast<int64_t>(k * n.step);
                f.part->RunTimeStep(minute % 1440 / 60, 1 + minute / 1440 % 28,
                                    1 + minute / 40320, 2020);
            };
            // m³ of the channel's water (mm of its 1000 km²)
            auto channelM3 = [](RoutingFixture& f) {
                return f.Element(1).ChannelStorage(1) * 1000 * 1000;
            };
            RoutingFixture a({1, 2}, {0.5, 0.5}, 2000);
            ASSERT_EQ(build(a, c.from), 0) << a.Console();
            RunoffArray qa(0, 2);
            routingclass& ea = a.Element(1);
            qa.values[0][1] = ea.M3sToMm(kBase, 1000, c.from.step);
            Start(a, qa);
            a.part->ReadStorageSection("state.txt", 0);
            for (int k = 0; k < 20; k++) {
                const double m3s = kBase + (flood ? 70 * std::pow(std::sin(k * 0.3), 2) : 0.0);
                qa.values[0][1] = ea.M3sToMm(m3s, 1000, c.from.step);
                step(a, c.from, k);
            }
            const std::vector<double> cells = a.part->flows.channel[0][1];
            const double water = channelM3(a);
            a.part.reset();  // writes the state

            RoutingFixture b({1, 2}, {0.5, 0.5}, 2000);
            b.Write("state.txt", routtest::ReadFile(a.File("state.txt")));
            b.readgrid = 1;
            ASSERT_EQ(build(b, c.to), 0) << b.Console();
            RunoffArray qb(0, 2);
            routingclass& eb = b.Element(1);
            qb.values[0][1] = eb.M3sToMm(kBase, 1000, c.to.step);
            b.part->SetRunoffInput(qb.Rows());
            b.part->RouteInitDischarges();
            ASSERT_EQ(routtest::CodeOf([&] { b.part->ReadStorageSection("state.txt", 1); }), 0)
                << b.Console();
            b.part->SetInitialized(1);
            EXPECT_EQ(b.part->flows.channel[0][1], cells);
            EXPECT_NEAR(channelM3(b), water, 1e-12 * water);
            if (flood) continue;
            for (int k = 0; k < 10; k++) {
                step(b, c.to, k);
                // (m³/s to mm and back differ by 2e-9)
                EXPECT_NEAR(eb.MmToM3s(b.part->flows.subbasin[0][2], 2000, c.to.step), kBase,
                            1e-7 * kBase)
                    << "step " << k;
            }
        }
    }
}

}  // namespace
