#pragma once
// ModellApplication: the model of one control file.  init builds every part
// in a fixed order and wires them, run drives the time-step loop (with the
// Ctrl-C dialogue, the temperature pre-SpinUp, the SpinUp repetitions and the
// file handshake with a coupled program), ClearMemory flushes and tears every
// part down.
//
#include <cstdint>
#include <string>
#include <vector>

#include "frame/memhand.h"
#include "frame/sigctl.h"
#include "frame/stateset.h"

class cDiagStream;
struct memorygrid;
struct statregistryrecord;
struct zonerecord;
struct columnrange;
struct centroidrecord;
struct processlist;
struct HRU;
struct irrigation_rule;
struct tracer_info;
class landuse_class;
class soil_class;
class multilayer_landuse_class;
class defaultini;
class tracer_ini_class;
class meteointerpol;
class precicorrclass;
class RegionalSuperposition;
class expokorrklasse;
class verdunstungsmodellklasse;
class schneemodellklasse;
class interzeptionsmodellklasse;
class siltingupclass;
class unsatzonmodellklasse;
class surfaceroutingclass;
class irrigationclass;
class gwflowclass;
class abflussmodellklasse;
class SpecialOutputClass;
class teilmodellklasse;

// Records of the memory-grid table and of the statistics registry.
constexpr int32_t kAppMemoryGridRecords = 1001;
constexpr int32_t kAppStatRegistryCount = 200;
// Bytes of the control-file path buffers.
constexpr int32_t kAppPathBufferBytes = 1201;
// Date of every step of a run without meteorological input.
constexpr int64_t kNoInputDate = -9999;
// Run result after the Ctrl-C choice 1; exit status after choice 2.
constexpr int32_t kCtrlCEndAfterStep = 99;
constexpr int32_t kCtrlCEndNow = 98;
// Codes of the application.
constexpr int32_t kNoMemoryGridTableCode = 81;
constexpr int32_t kNoFreeInputGridCode = 12;
constexpr int32_t kPreSpinUpInputCode = 1035;
constexpr int32_t kSemaphoreWriteCode = 1002;
// Part constructors report other exceptions with these codes.
constexpr int32_t kPartOtherFailureCode = 103;
constexpr int32_t kPointOutputOtherFailureCode = 104;
// Model variant handed to the set-up object.
constexpr int32_t kModelVariant = 2;
// Temporary name of the semaphore file written for the coupled program.
constexpr const char* kTemporarySemaphoreFile = "Flumo_KPX_temporary_semaphore.file";

// How the writers of the storage content file open it at shutdown: the first
// part that writes its section in this run creates the file anew, every later
// one appends, so a run never appends to a file left by an earlier run.
// Write order: routing, soil model, surface routing, snow.
struct StorageFileModes {
    bool soilAppends = false;
    bool surfaceAppends = false;
    bool snowAppends = false;
};
StorageFileModes StorageFileOrder(bool routingWrites, bool soilWrites, bool surfaceWrites);

class ModellApplication : public memory_handling, public RunSignalTarget {
public:
    ModellApplication() = default;

    // Builds the model from the control file at argv[position]; every failure
    // is thrown as an int code.
    void init(cDiagStream* diagStream, int argc, char** argv, int position);

    // Runs the time-step loop; returns ctrlCRequest when the loop ends: 0,
    // 99 after the Ctrl-C choice 1, 1 for a request not yet answered; or the
    // termination status (143, 129) when SIGTERM or SIGHUP ended the run.
    int run();
    // Flushes every buffer and tears every part down.
    void ClearMemory();
    // Waits the given number of processor-clock ticks (as wall-clock time,
    // sleeping); returns the processor clock at the end.
    int64_t DelayTicks(int64_t ticks);
    // Waits until path can be opened, polling every ticks; returns 1, or 0
    // when a termination signal ends the wait.
    int WaitForFile(const char* path, int64_t ticks);
    void PreSpinUp();
    // Writes content into the temporary semaphore file and renames it to
    // fileName; a failure is reported and thrown (code 1002).
    void WriteSemaphoreFile(const char* fileName, const char* content);


    // ---- state of the loop ----
    int16_t endOfData = 0;
    char couplingMode = 'I';
    int64_t couplingHour = -1, couplingDay = -1, couplingMonth = -1, couplingYear = -1;
    int64_t hour = 0, day = 0, month = 0, year = 0;
    // A termination signal ends this run (its current step is the last one).
    bool terminating = false;
    // Month of the step before, for the monthly writing of the tables; 0
    // before the first step.
    int64_t monthOfStepBefore = 0;
    // the last step computed in full: the step the end state belongs to
    StateStep stepDone;

    // ---- model-wide settings from the set-up object ----
    char* controlFilePath = nullptr;   // owned, kAppPathBufferBytes
    char* controlFileCopy = nullptr;   // owned, kAppPathBufferBytes
    int32_t reportInterval = 0;
    int32_t searchWarnings = 0;
    int32_t routedDischargeUnit = 0;
    double min_to_int_end = 0;
    int32_t meteoInputCount = 0;
    double latitude = 0, longitude = 0, referenceMeridian = 0, timeShift = 0;
    char** meteoNames = nullptr;       // owned with its texts, entries 1..n
    int32_t outputListCount = 0;
    int32_t* outputList = nullptr;     // owned
    int32_t standardGridCount = 0;
    int32_t* zoneIndexOfCode = nullptr;
    zonerecord* zoneRecords = nullptr;
    columnrange* validColumns = nullptr;
    int32_t zoneCount = 0, largestZoneCode = 0;
    centroidrecord* regionCentroids = nullptr;
    int32_t regionCount = 0, largestRegionCode = 0;
    int32_t* regionRankOfCode = nullptr;
    int32_t ncols = 0, nrows = 0, firstRow = 0, lastRow = 0;
    double xllcorner = 0, yllcorner = 0, cellsize = 0, nodata = 0;
    int64_t startHour = 0, startDay = 0, startMonth = 0, startYear = 0;
    int64_t endHour = 0, endDay = 0, endMonth = 0, endYear = 0;
    landuse_class* landuseTable = nullptr;
    soil_class* soilTable = nullptr;
    irrigation_rule* irrigationTable = nullptr;
    multilayer_landuse_class* multilayerTable = nullptr;
    bool WriteAsciiGrids = false, WriteDoubleGrids = false;
    const char* InitialStateDirectory = nullptr;
    const char* DefaultOutputDirectory = nullptr;
    uint64_t* decompCellCounts = nullptr;   // owned
    processlist* decompList1 = nullptr;      // owned
    processlist* decompList2 = nullptr;      // owned

    // ---- SpinUp ----
    int32_t spinUpSwitch = 0;
    int32_t doTemperaturePreSpinUp = 0;
    int32_t repeatCnt = 0;
    HRU* hruList = nullptr;   // owned records 0..hruCount-1, entry 0 a placeholder
    int32_t hruCount = 0;

    // ---- tracers and interception ----
    int32_t tracerCount = 0;
    tracer_info* tracerInfoTable = nullptr;
    int32_t interceptionMethod = 0;
    bool interceptionFirst = false;

    // ---- tables ----
    memorygrid* memoryGrids = nullptr;            // owned
    statregistryrecord* statRegistry = nullptr;   // owned
    int32_t statRegistryCount = 0;
    int32_t inputGridIndex = 0;

    // ---- the parts (owned) ----
    meteointerpol** inputs = nullptr;   // entries 1..meteoInputCount
    defaultini* settings = nullptr;
    tracer_ini_class* tracerList = nullptr;
    precicorrclass* precipitationCorrection = nullptr;
    RegionalSuperposition* superposition = nullptr;
    expokorrklasse* radiationCorrection = nullptr;
    verdunstungsmodellklasse* evapotranspiration = nullptr;
    schneemodellklasse* snow = nullptr;
    interzeptionsmodellklasse* interception = nullptr;
    siltingupclass* siltingUp = nullptr;
    unsatzonmodellklasse* soilModel = nullptr;
    surfaceroutingclass* surfaceRouting = nullptr;
    irrigationclass* irrigation = nullptr;
    gwflowclass* groundwaterFlow = nullptr;
    abflussmodellklasse* routing = nullptr;
    SpecialOutputClass* pointOutput = nullptr;

private:
    // ---- set-up steps ----
    void AllocateTables();
    void BuildSettings(int32_t& error);
    void BuildInputs();
    void BuildMeteoParts();
    void BuildSurfaceParts();
    void BuildSoilAndRoutingParts(int argc, char** argv);
    void InitPartTracers();
    void WireRunoffAndRouting();
    void CollectFpeFlags();
    // The model's time step in minutes, told to every input; 0 when no part
    // gives one.
    int32_t TellInputsTheModelStep();
    // The switch and time step of a part as the control file gives them:
    // its name (that of its section), whether it is on, its step in minutes
    // and the line of the step (0 when not known).
    struct PartStep {
        std::string name;
        bool on;
        int32_t minutes;
        int64_t line;
    };
    // Ends the run (17) when a part that is on has another step than the
    // model's: that of the soil model (parts[soil]) when it is on, else
    // that of the first part that is on.  Returns the model's step, 0 when
    // no part is on.
    int32_t RefuseStepsApart(const std::vector<PartStep>& parts, size_t soil);
    // The same check on the sections, before any part is built: a part
    // built with another step than the model's would fail on what that step
    // needs (a daily snow model looks for the night temperature) before
    // the steps were compared.  Sections whose switch or step cannot be
    // read are left to their part.
    void RefuseSectionStepsApart();
    // Ends the run when a daily step would end outside the day of its row.
    void RefuseDailyStepOutsideItsDay(int32_t stepMinutes);
    HRU* PartHruList() const;

    // ---- loop steps ----
    void CtrlCDialogue();
    int32_t ReadAnswer();
    // Writes every table and output buffer.  pastFailures: after a FATAL
    // that ends the run, a writer that fails too does not keep the others
    // from writing.
    void FlushAllBuffers(bool pastFailures = false);
    // False when a termination signal ended the wait for the coupled program.
    bool CouplingInput();
    void CouplingOutput();
    void InterpolateInputs();
    void RunProcessParts();
    void AdvanceInputs();
    void RepeatForSpinUp(int32_t& runNumber);
    // A termination signal received: makes the current step the last one of
    // the run, as the Ctrl-C choice 1 does, and reports it.
    void EndRunOnTermination();
    // Reports the end by the termination signal; whatEnds (": ..." or
    // " while ...") says when it came and which step was the last.
    void ReportTermination(const std::string& whatEnds);
    // The step date as "15.3.2012 24 h".
    std::string StepDateText() const;
    // At the first step of a new model month: writes every table and output
    // buffer, so that a process killed outright loses at most one month.
    void WriteBuffersAtNewMonth();
    // The current step becomes the last one of the period for every part.
    void EndPeriodAtCurrentStep();
    void EndPeriodWhenDataEndEarly();
    void SetReferenceDateEverywhere(int64_t y, int64_t m, int64_t d, int64_t h);

    // ---- shutdown steps ----
    void FlushForShutdown();
    void DeleteInputs();
    void TearDownParts();
    void DeleteParts();
    void FreeOwnedTables();

};
