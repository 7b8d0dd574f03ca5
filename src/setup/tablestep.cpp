// defaultini: the set-up steps and teardown that read the land-use, soil,
// multilayer and irrigation tables, check and renumber the code grids and
// build the land-use layer and parameter grids.
#include <cstdio>

#include "frame/calendar.h"
#include "frame/diagstrm.h"
#include "frame/storedvalue.h"
#include "setup/defltuzr.h"
#include "tables/codegrids.h"
#include "tables/irrtable.h"
#include "tables/landuse.h"
#include "tables/lustate.h"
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
    // A fresh run starts with the parameters of its start date; a restarted
    // run changes them to those the saved run held (ReadLanduseState).
    landuseGrids.GenerateParameterGrids(*this, landuseTable, zoneGridData, elevationData,
                                        startDay, startMonth, startYear, standardGridCount);
    *diag << "...ok" << "[end-entry]";
    phenologyStackIndex = landuseGrids.StartTimeStackIndex();
    phenologyStackLevels = landuseGrids.StartTimeStackLevels();
    NoteSetupRecord(landuseGrids.LastRecord());
}

void defaultini::ReadLanduseState(const char* fileName, int32_t readMode) {
    // No file, a mode without stored state or no state to hand on: nothing
    // now nor at the end.
    landuseStateFile.clear();
    if (!fileName || ReadModeWithoutState(readMode) || !landuseGrids.layers.grids) return;
    const bool carried = CarriesLanduseState(*this, landuseGrids);
    // a run that could not read the section back writes none at its end
    if (carried) landuseStateFile = fileName;
    if (readMode == 0) return;

    // A restarted run goes on as the saved run would have.  The parameters
    // of a day are made at its last step and hold until the next day's last
    // step: a first step that does not end its day holds those of the day
    // before, made from the phenology just read.
    if (carried) {
        char path[kPathBufferSize];
        std::snprintf(path, sizeof path, "%s", fileName);
        PrependDirectory(InitialStateDirectory, path);
        ::ReadLanduseState(*this, landuseGrids, landuseTable, zoneGridData, path,
                           readMode == 1);
    }
    int64_t d = startDay, m = startMonth, y = startYear;
    constexpr int64_t kHoursPerDay = 24;
    const bool insideDay = startHour + static_cast<int64_t>(stepShift) < kHoursPerDay;
    if (insideDay && --d < 1) {
        if (--m < 1) {
            m = 12;
            --y;
        }
        d = DaysInMonth(y, m);
    }
    if (carried || insideDay)
        landuseGrids.ReevaluateStartParameters(*this, landuseTable, zoneGridData, elevationData, d,
                                               m, y);
}

bool defaultini::WriteLanduseState(bool append) {
    if (landuseStateFile.empty()) return false;
    char path[kPathBufferSize];
    std::snprintf(path, sizeof path, "%s", landuseStateFile.c_str());
    PrependDirectory(DefaultOutputDirectory, path);
    return ::WriteLanduseState(*this, landuseGrids, landuseTable, zoneGridData, path, append);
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
