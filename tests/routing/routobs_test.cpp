// Observed discharge during the run (efficiency offset, the end of the
// table, the registry entry), tracers through the channels and the
// routing's values of "[lake_model]".
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "routfixture.h"

using routtest::Channel;
using routtest::RoutingFixture;
using routtest::RoutingHead;
using routtest::RunoffArray;
using routtest::Start;
using routtest::Step;

namespace {

const std::string kNetwork =
    "TG 2 (A=20, v=1)\nOL 1" + Channel(2, 5, 4, 20, 0.5, 30, 15, 0.001, 20000, 10) + "\n\n";

// Daily steps from 1.1.2020 0h; the observed table holds five days.
TEST(RoutingObserved, OffsetEndOfTableAndRegistryEntry) {
    RoutingFixture f({1, 2}, {0.5, 0.5}, 20);
    f.outputUnit = 0;
    f.Write("observed.txt",
            "q\n2020 1 1 0 1.5\n2020 1 2 0 2.5\n2020 1 3 0 -9999\n"
            "2020 1 4 0 4.5\n2020 1 5 0 5.5\n");
    RoutingHead head;
    head.stepMinutes = 1440;
    head.observedFile = "observed.txt";
    head.descriptors = {{2, 1}};
    head.efficiencyOffset = 1;
    ASSERT_EQ(f.Build(head, kNetwork), 0) << f.Console();
    RunoffArray q(0, 2);
    q.values[0] = {0, 2, 2};
    Start(f, q);
    abflussmodellklasse& m = *f.part;
    std::vector<double> sim;
    for (int n = 0; n < 8; n++) {
        m.RunTimeStep(0, 1 + n, 1, 2020);
        sim.push_back(m.flows.subbasin[0][2]);
        // the registry's observed entry holds lag 0 of the step
        if (n < 5) {
            const double expected[] = {1.5, 2.5, -9999, 4.5, 5.5};
            EXPECT_EQ(m.dischargeStat->observedValues[2], expected[n]) << n;
        }
    }
    // steps 1..5 had a row; the first is left out by the offset; day 3 is
    // missing (not above 0): lag 0 pairs on days 2, 4, 5
    const efficiencyrecord& lag0 = m.linearSums[10][2];
    EXPECT_EQ(m.efficiencyStepCount, 5);
    EXPECT_EQ(lag0.pairs, 3);
    EXPECT_NEAR(lag0.sumO, 2.5 + 4.5 + 5.5, 1e-12);
    EXPECT_NEAR(lag0.sumD, (sim[1] - 2.5) + (sim[3] - 4.5) + (sim[4] - 5.5), 1e-12);
    // the other lags pair on days 2..5 whatever lag 0 holds: lag +1 gives
    // day 3 (missing), 4, 5 and 6 (no row); lag -1 gives days 1, 2, 3
    // (missing) and 4
    EXPECT_EQ(m.linearSums[11][2].pairs, 2);
    EXPECT_NEAR(m.linearSums[11][2].sumO, 4.5 + 5.5, 1e-12);
    EXPECT_EQ(m.linearSums[9][2].pairs, 3);
    EXPECT_NEAR(m.linearSums[9][2].sumO, 1.5 + 2.5 + 4.5, 1e-12);
    EXPECT_EQ(m.linearSums[0][2].pairs, 0);
    // days 6..8 have no row
    EXPECT_TRUE(f.Shows("INFO: end of discharge file reached!"));
    EXPECT_TRUE(
        f.Shows("INFO: observed runoff: actual date 6.1.2020 0h not found (end of "
                "discharge file at 5.1.2020, 0h)"))
        << f.Console();
    EXPECT_FALSE(f.Shows("actual date 5.1.2020 0h not found"));
}

// Routing switch 2 feeds a subbasin's observed discharge into the channel
// below it.  Subbasin 1 (30 km², with subbasin 3's 40 km² routed into it)
// flows through a 20 km channel into subbasin 2.  An observed table that
// holds exactly what the model computes for subbasin 1, written in the unit
// of the routed discharge (m³/s, or mm per step over subbasin 1 and its
// tributaries), gives the outlet of the run that computes it: the table is
// read in the unit it is compared in.  The run starts steady, so the
// channel is full from the first observed value on.
TEST(RoutingObserved, ATableOfTheSimulatedFlowGivesTheSimulatedRunInEitherUnit) {
    constexpr int kSteps = 72;
    const std::string network = "TG 1 (A=70, v=1)\nOL 3" +
                                Channel(2, 5, 4, 20, 0.5, 30, 15, 0.001, 20000, 40) +
                                "\nTG 2 (A=100, v=1)\nOL 1" +
                                Channel(3, 6, 6, 30, 0.8, 30, 15, 0.001, 20000, 70) + "\n\n";
    // hourly runoff of subbasins 1 and 3, mm: steady for a day, then a flood
    auto runoff = [](int n, int i) {
        const double flood = n < 24 ? 0 : 2.0 * std::pow(std::sin((n - 24) * 3.14159 / 40), 2);
        return (i == 1 ? 0.1 : 0.15) + (n < 64 ? flood : 0.0);
    };
    // One run; with a table, switch 2 and the table read as observed
    // discharge of subbasin 1.  Returns subbasin 1's routed discharge in the
    // statistic's unit and the outlet's water per step.
    struct Run {
        std::vector<double> tributary, outlet;
    };
    auto route = [&](int unit, const std::string& table) {
        Run r;
        RoutingFixture f({1, 2, 3}, {0.3, 0.3, 0.4}, 100);
        f.outputUnit = unit;
        RoutingHead head;
        head.stepMinutes = 60;
        if (!table.empty()) {
            f.Write("observed.txt", table);
            head.routingSwitch = 2;
            head.observedFile = "observed.txt";
            head.descriptors = {{1, 1}};
        }
        EXPECT_EQ(f.Build(head, network), 0) << f.Console();
        if (!f.part) return r;
        RunoffArray q(0, 3);
        q.values[0] = {0, runoff(0, 1), 0.12, runoff(0, 3)};
        Start(f, q);
        for (int n = 0; n < kSteps; n++) {
            q.values[0][1] = runoff(n, 1);
            q.values[0][3] = runoff(n, 3);
            Step(f, n);
            r.tributary.push_back(f.part->RoutedDischarge(1));
            r.outlet.push_back(f.part->flows.subbasin[0][2]);
        }
        return r;
    };
    for (const int unit : {1, 0}) {
        SCOPED_TRACE(unit == 1 ? "m³/s" : "mm per step");
        const Run simulated = route(unit, "");
        ASSERT_EQ(simulated.outlet.size(), static_cast<size_t>(kSteps));
        std::string table = "year month day hour Q\n";
        char row[128];
        for (int n = 0; n < kSteps; n++) {
            std::snprintf(row, sizeof row, "2020 1 %d %d %.17g\n", 1 + n / 24, n % 24,
                          simulated.tributary[static_cast<size_t>(n)]);
            table += row;
        }
        const Run observed = route(unit, table);
        ASSERT_EQ(observed.outlet.size(), static_cast<size_t>(kSteps));
        // the flood reaches the outlet (so the comparison means something)
        const double peak = *std::max_element(simulated.outlet.begin(), simulated.outlet.end());
        EXPECT_GT(peak, 5 * simulated.outlet.front());
        for (int n = 0; n < kSteps; n++)
            EXPECT_NEAR(observed.outlet[static_cast<size_t>(n)],
                        simulated.outlet[static_cast<size_t>(n)], 1e-9 * peak)
                << "step " << n;
    }
}

// A tracer passes the channel with its concentration; the shared tracer
// table is not changed by the routing.
TEST(RoutingTracers, ConcentrationPassesAndTheTracerTableStaysAsItWas) {
    RoutingFixture f({1, 2}, {0.5, 0.5}, 20);
    std::vector<tracer_info> tracers(2);
    std::memset(tracers.data(), 0, sizeof(tracer_info) * tracers.size());
    char name[] = "tri", path[] = "", ext[] = "txt";
    tracers[1].name = name;
    tracers[1].path = path;
    tracers[1].statext = ext;
    tracers[1].radioactive = 1;
    tracers[1].half_time = 4500;
    tracers[1].statcode = 2001;
    tracers[1].decayFactor = 0.25;
    tracers[1].subDecayFactor = 0.5;
    f.tracerCount = 1;
    f.tracerTable = tracers.data();
    RoutingHead head;
    head.stepMinutes = 1440;
    ASSERT_EQ(f.Build(head, kNetwork), 0) << f.Console();
    RunoffArray q(1, 2);
    q.values[0] = {0, 3, 1};
    q.values[1] = {0, 10, 30};
    Start(f, q);
    for (int n = 0; n < 20; n++) f.part->RunTimeStep(0, 1 + n, 1, 2020);
    // the outlet mixes 3 mm at 10 and 1 mm at 30 by their volumes
    EXPECT_NEAR(f.part->flows.subbasin[0][2], 2.0, 1e-9);
    // (the channel's tracer decays over its hours in the channel: with a
    // half-life of 4500 days by less than 1e-4)
    EXPECT_NEAR(f.part->flows.subbasin[1][2], (0.5 * 3 * 10 + 0.5 * 1 * 30) / 2.0, 2e-3);
    EXPECT_EQ(tracers[1].decayFactor, 0.25);
    EXPECT_EQ(tracers[1].subDecayFactor, 0.5);
    f.part.reset();
    const std::vector<std::string> lines =
        routtest::SplitLines(routtest::ReadFile(f.File("trirouti.txt")));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "tracer concentration for tracer 1 (tri) _submodel:routing_model");
}

// A statistic of a tracer that cannot be made ends the set-up with the
// failure's own code and a FATAL that says what failed: a path longer than
// a path buffer holds is a fault of the control file (17), a failed
// allocation is the memory's (81).  The memory case lowers the address-space
// limit of this process (RLIMIT_AS) to a little more than it uses and asks
// for a list of 2^27 statistics (1 GiB), which cannot fit.
TEST(RoutingTracers, AStatisticThatCannotBeMadeEndsWithItsOwnCode) {
    constexpr int kControlFileCode = 17;
    constexpr int kOutOfMemoryCode = 81;
    constexpr int32_t kTooManyTracers = int32_t(1) << 27;
    constexpr rlim_t kLimitMargin = rlim_t(256) << 20;
    constexpr size_t kTooLongPath = 1300;
    struct Case {
        const char* label;
        size_t pathLength;
        bool limitAddressSpace;
        int code;
        const char* fatal;
    };
    const Case cases[] = {
        {"path too long", kTooLongPath, false, kControlFileCode,
         "FATAL: path of the statistic file too long (max. 1199 characters)"},
        {"out of memory", 0, true, kOutOfMemoryCode,
         "FATAL: memory allocation error in routing_model: out of memory for the statistics of "
         "the tracers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves terabytes of address space
        if (c.limitAddressSpace) continue;
#endif
        RoutingFixture f({1, 2}, {0.5, 0.5}, 20);
        std::vector<tracer_info> tracers(2);
        std::memset(tracers.data(), 0, sizeof(tracer_info) * tracers.size());
        std::string path(c.pathLength, 'p');
        if (!path.empty()) path.back() = '/';
        char name[] = "tri", ext[] = "txt";
        tracers[1].name = name;
        tracers[1].path = path.data();
        tracers[1].statext = ext;
        tracers[1].statcode = 2001;
        f.tracerTable = tracers.data();
        f.tracerCount = c.limitAddressSpace ? kTooManyTracers : 1;
        rlimit previous{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &previous), 0);
        if (c.limitAddressSpace) {
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            ASSERT_GT(pages, 0);
            rlimit lowered = previous;
            lowered.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + kLimitMargin;
            ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
        }
        const int code = f.Build(RoutingHead(), kNetwork);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &previous), 0);
        EXPECT_EQ(code, c.code) << f.Console();
        EXPECT_TRUE(f.Shows(c.fatal)) << f.Console();
    }
}

TEST(RoutingLakes, LakeModelValuesDecideTheReadStateFlag) {
    struct Case {
        const char* label;
        bool lakeGrid;
        std::string lakeSection;
        int readgrid;
        int lakeSwitch, readState;
    };
    const Case cases[] = {
        {"no lake grid", false, "", 1, 0, 1},
        {"lakes off", true, "[lake_model]\n0\n", 1, 0, 0},
        {"lakes on", true, "[lake_model]\n1 switch\n2\n3\n4\n5 readgrids\n", 0, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f({1, 2}, {0.5, 0.5}, 20);
        double** grid = nullptr;
        std::unique_ptr<modelobject> registrar;
        if (c.lakeGrid) {
            registrar = std::make_unique<modelobject>(&f.diag, "", 0, false, false, "", "", nullptr,
                                                      nullptr, nullptr, 0, nullptr);
            registrar->memoryGrids = f.table;
            grid = registrar->matrix(1, 2, 0, 2, 2);
            registrar->RegisterGrid(1, "lake_codes", grid, nullptr, 0, "lake_codes", 0, 1, 2);
        }
        f.readgrid = c.readgrid;
        ASSERT_EQ(f.Build(RoutingHead(), kNetwork, c.lakeSection), 0) << f.Console();
        EXPECT_EQ(f.part->lakeSwitch, c.lakeSwitch);
        EXPECT_EQ(f.part->readStateFlag, c.readState);
        EXPECT_EQ(f.Shows("INFO: no LAKE-grid was found in routing_model\nLake modelling is "
                          "switched off for routing_model.\n"),
                  !c.lakeGrid);
        f.part.reset();
        if (registrar) {
            registrar->ReleaseGrid(1);
            registrar->free_matrix(grid, 1, 2, 0, 2, 2);
        }
    }
}

}  // namespace
