// defaultini: the set-up steps and teardown that read the land-use, soil,
// multilayer and irrigation tables, check and renumber the code grids and
// build the land-use layer and parameter grids.
#include "frame/diagstrm.h"
#include "setup/defltuzr.h"
#include "tables/codegrids.h"
#include "tables/irrtable.h"
#include "tables/landuse.h"
#include "tables/multilayer.h"
#include "tables/soiltab.h"

void defaultini::InitStepLanduseTable() {
    multilayerTable = ::ReadMultilayerLanduse(*this, modelVariant);
    landuseTable = ::ReadLanduseTable(*this, modelVariant);
}

void defaultini::InitStepSoilTable() { soilTable = ::ReadSoilTable(*this, modelVariant); }

void defaultini::InitStepIrrigationTable() {
    irrigationTable = ::ReadIrrigationTable(*this, modelVariant, irrigationSwitch, monthLength);
}

void defaultini::InitStepLanduseLayers() {
    landuseGrids.SetUpLayers(*this, zoneGridData, landuseTable, multilayerTable, standardGridCount);
    NoteSetupRecord(landuseGrids.LastRecord());
}

void defaultini::InitStepLanduseParameterGrids() {
    if (!landuseGrids.layers.grids) return;
    *diag << "generateMultiLayerParameterGrids..." << "[end-entry]";
    landuseGrids.GenerateParameterGrids(*this, landuseTable, zoneGridData, elevationData, startDay,
                                        startMonth, startYear, standardGridCount);
    *diag << "...ok" << "[end-entry]";
    phenologyStackIndex = landuseGrids.StartTimeStackIndex();
    phenologyStackLevels = landuseGrids.StartTimeStackLevels();
    NoteSetupRecord(landuseGrids.LastRecord());
}

void defaultini::InitStepIrrigationCodes() {
    if (irrigationSwitch == 0) {
        FreeIrrigationTable(irrigationTable);
        return;
    }
    *diag << "check_irrig_Codes" << "[end-entry]";
    CheckIrrigationCodes(*this, FindGrid("irrigation_codes"), zoneGridData, irrigationTable);
    *diag << "...ok" << "[end-entry]";
}

void defaultini::InitStepSoilCodes() {
    *diag << "check_SOIL_Codes..." << "[end-entry]";
    CheckSoilCodes(*this, FindGrid("soil_types"), zoneGridData, soilTable);
    *diag << "...ok" << "[end-entry]";
}

void defaultini::DeleteParameterTables() {
    FreeMultilayerTable(multilayerTable);
    FreeLanduseTable(landuseTable);
    FreeSoilTable(soilTable);
    FreeIrrigationTable(irrigationTable);
}

void defaultini::DeleteLanduseParameterGrids() { landuseGrids.FreeArrays(); }
