// Tracers in the soil model on a 3 x 3 basin: the set-up's start values and
// grids, the tracer balance of the whole grid over many steps, the subbasin
// tracer runoff, and results that do not depend on the thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "soilfixture.h"

using namespace soiltest;

namespace {

struct SoilTracerTest : SoilSetupTest {
    // Two days' worth of rain on every cell, with one non-evaporating tracer
    // ("tr1", input concentration 2) and one evaporating tracer ("tr2",
    // input concentration 3, no evapotranspiration demand to carry it).
    void Basin(int substeps) {
        subSteps = substeps;
        section.block = "1 2\n2 2\n4 4\n1 1\n100 100\n2 2\n0.5 0.5\n";
        AddStandardGrids();
        for (const char* g : {"pot_transpiration0", "pot_transpiration1", "potential_evaporation"})
            for (int r = 1; r <= rows; r++)
                for (int c = 1; c <= cols; c++) Data(g)[r][c] = 0;
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++) Data("precipitation")[r][c] = 12;
        AddGrid("concflux_tracer_1_input", {2.0});
        AddGrid("concflux_tracer_2_input", {3.0});
        tracers[1].soilini = 0.5;
        tracers[1].gwini = 0.25;
        tracers[2].evaporating = 1;
        tracers[2].soilini = 1.0;
        tracers[2].gwini = 0.1;
    }
    void SetUpTracers() {
        ASSERT_EQ(Build(), 0) << Console();
        part->SelectInputGrid(false);
        int32_t error = 0;
        part->InitTracers(error, 2, tracers.table(), registry, kStatRegistryCount);
        ASSERT_EQ(error, 0) << Console();
    }
    bool Active(int r, int c) const { return zone[(r - 1) * cols + (c - 1)] != ND; }
    // Tracer stored in the basin's soil water and surface (concentration x mm).
    double Stored(int t) const {
        const std::string stack = "concstor_tracer_" + std::to_string(t) + "_unsatzon_model";
        double sum = 0;
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++) {
                if (!Active(r, c)) continue;
                for (int j = 1; j <= 4; j++) {
                    const double v = At(stack, r, c, j);
                    sum += t == 2 ? v * 1000 * 0.2 * At("theta", r, c, j) : v;
                }
                if (t == 1) sum += At(stack, r, c, 0);
            }
        return sum;
    }
    // Tracer that left the cells in the last sub-step.
    double Left(int t) const {
        const std::string tag = std::to_string(t) + "_";
        double sum = 0;
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++) {
                if (!Active(r, c)) continue;
                double direct = At("_CONC_QD_" + tag, r, c);
                double lateral = At("_CONC_QI_" + tag, r, c);
                if (t == 2) {
                    direct *= At("directflow", r, c);
                    lateral *= At("interflow", r, c);
                }
                sum += direct + lateral + part->soilTracers[t].baseAmount[r][c];
            }
        return sum;
    }
    TracerList tracers{2, dir.path() + "/"};
};

}  // namespace

// The start values: above the groundwater-table layer soilini, from it down
// gwini; a non-evaporating tracer as an amount, c x theta x 1000 x dz.  The
// concentration grid holds the value at the table layer.
TEST_F(SoilTracerTest, StartValuesFollowTheGroundwaterTable) {
    Basin(1);
    SetUpTracers();
    const int g = static_cast<int>(At("groundwater_level", 1, 1));
    ASSERT_GE(g, 1);
    ASSERT_LE(g, 4);
    for (int j = 1; j <= 4; j++) {
        const double conc = j < g ? 0.5 : 0.25;
        EXPECT_NEAR(At("concstor_tracer_1_unsatzon_model", 1, 1, j),
                    conc * At("theta", 1, 1, j) * 1000 * 0.2, 1e-12)
            << j;
        EXPECT_EQ(At("concstor_tracer_2_unsatzon_model", 1, 1, j), j < g ? 1.0 : 0.1) << j;
    }
    EXPECT_NEAR(At("concstor_tracer_1_unsatzon_model", 1, 1), 0.25, 1e-12);
    EXPECT_EQ(At("concstor_tracer_2_unsatzon_model", 1, 1), 0.1);
    // the inactive corner holds nodata
    EXPECT_EQ(At("concstor_tracer_1_unsatzon_model", 3, 3, 2), ND);
    // before the first step the subbasins' tracer runoff is the groundwater's
    EXPECT_NEAR(part->Qg[1][1], 0.25, 1e-12);
    EXPECT_NEAR(part->Qg[2][2], 0.1, 1e-12);
}

// No grid of the input concentration under any of its four names: the frame's
// message and code 33.
TEST_F(SoilTracerTest, MissingInputConcentrationEndsTheSetUp) {
    AddStandardGrids();
    ASSERT_EQ(Build(), 0) << Console();
    int32_t error = 0;
    part->InitTracers(error, 1, tracers.table(), registry, kStatRegistryCount);
    EXPECT_EQ(error, 33);
    EXPECT_TRUE(Says("concflux_tracer_1_input")) << Console();
}

// 20 days of 12 mm rain in three sub-steps a day: for both tracers the
// tracer in = stored change + what left the cells with direct runoff,
// interflow and base flow, sub-step by sub-step.  The evaporating tracer has
// no evapotranspiration to leave with.
TEST_F(SoilTracerTest, TracerBalanceOfTheGridOverManySteps) {
    Basin(3);
    SetUpTracers();
    const double conc[3] = {0, 2.0, 3.0};
    int activeCells = 0;
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) activeCells += Active(r, c) ? 1 : 0;
    double left[3] = {0, 0, 0};
    for (int stepNo = 1; stepNo <= 20; stepNo++) {
        part->BeginStep(24, stepNo, 1, 2020);
        for (int sub = 0; sub < subSteps; sub++) {
            const double before[3] = {0, Stored(1), Stored(2)};
            part->RunTimeStep(24, stepNo, 1, 2020);
            for (int t = 1; t <= 2; t++) {
                const double in = conc[t] * 12.0 / subSteps * activeCells;
                ASSERT_NEAR(in, Stored(t) - before[t] + Left(t), 1e-9 * before[t])
                    << "tracer " << t << ", step " << stepNo << ", sub-step " << sub;
                left[t] += Left(t);
            }
        }
        part->EndStep(24, stepNo, 1, 2020);
    }
    EXPECT_GT(left[1], 1);
    EXPECT_GT(left[2], 1);
    // the subbasin runoff is a concentration between the groundwater's and
    // the input's
    for (int s = 1; s <= 2; s++) {
        EXPECT_GT(part->Qg[1][s], 0.25 - 1e-9) << s;
        EXPECT_LT(part->Qg[1][s], 2.0 + 1e-9) << s;
        EXPECT_GT(part->Qg[2][s], 0.1 - 1e-9) << s;
        EXPECT_LT(part->Qg[2][s], 3.0 + 1e-9) << s;
    }
}

// A radioactive tracer with a half-life of 2 days in a basin without rain,
// 4 sub-steps a day: each sub-step first moves the tracer (L_i leaves) and
// then decays what is kept by f = exp(-(1440 / 4 / 1440) / (1.442695 x 2))
// = 0.5^(1/8), so S_i = f (S_(i-1) - L_i) and after the 8 sub-steps of one
// half-life S_8 + sum of f^(9-i) L_i = f^8 S_0 = S_0 / 2.
TEST_F(SoilTracerTest, RadioactiveTracerHalvesAfterOneHalfLife) {
    Basin(4);
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) Data("precipitation")[r][c] = 0;
    tracers[1].radioactive = 1;
    tracers[1].half_time = 2;
    SetUpTracers();
    const double f = std::pow(0.5, 1.0 / 8);
    const double start = Stored(1);
    double leftDecayed = 0;
    int i = 0;
    for (int stepNo = 1; stepNo <= 2; stepNo++) {
        part->BeginStep(24, stepNo, 1, 2020);
        for (int sub = 0; sub < subSteps; sub++) {
            part->RunTimeStep(24, stepNo, 1, 2020);
            ++i;
            leftDecayed += Left(1) * std::pow(f, 9 - i);
        }
        part->EndStep(24, stepNo, 1, 2020);
    }
    EXPECT_GT(leftDecayed, 0);
    EXPECT_NEAR(Stored(1) + leftDecayed, start / 2, 1e-9 * start);
}

// The tracer stacks, grids and runoff with 1 and with 4 threads on 24 x 24
// cells are identical.
TEST_F(SoilTracerTest, ResultsDoNotDependOnTheThreadCount) {
    WideGrid(24);
    Basin(2);
    ExpectSameOnOneAndFourThreads([&] {
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++) Data("precipitation")[r][c] = 3 + (r * c) % 40;
        SetUpTracers();
        for (int stepNo = 1; stepNo <= 4; stepNo++) {
            part->BeginStep(24, stepNo, 1, 2020);
            for (int sub = 0; sub < subSteps; sub++) part->RunTimeStep(24, stepNo, 1, 2020);
            part->EndStep(24, stepNo, 1, 2020);
        }
        std::vector<double> result;
        for (int t = 1; t <= 2; t++)
            for (int s = 1; s <= 2; s++)
                for (double** a : {part->Qg, part->QD, part->QI, part->QBb})
                    result.push_back(a[t][s]);
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++)
                for (int j = 0; j <= 4; j++) {
                    result.push_back(At("concstor_tracer_1_unsatzon_model", r, c, j));
                    result.push_back(At("concstor_tracer_2_unsatzon_model", r, c, j));
                }
        Release();
        return result;
    });
}

// The control cell's tracer series: "<path><name>point.<statext>" with its
// header and one row of layer concentrations per sub-step, written at the
// run end.  Between the groundwater's 0.25 and the rain's 2.
TEST_F(SoilTracerTest, ControlPointSeriesOfATracer) {
    Basin(2);
    section.controlPoint = "1 2";
    SetUpTracers();
    part->initialised = 1;   // as the application does after the tracer set-up
    for (int stepNo = 1; stepNo <= 3; stepNo++) {
        part->BeginStep(24, stepNo, 1, 2020);
        for (int sub = 0; sub < subSteps; sub++) part->RunTimeStep(24, stepNo, 1, 2020);
        part->EndStep(24, stepNo, 1, 2020);
    }
    Release();
    std::ifstream file(dir.path() + "/tr1point.sta");
    ASSERT_TRUE(file.good());
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "YY\tMM\tDD\tHH\ttracer concentration for tracer 1 (tr1) [1][2][1]\t[2]\t[3]\t[4]\t");
    int rowsRead = 0;
    while (std::getline(file, line)) {
        std::istringstream row(line);
        double date[4], value;
        for (double& d : date) row >> d;
        int layers = 0;
        while (row >> value) {
            EXPECT_GE(value, 0.25 - 1e-9) << line;
            EXPECT_LE(value, 2.0 + 1e-9) << line;
            ++layers;
        }
        EXPECT_EQ(layers, 4) << line;
        ++rowsRead;
    }
    EXPECT_EQ(rowsRead, 6);
}
