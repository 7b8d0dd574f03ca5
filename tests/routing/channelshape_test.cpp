// A smooth flood leaves a channel smooth: the kinematic wave follows the
// table's relation of water and flow without dips or spikes, lets nothing of
// a change out before the fastest change of flow could arrive, never lets
// out more than the inflow's peak (a wave keeps a peak, a storage lowers it)
// and keeps the water, at any step and sub-interval count (the lag is the
// channel response test's).  The hydrographs are what a basin gives: a rise to a new level, a
// flood, a long recession, each on a base flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "routfixture.h"

using routtest::Channel;
using routtest::OutletWeight;
using routtest::RoutingFixture;
using routtest::RoutingHead;
using routtest::RunoffArray;
using routtest::Start;

namespace {

constexpr double kMinutesPerHour = 60;
constexpr double kHoursPerDay = 24;
constexpr double kChannelKm2 = 1000;
// Steps within 2 % of their neighbours, and the peak kept to rounding.
constexpr double kJagTolerance = 0.02;
// m³/s to mm and back differ by 2e-9 (0.06 against 16.6666667).
constexpr double kPeakRounding = 1e-8;
// Share of a change that may leave before the change's fastest wave.
constexpr double kEarlyShare = 0.02;
// A flow within 1 % of its peak is near it.
constexpr double kNearPeak = 0.99;
// The channels of the long floods are 30 m wide.
constexpr double kWideChannel = 30;

// The inflow in m³/s at hour h of the run.
enum class shape { rise, flood, recession };
const char* Name(shape s) {
    return s == shape::rise ? "rise" : s == shape::flood ? "flood" : "recession";
}
// Every shape starts at hour kOnset from a steady flow.  With steps longer
// than an hour the hydrographs last as many times longer as a step has
// hours (scale), so that daily steps see a flood over weeks, not over three
// of their steps.
constexpr double kOnset = 48;
double Inflow(shape s, double h, double scale) {
    const double t = h / scale - kOnset;
    constexpr double kPi = 3.14159265358979323846;
    switch (s) {
        case shape::rise: {  // 10 to 80 m³/s over two days, smoothly
            const double u = std::min(std::max(t / 48, 0.0), 1.0);
            return 10 + 70 * (0.5 - 0.5 * std::cos(kPi * u));
        }
        case shape::flood: {  // from 10 to 80 m³/s and back over three days
            const double u = std::min(std::max(t / 72, 0.0), 1.0);
            return 10 + 70 * std::pow(std::sin(kPi * u), 2);
        }
        case shape::recession:  // 115 m³/s falling by at most 4 % an hour towards 10 m³/s
            return t <= 0 ? 115 : 10 + 105 * std::exp(-t / 25);
    }
    return 0;
}

// The channels are 20 m wide and deep enough to keep these floods within
// their banks: the travel time falls with the flow as a power of it.  (Where
// the water reaches a wide flood plain the table's travel time jumps up
// within a few per cent of the flow, and the outflow of a steep recession
// crossing it dips for a step with it.)
constexpr double kBankFull = 10;

struct Case {
    double lengthKm;
    double slope;
    double k;  // storage constant, h
};
// Channels of 1 to 200 km with storages from none to days.
const Case kCases[] = {
    {1, 0.001, 1e-4}, {20, 0.001, 1},  {50, 0.001, 4},    {60, 0.0005, 1e-4},
    {100, 0.001, 1},  {200, 0.0005, 100}, {200, 0.002, 1e-4},
};
struct Numerics {
    double step;  // minutes
    int subIntervals;
};
const Numerics kNumerics[] = {{60, 1}, {180, 1}, {1440, 1}, {1440, 24}, {1440, 240}};

struct ChannelRun {
    std::vector<double> in, out;  // m³/s per step
    // the shortest and longest time in which water or a change of flow
    // between the inflows crosses the channel, h
    double fastest = 0, slowest = 0;
    double storedBefore = 0, storedAfter = 0;  // channel water, m³
    double subChannels = 0;
    int cells = 0;  // of the kinematic wave
    std::vector<double> stored;  // channel water at the end of every step, m³
    // the table's rows: discharge (m³/s) and travel time through the
    // whole channel (h)
    std::vector<double> rowQ, rowT;
};

// The table's top and rows, and a change of the channel's wave after its
// set-up (none when empty).
struct TableTop {
    double qmax = 1000;
    int intervals = 60;
    std::function<void(wqtab&)> adjust;
};

// Routes the inflow (m³/s at hour h of the run; its mean over each step)
// through a channel of width metres over days days.
ChannelRun RouteInflow(const Case& c, const Numerics& n, const std::function<double(double)>& inflow,
                       int days, double qmin, double width = 20, const TableTop& table = {}) {
    ChannelRun r;
    RoutingFixture f({1, 2}, {0.5, 0.5}, 2 * kChannelKm2);
    RoutingHead head;
    head.stepMinutes = n.step;
    char line[200];
    std::snprintf(line, sizeof line, "%.17g %.17g %d %d", qmin, table.qmax, table.intervals,
                  n.subIntervals);
    head.tableLine = line;
    const std::string network = "TG 2 (A=" + std::to_string(2 * kChannelKm2) + ", v=1)\nOL 1" +
                                Channel(c.k, c.k, width, 200, kBankFull, 30, 15, c.slope,
                                        c.lengthKm * 1000,
                                        kChannelKm2) +
                                "\n\n";
    EXPECT_EQ(f.Build(head, network), 0) << f.Console();
    if (!f.part) return r;
    routingclass& e = f.Element(1);
    if (table.adjust) table.adjust(e.channels[1].tab);
    const wqtab& tab = e.channels[1].tab;
    r.subChannels = tab.S;
    r.cells = tab.cells;
    const double stepHours = n.step / kMinutesPerHour;
    auto mean = [&](int step) {
        constexpr int kSamples = 16;
        double sum = 0;
        for (int i = 0; i < kSamples; i++) sum += inflow((step + (i + 0.5) / kSamples) * stepHours);
        return sum / kSamples;
    };
    RunoffArray q(0, 2);
    q.values[0][1] = e.M3sToMm(mean(0), kChannelKm2, n.step);
    Start(f, q);
    // m³ of the channel's water from its mm per step times steps
    const double m3PerMmStep = kChannelKm2 * 1000;
    r.storedBefore = e.ChannelStorage(1) * m3PerMmStep;
    const int steps = static_cast<int>(days * kHoursPerDay / stepHours);
    for (int step = 0; step < steps; step++) {
        const double in = mean(step);
        q.values[0][1] = e.M3sToMm(in, kChannelKm2, n.step);
        const int minute = static_cast<int>(step * n.step);
        f.part->RunTimeStep(minute % 1440 / 60, 1 + minute / 1440 % 28, 1 + minute / 40320, 2020);
        const double mm = f.part->flows.subbasin[0][2] / OutletWeight(e, 1);
        r.in.push_back(in);
        r.out.push_back(e.MmToM3s(mm, kChannelKm2, n.step));
        r.stored.push_back(e.ChannelStorage(1) * m3PerMmStep);
    }
    r.rowQ = tab.Q;
    r.rowT = tab.t;
    r.storedAfter = e.ChannelStorage(1) * m3PerMmStep;
    // the travel times of the largest and the smallest inflow, h
    const double hoursPerSubInterval = stepHours / n.subIntervals;
    auto travel = [&](double m3s) {
        return e.ChannelTravelTime(1, e.M3sToMm(m3s, kChannelKm2, n.step)) * hoursPerSubInterval;
    };
    const double lowest = *std::min_element(r.in.begin(), r.in.end());
    const double highest = *std::max_element(r.in.begin(), r.in.end());
    r.fastest = travel(highest);
    r.slowest = travel(lowest);
    // a change of flow travels at the wave's speed: the change of the
    // water the channel holds at a steady flow (Q t) over the change of
    // flow, between the table's rows that the inflows span
    for (size_t i = 2; i < tab.Q.size(); i++) {
        if (tab.Q[i] <= lowest || tab.Q[i - 1] >= highest) continue;
        const double wave =
            (tab.Q[i] * tab.t[i] - tab.Q[i - 1] * tab.t[i - 1]) / (tab.Q[i] - tab.Q[i - 1]);
        r.fastest = std::min(r.fastest, wave);
        r.slowest = std::max(r.slowest, wave);
    }
    return r;
}

// The water that entered equals the water that left plus what the channel
// holds more at the end than at the start, to a millionth of the inflow.
void ExpectWaterKept(const ChannelRun& r, double stepHours) {
    double in = 0, out = 0;
    for (size_t i = 0; i < r.in.size(); i++) in += r.in[i], out += r.out[i];
    const double seconds = stepHours * 3600;
    EXPECT_NEAR(in * seconds, out * seconds + r.storedAfter - r.storedBefore, 1e-6 * in * seconds);
}

// Routes hydrograph s through the channel over days days.
ChannelRun Route(const Case& c, const Numerics& n, shape s, int days, double qmin) {
    const double scale = n.step / kMinutesPerHour;
    return RouteInflow(
        c, n, [&](double h) { return Inflow(s, h, scale); }, days, qmin);
}

std::string Label(const Case& c, const Numerics& n, shape s, double qmin) {
    return std::string(Name(s)) + ", " + std::to_string(c.lengthKm) + " km, slope " +
           std::to_string(c.slope) + ", k " + std::to_string(c.k) + " h, step " +
           std::to_string(n.step) + " min, " + std::to_string(n.subIntervals) +
           " sub-intervals, q_min " + std::to_string(qmin);
}

TEST(ChannelShape, SmoothInflowLeavesSmoothWithinItsPeakAfterTheFastestTravelTime) {
    // Over the table of channels, steps and sub-intervals: where the inflow
    // that can reach the outlet around a step keeps rising or falling, no
    // step lies
    // below or above both its neighbours by more than 2 %; the outflow never
    // rises above the inflow's peak; before the fastest change of flow can
    // have arrived the outflow is the steady base flow's; and the
    // channel keeps the water: what entered is what left plus what it holds
    // more at the end.
    for (const double qmin : {1.0, 0.1})
        for (const Case& c : kCases)
            for (const Numerics& n : kNumerics)
                for (const shape s : {shape::rise, shape::flood, shape::recession}) {
                    SCOPED_TRACE(Label(c, n, s, qmin));
                    const double stepHours = n.step / kMinutesPerHour;
                    const int days = static_cast<int>(6 * stepHours) +
                                     static_cast<int>(c.k / kHoursPerDay * 3);
                    const ChannelRun r = Route(c, n, s, days, qmin);
                    ASSERT_FALSE(r.out.empty());
                    ExpectWaterKept(r, stepHours);
                    // the peak
                    const double peak = *std::max_element(r.in.begin(), r.in.end());
                    EXPECT_LE(*std::max_element(r.out.begin(), r.out.end()),
                              peak * (1 + kPeakRounding));
                    // next to nothing of the change before the fastest
                    // change of flow arrives: the upwind cells spread a
                    // change over a share of its time (about its time over
                    // the root of the cells), so that less than 2 % of it
                    // leaves early
                    const double base = r.in.front();
                    const double change = std::max(peak - base, base - r.in.back());
                    for (size_t i = 0; (i + 1) * stepHours <= kOnset * stepHours + r.fastest; i++)
                        EXPECT_NEAR(r.out[i], base, kEarlyShare * change) << "step " << i;
                    // no dips and no spikes where the inflow rises or falls
                    // over the travel times that reach the step and its
                    // neighbours
                    const int behind = static_cast<int>(std::ceil(r.slowest / stepHours)) + 2;
                    const int ahead = static_cast<int>(std::floor(r.fastest / stepHours));
                    int checked = 0;
                    for (int i = 1; i + 1 < static_cast<int>(r.out.size()); i++) {
                        const int from = std::max(0, i - 1 - behind);
                        const int to = std::min(static_cast<int>(r.in.size()) - 1, i + 1 - ahead);
                        bool rising = true, falling = true;
                        for (int m = from; m < to; m++) {
                            rising = rising && r.in[m + 1] > r.in[m];
                            falling = falling && r.in[m + 1] < r.in[m];
                        }
                        if (!rising && !falling) continue;
                        checked++;
                        const double low = std::min(r.out[i - 1], r.out[i + 1]);
                        const double high = std::max(r.out[i - 1], r.out[i + 1]);
                        EXPECT_GE(r.out[i], low * (1 - kJagTolerance)) << "step " << i;
                        EXPECT_LE(r.out[i], high * (1 + kJagTolerance)) << "step " << i;
                    }
                    // the rule held somewhere: the hydrograph changes over
                    // more than two travel times
                    EXPECT_GT(checked, 0);
                }
}

// The hours (steps) in which a flow lies within 1 % of its peak.
int StepsNearPeak(const std::vector<double>& q) {
    const double peak = *std::max_element(q.begin(), q.end());
    return static_cast<int>(
        std::count_if(q.begin(), q.end(), [&](double v) { return v >= kNearPeak * peak; }));
}

// The step means through one linear storage of k hours, solved exactly for
// an inflow constant over each step, from a steady start.
std::vector<double> ThroughLinearStorage(const std::vector<double>& in, double k, double hours) {
    std::vector<double> out;
    double V = in.front() * k;
    for (double x : in) {
        const double V1 = V * std::exp(-hours / k) - x * k * std::expm1(-hours / k);
        out.push_back(x + (V - V1) / hours);
        V = V1;
    }
    return out;
}

// Floods on long channels (30 m wide, storage constants of 1-4 h): the
// faster water of the rise reaches the slower water ahead of it, and the
// two leave at the flows they came with, so the flood's top lasts as many
// steps near its peak as the inflow's top does after the channel's
// storage alone (one step more for where the steps cut the top).
TEST(ChannelShape, AFloodsTopLastsNoLongerThanItCameAndTheStorageSpreadsIt) {
    struct Flood {
        const char* name;
        double rise, fall;  // h
    };
    const Flood kFloods[] = {{"72 h flood", 36, 36}, {"slow rise", 48, 24}, {"short flood", 12, 12}};
    const Numerics kHourly[] = {{60, 1}, {60, 24}, {60, 240}, {180, 1}};
    for (const double km : {80.0, 150.0, 200.0})
        for (const double k : {1.0, 4.0})
            for (const Flood& fl : kFloods)
                for (const Numerics& n : kHourly) {
                    const Case c{km, 0.001, k};
                    SCOPED_TRACE(std::string(fl.name) + ", " + std::to_string(km) + " km, k " +
                                 std::to_string(k) + " h, step " + std::to_string(n.step) +
                                 " min, " + std::to_string(n.subIntervals) + " sub-intervals");
                    const double scale = n.step / kMinutesPerHour;
                    auto inflow = [&](double h) {
                        constexpr double kPi = 3.14159265358979323846;
                        const double t = h / scale - kOnset;
                        if (t <= 0 || t >= fl.rise + fl.fall) return 10.0;
                        const double u = t < fl.rise ? t / fl.rise / 2 : 0.5 + (t - fl.rise) / fl.fall / 2;
                        return 10 + 70 * std::pow(std::sin(kPi * u), 2);
                    };
                    const ChannelRun r = RouteInflow(c, n, inflow, static_cast<int>(6 * scale), 1,
                                                     kWideChannel);
                    ASSERT_FALSE(r.out.empty());
                    const double stepHours = n.step / kMinutesPerHour;
                    const std::vector<double> stored = ThroughLinearStorage(r.in, k, stepHours);
                    EXPECT_LE(StepsNearPeak(r.out),
                              std::max(StepsNearPeak(r.in), StepsNearPeak(stored)) + 1)
                        << "the inflow's top: " << StepsNearPeak(r.in) << " steps";
                    EXPECT_LE(*std::max_element(r.out.begin(), r.out.end()),
                              *std::max_element(r.in.begin(), r.in.end()) * (1 + kPeakRounding));
                }
}

// A pulse of one step on a base flow, and a smooth recession, through a
// channel that is full at the start: the slower water behind the pulse
// follows the water ahead without a gap, so the outflow never falls below
// the lowest inflow whose water can be in the channel or its storages at
// that step, at hourly and daily steps with 1, 24 and 240 sub-intervals;
// the water is kept.
TEST(ChannelShape, AFallNeverLeavesLessThanTheLowestInflowWithinReach) {
    const Numerics kAll[] = {{60, 1}, {60, 24}, {60, 240}, {1440, 1}, {1440, 24}, {1440, 240}};
    for (const double km : {20.0, 50.0, 200.0})
        for (const double k : {1.0, 4.0, 12.0})
            for (const Numerics& n : kAll)
                for (const bool pulse : {true, false}) {
                    const Case c{km, 0.001, k};
                    SCOPED_TRACE(std::string(pulse ? "pulse" : "recession") + ", " +
                                 std::to_string(km) + " km, k " + std::to_string(k) + " h, step " +
                                 std::to_string(n.step) + " min, " +
                                 std::to_string(n.subIntervals) + " sub-intervals");
                    const double stepHours = n.step / kMinutesPerHour;
                    // 80 m³/s over one step on a base of 8 from step 10 on
                    auto inflow = [&](double h) {
                        if (!pulse) return Inflow(shape::recession, h, stepHours);
                        return h >= 10 * stepHours && h < 11 * stepHours ? 80.0 : 8.0;
                    };
                    const int days = static_cast<int>(8 * stepHours) + 2;
                    const ChannelRun r = RouteInflow(c, n, inflow, days, 1);
                    ASSERT_FALSE(r.out.empty());
                    ExpectWaterKept(r, stepHours);
                    // the water that can leave at step i entered from the
                    // slowest travel time and six storage constants before
                    // it up to the step itself (the upwind cells let a
                    // little of a change through before its wave)
                    const int behind =
                        static_cast<int>(std::ceil((r.slowest + 6 * k) / stepHours)) + 1;
                    const int ahead = 0;
                    // (A day's single sub-interval behind a pulse holds the
                    // pulse's end early in the day and the base flow after
                    // it: the storages must still end the day holding the
                    // base flow, or the next day starts below it.)
                    for (int i = 0; i < static_cast<int>(r.out.size()); i++) {
                        const int from = std::max(0, i - behind);
                        const int to = std::max(from, i - ahead);
                        const double lowest =
                            *std::min_element(r.in.begin() + from, r.in.begin() + to + 1);
                        EXPECT_GE(r.out[i], lowest * (1 - kPeakRounding)) << "step " << i;
                    }
                }
}

// The shapes of a kinematic wave.  Flows are rows of the channel's table,
// so that the water a channel holds at them is the table's: at a steady
// flow Q_i the channel holds Q_i t_i (t_i the row's travel time), and the
// storages (k = 1e-4 h here) next to nothing.  The channels are 20 m wide;
// the table runs from 1 to 1000 m³/s in 60 rows, row i at 1000^((i-1)/60)
// m³/s: row 19 7.94, row 21 10, row 31 31.6, row 37 63.1, row 39 79.4.
constexpr double kTinyStorage = 1e-4;
constexpr double kSecondsPerHour = 3600;
constexpr int kRowBase = 19, kRowLow = 21, kRowMiddle = 31, kRowFall = 37, kRowTop = 39;

// The water of a channel at the steady flow of row i, m³.
double SteadyWater(const ChannelRun& r, int i) {
    return r.rowQ[i] * (r.rowT[i] + kTinyStorage) * kSecondsPerHour;
}
// Hours a change from row lo to row hi needs through the channel: the
// change of water over the change of flow (a front's, when it rises into
// lower water; between two neighbouring rows, the wave's own).
double WaveHours(const ChannelRun& r, int lo, int hi) {
    return (r.rowQ[hi] * r.rowT[hi] - r.rowQ[lo] * r.rowT[lo]) / (r.rowQ[hi] - r.rowQ[lo]);
}
// The first step whose outflow has crossed flow x, in hours at its end.
double HoursToCross(const ChannelRun& r, double x, size_t from, double stepHours) {
    for (size_t i = from; i < r.out.size(); i++)
        if ((r.out[i] - x) * (r.out[from] - x) <= 0) return (i + 1) * stepHours;
    return -1;
}
// Every step from from + 1 to before to lies at or below (above) the one
// before, to rounding.
void ExpectMonotone(const ChannelRun& r, size_t from, size_t to, bool falling) {
    for (size_t i = from + 1; i < std::min(to, r.out.size()); i++) {
        const double change = (r.out[i] - r.out[i - 1]) * (falling ? 1 : -1);
        EXPECT_LE(change, kPeakRounding * r.out[i - 1]) << "step " << i;
    }
}
// The wave's hours at flow x: the slope of the water over the flow on the
// rows around it.
double WaveHoursAt(const ChannelRun& r, double x) {
    size_t i = 1;
    while (i + 2 < r.rowQ.size() && r.rowQ[i + 1] <= x) i++;
    return WaveHours(r, static_cast<int>(i), static_cast<int>(i) + 1);
}

// Two runs that differ only in their first hour (the base flow or ten times
// it) route everything after it alike: the first water has left by hour
// 400, the channels then hold the water of the steady base flow, and a
// flood to row 31 leaves both alike.
TEST(ChannelWave, WhatLeavesDependsOnlyOnWhatEnteredWithinReach) {
    const Numerics kHourly[] = {{60, 1}, {60, 24}};
    for (const double km : {50.0, 150.0, 300.0})
        for (const Numerics& n : kHourly) {
            SCOPED_TRACE(std::to_string(km) + " km, " + std::to_string(n.subIntervals) +
                         " sub-intervals");
            const Case c{km, 0.0005, kTinyStorage};
            std::vector<ChannelRun> runs;
            for (const double first : {1.0, 10.0}) {
                double base = 0, flood = 0;
                {
                    const ChannelRun rows = RouteInflow(c, n, [](double) { return 1.0; }, 1, 1);
                    base = rows.rowQ[kRowBase], flood = rows.rowQ[kRowMiddle];
                }
                runs.push_back(RouteInflow(
                    c, n,
                    [&](double h) {
                        if (h < 1) return first * base;
                        return h >= 500 && h < 524 ? flood : base;
                    },
                    30, 1));
            }
            const ChannelRun& a = runs[0];
            const ChannelRun& b = runs[1];
            ASSERT_EQ(a.out.size(), b.out.size());
            EXPECT_NEAR(b.stored[498], SteadyWater(b, kRowBase), 1e-6 * SteadyWater(b, kRowBase));
            for (size_t i = 400; i < a.out.size(); i++)
                EXPECT_NEAR(b.out[i], a.out[i], 1e-6 * a.out[i]) << "hour " << i + 1;
            ExpectWaterKept(a, 1);
            ExpectWaterKept(b, 1);
        }
}

// At daily steps, a rise from row 21 to row 39 through 100 and 300 km gives
// the same daily means with 1, 2, 24 and 240 sub-intervals, within 3 % of
// the rise; its front leaves after the front's time, so the first day
// holds the rise only over the part of the day after it.
TEST(ChannelWave, DailyMeansDoNotDependOnTheSubIntervals) {
    for (const double km : {100.0, 300.0}) {
        std::vector<ChannelRun> runs;
        for (const int a : {240, 24, 2, 1}) {
            const Case c{km, 0.0005, kTinyStorage};
            const ChannelRun rows = RouteInflow(c, {1440, 1}, [](double) { return 1.0; }, 1, 1);
            const double low = rows.rowQ[kRowLow], high = rows.rowQ[kRowTop];
            runs.push_back(RouteInflow(
                c, {1440, a}, [&](double h) { return h < 48 ? low : high; }, 12, 1));
        }
        const ChannelRun& fine = runs[0];
        const double low = fine.rowQ[kRowLow], high = fine.rowQ[kRowTop];
        for (size_t k = 1; k < runs.size(); k++)
            for (size_t i = 0; i < fine.out.size(); i++)
                EXPECT_NEAR(runs[k].out[i], fine.out[i], 0.03 * (high - low))
                    << km << " km, run " << k << ", day " << i + 1;
        // the rise's first day: the front leaves after its time
        const double front = WaveHours(fine, kRowLow, kRowTop);
        const double expected = low + (high - low) * std::max(0.0, 24 - front) / 24;
        for (const ChannelRun& r : runs) {
            EXPECT_NEAR(r.out[2], expected, 0.1 * (high - low)) << km << " km, front " << front;
            ExpectMonotone(r, 0, r.out.size(), false);
            ExpectWaterKept(r, 24);
        }
    }
}

// Ten days at row 39 after a rise, then a fall to row 37: the channel holds
// the water of the steady flow, whichever way it got there, and the outflow
// falls to the new flow without going below it.
TEST(ChannelWave, ASteadyFlowThenAPartialFallLeavesNothingBelowTheLowerFlow) {
    const Numerics kHourly[] = {{60, 1}, {60, 24}};
    for (const double km : {150.0, 300.0})
        for (const Numerics& n : kHourly) {
            SCOPED_TRACE(std::to_string(km) + " km, " + std::to_string(n.subIntervals) +
                         " sub-intervals");
            const Case c{km, 0.0005, kTinyStorage};
            const ChannelRun rows = RouteInflow(c, n, [](double) { return 1.0; }, 1, 1);
            const double low = rows.rowQ[kRowLow], steady = rows.rowQ[kRowTop],
                         lower = rows.rowQ[kRowFall];
            const ChannelRun r = RouteInflow(
                c, n, [&](double h) { return h < 24 ? low : h < 264 ? steady : lower; }, 16, 1);
            EXPECT_NEAR(r.stored[263], SteadyWater(r, kRowTop), 1e-6 * SteadyWater(r, kRowTop));
            for (size_t i = 264; i < r.out.size(); i++)
                EXPECT_GE(r.out[i], lower * (1 - kPeakRounding)) << "hour " << i + 1;
            ExpectMonotone(r, 263, r.out.size(), true);
            ExpectWaterKept(r, 1);
        }
}

// A smooth recession through long channels leaves smooth: the outflow never
// rises, at 1, 24 and 240 sub-intervals.
TEST(ChannelWave, ARecessionOnLongChannelsNeverRises) {
    const Numerics kHourly[] = {{60, 1}, {60, 24}, {60, 240}};
    for (const double km : {100.0, 200.0, 300.0})
        for (const Numerics& n : kHourly) {
            SCOPED_TRACE(std::to_string(km) + " km, " + std::to_string(n.subIntervals) +
                         " sub-intervals");
            const ChannelRun r = Route({km, 0.0005, 1}, n, shape::recession, 8, 1);
            ExpectMonotone(r, 0, r.out.size(), true);
            ExpectWaterKept(r, 1);
        }
}

// A rise from row 21 to row 39 steepens into a front that leaves after the
// front's time (the change of water over the change of flow); the fall back
// fans out: the flow halfway down leaves after the wave's time at that flow
// (the slope of the water over the flow on the rows around it).  The
// outflow stays within the two flows and rises, then falls, monotonely.
TEST(ChannelWave, AShockAndAFan) {
    const Numerics kHourly[] = {{60, 1}, {60, 24}};
    for (const double km : {50.0, 150.0})
        for (const Numerics& n : kHourly) {
            SCOPED_TRACE(std::to_string(km) + " km, " + std::to_string(n.subIntervals) +
                         " sub-intervals");
            const Case c{km, 0.0005, kTinyStorage};
            const ChannelRun rows = RouteInflow(c, n, [](double) { return 1.0; }, 1, 1);
            const double low = rows.rowQ[kRowLow], high = rows.rowQ[kRowTop];
            constexpr double kRise = 24, kFall = 240;
            const ChannelRun r = RouteInflow(
                c, n, [&](double h) { return h >= kRise && h < kFall ? high : low; }, 20, 1);
            for (const double x : r.out) {
                EXPECT_GE(x, low * (1 - kPeakRounding));
                EXPECT_LE(x, high * (1 + kPeakRounding));
            }
            const double middle = (low + high) / 2;
            const double front = WaveHours(r, kRowLow, kRowTop);
            const double fan = WaveHoursAt(r, middle);
            EXPECT_NEAR(HoursToCross(r, middle, 0, 1) - kRise, front, 0.1 * front + 1);
            EXPECT_NEAR(HoursToCross(r, middle, static_cast<size_t>(kFall), 1) - kFall, fan,
                        0.1 * fan + 1);
            ExpectMonotone(r, 0, static_cast<size_t>(kFall), false);
            ExpectMonotone(r, static_cast<size_t>(kFall) - 1, r.out.size(), true);
            ExpectWaterKept(r, 1);
        }
}

}  // namespace


namespace {
// A 6-h flood from 10 to 80 m³/s and back, and a 1-h pulse of 80 m³/s, on
// 10 m³/s, a day after the start, through channels 20 m wide (bank-full
// 10 m deep, slope 0.0005) at hourly steps.
constexpr double kPi = 3.14159265358979323846;
double SixHourFlood(double h) {
    const double t = h - kHoursPerDay;
    return 10 + (t > 0 && t < 6 ? 70 * std::pow(std::sin(kPi * t / 6), 2) : 0.0);
}
double OneHourPulse(double h) { return 10 + (h >= kHoursPerDay && h < kHoursPerDay + 1 ? 70 : 0); }
int DaysThrough(double km) { return 2 + static_cast<int>(km / 20); }
double Peak(const ChannelRun& r) { return *std::max_element(r.out.begin(), r.out.end()); }
}  // namespace

// The cells and internal steps follow the channel and the flows it
// carries, not the table's top: tables from 1 l/s/km² to 1000, 10 000 and
// 100 000 l/s/km² with the same rows (60, 80 and 100 intervals, 20 rows to
// a power of ten in each) route every flood alike.
TEST(ChannelWave, TheTablesTopChangesNeitherTheCellsNorTheOutflow) {
    const TableTop kTops[] = {{1000, 60, {}}, {10000, 80, {}}, {100000, 100, {}}};
    for (double km : {20.0, 50.0, 100.0}) {
        for (double (*inflow)(double) : {SixHourFlood, OneHourPulse}) {
            SCOPED_TRACE(std::to_string(km) + " km" +
                         (inflow == SixHourFlood ? ", 6-h flood" : ", 1-h pulse"));
            const Case c{km, 0.0005, 1e-4};
            std::vector<ChannelRun> runs;
            for (const TableTop& top : kTops)
                runs.push_back(RouteInflow(c, {60, 1}, inflow, DaysThrough(km), 1, 20, top));
            for (size_t i = 1; i < runs.size(); i++) {
                EXPECT_EQ(runs[i].cells, runs[0].cells);
                ASSERT_EQ(runs[i].out.size(), runs[0].out.size());
                for (size_t n = 0; n < runs[0].out.size(); n++)
                    EXPECT_NEAR(runs[i].out[n], runs[0].out[n], 1e-9 * runs[0].out[n])
                        << "step " << n << ", top " << kTops[i].qmax;
            }
        }
    }
}

// The same waves solved with 2000 cells (internal steps that no change of
// flow crosses a cell in) are the reference.  The channel's own cells keep
// more than 70 % of the reference's peak of a 6-h flood through 100 to
// 400 km, and twice the cells come closer: 6-h flood, m³/s (own cells,
// twice, 2000): 100 km 38.09, 43.44, 45.03; 200 km 25.19, 28.16, 33.04;
// 400 km 17.61, 19.51, 23.79.  (The cells the table's top set kept 36.10,
// 23.27 and 16.67.)
TEST(ChannelWave, TheChannelsCellsKeepMostOfAFloodsPeakAgainstFineCells) {
    auto twice = [](wqtab& tab) {
        tab.cells *= 2;
        tab.cellRow.assign(static_cast<size_t>(tab.cells) + 1, 0);
    };
    auto fine = [](wqtab& tab) {
        tab.cells = 2000;
        tab.cellRow.assign(static_cast<size_t>(tab.cells) + 1, 0);
        tab.shortestInternal = 0;
        tab.longestInternal = 1;
    };
    for (double km : {100.0, 200.0, 400.0}) {
        SCOPED_TRACE(std::to_string(km) + " km");
        const Case c{km, 0.0005, 1e-4};
        const double own = Peak(RouteInflow(c, {60, 1}, SixHourFlood, DaysThrough(km), 1));
        const double finer =
            Peak(RouteInflow(c, {60, 1}, SixHourFlood, DaysThrough(km), 1, 20, {1000, 60, twice}));
        const double reference =
            Peak(RouteInflow(c, {60, 1}, SixHourFlood, DaysThrough(km), 1, 20, {1000, 60, fine}));
        EXPECT_GT(own, 0.7 * reference);
        EXPECT_GT(finer, own);
        EXPECT_GT(reference, finer);
    }
}
