// Routing of one routing description per step: the runoff of the target
// subbasin and of everything that reaches its outlet, each tributary moved
// through its channel (translation by the discharge-dependent travel time of
// the waterlevel-discharge table, then a linear storage for the main channel
// and one for the flood plain, sub-channel after sub-channel) and added up at
// the outlet.
//
// The translation buffer of a channel holds one segment of L = a + D places
// per sub-channel (D the largest delay of its table); places 1..a of a
// segment hold the flow that left it in the last step, the places behind
// them the water on its way, and the places after the end of that water are
// empty.  New inflow is added to what a place already holds, so water is
// neither lost when the travel time shortens nor made up when it grows.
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
        // Steady state: in every sub-channel the water of the row's travel
        // time on its way, both storages giving the flow with its share.
        for (int32_t j = 1; j <= static_cast<int32_t>(tab.S); j++) {
            const int32_t base = (j - 1) * L;
            const int32_t end = base + a + tab.delay[row];
            for (int32_t k = 0; k <= T; k++) {
                std::vector<double>& B = flows->channel[k][col];
                for (int32_t q = base + 1; q <= base + L; q++)
                    B[q] = q <= end ? flows->subbasin[k][col] : 0.0;
            }
            for (int32_t s = 1; s <= a; s++) tab.Qaus[j][s] = flow;
            tab.qvzuq[j] = tab.floodShare[row];
            tab.position[j] = end;
        }
        // the places above the last segment are empty
        for (int32_t k = 0; k <= T; k++) {
            std::vector<double>& B = flows->channel[k][col];
            for (size_t q = static_cast<size_t>(tab.S * L) + 1; q < B.size(); q++) B[q] = 0.0;
        }
    }
}

void routingclass::PassSubChannel(int32_t c, int32_t col, int32_t j, double tracerFactor[]) {
    routingchannel& ch = channels[c];
    wqtab& tab = ch.tab;
    const int32_t a = subIntervals, T = setup.tracers;
    const int32_t L = SegmentLength(ch);
    const int32_t base = (j - 1) * L;
    auto place = [&](int32_t k, int32_t q) -> double& { return flows->channel[k][col][q]; };

    // 1. delay of the largest inflow of the step
    double largest = I[0][1];
    for (int32_t s = 2; s <= a; s++) largest = std::max(largest, I[0][s]);
    const int32_t d = tab.delay[WQTableIndex(c, largest)];

    // 2. the places above the segment hold what has left the sub-channel
    // above (already passed on) or copies from the last shift: empty them
    for (int32_t q = base + L + 1; q <= base + L + a; q++)
        for (int32_t k = 0; k <= T; k++) place(k, q) = 0.0;

    // 3. add the inflow behind the water on its way
    const int32_t start = base + 1 + a + d;
    for (int32_t s = 1; s <= a; s++) {
        const int32_t q = start + s - 1;
        const double x = I[0][s];
        for (int32_t k = 1; k <= T; k++) place(k, q) = Mix(place(k, q), I[k][s], place(0, q), x);
        place(0, q) += x;
    }
    const int32_t lastFilled = std::max(start + a - 1, tab.position[j]);

    // 4. one step on: every place moves down by a; radioactive tracers decay
    for (int32_t q = base + 1; q <= base + L; q++) {
        place(0, q) = place(0, q + a);
        for (int32_t k = 1; k <= T; k++) place(k, q) = place(k, q + a) * tracerFactor[k];
    }
    tab.position[j] = lastFilled - a;

    // 5. the translated flow of the step and its flood-plain share
    double top = place(0, base + 1);
    for (int32_t s = 2; s <= a; s++) top = std::max(top, place(0, base + s));
    const double f = tab.floodShare[WQTableIndex(c, top)];

    // 6. two linear storages, one sub-interval after the other; the state is
    // the last outflow and the flood plain's share of it
    double y = tab.Qaus[j][a];
    double g = tab.qvzuq[j];
    for (int32_t s = 1; s <= a; s++) {
        const double x = place(0, base + s);
        const double outMain = (1 - ch.cm) * (1 - f) * x + ch.cm * (1 - g) * y;
        const double outPlain = (1 - ch.cf) * f * x + ch.cf * g * y;
        const double out = outMain + outPlain;
        g = out > 0 ? outPlain / out : f;
        y = out;
        I[0][s] = out;
        tab.Qaus[j][s] = out;
    }
    tab.qvzuq[j] = g;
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

    // decay over one sub-interval, per tracer; the tracer table is only read
    std::vector<double> factor(static_cast<size_t>(T) + 1, 1.0);
    for (int32_t k = 1; k <= T; k++) {
        const tracer_info& tracer = setup.tracerTable[k];
        if (tracer.radioactive == 1 && tracer.half_time > 0)
            factor[k] = std::exp(-(setup.dt / a / kMinutesPerDay) /
                                 (tracer.half_time * kMeanLifePerHalfLife));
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
            PassSubChannel(c, static_cast<int32_t>(col), j, factor.data());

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
        // in the storages: V = c / (1 - c) x outflow, per sub-interval
        const double y = tab.Qaus[j][a];
        const double g = tab.qvzuq[j];
        water += (ch.cm / (1 - ch.cm) * (1 - g) * y + ch.cf / (1 - ch.cf) * g * y) / a;
    }
    return water;
}
