// Interception storage: the water balance of every cell over many steps for
// one and two layers and the four methods, a worked example, layers without
// land use, the capacity from the land-use table, glacier cells and a
// negative switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/tracerlist.h"
#include "surface/etpfixture.h"

using etptest::EtModel;
using etptest::InterceptionSection;

namespace {

constexpr double ND = -9999;

// Registers the grids the evapotranspiration module would hand over, for
// layers 0..n, with the demands P (transpiration) and Q (interception) of
// every layer.
void EvaporationGrids(EtModel& m, int n, double P, double Q) {
    for (int k = 0; k <= n; k++) {
        const std::string ks = std::to_string(k);
        m.AddGrid("pot_transpiration" + ks, k == 0 ? n * P : P);
        m.AddGrid("potential_InterceptionEvap" + ks, k == 0 ? n * Q : Q);
        m.AddGrid("real_transpiration" + ks, 0);
    }
}

// Demands set anew, as the evapotranspiration step does every step.
void SetDemands(EtModel& m, int n, double P, double Q) {
    for (int r = 1; r <= m.nrows; r++) {
        for (int c = 1; c <= m.ncols; c++) {
            for (int k = 0; k <= n; k++) {
                const std::string ks = std::to_string(k);
                m.Grid("pot_transpiration" + ks)[r][c] = k == 0 ? n * P : P;
                m.Grid("potential_InterceptionEvap" + ks)[r][c] = k == 0 ? n * Q : Q;
            }
        }
    }
}

// One layer of land use 1 with leaf area 2 and vegetation cover vcf, the
// rain on every cell and the demands P and Q.
void OneLayer(EtModel& m, double rain, double vcf, double P, double Q) {
    m.AddGrid("precipitation", rain);
    m.AddGrid("landuse1", 1);
    m.AddGrid("leaf_area_index1", 2);
    m.AddGrid("vegetation_coverage_degree1", vcf);
    EvaporationGrids(m, 1, P, Q);
}

// Builds the interception module from its section; null, with the test
// failed, when the construction reports an error.
interzeptionsmodellklasse* Build(EtModel& m, const std::string& section) {
    int error = 0;
    interzeptionsmodellklasse* ic = m.BuildInterception(section, error);
    EXPECT_EQ(error, 0) << m.TakeConsole();
    return error == 0 ? ic : nullptr;
}

// Worked example, one layer: capacity 2 x 0.5 = 1 mm, vegetation cover 0.8,
// 5 mm of rain, demand 0.3 mm.  1 mm falls through beside the leaves, 4 mm
// enter the storage, of which 3 mm overflow: throughfall 4 mm, storage 1 mm.
//   methods 1, 11: E = min(1, P 0.3) = 0.3; storage 0.7; P 0
//   methods 2, 12 with Q 0.5: E = min(1, 0.5) = 0.5; storage 0.5; P -= min(0.3, 0.5) -> 0
// water in 5 = throughfall 4 + storage 1 - E + E in every case.
TEST(Interception, WorkedExample) {
    struct Case {
        int method;
        double E, storage;
    } const cases[] = {{1, 0.3, 0.7}, {11, 0.3, 0.7}, {2, 0.5, 0.5}, {12, 0.5, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EtModel model(1, 1);
        OneLayer(model, 5, 0.8, 0.3, 0.5);
        interzeptionsmodellklasse* ic = Build(model, InterceptionSection(1, c.method));
        ASSERT_NE(ic, nullptr);
        ic->RunTimeStep(24, 1, 7, 2030);
        for (const char* k : {"0", "1"}) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(model.Grid(std::string("throughfall") + k)[1][1], 4, 1e-12);
            EXPECT_NEAR(model.Grid(std::string("interception_storage") + k)[1][1], c.storage,
                        1e-12);
            EXPECT_NEAR(model.Grid(std::string("interception_evaporation") + k)[1][1], c.E,
                        1e-12);
            EXPECT_NEAR(model.Grid(std::string("pot_transpiration") + k)[1][1], 0, 1e-12);
        }
    }
}

// Over 40 steps of changing rain and demand, in every cell:
// rain = throughfall0 + storage0 at the end + evaporation0, and every
// demand taken by a layer is taken from the total demand too.  Two layers:
// cell 1 has both, cell 2 no land use in the top layer (its rain passes on
// to the lower layer), cell 3 none in the lower layer.
TEST(Interception, WaterBalanceOverManySteps) {
    for (const int layers : {1, 2}) {
        for (const int method : {1, 2, 11, 12}) {
            SCOPED_TRACE(testing::Message() << layers << " layers, method " << method);
            EtModel model(3, 1);
            if (layers == 2) model.MultilayerTable(2);
            double** rain = model.AddGrid("precipitation", 0);
            for (int k = 1; k <= layers; k++) {
                const std::string ks = std::to_string(k);
                model.AddGrid("landuse" + ks, 1);
                model.AddGrid("leaf_area_index" + ks, 1.5 + k);
                model.AddGrid("vegetation_coverage_degree" + ks, 0.9 - 0.2 * k);
            }
            if (layers == 2) {
                model.Grid("landuse1")[1][2] = ND;
                model.Grid("landuse2")[1][3] = ND;
            }
            EvaporationGrids(model, layers, 0, 0);
            interzeptionsmodellklasse* ic = Build(model, InterceptionSection(1, method, 0.4));
            ASSERT_NE(ic, nullptr);
            std::vector<double> in(4, 0), out(4, 0);
            for (int s = 1; s <= 40; s++) {
                const double P = 0.1 * (s % 7), Q = 0.15 * (s % 5);
                SetDemands(model, layers, P, Q);
                for (int c = 1; c <= 3; c++) rain[1][c] = 1.3 * (s % 4) + 0.2 * c;
                ic->RunTimeStep(24, s, 1, 2030);
                for (int c = 1; c <= 3; c++) {
                    in[c] += rain[1][c];
                    out[c] += model.Grid("throughfall0")[1][c] +
                              model.Grid("interception_evaporation0")[1][c];
                    // the total demand lost what the layers lost
                    double taken = 0;
                    for (int k = 1; k <= layers; k++)
                        taken += P - model.Grid("pot_transpiration" + std::to_string(k))[1][c];
                    EXPECT_NEAR(model.Grid("pot_transpiration0")[1][c],
                                layers == 1 ? P - taken : layers * P - taken, 1e-12);
                }
            }
            for (int c = 1; c <= 3; c++) {
                SCOPED_TRACE(c);
                const double stored = model.Grid("interception_storage0")[1][c];
                EXPECT_GT(out[c], 0);
                EXPECT_NEAR(in[c], out[c] + stored, 1e-9);
            }
            // layer 2 of cell 2 received the whole rain of the step
            if (layers == 2) {
                EXPECT_EQ(model.Grid("throughfall1")[1][2], rain[1][2]);
                EXPECT_EQ(model.Grid("interception_storage1")[1][2], 0);
            }
        }
    }
}

// The capacity per unit of leaf area from the land-use entry, when it gives
// one: 0.25 x LAI 2 = 0.5 mm; an entry value of 0 lets everything through;
// without the key (-1) LAI x the section's water layer 0.5 = 1 mm.
TEST(Interception, CapacityFromTheLandUseEntry) {
    struct Case {
        double intercepCap, storage;
    } const cases[] = {{0.25, 0.5}, {0, 0}, {-1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intercepCap);
        EtModel model(1, 1);
        model.landuse = new landuse_class[2];
        model.landuse[0].code = 1;
        model.landuse[1].IntercepCap = c.intercepCap;
        OneLayer(model, 5, 1, 0, 0);
        interzeptionsmodellklasse* ic = Build(model, InterceptionSection(1, 1));
        ASSERT_NE(ic, nullptr);
        ic->RunTimeStep(24, 1, 7, 2030);
        EXPECT_NEAR(model.Grid("interception_storage1")[1][1], c.storage, 1e-12);
        EXPECT_NEAR(model.Grid("throughfall0")[1][1], 5 - c.storage, 1e-12);
    }
}

// Glacier shares: 1.2 counts as a whole glacier: nothing is intercepted and
// the totals are 0; 0.999995 computes the cell and then zeroes evaporation,
// storage and the ground's throughfall; 0.5 computes it as usual.
TEST(Interception, GlacierCells) {
    EtModel model(3, 1);
    double** glacier = model.AddGrid("GlacierizedCells", 0);
    glacier[1][1] = 1.2;
    glacier[1][2] = 0.999995;
    glacier[1][3] = 0.5;
    OneLayer(model, 5, 0.8, 0.3, 0.3);
    interzeptionsmodellklasse* ic = Build(model, InterceptionSection(1, 1));
    ASSERT_NE(ic, nullptr);
    ic->RunTimeStep(24, 1, 7, 2030);
    EXPECT_EQ(model.Grid("throughfall1")[1][1], 0);   // never computed
    EXPECT_EQ(model.Grid("throughfall1")[1][2], 4);   // computed ...
    for (int c = 1; c <= 2; c++) {
        EXPECT_EQ(model.Grid("throughfall0")[1][c], 0);   // ... then zeroed
        EXPECT_EQ(model.Grid("interception_storage0")[1][c], 0);
        EXPECT_EQ(model.Grid("interception_evaporation1")[1][c], 0);
    }
    EXPECT_NEAR(model.Grid("throughfall0")[1][3], 4, 1e-12);
    EXPECT_NEAR(model.Grid("interception_storage0")[1][3], 0.7, 1e-12);
}

// A negative switch runs the module, so it reports its method to the other
// parts: they take its throughfall and never the rain a second time.
TEST(Interception, NegativeSwitchRunsAndReportsItsMethod) {
    for (const int interceptionSwitch : {-1, 0, 1}) {
        SCOPED_TRACE(interceptionSwitch);
        EtModel model(1, 1);
        OneLayer(model, 5, 0.8, 0.3, 0.3);
        interzeptionsmodellklasse* ic = Build(model, InterceptionSection(interceptionSwitch, 11));
        ASSERT_NE(ic, nullptr);
        ic->RunTimeStep(24, 1, 7, 2030);
        const bool runs = interceptionSwitch != 0;
        EXPECT_EQ(ic->GetMethod(), runs ? 11 : 0);
        EXPECT_EQ(model.Grid("throughfall0") != nullptr, runs);
        if (runs) {
            EXPECT_NEAR(model.Grid("throughfall0")[1][1], 4, 1e-12);
        }
        model.interception.reset();   // teardown frees what it built
        EXPECT_EQ(model.Grid("throughfall0"), nullptr);
    }
}

}  // namespace

namespace {

// Tracers of a single-layer run over 12 steps: a non-evaporating tracer is
// an amount in the storage and leaves only with the throughfall, an
// evaporating one is a concentration and leaves with the throughfall and
// the evaporated water.  Either way the mass that came in with the rain is
// the mass that left plus the mass still stored.
TEST(Interception, TracerMassBalance) {
    EtModel model(1, 1);
    OneLayer(model, 0, 0.7, 0, 0);
    double** rain = model.Grid("precipitation");
    double** input[3] = {nullptr, model.AddGrid("concflux_tracer_1_input", 0),
                         model.AddGrid("concflux_tracer_2_input", 0)};
    testutil::TracerList tracers({"chl", "iso"}, "", "stat", "grid");
    for (int t = 1; t <= 2; t++) {
        tracers[t].evaporating = t == 2 ? 1 : 0;
        tracers[t].max_conc = 1e9;
    }
    interzeptionsmodellklasse* ic = Build(model, InterceptionSection(1, 1, 0.5));
    ASSERT_NE(ic, nullptr);
    int error = 0;
    ic->InitTracers(error, 2, tracers.table(), model.registry, kStatRegistryCount);
    ASSERT_EQ(error, 0) << model.TakeConsole();
    double in[3] = {0, 0, 0}, out[3] = {0, 0, 0};
    for (int s = 1; s <= 12; s++) {
        rain[1][1] = 0.9 * (s % 4);
        input[1][1][1] = 2 + s % 3;
        input[2][1][1] = 5 - s % 2;
        SetDemands(model, 1, 0.2 * (s % 3), 0);
        ic->RunTimeStep(24, s, 5, 2030);
        const double tf = model.Grid("throughfall1")[1][1];
        const double E = model.Grid("interception_evaporation1")[1][1];
        for (int t = 1; t <= 2; t++) {
            in[t] += input[t][1][1] * rain[1][1];
            out[t] += ic->tracerRecords[t].fluxGrid[1][1] * tf;
            // the evaporating tracer leaves with the evaporated water too
            if (t == 2) out[t] += ic->tracerRecords[t].storageGrid[1][1] * E;
        }
    }
    const double S = model.Grid("interception_storage1")[1][1];
    EXPECT_GT(S, 0);
    EXPECT_NEAR(in[1], out[1] + ic->tracerRecords[1].storageGrid[1][1], 1e-9);
    EXPECT_NEAR(in[2], out[2] + ic->tracerRecords[2].storageGrid[1][1] * S, 1e-9);
    ic->ClearTracers();
    model.interception.reset();
}

}  // namespace

namespace {

// With readgrid 1 the storage of every layer starts from its file (layer 1
// from the layer name); a hole in the model area starts empty.
TEST(Interception, StorageStartsFromItsFiles) {
    EtModel model(2, 1);
    const std::string header =
        "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nnodata_value -9999\n";
    model.dir.Write("istor.asc", header + "0.4\t-9999\n");
    model.dir.Write("istor_Layer_1.asc", header + "0.4\t-9999\n");
    OneLayer(model, 0, 0.8, 0.1, 0);
    interzeptionsmodellklasse* ic = Build(model, InterceptionSection(1, 1, 0.5, "0", 1));
    ASSERT_NE(ic, nullptr);
    EXPECT_NEAR(model.Grid("interception_storage1")[1][1], 0.4, 1e-12);
    EXPECT_EQ(model.Grid("interception_storage1")[1][2], 0);
    ic->RunTimeStep(24, 1, 7, 2030);
    EXPECT_NEAR(model.Grid("interception_evaporation0")[1][1], 0.1, 1e-12);
    EXPECT_NEAR(model.Grid("interception_storage0")[1][1], 0.3, 1e-12);
}

}  // namespace
