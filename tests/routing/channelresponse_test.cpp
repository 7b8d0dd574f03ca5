// A channel's response to a one-day pulse follows its hydraulics and its
// storage constants, not the step length, the routing sub-intervals or the
// range of its waterlevel-discharge table: the reference is a linear storage
// of the channel's constant k behind a pure delay of the table's travel time
// at the pulse's flow, worked out here in closed form.  Its tracers travel
// with its water through the translation and the storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

constexpr double kMinutesPerDay = 1440;
constexpr double kMinutesPerHour = 60;
constexpr double kHoursPerDay = 24;
// The channels drain 1000 km² and carry 100 m³/s for the first day.
constexpr double kChannelKm2 = 1000;
constexpr double kPulseM3s = 100;
constexpr double kTableTopM3s = 1000;
constexpr int kTableIntervals = 60;
// The pulse has left (the channel holds less than 1e-4 of it) after
// eight weeks behind a storage of a week.
constexpr int kDays = 70;
// Bounds: centroid lag and daily means against the reference.
constexpr double kLagTolerance = 0.15;
constexpr double kDailyTolerance = 0.15;

// A channel 20 m wide and 2 m deep with 200 m of flood plains, slope
// 0.0005: at 100 m³/s it flows at about 0.8 m/s, 17.6 h through 50 km.  The
// main channel and the flood plain have the same storage constant, so the
// storage is one linear storage whatever the flood plain's share.
struct ChannelCase {
    const char* label;
    double k;       // storage constant, h
    double length;  // m
};
const ChannelCase kChannels[] = {
    {"2 km, k 1 h", 1, 2000},
    {"50 km, k 1 h", 1, 50000},
    {"50 km, k 24 h", 24, 50000},
    {"2 km, k 168 h", 168, 2000},
    {"50 km, k 168 h", 168, 50000},
};
std::string ChannelText(double km, double kf, double length) {
    return Channel(km, kf, 20, 200, 2, 30, 15, 0.0005, length, kChannelKm2);
}

// The numerics: step length (minutes), sub-intervals and the table's
// smallest specific discharge (l/s/km²; 10 is 10 m³/s here).
struct Numerics {
    double step;
    int subIntervals;
    double qmin;
};

// Day and month of day index n (0 = 1 January 2020).
void DateOf(int n, int64_t& day, int64_t& month) {
    static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    month = 1;
    while (n >= kMonthDays[month - 1]) n -= kMonthDays[month++ - 1];
    day = n + 1;
}

// Three tracers: two stable ones and one with a half-life of one day.
struct TracerTable {
    TracerTable() {
        std::memset(records.data(), 0, sizeof(tracer_info) * records.size());
        for (int k = 1; k <= kCount; k++) {
            tracer_info& t = records[static_cast<size_t>(k)];
            names[k - 1] = std::string("tr") + static_cast<char>('a' + k - 1);
            t.name = &names[k - 1][0];
            t.path = empty;
            t.statext = extension;
            t.statcode = 0;
            t.half_time = -9999;
        }
        records[kDecaying].radioactive = 1;
        records[kDecaying].half_time = 1;
    }
    static constexpr int kCount = 3;
    static constexpr int kDecaying = 3;
    std::vector<tracer_info> records = std::vector<tracer_info>(kCount + 1);
    std::string names[kCount];
    char empty[1] = "";
    char extension[4] = "txt";
};

struct PulseRun {
    double travelHours = 0;  // the table's travel time at the pulse's flow
    double stepHours = 0;
    std::vector<double> out;                    // channel outflow per step, m³/s
    std::vector<std::vector<double>> tracerOut; // [tracer][step], concentration
    std::vector<double> in;                     // channel inflow per step, m³/s
    std::vector<std::vector<double>> tracerIn;  // [tracer][step]
};

// What flows into the channel at step n (hours from the start).
struct Inflow {
    double base = 0;              // m³/s outside the pulse
    double baseTracer = 0;        // its concentration
    std::vector<double> tracer;   // pulse concentration per tracer at hour h
    bool changing = false;        // tracer 2 of the pulse changes hour by hour
};

// Routes the pulse through one channel; the channel's outflow per step.
PulseRun RoutePulse(const std::string& channel, const Numerics& n, const Inflow& inflow, int days,
               TracerTable* tracers, const std::string& statePath = "", int legSteps = -1) {
    PulseRun run;
    RoutingFixture f({1, 2}, {0.5, 0.5}, 2 * kChannelKm2);
    RoutingHead head;
    head.stepMinutes = n.step;
    char line[100];
    std::snprintf(line, sizeof line, "%g %g %d %d", n.qmin, kTableTopM3s, kTableIntervals,
                  n.subIntervals);
    head.tableLine = line;
    const int T = tracers ? TracerTable::kCount : 0;
    f.tracerCount = T;
    f.tracerTable = tracers ? tracers->records.data() : nullptr;
    const std::string network =
        "TG 2 (A=" + std::to_string(2 * kChannelKm2) + ", v=1)\nOL 1" + channel + "\n\n";
    EXPECT_EQ(f.Build(head, network), 0) << f.Console();
    if (!f.part) return run;
    routingclass* element = &f.Element(1);
    auto& e = *element;
    RunoffArray q(T, 2);
    const double stepHours = n.step / kMinutesPerHour;
    run.stepHours = stepHours;
    auto set = [&](int step) {
        const double hour = step * stepHours;
        const bool pulse = step >= 0 && hour < kHoursPerDay;
        q.values[0][1] =
            element->M3sToMm(pulse ? kPulseM3s : inflow.base, kChannelKm2, n.step);
        for (int k = 1; k <= T; k++) {
            double c = pulse ? inflow.tracer[static_cast<size_t>(k)] : inflow.baseTracer;
            if (pulse && inflow.changing && k == 2) c *= 1 + hour / kHoursPerDay;
            q.values[static_cast<size_t>(k)][1] = c;
        }
        run.in.push_back(pulse ? kPulseM3s : inflow.base);
    };
    set(-1);
    run.in.clear();
    Start(f, q);
    run.travelHours = e.channels[1].tab.t[e.WQTableIndex(1, e.M3sToMm(kPulseM3s, kChannelKm2,
                                                                          n.step))];
    run.tracerOut.assign(static_cast<size_t>(T) + 1, {});
    run.tracerIn.assign(static_cast<size_t>(T) + 1, {});
    const int steps = static_cast<int>(days * kMinutesPerDay / n.step);
    auto steps_from = [&](int from, int to) {
        for (int s = from; s < to; s++) {
            set(s);
            for (int k = 1; k <= T; k++)
                run.tracerIn[static_cast<size_t>(k)].push_back(q.values[static_cast<size_t>(k)][1]);
            const int minute = static_cast<int>(s * n.step);
            int64_t day = 0, month = 0;
            DateOf(minute / static_cast<int>(kMinutesPerDay), day, month);
            f.part->RunTimeStep(minute % static_cast<int>(kMinutesPerDay) / 60, day, month, 2020);
            const double mm = f.part->flows.subbasin[0][2] / OutletWeight(*element, 1);
            run.out.push_back(element->MmToM3s(mm, kChannelKm2, n.step));
            for (int k = 1; k <= T; k++)
                run.tracerOut[static_cast<size_t>(k)].push_back(f.part->flows.subbasin[k][2]);
        }
    };
    if (legSteps < 0) {
        steps_from(0, steps);
        return run;
    }
    // in two legs through the storage content file
    f.part->ReadStorageSection(statePath.c_str(), 0);
    steps_from(0, legSteps);
    f.part.reset();  // writes the section
    f.readgrid = 1;
    EXPECT_EQ(f.Build(head, network), 0) << f.Console();
    f.part->SetRunoffInput(q.Rows());
    f.part->RouteInitDischarges();
    element = &f.Element(1);
    f.part->ReadStorageSection(statePath.c_str(), 1);
    f.part->SetInitialized(1);
    steps_from(legSteps, steps);
    return run;
}

// Centroid lag (h) of the outflow behind the one-day pulse.
double CentroidLag(const PulseRun& r) {
    double volume = 0, moment = 0;
    for (size_t n = 0; n < r.out.size(); n++) {
        volume += r.out[n];
        moment += r.out[n] * (n + 0.5) * r.stepHours;
    }
    return moment / volume - kHoursPerDay / 2;
}

// Daily means of the outflow, m³/s.
std::vector<double> DailyMeans(const PulseRun& r) {
    const size_t perDay = static_cast<size_t>(std::lround(kHoursPerDay / r.stepHours));
    std::vector<double> daily(r.out.size() / perDay, 0.0);
    for (size_t n = 0; n < daily.size() * perDay; n++) daily[n / perDay] += r.out[n] / perDay;
    return daily;
}

// The reference: inflow Q over the first day, a pure delay t, then a
// linear storage k.  Volume (m³/s x h) that has left by hour h.
double ReferenceVolume(double h, double t, double k) {
    const double P = kHoursPerDay;
    const double tau = h - t;
    if (tau <= 0) return 0;
    if (tau <= P) return kPulseM3s * (tau - k * (1 - std::exp(-tau / k)));
    const double atEnd = kPulseM3s * (P - k * (1 - std::exp(-P / k)));
    return atEnd + kPulseM3s * (1 - std::exp(-P / k)) * k * (1 - std::exp(-(tau - P) / k));
}

std::vector<double> ReferenceDailyMeans(int days, double t, double k) {
    std::vector<double> daily;
    for (int d = 0; d < days; d++)
        daily.push_back((ReferenceVolume((d + 1) * kHoursPerDay, t, k) -
                         ReferenceVolume(d * kHoursPerDay, t, k)) /
                        kHoursPerDay);
    return daily;
}

const Numerics kNumerics[] = {
    {60, 1, 10},   {60, 1, 1},    {60, 1, 0.1},    {60, 4, 10},    {60, 4, 0.1},
    {180, 1, 10},  {180, 1, 0.1}, {180, 3, 1},     {360, 1, 10},   {360, 1, 0.1},
    {360, 6, 1},   {1440, 1, 10}, {1440, 1, 1},    {1440, 1, 0.1}, {1440, 24, 10},
    {1440, 24, 0.1},
};

TEST(ChannelResponse, LagAndDailyMeansFollowStorageAndTravelTimeAtAnyNumerics) {
    // The channel's lag is its storage constant plus the travel time, and
    // its daily means those of the reference, from hourly to daily steps,
    // with 1 to 24 sub-intervals and a table from 10 or 0.1 l/s/km² (which
    // makes one or two sub-channels, or hundreds).
    for (const ChannelCase& ch : kChannels) {
        for (const Numerics& n : kNumerics) {
            SCOPED_TRACE(std::string(ch.label) + ", step " + std::to_string(n.step) + " min, " +
                         std::to_string(n.subIntervals) + " sub-intervals, q_min " +
                         std::to_string(n.qmin));
            const PulseRun r = RoutePulse(ChannelText(ch.k, ch.k, ch.length), n, Inflow{}, kDays,
                                     nullptr);
            ASSERT_FALSE(r.out.empty());
            // the table's travel time: 0.7 h through 2 km, 17.6 h through 50 km
            EXPECT_GT(r.travelHours, 0.5);
            EXPECT_LT(r.travelHours, 20);
            const double expected = ch.k + r.travelHours;
            EXPECT_NEAR(CentroidLag(r), expected, kLagTolerance * expected);
            const std::vector<double> daily = DailyMeans(r);
            const std::vector<double> reference = ReferenceDailyMeans(kDays, r.travelHours, ch.k);
            const double peak = *std::max_element(reference.begin(), reference.end());
            for (size_t d = 0; d < daily.size(); d++)
                EXPECT_NEAR(daily[d], reference[d], kDailyTolerance * peak) << "day " << d + 1;
            // the whole pulse leaves
            double volume = 0;
            for (double v : daily) volume += v;
            EXPECT_NEAR(volume, kPulseM3s, 1e-3 * kPulseM3s);
        }
    }
}

TEST(ChannelResponse, ATravelTimeBelowOneSubIntervalIsCarriedNotDropped) {
    // With one sub-interval per day a 50 km channel of a few hours' travel
    // and almost no storage lets that share of the day's pulse out on the
    // next day: the lag is the travel time within 10 %, at any sub-interval
    // count; with 0.1 l/s/km² the table makes hundreds of sub-channels of a
    // few minutes each.
    for (const Numerics& n : kNumerics) {
        SCOPED_TRACE("step " + std::to_string(n.step) + " min, " +
                     std::to_string(n.subIntervals) + " sub-intervals, q_min " +
                     std::to_string(n.qmin));
        const PulseRun r = RoutePulse(ChannelText(0.01, 0.01, 50000), n, Inflow{}, 3, nullptr);
        ASSERT_FALSE(r.out.empty());
        EXPECT_NEAR(CentroidLag(r), r.travelHours, 0.1 * r.travelHours);
    }
}

// Sum over the steps of flow times concentration (or of the flow).
double Mass(const std::vector<double>& flow, const std::vector<double>* tracer) {
    double m = 0;
    for (size_t n = 0; n < flow.size(); n++) m += flow[n] * (tracer ? (*tracer)[n] : 1.0);
    return m;
}

TEST(ChannelResponse, TracersTravelWithTheirWater) {
    // Over ten days the part of the pulse's water that left carries the
    // same part of its stable tracers, whether the pulse's concentration is
    // steady (tracer 1) or rises hour by hour (tracer 2); over 70 days all
    // of it has left.  The tracer with a half-life of one day decays over
    // the water's time in the channel: travel time t and storage k leave
    // exp(-lambda t) / (1 + lambda k) of it.  The main channel and flood
    // plain with other constants keep the same balance.
    TracerTable tracers;
    Inflow inflow;
    inflow.tracer = {0, 3, 2, 3};
    inflow.changing = true;
    const double lambda = std::log(2.0) / kHoursPerDay;
    struct Case {
        const char* label;
        std::string channel;
        bool single;  // one storage constant: the decay's reference holds
    };
    const Case cases[] = {{"k 24 h", ChannelText(24, 24, 50000), true},
                          {"k 4 h and 48 h", ChannelText(4, 48, 50000), false}};
    const Numerics numerics[] = {{60, 1, 10}, {60, 4, 0.1}, {1440, 1, 10}, {1440, 1, 0.1},
                                 {360, 6, 1}};
    for (const Case& c : cases)
        for (const Numerics& n : numerics)
            for (const int days : {10, kDays}) {
                SCOPED_TRACE(std::string(c.label) + ", step " + std::to_string(n.step) + ", " +
                             std::to_string(n.subIntervals) + " sub-intervals, q_min " +
                             std::to_string(n.qmin) + ", " + std::to_string(days) + " days");
                const PulseRun r = RoutePulse(c.channel, n, inflow, days, &tracers);
                ASSERT_FALSE(r.out.empty());
                const double water = Mass(r.out, nullptr) / Mass(r.in, nullptr);
                for (int k = 1; k <= 2; k++) {
                    const double in = Mass(r.in, &r.tracerIn[static_cast<size_t>(k)]);
                    const double out = Mass(r.out, &r.tracerOut[static_cast<size_t>(k)]);
                    if (k == 1 || days == kDays) {
                        EXPECT_NEAR(out / in, water, 1e-9) << "tracer " << k;
                    }
                }
                if (days == kDays) {
                    EXPECT_NEAR(water, 1, 1e-4);
                }
                if (c.single && days == kDays) {
                    const size_t k = TracerTable::kDecaying;
                    const double in = Mass(r.in, &r.tracerIn[k]);
                    const double out = Mass(r.out, &r.tracerOut[k]);
                    const double expected =
                        std::exp(-lambda * r.travelHours) / (1 + lambda * 24);
                    EXPECT_NEAR(out / in, expected, 0.02 * expected);
                }
            }
}

TEST(ChannelResponse, ConcentrationRisesWhenThePulsesWaterArrives) {
    // A base flow of 10 m³/s at concentration 1 and the one-day pulse at 10:
    // the outflow keeps concentration 1 until the pulse's water can have
    // crossed the channel (its travel time, about 18 h; the upwind cells
    // spread the tracer's front over a share of it, so that the
    // concentration rises by less than 1e-3 in the first half of it), then
    // rises; the tracer's excess leaves with the water's excess, about k + t
    // after the pulse.
    constexpr double kQuietShare = 0.5, kQuietRise = 1e-3;
    TracerTable tracers;
    Inflow inflow;
    inflow.base = 10;
    inflow.baseTracer = 1;
    inflow.tracer = {0, 10, 10, 10};
    for (const Numerics& n : {Numerics{60, 1, 10}, Numerics{60, 4, 0.1}, Numerics{180, 1, 1}}) {
        SCOPED_TRACE("step " + std::to_string(n.step));
        const PulseRun r = RoutePulse(ChannelText(24, 24, 50000), n, inflow, 20, &tracers);
        ASSERT_FALSE(r.out.empty());
        const std::vector<double>& c = r.tracerOut[1];
        for (size_t s = 0; (s + 1) * r.stepHours < kQuietShare * r.travelHours; s++)
            EXPECT_NEAR(c[s], 1, kQuietRise) << "step " << s;
        EXPECT_GT(*std::max_element(c.begin(), c.end()), 5);
        double excessWater = 0, excessTracer = 0, momentWater = 0, momentTracer = 0;
        for (size_t s = 0; s < r.out.size(); s++) {
            const double w = r.out[s] - inflow.base, m = r.out[s] * c[s] - inflow.base;
            const double t = (s + 0.5) * r.stepHours;
            excessWater += w;
            excessTracer += m;
            momentWater += w * t;
            momentTracer += m * t;
        }
        EXPECT_NEAR(momentTracer / excessTracer, momentWater / excessWater, 1.0);
    }
}

TEST(ChannelResponse, LegsThroughTheStorageFileEqualTheRunAtOnce) {
    // The water on its way (with the end of it, the times within their
    // sub-intervals at which the places' water leaves and the largest
    // inflows of that water), the storages and their tracers are saved with
    // every digit: a run split in the middle of the pulse's passage gives
    // the outflows and concentrations of the run at once.
    TracerTable tracers;
    Inflow inflow;
    inflow.base = 5;
    inflow.baseTracer = 2;
    inflow.tracer = {0, 3, 2, 7};
    inflow.changing = true;
    for (const Numerics& n : {Numerics{60, 3, 0.1}, Numerics{1440, 1, 10}}) {
        SCOPED_TRACE("step " + std::to_string(n.step));
        const std::string channel = ChannelText(4, 48, 50000);
        const PulseRun whole = RoutePulse(channel, n, inflow, 6, &tracers);
        const int legSteps = static_cast<int>(1.5 * kMinutesPerDay / n.step);
        const PulseRun legs = RoutePulse(channel, n, inflow, 6, &tracers, "state.txt", legSteps);
        ASSERT_EQ(legs.out.size(), whole.out.size());
        for (size_t s = 0; s < whole.out.size(); s++) {
            EXPECT_EQ(legs.out[s], whole.out[s]) << s;
            for (int k = 1; k <= TracerTable::kCount; k++)
                EXPECT_EQ(legs.tracerOut[static_cast<size_t>(k)][s],
                          whole.tracerOut[static_cast<size_t>(k)][s])
                    << "tracer " << k << " step " << s;
        }
    }
}

}  // namespace
