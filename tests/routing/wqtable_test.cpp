// Waterlevel-discharge tables of the channels, checked against the
// Manning-Strickler formula solved independently, and their table files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "routfixture.h"

using routtest::Channel;
using routtest::RoutingFixture;
using routtest::RoutingHead;

namespace {

// The velocity that satisfies v = kst sqrt(I) R^0.66667 in a rectangular
// section of width b carrying Q, with R = F / (2d + b), F = Q / v, d = F / b;
// found by bisection (v - formula(v) rises with v).
double ExactVelocity(double Q, double b, double kst, double sqrtI) {
    auto excess = [&](double v) {
        const double F = Q / v, d = F / b, R = F / (2 * d + b);
        return v - kst * sqrtI * std::pow(R, 0.66667);
    };
    double lo = 1e-9, hi = 100;
    for (int i = 0; i < 200; i++) {
        const double mid = (lo + hi) / 2;
        (excess(mid) > 0 ? hi : lo) = mid;
    }
    return (lo + hi) / 2;
}

// Basin: codes 1, 5, 17, 20 (17 third in the subbasin order).
RoutingFixture Basin() { return RoutingFixture({1, 5, 17, 20}, {0.1, 0.2, 0.3, 0.4}, 100); }

std::string Network(const std::string& channel) {
    return "TG 20 (A=100, v=1)\nOL 17" + channel + "\nOL 1" + channel + "\nOL 5" + channel +
           "\nZL 1 = constant 0" + channel + "\n\n";
}

// Deep main channel (H = 10 m): every row stays in it. Rows run from
// q_min = 10 to q_max = 1000 l/s/km² in 20 logarithmic steps; dt = 60 min.
TEST(WaterlevelDischargeTable, MainChannelRowsFollowManningStrickler) {
    RoutingFixture f = Basin();
    const double kst = 30, b = 4, L = 5000, A = 10, sqrtI = 0.02;
    ASSERT_EQ(f.Build(RoutingHead(), Network(Channel(2, 5, b, 20, 10, kst, 15, 0.0004, L, A))), 0)
        << f.Console();
    const routingchannel& ch = f.Element(1).channels[1];
    const wqtab& tab = ch.tab;
    ASSERT_EQ(tab.q.size(), 22u);
    const double delta = std::log(100.0) / 20;
    EXPECT_NEAR(ch.delta, delta, 1e-14);
    for (int i = 1; i <= 21; i++) {
        SCOPED_TRACE(i);
        const double q = 10 * std::exp((i - 1) * delta);
        EXPECT_NEAR(tab.q[i], q, 1e-9 * q);
        EXPECT_NEAR(tab.q_mm[i], q * 0.0036, 1e-12 * q);  // mm per hour step
        EXPECT_NEAR(tab.Q[i], q / 1000 * A, 1e-12 * q);
        // v = kst sqrt(I) R^0.66667 for the radius it left, and within the
        // iteration's tolerance (0.005, contraction about 2/3) of the exact root
        EXPECT_NEAR(tab.v_m[i], kst * sqrtI * std::pow(tab.R_m[i], 0.66667), 1e-12);
        EXPECT_NEAR(tab.v_m[i], ExactVelocity(tab.Q[i], b, kst, sqrtI), 0.01);
        EXPECT_EQ(tab.v[i], tab.v_m[i]);
        EXPECT_EQ(tab.floodShare[i], 0.0);
        EXPECT_EQ(tab.d_f[i], 0.0);
        EXPECT_EQ(tab.v_f[i], 0.0);
        EXPECT_LT(tab.d_m[i], 10.0);
        EXPECT_NEAR(tab.t[i], L / tab.v[i] / 3600, 1e-12);
    }
    EXPECT_DOUBLE_EQ(tab.q[1], 10);
    EXPECT_NEAR(tab.q[21], 1000, 1e-9);
    // faster at higher discharge
    EXPECT_GT(tab.v[21], tab.v[1]);

    // sub-channels: the smallest S (from 2) with (t1 - t_top) / S <= 1 h
    const double t1 = tab.t[1], tTop = tab.t[21];
    double S = 1;
    if (t1 > tTop + 1) {
        S = 2;
        while ((t1 - tTop) / S > 1) S++;
    }
    EXPECT_EQ(tab.S, S);
    ASSERT_GT(S, 1);  // these values give several sub-channels
    // travel times in sub-intervals (a = 1) of one sub-channel and their
    // whole parts; a sub-channel may delay by one more than the whole part
    int largest = 0;
    for (int i = 1; i <= 21; i++) {
        EXPECT_NEAR(tab.travel[i], tab.t[i] / S, 1e-12) << i;
        const int d = static_cast<int>(tab.t[i] / S);
        EXPECT_EQ(tab.delay[i], d) << i;
        largest = std::max(largest, d);
    }
    EXPECT_EQ(tab.totalDelay, (1 + largest + 1) * static_cast<int>(S));
    EXPECT_EQ(f.Element(1).MaxStorageElements(0), tab.totalDelay);
    // the channel's storage constants in sub-intervals of 1 h, and their
    // recession factors over one sub-interval
    EXPECT_EQ(ch.sm, 2.0);
    EXPECT_EQ(ch.sf, 5.0);
    EXPECT_NEAR(ch.cm, std::exp(-1.0 / 2), 1e-15);
    EXPECT_NEAR(ch.cf, std::exp(-1.0 / 5), 1e-15);
}

// Shallow main channel (H = 0.3 m): the upper rows spill onto the flood
// plains until both water levels meet.
TEST(WaterlevelDischargeTable, FloodPlainRowsBalanceTheWaterLevels) {
    RoutingFixture f = Basin();
    const double bm = 4, bf = 20, H = 0.3, kstm = 30, kstf = 15, sqrtI = 0.02;
    ASSERT_EQ(
        f.Build(RoutingHead(), Network(Channel(2, 5, bm, bf, H, kstm, kstf, 0.0004, 5000, 10))), 0)
        << f.Console();
    const wqtab& tab = f.Element(1).channels[1].tab;
    int floodRows = 0;
    for (int i = 1; i <= 21; i++) {
        SCOPED_TRACE(i);
        const double Qf = tab.floodShare[i] * tab.Q[i], Qm = tab.Q[i] - Qf;
        if (tab.floodShare[i] == 0) {
            EXPECT_LE(tab.d_m[i], H);
            continue;
        }
        floodRows++;
        EXPECT_GT(tab.floodShare[i], 0);
        EXPECT_LT(tab.floodShare[i], 1);
        // the two levels meet within 0.01 m
        EXPECT_NEAR(tab.d_m[i] - tab.d_f[i], H, 0.01);
        // each part follows Manning-Strickler with its own coefficient
        EXPECT_NEAR(tab.v_m[i], kstm * sqrtI * std::pow(tab.R_m[i], 0.66667), 1e-12);
        EXPECT_NEAR(tab.v_f[i], kstf * sqrtI * std::pow(tab.R_f[i], 0.66667), 1e-12);
        // and carries its discharge (depth from the previous velocity, 0.005 m/s apart)
        EXPECT_NEAR(Qm, tab.v_m[i] * bm * tab.d_m[i], 0.0051 * bm * tab.d_m[i]);
        EXPECT_NEAR(Qf, tab.v_f[i] * bf * tab.d_f[i], 0.0051 * bf * tab.d_f[i]);
        // the mean velocity weights both by discharge
        EXPECT_NEAR(tab.v[i], (Qm * tab.v_m[i] + Qf * tab.v_f[i]) / tab.Q[i], 1e-12);
    }
    EXPECT_GT(floodRows, 5);
    EXPECT_EQ(tab.floodShare[1], 0.0);
}

TEST(WaterlevelDischargeTable, RowOfADischarge) {
    RoutingFixture f = Basin();
    ASSERT_EQ(f.Build(RoutingHead(), Network(Channel(2, 5, 4, 20, 10, 30, 15, 0.0004, 5000, 10))),
              0);
    const routingclass& e = f.Element(1);
    // x mm per 60-min step is 16666.668 / 60 x l/s/km²
    const double perMm = 16666.668 / 60;
    const wqtab& tab = e.channels[1].tab;
    EXPECT_EQ(e.WQTableIndex(1, 0.0), 1);
    EXPECT_EQ(e.WQTableIndex(1, -5.0), 1);
    EXPECT_EQ(e.WQTableIndex(1, 10 / perMm * 0.5), 1);  // below q_min
    EXPECT_EQ(e.WQTableIndex(1, 5000 / perMm), 21);     // above q_max
    // between rows 7 and 8: the lower one
    EXPECT_EQ(e.WQTableIndex(1, std::sqrt(tab.q[7] * tab.q[8]) / perMm), 7);
    EXPECT_EQ(e.WQTableIndex(1, tab.q[12] * 1.0001 / perMm), 12);
}

// Sub-intervals shorten the storage's time, whatever the number of
// sub-channels: c = exp(-(dt / a / 60) / k).
TEST(WaterlevelDischargeTable, RecessionFactorsFollowTheSubIntervalLength) {
    struct Case {
        double step;
        int a;
        double hours;  // length of one sub-interval
    };
    for (const Case& c :
         {Case{60, 1, 1.0}, Case{60, 4, 0.25}, Case{1440, 1, 24.0}, Case{1440, 6, 4.0}}) {
        RoutingFixture f = Basin();
        RoutingHead head;
        head.stepMinutes = c.step;
        head.tableLine = "10 1000 20 " + std::to_string(c.a);
        ASSERT_EQ(f.Build(head, Network(Channel(3, 7, 4, 20, 10, 30, 15, 0.0004, 5000, 10))), 0);
        const routingchannel& ch = f.Element(1).channels[1];
        EXPECT_NEAR(ch.sm, 3 / c.hours, 1e-12) << c.step << " " << c.a;
        EXPECT_NEAR(ch.sf, 7 / c.hours, 1e-12) << c.step << " " << c.a;
        EXPECT_NEAR(ch.cm, std::exp(-c.hours / 3), 1e-15) << c.step << " " << c.a;
        EXPECT_NEAR(ch.cf, std::exp(-c.hours / 7), 1e-15) << c.step << " " << c.a;
        EXPECT_EQ(f.Element(1).subIntervals, c.a);
    }
}

TEST(WaterlevelDischargeTable, TableFilesNamesAndLayout) {
    RoutingFixture f = Basin();
    ASSERT_EQ(f.Build(RoutingHead(), Network(Channel(2, 5, 4, 20, 0.3, 30, 15, 0.0004, 5000, 10))),
              0);
    // OL 17 is third in the subbasin order; the inflow is number 1
    for (const char* name : {"wq_table.003", "wq_table.001", "wq_table.002", "wq_tabZL.001"})
        EXPECT_TRUE(routtest::FileExists(f.File(name))) << name;
    const std::vector<std::string> lines =
        routtest::SplitLines(routtest::ReadFile(f.File("wq_table.003")));
    ASSERT_EQ(lines.size(), 44u);
    EXPECT_EQ(
        lines[0],
        "waterlevel-discharge-table for the channel of subbasin 17 to the outlet of subbasin 20");
    EXPECT_EQ(lines[1], "input parameters from the control file:");
    EXPECT_EQ(lines[2], std::string(42, '-'));
    EXPECT_EQ(lines[3], "storage constant mean channel [h] :    2.00");
    EXPECT_EQ(lines[4], "storage constant flood plain [h]  :    5.00");
    EXPECT_EQ(lines[5], "width of the mean channel [m]     :    4.00");
    EXPECT_EQ(lines[6], "width of flood plains  [m]        :   20.00");
    EXPECT_EQ(lines[7], "depth of mean channel  [m]        :    0.30");
    EXPECT_EQ(lines[8], "Manning-coef. mean chan[m^(1/3)/s]:   30.00");
    EXPECT_EQ(lines[9], "Manning-ceof. flood pl.[m^(1/3)/s]:   15.00");
    EXPECT_EQ(lines[10], "slope angle            [1/1]      :  0.0004");
    EXPECT_EQ(lines[11], "channel length         [m]        :  5000.0");
    EXPECT_EQ(lines[12], "catchment area         [km^2]     :   10.00");
    EXPECT_EQ(lines[13], "min. spec. discharge   [l/s/km^2] :    10.0");
    EXPECT_EQ(lines[14], "max. spec. discharge   [l/s/km^2] :  1000.0");
    EXPECT_EQ(lines[15], "intervals for w-q-table[-]        :      21");
    EXPECT_EQ(lines[16], "sub-intervals (time)   [-]        :       1  ");
    const wqtab& tab = f.Element(1).channels[1].tab;
    char text[200];
    std::snprintf(text, sizeof text, "number of sub-channels            : %7.0f", tab.S);
    EXPECT_EQ(lines[17], text);
    std::snprintf(text, sizeof text, "total number of storage elements  : %7d  ",
                  tab.totalDelay + 1);
    EXPECT_EQ(lines[18], text);
    EXPECT_EQ(lines[19], std::string(79, '-'));
    EXPECT_EQ(lines[20],
              "  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q ");
    EXPECT_EQ(lines[22], std::string(79, '-'));
    // row 21 (q_max) spills onto the flood plain: the last column is the
    // main channel's share
    std::snprintf(text, sizeof text,
                  "%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f", 21,
                  3.6, 1000.0, 10.0, tab.d_m[21], tab.d_f[21], tab.v[21], tab.v_m[21], tab.v_f[21],
                  tab.t[21], tab.delay[21], 1 - tab.floodShare[21]);
    EXPECT_EQ(lines[43], text);
    EXPECT_EQ(
        routtest::SplitLines(routtest::ReadFile(f.File("wq_tabZL.001")))[0],
        "waterlevel-discharge-table for the channel of inflow 1 to the outlet of subbasin 20");
}

// All ten values 0: the defaults (slope 0.0316², area 0.000001 km²) still
// give a full table.
TEST(WaterlevelDischargeTable, DefaultsForValuesNotAboveZero) {
    RoutingFixture f = Basin();
    ASSERT_EQ(f.Build(RoutingHead(), Network(Channel(0, 0, 0, 0, 0, 0, 0, 0, 0, 0))), 0)
        << f.Console();
    const routingchannel& ch = f.Element(1).channels[1];
    EXPECT_EQ(ch.km, 0.01);
    EXPECT_EQ(ch.bm, 0.1);
    EXPECT_EQ(ch.H, 0.1);
    EXPECT_EQ(ch.kstm, 1.0);
    EXPECT_EQ(ch.sqrtI, 0.0316);
    EXPECT_EQ(ch.L, 1.0);
    EXPECT_EQ(ch.A, 0.000001);
    for (int i = 1; i <= 21; i++) {
        EXPECT_GT(ch.tab.v[i], 0) << i;
        EXPECT_TRUE(std::isfinite(ch.tab.t[i])) << i;
    }
    const std::vector<std::string> lines =
        routtest::SplitLines(routtest::ReadFile(f.File("wq_table.003")));
    EXPECT_EQ(lines[10], "slope angle            [1/1]      :  0.0010");
    EXPECT_EQ(lines[12], "catchment area         [km^2]     :    0.00");
}

}  // namespace
