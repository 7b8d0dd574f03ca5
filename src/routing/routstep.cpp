// Routing of one routing description per step: the runoff of the target
// subbasin and of everything that reaches its outlet, each tributary moved
// through its channel (translation by the discharge-dependent travel time of
// the waterlevel-discharge table, sub-channel after sub-channel, then a
// linear storage for the main channel and one for the flood plain at the
// channel's outlet end) and added up at the outlet.
//
// The translation buffer of a channel holds one segment of L = a + D places
// per sub-channel (D the largest delay of a sub-channel, in whole
// sub-intervals); places 1..a of a segment hold the flow that left it in the
// last step, the places behind them the water on its way, and the places
// after the end of that water are empty.  New inflow is added to what a
// place already holds, so water is neither lost when the travel time
// shortens nor made up when it grows.  The sub-channels delay by whole
// sub-intervals; the fraction of a sub-interval that the channel's travel
// time leaves over is taken at the storages: each sub-interval's water
// enters them that much later, the rest with the next sub-interval.  So
// the water's delay is the table's travel time at any sub-interval.
//
// Tracers travel with their water: a place holds the concentration of its
// water as it will leave, decayed over the travel time, and each storage
// keeps the concentration of the water it holds.
#include <algorithm>
#include <cmath>

#include "routing/routelem.h"

namespace {
// Half-lives in days are turned into decay over a sub-interval with the
// mean life 1.442695041111 x half-life.
constexpr double kMeanLifePerHalfLife = 1.442695041111;
constexpr double kMinutesPerDay = 1440.0;
constexpr int32_t kLagZeroIndex = 10;
// The sub-channel at the channel's outlet end, which holds its storages.
constexpr int32_t kStorageSubChannel = 1;

// Travel time through sub-channel j (sub-intervals) of S when each takes
// tau.  The sub-channels above the last one delay by whole sub-intervals,
// such that the m-th of them from the channel's inflow has delayed by
// floor(m tau) in all; the last one (j = 1) takes the rest of S tau with its
// fraction.  So the channel delays by S tau, whatever the number of
// sub-channels, and its water is shared out once.
double SubChannelTravel(double S, int32_t j, double tau) {
    const double m = S - j + 1;
    const double before = std::floor((m - 1) * tau);
    return j == kStorageSubChannel ? m * tau - before : std::floor(m * tau) - before;
}

double Mix(double c1, double c2, double x1, double x2) {
    const double w = std::fabs(x1) + std::fabs(x2);
    return w > 0 ? (c1 * std::fabs(x1) + c2 * std::fabs(x2)) / w : 0.0;
}

// A linear storage of constant k (sub-intervals) over a piece of h
// sub-intervals in which the amount x enters evenly, solved exactly, so
// that the storage lags a pulse by k at any sub-interval.  V is the stored
// water (inflow units times sub-intervals); returns the amount that leaves.
// An amount without time enters at once.
double PassLinearStorage(double k, double h, double& V, double x) {
    if (!(h > 0)) {
        V += x;
        return 0;
    }
    const double V1 = V * std::exp(-h / k) - x / h * k * std::expm1(-h / k);
    const double out = x + V - V1;
    V = V1;
    return out;
}

// The same for the tracer mass M in the storage, to which the inflow brings
// mass, and which decays at rate lambda per sub-interval; returns the mass
// that leaves with the outflow.
double PassLinearStorageTracer(double k, double lambda, double h, double& M, double mass) {
    if (!(h > 0)) {
        M += mass;
        return 0;
    }
    const double beta = 1 / k + lambda;
    // the integral of exp(-beta t) over the piece
    const double kept = -std::expm1(-beta * h) / beta;
    const double rate = mass / h;
    const double out = (M * kept + rate * (h - kept) / beta) / k;
    M = M * std::exp(-beta * h) + rate * kept;
    return out;
}
}  // namespace

int32_t routingclass::ColumnOf(int32_t c) const {
    const routingchannel& ch = channels[c];
    return ch.kind == channelkind::inflow ? setup.subbasins + ch.code : IndexOf(ch.code);
}

int32_t routingclass::SegmentLength(const routingchannel& ch) const {
    return ch.tab.totalDelay / static_cast<int32_t>(ch.tab.S);
}

void routingclass::ConnectFlowArrays(routingflows* shared) {
    // 1. keep the arrays
    flows = shared;
    const int32_t T = setup.tracers, N = setup.subbasins;
    // 2. start values of the inflows; external tables enter with the first
    // step only, so that no row is routed twice
    for (size_t i = 1; i < inflows.size(); i++) {
        const inflowentry& inflow = inflows[i];
        const int32_t col = N + inflow.number;
        const routingchannel& ch = channels[static_cast<size_t>(counts.OL + counts.SUMTRIB) + i];
        const bool fromTable = inflow.modus == kInflowExtern;
        flows->subbasin[0][col] = fromTable ? 0.0 : M3sToMm(inflow.values[0], ch.A, setup.dt);
        for (int32_t k = 1; k <= T; k++)
            flows->subbasin[k][col] = fromTable ? 0.0 : inflow.values[k];
    }
    // 3., 4. a translation buffer per channel column and tracer row
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        const size_t places = static_cast<size_t>(subIntervals + channels[c].tab.totalDelay) + 1;
        for (int32_t k = 0; k <= T; k++) flows->channel[k][ColumnOf(c)].assign(places, 0.0);
    }
    // step scratch
    I.assign(static_cast<size_t>(T) + 1,
             std::vector<double>(static_cast<size_t>(subIntervals) + 1, 0.0));
    G = I;
}

void routingclass::InitChannelBuffers() {
    const int32_t a = subIntervals, T = setup.tracers;
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        routingchannel& ch = channels[c];
        wqtab& tab = ch.tab;
        const size_t col = static_cast<size_t>(ColumnOf(c));
        const double flow = flows->subbasin[0][col];
        const int32_t row = WQTableIndex(c, flow);
        const int32_t L = SegmentLength(ch);
        // Steady state: in every sub-channel the water of its delay on its
        // way, the carried fraction of a sub-interval before the storages,
        // both storages giving the flow with its share.
        for (int32_t j = 1; j <= static_cast<int32_t>(tab.S); j++) {
            const int32_t base = (j - 1) * L;
            const double travel = SubChannelTravel(tab.S, j, tab.travel[row]);
            const int32_t end = base + a + static_cast<int32_t>(travel);
            for (int32_t k = 0; k <= T; k++) {
                std::vector<double>& B = flows->channel[k][col];
                for (int32_t q = base + 1; q <= base + L; q++)
                    B[q] = q <= end ? flows->subbasin[k][col] : 0.0;
            }
            tab.position[j] = end;
            tab.carriedTime[j] = j == kStorageSubChannel ? travel - std::floor(travel) : 0.0;
            tab.carried[j] = tab.carriedTime[j] * flow;
            for (int32_t s = 1; s <= a; s++) tab.Qaus[j][s] = flow;
            tab.qvzuq[j] = tab.floodShare[row];
            for (int32_t k = 1; k <= T; k++)
                tab.tracerCarried[j][k] = tab.tracerMain[j][k] = tab.tracerPlain[j][k] =
                    flows->subbasin[k][col];
        }
        // the places above the last segment are empty
        for (int32_t k = 0; k <= T; k++) {
            std::vector<double>& B = flows->channel[k][col];
            for (size_t q = static_cast<size_t>(tab.S * L) + 1; q < B.size(); q++) B[q] = 0.0;
        }
    }
}

void routingclass::PassSubChannel(int32_t c, int32_t col, int32_t j, const double decayRate[]) {
    routingchannel& ch = channels[c];
    wqtab& tab = ch.tab;
    const int32_t a = subIntervals, T = setup.tracers;
    const int32_t L = SegmentLength(ch);
    const int32_t base = (j - 1) * L;
    auto place = [&](int32_t k, int32_t q) -> double& { return flows->channel[k][col][q]; };

    // 1. travel time of the largest inflow of the step: d whole
    // sub-intervals and the fraction r that the storages take
    double largest = I[0][1];
    for (int32_t s = 2; s <= a; s++) largest = std::max(largest, I[0][s]);
    const double travel = SubChannelTravel(tab.S, j, tab.travel[WQTableIndex(c, largest)]);
    const int32_t d = static_cast<int32_t>(travel);
    const double r = travel - d;

    // 2. the places above the segment hold what has left the sub-channel
    // above (already passed on) or copies from the last shift: empty them
    for (int32_t q = base + L + 1; q <= base + L + a; q++)
        for (int32_t k = 0; k <= T; k++) place(k, q) = 0.0;

    // 3. add the inflow behind the water on its way; its tracers enter as
    // they will leave, decayed over the travel time
    const int32_t start = base + 1 + a + d;
    for (int32_t s = 1; s <= a; s++) {
        const int32_t q = start + s - 1;
        const double x = I[0][s];
        for (int32_t k = 1; k <= T; k++)
            place(k, q) = Mix(place(k, q), I[k][s] * std::exp(-decayRate[k] * travel),
                              place(0, q), x);
        place(0, q) += x;
    }
    const int32_t lastFilled = std::max(start + a - 1, tab.position[j]);

    // 4. one step on: every place moves down by a
    for (int32_t q = base + 1; q <= base + L; q++)
        for (int32_t k = 0; k <= T; k++) place(k, q) = place(k, q + a);
    tab.position[j] = lastFilled - a;

    // 5. the translated flow of the step and its flood-plain share
    double top = place(0, base + 1);
    for (int32_t s = 2; s <= a; s++) top = std::max(top, place(0, base + s));
    const double f = tab.floodShare[WQTableIndex(c, top)];

    // 6. the storages, or the translated flow passes on
    if (j == kStorageSubChannel) {
        PassStorages(ch, col, j, base, f, r, decayRate);
        return;
    }
    for (int32_t s = 1; s <= a; s++) {
        for (int32_t k = 0; k <= T; k++) I[k][s] = place(k, base + s);
        tab.Qaus[j][s] = I[0][s];
    }
    tab.qvzuq[j] = f;
}

void routingclass::PassStorages(routingchannel& ch, int32_t col, int32_t j, int32_t base,
                                double f, double r, const double decayRate[]) {
    wqtab& tab = ch.tab;
    const int32_t a = subIntervals, T = setup.tracers;
    auto place = [&](int32_t k, int32_t q) { return flows->channel[k][col][q]; };
    // 1. the stored water from the last step's outflow and its share; the
    // tracer masses from their concentrations
    const double y = tab.Qaus[j][a];
    double g = tab.qvzuq[j];
    double Vm = ch.sm * (1 - g) * y;
    double Vf = ch.sf * g * y;
    std::vector<double>& Cm = tab.tracerMain[j];
    std::vector<double>& Cf = tab.tracerPlain[j];
    std::vector<double>& Cc = tab.tracerCarried[j];
    std::vector<double> Mm(static_cast<size_t>(T) + 1, 0.0), Mf = Mm;
    for (int32_t k = 1; k <= T; k++) {
        Mm[k] = Cm[k] * Vm;
        Mf[k] = Cf[k] * Vf;
    }
    // 2. one sub-interval after the other, in up to three pieces: the
    // water carried from the sub-interval before enters over the fraction
    // rc of the sub-interval with which it was carried, 1 - r of the own
    // translated flow after the fraction r; the main channel takes 1 - f of
    // it, the flood plain f
    for (int32_t s = 1; s <= a; s++) {
        const double x = place(0, base + s);
        const double rc = tab.carriedTime[j], carried = tab.carried[j], own = (1 - r) * x;
        const double bounds[4] = {0, std::min(rc, r), std::max(rc, r), 1};
        // the shares of the carried and the own water in piece p
        auto overlap = [&](int32_t p, double from, double to) {
            return std::max(0.0, std::min(bounds[p + 1], to) - std::max(bounds[p], from));
        };
        double carriedShare[3], ownShare[3];
        for (int32_t p = 0; p < 3; p++) {
            carriedShare[p] = rc > 0 ? overlap(p, 0, rc) / rc : (p == 0 ? 1.0 : 0.0);
            ownShare[p] = overlap(p, r, 1) / (1 - r);
        }
        double out = 0;
        for (int32_t p = 0; p < 3; p++) {
            const double h = bounds[p + 1] - bounds[p];
            const double in = carriedShare[p] * carried + ownShare[p] * own;
            out += PassLinearStorage(ch.sm, h, Vm, (1 - f) * in) +
                   PassLinearStorage(ch.sf, h, Vf, f * in);
        }
        for (int32_t k = 1; k <= T; k++) {
            double mass = 0;
            for (int32_t p = 0; p < 3; p++) {
                const double h = bounds[p + 1] - bounds[p];
                const double in =
                    carriedShare[p] * carried * Cc[k] + ownShare[p] * own * place(k, base + s);
                mass += PassLinearStorageTracer(ch.sm, decayRate[k], h, Mm[k], (1 - f) * in) +
                        PassLinearStorageTracer(ch.sf, decayRate[k], h, Mf[k], f * in);
            }
            I[k][s] = out > 0 ? mass / out : place(k, base + s);
            Cc[k] = place(k, base + s);
        }
        tab.carried[j] = r * x;
        tab.carriedTime[j] = r;
        // the outflow at the sub-interval's end, V / k, and its share
        const double endMain = Vm / ch.sm, endPlain = Vf / ch.sf;
        const double end = endMain + endPlain;
        g = end > 0 ? endPlain / end : f;
        I[0][s] = out;
        tab.Qaus[j][s] = end;
    }
    tab.qvzuq[j] = g;
    // 3. back to concentrations; an empty storage keeps its last one
    for (int32_t k = 1; k <= T; k++) {
        if (Vm > 0) Cm[k] = Mm[k] / Vm;
        if (Vf > 0) Cf[k] = Mf[k] / Vf;
    }
}

void routingclass::RouteStep(int64_t y, int64_t m, int64_t d, int64_t h) {
    const bool warmUp = m < 1;
    stepDate[0] = y, stepDate[1] = m, stepDate[2] = d, stepDate[3] = h;
    const int32_t a = subIntervals, T = setup.tracers;
    const size_t tg = static_cast<size_t>(IndexOf(targetCode));
    auto& R = flows->subbasin;
    auto& U = flows->subInterval;

    // 1. irrigation's withdrawals from the channel subbasins
    if (!warmUp) TakeIrrigationFromTributaries();

    // 2. the target's own runoff, with its share of the outlet's area
    for (int32_t s = 1; s <= a; s++) {
        G[0][s] = shares[0] * U[0][s][tg];
        for (int32_t k = 1; k <= T; k++) G[k][s] = U[k][s][tg];
    }

    // decay per sub-interval, per tracer; the tracer table is only read
    std::vector<double> decayRate(static_cast<size_t>(T) + 1, 0.0);
    for (int32_t k = 1; k <= T; k++) {
        const tracer_info& tracer = setup.tracerTable[k];
        if (tracer.radioactive == 1 && tracer.half_time > 0)
            decayRate[k] =
                (setup.dt / a / kMinutesPerDay) / (tracer.half_time * kMeanLifePerHalfLife);
    }

    // 3. every channel; what the transfers bring is kept apart for the caps
    // of the transfers that feed this outlet
    double transferred = 0;
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        const routingchannel& ch = channels[c];
        const size_t col = static_cast<size_t>(ColumnOf(c));

        // 3.1 what the soil model took out of the rivers since the last step
        if (!warmUp && ch.kind != channelkind::inflow) TakeRiverInfiltration(c);

        // 3.2 a summed channel carries the area-weighted mean of its subbasins
        double W = 0;
        if (ch.kind == channelkind::summed) {
            std::vector<int32_t> members;
            for (int32_t code : ch.joined) members.push_back(IndexOf(code));
            members.push_back(IndexOf(ch.code));
            for (int32_t x : members) W += setup.abfrel[0][x] / setup.abfrel[1][x];
            for (int32_t s = 1; s <= a; s++) {
                double water = 0;
                std::vector<double> mass(static_cast<size_t>(T) + 1, 0.0);
                for (int32_t x : members) {
                    const double w = setup.abfrel[0][x] / setup.abfrel[1][x];
                    const double q = U[0][s][x];
                    water += w * q;
                    for (int32_t k = 1; k <= T; k++) mass[k] += w * q * U[k][s][x];
                }
                U[0][s][col] = W > 0 ? water / W : 0.0;
                // dry tributaries carry no tracer (no division by 0)
                for (int32_t k = 1; k <= T; k++) U[k][s][col] = water != 0 ? mass[k] / water : 0.0;
            }
        }

        // 3.3 an internal inflow: its abstraction left m³/s in its column
        const bool internal = IsTransferInflow(c);
        if (internal) {
            for (int32_t s = 1; s <= a; s++) U[0][s][col] = M3sToMm(U[0][s][col], ch.A, setup.dt);
            for (int32_t k = 0; k <= T; k++) R[k][col] = U[k][1][col];
        }

        // 3.4 the channel inflow, observed discharge where asked for
        for (int32_t k = 0; k <= T; k++)
            for (int32_t s = 1; s <= a; s++) I[k][s] = U[k][s][col];
        if (observedFlag && ch.kind != channelkind::inflow && flows->observedWindow &&
            !flows->observedWindow->empty() && flows->observedColumn) {
            const int32_t column = (*flows->observedColumn)[col];
            if (column > 0) {
                const double observed = (*flows->observedWindow)[kLagZeroIndex][column];
                if (observed >= 0)
                    for (int32_t s = 1; s <= a; s++) I[0][s] = observed;
            }
        }

        // 3.5 the sub-channels from the top one down
        for (int32_t j = static_cast<int32_t>(ch.tab.S); j >= 1; j--)
            PassSubChannel(c, static_cast<int32_t>(col), j, decayRate.data());

        // what the soil took from the river and the inflow could not give
        // leaves with the channel's outflow or its stored water
        if (!warmUp && ch.kind != channelkind::inflow) TakeRiverInfiltrationFromChannel(c);

        // 3.6 the channel's outflow joins the outlet
        for (int32_t s = 1; s <= a; s++) {
            const double out = I[0][s];
            double X = 0;
            if (ch.kind == channelkind::tributary)
                X = shares[c] / setup.abfrel[1][col] * out;
            else if (ch.kind == channelkind::summed)
                X = out * v_TG / setup.abfrel[0][tg] * W;
            else
                X = out * ch.A / A_TG * v_TG;
            for (int32_t k = 1; k <= T; k++) G[k][s] = Mix(G[k][s], I[k][s], G[0][s], X);
            G[0][s] += X;
            if (internal) transferred += X;
        }
    }

    // 4. the outlet: every sub-interval, and the step's mean
    double total = 0;
    for (int32_t s = 1; s <= a; s++) {
        for (int32_t k = 0; k <= T; k++) U[k][s][tg] = G[k][s];
        total += G[0][s];
    }
    R[0][tg] = total / a;
    // the flow at the outlet without the transfers' water, m³/s
    if (tg < flows->untransferred.size())
        flows->untransferred[tg] =
            std::max(0.0, MmToM3s((total - transferred) / a, A_TG / v_TG, setup.dt));
    for (int32_t k = 1; k <= T; k++) {
        double value = 0;
        for (int32_t s = 1; s <= a; s++)
            if (total > 0) value += G[0][s] / total * G[k][s];
        R[k][tg] = value;
    }
    // 5. irrigation's withdrawal from the outlet
    if (!warmUp) TakeIrrigationAtOutlet();
    // 6., 7. abstractions and reservoirs
    RouteOutletWorks(y, m, d, h);
}

double routingclass::ChannelStorage(int32_t c) const {
    const routingchannel& ch = channels[c];
    const wqtab& tab = ch.tab;
    const int32_t a = subIntervals;
    const int32_t L = SegmentLength(ch);
    const std::vector<double>& B = flows->channel[0][ColumnOf(c)];
    double water = 0;
    for (int32_t j = 1; j <= static_cast<int32_t>(tab.S); j++) {
        const int32_t base = (j - 1) * L;
        // on its way: behind the places of the last outflow
        for (int32_t q = base + a + 1; q <= base + L; q++) water += B[q] / a;
        // carried into the storages' next sub-interval, and in the storages:
        // V = k x outflow, k in sub-intervals
        if (j != kStorageSubChannel) continue;
        water += tab.carried[j] / a;
        const double y = tab.Qaus[j][a];
        const double g = tab.qvzuq[j];
        water += (ch.sm * (1 - g) * y + ch.sf * g * y) / a;
    }
    return water;
}
