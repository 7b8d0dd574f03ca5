#pragma once
// interzeptionsmodellklasse: interception storage and throughfall of every
// vegetation layer (section "[interception_model]").
//
// Each step the water arriving from above (precipitation, or the outflow of
// the snow cover) fills the storage of every layer from the top down up to
// its capacity; the rest falls through to the layer below and finally, as
// "throughfall0", to the ground.  Stored water evaporates against the
// layer's evaporation demand, which the evapotranspiration module computed,
// and lowers the potential transpiration by what it took.
#include <array>
#include <cstdint>
#include <vector>

#include "frame/partargs.h"
#include "frame/teilmod.h"
#include "surface/outgrid.h"

// Methods: 1 and 2 after the snow model, 11 and 12 before it; 1 and 11
// evaporate against the potential transpiration, 2 and 12 against the
// potential interception evaporation.
constexpr int32_t kInterceptionTranspirationDemand = 1;
constexpr int32_t kInterceptionInterceptionDemand = 2;
constexpr int32_t kInterceptionBeforeSnowTranspiration = 11;
constexpr int32_t kInterceptionBeforeSnowInterception = 12;

// Fills one layer with the water W reaching it: the share v (vegetation
// cover) enters the storage, the rest and any overflow above the capacity
// fall through.  Returns the throughfall.
double FillInterceptionLayer(double W, double v, double capacity, double& storage);

// Evaporates stored water against the demand of the method; lowers the
// potential transpiration P by what the method takes from it.  Returns the
// evaporation (0 for methods without evaporation).
double EvaporateInterception(int32_t method, double& storage, double& P, double Q);

class interzeptionsmodellklasse : public teilmodellklasse {
public:
    interzeptionsmodellklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL);
    ~interzeptionsmodellklasse() override;

    void DeleteModule() override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    virtual void FlushStatistics();
    // The interception method while the module runs (switch not 0), else 0.
    virtual int32_t GetMethod();

    // ---- members ----
    int32_t Layers = 1;
    double MaxWaterLayer = 0;   // mm per unit of leaf area index
    // per layer 0..Layers
    std::vector<SurfaceOutputGrid> Throughfall, Evaporation, Storage;
    std::vector<double**> PotTranspiration, PotInterception;
    // per layer 1..Layers
    std::vector<double**> Landuse, LeafAreaIndex, VegetationCover;
    double** WaterInput = nullptr;
    double** GlacierFraction = nullptr;
    std::vector<double**> TracerInput;   // per tracer 1..n

private:
    void ReadSection();
    void FindGrids();
    void RegisterGrids();
    double Capacity(int k, int32_t r, int32_t c) const;
    // The cell computations; they write only the cell's own values.
    void ComputeLayers(int32_t r, int32_t c);
    void ComputeSingleLayer(int32_t r, int32_t c);
    // One computed cell of glacier share e: its part without glacier, then
    // the glacierized part.
    void ComputeVegetationPart(int32_t r, int32_t c, double e);
    void ComputeGlacierPart(int32_t r, int32_t c, double e);
    // The statistics of the two parts, with the weights of their shares.
    void AddVegetationStatistics(int32_t r, int32_t c, int32_t zone, double e);
    void AddGlacierStatistics(int32_t r, int32_t c, int32_t zone, double e);
    double GlacierShare(int32_t r, int32_t c) const;
    void AddTracerStatistics(int32_t r, int32_t c, int32_t zone);
    void AddLayerStatistics(int k, int32_t r, int32_t c, int32_t zone, double weight);
    void ReleaseAll(bool releaseRecords);
    // The path buffers of the file and statistic names.
    std::array<char**, 6> NameBuffers() {
        return {&ThroughfallName, &EvaporationName, &StorageName, &ThroughfallStat,
                &EvaporationStat, &StorageStat};
    }

    char* ThroughfallName = nullptr;
    char* EvaporationName = nullptr;
    char* StorageName = nullptr;
    char* ThroughfallStat = nullptr;
    char* EvaporationStat = nullptr;
    char* StorageStat = nullptr;
    int32_t ThroughfallWrite = 0, EvaporationWrite = 0, StorageWrite = 0;
    int32_t ThroughfallCode = 0, EvaporationCode = 0, StorageCode = 0;
    statregistryrecord* StatRegistry = nullptr;
    int32_t StatRegistryCount = 0;
    bool deleted = false;
};
