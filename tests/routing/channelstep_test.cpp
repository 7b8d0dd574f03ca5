// A channel keeps its meaning at any step length: its response follows its
// hydraulics and storage constants, not the number of sub-channels that the
// step length makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
constexpr double kSecondsPerDay = 86400;
// The channel: 28.7 km long, storage constants 4 h (main channel) and 12 h
// (flood plains), a main channel 20 m wide and 2 m deep with flood plains
// of 200 m, slope 0.0005, draining 1000 km².  Over the table's 1 to 1000
// l/s/km² (1 to 1000 m³/s) it travels in about 34 h down to a few hours.
constexpr double kChannelKm2 = 1000;
const std::string kChannel = Channel(4, 12, 20, 200, 2, 30, 15, 0.0005, 28700, kChannelKm2);
// The pulse: 100 m³/s for the first five days.
constexpr double kPulseM3s = 100;
constexpr int kPulseDays = 5;
constexpr int kDays = 30;

struct Response {
    double subChannels = 0;
    std::vector<double> daily;   // the channel's daily mean outflow, m³/s
};

// Routes the pulse through the channel at steps of stepMinutes over kDays
// days; the daily means of the channel's outflow at the outlet.
Response RoutePulse(double stepMinutes) {
    RoutingFixture f({1, 2}, {0.5, 0.5}, 2 * kChannelKm2);
    RoutingHead head;
    head.stepMinutes = stepMinutes;
    head.tableLine = "1 1000 40 1";
    Response r;
    const int built =
        f.Build(head, "TG 2 (A=" + std::to_string(2 * kChannelKm2) + ", v=1)\nOL 1" + kChannel +
                          "\n\n");
    EXPECT_EQ(built, 0) << f.Console();
    if (built != 0) return r;
    routingclass& e = f.Element(1);
    r.subChannels = e.channels[1].tab.S;
    RunoffArray q(0, 2);
    Start(f, q);
    const int stepsPerDay = static_cast<int>(kMinutesPerDay / stepMinutes);
    const double pulseMm = e.M3sToMm(kPulseM3s, kChannelKm2, stepMinutes);
    r.daily.assign(kDays, 0.0);
    for (int n = 0; n < kDays * stepsPerDay; n++) {
        const int day = n / stepsPerDay;
        const int minute = n % stepsPerDay * static_cast<int>(stepMinutes);
        q.values[0][1] = day < kPulseDays ? pulseMm : 0.0;
        f.part->RunTimeStep(minute / 60, 1 + day, 1, 2020);
        const double channelMm = f.part->flows.subbasin[0][2] / OutletWeight(e, 1);
        r.daily[static_cast<size_t>(day)] +=
            e.MmToM3s(channelMm, kChannelKm2, stepMinutes) / stepsPerDay;
    }
    return r;
}

// Volume (m³) that left by the end of each day.
std::vector<double> CumulativeVolume(const std::vector<double>& daily) {
    std::vector<double> sum;
    double v = 0;
    for (double q : daily) sum.push_back(v += q * kSecondsPerDay);
    return sum;
}

// The first day (1..) whose mean reaches 99 % of the highest daily mean.
int PeakDay(const std::vector<double>& daily) {
    const double highest = *std::max_element(daily.begin(), daily.end());
    for (size_t d = 0; d < daily.size(); d++)
        if (daily[d] >= 0.99 * highest) return static_cast<int>(d) + 1;
    return 0;
}

TEST(ChannelStepLength, PulseLeavesWithinItsTravelTimeAndStorageAtEveryStep) {
    // Hourly steps cut the channel into tens of sub-channels, daily steps
    // into one; the S sub-channels share the channel's storage, so the pulse
    // leaves the same way: at least 85 % of its volume by the end of day 10
    // and the highest daily mean by day 7 (a lag of 4-12 h of storage and
    // some hours of travel behind a 5-day pulse).  Between the step lengths
    // the volumes that left by each day's end and the day the outflow
    // reaches its plateau agree within one day, the longest step; over the
    // 30 days the whole pulse has left.
    const double pulseVolume = kPulseM3s * kSecondsPerDay * kPulseDays;
    std::vector<std::vector<double>> volumes;
    std::vector<int> peaks;
    for (const double step : {60.0, 180.0, 1440.0}) {
        SCOPED_TRACE(step);
        const Response r = RoutePulse(step);
        ASSERT_EQ(r.daily.size(), static_cast<size_t>(kDays));
        if (step == 60.0) {
            EXPECT_GT(r.subChannels, 20);
        }
        if (step == 1440.0) {
            EXPECT_LE(r.subChannels, 2);
        }
        const std::vector<double> volume = CumulativeVolume(r.daily);
        EXPECT_GE(volume[9], 0.85 * pulseVolume);
        EXPECT_NEAR(volume.back(), pulseVolume, 1e-6 * pulseVolume);
        const auto highest = std::max_element(r.daily.begin(), r.daily.end());
        EXPECT_LE(highest - r.daily.begin() + 1, 7);
        EXPECT_LE(*highest, kPulseM3s * (1 + 1e-7));
        volumes.push_back(volume);
        peaks.push_back(PeakDay(r.daily));
    }
    ASSERT_EQ(volumes.size(), 3u);
    const double dayOfPulse = kPulseM3s * kSecondsPerDay;
    for (size_t a = 0; a < 3; a++)
        for (size_t b = a + 1; b < 3; b++) {
            EXPECT_LE(std::abs(peaks[a] - peaks[b]), 1) << a << " " << b;
            for (int d = 0; d < kDays; d++)
                EXPECT_LE(std::fabs(volumes[a][static_cast<size_t>(d)] -
                                    volumes[b][static_cast<size_t>(d)]),
                          dayOfPulse)
                    << a << " " << b << " day " << d + 1;
        }
}

}  // namespace
