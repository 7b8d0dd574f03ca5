// Transfers between routing descriptions over many steps: the cap at the
// receiving side holds whatever the inputs, and the transferred water carries
// the tracer of the water it was taken from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "routfixture.h"

using routtest::Channel;
using routtest::CodeOf;
using routtest::RoutingFixture;
using routtest::RoutingHead;
using routtest::RunoffArray;
using routtest::Start;
using routtest::Step;

namespace {

// A channel of 10 m that passes its inflow within the step.
const std::string kQuick = Channel(0.01, 0.01, 10, 10, 50, 40, 40, 0.01, 10, 36);

// Taken by the available flow q (m³/s) up to 1000 m³/s: all of it, unless
// the cap holds it back.
std::string TransferRule(const std::string& cap) {
    return "[abstraction_rule_abstraction_1]\n2\n0 0\n1000 1000\n" + cap + "\n";
}

// Subbasin 1 gives its outflow by rule to the internal inflow of subbasin 2
// (36 km² each, hourly steps): 1 mm per hour over 36 km² is 10 m³/s.
const std::string kReceiver = "TG 2 (A=36, v=1)\nZL 1 = intern" + kQuick + "\n";
const std::string kGiver = "TG 1 (A=36, v=1)\nAL 1 (modus = intern_with_rule)\n";

}  // namespace

// The receiver's own runoff is 6 m³/s, the giver's 16 m³/s, the cap 9 m³/s.
// The cap is held against the flow at the receiving outlet without the
// transfer, so the transfer is 9 - 6 = 3 m³/s at every step: the receiver
// carries 9 m³/s (the transfer reaches it one step later), the giver keeps
// 13 m³/s.  Against the receiver's whole outflow (transfer included) the
// transfer alternated between 3 and 0 from step to step.
TEST(TransferCap, ConstantInputsGiveAConstantTransferUnderTheCap) {
    RoutingFixture f({1, 2}, {0.5, 0.5}, 72);
    ASSERT_EQ(f.Build(RoutingHead(), kReceiver + kGiver + "\n", TransferRule("TargetCap = 9")), 0)
        << f.Console();
    RunoffArray q(0, 2);
    q.values[0] = {0, 1.6, 0.6};
    Start(f, q);
    for (int n = 0; n < 48; n++) {
        SCOPED_TRACE("step " + std::to_string(n));
        Step(f, n);
        EXPECT_NEAR(f.part->RoutedDischarge(1), 13, 1e-6);
        if (n > 0) {
            EXPECT_NEAR(f.part->RoutedDischarge(2), 9, 1e-6);
        }
    }
}

// Listed after its giver, the receiver's flow of the step is not known when
// the transfer is taken: the set-up is refused, naming both descriptions.
// Without a cap that order is sound.
TEST(TransferCap, AReceiverRoutedAfterItsCappedGiverIsRefused) {
    struct Case {
        const char* label;
        std::string cap;
        int code;
    };
    const Case cases[] = {{"capped", "TargetCap = 9", 17}, {"no cap", "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RoutingFixture f({1, 2}, {0.5, 0.5}, 72);
        ASSERT_EQ(f.Build(RoutingHead(), kGiver + kReceiver + "\n", TransferRule(c.cap)), 0)
            << f.Console();
        RunoffArray q(0, 2);
        q.values[0] = {0, 1.6, 0.6};
        EXPECT_EQ(CodeOf([&] { Start(f, q); }), c.code) << f.Console();
        if (c.code == 0) continue;
        EXPECT_TRUE(f.Shows("FATAL: transfer AL 1 of routing description 1 (TG 1) is capped by "
                            "TargetCap against the flow of routing description 2 (TG 2), which "
                            "is routed after it: list routing description 2 before routing "
                            "description 1"))
            << f.Console();
    }
}

// A reservoir of 5e6 m³ at concentration 0.04 receives 5 mm a day over
// 10 km² at concentration 5, releases 1 m³/s and gives 2 m³/s to the
// internal inflow of subbasin 2.  What is taken out of the reservoir before
// the inflow mixes in carries the reservoir's concentration of the step
// before, the release the mixed one, and the tracer in the reservoir changes
// by exactly what comes in and goes out:
//   V' c' = V c + Qin x 5 - Qout x c' - Abstr x c.
TEST(TransferTracer, WaterTakenFromAReservoirCarriesItsConcentration) {
    RoutingFixture f({1, 2}, {0.5, 0.5}, 20);
    std::vector<tracer_info> tracers(2);
    std::memset(tracers.data(), 0, sizeof(tracer_info) * tracers.size());
    char name[] = "chl", path[] = "", ext[] = "txt";
    tracers[1].name = name;
    tracers[1].path = path;
    tracers[1].statext = ext;
    tracers[1].statcode = 2001;
    f.tracerCount = 1;
    f.tracerTable = tracers.data();
    RoutingHead head;
    head.stepMinutes = 1440;
    const std::string quick = Channel(0.01, 0.01, 10, 10, 50, 40, 40, 0.01, 10, 10);
    ASSERT_EQ(f.Build(head,
                      "TG 1 (A=10, v=1)\nAL 1 = intern 0 0.5 2 m3/s\n"
                      "SP 1 (file = res1.txt V0 = 5e6 C0 = 0.04 0 0 0 0 0 0 0 0)\n"
                      "TG 2 (A=10, v=1)\nZL 1 = intern" +
                          quick + "\n\n",
                      "[abstraction_rule_reservoir_1]\n2\n0 1\n1e12 1\n\n"),
              0)
        << f.Console();
    RunoffArray q(1, 2);
    q.values[0] = {0, 5, 0};
    q.values[1] = {0, 5, 0};
    Start(f, q);
    const SP_class& reservoir = f.Element(1).reservoirs[1];
    double tracerIn = 0, tracerOut = 0;
    const double massAtStart = reservoir.S[0] * reservoir.S[1];
    for (int n = 0; n < 20; n++) {
        SCOPED_TRACE("day " + std::to_string(n + 1));
        const double V = reservoir.S[0], c = reservoir.S[1];
        f.part->RunTimeStep(0, 1 + n, 1, 2020);
        const double Vn = reservoir.S[0], cn = reservoir.S[1];
        // the transfer's column (inflow 1 behind the two subbasins)
        EXPECT_DOUBLE_EQ(f.part->flows.subbasin[1][3], c);
        // 2 m³/s a day, through the mm of the conversions
        EXPECT_NEAR(reservoir.terms[kAbstr].m3, 2 * 86400.0, 1e-2);
        const double in = reservoir.terms[kQin].m3 * 5;
        const double out = reservoir.terms[kQout].m3 * cn + reservoir.terms[kAbstr].m3 * c;
        EXPECT_NEAR(Vn * cn, V * c + in - out, 1e-9 * (V * c + in));
        tracerIn += in;
        tracerOut += out;
    }
    // over the run, in = out + change of storage
    EXPECT_NEAR(tracerIn, tracerOut + reservoir.S[0] * reservoir.S[1] - massAtStart,
                1e-9 * tracerIn);
}
