#pragma once
// abflussmodellklasse: routing of the subbasin runoff through the channel
// network of the routing descriptions of "[routing_model]".  Works on the
// soil model's subbasins: every description names a target subbasin (TG) and
// what flows into its outlet in the same step (tributary channels OL, summed
// tributary groups SUMTRIB, inflows ZL); each becomes one routing element.
//
// The implementation is spread over several files by topic:
//   abfluss.cpp    construction: the section, its descriptions and the
//                  network checks, lakes, the observed-discharge table
//   abflrun.cpp    wiring, warm-up, the step, observed comparison, the
//                  saved state and the teardown
//   routirrig.cpp  the irrigation withdrawals of the step and the water
//                  available for irrigation passed downstream
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/ctlwords.h"
#include "frame/partargs.h"
#include "frame/teilmod.h"
#include "surface/routingtarget.h"
#include "routing/routdesc.h"
#include "routing/routelem.h"
#include "routing/routstat.h"
#include "routing/tsfile.h"

struct riverflowrecord;
struct irrigationwithdrawal;

// Codes of the routing model's set-up.
constexpr int32_t kCodeRoutingEof = 38;
constexpr int32_t kCodeRoutingLineTooLong = 40;
constexpr int32_t kCodeRoutingSubbasin = 41;
constexpr int32_t kCodeRoutingInflow = 42;
constexpr int32_t kCodeNoRunoffInput = 43;
constexpr int32_t kCodeObservedTable = 203;
constexpr int32_t kCodeTransferTwice = 300;
constexpr int32_t kCodeTransferSameTarget = 301;
constexpr int32_t kCodeInflowUnlinked = 302;
constexpr int32_t kCodeAbstractionUnlinked = 303;

// Longest line of a routing description.
constexpr int32_t kRoutingLineChars = 1200;
// Most subbasins joined to the first one of a SUMTRIB entry.
constexpr int32_t kMaxJoinedSubbasins = 9;
// Observed values kept around the current step: lags -10..+10.
constexpr int32_t kLagCount = 21;
constexpr int32_t kLagZero = 10;
// Row buffer of the observed-discharge table, bytes.
constexpr int64_t kObservedTableBytes = 1000000;
// observedEndCount from which the comparison has stopped.
constexpr int32_t kObservedEnded = 10;

class abflussmodellklasse : public teilmodellklasse {
public:
    // In place of the zone table the soil model's subbasin table; the start
    // date is the reference date; the tracer list follows the multilayer
    // land-use table; the soil model's readgrid and the end date of the
    // simulation period (which closes the check of the observed discharges'
    // dates) come last.  Never throws: a failure leaves its code in error.
    abflussmodellklasse(FLUMO_PART_PARAMS_HEAD, int32_t tracerCount, tracer_info_table tracerTable,
                        FLUMO_PART_PARAMS_TAIL, int32_t readgrid, const CalendarDate& periodEnd);

    // When initialised creates the storage content file anew with
    // "[routing_model]"; frees the routing.
    void DeleteModule() override;
    void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                     statregistryrecord* registry, int32_t registryCount) override;
    void ClearTracers() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    // The runoff is routed with the routing's own time step: it must be the
    // time step of the part that produces the runoff (checked in the wiring).
    void CheckRunoffTimeStep(double producerMinutes, const char* producerName);
    void SetRunoffInput(double** qg);
    void InitLakeGrids(bool interceptionFirst);
    void RouteInitDischarges();
    void SetIrrigationTable(irrigationwithdrawal* withdrawals);
    void SetRiverflowTable(riverflowrecord* table);
    void ReadStorageSection(const char* storageFileName, int32_t readgrid);
    double** GetMaxIrrig();
    double** GetMaxIrrigFromReservoirs();
    // Per subbasin 1..N the withdrawals that the rivers and reservoirs
    // could not give since the caller last collected them (and set them to
    // 0), mm over the subbasin; null while routing is off.
    double* GetIrrigationShortfall();
    routingtarget* GetRoutingTarget();
    // The area shares of the subbasins ([0] the total area in km²).
    double* GetAbfrel();
    void SetOutputUnit(int32_t unit) { outputUnit = unit; }
    void FlushOutputs();
    void ReadLakeModel(const char* sectionHeader);
    void WriteStorageSection();
    // Name of the storage content file the routing writes its section to.
    std::string StorageFileWritten() const;
    // The routed discharge of subbasin i in the output unit.
    // The routed discharge of subbasin i in the unit of the statistic and
    // of the observed table, and that unit per mm of the subbasin's water.
    double RoutedDischarge(int32_t i) const;
    double DischargePerWater(int32_t i) const;

    // ---- settings of "[routing_model]" ----
    double minSpecDischarge = 0, maxSpecDischarge = 0, wqIntervals = 0;
    int32_t timeSubIntervals = 0;
    std::string dischargeStatName;
    int32_t dischargeStatCode = 0;
    std::string observedFileName;
    std::vector<int32_t> observedColumn;  // 1..N
    int32_t efficiencyOffset = 0;
    int32_t outputUnit = 0;
    int32_t lakeSwitch = 0;
    int32_t readStateFlag = 0;
    int32_t descriptorCount = 0;

    // ---- the network ----
    int32_t descriptionCount = 0;                // n
    routingcounts totals;                        // over the whole section
    std::vector<routingclass*> routingElements;  // 1..n, owned
    std::vector<int32_t> memberList;
    // The routing description that gave each inflow number 1..Z (0 none yet).
    std::vector<int32_t> inflowDescription;
    std::vector<double> abfrelRows[2];
    double* abfrel[2] = {nullptr, nullptr};
    std::vector<int32_t> targetRows[3];
    routingtarget target{nullptr, nullptr, nullptr};
    std::vector<std::vector<double>> maxirrigRows, maxirrigFromReservoirsRows;
    std::vector<double*> maxirrig, maxirrigFromReservoirs;

    // ---- observed discharges ----
    std::unique_ptr<cTimeSeriesFile> observedTable;
    CalendarDate periodEnd;   // the last date of the simulation period
    int32_t observedYear = 0, observedMonth = 0, observedDay = 0, observedHour = 0;
    int32_t observedEndCount = kObservedEnded;
    int32_t efficiencyStepCount = 0;
    std::vector<std::vector<double>> observedWindow;  // 21 x C+1, empty without a table
    // Date key of the row in each window entry; -1 where there is no row.
    std::vector<int64_t> observedKeys;
    bool observedExhausted = false;
    efficiencysums linearSums, logSums;

    // ---- flows, statistics, state ----
    routingflows flows;
    double** runoffInput = nullptr;  // Qg, not owned
    std::unique_ptr<routstatistic> dischargeStat;
    std::vector<zonestatrecord> dischargeZones;
    zonestatrecord* dischargeZonePointer = nullptr;
    char dischargeStatPath[kPathBufferSize] = {0};
    int64_t observedRegistrySlot = -1;
    std::string storageFileName;
    bool hasStorageFileName = false;
    irrigationwithdrawal* withdrawals = nullptr;  // irrigation's, not owned
    irrigationdemand irrigationDemand;            // of the step, from the withdrawals
    riverflowrecord* riverflowTable = nullptr;    // the soil model's, not owned
    int32_t warmUpCount = 0;

    // ---- lakes ----
    int32_t precOnLakesRecord = 0;
    double** PrecOnLakes = nullptr;
    // "lake_overflow": nodata off the routed lakes; on their cells the
    // soil model's pond overflow of the step (mm), which the lake's balance
    // takes and sets back to 0.
    int32_t lakeOverflowRecord = 0;
    double** LakeOverflow = nullptr;
    std::vector<int64_t> lakeCellsPerProcess;
    int32_t lakeCodesRecord = 0, waterInputRecord = 0;

    routingsetup shared;

private:
    void Configure();
    void ReadHead();
    void CountDescriptions();
    long descriptionsStart = -1;   // position of the first description line
    // Refuses a description after the line that ended them (endText, of the
    // kind endKind, the control file's line endLine), up to the next section.
    void CheckDescriptionsEnd(const std::string& endText, ListLine endKind, int64_t endLine);
    // Refuses a description line that holds TG after another entry.
    void CheckTargetEntry(const DescriptionEntries& read, const std::string& line);
    void ReadDescriptions();
    void ReadDescription(int32_t k, routingdescription& text);
    void ReadTributaries(int32_t k, routingdescription& text, int32_t& ordinal);
    void ReadSummedTributaries(int32_t k, routingdescription& text, int32_t& ordinal);
    void ReadInflows(int32_t k, routingdescription& text, int32_t& ordinal);
    void ReadChannelValues(int32_t k, routingdescription& text, const char* keyword, int32_t code,
                           double values[10]);
    void CheckNetwork();
    // Links every internal abstraction to the internal inflow of its number.
    void LinkInternalTransfers();
    void OpenObservedTable();
    void ReadOutputUnit();
    void RegisterPrecOnLakes();
    // A grid of the model's size, every value `fill`, registered under
    // `name` in the memory-grid table; returns its record.
    int32_t RegisterLakeGrid(const char* name, double fill, double**& grid);
    void CreateDischargeStatistic();
    void AllocateFlows();
    // Fills the newest window entry from the table's current row and
    // advances the table.
    void FillObservedEntry(int32_t k);
    void CompareWithObserved(int64_t h, int64_t d, int64_t m, int64_t y);
    // The step's withdrawals per subbasin, split into the reservoirs' and
    // the river's part; clears maxirrig.
    void PrepareIrrigationDemand();
    // Adds what every subbasin's river gave to irrigation to maxirrig of
    // every subbasin downstream of it.
    void PassIrrigationDownstream();
    void CopyRunoffIntoFlows();
    void CopyFlowsIntoSubIntervals();
    // The next line of the control file and what it is to the list of
    // descriptions (ListLine::End at the end of the file); a line longer than
    // kRoutingLineChars - 1 characters ends the run.
    ListLine ReadDescriptionLine(std::string& line);
    // Index 1..N of a subbasin code, 0 when the code is no subbasin.
    int32_t SubbasinIndex(int64_t code) const;
    [[noreturn]] void DescriptionError(int32_t k, const std::string& what, int32_t code);
    void CheckTributary(int32_t k, int32_t ordinal, int64_t code, bool summed);

    struct tracerstatistic {
        std::vector<zonestatrecord> zones;
        zonestatrecord* zonePointer = nullptr;
        std::unique_ptr<zonalstatistic> statistic;
        char fileName[kPathBufferSize] = {0};
    };
    std::vector<std::unique_ptr<tracerstatistic>> tracerStatistics;  // 1..T
    statregistryrecord* registry = nullptr;
    int32_t registryCount = 0;
    int32_t tracerCountArg = 0;
    tracer_info_table tracerTableArg = nullptr;
};
