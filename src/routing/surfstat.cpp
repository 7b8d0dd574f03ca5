// surfaceroutingclass: the zone statistic tables of direct runoff, interflow,
// base flow and total runoff per subbasin, and of the surface storage.
#include <cstring>

#include "routing/surfrout.h"

namespace {

// Each table pairs a zonalstatistic with an array of subbasin records that it is handed at
// creation. Within a step the tables are started, SetStatValue fills the records, and
// FinishStatistics closes the step with its date. The arrays belong to this class and are released
// together with the tables.
constexpr const char* kPartName = "SurfaceRoutingModel";

struct TableSpec {
    const char* title;
    int32_t decimals;
};
// in the order of surfaceroutingclass::StatTable
constexpr TableSpec kTables[] = {
    {"Direct_Discharge_Surface_Routing", 5},
    {"Interflow_Surface_Routing", 5},
    {"Baseflow_Surface_Routing", 5},
    {"Total_Runoff_Surface_Routing", 6},
    {"Surface_Storage_in_SurfaceRouting_Module", 6},
};

}  // namespace

void surfaceroutingclass::CreateStatistics() {
    for (int t = 0; t < kStatTables; t++) {
        // One entry more than there are subbasins, because subbasins count from 1 and entry 0 is
        // filled as well.
        statZones[t] = new zonestatrecord[static_cast<size_t>(subbasinCount) + 1];
        for (int32_t z = 0; z <= subbasinCount; z++)
            statZones[t][z] = zonestatrecord{0.0, 0.0, subbasinRecords[z].zoneCode,
                                             subbasinRecords[z].zoneShare, 0.0};
        char fileName[kPathBufferSize];
        std::strncpy(fileName, statName[t].c_str(), sizeof fileName - 1);
        // strncpy leaves no terminator when the name fills the buffer, so a longer name is cut
        // here.
        fileName[sizeof fileName - 1] = '\0';
        int32_t result = 0;
        statistic[t] = new zonalstatistic(result, diag, statRegistry, statRegistryCount,
                                          relCellArea, nrows, ncols, statZones[t], subbasinCount,
                                          statCode[t], kTables[t].decimals, fileName,
                                          DefaultOutputDirectory, outputListCount, outputList);
        if (result != 0) throw static_cast<int>(result);
        statistic[t]->WriteStatHeader(kTables[t].title, kPartName, statRegistry,
                                      statRegistryCount);
    }
}

void surfaceroutingclass::StartStatistics() {
    for (zonalstatistic* table : statistic)
        if (table) table->StartStatStep();
    // Tracer tables are only started here; FinishTracerStep fills and finishes them.
    for (int32_t t = 1; tracerRecords && t <= tracerCount; t++)
        if (tracerRecords[t].statistic) tracerRecords[t].statistic->StartStatStep();
}

// Overwrites the record instead of adding to it: with count and area at 1, a second call in the
// same step replaces the first value.
void surfaceroutingclass::SetStatValue(int table, int32_t s, double value) {
    if (!statZones[table]) return;
    statZones[table][s].count = 1;
    statZones[table][s].sum = value;
    statZones[table][s].area = 1;
}

void surfaceroutingclass::FinishStatistics(int64_t y, int64_t m, int64_t d, int64_t h) {
    for (int t : {kStatQD, kStatQI, kStatQG, kStatQB, kStatStorage})
        if (statistic[t]) statistic[t]->FinishStatStep(y, m, d, h);
}

// Null pointers are skipped and reset, so a partly created set or a repeated call does no harm.
void surfaceroutingclass::DeleteStatistics() {
    for (int t = 0; t < kStatTables; t++) {
        if (statistic[t]) {
            statistic[t]->DeleteStatistic();
            delete statistic[t];
            statistic[t] = nullptr;
        }
        delete[] statZones[t];
        statZones[t] = nullptr;
    }
}
