// Dynamic phenology: once per model day, for every cell and land-use layer
// whose land use has one of the methods "DynamicPhenology_1" to "_4", the
// forcing and chilling sums advance and the start of vegetation, the
// per-cell fix-point days and the start of leaf fall are decided.
#include <cmath>

#include "frame/modobj.h"
#include "tables/cellscan.h"
#include "tables/landuse.h"
#include "tables/lugrids.h"

namespace {
// Forcing rate of procedures 1 and 2: a logistic curve of 28.4 units per day
// at most, half of it at 18.4 degrees above the base temperature.
constexpr double kForcingMax = 28.4;
constexpr double kForcingSlope = 0.185;
constexpr double kForcingMidpoint = 18.4;
// Consecutive cold days of the seven-day mean that start the leaf fall.
constexpr int kLeafFallColdDays = 5;

double LogisticForcing(double T, double base) {
    return T > base ? kForcingMax / (1 + std::exp(-kForcingSlope * (T - base - kForcingMidpoint)))
                    : 0.0;
}

// Adds a forcing rate, weighted by the drought stress when the entry asks for it.
void AddForcing(const landuse_class& e, double stress, double rate, double& sum) {
    const double factor = e.StressFactorDynPhen;
    sum += factor > 0 ? (1 + factor * stress) * rate : rate;
}

// Next fix point not yet passed: 1 when d <= q[1] or q[1] <= 0, else the first
// i from 2 on with d <= q[i] or q[i] <= 0; n + 1 when every one is passed.
int NextFixPoint(const double* q, int n, int d) {
    if (d <= q[1] || q[1] <= 0) return 1;
    for (int i = 2; i <= n; ++i)
        if (d <= q[i] || q[i] <= 0) return i;
    return n + 1;
}

// Places the fix point that starts today on d and the one after it its
// JulDays value later; never beyond fix point n.
void StartTimeUpdate(const landuse_class& e, int d, double* q) {
    const int n = e.fixpoint_count;
    const int i = NextFixPoint(q, n, d);
    if (i > n) return;
    q[i] = d;
    if (i + 1 <= n) q[i + 1] = d + e.JulDays[i + 1];
}
}  // namespace

void LanduseGrids::UpdateDynamicPhenology(modelobject& owner, landuse_class* table,
                                          double** zoneGrid, int d) {
    const int n = table ? table[0].code : 0;
    // Dormancy days end the fixed start of methods 4 and 6.
    for (int i = 1; i <= n; ++i) {
        landuse_class& e = table[i];
        if ((e.method == kMethodDynamicPhenology2 && d == e.DP2_t0_dorm) ||
            (e.method == kMethodDynamicPhenology4 && d == e.DP4_t0_dorm))
            e.TStart_fixed = false;
    }
    int64_t bandFirst, bandLast;
    cellscan::RowBand(owner, bandFirst, bandLast);
    for (int64_t r = bandFirst; r <= bandLast; ++r) {
        int first, last;
        cellscan::Columns(owner, r, first, last);
        for (int c = first; c <= last; ++c) {
            if (!(zoneGrid[r][c] > owner.nodata)) continue;
            for (int k = 1; k <= layerCount(); ++k) {
                const int row = cellscan::LanduseRow(layers.grids[k][r][c], owner.nodata, n);
                if (row == 0) continue;
                const landuse_class& e = table[row];
                if (e.method < kMethodDynamicPhenology1) continue;
                const double T = temperatureAvg[r][c];
                // 1. Drought factor.
                double stress = 0;
                if (e.StressFactorDynPhen > 0 && meanThetaInRootZone &&
                    meanThetaInRootZone[r][c] >= e.HReduDry)
                    stress = (meanThetaInRootZone[r][c] - e.HReduDry) /
                             (kDroughtReferenceTheta - e.HReduDry);
                double& sum = phenologyGrids[kForcingSumGrid][k][r][c];
                double& start = phenologyGrids[kPhenoStartGrid][k][r][c];
                double& chill = phenologyGrids[kChillingSumGrid][k][r][c];
                double& fstar = phenologyGrids[kForcingThresholdGrid][k][r][c];
                double* q = startTimeStacks ? startTimeStacks[k][r][c] : nullptr;
                double dummy = 0;
                double& leaveFall = startDayOfLeaveFall ? startDayOfLeaveFall[r][c] : dummy;
                // 3. Procedure of the method.
                if (e.method == kMethodDynamicPhenology1 || e.TStart_fixed)
                    ProcedureOne(e, d, T, stress, sum, start, q, leaveFall);
                else if (e.method == kMethodDynamicPhenology2)
                    ProcedureTwo(e, d, T, stress, sum, start, chill, fstar);
                else if (e.method == kMethodDynamicPhenology3)
                    ProcedureThree(e, d, T, stress, sum, q);
                else if (e.method == kMethodDynamicPhenology4)
                    ProcedureFour(e, d, T, stress, sum, start, chill, fstar, q, leaveFall,
                                  temperatureMovAvg7[r][c], temperatureMovAvg7Stack[r][c][0]);
            }
        }
    }
}

void LanduseGrids::ProcedureOne(const landuse_class& e, int d, double T, double stress,
                                double& sum, double& start, double* q, double& leaveFall) {
    // 1. Forcing from DP1_t1_dorm on until the season starts.
    if (start < 0 && d >= e.DP1_t1_dorm) {
        AddForcing(e, stress, LogisticForcing(T, e.DP1_T_Bf), sum);
        if (sum > e.FStar) {
            start = d;
            if (e.method == kMethodDynamicPhenology4 && q) StartTimeUpdate(e, d, q);
        }
    }
    // 2. Yearly reset.
    if (d == e.JDReset_TStart) {
        sum = 0;
        start = -1;
        leaveFall = 0;
        if (q)
            for (int i = 1; i <= e.fixpoint_count; ++i) q[i] = e.JulDays[i];
    }
}

void LanduseGrids::ProcedureTwo(const landuse_class& e, int d, double T, double stress,
                                double& sum, double& start, double& chill, double& fstar) {
    // 1. Forcing.
    if (start < 0 && d >= e.DP2_t1_dorm) {
        AddForcing(e, stress, LogisticForcing(T, e.DP2_T_Bf), sum);
        if (sum > fstar) start = d;
    }
    // 2. Chilling: a triangle that is 1 at DP2_T_Bc.
    if (d >= e.DP2_t0_dorm || d < e.DP2_t1_dorm) {
        double units = 0;
        if (T <= e.DP2_Offset_1 || T >= e.DP2_Offset_2) units = 0;
        else if (T <= e.DP2_T_Bc) units = (T - e.DP2_Offset_1) / (e.DP2_T_Bc - e.DP2_Offset_1);
        else units = (T - e.DP2_Offset_2) / (e.DP2_T_Bc - e.DP2_Offset_2);
        chill += units;
    }
    // 3. Yearly reset.
    if (d == e.JDReset_TStart) {
        sum = 0;
        start = -1;
    }
    // 4. New dormancy.
    if (d == e.DP2_t0_dorm - 1) chill = 0;
    // 5. Threshold of the next season.
    if (d == e.DP2_t1_dorm - 1) fstar = e.DP2_Par_a * std::exp(e.DP2_Par_b * chill);
}

void LanduseGrids::ProcedureThree(const landuse_class& e, int d, double T, double stress,
                                  double& sum, double* q) {
    const int n = e.fixpoint_count;
    if (!q) return;
    // 1. Next fix point not yet passed.
    const int m = NextFixPoint(q, n, d);
    // 2. A fix point reached by forcing is reached on its own day at the latest.
    if (m <= n && d >= e.JulDays[m] && e.ForcingThreshold[m] > 0) {
        q[m] = e.JulDays[m];
        q[0] = e.ForcingThreshold[m];
    }
    // 3. Degree days.
    AddForcing(e, stress, T > e.DP1_T_Bf ? T - e.DP1_T_Bf : 0.0, sum);
    // 4. An open fix point is reached when the sum passes its threshold.
    if (m <= n && q[m] < 0) {
        const double F = e.ForcingThreshold[m];
        if (sum >= F) {
            q[m] = d;
            q[0] = F;
        }
    }
    // 5. Reset on 1 January.
    if (d == 1) {
        sum = 0;
        q[0] = 0;
        for (int i = 1; i <= n; ++i)
            q[i] = (e.ForcingThreshold[i] < 0 || e.JulDays[i] <= 1) ? e.JulDays[i] : -1;
    }
}

void LanduseGrids::ProcedureFour(const landuse_class& e, int d, double T, double stress,
                                 double& sum, double& start, double& chill, double& fstar,
                                 double* q, double& leaveFall, double movingAverage,
                                 double& coldDays) {
    const int n = e.fixpoint_count;
    // 1. Forcing (degree days above DP4_T1).
    if (start < 0 && d >= e.DP4_t1_dorm) {
        const int m = q ? NextFixPoint(q, n, d) : n + 1;
        AddForcing(e, stress, T >= e.DP4_T1 ? T - e.DP4_T1 : 0.0, sum);
        if (sum > fstar) {
            start = d;
            if (m <= n) q[m] = d;
            if (m + 1 <= n) q[m + 1] = d + e.JulDays[m + 1];
        }
    }
    // 2. Cold days.
    if ((d >= e.DP4_t0_dorm || start < 0) && T <= e.DP4_T0) chill += 1;
    // 3. Yearly reset.
    if (d == e.JDReset_TStart) {
        sum = 0;
        start = -1;
        leaveFall = 0;
        if (q)
            for (int i = 1; i <= n; ++i) q[i] = e.JulDays[i];
    }
    // 4. New dormancy.
    if (d == e.DP4_t0_dorm - 1) chill = 0;
    // 5. Threshold from the cold days.
    if (d >= e.DP4_t1_dorm - 1 && start < 0)
        fstar = chill > 0 ? e.DP4_Par_a + e.DP4_Par_b * std::log(chill) : e.DP4_Par_a;
    // 6. Leaf fall.
    if (d >= e.DP4_t_xs1 && leaveFall <= 0 && start > 0) {
        if (e.DP4_T_xylstop > movingAverage) coldDays += 1;
        else coldDays = 0;
        const int s = e.DP4_SPSLF;
        const double spsDay = s > n ? -1 : e.JulDays[s];
        if (coldDays >= kLeafFallColdDays || d >= spsDay) {
            if (s <= n && q) {
                if (s + 1 <= n) q[s + 1] = q[s + 1] + d - q[s];
                q[s] = d;
                for (int i = 1; i <= s - 1; ++i)
                    if (q[i] > d || q[i] < 0 || q[i - 1] > q[i]) q[i] = d - 1;
            }
            leaveFall = d;
        }
    }
}
