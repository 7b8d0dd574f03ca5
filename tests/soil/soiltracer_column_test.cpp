// Tracers in one soil column: over many sub-steps the tracer entering with
// the water input equals the change of the tracer stored in the column and at
// its surface plus what left with direct runoff, interflow and base flow; a
// radioactive tracer halves after one half-life however many water steps the
// column takes; the surface water's tracer is split once between
// infiltration and runoff.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "columnfixture.h"
#include "soil/columntracer.h"

using namespace columntest;

namespace {

struct ColumnTracer : ColumnFixture {
    // One tracer of the given kind bound to the column, its start values
    // c0 in the soil water (amounts for a non-evaporating tracer).
    void BindTracer(const TracerKind& kind, double c0) {
        tracers = std::make_unique<ColumnTracers>(1, n);
        tracers->kind[1] = kind;
        values.assign(n + 1, 0.0);
        for (int k = 1; k <= n; ++k)
            values[k] = kind.evaporating ? c0 : c0 * theta[k] * soil->thickness[k] * 1000;
        tracers->value[1] = values.data();
        column->tracers = tracers.get();
    }
    // Tracer stored in the layers and at the surface (concentration x mm).
    double StoredTracer() const {
        const bool evaporating = tracers->kind[1].evaporating;
        double m = 0;
        for (int k = 1; k <= n; ++k)
            m += evaporating ? values[k] * theta[k] * soil->thickness[k] * 1000 : values[k];
        return m + (evaporating ? values[0] * st.ponding_storage : values[0]);
    }
    double LeftTracer() const {
        const TracerFlows& f = tracers->flows[1];
        return f.direct + f.interflow + f.base + f.river;
    }
    // The forced column of the water balance test: storms, snow runoff, a
    // pond, macropores, interflow, drains and base flow; with transpiration
    // and evaporation unless withEvaporation is false.
    void Forced(bool withEvaporation) {
        LoadForcedColumn();
        evaporation = withEvaporation;
    }
    void Weather(int s) { ForcedWeather(s, evaporation); }

    std::unique_ptr<ColumnTracers> tracers;
    std::vector<double> values;
    bool evaporation = true;
};

// 1e-9 of the tracer input over the run.
constexpr double kRelativeTolerance = 1e-9;

}  // namespace

// Tracer in = stored change + direct runoff + interflow + base flow, sub-step
// by sub-step and over 3000 sub-steps, for a non-evaporating tracer (also with
// a concentration cap that holds tracer back in the soil and the pond) and for
// an evaporating tracer in a column without evapotranspiration (which would
// carry the evaporating tracer away), with one and with dynamic water steps.
TEST_F(ColumnTracer, ConservativeTracerIsConservedThroughTheColumn) {
    struct Case {
        const char* name;
        bool evaporating;
        double max_conc;
        bool withEvaporation;
    };
    const Case cases[] = {{"non-evaporating", false, 0, true},
                          {"non-evaporating, capped", false, 1.5, true},
                          {"evaporating, no evapotranspiration", true, 0, false}};
    for (const Case& k : cases)
        for (int methode : {2, 3}) {
            SCOPED_TRACE(std::string(k.name) + ", methode " + std::to_string(methode));
            Forced(k.withEvaporation);
            set.methode = methode;
            TracerKind kind;
            kind.evaporating = k.evaporating;
            kind.max_conc = k.max_conc;
            BindTracer(kind, 0.5);
            tracers->input_conc[1] = 2.0;
            const double before = StoredTracer();
            double input = 0, left = 0, direct = 0, lateral = 0, base = 0;
            ColumnOutputs out;
            for (int s = 0; s < 3000; ++s) {
                Weather(s);
                const double stored = StoredTracer();
                ASSERT_EQ(Substep(out), kColumnOk);
                // tracer input: the input concentration times the water input
                const double in_mass = 2.0 * in.input / set.substeps;
                const double tolerance = 1e-9 * std::max(1.0, stored);
                ASSERT_NEAR(in_mass, StoredTracer() - stored + LeftTracer(), tolerance)
                    << "sub-step " << s;
                input += in_mass;
                left += LeftTracer();
                direct += tracers->flows[1].direct;
                lateral += tracers->flows[1].interflow;
                base += tracers->flows[1].base;
            }
            EXPECT_NEAR(input, StoredTracer() - before + left, kRelativeTolerance * input);
            // the tracer took every path out
            EXPECT_GT(direct, 1);
            EXPECT_GT(lateral, 0.01);
            EXPECT_GT(base, 0.1);
        }
}

// A radioactive tracer in a closed column (no input, no outflow) while the
// water moves: after one half-life of sub-steps half of it is left, also when
// the dynamic step runs several water steps in each sub-step, where a decay
// by the sub-step's factor in every water step would leave far less.
TEST_F(ColumnTracer, RadioactiveTracerHalvesAfterOneHalfLife) {
    // Half-life of 48 sub-steps: factor per sub-step 0.5^(1/48).
    constexpr int kHalfLife = 48;
    for (bool evaporating : {false, true})
        for (int methode : {2, 3}) {
            SCOPED_TRACE(std::string(evaporating ? "evaporating" : "non-evaporating") +
                         ", methode " + std::to_string(methode));
            Load(LoamEntry("", "4e-4 2e-4 1e-4"));
            set.methode = methode;
            set.dt_minutes = 1440;
            set.substeps = 4;
            set.min_step_seconds = 60;
            StartProfile(5);
            theta[1] = 0.40;
            theta[3] = 0.12;
            TracerKind kind;
            kind.evaporating = evaporating;
            kind.decay_substep = std::pow(0.5, 1.0 / kHalfLife);
            BindTracer(kind, 3.0);
            values[0] = evaporating ? 0.0 : 1.0;   // an amount at the surface decays too
            const double before = StoredTracer();
            ColumnOutputs out;
            int waterSteps = 0;
            for (int s = 0; s < kHalfLife; ++s) {
                ASSERT_EQ(Substep(out), kColumnOk);
                waterSteps += out.water_steps;
            }
            EXPECT_NEAR(StoredTracer(), before / 2, 1e-9 * before);
            if (methode == 3) {
                EXPECT_GT(waterSteps, kHalfLife);
            }
            for (int s = 0; s < kHalfLife; ++s) ASSERT_EQ(Substep(out), kColumnOk);
            EXPECT_NEAR(StoredTracer(), before / 4, 1e-9 * before);
        }
}

// One water step in a cell without ponding: 30 mm of input at concentration
// 2 partly infiltrate and partly run off.  The surface amount 2 x 30 = 60 is
// split once by the water shares, so the runoff carries 2 x its water and
// the soil receives the rest; taking the infiltrating share a second time
// from what is left would leave the runoff poorer than its water.
TEST_F(ColumnTracer, SurfaceTracerIsSplitOnceBetweenInfiltrationAndRunoff) {
    Load(LoamEntry("", "2e-6 1e-6 5e-7"));
    set.methode = 2;
    set.dt_minutes = 60;
    set.substeps = 1;
    StartProfile(3);
    in.input = 30;
    TracerKind kind;   // non-evaporating
    BindTracer(kind, 0.0);
    tracers->input_conc[1] = 2.0;
    ColumnOutputs out;
    ASSERT_EQ(Substep(out), kColumnOk);
    const TracerFlows& f = tracers->flows[1];
    ASSERT_GT(out.directflow, 1);
    ASSERT_GT(out.total_infiltration + out.macropore_infiltration, 1);
    EXPECT_NEAR(f.direct_water, out.directflow, 1e-12);
    EXPECT_NEAR(f.direct, 2.0 * out.directflow, 1e-9);
    double soil = 0;
    for (int k = 1; k <= n; ++k) soil += values[k];
    EXPECT_NEAR(soil + f.interflow + f.base, 2.0 * (30 - out.directflow), 1e-9);
    EXPECT_NEAR(values[0], 0.0, 1e-12);
}

// A non-evaporating tracer never leaves a layer above its max_conc however
// much of it the layer holds (here 1000 per mm of water under a cap of 0.25).
TEST_F(ColumnTracer, OutflowNeverExceedsMaxConc) {
    Load();
    set.methode = 2;
    set.dt_minutes = 60;
    StartProfile(5);
    TracerKind kind;
    kind.max_conc = 0.25;
    BindTracer(kind, 1000.0);
    in.Q0 = 0.5;
    in.kelsqlat = 1.0;
    ColumnOutputs out;
    for (int s = 0; s < 20; ++s) {
        ASSERT_EQ(Substep(out), kColumnOk);
        const TracerFlows& f = tracers->flows[1];
        EXPECT_LE(f.base, 0.25 * f.base_water + 1e-12);
        EXPECT_LE(f.interflow, 0.25 * f.interflow_water + 1e-12);
    }
    EXPECT_GT(tracers->flows[1].base_water, 0);
}

// With groundwater flow on, the saturated zone mixes with the aquifer below
// the column (thickness A = 5 m minus the column's depth, pore water
// theta_s[n] x A): in a column without input or outflow the tracer in the
// soil plus the aquifer's, g_c x theta_s[n] x A x 1000, stays the same while
// the water moves, and the aquifer takes up part of the soil's tracer.
TEST_F(ColumnTracer, SaturatedZoneMixesWithTheAquifer) {
    for (bool evaporating : {false, true}) {
        SCOPED_TRACE(evaporating ? "evaporating" : "non-evaporating");
        Load(LoamEntry("", "4e-4 2e-4 1e-4"));
        set.methode = 2;
        set.dt_minutes = 60;
        set.groundwater_flow = true;
        StartProfile(5);
        theta[1] = 0.40;
        TracerKind kind;
        kind.evaporating = evaporating;
        BindTracer(kind, 2.0);
        double aquiferConc = 0.5;
        tracers->gw_conc[1] = &aquiferConc;
        // below the table layer the column holds the aquifer's water
        const int g = static_cast<int>(st.groundwater_level);
        for (int k = g + 1; k <= n; ++k)
            values[k] = evaporating ? 0.5 : 0.5 * theta[k] * soil->thickness[k] * 1000;
        tracers->aquifer_thickness = 5.0;
        const double A = 5.0 - (elevation[0] - elevation[n]);
        ASSERT_GT(A, 0);
        auto total = [&] { return StoredTracer() + aquiferConc * soil->theta_sat[n] * A * 1000; };
        const double before = total();
        ColumnOutputs out;
        for (int s = 0; s < 200; ++s) {
            ASSERT_EQ(Substep(out), kColumnOk);
            ASSERT_EQ(LeftTracer(), 0);
        }
        EXPECT_NEAR(total(), before, 1e-9 * before);
        EXPECT_GT(aquiferConc, 0.5);
    }
}
