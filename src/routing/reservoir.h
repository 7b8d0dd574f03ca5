#pragma once
// SP_class: a reservoir at the outlet of a routing element.  Every step it
// receives the element's routed outflow, gives water to irrigation and to
// the element's abstractions, and releases what its operation rules decide,
// simulated in sub-steps of dTmin seconds; the release becomes the element's
// outlet flow.  It carries the tracers of the model (decay and mixing with
// the inflow) and writes one balance row per step to a file of its own.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/datedtotal.h"
#include "frame/tracerops.h"
#include "routing/lakevol.h"
#include "routing/resrules.h"
#include "routing/routout.h"

class cDiagStream;
class routingdescription;
class AL_class;
struct routingflows;

// Codes of the reservoirs.
constexpr int32_t kCodeReservoirEntry = 35;
constexpr int32_t kCodeReservoirFile = 37;
constexpr int32_t kCodeLakeTop = 213;
constexpr int32_t kCodeLakeSubbasin = 224;
constexpr int32_t kCodeLakeTableFile = 225;
constexpr int32_t kCodeLakeTableFlat = 226;

struct columnrange;

// The grids of the lake cells, bound by the routing element when lake
// modelling is on; each [row 1..rows][column 1..columns].
struct lakegrids {
    double** codes = nullptr;          // "lake_codes"
    double** maxPonding = nullptr;     // "max_ponding_storage", mm
    double** ponding = nullptr;        // "ponding_storage" (or "_top"), mm
    double** zones = nullptr;          // "zonegrid_soilmodel"
    double** elevation = nullptr;      // "[elevation_model]", m
    double** transpiration = nullptr;  // "real_transpiration0", mm
    double** qDownExt = nullptr;       // "q_downext" (optional), m/s
    double** baseflow = nullptr;       // "baseflow" (optional), mm
    double** precipitation = nullptr;  // "PrecOnLakes", mm
    double** overflow = nullptr;       // "lake_overflow" (optional), mm
    std::vector<double***> tracers;    // 1..T: "concstor_tracer_%d_unsatzon_model", level 0
    int32_t rows = 0, columns = 0;
    double cellSize = 0, nodata = 0;
    const columnrange* validColumns = nullptr;
    const int32_t* indexOfCode = nullptr;
    int32_t largestCode = 0;
};

// Default length of a rule sub-step, s.
constexpr double kDefaultSubStepSeconds = 60;
// Volumes that a balance misses by less than this are rounding, not worth a
// warning.
constexpr double kLeastReportedM3 = 1.0;

// The nine balance terms of a step, each in m³, mm over the lake and m³/s.
enum balanceterm { kAbstr, kIrrig, kPrec, kQin, kQout, kQgw, kEtr, kDV, kErr, kBalanceTerms };
struct balancevalue {
    double m3 = 0, mm = 0, m3s = 0;
};

class SP_class {
public:
    void Init(cDiagStream* stream, tracer_info_table tracers, int32_t count, int32_t target,
              int32_t index, int32_t lakeFlag, double minutes, const char* outputDir);
    // Reads the entry behind "SP number"; throws 35.
    void ReadEntry(int32_t entryNumber, routingdescription& text);
    // Refuses the entry with code 17, naming the description and what.
    [[noreturn]] void RefuseEntry(const routingdescription& text, const std::string& what) const;
    // Creates the balance file with its three header lines; throws 37.
    void WriteHeader();
    // The rule section "[abstraction_rule_reservoir_%d]"; throws 34 or 17.
    // controlFilePath: the path of the open control file, for the messages
    void ReadRuleSection(std::FILE* controlFile, const char* controlFilePath = nullptr);
    // Outflow of the step in m³/s by the rules, simulated in sub-steps of
    // dTmin; sets the flow of every abstraction that draws on the reservoir
    // by rule.
    double EvaluateRules(const routingflows& flows, std::vector<AL_class>& abstractions, int32_t y,
                         int32_t m, int32_t d, int32_t h, double Q_in);
    // Release in m³/s over one sub-step of length seconds of a reservoir that
    // is no lake and whose table is keyed by the volume: w is the volume it
    // would hold with the sub-step's inflow and no release, share the part
    // of the sub-step the rule operates.  Below its top it fills at its
    // inflow less the rule's release; only what would stand above the top
    // spills.
    double ReservoirRelease(const rulecolumn& c, double share, double w, double length) const;
    // The balance of one step: inflow Z0 m³/s, irrigation and abstraction
    // volumes in m³ (irrigation gets at most what is stored).
    void Balance(const routingflows& flows, std::vector<AL_class>& abstractions, double Z0,
                 double V_irr, double V_abs, int32_t y, int32_t m, int32_t d, int32_t h);
    void BufferOutputLine(int64_t y, int64_t m, int64_t d, int64_t h);
    void FlushOutput(int32_t flag);
    static double MixConcentration(double c1, double c2, double x1, double x2);
    // Water level of a volume; 0 for a reservoir that is no lake.
    double LevelFromVolume(double V) const;
    double VolumeFromLevel(double h) const;
    // Volume of a lake at its full level, the common top of its cells
    // (elevation plus largest ponding), m³.
    double FullVolume() const;

    // ---- lakes (lake flag on) ----
    // Lake box, checks of the cells and the level-volume table with its
    // file; throws 213, 224, 225, 226.
    void InitLake();
    // Volume and concentrations the lake cells hold now.
    void LakeStateFromCells(std::vector<double>& out) const;
    // Volume the soil model ran over the largest ponding of the lake's cells
    // since the last step, m³; sets their overflow back to 0.
    double TakeOverflow();
    // What the abstractions of the step may take, m³: the volume after the
    // last step, or less when the lake's cells have lost water since (the
    // balance could not take more from them).
    double VolumeForAbstractions() const;
    // One flat level of volume V over the lake cells, with the reservoir's
    // concentrations.
    void LakeLevelToCells(double V);
    // Volume and concentrations from the level of the first wet cell.
    void LakeStateFromLevel();
    lakegrids cells;
    lakelevelvolume table;
    int32_t box[4] = {0, 0, 0, 0};  // first column, first row, last column, last row

    cDiagStream* diag = nullptr;
    tracer_info_table tracerTable = nullptr;
    int32_t T = 0;
    int32_t lake = 0;
    int32_t date[4] = {0, 0, 0, 0};
    std::vector<double> S;         // [0] volume m³, [1..T] concentrations
    std::vector<double> previous;  // S before the step
    double outflow = 0;            // m³/s
    ruletable rules;
    double area = 0;  // lake area m²
    balancevalue terms[kBalanceTerms];
    double dTmin = kDefaultSubStepSeconds;
    double dt = 0;  // minutes
    // Hours from a step's stamp to its end, the model's min_to_int_end / 60:
    // the rules operate in the hours the step covers in real time.
    double stepShift = 0;
    int32_t number = 0;
    int32_t targetCode = 0;
    int32_t targetIndex = 0;  // column of the target in the flow arrays
    std::string outputDirectory;
    outputrows output;
    // Irrigation demand that found no water in the reservoir, m³ over the run.
    double irrigationDeficit = 0;
    // The same for the warning at the end: the steps short by a cubic metre
    // or more, with their dates.
    DatedTotal irrigationShortSteps{kLeastReportedM3};
    // One WARNING when irrigation asked for more than the reservoir held.
    void ReportIrrigationDeficit() const;
};
