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
#include "routing/routelem.h"

#include "soil/runoffarrays.h"

// The channel subbasins: the joined ones of a SUMTRIB channel, then its own.
static std::vector<int32_t> ChannelSubbasins(const routingchannel& ch, const int32_t* indexOfCode) {
    std::vector<int32_t> members;
    for (int32_t code : ch.joined) members.push_back(indexOfCode[code]);
    members.push_back(indexOfCode[ch.code]);
    return members;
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
        }
    }
}

void routingclass::TakeRiverInfiltration(int32_t c) {
    if (!riverflowTable) return;
    const routingchannel& ch = channels[c];
    auto& U = flows->subInterval[0];
    for (int32_t x : ChannelSubbasins(ch, setup.indexOfCode)) {
        riverflowrecord& record = riverflowTable[x];
        record.infiltm3s = record.area > 0 ? M3sToMm(record.infiltm3s, record.area, setup.dt) : 0.0;
        // the river gives no more than it carries
        for (int32_t s = 1; s <= subIntervals; s++) {
            double& flow = U[s][x];
            const double taken = std::min(record.infiltm3s, std::max(flow, 0.0));
            infiltrationShortfall += (record.infiltm3s - taken) / subIntervals;
            flow -= taken;
        }
    }
}

void routingclass::WriteRiverRecord(cOutputFile& file, int32_t x) const {
    if (!riverflowTable) return;
    const riverflowrecord& record = riverflowTable[x];
    for (int32_t k = 0; k <= setup.tracers && k < kRiverTracerSlots; k++)
        file.Print("%.17g ", record.flow_mm[k]);
    file.Print("(riverflow_table[%d].flow_mm[%d])\n", x, setup.tracers + 1);
    file.Print("%.17g %.17g (riverflow_table[%d].flowm3s/speed\n", record.flowm3s,
               record.speed, x);
}

void routingclass::ReadRiverRecord(cStoredFile& file, int32_t x) {
    if (!riverflowTable) return;
    riverflowrecord& record = riverflowTable[x];
    for (int32_t k = 0; k <= setup.tracers && k < kRiverTracerSlots; k++)
        record.flow_mm[k] = file.Number("a value of a river record", StoredKind::Value);
    file.SkipLine();
    for (double* value : {&record.flowm3s, &record.speed})
        *value = file.Number("a value of a river record", StoredKind::Value);
    file.SkipLine();
}
