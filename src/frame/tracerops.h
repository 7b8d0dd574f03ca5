#pragma once
// Records of the dissolved tracers that travel with the water through the
// sub-models: the tracer list read at set-up (tracer_info, one per tracer) and
// the per-sub-model bookkeeping of every tracer (tracerrecord).
#include <cstdint>

#include "frame/zonestat.h"

// Most tracers that can be carried at one time.
constexpr int32_t kMaxTracers = 9;
// Buffer size of the texts path, statext and gridext (at most 299 characters).
constexpr int32_t kTracerTextBytes = 300;

// One tracer of the "[substance_transport]" list.
struct tracer_info {
    char* name;             // owned, 100-byte buffer: three lower-case characters
    int32_t radioactive;    // 1 radioactive, else 0
    int32_t evaporating;    // 1 evaporates with the water, else 0
    double min_conc;
    double max_conc;
    double half_time;       // days; -9999.0 for a tracer that is not radioactive
    double gwini;           // start concentration in the groundwater
    double soilini;         // start concentration in the soil water
    double decayFactor;     // kept 0 here: each sub-model keeps its own (tracerrecord)
    double subDecayFactor;  // set by the routing's tracer set-up
    char* path;             // owned, directory prefix of the tracer's files
    char* statext;          // owned, extension of its statistic files
    char* gridext;          // owned, extension of its grid files
    int32_t statcode;       // statcode of its zone statistics
    int32_t gridcode;       // writecode of its storage grids
};

// The tracer list: records 1..count of a zeroed array (record 0 unused).
typedef tracer_info* tracer_info_table;

// Per sub-model and tracer: statistic, storage and flux grids.
struct tracerrecord {
    zonestatrecord* zones;       // owned [0..zoneCount]
    zonalstatistic* statistic;   // owned
    char* statFileName;          // owned, 1201 bytes
    char* gridFileName;          // owned, 1201 bytes
    int32_t storageGridRecord;   // memory-grid record of "concstor_tracer_<i>_<name>"
    int32_t fluxGridRecord;      // memory-grid record of "concflux_tracer_<i>_<name>"
    double** storageGrid;        // owned: concentration of the stored water
    double** fluxGrid;           // owned: concentration of the water leaving
    double decayFactor;          // share left after one time step of this sub-model
};
