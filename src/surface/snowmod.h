#pragma once
// schneemodellklasse: snow cover, static or dynamic glaciers, lakes and
// permafrost thaw (sections "[snow_model]", "[ice_firn]", "[permafrost]").
//
// Until the process model is built this class has the sub-model base
// behaviour only and acts as a switched-off part.
#include <cstdint>

#include "frame/partargs.h"
#include "frame/teilmod.h"

class schneemodellklasse : public teilmodellklasse {
public:
    schneemodellklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL);

    // When initialised appends "[snow_model]" to the storage content file.
    void DeleteModule() override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    void SetRadiationCorrectionGrid(double** grid);
    // The "snowstorage_solid" grid; null when off.
    double** GetSolidSnowStorageGrid();
    // The snow method; 0 when off.
    int32_t GetMethod();
    void SelectInputGrid(bool interceptionFirst);
    void ReadLakeModel(const char* lakeSection);
    void SetQg(double** qg);
    void ReadStorageSection(const char* storageFileName, int32_t readgrid);
    // Set by the application before the teardown: append "[snow_model]" to the
    // storage content file (true) or create the file (false, no part has
    // written its section in this run).
    void SetStorageAppend(bool append);
    void FlushStatistics();
};
