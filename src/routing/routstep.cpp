// Routing of one routing description per step: the runoff of the target
// subbasin and of everything that reaches its outlet, each tributary moved
// through its channel and added up at the outlet.
//
// A channel routes its water as a kinematic wave, solved by the first-order
// upwind finite-volume scheme with implicit (backward Euler) time steps,
// solved cell by cell downstream.  The channel is cut into cells of equal
// length; each cell holds water W and lets out the flow q whose steady
// water it holds: W = q x t(q) / cells, t the table's travel time through
// the whole channel, piecewise linear between the table's rows (so the
// wave's speed, dq/dW, is the table's and not the water's own).  Over an
// internal step h a cell takes the flow of the cell above it at the step's
// end, q_in, and W' + h q(W') = W + h q_in gives its new water W' and
// outflow q(W') exactly on the relation's segment.  By construction:
// - the water is kept to rounding: W' = W + h (q_in - q) in every cell;
// - the outflow lies within the inflows within reach: q(W') is an
//   increasing function of W and of q_in, so a cell that holds the water of
//   flows between q_lo and q_hi and takes such a flow lets out such a flow;
// - a monotone inflow leaves monotone: from a steady state, a rising inflow
//   raises every cell's water step after step (and a falling one lowers it);
// - what leaves depends only on the cells' water, never on the first water
//   or the start day: at a steady flow every cell holds q x t(q) / cells,
//   whichever way it got there;
// - the scheme is stable at any internal step, which the flows the channel
//   carries set (the time the fastest change of flow at any flow up to the
//   largest in the sub-interval needs through one cell, at most what the
//   water needs through a cell at bank-full flow, or the sub-interval when
//   that is shorter), never the sub-interval count or
//   the table's top: the count only says how finely the inflow is given,
//   and the cost grows with cells times the internal steps the flows need.
// The cells follow the channel, never the table: its travel time at
// bank-full flow (the main channel just full, by Manning-Strickler from the
// channel's values) is cut into cells of about 0.1 h, at most 150
// (wqtable.cpp).  A table row that no flow reaches thus changes neither the
// cells nor the internal steps, and so not the outflow.
// A flood front into a low channel steepens into a front that arrives after
// the travel time at its flow; a change on a higher base travels at the
// wave's speed (in these channels about 0.6 of the travel time for a small
// change); behind a fall the wave fans out.  The wave's outflow then passes
// a linear storage for the main channel and one for the flood plain at the
// channel's outlet end, solved exactly over every internal step.
//
// Tracers travel with their water: every cell mixes what it holds with what
// it takes (the same implicit upwind step for the tracer mass), decaying
// over the step, and each storage keeps the concentration of the water it
// holds.
#include <algorithm>
#include <cmath>

#include "routing/routelem.h"

namespace {
// Half-lives in days are turned into decay over a sub-interval with the
// mean life 1.442695041111 x half-life.
constexpr double kMeanLifePerHalfLife = 1.442695041111;
constexpr double kMinutesPerDay = 1440.0;
constexpr int32_t kLagZeroIndex = 10;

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

// Water of the whole channel at the steady outflow q (negative flows, which
// only a negative runoff brings, follow the first segment through 0).
double WaveWater(const wqtab& tab, double q) {
    const std::vector<double>& Q = tab.waveFlow;
    // the last row at or below q
    const size_t row = q < 0 ? 0
                             : static_cast<size_t>(std::upper_bound(Q.begin() + 1, Q.end(), q) -
                                                   Q.begin()) - 1;
    return tab.waveWater[row] + (q - Q[row]) * tab.waveTime[row + 1];
}

// The steady flow whose water the whole channel holds when it holds water
// (the inverse of WaveWater; the last segment extends above the table).
double WaveFlow(const wqtab& tab, double water) {
    const std::vector<double>& W = tab.waveWater;
    if (!(water > 0)) return 0;
    const size_t row =
        static_cast<size_t>(std::upper_bound(W.begin() + 1, W.end(), water) - W.begin()) - 1;
    return tab.waveFlow[row] + (water - W[row]) / tab.waveTime[row + 1];
}

// Internal steps of a sub-interval (subInterval steps long) in which the
// channel carries at most the flow q: each no longer than the time the
// fastest change of flow at any flow up to q needs through one cell, so
// that no change skips a cell.
int32_t InternalSteps(const wqtab& tab, double q, double subInterval) {
    const std::vector<double>& Q = tab.waveFlow;
    const size_t row =
        q > 0 ? static_cast<size_t>(std::upper_bound(Q.begin() + 1, Q.end(), q) - Q.begin()) - 1
              : 0;
    const double cellTime = std::max(
        std::min(tab.fastestUpTo[row + 1] / tab.cells, tab.longestInternal),
        tab.shortestInternal);
    return static_cast<int32_t>(std::max(1.0, std::ceil(subInterval / cellTime)));
}

// The cells' balance for the internal step h (steps), made anew only when h
// changes.
void PrepareCellStep(wqtab& tab, double h) {
    if (h == tab.internalStep) return;
    tab.internalStep = h;
    const size_t top = tab.waveFlow.size() - 1;
    tab.cellBalance.assign(top + 1, 0.0);
    tab.cellBalancePerFlow.assign(top + 2, 0.0);
    for (size_t i = 0; i <= top; i++)
        tab.cellBalance[i] = tab.waveWater[i] / tab.cells + h * tab.waveFlow[i];
    for (size_t i = 1; i <= top + 1; i++)
        tab.cellBalancePerFlow[i] = 1 / (tab.waveTime[i] / tab.cells + h);
}

// The outflow of one of the channel's cells over an internal step, in
// which the cell ends holding W' and W' + h q(W') = held: the relation's
// segment found from the row of the cell's last step (the segment is the one
// whose balance spans held, so where the search starts changes nothing but
// its cost), then solved on it.
double CellOutflow(const wqtab& tab, double held, int32_t& row) {
    const std::vector<double>& balance = tab.cellBalance;
    const int32_t top = static_cast<int32_t>(balance.size()) - 1;
    while (row > 0 && balance[row] > held) row--;
    while (row < top && balance[row + 1] <= held) row++;
    return tab.waveFlow[row] + (held - balance[row]) * tab.cellBalancePerFlow[row + 1];
}
}  // namespace

int32_t routingclass::ColumnOf(int32_t c) const {
    const routingchannel& ch = channels[c];
    return ch.kind == channelkind::inflow ? setup.subbasins + ch.code : IndexOf(ch.code);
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
    // 3., 4. the cells of every channel's wave, per tracer row
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        const size_t cells = static_cast<size_t>(channels[c].tab.cells) + 1;
        for (int32_t k = 0; k <= T; k++) flows->channel[k][ColumnOf(c)].assign(cells, 0.0);
    }
    // step scratch
    I.assign(static_cast<size_t>(T) + 1,
             std::vector<double>(static_cast<size_t>(subIntervals) + 1, 0.0));
    G = I;
    for (std::vector<double>* row : {&waveTracers, &cellDecay, &massMain, &massPlain, &massOut})
        row->assign(static_cast<size_t>(T) + 1, 0.0);
}

bool routingclass::ObservedInflow(int32_t c, double& water) const {
    const routingchannel& ch = channels[c];
    const size_t col = static_cast<size_t>(ColumnOf(c));
    if (!observedFlag || ch.kind == channelkind::inflow || !flows->observedWindow ||
        flows->observedWindow->empty() || !flows->observedColumn)
        return false;
    const int32_t column = (*flows->observedColumn)[col];
    if (column <= 0) return false;
    const double observed = (*flows->observedWindow)[kLagZeroIndex][column];
    if (!(observed >= 0)) return false;
    const double perObserved =
        col < flows->waterPerObserved.size() ? flows->waterPerObserved[col] : 1.0;
    water = observed * perObserved;
    return true;
}

void routingclass::InitChannelBuffers(int32_t pass) {
    const int32_t a = subIntervals, T = setup.tracers;
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        routingchannel& ch = channels[c];
        wqtab& tab = ch.tab;
        const size_t col = static_cast<size_t>(ColumnOf(c));
        double flow =
            ch.kind == channelkind::summed ? SummedFlow(ch) : flows->subbasin[0][col];
        // a channel that takes observed discharge settles at its value
        ObservedInflow(c, flow);
        // a transfer's giver leaves m³/s in the inflow's column
        if (pass > 0 && IsTransferInflow(c)) {
            const inflowentry& inflow =
                inflows[static_cast<size_t>(c - counts.OL - counts.SUMTRIB)];
            if (pass > 1 || !inflow.giverRoutedAfter) flow = M3sToMm(flow, ch.A, setup.dt);
        }
        const int32_t row = WQTableIndex(c, flow);
        // Steady state: every cell holds its share of the water of the
        // flow, both storages give the flow with its share.
        const double water = WaveWater(tab, flow) / tab.cells;
        for (int32_t k = 0; k <= T; k++) {
            std::vector<double>& cells = flows->channel[k][col];
            for (size_t j = 1; j < cells.size(); j++)
                cells[j] = k == 0 ? water : flows->subbasin[k][col];
        }
        for (int32_t j = 1; j <= static_cast<int32_t>(tab.S); j++) {
            for (int32_t s = 1; s <= a; s++) tab.Qaus[j][s] = flow;
            tab.qvzuq[j] = tab.floodShare[row];
            for (int32_t k = 1; k <= T; k++)
                tab.tracerMain[j][k] = tab.tracerPlain[j][k] = flows->subbasin[k][col];
        }
    }
}

void routingclass::PassChannel(int32_t c, int32_t col, const double decayRate[]) {
    routingchannel& ch = channels[c];
    wqtab& tab = ch.tab;
    const int32_t a = subIntervals, T = setup.tracers, cells = tab.cells;
    const int32_t j = kStorageSubChannel;
    std::vector<double>& W = flows->channel[0][col];

    // 2. the storages' water from the last step's outflow and its share;
    //    the tracer masses from their concentrations
    const double y = tab.Qaus[j][a];
    double g = tab.qvzuq[j];
    double Vm = ch.sm * (1 - g) * y;
    double Vf = ch.sf * g * y;
    for (int32_t k = 1; k <= T; k++) {
        massMain[k] = tab.tracerMain[j][k] * Vm;
        massPlain[k] = tab.tracerPlain[j][k] * Vf;
    }

    for (int32_t s = 1; s <= a; s++) {
        // 1. the internal steps of the sub-interval, h in steps, hs in
        //    sub-intervals, by the largest flow it carries: its inflow, or
        //    the flow of the cell that holds the most water
        double most = 0;
        for (int32_t m = 1; m <= cells; m++) most = std::max(most, W[m]);
        const double largest = std::max(I[0][s], WaveFlow(tab, most * cells));
        const int32_t internal = InternalSteps(tab, largest, 1.0 / a);
        const double hs = 1.0 / internal, h = hs / a;
        PrepareCellStep(tab, h);
        for (int32_t k = 1; k <= T; k++) cellDecay[k] = std::exp(-decayRate[k] * hs);
        double out = 0;
        for (int32_t k = 1; k <= T; k++) massOut[k] = 0;
        for (int32_t n = 1; n <= internal; n++) {
            // 3. the wave, cell by cell downstream: each cell takes the
            //    outflow of the cell above at the step's end
            double q = I[0][s];
            for (int32_t k = 1; k <= T; k++) waveTracers[k] = I[k][s];
            for (int32_t m = 1; m <= cells; m++) {
                const double before = W[m];
                const double held = before + h * q;
                const double leaving = CellOutflow(tab, held, tab.cellRow[m]);
                W[m] = held - h * leaving;
                // the tracers of what the cell held (decayed) and took, mixed
                for (int32_t k = 1; k <= T; k++) {
                    double& C = flows->channel[k][col][m];
                    const double mass = C * before * cellDecay[k] + h * q * waveTracers[k];
                    C = held > 0 ? mass / held : waveTracers[k];
                    waveTracers[k] = C;
                }
                q = leaving;
            }
            // 4. the storages take the wave's outflow over the internal
            //    step, the flood plain its share at that flow
            const double f = tab.floodShare[WQTableIndex(c, q)];
            const double x = q * hs;
            out += PassLinearStorage(ch.sm, hs, Vm, (1 - f) * x) +
                   PassLinearStorage(ch.sf, hs, Vf, f * x);
            for (int32_t k = 1; k <= T; k++)
                massOut[k] +=
                    PassLinearStorageTracer(ch.sm, decayRate[k], hs, massMain[k],
                                            (1 - f) * x * waveTracers[k]) +
                    PassLinearStorageTracer(ch.sf, decayRate[k], hs, massPlain[k],
                                            f * x * waveTracers[k]);
        }
        // 5. the sub-interval's outflow (its water over one sub-interval is
        //    its mean flow), and the storages' outflow at its end with its
        //    share
        for (int32_t k = 1; k <= T; k++) I[k][s] = out > 0 ? massOut[k] / out : waveTracers[k];
        I[0][s] = out;
        const double endMain = Vm / ch.sm, endPlain = Vf / ch.sf;
        const double end = endMain + endPlain;
        g = end > 0 ? endPlain / end : tab.floodShare[WQTableIndex(c, 0)];
        tab.Qaus[j][s] = end;
    }
    tab.qvzuq[j] = g;
    // 6. back to concentrations; an empty storage keeps its last one
    for (int32_t k = 1; k <= T; k++) {
        if (Vm > 0) tab.tracerMain[j][k] = massMain[k] / Vm;
        if (Vf > 0) tab.tracerPlain[j][k] = massPlain[k] / Vf;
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

        // 3.4 the channel inflow, observed discharge where asked for, taken
        // from the unit the routed discharge is compared in
        for (int32_t k = 0; k <= T; k++)
            for (int32_t s = 1; s <= a; s++) I[k][s] = U[k][s][col];
        double observed = 0;
        if (ObservedInflow(c, observed))
            for (int32_t s = 1; s <= a; s++) I[0][s] = observed;

        // 3.5 the translation through the whole channel and its storages
        PassChannel(c, static_cast<int32_t>(col), decayRate.data());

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
    const std::vector<double>& W = flows->channel[0][ColumnOf(c)];
    double water = 0;
    // in the wave's cells
    for (size_t m = 1; m < W.size(); m++) water += W[m];
    // in the storages: V = k x outflow, k in sub-intervals
    const double y = tab.Qaus[kStorageSubChannel][a];
    const double g = tab.qvzuq[kStorageSubChannel];
    water += (ch.sm * (1 - g) * y + ch.sf * g * y) / a;
    return water;
}

void routingclass::KeepShareOfChannelWater(int32_t c, double keep) {
    wqtab& tab = channels[c].tab;
    const int32_t a = subIntervals;
    std::vector<double>& W = flows->channel[0][ColumnOf(c)];
    for (size_t m = 1; m < W.size(); m++) W[m] *= keep;
    for (int32_t s = 1; s <= a; s++) tab.Qaus[kStorageSubChannel][s] *= keep;
}
