#pragma once
// Checks of the code grids ("landuse", "soil_types", "irrigation_codes")
// against their tables, their renumbering to table rows, and the land-use
// layer grids "landuse1".."landuseN" of a multilayer land use.
#include <cstdint>

#include "frame/memgrid.h"

class modelobject;
class landuse_class;
class soil_class;
class multilayer_landuse_class;
struct irrigation_rule;

// Error codes of the checks.
constexpr int kLanduseCodeMissing = 31;
constexpr int kMultilayerCodeMissing = 311;
constexpr int kLayerCodeMissing = 312;
constexpr int kSoilCodeMissing = 32;
constexpr int kIrrigationCodeMissing = 31;

// The land-use layer list: entry 0 the data of "landuse", entries 1..count
// the data of the layer grids (table rows of the land-use table).  Owned
// array of non-owning matrices.
struct LanduseLayerList {
    double*** grids = nullptr;
    int32_t count = 0;
    void Free() {
        delete[] grids;
        grids = nullptr;
        count = 0;
    }
};

// Checks and renumbers "landuse" (index 0: nothing); with a multilayer table
// also checks and renumbers the layer codes of its entries.
void CheckLanduseCodes(modelobject& owner, int32_t gridIndex, double** zoneGrid,
                       const landuse_class* landuseTable, multilayer_landuse_class* multilayerTable);
// Checks and renumbers "soil_types" (index 0: nothing).
void CheckSoilCodes(modelobject& owner, int32_t gridIndex, double** zoneGrid,
                    const soil_class* soilTable);
// Checks and renumbers "irrigation_codes" (index 0: nothing); cells of 0 or
// below are cells without irrigation.
void CheckIrrigationCodes(modelobject& owner, int32_t gridIndex, double** zoneGrid,
                          const irrigation_rule* irrigationTable);
// Registers "landuse1".."landuseN" for a multilayer table and fills them.
void MakeLanduseLayerGrids(modelobject& owner, int32_t landuseIndex, double** zoneGrid,
                           const multilayer_landuse_class* multilayerTable,
                           LanduseLayerList& layers, int32_t& standardGridCount);
// The whole land-use step of the set-up: the check of "landuse" (found by
// name), then the layer grids of a multilayer table, or the single-layer list
// with "landuse" renamed "landuse1"; without a loaded "landuse" no list.
void SetUpLanduseLayers(modelobject& owner, double** zoneGrid, const landuse_class* landuseTable,
                        multilayer_landuse_class* multilayerTable, LanduseLayerList& layers,
                        int32_t& standardGridCount);
// Lowest record 1..999 without a path; reports and throws code 12 when none.
int32_t FirstFreeGridRecord(modelobject& owner);
