// The surface-water withdrawals of irrigation in the routing.  Irrigation
// has already put the water on its fields when the routing step runs; the
// routing takes the same water out of the rivers and reservoirs:
//
//   1. the routing model splits every subbasin's withdrawal into what its
//      reservoirs give and what its river has to give, and clears maxirrig;
//   2. each element takes the river part of its channel subbasins out of
//      their runoff before routing, and that of its target out of the
//      outlet flow; maxirrig records the flow before the withdrawal;
//   3. the reservoir part leaves the target's last reservoir, which never
//      gives more than it holds: what it could not give is a shortfall too;
//   4. what every river gave is added to maxirrig downstream, so that
//      maxirrig holds the river flow without the withdrawals upstream,
//      which irrigation's allocation takes off again in the routing order.
//
// All amounts are mm over the subbasin alone.  A river never gives more than
// it carries: what it could not give is counted as a shortfall, which
// irrigation collects and takes back from the fields it watered.
#include <algorithm>

#include "routing/abfluss.h"
#include "routing/routelem.h"
#include "surface/irrigsupply.h"

namespace {
constexpr double kSecondsPerMinute = 60;
// m³ in one mm over one km².
constexpr double kCubicMetresPerKm2Mm = 1000;

// Takes up to `limit` from the water of column x in each of the sub-intervals
// 1..a (never more than a sub-interval carries) and returns the mean taken
// per sub-interval.
double TakeFromSubIntervals(std::vector<std::vector<double>>& water, size_t x, int32_t a,
                            double limit) {
    double taken = 0;
    for (int32_t s = 1; s <= a; s++) {
        double& flow = water[s][x];
        const double part = std::min(limit, std::max(flow, 0.0));
        flow -= part;
        taken += part;
    }
    return taken / a;
}
}  // namespace

// ---------------------------------------------------------------------------
// the routing model

void abflussmodellklasse::PrepareIrrigationDemand() {
    irrigationdemand& demand = irrigationDemand;
    const zonestatrecord* records = withdrawals->records;
    for (int32_t i = 1; i <= zoneCount; i++) {
        for (int32_t k = 0; k <= tracerCount; k++) maxirrig[k][i] = 0;
        const bool recorded = records && i <= withdrawals->count;
        // the mean withdrawal over the subbasin's cells
        const double mean =
            recorded && records[i].area > 0 ? std::max(0.0, records[i].sum / records[i].area) : 0.0;
        // the reservoirs give what irrigation took from them, but never more
        // than was put on the fields (a reduced request may be smaller)
        demand.reservoir[i] = std::clamp(maxirrigFromReservoirs[0][i], 0.0, mean);
        demand.river[i] = mean - demand.reservoir[i];
        demand.share[i] = recorded ? records[i].share : zoneRecords[i].zoneShare;
        demand.taken[i] = 0;
        demand.done[i] = 0;
    }
}

void abflussmodellklasse::PassIrrigationDownstream() {
    const irrigationdemand& demand = irrigationDemand;
    const int32_t N = zoneCount;
    for (int32_t e = 1; e <= N; e++) {
        const int32_t i = target.tributaries[e];
        if (i <= 0 || i > N) continue;
        const double amount = demand.taken[i];
        if (!(amount > 0)) continue;
        // a chain longer than the subbasin count can only be a loop
        int32_t j = target.downstream[i];
        for (int32_t hops = 0; j > 0 && j <= N && hops < N; hops++) {
            if (demand.share[j] > 0) maxirrig[0][j] += amount * demand.share[i] / demand.share[j];
            j = target.downstream[j];
        }
    }
}

// ---------------------------------------------------------------------------
// the routing element

double routingclass::SubbasinArea(int32_t i) const {
    const double share = irrigation ? irrigation->share[i] : setup.zones[i].zoneShare;
    return share * setup.abfrel[0][0];
}

void routingclass::TakeIrrigationFromTributaries() {
    if (!irrigation || !setup.maxirrig) return;
    const int32_t a = subIntervals, T = setup.tracers;
    double** M = setup.maxirrig;
    auto& U = flows->subInterval;
    for (int32_t c = 1; c <= counts.OL + counts.SUMTRIB; c++) {
        const routingchannel& ch = channels[c];
        std::vector<int32_t> members;
        for (int32_t code : ch.joined) members.push_back(IndexOf(code));
        members.push_back(IndexOf(ch.code));
        for (int32_t x : members) {
            // a target upstream has given its water at its own outlet
            if (irrigation->done[x]) continue;
            irrigation->done[x] = 1;
            for (int32_t k = 0; k <= T; k++) M[k][x] = U[k][1][x];
            const double w = irrigation->river[x];
            const double taken = TakeFromSubIntervals(U[0], x, a, w);
            irrigation->taken[x] = taken;
            BookIrrigationShortfall(x, w, taken);
        }
    }
}

void routingclass::TakeIrrigationAtOutlet() {
    if (!irrigation || !setup.maxirrig) return;
    const int32_t a = subIntervals, T = setup.tracers;
    const size_t tg = static_cast<size_t>(IndexOf(targetCode));
    if (irrigation->done[tg]) return;
    irrigation->done[tg] = 1;
    const double r = irrigation->share[tg];
    const double upstream = setup.abfrel[0][tg];
    if (!(r > 0) || !(upstream > 0)) return;
    double** M = setup.maxirrig;
    auto& R = flows->subbasin;
    auto& U = flows->subInterval;
    // The outlet carries mm over the area of the target and its
    // tributaries, divided by v_TG; the withdrawal is mm over the target.
    M[0][tg] = upstream / r * R[0][tg] / v_TG;
    for (int32_t k = 1; k <= T; k++) M[k][tg] = R[k][tg];
    const double w = irrigation->river[tg];
    const double z = r / upstream * w * v_TG;
    // the outlet flow stays the mean of its sub-intervals
    const double removed = TakeFromSubIntervals(U[0], tg, a, z);
    R[0][tg] -= removed;
    const double taken = removed * upstream / (r * v_TG);
    irrigation->taken[tg] = taken;
    BookIrrigationShortfall(static_cast<int32_t>(tg), w, taken);
}

void routingclass::BookIrrigationShortfall(int32_t i, double w, double taken) {
    if (!(w - taken > 0)) return;
    irrigation->shortfall[static_cast<size_t>(i)] += w - taken;
    const double m3 = (w - taken) * SubbasinArea(i) * kCubicMetresPerKm2Mm;
    irrigationShortfall += m3;
    irrigationShortSteps.Add(m3, stepDate[0], stepDate[1], stepDate[2], stepDate[3]);
}

void routingclass::BookReservoirIrrigationDeficit() {
    if (!irrigation || counts.SP < 1) return;
    const double deficit = reservoirs[static_cast<size_t>(counts.SP)].irrigationDeficit;
    const double fresh = deficit - reservoirDeficitBooked;
    reservoirDeficitBooked = deficit;
    const int32_t tg = IndexOf(targetCode);
    const double area = SubbasinArea(tg);
    if (fresh > 0 && area > 0)
        irrigation->shortfall[static_cast<size_t>(tg)] += fresh / (area * kCubicMetresPerKm2Mm);
}

double routingclass::ReservoirIrrigationVolume() const {
    if (!irrigation) return 0;
    const int32_t tg = IndexOf(targetCode);
    return MmToM3s(irrigation->reservoir[tg], SubbasinArea(tg), setup.dt) * setup.dt *
           kSecondsPerMinute;
}

void routingclass::OfferReservoirToIrrigation(const SP_class& reservoir) {
    if (!setup.maxirrigFromReservoirs) return;
    const int32_t tg = IndexOf(targetCode);
    const double area = SubbasinArea(tg);
    if (!(area > 0)) return;
    double** MR = setup.maxirrigFromReservoirs;
    const double dt = setup.dt;
    MR[0][tg] = M3sToMm(std::max(0.0, reservoir.S[0]) / kSecondsPerMinute / dt, area, dt);
    for (int32_t k = 1; k <= setup.tracers; k++) MR[k][tg] = reservoir.S[k];
}
