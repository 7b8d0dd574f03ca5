// Flow-travel-time zones of surface routing: a pulse's arrival and decay
// worked out by hand, interflow summed over the sub-steps like direct runoff,
// flow times below 1 draining through zone 1, and the set-up's stops.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "routing/surfzones.h"

namespace {

struct Arrays {
    explicit Arrays(int32_t n) : rows(6, std::vector<double>(static_cast<size_t>(n) + 1, 0.0)) {
        for (size_t a = 0; a < rows.size(); a++) ptr[a] = rows[a].data();
    }
    double** Row(int a) { return &ptr[a]; }
    std::vector<std::vector<double>> rows;
    double* ptr[6];
};

struct ZoneRig {
    ZoneRig() : diag("/dev/null", 4) { diag.SetConsole(&console); }
    std::ostringstream console;
    cDiagStream diag;
    std::string log;
};

TEST(SurfaceZones, PulseFromZoneThreeArrivesTwoStepsLaterAndDecays) {
    // One subbasin, three cells with flow times 1, 2 and 3; the cell of zone 3
    // is a river cell that delivers 6 mm in the first step only.
    ZoneRig rig;
    SurfaceZones z;
    SetUpZones(z, 1, 0, {{1, 1, 1}, {1, 2, 1}, {1, 3.7, 1}}, true, {0, 11}, "ft", &rig.diag, rig.log);
    ASSERT_EQ(z.maxzeit[1], 3);
    EXPECT_NE(rig.log.find("TG\t  11\t(  3\tZonen):\t0.333\t0.333\t0.333\n"), std::string::npos);
    Arrays a(1);
    const double kelsqd[2] = {0, 120}, kelsqi[2] = {0, 1e9};
    std::vector<double> qg;
    for (int step = 1; step <= 5; step++) {
        ShiftZones(z);
        const double D = step == 1 ? 6.0 : 0.0;
        AddCellWater(z, 1, z.ZoneOf(1, 1), 1, 0, 0, false, 1);
        AddCellWater(z, 1, z.ZoneOf(1, 2), 1, 0, 0, false, 1);
        AddCellWater(z, 1, z.ZoneOf(1, 3.7), 1, D, 0, true, 1);
        ZoneOutflow(z, 60, kelsqd, kelsqi, a.Row(0), a.Row(1), a.Row(2), a.Row(3), a.Row(4),
                    a.Row(5));
        qg.push_back(a.rows[5][1]);
    }
    // zone 1 at step 3 holds the 6 mm over the weight of the three cells:
    // QD = 6 / 3 = 2 mm; B = exp(-60 / 120); QDd = 2 (1 - B), then x B per step
    const double B = std::exp(-0.5);
    EXPECT_EQ(qg[0], 0.0);
    EXPECT_EQ(qg[1], 0.0);
    EXPECT_NEAR(qg[2], 2 * (1 - B), 1e-12);
    EXPECT_NEAR(qg[3], 2 * (1 - B) * B, 1e-12);
    EXPECT_NEAR(qg[4], 2 * (1 - B) * B * B, 1e-12);
}

TEST(SurfaceZones, InterflowSumsOverSubStepsAndBaseFlowPassesUnchanged) {
    // No flow times: one zone.  k = 2 sub-steps, one cell with 3 mm interflow
    // and, as a river cell, 3 mm direct runoff in each: 6 mm each per step.
    // With tiny storage constants both storages pass their input at once.
    ZoneRig rig;
    SurfaceZones z;
    SetUpZones(z, 1, 0, {{1, 1, 1}}, false, {0, 1}, "ft", &rig.diag, rig.log);
    Arrays a(1);
    a.rows[0][1] = 0.25;   // base flow
    const double tiny[2] = {0, 1e-9};
    ShiftZones(z);
    for (int sub = 0; sub < 2; sub++) AddCellWater(z, 1, 1, 1, 3, 3, true, 2);
    // sx = 2 x (1 x 3 x 2) = 12, RelCellSum = 2: 6 mm each
    EXPECT_DOUBLE_EQ(z.QD[0][1][1].sx, 12);
    ZoneOutflow(z, 60, tiny, tiny, a.Row(0), a.Row(1), a.Row(2), a.Row(3), a.Row(4), a.Row(5));
    EXPECT_NEAR(a.rows[3][1], 6, 1e-12);
    EXPECT_NEAR(a.rows[4][1], 6, 1e-12);
    EXPECT_NEAR(a.rows[5][1], 12.25, 1e-12);
}

TEST(SurfaceZones, FlowTimesBelowOneDrainThroughZoneOne) {
    // cells with flow times 0 and 0.5 would form a zone 0 that never drains;
    // they belong to zone 1
    ZoneRig rig;
    SurfaceZones z;
    SetUpZones(z, 1, 0, {{1, 0, 1}, {1, 0.5, 1}}, true, {0, 5}, "ft", &rig.diag, rig.log);
    EXPECT_EQ(z.maxzeit[1], 1);
    EXPECT_EQ(z.ZoneOf(1, 0.5), 1);
    EXPECT_DOUBLE_EQ(z.QD[0][1][1].rel, 1.0);
    Arrays a(1);
    const double tiny[2] = {0, 1e-9};
    ShiftZones(z);
    AddCellWater(z, 1, z.ZoneOf(1, 0), 1, 4, 0, true, 1);
    AddCellWater(z, 1, z.ZoneOf(1, 0.5), 1, 0, 0, false, 1);
    ZoneOutflow(z, 60, tiny, tiny, a.Row(0), a.Row(1), a.Row(2), a.Row(3), a.Row(4), a.Row(5));
    EXPECT_NEAR(a.rows[5][1], 2.0, 1e-12);   // 4 mm over two cells
}

TEST(SurfaceZones, SetUpStops) {
    struct Case {
        std::vector<SurfaceZoneCell> cells;
        int code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{{1, 2, 1}, {1, 3, 1}}, 61,
         "in flow-travel-time grid: the first time zone of subbasin 1 has no cells!"},
        {{{2, 1, 1}}, 6, "all cells in ft.asc, subbasin 7 are NODATA!"},
    };
    for (const Case& c : cases) {
        ZoneRig rig;
        SurfaceZones z;
        int code = 0;
        try {
            SetUpZones(z, 2, 0, c.cells, true, {0, 7, 8}, "ft.asc", &rig.diag, rig.log);
        } catch (int thrown) {
            code = thrown;
        }
        EXPECT_EQ(code, c.code);
        EXPECT_NE(rig.console.str().find(c.message), std::string::npos) << rig.console.str();
    }
}

}  // namespace

namespace {

TEST(SurfaceZones, TracerConcentrationsMixByTheWaterTheyCameWith) {
    // One subbasin without flow times (one zone), one tracer, two cells of
    // weight 1: a river cell with 4 mm of direct runoff at concentration 2
    // and 1 mm of interflow at 3, a hill cell with 1 mm of interflow at 1.
    // The direct runoff's value is a concentration; an evaporating tracer's
    // interflow value is one too, any other's an amount (3 x 1 mm): both give
    // the same zone concentrations.
    //   QD[0] = 4 / 2 cells = 2 mm; QD[1] = (2 x 4) / (4 + 0) = 2
    //   QI[0] = (1 + 1) / 2 = 1 mm;  QI[1] = (3 x 1 + 1 x 1) / (1 + 1) = 2
    // B = exp(-60 / 60) for both storages, empty before:
    //   QDd[0] = 2 (1 - B), QDd[1] = 2 x 2 (1 - B) / (2 (1 - B)) = 2
    //   QIi[0] = 1 - B,     QIi[1] = 2
    // base flow 2 mm at 5, handed over by the soil model as the amount 10:
    //   Qg[1] = (10 + (1 - B) 2 + 2 (1 - B) 2) / (2 + 3 (1 - B)).
    // In the second step no water comes: the storages drain and keep their
    // concentration 2.
    for (const bool evaporating : {true, false}) {
        SCOPED_TRACE(evaporating);
        ZoneRig rig;
        SurfaceZones z;
        SetUpZones(z, 1, 1, {{1, 1, 1}, {1, 1, 1}}, false, {0, 7}, "ft", &rig.diag, rig.log);
        std::vector<std::vector<double>> rows(12, std::vector<double>(2, 0.0));
        double* p[12];
        for (int r = 0; r < 12; r++) p[r] = rows[r].data();
        // runoff arrays of two rows (water, tracer): QBb, QD, QI, QDd, QIi, Qg
        double** QBb = &p[0];
        double** QD = &p[2];
        double** QI = &p[4];
        double** QDd = &p[6];
        double** QIi = &p[8];
        double** Qg = &p[10];
        QBb[0][1] = 2;
        QBb[1][1] = 10;
        const double kelsqd[2] = {0, 60}, kelsqi[2] = {0, 60};
        const double B = std::exp(-1.0);
        for (int step = 1; step <= 2; step++) {
            ShiftZones(z);
            const double D = step == 1 ? 4 : 0, I = step == 1 ? 1 : 0;
            const double cD = 2;
            AddCellWater(z, 1, 1, 1, D, I, true, 1);
            AddCellWater(z, 1, 1, 1, 0, I, false, 1);
            AddCellTracer(z, 1, 1, 1, 1, D, I, step == 1 ? cD : 0, evaporating ? 3 : 3 * I, true,
                          evaporating);
            AddCellTracer(z, 1, 1, 1, 1, 0, I, 0, evaporating ? 1 : 1 * I, false, evaporating);
            ZoneOutflow(z, 60, kelsqd, kelsqi, QBb, QD, QI, QDd, QIi, Qg);
            const double decay = step == 1 ? 1 : B;
            EXPECT_NEAR(QDd[0][1], 2 * (1 - B) * decay, 1e-12);
            EXPECT_NEAR(QIi[0][1], (1 - B) * decay, 1e-12);
            EXPECT_NEAR(QDd[1][1], 2, 1e-12);
            EXPECT_NEAR(QIi[1][1], 2, 1e-12);
            const double q = 3 * (1 - B) * decay;
            EXPECT_NEAR(Qg[1][1], (10 + 2 * q) / (2 + q), 1e-12);
        }
        EXPECT_EQ(QD[1][1], 0.0);   // nothing entered in step 2
    }
}

TEST(SurfaceZones, TracerConcentrationDoesNotGrowWithTheSubStepCount) {
    // k = 2 soil sub-steps, one river cell of weight 1 with 3 mm of direct
    // runoff at concentration 5 in each.  The water's sum carries the factor
    // k against its weight, which counts every sub-step:
    //   QD[0] = (2 x 3 + 2 x 3) / (1 + 1) = 6 mm, the step's direct runoff.
    // The tracer's weight is the water itself:
    //   QD[1] = (5 x 3 + 5 x 3) / (3 + 3) = 5, the concentration that came in
    // (with the factor k as well it would read 10: tracer out of nothing).
    ZoneRig rig;
    SurfaceZones z;
    SetUpZones(z, 1, 1, {{1, 1, 1}}, false, {0, 7}, "ft", &rig.diag, rig.log);
    std::vector<std::vector<double>> rows(12, std::vector<double>(2, 0.0));
    double* p[12];
    for (int r = 0; r < 12; r++) p[r] = rows[r].data();
    const double kelsqd[2] = {0, 1e-9}, kelsqi[2] = {0, 60};
    ShiftZones(z);
    for (int sub = 0; sub < 2; sub++) {
        AddCellWater(z, 1, 1, 1, 3, 0, true, 2);
        AddCellTracer(z, 1, 1, 1, 1, 3, 0, 5, 0, true, false);
    }
    ZoneOutflow(z, 60, kelsqd, kelsqi, &p[0], &p[2], &p[4], &p[6], &p[8], &p[10]);
    EXPECT_DOUBLE_EQ(p[2][1], 6.0);    // QD[0]
    EXPECT_DOUBLE_EQ(p[3][1], 5.0);    // QD[1]
    EXPECT_DOUBLE_EQ(p[7][1], 5.0);    // QDd[1]: the storage passes it on at once
    EXPECT_DOUBLE_EQ(p[11][1], 5.0);   // Qg[1]: no interflow nor base flow
}

}  // namespace
