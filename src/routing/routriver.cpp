// The river records that the routing fills for the soil model's river
// exchange: per channel subbasin its river flow, the flow's velocity and the
// river infiltration that the soil model's sub-steps add and the next
// routing step takes out of the river.
//
// The records are the soil model's (runoffarrays.h).
#include <algorithm>
#include <cstdio>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/storedvalue.h"
#include "frame/valuecheck.h"
#include "routing/routelem.h"

#include "soil/runoffarrays.h"

// m³ in one mm over one km².
constexpr double kCubicMetresPerKm2Mm = 1000;

// The channel subbasins: the joined ones of a SUMTRIB channel, then its own.
static std::vector<int32_t> ChannelSubbasins(const routingchannel& ch, const int32_t* indexOfCode) {
    std::vector<int32_t> members;
    for (int32_t code : ch.joined) members.push_back(indexOfCode[code]);
    members.push_back(indexOfCode[ch.code]);
    return members;
}

double routingclass::ColumnArea(int32_t x) const {
    // a target's routed outflow is water over its whole catchment (divided
    // by its second value), a subbasin without a description of its own
    // carries its own runoff
    return setup.abfrel[0][x] * setup.abfrel[0][0] / setup.abfrel[1][x];
}

double routingclass::SubbasinWeights(const routingchannel& ch) const {
    double weights = 0;
    for (int32_t x : ChannelSubbasins(ch, setup.indexOfCode))
        weights += setup.abfrel[0][x] / setup.abfrel[1][x];
    return weights;
}

double routingclass::SummedFlow(const routingchannel& ch) const {
    double water = 0;
    for (int32_t x : ChannelSubbasins(ch, setup.indexOfCode))
        water += setup.abfrel[0][x] / setup.abfrel[1][x] * flows->subbasin[0][x];
    const double weights = SubbasinWeights(ch);
    return weights > 0 ? water / weights : 0.0;
}

void routingclass::SetRiverflowTable(riverflowrecord* table, int32_t number) {
    riverflowTable = table;
    if (!table) return;
    for (int32_t c = 1; c <= counts.OL + counts.SUMTRIB; c++) {
        const routingchannel& ch = channels[c];
        for (int32_t x : ChannelSubbasins(ch, setup.indexOfCode)) {
            riverflowrecord& record = table[x];
            record.routing_no = number;
            record.element_no = c;
            record.area = ch.A;
            record.subbasinkm2 = ColumnArea(x);
        }
    }
    FillRiverflowTable();
}

void routingclass::FillRiverflowTable() {
    if (!riverflowTable || !flows) return;
    const int32_t T = std::min(setup.tracers, kRiverTracerSlots - 1);
    for (int32_t c = 1; c <= counts.OL + counts.SUMTRIB; c++) {
        const routingchannel& ch = channels[c];
        for (int32_t x : ChannelSubbasins(ch, setup.indexOfCode)) {
            riverflowrecord& record = riverflowTable[x];
            const double water = flows->subbasin[0][x];
            const int32_t row = WQTableIndex(c, water);
            for (int32_t k = 0; k <= T; k++) record.flow_mm[k] = flows->subbasin[k][x];
            record.infiltm3s = 0;
            record.sum2 = 0;
            record.flowm3s = MmToM3s(water, ch.A, setup.dt);
            record.speed = ch.tab.v[row];
            record.storedm3 = StoredRiverWater(c, x);
        }
    }
}

double routingclass::StoredRiverWater(int32_t c, int32_t x) const {
    const routingchannel& ch = channels[c];
    const bool summed = ch.kind == channelkind::summed;
    // the channel's mm are water over the areas of its subbasins' mm
    double channelKm2 = 0;
    for (int32_t member : ChannelSubbasins(ch, setup.indexOfCode)) channelKm2 += ColumnArea(member);
    // a summed channel's water is shared by its subbasins by weight
    return ChannelStorage(c) * channelKm2 * kCubicMetresPerKm2Mm *
           (summed ? setup.abfrel[0][x] / setup.abfrel[1][x] / SubbasinWeights(ch) : 1.0);
}

void routingclass::TakeRiverInfiltration(int32_t c) {
    infiltrationLeft.assign(static_cast<size_t>(subIntervals) + 1, 0.0);
    if (!riverflowTable) return;
    const routingchannel& ch = channels[c];
    auto& U = flows->subInterval[0];
    // a summed channel carries the area-weighted mean of its subbasins
    const bool summed = ch.kind == channelkind::summed;
    const double weights = summed ? SubbasinWeights(ch) : 1.0;
    for (int32_t x : ChannelSubbasins(ch, setup.indexOfCode)) {
        riverflowrecord& record = riverflowTable[x];
        record.infiltm3s = record.subbasinkm2 > 0
                               ? M3sToMm(record.infiltm3s, record.subbasinkm2, setup.dt)
                               : 0.0;
        const double weight = summed ? setup.abfrel[0][x] / setup.abfrel[1][x] : 1.0;
        // the river's inflow gives what it carries
        for (int32_t s = 1; s <= subIntervals; s++) {
            double& flow = U[s][x];
            const double taken = std::min(record.infiltm3s, std::max(flow, 0.0));
            infiltrationLeft[static_cast<size_t>(s)] += weight * (record.infiltm3s - taken);
            flow -= taken;
        }
    }
    if (weights > 0)
        for (double& left : infiltrationLeft) left /= weights;
}

void routingclass::TakeRiverInfiltrationFromChannel(int32_t c) {
    if (infiltrationLeft.empty()) return;
    // 1. the channel's outflow of the step
    double left = 0;
    for (int32_t s = 1; s <= subIntervals; s++) {
        double& flow = I[0][s];
        const double want = infiltrationLeft[static_cast<size_t>(s)];
        const double taken = std::min(want, std::max(flow, 0.0));
        left += (want - taken) / subIntervals;
        flow -= taken;
    }
    infiltrationLeft.clear();
    if (!(left > 0)) return;
    // 2. the water the channel still holds.  The soil took no more than the
    //    channel held after the last step, and that water has either left
    //    the channel in this step or is still in it: step 2 never falls
    //    short unless the record was filled otherwise.
    const double water = ChannelStorage(c);
    const double taken = water > 0 ? std::min(left, water) : 0.0;
    if (taken > 0) KeepShareOfChannelWater(c, 1 - taken / water);
    infiltrationShortfall += left - taken;
    infiltrationShortSteps.Add(left - taken, stepDate[0], stepDate[1], stepDate[2], stepDate[3]);
}

void routingclass::WriteRiverRecord(cOutputFile& file, int32_t x) const {
    if (!riverflowTable) return;
    const riverflowrecord& record = riverflowTable[x];
    for (int32_t k = 0; k <= setup.tracers && k < kRiverTracerSlots; k++)
        file.Print("%.17g ", record.flow_mm[k]);
    file.Print("(riverflow_table[%d].flow_mm[%d])\n", x, setup.tracers + 1);
    file.Print("%.17g %.17g %.17g (riverflow_table[%d].flowm3s/speed/storedm3\n",
               record.flowm3s, record.speed, record.storedm3, x);
}

void routingclass::ReadRiverRecord(cStoredFile& file, int32_t c, int32_t x) {
    if (!riverflowTable) return;
    riverflowrecord& record = riverflowTable[x];
    for (int32_t k = 0; k <= setup.tracers && k < kRiverTracerSlots; k++)
        record.flow_mm[k] = file.Number("a value of a river record", StoredKind::Value);
    // the water is in mm per step of the file's time step
    record.flow_mm[0] *= storedStepRatio;
    file.SkipLine();
    for (double* value : {&record.flowm3s, &record.speed})
        *value = file.Number("a value of a river record", StoredKind::Value);
    // The water the channel held stands behind the speed; a file of an
    // earlier version holds none, and the channel's state just read gives it.
    const char* held = "the water a river holds";
    if (file.Numbers(held, StoredKind::Value, &record.storedm3, 1) == 0)
        record.storedm3 = StoredRiverWater(c, x);
    else
        CheckValue(diag, file.Source(), held, record.storedm3, ValueRange::NonNegative());
    file.SkipLine();
}
