// Darcy fluxes between the layers of one soil column with the relaxed Picard
// iteration.  Every kernel works on the same layers: the fluxes of the
// interfaces 1..last_interface move water between the layers
// 1..last_layer = last_interface + 1, and the flux across the bottom of
// last_layer stays 0, so no water leaves the updated layers unbooked.
#include "soil/columnflux.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "soil/columnsinks.h"
#include "tables/soiltab.h"

namespace {
// Heads of two layers may cross by this much before the limiter acts (m).
constexpr double kHeadTolerance = 0.001;
// Trials the limiter makes at most in search of its root among the pieces
// of the head difference (the two suction tables have 2 x 29 segments).
constexpr int kLimiterPieces = 64;
// Every this many trials the limiter halves its bracket instead.
constexpr int kLimiterHalvingEvery = 4;
// Iteration from which the Picard tolerance is relaxed, and the factor.
constexpr int kRelaxToleranceAt = 20;
constexpr double kRelaxedToleranceFactor = 5.0;
// Iterations whose relaxed iterate is the mean of the last two.
constexpr int kPairRelaxation = 3;

double Centre(const double* elevation, int k) { return (elevation[k - 1] + elevation[k]) / 2; }

// Water content of layer k after the step for the given bottom flux and
// interflow (river terms left out, as the limiter judges the heads only).
double ContentAfter(const SoilColumn& w, int k, double top, double bottom, double lateral) {
    const double* e = w.st->elevation;
    return (bottom - lateral - top) * w.dt_w / (e[k - 1] - e[k]) + w.theta_start[k];
}

// A relative conductivity that one interface looked up and the next can
// reuse: layer j + 1's, in a table equal to layer j + 1's own.
struct CarriedConductivity {
    bool valid = false;
    double value = 0;
};

// The interface conductivity below layer j.  `carry` brings layer j's
// relative conductivity from the interface above when that one looked it
// up with the same arguments in an equal table, and takes layer j + 1's on
// to the interface below.
double InterfaceConductivity(const SoilColumn& w, int j, CarriedConductivity& carry) {
    const soil_class& s = *w.soil;
    const int g = w.g;
    auto meanTheta = [&](int k) { return (w.theta_start[k] + w.theta_relaxed[k]) / 2; };
    const CarriedConductivity above = carry;
    carry.valid = false;
    // 1. A clay layer on either side sets the conductivity.
    const int c = w.clay_layer;
    if (c > 0 && (j == c || j + 1 == c))
        return s.RelKFromTheta(j, meanTheta(c), w.Liquid(j)) * w.set->k_sat_clay;
    // 2. Below the groundwater table: saturated.
    if (j > g) return w.ksat_eff[j];
    // 3. Relative conductivities of both layers (table of layer j), their
    //    ratio limited to maxratio, then the saturated values.
    double Ku = above.valid ? above.value : s.RelKFromTheta(j, meanTheta(j), w.Liquid(j));
    double Kl = s.RelKFromTheta(j, meanTheta(j + 1), w.Liquid(j + 1));
    carry.valid = w.same_k_table[j] != 0;
    carry.value = Kl;
    const double M = s.maxratio;
    if (Ku > Kl * M) Kl = Ku / M;
    else if (Kl > Ku * M) Ku = Kl / M;
    if (Ku == 0) Ku = Kl;
    if (Kl == 0) Kl = Ku;
    Ku *= w.ksat_eff[j];
    Kl *= w.ksat_eff[j + 1];
    // 4. Well above the table the better conductor passes the water.
    if (j < g - 1) return std::max(Ku, Kl);
    // 5. Water moving down from the wetter layer into the table layer or
    //    below takes the conductivity of the layer it comes from: base flow
    //    may have drained the table layer to field capacity, and the drained
    //    layer's conductivity would hold the water perched above it.
    const double* head = w.st->head;
    if (head[j] > head[j + 1] && Ku > Kl) return Ku;
    // 6. Otherwise, near the table, the thickness-weighted harmonic mean.
    const double dzu = s.thickness[j], dzl = s.thickness[j + 1];
    const double denominator = Kl * dzu + Ku * dzl;
    return denominator > 0 ? Ku * Kl * (dzu + dzl) / denominator : 0.0;
}

// Narrows [low, high] to the factors over which a content theta(f) = theta
// + slope (f - factor) stays on the suction piece p.  Inline: the limiter
// calls it twice per trial, and the compiler kept it out of line.
[[gnu::always_inline]] inline void NarrowToPiece(const soil_class::SuctionPiece& p, double theta,
                                                 double slope, double factor, double& low,
                                                 double& high) {
    if (slope == 0) return;
    double a = factor + (p.low - theta) / slope;
    double b = factor + (p.high - theta) / slope;
    if (a > b) std::swap(a, b);
    low = std::max(low, a);
    high = std::min(high, b);
}

// The root in [0, 1] of a piecewise linear G with G(0) = g0 and G(1) = g1 > 0.
// evaluate(f, low, high) returns G(f) and its slope on the piece [low, high]
// that holds f.  Returns 0 when g0 >= 0.
template <class Evaluate>
double LevellingFactor(double g0, double g1, Evaluate evaluate) {
    double low = 0, high = 0;
    if (g0 >= 0) return 0;
    // 1. Bracket [fa, fb] with G(fa) < 0 < G(fb); the first trial lies
    //    where the straight line between the ends crosses 0.
    double fa = 0, fb = 1;
    double f = -g0 / (g1 - g0);
    for (int trial = 0; trial < kLimiterPieces; ++trial) {
        if (!(f > fa && f < fb)) f = (fa + fb) / 2;
        // 2. G and its slope on the piece that holds f.
        const std::pair<double, double> gs = evaluate(f, low, high);
        const double g = gs.first, slope = gs.second;
        if (g == 0) return f;
        if (g < 0) fa = f;
        else fb = f;
        // 3. The root of this piece when it lies on the piece and in the
        //    bracket.  Else the next trial is that root (a Newton step that
        //    crosses the pieces between), or the piece's edge towards the
        //    root when the step leaves the bracket; every few trials the
        //    bracket is halved, so that a one-sided approach cannot crawl.
        if (slope > 0) {
            const double root = f - g / slope;
            if (root >= std::max(low, fa) && root <= std::min(high, fb)) return root;
            if (root > fa && root < fb) f = root;
            else f = g < 0 ? high : low;
        } else {
            f = (fa + fb) / 2;
        }
        if (trial % kLimiterHalvingEvery == kLimiterHalvingEvery - 1) f = (fa + fb) / 2;
    }
    // 4. Not found among so many pieces: the end whose heads keep their order.
    return fa;
}
}  // namespace

double DarcyFlux(double K, double hUpper, double hLower, double dzUpper, double dzLower) {
    return (hUpper - hLower) * K / (-(dzUpper + dzLower) / 2);
}

int ActiveDepth(const SoilColumn& w, int start) {
    int i = std::min(std::max(start, 1), w.n);
    while (i < w.n && (w.river_in[i + 1] > 0 || w.river_out[i + 1] > 0)) ++i;
    return i;
}

void UpdateConductivities(SoilColumn& w, int iteration) {
    const soil_class& s = *w.soil;
    const double* e = w.st->elevation;
    double* head = w.st->head;
    const int g = w.g;
    const double table = e[0] + w.st->groundwater_distance;
    // Every layer: the river exchange may widen the flux range within the
    // iteration, and the heads of all layers it can reach must be current.
    for (int k = 1; k <= w.n; ++k) {
        const double f = w.Liquid(k);
        const double start = f * w.theta_start[k];
        if (iteration == 0) w.suction_start[k] = s.SuctionFromTheta(k, start);
        // A relaxed content equal to the start content (the first iteration,
        // layers below the iteration's range) has the start suction.
        const double relaxed = f * w.theta_relaxed[k];
        const double now = relaxed == start ? w.suction_start[k] : s.SuctionFromTheta(k, relaxed);
        const double psi = (now + w.suction_start[k]) / 2;
        w.mean_suction = psi;
        const double z = Centre(e, k);
        // A table on the bottom boundary of its layer does not set the
        // layer's head: the start profile is at rest with the table there.
        if (k == g && e[k - 1] >= table && table > e[k]) head[k] = table;
        else if (k > g && z < head[g]) head[k] = head[g];
        else head[k] = z - psi;
    }
}

void ComputeFluxes(SoilColumn& w, int iteration) {
    const soil_class& s = *w.soil;
    const ColumnSettings& set = *w.set;
    const ColumnForcing& in = *w.in;
    double* flux = w.st->flux;
    // 1. Saturated conductivities, reduced below a permafrost thaw depth (the
    //    same in every iteration of the water step); the surface takes no
    //    more than the frozen top layer passes (the rest stays at the
    //    surface and runs off).
    double surfaceRate = w.input_rate;
    if (iteration == 0) {
        double depth = 0;
        for (int k = 1; k <= w.n; ++k) {
            depth += s.thickness[k];
            w.ksat_eff[k] = (in.has_thaw_depth && depth > in.thaw_depth) ? set.reduced_k_sat : s.ksat[k];
        }
    }
    if (in.has_thaw_depth && s.thickness[1] > in.thaw_depth)
        surfaceRate = std::min(surfaceRate, set.reduced_k_sat);
    flux[0] = -surfaceRate;
    // 2. River exchange.
    if (set.groundwater_flow) RiverExchange(w);
    // 3. Layers of this iteration.
    const int i = ActiveDepth(w, std::max(w.g + 1, w.active));
    w.last_interface = std::min(i, w.n - 1);
    w.last_layer = std::min(w.n, i + 1);
    // 4. Interface fluxes with the lateral outflow of the layer above.
    w.drainage_rate = 0;
    w.drainage_share = 0;
    CarriedConductivity carry;
    for (int j = 1; j <= w.last_interface; ++j) {
        const double K = InterfaceConductivity(w, j, carry);
        flux[j] = DarcyFlux(K, w.st->head[j], w.st->head[j + 1], s.thickness[j], s.thickness[j + 1]);
        LateralOutflow(w, j);
    }
    for (int j = w.last_interface + 1; j <= w.n; ++j) {
        flux[j] = 0;
        w.interflow[j] = 0;
    }
    // 5. Limiter, from the top down.
    for (int j = 1; j <= w.last_interface; ++j) flux[j] = LimitInterfaceFlux(w, j);
}

double LimitInterfaceFlux(SoilColumn& w, int k) {
    const soil_class& s = *w.soil;
    const double* e = w.st->elevation;
    const double* head = w.st->head;
    const double* flux = w.st->flux;
    const double dz = e[k - 1] - e[k];
    double d = flux[k];
    // 0. No flux and no interflow: the heads after the step are the ones the
    //    layers already reach, and any factor of nothing is nothing.
    if (d == 0 && w.interflow[k] == 0) return d;
    // 1. A layer the flux would fill above saturation takes only what fits.
    double thetaK = ContentAfter(w, k, flux[k - 1], d, w.interflow[k]);
    if (thetaK > s.theta_sat[k] && d > 0) {
        const double share = std::fabs((s.theta_sat[k] - w.theta_start[k]) * dz / w.dt_w) / d;
        d = share < 1 ? d * share : 0.0;
        thetaK = ContentAfter(w, k, flux[k - 1], d, w.interflow[k]);
    }
    // 2./3. Heads after the step; accepted unless their order turns over.
    const double zk = Centre(e, k), zk1 = Centre(e, k + 1);
    const double thetaK1 = ContentAfter(w, k + 1, d, flux[k + 1], w.interflow[k + 1]);
    const double hk = zk - s.SuctionFromTheta(k, thetaK);
    const double hk1 = zk1 - s.SuctionFromTheta(k, thetaK1);
    const bool reversed = (head[k] > head[k + 1] && hk1 > hk + kHeadTolerance) ||
                          (head[k] < head[k + 1] && hk1 < hk - kHeadTolerance);
    if (!reversed) return d;
    // 4. A common factor f of the flux and the interflow that levels the
    //    heads: the root of G(f) = s (h_k+1(f) - h_k(f)), s the sign that
    //    makes the reversal at f = 1 positive.  Both contents are linear in
    //    f and the suction is linear in the content between table points,
    //    so G is linear on each piece between the factors where a content
    //    crosses a table point.  Newton steps on these pieces, kept inside
    //    a bracket, find the piece that holds the root and solve it there.
    const double d0 = d, u0 = w.interflow[k];
    const double sign = head[k] > head[k + 1] ? 1.0 : -1.0;
    const double slopeK = (d0 - u0) * w.dt_w / (e[k - 1] - e[k]);
    const double slopeK1 = -d0 * w.dt_w / (e[k] - e[k + 1]);
    // The contents of both layers at a factor.
    auto contents = [&](double factor) {
        return std::make_pair(ContentAfter(w, k, flux[k - 1], factor * d0, factor * u0),
                              ContentAfter(w, k + 1, factor * d0, flux[k + 1], w.interflow[k + 1]));
    };
    // G(0) needs the suctions only (the same values the pieces give); the
    // pieces and their slopes follow for the trials.
    const std::pair<double, double> t0 = contents(0.0);
    const double g0 =
        sign * ((zk1 - s.SuctionFromTheta(k, t0.second)) - (zk - s.SuctionFromTheta(k, t0.first)));
    const double f = LevellingFactor(g0, sign * (hk1 - hk), [&](double factor, double& low, double& high) {
        const auto [tk, tk1] = contents(factor);
        const soil_class::SuctionPiece pk = s.SuctionPieceAt(k, tk);
        const soil_class::SuctionPiece pk1 = s.SuctionPieceAt(k, tk1);
        low = -HUGE_VAL;
        high = HUGE_VAL;
        NarrowToPiece(pk, tk, slopeK, factor, low, high);
        NarrowToPiece(pk1, tk1, slopeK1, factor, low, high);
        const double g = sign * ((zk1 - pk1.suction) - (zk - pk.suction));
        return std::make_pair(g, sign * (pk.slope * slopeK - pk1.slope * slopeK1));
    });
    w.interflow[k] = f * u0;
    return f * d0;
}

bool RedistributeExcess(SoilColumn& w, int passes) {
    const soil_class& s = *w.soil;
    const ColumnSettings& set = *w.set;
    double* flux = w.st->flux;
    const int bottom = w.last_layer;
    const bool riverIn = set.groundwater_flow && set.surface_water_interaction > 1;
    const bool riverOut = set.groundwater_flow && set.surface_water_interaction > 0;
    for (int pass = 0; pass < passes; ++pass) {
        bool met = false;
        bool clamped = false;
        for (int k = bottom; k >= 1; --k) {
            const double dz = s.thickness[k];
            const double theta = (flux[k] - flux[k - 1] - w.interflow[k] - w.river_out[k] +
                                  w.river_in[k]) * w.dt_w / dz + w.theta_start[k];
            w.theta_balance[k] = theta;
            double qt = flux[k - 1], qb = flux[k];
            // A negative bottom flux is absorbed by river infiltration.
            auto absorb = [&]() {
                if (riverIn && w.river_in[k] > 0 && qb < 0) {
                    w.river_in[k] += qb;
                    qb = 0;
                }
            };
            // Takes an amount from the interflow, else from the exfiltration;
            // returns what neither could give (-1: neither was there).
            auto takeOutflow = [&](double amount) {
                if (w.interflow[k] > 0) {
                    const double m = std::min(amount, w.interflow[k]);
                    w.interflow[k] -= m;
                    return amount - m;
                }
                if (riverOut && w.river_out[k] > 0) {
                    const double m = std::min(amount, w.river_out[k]);
                    w.river_out[k] -= m;
                    return amount - m;
                }
                return -1.0;
            };
            if (theta > s.theta_sat[k]) {
                met = true;
                const double E = (theta - s.theta_sat[k]) * dz / w.dt_w;
                if (qt <= 0 && qb <= 0) {
                    qt += E;
                    if (qt > 0 && riverIn && w.river_in[k] > 0) {
                        const double m = std::min(qt, w.river_in[k]);
                        qt -= m;
                        w.river_in[k] -= m;
                    }
                } else if (qt <= 0 && qb > 0) {
                    qt += E;
                    if (qt > 0) {
                        qb -= qt;
                        qt = 0;
                    }
                    absorb();
                } else if (qt > 0 && qb >= 0) {
                    // The bottom of the deepest layer is closed: push up instead.
                    if (k == bottom) qt += E;
                    else {
                        qb -= E;
                        absorb();
                    }
                } else if (set.groundwater_flow && set.surface_water_interaction >= 2) {
                    w.river_in[k] -= std::min(E, std::max(0.0, w.river_in[k]));
                }
            } else if (theta < s.theta_res[k]) {
                met = true;
                double D;
                if (w.theta_start[k] > s.theta_res[k]) D = (s.theta_res[k] - theta) * dz / w.dt_w;
                else if ((w.theta_start[k] - theta) * dz / w.dt_w > 0)
                    D = (w.theta_start[k] - theta) * dz / w.dt_w;
                else D = -qb;
                if (D > 0) {
                    if (qt <= 0 && qb <= 0) {
                        qb += D;
                        if (qb > 0) {
                            const double rest = takeOutflow(qb);
                            qb = rest > 0 ? rest : 0.0;
                        }
                    } else if (qt > 0 && qb <= 0) {
                        qt -= D;
                        if (qt < 0) {
                            qb -= qt;
                            qt = 0;
                        }
                        if (qb > 0) {
                            const double rest = takeOutflow(qb);
                            if (rest >= 0) qb = rest;
                        }
                    } else if (qt <= 0 && qb > 0) {
                        takeOutflow(D);
                    } else {
                        qt -= D;
                        if (qt < 0) {
                            if (w.interflow[k] > 0) {
                                w.interflow[k] += qt;
                                qt = w.interflow[k] < 0 ? w.interflow[k] : 0.0;
                                if (w.interflow[k] < 0) w.interflow[k] = 0;
                            } else {
                                const double rest = takeOutflow(-qt);
                                if (rest >= 0) qt = -rest;
                            }
                        }
                    }
                }
            }
            if (w.interflow[k] < 0) {
                w.interflow[k] = 0;
                clamped = true;
            }
            // The closed bottom of the deepest layer takes no water from below,
            // and the surface gives no more than the water standing on it.
            if (k == bottom) qb = flux[k];
            if (k == 1 && qt < -w.input_rate) {
                qt = -w.input_rate;
                clamped = true;
            }
            flux[k - 1] = qt;
            flux[k] = qb;
        }
        if (!met) return !clamped;
    }
    return false;
}

double UpdateWaterContent(SoilColumn& w, int iteration, bool balanced) {
    const soil_class& s = *w.soil;
    double* theta = w.st->theta;
    const double* flux = w.st->flux;
    double largest = 0;
    for (int k = 1; k <= w.last_layer; ++k) {
        const double previous = theta[k];
        const double now = balanced ? w.theta_balance[k]
                                    : (flux[k] - flux[k - 1] - w.interflow[k] - w.river_out[k] + w.river_in[k]) *
                                              w.dt_w / s.thickness[k] + w.theta_start[k];
        theta[k] = now;
        largest = std::max(largest, std::fabs(previous - now));
        if (iteration <= kPairRelaxation) w.theta_relaxed[k] = (previous + now) / 2;
        else {
            const int m = iteration - kPairRelaxation;
            w.theta_relaxed[k] = (m * w.theta_relaxed[k] + now) / (m + 1);
        }
    }
    // Layers outside this iteration's range keep their start contents.
    for (int k = w.last_layer + 1; k <= w.n; ++k) theta[k] = w.theta_relaxed[k] = w.theta_start[k];
    return largest;
}

int PicardIteration(SoilColumn& w, double& change) {
    const ColumnSettings& set = *w.set;
    double tolerance = set.max_error;
    int i = 0;
    do {
        UpdateConductivities(w, i);
        ComputeFluxes(w, i);
        const bool balanced = RedistributeExcess(w, 10);
        if (i == kRelaxToleranceAt) tolerance = kRelaxedToleranceFactor * set.max_error;
        change = UpdateWaterContent(w, i + 1, balanced);
        ++i;
    } while (change > tolerance && i < set.max_iterations);
    return i;
}
