// Routing of one routing description per step: the runoff of the target
// subbasin and of everything that reaches its outlet, each tributary moved
// through its channel (translation by the discharge-dependent travel time of
// the waterlevel-discharge table through the whole channel, then a linear
// storage for the main channel and one for the flood plain at the channel's
// outlet end) and added up at the outlet.
//
// The translation buffer of a channel holds a places for the flow that left
// it in the last step, then one place per sub-interval up to the longest
// travel time after the step (the table's room): place a + n holds the water
// that leaves in the n-th sub-interval from the step's start.
//
// The channel translates its water by the travel time of its own flow, which
// the table gives between its rows without steps.  Sub-intervals of equal
// inflow travel together: the water entering over sub-intervals s0..s1
// leaves at its own flow over the n = s1 - s0 + 1 sub-intervals from
// (s0 - 1 + travel time), spread over the places that the span touches,
// fractions of a sub-interval included, so the fraction travels with its
// water.  Every place holds water of one inflow at that inflow's flow (or
// where it touches the next, of both), so the flows that leave are the
// flows that entered: a flood's top leaves as long as it came, never above
// the inflow's peak, and a fall never leaves less than the lowest inflow of
// the water on its way:
// - faster than the water ahead (a rising flow, a pulse), the water leaves
//   at its own time and the water ahead that would still be leaving then
//   follows right behind it, each place at its own flow; so a pulse passes
//   the slower water ahead of it, and that water fills the time up to the
//   slower water behind the pulse (as a kinematic wave's front steepens and
//   its fan fills the fall behind it);
// - slower (a falling flow), it starts to leave where the water ahead ends,
//   so no place is left empty;
// - after no inflow at all, it leaves at its own time.
// Each place records when within its sub-interval its water leaves on
// average, so that the storages take it then.  No water leaves before the
// shortest travel time of the water on its way, and a step's water is
// neither lost nor made up.  Anything that the buffer's last place would
// hold above the largest inflow of the channel's water waits for the next
// sub-interval.
//
// Tracers travel with their water: a place holds the concentration of its
// water as it will leave, decayed over the travel time, and each storage
// keeps the concentration of the water it holds.
#include <algorithm>
#include <cmath>
#include <limits>

#include "routing/routelem.h"

namespace {
// Half-lives in days are turned into decay over a sub-interval with the
// mean life 1.442695041111 x half-life.
constexpr double kMeanLifePerHalfLife = 1.442695041111;
constexpr double kMinutesPerDay = 1440.0;
constexpr int32_t kLagZeroIndex = 10;
// Water that rounding alone puts above the largest inflow stays where it is.
constexpr double kRoundingShare = 1e-12;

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

// The first time t > 0 at which q0 + q1 t + q2 t^2, with q0 >= 0 and
// q2 >= 0, falls below 0; infinity when it never does.
double FirstFallBelowZero(double q0, double q1, double q2) {
    if (!(q1 < 0)) return std::numeric_limits<double>::infinity();
    const double discriminant = q1 * q1 - 4 * q2 * q0;
    if (discriminant < 0) return std::numeric_limits<double>::infinity();
    // the smaller root, in the form that stays exact for small q2
    return 2 * q0 / (-q1 + std::sqrt(discriminant));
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
    // 3., 4. a translation buffer per channel column and tracer row
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        const size_t places = static_cast<size_t>(subIntervals + channels[c].tab.room) + 1;
        for (int32_t k = 0; k <= T; k++) flows->channel[k][ColumnOf(c)].assign(places, 0.0);
        channels[c].tab.inflowPeak.assign(places, 0.0);
        channels[c].tab.leavingTime.assign(places, 0.0);
    }
    // step scratch
    I.assign(static_cast<size_t>(T) + 1,
             std::vector<double>(static_cast<size_t>(subIntervals) + 1, 0.0));
    G = I;
    parcel.assign(static_cast<size_t>(T) + 1, 0.0);
}

void routingclass::InitChannelBuffers() {
    const int32_t a = subIntervals, T = setup.tracers;
    for (int32_t c = 1; c <= counts.Channels(); c++) {
        routingchannel& ch = channels[c];
        wqtab& tab = ch.tab;
        const size_t col = static_cast<size_t>(ColumnOf(c));
        const double flow = flows->subbasin[0][col];
        const int32_t row = WQTableIndex(c, flow);
        const double travel = ChannelTravelTime(c, std::max(flow, 0.0));
        // Steady state: the last step's outflow, then the water of the
        // travel time on its way (the place of its end holding the fraction
        // of a sub-interval), both storages giving the flow with its share.
        for (int32_t k = 0; k <= T; k++) {
            std::vector<double>& B = flows->channel[k][col];
            for (int32_t q = 1; q < static_cast<int32_t>(B.size()); q++) {
                const double share = std::min(1.0, std::max(0.0, a + travel - (q - 1)));
                B[q] = k == 0 ? share * flow : (share > 0 ? flows->subbasin[k][col] : 0.0);
            }
        }
        for (size_t q = 1; q < tab.inflowPeak.size(); q++) {
            const double share = std::min(1.0, std::max(0.0, a + travel - (q - 1)));
            tab.inflowPeak[q] = share > 0 ? std::max(flow, 0.0) : 0.0;
            tab.leavingTime[q] = share / 2;
        }
        tab.waterEnd = flow > 0 ? travel : kNoWaterAhead;
        for (int32_t j = 1; j <= static_cast<int32_t>(tab.S); j++) {
            for (int32_t s = 1; s <= a; s++) tab.Qaus[j][s] = flow;
            tab.qvzuq[j] = tab.floodShare[row];
            for (int32_t k = 1; k <= T; k++)
                tab.tracerMain[j][k] = tab.tracerPlain[j][k] = flows->subbasin[k][col];
        }
    }
}

void routingclass::PlaceWater(wqtab& tab, int32_t col, double from, double to,
                              const double water[], double peak) {
    const int32_t a = subIntervals, T = setup.tracers, room = tab.room;
    // x leaves in the sub-interval that ends at time n, on average at the
    // time at within it (0 its start, 1 its end)
    auto add = [&](int32_t n, double x, double at) {
        const int32_t q = a + std::min(std::max(n, 1), room);
        std::vector<double>& B = flows->channel[0][col];
        if (x != 0) tab.inflowPeak[q] = std::max(tab.inflowPeak[q], peak);
        for (int32_t k = 1; k <= T; k++) {
            double& C = flows->channel[k][col][q];
            C = Mix(C, water[k], B[q], x);
        }
        tab.leavingTime[q] = Mix(tab.leavingTime[q], std::min(1.0, std::max(0.0, at)), B[q], x);
        B[q] += x;
    };
    const double length = to - from;
    // water pressed into one moment leaves in the sub-interval holding it
    if (!(length > 0)) {
        const int32_t n =
            std::max(1, static_cast<int32_t>(std::ceil(std::min(from, static_cast<double>(room)))));
        add(n, water[0], from - (n - 1));
        return;
    }
    // every sub-interval the span touches takes its part
    const int32_t first = static_cast<int32_t>(std::floor(std::max(from, 0.0))) + 1;
    const int32_t last = static_cast<int32_t>(std::ceil(std::min(to, static_cast<double>(room))));
    for (int32_t n = first; n <= last; n++) {
        const double begin = std::max(from, static_cast<double>(n - 1));
        const double finish = std::min(to, static_cast<double>(n));
        if (finish > begin)
            add(n, water[0] * (finish - begin) / length, (begin + finish) / 2 - (n - 1));
    }
    // what lies before the step's start or after the buffer's end
    if (from < 0) add(1, water[0] * (std::min(to, 0.0) - from) / length, 0.0);
    if (to > room)
        add(room, water[0] * (to - std::max(from, static_cast<double>(room))) / length, 1.0);
}

void routingclass::PushWaterBehind(wqtab& tab, int32_t col, double from, double to,
                                   int32_t shift) {
    const int32_t a = subIntervals, T = setup.tracers, room = tab.room;
    std::vector<double>& B = flows->channel[0][col];
    // a place's water leaves evenly over its sub-interval, up to the end of
    // the water on its way; the places are moved from the last one on, so
    // that a place takes water only once it has given its own
    const int32_t first = static_cast<int32_t>(std::floor(std::max(from, 0.0))) + 1;
    const int32_t last = std::min(room, static_cast<int32_t>(std::ceil(to)));
    for (int32_t n = last; n >= first; n--) {
        const double occupiedEnd = std::min(to, static_cast<double>(n));
        const double occupied = occupiedEnd - (n - 1);
        if (!(occupied > 0)) continue;
        const double begin = std::max(from, static_cast<double>(n - 1));
        const double share = std::min(1.0, std::max(0.0, (occupiedEnd - begin) / occupied));
        const int32_t q = a + n;
        const double x = B[q] * share;
        if (!(x > 0)) continue;
        const bool whole = share >= 1;
        // where the moved water leaves on average within its sub-interval
        const double at = whole ? tab.leavingTime[q] : (begin + occupiedEnd) / 2 - (n - 1);
        const int32_t target = a + std::min(n + shift, room);
        for (int32_t k = 1; k <= T; k++) {
            double& C = flows->channel[k][col][target];
            C = Mix(C, flows->channel[k][col][q], B[target], x);
        }
        tab.leavingTime[target] = Mix(tab.leavingTime[target], at, B[target], x);
        tab.inflowPeak[target] = std::max(tab.inflowPeak[target], tab.inflowPeak[q]);
        B[target] += x;
        // what stays leaves before the time from
        if (whole) {
            B[q] = 0;
            tab.inflowPeak[q] = 0;
            tab.leavingTime[q] = 0;
        } else {
            B[q] -= x;
            tab.leavingTime[q] = std::max(0.0, from - (n - 1)) / 2;
        }
    }
}

void routingclass::SortPlacesByFlow(wqtab& tab, int32_t col, int32_t first, int32_t last) {
    const int32_t a = subIntervals, T = setup.tracers;
    last = std::min(last, tab.room);
    if (last - first < 1) return;
    std::vector<double>& B = flows->channel[0][col];
    // most often they are in that order already
    bool ordered = true;
    for (int32_t q = a + first + 1; q <= a + last && ordered; q++) ordered = !(B[q] > B[q - 1]);
    if (!ordered) {
        // the places' order by falling flow; equal flows keep their order
        order.resize(static_cast<size_t>(last - first + 1));
        for (int32_t n = first; n <= last; n++) order[static_cast<size_t>(n - first)] = a + n;
        std::stable_sort(order.begin(), order.end(),
                         [&](int32_t p, int32_t q) { return B[p] > B[q]; });
        // every row of the places in that order
        auto arrange = [&](std::vector<double>& row) {
            moved.resize(order.size());
            for (size_t i = 0; i < order.size(); i++) moved[i] = row[static_cast<size_t>(order[i])];
            std::copy(moved.begin(), moved.end(), row.begin() + a + first);
        };
        for (int32_t k = 1; k <= T; k++) arrange(flows->channel[k][col]);
        arrange(tab.inflowPeak);
        arrange(B);
    }
    // each of these places is full: its water leaves evenly over it
    for (int32_t n = first; n <= last; n++) tab.leavingTime[a + n] = 0.5;
}

void routingclass::PassChannel(int32_t c, int32_t col, const double decayRate[]) {
    routingchannel& ch = channels[c];
    wqtab& tab = ch.tab;
    const int32_t a = subIntervals, T = setup.tracers, room = tab.room;
    auto place = [&](int32_t k, int32_t q) -> double& { return flows->channel[k][col][q]; };

    // 1. the inflow, run by run of sub-intervals of equal flow, each run
    // behind the water ahead of it
    double& end = tab.waterEnd;
    for (int32_t s0 = 1; s0 <= a;) {
        int32_t s1 = s0;
        while (s1 < a && I[0][s1 + 1] == I[0][s0]) s1++;
        const int32_t n = s1 - s0 + 1;
        const double x = I[0][s0];
        const double travel = ChannelTravelTime(c, std::max(x, 0.0));
        // the times at which the run's water would begin and end to leave
        const double own = s0 - 1 + travel;

        // 1.1 where the run begins to leave: faster than the water ahead,
        // at its own time, the water ahead that would still be leaving then
        // following it, each place at its own flow (so no flow leaves above
        // the largest inflow and a flood's top stays as long as it came);
        // slower, right behind the water ahead at its own flow, so that no
        // place is left empty and no flow falls below the lowest inflow of
        // the water on its way; after no water, at its own time
        double from = own;
        const bool faster = x > 0 && end >= 0 && end > own;
        if (faster)
            PushWaterBehind(tab, col, own, end, n);
        else if (x > 0 && end >= 0)
            from = end;

        // 1.2 each sub-interval's water at its own flow, its tracers decayed
        // over the travel time
        for (int32_t s = s0; s <= s1; s++) {
            parcel[0] = I[0][s];
            for (int32_t k = 1; k <= T; k++)
                parcel[static_cast<size_t>(k)] = I[k][s] * std::exp(-decayRate[k] * travel);
            const double at = from + (s - s0);
            PlaceWater(tab, col, at, at + 1, parcel.data(), x);
        }
        // the water on its way now ends n sub-intervals later
        end = x > 0 ? std::min((end >= 0 ? end : own) + n, static_cast<double>(room))
                    : kNoWaterAhead;
        // 1.3 behind faster water the larger flows leave first, as a
        // kinematic wave's front carries the largest flows and its fan
        // falls behind it
        if (faster) SortPlacesByFlow(tab, col, static_cast<int32_t>(std::floor(own)) + 1,
                                     static_cast<int32_t>(std::floor(end)));
        s0 = s1 + 1;
    }

    // 2. one step on: every place moves down by a, the last a places are
    // empty
    for (int32_t q = 1; q <= a + room; q++) {
        const bool moved = q <= room;
        for (int32_t k = 0; k <= T; k++) place(k, q) = moved ? place(k, q + a) : 0.0;
        tab.inflowPeak[q] = moved ? tab.inflowPeak[q + a] : 0.0;
        tab.leavingTime[q] = moved ? tab.leavingTime[q + a] : 0.0;
    }
    if (end >= 0) end = std::max(end - a, 0.0);

    // 3. water pressed together leaves no faster than the largest inflow
    // of the water in the channel: the rest waits for the next sub-interval
    double largest = 0;
    for (int32_t q = 1; q <= room; q++) largest = std::max(largest, tab.inflowPeak[q]);
    for (int32_t s = 1; s <= a; s++) {
        const double excess = place(0, s) - largest;
        if (!(excess > kRoundingShare * largest)) continue;
        for (int32_t k = 1; k <= T; k++)
            place(k, s + 1) = Mix(place(k, s + 1), place(k, s), place(0, s + 1), excess);
        tab.leavingTime[s + 1] =
            Mix(tab.leavingTime[s + 1], tab.leavingTime[s], place(0, s + 1), excess);
        place(0, s + 1) += excess;
        place(0, s) = largest;
        tab.inflowPeak[s + 1] = std::max(tab.inflowPeak[s + 1], tab.inflowPeak[s]);
    }

    // 4. the translated flow of the step and its flood-plain share
    double top = place(0, 1);
    for (int32_t s = 2; s <= a; s++) top = std::max(top, place(0, s));
    const double f = tab.floodShare[WQTableIndex(c, top)];

    // 5. the storages
    PassStorages(ch, col, f, decayRate);
}

int routingclass::InflowPieces(const wqtab& tab, int32_t col, int32_t s, double length[],
                               double water[]) const {
    const std::vector<double>& B = flows->channel[0][col];
    const double x = B[s];
    const double centre = tab.leavingTime[s];
    const double peak = tab.inflowPeak[s];

    // 1. The water that goes on into the next sub-interval.  A place that
    // leaves early on average, followed by water that leaves from the start
    // of the next sub-interval, holds the end of faster water and the
    // beginning of the water behind it (a pulse's end and the base flow):
    // the end of its sub-interval carries the next one's flow.  Its longest
    // such tail is the one that leaves the rest of the water its mean time
    // within the room before the tail, at no more than the rate of its
    // largest inflow; without it the storages would take the place's water
    // early, empty by the sub-interval's end and start the next one below
    // the flow behind.
    double tail = 0, rate = 0;
    const size_t next = static_cast<size_t>(s) + 1;
    if (x > 0 && peak > 0 && centre < 0.5 && next < B.size() && B[next] > 0 &&
        tab.leavingTime[next] <= 0.5) {
        const double nextPeak = tab.inflowPeak[next] > 0 ? tab.inflowPeak[next] : peak;
        // the next place's water leaves evenly from its start, over twice
        // its mean time
        const double nextCentre = tab.leavingTime[next];
        const double nextRate = nextCentre > 0 ? B[next] / (2 * nextCentre) : nextPeak;
        rate = std::min({nextRate, nextPeak, peak});
        // With the rest of the water at that rate, the rest's block must
        // begin at or after the sub-interval's start (A) and end at or
        // before the tail's start (B); both, times the rest of the water,
        // are quadratics in the tail's length t that hold at t = 0 when the
        // place's own block fits.  The tail is as long as both hold.
        const double q2 = rate / 2 * (1 - rate / peak);
        const double startA = x * centre - x * x / (2 * peak);
        const double startB = x - x * centre - x * x / (2 * peak);
        if (startA >= 0 && startB >= 0) {
            const double slopeA = -rate * (1 - x / peak);
            const double slopeB = -x * (1 - rate / peak);
            tail = std::min({1.0, x / rate, FirstFallBelowZero(startA, slopeA, q2),
                             FirstFallBelowZero(startB, slopeB, q2)});
            if (!(x - rate * tail > 0)) tail = 0;
        }
    }

    // 2. The rest enters evenly over a block centred on its mean time, as
    // wide as the room before the tail lets it be and no faster than the
    // largest inflow of its water.
    const double room = 1 - tail;
    const double rest = x - rate * tail;
    const double restCentre =
        tail > 0 ? (x * centre - rate * tail * (1 - tail / 2)) / rest : centre;
    double width = 2 * std::min(restCentre, room - restCentre);
    if (x > 0 && peak > 0) width = std::max(width, std::min(room, rest / peak));
    const double start = std::min(std::max(restCentre - width / 2, 0.0), room - width);

    // 3. Before the block, the block, up to the tail, the tail.
    const double bounds[kInflowPieces + 1] = {0, start, start + width, room, 1};
    const double amounts[kInflowPieces] = {0, rest, 0, rate * tail};
    for (int p = 0; p < kInflowPieces; p++) {
        length[p] = bounds[p + 1] - bounds[p];
        water[p] = amounts[p];
    }
    return kInflowPieces;
}

void routingclass::PassStorages(routingchannel& ch, int32_t col, double f,
                                const double decayRate[]) {
    wqtab& tab = ch.tab;
    const int32_t a = subIntervals, T = setup.tracers, j = kStorageSubChannel;
    auto place = [&](int32_t k, int32_t q) { return flows->channel[k][col][q]; };
    // 1. the stored water from the last step's outflow and its share; the
    // tracer masses from their concentrations
    const double y = tab.Qaus[j][a];
    double g = tab.qvzuq[j];
    double Vm = ch.sm * (1 - g) * y;
    double Vf = ch.sf * g * y;
    std::vector<double>& Cm = tab.tracerMain[j];
    std::vector<double>& Cf = tab.tracerPlain[j];
    std::vector<double> Mm(static_cast<size_t>(T) + 1, 0.0), Mf = Mm;
    for (int32_t k = 1; k <= T; k++) {
        Mm[k] = Cm[k] * Vm;
        Mf[k] = Cf[k] * Vf;
    }
    // 2. one sub-interval after the other, in pieces: the translated flow
    // enters evenly over a block centred on the time at which it leaves on
    // average, so that it is delayed by its own travel time to the fraction
    // of a sub-interval, and no faster than the largest inflow of its water;
    // the main channel takes 1 - f of it, the flood plain f
    double length[kInflowPieces], water[kInflowPieces];
    for (int32_t s = 1; s <= a; s++) {
        const int pieces = InflowPieces(tab, col, s, length, water);
        double out = 0;
        for (int p = 0; p < pieces; p++) {
            if (!(length[p] > 0) && water[p] == 0) continue;
            out += PassLinearStorage(ch.sm, length[p], Vm, (1 - f) * water[p]) +
                   PassLinearStorage(ch.sf, length[p], Vf, f * water[p]);
        }
        for (int32_t k = 1; k <= T; k++) {
            double left = 0;
            for (int p = 0; p < pieces; p++) {
                if (!(length[p] > 0) && water[p] == 0) continue;
                const double mass = water[p] * place(k, s);
                left += PassLinearStorageTracer(ch.sm, decayRate[k], length[p], Mm[k],
                                                (1 - f) * mass) +
                        PassLinearStorageTracer(ch.sf, decayRate[k], length[p], Mf[k],
                                                f * mass);
            }
            I[k][s] = out > 0 ? left / out : place(k, s);
        }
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

        // 3.4 the channel inflow, observed discharge where asked for, taken
        // from the unit the routed discharge is compared in
        for (int32_t k = 0; k <= T; k++)
            for (int32_t s = 1; s <= a; s++) I[k][s] = U[k][s][col];
        if (observedFlag && ch.kind != channelkind::inflow && flows->observedWindow &&
            !flows->observedWindow->empty() && flows->observedColumn) {
            const int32_t column = (*flows->observedColumn)[col];
            if (column > 0) {
                const double observed = (*flows->observedWindow)[kLagZeroIndex][column];
                const double perObserved =
                    col < flows->waterPerObserved.size() ? flows->waterPerObserved[col] : 1.0;
                if (observed >= 0)
                    for (int32_t s = 1; s <= a; s++) I[0][s] = observed * perObserved;
            }
        }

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
    const std::vector<double>& B = flows->channel[0][ColumnOf(c)];
    double water = 0;
    // on its way: behind the places of the last outflow
    for (int32_t q = a + 1; q <= a + tab.room; q++) water += B[q] / a;
    // in the storages: V = k x outflow, k in sub-intervals
    const double y = tab.Qaus[kStorageSubChannel][a];
    const double g = tab.qvzuq[kStorageSubChannel];
    water += (ch.sm * (1 - g) * y + ch.sf * g * y) / a;
    return water;
}

void routingclass::KeepShareOfChannelWater(int32_t c, double keep) {
    wqtab& tab = channels[c].tab;
    const int32_t a = subIntervals;
    std::vector<double>& B = flows->channel[0][ColumnOf(c)];
    for (int32_t q = a + 1; q <= a + tab.room; q++) B[q] *= keep;
    for (int32_t s = 1; s <= a; s++) tab.Qaus[kStorageSubChannel][s] *= keep;
}
