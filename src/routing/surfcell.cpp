// Surface routing kernel: slope and aspect, flow-direction weights, velocities
// and fluxes of a cell, the flow resistance of its land use, and the sub-step
// driver that moves the water between cells.
#include "routing/surfcell.h"

#include <algorithm>
#include <cmath>

#include "frame/parallel.h"

namespace {

// Row and column offsets of the directions 1..8 (N, NE, E, SE, S, SW, W, NW).
constexpr int32_t kDr[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
constexpr int32_t kDc[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
// Direction from which a neighbour in direction d sends water to this cell.
constexpr int32_t kOpposite[9] = {0, 5, 6, 7, 8, 1, 2, 3, 4};

constexpr double kSqrt2 = 1.4142135;
constexpr double kSqrt2Aspect = 1.414;   // diagonal distance of the slope and aspect
constexpr double kDegPerRad = 57.29577951307855;
constexpr double kRadPerDeg = 0.017453;
constexpr double kNoDrop = -9999.0;      // a direction without a neighbour
constexpr double kMinShare = 1e-4;       // side shares below this are dropped
constexpr double kMinDrop = 1e-5;        // smallest drop that receives water
constexpr double kSameWeight = 0.01;     // weights closer than this count unchanged
constexpr double kStartVelocity = 0.1;   // m/s, first guess of a dry direction
constexpr double kMinFlowDepth = 1e-4;   // m, shallower flow does not move
constexpr double kNoLimit = 1e36;
constexpr double kMinLimitWeight = 1e-4;
constexpr double kMinLimitVelocity = 1e-5;
constexpr double kManningExp = 0.66667;
constexpr double kWaterWeight = 9815.0;  // specific weight of water, N/m3
constexpr double kGravity = 9.8159;
constexpr double kViscosityInv = 1000000.0;   // 1 / kinematic viscosity, s/m2
constexpr double kReynoldsTurbulent = 20000.0;
constexpr double kResistanceFloor = 0.001;    // coefficient when the law has no value
constexpr double kMmPerM = 1000.0;

bool Diagonal(int32_t d) { return d % 2 == 0; }

// Surface height of a cell: elevation, plus the water depth with methods 3-5.
double Height(const SurfaceField& f, int32_t r, int32_t c) {
    const size_t k = f.At(r, c);
    if (f.set.method >= kPathWaterSeveral && f.Counts(r, c)) return f.elevation[k] + f.depth[k];
    return f.elevation[k];
}

// Aspect from central differences of the heights N, E, S, W around a cell.
double CentralAspect(double gx, double gy) {
    if (gx != 0) return 180.0 - std::atan(gy / gx) * kDegPerRad + 90.0 * (gx > 0 ? 1 : -1);
    return gy > 0 ? 180.0 : 0.0;
}

// Velocity iteration v = k(v) * h^(2/3) * r with h from the discharge Qmax.
double IterateVelocity(const SurfaceField& f, const SurfaceRoughness& lu, double start,
                       double qmax, double factor, double r, double& h, double& k) {
    double prev = start, cur = start;
    int32_t steps = 0;
    do {
        const double mean = (prev + cur) / 2;
        h = mean > 0 ? qmax / mean / f.cell * factor : 0.0;
        k = RoughnessCoefficient(lu, f.set, mean, h, r);
        prev = cur;
        cur = k * std::pow(h, kManningExp) * r;
        steps++;
    } while (std::fabs(prev - cur) > f.set.maxErrorVelocity && steps < f.set.maxStepsVelocity);
    return cur;
}

}  // namespace

void CompleteRoughness(SurfaceRoughness& r) {
    if (r.cultivation < kCultivationConserving || r.cultivation > kCultivationOther)
        r.cultivation = kCultivationOther;
    if (!(r.kst > 0)) r.kst = kDefaultStrickler;
}

double RoughnessCoefficient(const SurfaceRoughness& lu, const SurfaceSettings& set, double v,
                            double h, double r) {
    const double kst = lu.kst;
    // 1. conserving cultivation: resistance of the residue cover by Reynolds number
    if (lu.cultivation == kCultivationConserving) {
        const double re = v * h * 4.0 * kViscosityInv;
        const double* co = re < kReynoldsTurbulent ? lu.coeffLow : lu.coeffHigh;
        const double denominator = co[0] * std::pow(100.0 * lu.residueCoverage, co[1]);
        // a bare field (cover 0) has no value of the law: the floor holds
        if (!(denominator > 0)) return kResistanceFloor;
        const double k = std::pow(re, co[2]) / denominator;
        return std::isfinite(k) ? k : kResistanceFloor;
    }
    // 2. other land uses: the Strickler coefficient
    if (lu.cultivation != kCultivationRows) return kst;
    // 3. crops in rows
    const double d = lu.stemDiameter;
    double X = lu.distX, Y = lu.distY;
    double m = 0;
    // still water meets no drag (the law below divides by the velocity)
    if (!(v > 0)) return 0.0;
    if (d >= 0.001 && h >= set.minCropFlowDepth && h > 0) {
        const double red = v * d * kViscosityInv;
        double C;
        if (red < 800) C = 3.07 * std::pow(red, -0.168);
        else if (red < 8000) C = 1.0;
        else if (red < 10000) C = 1.2;
        else C = lu.dragHighRe;
        double anl = 50 * d;
        if (anl > set.maxErrorANL && set.maxStepsANL > 0) {
            const double s = C * r / (v * v) > 0.04 ? v * v / C / 25 : r;
            double previous = 0;
            for (int32_t n = 0; n < set.maxStepsANL; n++) {
                previous = anl;
                anl = C * 128.9 * d * std::pow(anl * kGravity * s / (0.5 * v * v) + 1, -2.14);
                if (std::fabs(anl - previous) <= set.maxErrorANL) break;
            }
        }
        const double u = std::pow(anl / X, -0.48);
        const double w = std::pow(std::pow(C * d, 0.41) * 0.24 * std::pow(anl, 0.59) / Y, 1.1);
        double fr = v / std::sqrt(kGravity * h);
        if (Y <= 5 * d) Y = 5 * d;
        const double beta = Y / (Y - d);
        const double b3 = beta * beta * beta;
        if (b3 * fr > 0.666) fr = 2 / (3 * b3);
        const double frp = fr < 0.05 ? 0.05 : fr;
        double share = 0.4;
        if (set.maxStepsANL > 0) {
            double D = 0.6, E = D;
            for (int32_t n = 0; n < set.maxStepsANL; n++) {
                E = (D - beta) * 2 * frp / (D * D - 1);
                if (std::fabs(D - E) <= 1e-4) break;
                D = E;
            }
            share = 1 - E;
        }
        m = h * 4 * d / (Y * X) * (C * 1.31 * (1.15 * u + 0.5 * w) + 2 / (frp * frp) * share);
    }
    if (!(h > 0)) return kst;
    const double h3 = std::pow(h, 0.3333);
    const double inner = 78.5272 / (h3 * (78.5272 / (h3 * kst * kst) + m));
    return inner > 0 ? std::sqrt(inner) : kResistanceFloor;
}

void SurfaceField::Resize(int32_t nRows, int32_t nCols, double cellSize) {
    rows = nRows;
    cols = nCols;
    cell = cellSize;
    const size_t n = static_cast<size_t>(rows + 2) * static_cast<size_t>(cols + 2);
    valid.assign(n, 0);
    river.assign(n, 0);
    elevation.assign(n, 0.0);
    curvature.assign(n, 0.0);
    criticalShear.assign(n, 0.9);
    area.assign(n, 1.0);
    depth.assign(n, 0.0);
    storage.assign(n, 0.0);
    directflow.assign(n, 0.0);
    qin.assign(n, 0.0);
    qout.assign(n, 0.0);
    roughness.assign(n, SurfaceRoughness{});
    weight.assign(n, {});
    velocity.assign(n, {});
    flux.assign(n, {});
    sendShare.assign(n, 1.0);
    SetTracerCount(tracers);
}

void SurfaceField::SetTracerCount(int32_t count) {
    tracers = std::min(std::max(count, 0), kMaxTracers);
    const size_t n = valid.size();
    for (auto* rows : {&conc, &tracerIn, &riverTracer, &concNext})
        rows->assign(static_cast<size_t>(tracers) + 1, std::vector<double>(n, 0.0));
}

void SlopeAndAspect(const SurfaceField& f, int32_t r, int32_t c, double& slope, double& aspect,
                    int32_t& cls) {
    const size_t k = f.At(r, c);
    // 1. river cell
    if (f.river[k]) {
        cls = kClassRiver;
        slope = aspect = 0;
        return;
    }
    cls = kClassInner;
    for (int32_t d = 1; d <= 8; d++)
        if (!f.Counts(r + kDr[d], c + kDc[d])) cls = kClassEdge;
    // 2./3. drops to the neighbours that count
    const double H = Height(f, r, c);
    double drop[9];
    for (int32_t d = 1; d <= 8; d++) {
        const int32_t nr = r + kDr[d], nc = c + kDc[d];
        if (!f.Counts(nr, nc)) {
            drop[d] = kNoDrop;
            continue;
        }
        const double dist = Diagonal(d) ? kSqrt2Aspect * f.cell : f.cell;
        drop[d] = (H - Height(f, nr, nc)) / dist;
    }
    int32_t best = 1;
    for (int32_t d = 2; d <= 8; d++)
        if (drop[d] > drop[best]) best = d;
    slope = drop[best];
    aspect = (best - 1) * 45.0;
    int32_t ties = 0;
    for (int32_t d = 2; d <= 8; d++)
        if (drop[d] == slope) ties++;
    if (ties <= 1) return;
    // ties: the aspect from central differences
    auto heightOr = [&](int32_t d) {
        const int32_t nr = r + kDr[d], nc = c + kDc[d];
        if (f.Counts(nr, nc)) return Height(f, nr, nc);
        const int32_t o = kOpposite[d];
        const int32_t orow = r + kDr[o], ocol = c + kDc[o];
        if (f.Counts(orow, ocol)) return 2 * H - f.elevation[f.At(orow, ocol)];
        return H;
    };
    const double gx = (heightOr(3) - heightOr(7)) / (2 * f.cell);
    const double gy = (heightOr(1) - heightOr(5)) / (2 * f.cell);
    if (cls == kClassInner) {
        aspect = CentralAspect(gx, gy);
        return;
    }
    if (gx != 0 || gy != 0) {
        slope = std::atan(std::sqrt(gx * gx + gy * gy)) * kDegPerRad;
        aspect = CentralAspect(gx, gy);
    } else {
        slope = aspect = 0;
    }
}

void FlowDirectionWeights(SurfaceField& f, int32_t r, int32_t c, int32_t& cls, int32_t i,
                          double slope, double aspect) {
    const size_t k = f.At(r, c);
    std::array<double, 9>& w = f.weight[k];
    const bool oneReceiver = f.set.method == kPathGroundOne || f.set.method == kPathWaterOne ||
                             f.set.method == kPathSimple;
    // 1. keep the previous weights
    const std::array<double, 9> previous = w;
    for (int32_t d = 1; d <= 8; d++) w[d] = 0;
    const double H = Height(f, r, c);
    bool split = false;
    // 2. inner cell on a slope: the aspect split between two sectors
    if (slope != 0 && cls == kClassInner) {
        const int32_t sector =
            (aspect >= 337.5 || aspect < 22.5) ? 1 : static_cast<int32_t>((aspect - 22.5) / 45) + 2;
        f.velocity[k][0] = sector;
        const double a0 = (sector == 1 && aspect >= 337.5) ? aspect - 360 : aspect;
        const double delta = a0 - (sector - 1) * 45;
        double g = std::cos(delta * kRadPerDeg);
        const double a = (45 - std::fabs(delta)) * kRadPerDeg;
        double L, M;
        if (delta > 0) {
            L = std::fabs(std::cos(a) * g);
            M = std::fabs(std::sin(a) * g);
        } else {
            L = std::fabs(std::sin(a) * g);
            M = std::fabs(std::cos(a) * g);
        }
        if (oneReceiver) {
            L = M = 0;
        } else {
            if (L < kMinShare) L = 0;
            if (g < kMinShare) g = 0;
            if (M < kMinShare) M = 0;
        }
        const double total = L + g + M;
        if (total > 0) {
            L /= total;
            g /= total;
            M /= total;
        }
        w[sector] = g;
        if (f.curvature[k] <= 0) {
            w[sector == 1 ? 8 : sector - 1] = L;
            w[sector == 8 ? 1 : sector + 1] = M;
        }
        for (int32_t d = 1; d <= 8; d++)
            if (w[d] > 0 && H - Height(f, r + kDr[d], c + kDc[d]) < 0) w[d] = 0;
        double sum = 0;
        for (int32_t d = 1; d <= 8; d++) sum += w[d];
        if (sum != 0) {
            for (int32_t d = 1; d <= 8; d++) {
                w[d] /= sum;
                if (!std::isfinite(w[d])) f.nonFinite = true;
            }
            split = true;
        } else {
            cls = kClassEdge;
        }
    }
    // 3. by the drops to the neighbours
    if (!split) {
        for (int32_t d = 1; d <= 8; d++) {
            const int32_t nr = r + kDr[d], nc = c + kDc[d];
            if (!f.Counts(nr, nc)) continue;
            double drop = H - Height(f, nr, nc);
            if (Diagonal(d)) drop /= kSqrt2;
            if (drop > kMinDrop) w[d] = drop;
        }
        int32_t main = 0;
        for (int32_t d = 1; d <= 8; d++)
            if (w[d] > 0 && (main == 0 || w[d] > w[main])) main = d;
        if (oneReceiver) {
            for (int32_t d = 1; d <= 8; d++) w[d] = d == main ? 1.0 : 0.0;
        } else {
            double sum = 0;
            for (int32_t d = 1; d <= 8; d++) sum += w[d];
            if (sum > 0)
                for (int32_t d = 1; d <= 8; d++) {
                    w[d] /= sum;
                    if (!std::isfinite(w[d])) f.nonFinite = true;
                }
        }
        f.velocity[k][0] = main;
    }
    // 4. water-surface height and the count of unchanged weights
    f.velocity[k][9] = f.storage[k] / kMmPerM + f.elevation[k];
    w[0] = 0;
    if (i > 0)
        for (int32_t d = 1; d <= 8; d++)
            if (std::fabs(w[d] - previous[d]) <= kSameWeight) w[0] += 1;
}

void CellFluxes(SurfaceField& f, int32_t r, int32_t c, int32_t i, int32_t refreshIndex) {
    const size_t k = f.At(r, c);
    std::array<double, 9>& w = f.weight[k];
    std::array<double, 10>& vel = f.velocity[k];
    std::array<double, 9>& q = f.flux[k];
    const SurfaceSettings& set = f.set;
    const double cc = f.cell * f.cell;
    // 1. recompute only where the weights changed, at a refresh, or always (method 5)
    const bool recompute =
        w[0] < 8 || i == 0 || i == refreshIndex || set.method == kPathSimple;
    if (recompute) {
        // 2. land use of the cell
        const SurfaceRoughness& lu = f.roughness[k];
        // 3. flux sum; a cell that lies partly outside the basin sends its
        // part of what a whole cell of its depth would
        q[0] = 0;
        const double depth = f.depth[k];
        const double part = f.area[k];
        const double H = Height(f, r, c);
        // 4. each direction
        for (int32_t d = 1; d <= 8; d++) {
            if (!(w[d] > 0 && depth > 0)) {
                vel[d] = q[d] = 0;
                continue;
            }
            const int32_t nr = r + kDr[d], nc = c + kDc[d];
            const double dist = Diagonal(d) ? kSqrt2 * f.cell : f.cell;
            if (!(vel[d] > 0)) vel[d] = kStartVelocity;
            const double start = vel[d];
            const double S = (H - Height(f, nr, nc)) / dist;
            const double root = S > 0 ? std::sqrt(S) : 0.0;
            const double qmax = cc * w[d] * depth / set.maxSubTimeStep;
            if (set.method == kPathSimple) {
                const double v = std::min(dist / (20 * set.minSubTimeStep),
                                          10 * std::pow(depth, kManningExp) * root);
                vel[d] = v;
                q[d] = v * f.cell * depth * part;
            } else {
                double h = 0, kr = 0;
                double v = IterateVelocity(f, lu, start, qmax, 1.0, root, h, kr);
                // rills: concentrated flow where the shear stress exceeds its limit
                double factor = 1.0;
                const double tau = h * kWaterWeight * root * root * std::pow(kr / lu.kst, 1.5);
                if (tau >= f.criticalShear[k] && set.concentrationFactor > 1) {
                    factor = set.concentrationFactor;
                    v = IterateVelocity(f, lu, v, qmax, factor, root, h, kr);
                }
                // depth cap: no deeper than the water on the cell
                if (h / factor > depth) {
                    h = factor * depth;
                    kr = RoughnessCoefficient(lu, set, v, h, root);
                    double m = kr * std::pow(h, kManningExp) * root;
                    int32_t steps = 0;
                    do {
                        kr = RoughnessCoefficient(lu, set, m, h, root);
                        v = m;
                        m = kr * std::pow(h, kManningExp) * root;
                        steps++;
                    } while (std::fabs(v - m) > set.maxErrorVelocity &&
                             steps < set.maxStepsVelocity);
                    v = m;
                }
                if (h >= kMinFlowDepth) {
                    vel[d] = v;
                    q[d] = v * f.cell * h / factor * part;
                } else {
                    vel[d] = q[d] = 0;
                }
            }
            q[0] += q[d];
            if (!std::isfinite(vel[d]) || !std::isfinite(q[d])) f.nonFinite = true;
        }
        // 5. no more than the cell's water over the longest sub step
        if (set.method != kPathSimple && q[0] > 0) {
            const double z = cc * part * depth / set.maxSubTimeStep / q[0];
            if (z < 1)
                for (int32_t d = 1; d <= 8; d++)
                    if (q[d] > 0) q[d] *= z;
        }
    }
    // 6. the flux in the main direction
    const int32_t main = static_cast<int32_t>(vel[0]);
    if (main >= 1 && main <= 8) q[0] = q[main];
}

double MinSubStepLimit(const SurfaceField& f) {
    double limit = kNoLimit;
    for (int32_t r = 1; r <= f.rows; r++)
        for (int32_t c = 1; c <= f.cols; c++) {
            if (!f.Counts(r, c)) continue;
            const size_t k = f.At(r, c);
            for (int32_t d = 1; d <= 8; d++)
                if (f.weight[k][d] > kMinLimitWeight && f.velocity[k][d] > kMinLimitVelocity)
                    limit = std::min(limit, f.cell / f.velocity[k][d]);
        }
    return limit;
}

namespace {

// Mean of the valid values of the existing neighbours; false when there is none.
bool NeighbourMean(const SurfaceField& f, const std::vector<double>& grid, int32_t r, int32_t c,
                   double& mean) {
    double sum = 0;
    int32_t n = 0;
    for (int32_t d = 1; d <= 8; d++) {
        const int32_t nr = r + kDr[d], nc = c + kDc[d];
        if (nr < 1 || nr > f.rows || nc < 1 || nc > f.cols) continue;
        const double v = grid[f.At(nr, nc)];
        if (v == f.nodata) continue;
        sum += v;
        n++;
    }
    if (n == 0) return false;
    mean = sum / n;
    return true;
}

}  // namespace

void ComputePlanCurvature(SurfaceField& f) {
    const double c2 = f.cell * f.cell;
    std::vector<double>& cur = f.curvature;
    const std::vector<double>& z = f.elevation;
    // 1. the grid's border has no window
    for (int32_t r = 1; r <= f.rows; r++)
        for (int32_t c = 1; c <= f.cols; c++) cur[f.At(r, c)] = f.nodata;
    // 2. the curvature of every full 3x3 window
    for (int32_t r = 2; r < f.rows; r++)
        for (int32_t c = 2; c < f.cols; c++) {
            double e[9];
            bool missing = z[f.At(r, c)] == f.nodata;
            for (int32_t d = 1; d <= 8; d++) {
                e[d] = z[f.At(r + kDr[d], c + kDc[d])];
                if (e[d] == f.nodata) missing = true;
            }
            if (missing) continue;
            const double Z = z[f.At(r, c)];
            const double gx = (e[3] - e[7]) / (2 * f.cell);
            const double gy = (e[1] - e[5]) / (2 * f.cell);
            if (gx == 0 && gy == 0) {
                cur[f.At(r, c)] = 0;
                continue;
            }
            cur[f.At(r, c)] = 2 *
                              (((e[1] + e[5]) / 2 - Z) / c2 * gx * gx +
                               ((e[7] + e[3]) / 2 - Z) / c2 * gy * gy -
                               (e[6] - e[8] + e[2] - e[4]) / (4 * c2) * gy * gx) /
                              (gy * gy + gx * gx);
        }
    // 3. cells of the model area without a value take their neighbours' mean
    const std::vector<double> computed = cur;
    for (int32_t r = 1; r <= f.rows; r++)
        for (int32_t c = 1; c <= f.cols; c++) {
            const size_t k = f.At(r, c);
            if (z[k] == f.nodata || !f.valid[k] || computed[k] != f.nodata) continue;
            double mean;
            if (NeighbourMean(f, computed, r, c, mean)) cur[k] = mean;
        }
}

void TakeSurfaceInput(SurfaceField& f) {
    for (int32_t r = 1; r <= f.rows; r++)
        for (int32_t c = 1; c <= f.cols; c++) {
            if (!f.Counts(r, c)) continue;
            const size_t k = f.At(r, c);
            f.depth[k] = f.directflow[k] / kMmPerM;
            f.storage[k] = f.directflow[k];
            f.directflow[k] = 0;
            for (int32_t t = 1; t <= f.tracers; t++) f.riverTracer[t][k] = 0;
        }
}

double SurfaceInputConcentration(double value, double water, bool evaporating,
                                 double decayPerStep, int32_t subSteps) {
    double c = value;
    if (!evaporating) c = water > 0 ? value / water : 0.0;
    // the factor holds for a whole time step; the water is routed for one
    // soil sub-step of it
    if (decayPerStep < 1 && subSteps > 1) return c * std::pow(decayPerStep, 1.0 / subSteps);
    return c * decayPerStep;
}

void SurfaceLimitRows(SurfaceField& f, int32_t i, int32_t refreshIndex) {
    const int64_t cells = static_cast<int64_t>(f.rows) * f.cols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells, 64))
    for (int32_t r = 1; r <= f.rows; r++)
        for (int32_t c = 1; c <= f.cols; c++) {
            if (!f.Counts(r, c)) continue;
            double slope = 0, aspect = 0;
            int32_t cls = 0;
            SlopeAndAspect(f, r, c, slope, aspect, cls);
            if (cls == kClassRiver) continue;   // river cells keep weights 0
            FlowDirectionWeights(f, r, c, cls, i, slope, aspect);
            CellFluxes(f, r, c, i, refreshIndex);
        }
}

void SurfaceRouteRows(SurfaceField& f, double dt) {
    const int64_t cells = static_cast<int64_t>(f.rows) * f.cols;
    const double cc = f.cell * f.cell;
    // 1. first pass: the share of its fluxes each cell can give without
    // giving more than it holds, fixed before any neighbour takes its inflow
#pragma omp parallel for schedule(static) if (WorthThreads(cells, 8))
    for (int32_t r = 1; r <= f.rows; r++)
        for (int32_t c = 1; c <= f.cols; c++) {
            if (!f.Counts(r, c)) continue;
            const size_t k = f.At(r, c);
            double out = 0;
            for (int32_t d = 1; d <= 8; d++)
                if (f.flux[k][d] > 0) out += f.flux[k][d];
            out *= dt;
            const double held = f.storage[k] / kMmPerM * (cc * f.area[k]);
            f.sendShare[k] = out > held ? (out > 0 ? held / out : 0.0) : 1.0;
        }
    // 2. second pass: inflow from the neighbours, outflow, new storage; the
    // tracers travel with the same scaled fluxes, at the concentrations the
    // senders had at the start of the sub step
    const int32_t T = f.tracers;
#pragma omp parallel for schedule(static) if (WorthThreads(cells, 8))
    for (int32_t r = 1; r <= f.rows; r++)
        for (int32_t c = 1; c <= f.cols; c++) {
            if (!f.Counts(r, c)) continue;
            const size_t k = f.At(r, c);
            double in = 0, out = 0;
            std::array<double, kMaxTracers + 1> tracerIn{};
            for (int32_t d = 1; d <= 8; d++) {
                const int32_t nr = r + kDr[d], nc = c + kDc[d];
                if (!f.Counts(nr, nc)) continue;
                const size_t n = f.At(nr, nc);
                const double q = f.flux[n][kOpposite[d]];
                if (!(q > 0)) continue;
                const double sent = q * f.sendShare[n];
                in += sent;
                for (int32_t t = 1; t <= T; t++) tracerIn[t] += sent * f.conc[t][n];
            }
            for (int32_t d = 1; d <= 8; d++)
                if (f.flux[k][d] > 0) out += f.flux[k][d];
            in *= dt;
            out *= dt * f.sendShare[k];
            // volumes to mm over the cell's part inside the basin
            const double before = f.storage[k];
            const double area = cc * f.area[k];
            f.qin[k] = in * kMmPerM / area;
            f.qout[k] = out * kMmPerM / area;
            // tracer amounts (mm x concentration) after the sub step: the
            // water the cell keeps at its own concentration plus the inflow.
            // Both the amount and the storage are formed from the kept water,
            // so a cell that nearly empties keeps its concentration instead
            // of the ratio of two rounding remainders.
            const double kept = before - f.qout[k];
            std::array<double, kMaxTracers + 1> amount{};
            for (int32_t t = 1; t <= T; t++) {
                f.tracerIn[t][k] = tracerIn[t] * dt * kMmPerM / area;
                amount[t] = kept * f.conc[t][k] + f.tracerIn[t][k];
            }
            double s = kept + f.qin[k];
            // what rounding leaves below 0 is taken from the recorded outflow
            if (s < 0) {
                f.qout[k] += s;
                s = 0;
            }
            for (int32_t t = 1; t <= T; t++) {
                const double concentration = s > 0 ? amount[t] / s : 0.0;
                if (f.river[k]) {
                    f.riverTracer[t][k] += concentration * s;
                    f.concNext[t][k] = 0;
                } else {
                    f.concNext[t][k] = concentration;
                }
            }
            if (f.river[k]) {
                f.directflow[k] += s;
                f.storage[k] = 0;
                f.depth[k] = 0;
            } else {
                f.directflow[k] = 0;
                f.storage[k] = s;
                f.depth[k] = s / kMmPerM;
            }
        }
    // 3. the new concentrations hold from the next sub step on
    for (int32_t t = 1; t <= T; t++) f.conc[t].swap(f.concNext[t]);
}

int32_t RunSubSteps(SurfaceField& f, double T) {
    const SurfaceSettings& set = f.set;
    const double D = T - 0.5 * set.minSubTimeStep;
    if (D <= 0) return 0;
    double elapsed = 0, dt = set.maxSubTimeStep;
    int32_t i = 0, refreshIndex = 0, L = 1;
    while (elapsed < D) {
        SurfaceLimitRows(f, i, refreshIndex);
        if (i == 0) {
            const double H = MinSubStepLimit(f);
            dt = T / (std::floor(T / H) + 1);
            if (set.minSubTimeStep > dt) dt = set.minSubTimeStep;
            else dt = std::min(set.maxSubTimeStep, dt);
            L = static_cast<int32_t>(std::floor(T / dt)) + 1;
        }
        if (i == refreshIndex)
            refreshIndex = static_cast<int32_t>(refreshIndex + L / (T / set.maxSubTimeStep));
        i++;
        SurfaceRouteRows(f, dt);
        elapsed += dt;
    }
    return i;
}
