#pragma once
// verdunstungsmodellklasse: potential and real evapotranspiration of every
// cell and vegetation layer (section "[evapotranspiration]").
//
// The implementation is spread over several files by topic:
//   etpetr.cpp    set-up: section, checks, input grids, output grids and
//                 statistics, "[lake_model]", flush and teardown
//   etpstep.cpp   the potential-evapotranspiration step (radiation,
//                 cloudiness, sunshine bookkeeping, the four methods)
//   penmon.cpp    the Penman-Monteith layer model (penmon.h)
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/partargs.h"
#include "frame/teilmod.h"
#include "frame/threadworkspaces.h"
#include "frame/zonesums.h"
#include "frame/zonestat.h"
#include "surface/outgrid.h"

// Methods of the section's first value.
constexpr int32_t kEtPenmanMonteith = 1;
constexpr int32_t kEtHamon = 2;
constexpr int32_t kEtWendling = 3;
constexpr int32_t kEtHaude = 4;

// Bits of the availability mask of the optional inputs.
constexpr int32_t kEtHasAirPressure = 1;
constexpr int32_t kEtHasRadiation = 4;
constexpr int32_t kEtHasSunshine = 8;
constexpr int32_t kEtHasHumidity = 32;
constexpr int32_t kEtHasVaporPressure = 64;

// Codes of the set-up failures of the module.
constexpr int32_t kEtCoefficientError = 10;
constexpr int32_t kEtMethodError = 44;
constexpr int32_t kEtMonthlyValuesError = 45;
constexpr int32_t kEtMissingInputError = 46;
constexpr int32_t kEtLakeInitMethodError = 211;

// Entries of the table of sun elevations (one per daylight sub-interval).
constexpr int kEtMaxSubIntervals = 24;
// Steps shorter than this many minutes are split into day and night: the
// night takes the mean relative sunshine of the day's daylight steps.
constexpr double kEtDayNightSplitMinutes = 720;
// "SSDTemp", the mean relative sunshine, starts at an even chance of sunshine.
constexpr double kEtInitialRelativeSunshine = 0.5;

class verdunstungsmodellklasse : public teilmodellklasse {
public:
    // One output grid of the module with its memory-grid record and, where it
    // has one, its zone statistic.
    using OutputGrid = SurfaceOutputGrid;

    verdunstungsmodellklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL);
    ~verdunstungsmodellklasse() override;

    void DeleteModule() override;
    void SetSubStepCount(int32_t count) override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;

    virtual void FlushStatistics();
    // Real roots of x^2 + a x + b (smaller first); returns their count.
    virtual int32_t SolveQuadratic(double a, double b, double& smaller, double& larger);
    // Saturation vapour pressure over water (hPa) at T degrees C.
    virtual double SaturationVaporPressure(double T);
    // Potential transpiration (mm) of layer k at a cell for the night part
    // (part 0) or the day part (part 1) of the step; see penmon.h.
    virtual double PenmanMonteith(int32_t k, int32_t row, int32_t col, int32_t part,
                                  double& soilEvaporation, double T, double fraction,
                                  double& interceptionEvaporation, double& raTop,
                                  double& restNight, double& restDay, double S, double RSnet,
                                  double laiAbove);
    // Binds "soil_storage" and "available_soil_moisture" for ComputeRealET.
    virtual void LinkSoilMoistureGrids();
    virtual void SetSolidSnowStorageGrid(double** grid);
    virtual void SetRadiationCorrectionGrid(double** grid);
    virtual void ComputePotentialET(int64_t h, int64_t d, int64_t m, int64_t y);
    virtual void ComputeSnowEvaporation(int64_t h, int64_t d, int64_t m, int64_t y);
    // Real transpiration and soil evaporation from the relative soil storage,
    // without the soil model.
    virtual void ComputeRealET(int64_t h, int64_t d, int64_t m, int64_t y);
    virtual void StartRealETStep(int64_t h, int64_t d, int64_t m, int64_t y);
    virtual void RealETSubStep(int64_t h, int64_t d, int64_t m, int64_t y);
    virtual void FinishRealETStep(int64_t h, int64_t d, int64_t m, int64_t y);
    virtual void ReadLakeModel(const char* lakeSection);
    // The section "[evapotranspiration_model]" of the storage content file
    // (etpstore.cpp): the sunshine bookkeeping a step hands to the next
    // (the mean relative sunshine of every cell, the daylight flag and the
    // daylight steps of the day), so that a restarted run goes on as one
    // run would.  Read mode and file name are the soil model's (without a
    // soil model those of the parts' own file); a file
    // without the section (written before it existed) leaves the start
    // values with a warning.
    void ReadStorageSection(const char* fileName, int32_t readMode);
    // Writes the section, appended when an earlier part of this run wrote
    // the file; nothing when the run holds no such state.
    // True when the section was written.
    bool WriteStorageSection(bool append);
    // The file the section is written to; empty: none.
    const std::string& StorageFileName() const { return storageFileName; }
    // Whether a step hands sunshine to the next: steps split into day and
    // night, or daily steps where the sun may not rise for a whole day.
    bool CarriesSunshine() const;
    // Whether a step starts from the land-use grid "albedo" as the step
    // before left it (Penman-Monteith and Wendling; the snow model puts the
    // albedo of its cover there).
    bool ReadsAlbedo() const { return controlSwitch != 0 && Albedo != nullptr; }
    virtual void SetSnowMethod(int32_t snowMethod);

    // The parallel cell loop of the potential-evapotranspiration step over
    // the rows of the row band, with n daylight sub-intervals.
    void PotentialETRows(int n);

    // ---- members read from the section ----
    int32_t Method = 0;
    double PEC[14] = {0};
    double fh[14] = {0};
    double fk = 0;
    double RadiationCoefficients[4] = {0};
    double CS[4] = {0};
    double TransmissivityCoefficients[2] = {0};
    double AmplitudeHeightScale = 0;
    // The line of the control file that gives it (0: not known), for the
    // check that follows the whole section.
    int64_t AmplitudeHeightScaleLine = 0;
    double MonthlyAmplitudes[14] = {0};
    double amplitude_fraction_day = 0;
    double amplitude_fraction_night = 0;
    double AmplitudeAnnualVariation = 0;

    // ---- derived or wired at set-up ----
    int32_t Layers = 1;
    double SunshineThreshold = 0;
    int32_t AvailabilityMask = 0;
    int32_t NetRadiationGiven = 0;
    int32_t LakeSwitch = 0;
    int32_t LakeInitMethod = 0;
    double Albedo_OpenWater = 0;
    double z0_OpenWater = 0;
    double OpenWaterLAI = 0, OpenWaterVCF = 0, OpenWaterRsc = 0;
    int32_t SnowMethod = 0;
    double** SolidSnowStorage = nullptr;     // wired, snow model's grid
    double** RadiationCorrection = nullptr;  // wired, radiation correction's factor
    double** GlacierFraction = nullptr;
    double** LakeCodes = nullptr;
    double** PondingStorage = nullptr;
    double** HruGrid = nullptr;              // "HydrologicResponseUnits"
    double** MasterHruGrid = nullptr;        // "MasterHydrologicResponseUnits"
    std::vector<int32_t> HruMasterRow, HruMasterCol;   // per unit number
    bool GlacierSnowGridsPending = true;     // one-shot binding of the glacier snow grids
    // Each thread's saved demands of a cell (0: soil evaporation, 1..Layers).
    ThreadWorkspaces<std::vector<double>> snowDemands;
    double** GlacierSnowEvaporation = nullptr;   // "SnowEvaporation_onGlacier"
    double** GlacierSnowStorage = nullptr;       // "SolidSnowStorage_onGlacier"
    double** InterceptionEvaporation = nullptr;  // "interception_evaporation0"
    int32_t InterceptionGridBound = 0;
    double** SoilStorage = nullptr;              // "soil_storage", relative fill
    double** SoilCapacity = nullptr;             // "available_soil_moisture", mm
    double RelativeSoilMoisture = 0;

    // input grids
    double** Temperature = nullptr;
    double** NightTemperature = nullptr;
    double** Elevation = nullptr;
    double** LanduseMultilayer = nullptr;    // "landuse" with more than one layer
    std::vector<double**> Landuse;           // "landuse" + k, k = 1..Layers
    double** WindSpeed = nullptr;
    std::vector<double**> LeafAreaIndex, VegetationCover, CanopyResistance,
        InterceptionResistance, RoughnessLength;   // per layer 1..Layers
    double** EvaporationResistance = nullptr;
    double** Albedo = nullptr;
    double** Radiation = nullptr;
    double** Sunshine = nullptr;
    double** VaporPressure = nullptr;
    double** Humidity = nullptr;
    double** AirPressure = nullptr;

    // output grids, per layer 0..Layers and single
    std::vector<OutputGrid> PotTranspiration, RealTranspiration, PotInterception;
    // the statistics' sums over the cells, one statistic per thread
    ZoneSumsByStatistic zoneSums;
    OutputGrid PotEvaporation, RealEvaporation, SnowEvaporation, CorrectedRadiation,
        Cloudiness, SSDTemp;

    // ---- step values (etpstep.cpp) ----
    double DayOfYear = 0;
    double SinElevation[kEtMaxSubIntervals + 1] = {0};
    double SubIntervalHours = 0;
    double Transmissivity = 0;
    double DayAmplitude = 0;
    double AnnualAmplitudeTerm = 0;
    int32_t DaylightSteps = 0;
    int32_t InDaylight = 0;
    // Stefan-Boltzmann constant times the step length in hours.
    double StefanBoltzmannStep = 0;

private:
    // set-up steps (etpetr.cpp)
    void ReadSection();
    void ReadMonthlyLine(double* table, const char* parameter, const char* method);
    void ReadNumberLine(double* values, int count, const char* what, const ValueRange& range);
    // Ends the set-up with code when one of the values read lies outside the
    // range (a non-finite value always does); the message names the section,
    // the value's place on its line and the value.
    void CheckNumbers(const double* values, int count, const char* what, const ValueRange& range,
                      int32_t code);
    void CheckCoefficients();
    void DetermineSunshineThreshold();
    void FindInputGrids();
    void RegisterOutputGrids();
    void MakeStatistic(OutputGrid& grid, char* fileName, int32_t statcode, int32_t precision,
                       const std::string& title, const char* partName);
    void FindResponseUnits();
    [[noreturn]] void Fail(int32_t code, const char* message);
    // Frees the module's grids, statistics and buffers; with releaseRecords
    // also their memory-grid records and the statistics' final rows.
    void ReleaseAll(bool releaseRecords);
    // The path buffers of the file and statistic names.
    std::array<char**, 14> NameBuffers() {
        return {&EtpGridName, &EtrGridName, &EipGridName, &EvapGridName, &EvarGridName,
                &EvrsGridName, &EtpStatName, &EtrStatName, &EipStatName, &EvapStatName,
                &EvarStatName, &EvrsStatName, &RgexStatName, &CloudStatName};
    }

    // step helpers (etpstep.cpp)
    void ReportProgress(const char* text, int64_t h, int64_t d, int64_t m, int64_t y);
    bool CellActive(int32_t r, int32_t c) const;
    bool IsOpenWater(int32_t r, int32_t c) const;
    // In HRU mode the cells that are no master take the demands of their
    // unit's master cell; after the potential step also its radiation, after
    // snow evaporation its snow values.
    void CopyFromMasterCells(bool snowValues);
    void AddPotentialStatistics();
    void UpdateDaylightBookkeeping();
    double GlacierShare(int32_t r, int32_t c) const;
    // Calls f(r, c) for every model cell of the row band, row by row: the
    // cells whose mean relative sunshine the day's bookkeeping keeps.
    template <class F>
    void ForEachStoredCell(F f) const {
        for (int32_t r = firstRow; r <= lastRow; r++)
            for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++)
                if (zoneGridData[r][c] != nodata) f(r, c);
    }

    // real evapotranspiration helpers (etpreal.cpp)
    void FinishRealETGrids(int64_t h, int64_t d, int64_t m, int64_t y);

    // names read from the section (layer 0; layer k derived)
    char* EtpGridName = nullptr;
    char* EtrGridName = nullptr;
    char* EipGridName = nullptr;
    char* EvapGridName = nullptr;
    char* EvarGridName = nullptr;
    char* EvrsGridName = nullptr;
    char* EtpStatName = nullptr;
    char* EtrStatName = nullptr;
    char* EipStatName = nullptr;
    char* EvapStatName = nullptr;
    char* EvarStatName = nullptr;
    char* EvrsStatName = nullptr;
    char* RgexStatName = nullptr;
    char* CloudStatName = nullptr;
    int32_t EtpWrite = 0, EtrWrite = 0, EipWrite = 0, EvapWrite = 0, EvarWrite = 0,
            EvrsWrite = 0;
    int32_t EtpStat = 0, EtrStat = 0, EipStat = 0, EvapStat = 0, EvarStat = 0, EvrsStat = 0,
            RgexStat = 0, CloudStat = 0;
    statregistryrecord* StatRegistry = nullptr;
    int32_t StatRegistryCount = 0;
    bool deleted = false;
    std::string storageFileName;   // empty: no storage content section
};
