// The soil column against physics: a deep homogeneous van Genuchten column
// under steady rain settles at the unit-gradient state, a column at rest
// stays at rest, rain above the base flow fills the column from below, and
// without rain the table falls with the base flow Q0 exp(kelsqlat x distance).
// Every run keeps its water balance to 1e-9 of the water it moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "columnfixture.h"

using namespace columntest;

namespace {
// 3 m of 12 layers of 0.25 m: theta_s 0.42, theta_r 0.06, alpha 2.5 1/m,
// n 1.8, ksat 2e-5 m/s; no macropores.
const char* const kDeepEntry =
    "1 deep method = MultipleHorizons; {\n"
    "  layers = 12; thickness = 0.25; ksat = 2e-5;\n"
    "  theta_sat = 0.42; theta_res = 0.06; alpha = 2.5; Par_n = 1.8; maxratio = 1000;\n"
    "}\n";
constexpr double kRain = 2e-6;                    // m/s, ksat / 10
constexpr double kRainMmPerHour = kRain * 3.6e6;  // 7.2 mm per hourly time step
constexpr double kKelsqlat = 2.0;                 // 1/m
constexpr double kTableDepth = 2.5;               // m; base flow = rain here
constexpr double kSaturated = 0.9995;             // share of theta_s that counts as saturated

struct ColumnPhysics : ColumnFixture {
    // Hourly steps of one sub-step; base flow equal to the rain with the
    // table kTableDepth below the surface.
    void LoadDeep() {
        Load(kDeepEntry, 1);
        set.dt_minutes = 60;
        set.substeps = 1;
        in.kelsqlat = kKelsqlat;
        in.Q0 = kRainMmPerHour * std::exp(kKelsqlat * kTableDepth);
        input = runoff = base = excess = 0;
    }
    // The start profile of the model's set-up: layers 1..k in equilibrium
    // with the table on top of layer k + 1, where the groundwater distance
    // puts it; the layers below saturated.
    void TableProfile(int k) {
        StartProfile(k);
        for (int j = 1; j <= k; ++j) theta[j] = soil->ThetaFromSuction(j, Middle(j) - elevation[k]);
        for (int j = 1; j <= n; ++j) head[j] = Middle(j) - soil->SuctionFromTheta(j, theta[j]);
        st.theta_in_gwlevel = theta[k];
    }
    // Runs `steps` sub-steps with the given input, checking the balance of
    // every step and of the whole run: input = storage change + direct
    // runoff + base flow (no evapotranspiration, no interflow here).
    void Run(int steps, double inputMm) {
        in.input = inputMm;
        ColumnOutputs o;
        for (int s = 0; s < steps; ++s) {
            const double before = StorageMm();
            ASSERT_EQ(Substep(o), kColumnOk);
            const double moved = inputMm + o.directflow + o.baseflow + o.interflow;
            ASSERT_NEAR(inputMm, StorageMm() - before + o.directflow + o.baseflow + o.interflow,
                        1e-9 * std::max(moved, 1.0))
                << "step " << s;
            input += inputMm;
            runoff += o.directflow;
            base += o.baseflow;
            excess += o.infiltration_excess;
            last = o;
            if (after) after(s, o);
        }
    }
    void ExpectRunBalance(double start) {
        EXPECT_NEAR(input, StorageMm() - start + runoff + base, 1e-9 * (input + runoff + base));
    }
    bool AllSaturated() const {
        for (int k = 1; k <= n; ++k)
            if (theta[k] <= kSaturated * soil->theta_sat[k]) return false;
        return true;
    }
    // No rain, no base flow, the table on top of layer 7: after 30 days every
    // layer holds its start content within the tolerance.  rounded: the
    // start profile as a state grid written with five decimals holds it.
    void ExpectRest(bool rounded, double tolerance) {
        LoadDeep();
        in.Q0 = 0;
        TableProfile(6);
        if (rounded)
            for (int k = 1; k <= n; ++k) theta[k] = std::round(theta[k] * 1e5) / 1e5;
        const std::vector<double> start = theta;
        const double before = StorageMm();
        Run(24 * 30, 0);
        EXPECT_NEAR(StorageMm(), before, 1e-9);
        for (int k = 1; k <= n; ++k) EXPECT_NEAR(theta[k], start[k], tolerance) << "layer " << k;
        EXPECT_EQ(runoff + base, 0);
    }
    double input = 0, runoff = 0, base = 0, excess = 0;
    ColumnOutputs last;
    std::function<void(int, const ColumnOutputs&)> after;
};

// The water content with K(theta) = rain, by bisection on the soil's own
// tabulated relative conductivity.
double ThetaAtConductivity(const soil_class& s, double relK) {
    double lo = s.theta_res[1], hi = s.theta_sat[1];
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (s.RelKFromTheta(1, mid, 1.0) < relK ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}
}  // namespace

// Steady rain at a tenth of ksat on a column whose base flow equals the rain
// with the table 2.5 m deep. Before the front arrives the base flow drains
// the table layer and the layers below to field capacity; the rain must
// still reach them. After 60 days: above the capillary fringe every layer
// holds theta* with K(theta*) = rain, every flux there is the rain, the base
// flow is the rain, the table stands near 2.5 m and nothing ran off.  When
// the table rises into the layer above, it must enter that layer at its
// bottom: a table that jumped up would raise the base flow and set the
// table swinging between the two layers.
TEST_F(ColumnPhysics, SteadyRainSettlesAtUnitGradient) {
    for (int methode : {2, 3}) {
        SCOPED_TRACE(methode);
        LoadDeep();
        set.methode = methode;
        set.min_step_seconds = 600;
        TableProfile(10);
        const double start = StorageMm();
        const double thetaStar = ThetaAtConductivity(*soil, 0.1);
        Run(60 * 24, kRainMmPerHour);
        if (HasFatalFailure()) return;
        ExpectRunBalance(start);
        // Layers 1..4 end 1.5 m above the table, five times the suction of
        // theta* (about 0.3 m) above it.
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(theta[k], thetaStar, 5e-4) << "layer " << k;
        // Every interface above the table layer carries the rain.
        for (int k = 1; k < st.groundwater_level; ++k)
            EXPECT_NEAR(-flux[k], kRain, 0.005 * kRain) << "interface " << k;
        EXPECT_NEAR(last.baseflow, kRainMmPerHour, 0.005 * kRainMmPerHour);
        EXPECT_NEAR(st.groundwater_distance, -kTableDepth, 0.05);
        EXPECT_EQ(excess, 0);
        EXPECT_EQ(runoff, 0);
    }
}

// A column in equilibrium with its table, no rain and no base flow: nothing
// moves.
TEST_F(ColumnPhysics, HydrostaticColumnStaysAtRest) {
    ExpectRest(false, 1e-9);
}

// The same profile as a state grid written with five decimals holds it: the
// rounding may move some water, but no layer strays by more than 1e-4.
TEST_F(ColumnPhysics, HydrostaticColumnFromRoundedStateStaysAtRest) {
    ExpectRest(true, 1e-4);
}

// Rain above the largest base flow on a column drained to field capacity:
// the water reaches the bottom, the table rises layer by layer, and the
// infiltration excess starts only when every layer is saturated and the
// table stands at the surface.
TEST_F(ColumnPhysics, RainAboveBaseFlowFillsFromBelow) {
    LoadDeep();
    in.Q0 = kRainMmPerHour / 4;  // at most a quarter of the rain, at the surface
    TableProfile(10);
    for (int k = 1; k <= n; ++k) theta[k] = column->fc[k];
    st.groundwater_level = n;
    st.theta_in_gwlevel = column->fc[n];
    st.groundwater_distance = elevation[n] - elevation[0];
    const double start = StorageMm();
    double highest = -1e9;
    bool excessSeen = false, fillOrder = true;
    int lowestTable = n;
    after = [&](int, const ColumnOutputs& o) {
        const int g = static_cast<int>(st.groundwater_level);
        if (!excessSeen && o.infiltration_excess > 0) {
            excessSeen = true;
            EXPECT_TRUE(AllSaturated());
            EXPECT_NEAR(st.groundwater_distance, 0, 1e-12);
        }
        // The table never falls back while the column fills.
        if (g > lowestTable) fillOrder = false;
        lowestTable = std::min(lowestTable, g);
        highest = std::max(highest, st.groundwater_distance);
    };
    Run(24 * 40, kRainMmPerHour);
    ExpectRunBalance(start);
    EXPECT_TRUE(fillOrder);
    EXPECT_TRUE(excessSeen);
    EXPECT_TRUE(AllSaturated());
    // Once full, all the rain the base flow does not carry runs off.
    EXPECT_NEAR(last.directflow + last.baseflow, kRainMmPerHour, 1e-9);
}

// No rain: the table falls layer by layer to the bottom, and every step's
// base flow is Q0 exp(kelsqlat x distance) of the step's start while the
// table layer and the layers below hold that much water above field capacity.
TEST_F(ColumnPhysics, DrainingColumnFollowsTheBaseFlowLaw) {
    LoadDeep();
    TableProfile(2);
    const double start = StorageMm();
    int previousLevel = static_cast<int>(st.groundwater_level);
    double previousDistance = st.groundwater_distance;
    bool falling = true;
    int lawSteps = 0;
    for (int s = 0; s < 24 * 60; ++s) {
        const double distance = st.groundwater_distance;
        const int g = static_cast<int>(st.groundwater_level);
        double above = 0;  // water above field capacity from the table layer down, mm
        for (int k = std::max(g, 1); k <= n; ++k)
            above += std::max(0.0, theta[k] - column->fc[k]) * soil->thickness[k] * 1000;
        const double law = in.Q0 * std::exp(kKelsqlat * distance);
        Run(1, 0);
        if (HasFatalFailure()) return;
        if (above > law) {
            ASSERT_NEAR(last.baseflow, law, 1e-9 * law) << "step " << s;
            ++lawSteps;
            if (st.groundwater_distance > previousDistance) falling = false;
        }
        // Once drained, the water seeping down from above raises the table
        // in the bottom layer a little before the base flow takes it.
        if (st.groundwater_level < previousLevel) falling = false;
        previousLevel = static_cast<int>(st.groundwater_level);
        previousDistance = st.groundwater_distance;
    }
    ExpectRunBalance(start);
    EXPECT_TRUE(falling);
    EXPECT_EQ(st.groundwater_level, n);
    EXPECT_GT(lawSteps, 40);  // the table reaches the bottom in about two days
}
