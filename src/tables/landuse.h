#pragma once
// landuse_class: one land use of "[landuse_table]" with the time courses of
// its vegetation parameters, the constants of the process models and the
// working values of the dynamic phenology.  The land-use table is an array of
// n+1 entries; entry 0 is a header whose code holds n.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/valuecheck.h"
#include "tables/interp.h"

class cDiagStream;
class modelobject;

// Size of the name buffer (one word of at most 199 characters).
constexpr int kLanduseNameSize = 200;
// Largest number of fix points of one entry (the evaluators keep their
// effective days in a buffer of this size on the stack).
constexpr int kMaxFixPoints = 366;
// Error code of every land-use table failure while reading.
constexpr int kLanduseTableError = 29;
// Error codes of the evaluators.
constexpr int kDateOutOfRange = 150;
constexpr int kFixPointDayOutOfRange = 152;
constexpr int kMonthOutOfRange = 154;

// Methods of an entry.
constexpr int kMethodSingleLine = 1;
constexpr int kMethodVariableDayCount = 2;
constexpr int kMethodDynamicPhenology1 = 3;
constexpr int kMethodDynamicPhenology2 = 4;
constexpr int kMethodDynamicPhenology3 = 5;
constexpr int kMethodDynamicPhenology4 = 6;

// Root-zone water content at which the drought factor of the dynamic
// phenology reaches 1: factor = (theta - HReduDry) / (150 - HReduDry).
constexpr double kDroughtReferenceTheta = 150.0;

// Methods 3 to 6: the dynamic-phenology methods.
inline bool IsDynamicPhenologyMethod(int method) {
    return method >= kMethodDynamicPhenology1 && method <= kMethodDynamicPhenology4;
}
// Methods 3, 4 and 6 place a start fix point on the cell's start day.
inline bool UsesStartFixPoint(int method) {
    return method == kMethodDynamicPhenology1 || method == kMethodDynamicPhenology2 ||
           method == kMethodDynamicPhenology4;
}

// Bits of parameter_mask, in the character order of useInternalParameters.
constexpr int kMaskZ0 = 0x80;
constexpr int kMaskRootDepth = 0x40;
constexpr int kMaskVCF = 0x20;
constexpr int kMaskLAI = 0x10;
constexpr int kMaskRsInterception = 0x08;
constexpr int kMaskRsc = 0x04;
constexpr int kMaskRsEvaporation = 0x02;
constexpr int kMaskAlbedo = 0x01;

// A failure of an evaluation: its int code and the message that goes with it
// (empty for codes without message).  Filled by the non-throwing evaluation
// so that parallel loops can collect it and report it on the calling thread.
struct LanduseEvalError {
    int code = 0;
    std::vector<std::string> messages;
};


// What the time courses of one cell and layer share on one day: the day,
// the cell's per-cell start times with the interval that holds the day, or
// its effective fix-point days with that interval.  landuse_class::
// PrepareCellDay fills the first part; the fix-point days are worked out
// when the first course needs them and then serve every other parameter and
// vegetation-period test of the cell on that day.  A failure of the
// fix-point days is kept and raised by every course that needs them.
struct LanduseCellDay {
    int d = 0;                    // day of the year
    int layer = 0, row = 0, col = 0;
    double z = 0;                 // altitude
    bool startTimes = false;      // the per-cell start times q apply
    const double* q = nullptr;
    int startInterval = 0;        // next start time not yet passed
    enum class Days { NotYet, Ready, Failed } days = Days::NotYet;
    LanduseEvalError fault;       // why the fix-point days failed
    int interval = 0;             // fix-point interval of the day, 1 after the last point
    int day = 0;                  // the day, counted from the year end after the last point
    int eff[kMaxFixPoints + 1];   // effective fix-point days 0..n
};

// The parameters that follow a fix-point time course.
enum class LanduseParameter {
    Rsc, RsInterception, RsEvaporation, Z0, LAI, VCF, RootDepth, Albedo, StemDiameter,
    ResidueCoverage
};

class landuse_class {
public:
    landuse_class();
    explicit landuse_class(int32_t code);
    ~landuse_class();
    landuse_class(const landuse_class&) = delete;
    landuse_class& operator=(const landuse_class&) = delete;

    // ---- reading (landuse.cpp) ----
    // The readers of one entry: table names the section (and file) for the
    // messages of values that are not numbers, index is the entry's place in
    // the table (named until its code is read).
    static void ReadLanduseLine(landuse_class& entry, cDiagStream* diag, const ValueSource& table,
                                int index, const std::string& line, int32_t modelVariant);
    static void ReadLanduseEntry(landuse_class& entry, cDiagStream* diag, const ValueSource& table,
                                 int index, const std::string& text, const char* methodName);
    static void ReadJulDays(landuse_class& entry, cDiagStream* diag, const ValueSource& table,
                            const std::string& text);
    // Ends the reading (code 29) when a value of the entry is one no land
    // use can have: a number that is not finite, an albedo or covered
    // fraction outside 0..1, a negative resistance, leaf area index,
    // roughness length or root depth; table names the control file, the
    // entry's line and the section.
    static void RefuseImpossibleValues(const landuse_class& entry, cDiagStream* diag,
                                       const ValueSource& table);
    static void ReadSoilTillage(landuse_class& entry, cDiagStream* diag, const ValueSource& table,
                                const std::string& text);
    static void ReadFixPointValues(landuse_class& entry, cDiagStream* diag,
                                   const ValueSource& table, const std::string& text,
                                   const char* key, double* target, int count);

    // ---- plain accessors ----
    const char* GetName() const { return name; }
    int32_t GetCode() const { return code; }
    void SetCode(int32_t c) { code = c; }
    double GetRootDist() const { return RootDist; }
    double GetHReduDry() const { return HReduDry; }
    double GetTReduWet() const { return TReduWet; }
    double GetLimitReduWet() const { return LimitReduWet; }
    double GetIntercepCap() const { return IntercepCap; }
    void GetSoilTillageDays(int32_t& count, const int32_t*& days) const {
        count = SoilTillage_count;
        days = SoilTillage;
    }
    int32_t GetMethod() const { return method; }
    int32_t GetFixpointCount() const { return fixpoint_count; }
    int32_t GetTStart() const { return TStart; }
    void SetTStart(int32_t t) { TStart = t; }
    int32_t GetTStartIndex() const { return TStart_index; }
    bool GetTStartFixed() const { return TStart_fixed; }
    void SetTStartFixed(bool f) { TStart_fixed = f; }
    const int32_t* GetJulDaysList() const { return JulDays; }
    const double* GetAltDepList() const { return AltDep; }
    const double* GetForcingThresholdList() const { return ForcingThreshold; }
    int32_t GetJulDayAt(int i) const {
        return (i < 0 || i > fixpoint_count || !JulDays) ? -1 : JulDays[i];
    }
    double GetAltDepAt(int i) const {
        return (i < 0 || i > fixpoint_count || !AltDep) ? 0.0 : AltDep[i];
    }
    double GetForcingThresholdAt(int i) const {
        return (i < 0 || i > fixpoint_count || method != kMethodDynamicPhenology3 ||
                !ForcingThreshold) ? -1.0 : ForcingThreshold[i];
    }
    double GetForcingThreshold(int i) const { return GetForcingThresholdAt(i); }
    double GetStressFactorDynPhen() const { return StressFactorDynPhen; }
    double GetFStar() const { return FStar; }
    int32_t GetJDReset_TStart() const { return JDReset_TStart; }
    int32_t GetMaxStartJDforDP1() const { return maxStartJDforDP1; }
    int32_t GetDP1_t1_dorm() const { return DP1_t1_dorm; }
    double GetDP1_T_Bf() const { return DP1_T_Bf; }
    int32_t GetDP2_t1_dorm() const { return DP2_t1_dorm; }
    int32_t GetDP2_t0_dorm() const { return DP2_t0_dorm; }
    double GetDP2_T_Bf() const { return DP2_T_Bf; }
    double GetDP2_T_Bc() const { return DP2_T_Bc; }
    double GetDP2_Par_a() const { return DP2_Par_a; }
    double GetDP2_Par_b() const { return DP2_Par_b; }
    double GetDP2_Offset_1() const { return DP2_Offset_1; }
    double GetDP2_Offset_2() const { return DP2_Offset_2; }
    int32_t GetDP4_t0_dorm() const { return DP4_t0_dorm; }
    int32_t GetDP4_t1_dorm() const { return DP4_t1_dorm; }
    double GetDP4_T0() const { return DP4_T0; }
    double GetDP4_T1() const { return DP4_T1; }
    double GetDP4_Par_a() const { return DP4_Par_a; }
    double GetDP4_Par_b() const { return DP4_Par_b; }
    double GetDP4_T_xylstop() const { return DP4_T_xylstop; }
    int32_t GetDP4_t_xs1() const { return DP4_t_xs1; }
    int32_t GetDP4_SPSLF() const { return DP4_SPSLF; }
    int32_t GetParameterMask() const { return parameter_mask; }
    void SetParameterMask(int32_t m) { parameter_mask = m; }
    int32_t TestParameterMask(int32_t bits) const { return bits & parameter_mask; }
    std::string GetUseInternalParameters() const { return useInternalParameters; }
    int32_t GetStartVegetationPeriodForBalance() const { return StartVegetationPeriodForBalance; }
    int32_t GetStopVegetationPeriodForBalance() const { return StopVegetationPeriodForBalance; }
    int32_t GetJDVegetationReset() const { return JDVegetationResetForBalance; }
    void SetJDVegetationReset(int32_t d) { JDVegetationResetForBalance = d; }
    int32_t GetJDVegetationWrite() const { return JDVegetationWriteForBalance; }
    void SetJDVegetationWrite(int32_t d) { JDVegetationWriteForBalance = d; }
    void SetStartTimeStacks(double**** stacks, int32_t largestFixpointCount) {
        start_time_stacks = stacks;
        max_fixpoint_count = largestFixpointCount;
    }
    void SetStartDayGrids(double*** grids) { start_day_grids = grids; }
    void SetForcingThresholdGrids(double*** grids) { forcing_threshold_grids = grids; }
    void SetForcingSumGrids(double*** grids) { forcing_sum_grids = grids; }
    int32_t GetSR_cultivation() const { return SR_cultivation; }
    double GetSR_CropDistX() const { return SR_CropDistX; }
    double GetSR_CropDistY() const { return SR_CropDistY; }
    double GetSR_K_ST() const { return SR_K_ST; }
    double GetSR_C_WR() const { return SR_C_WR; }
    void GetSR_rough_coeff1(double& a, double& b, double& c) const;
    void GetSR_rough_coeff2(double& a, double& b, double& c) const;
    double GetNfFreezing() const { return nf_freezing; }
    double GetNfThawing() const { return nf_thawing; }

    // ---- time courses (lutimecourse.cpp) ----
    // Throwing forms: a failure writes its message to diag and throws the int
    // code.  Day-of-year forms take (diag, d, layer, row, col, altitude);
    // calendar forms (diag, day, month, year, layer, altitude, row, col).
    static int64_t DateToJulianDay(int64_t day, int64_t month, int64_t year);
    double RscByJulianDay(cDiagStream* diag, int d, int layer, int row, int col, double z) const;
    double RsInterceptionByJulianDay(cDiagStream* diag, int d, int layer, int row, int col,
                                     double z) const;
    double RsEvaporationByJulianDay(cDiagStream* diag, int d, int layer, int row, int col,
                                    double z) const;
    double Z0ByJulianDay(cDiagStream* diag, int d, int layer, int row, int col, double z) const;
    double LAIByJulianDay(cDiagStream* diag, int d, int layer, int row, int col, double z) const;
    double VCFByJulianDay(cDiagStream* diag, int d, int layer, int row, int col, double z) const;
    double RootDepthByJulianDay(cDiagStream* diag, int d, int layer, int row, int col,
                                double z) const;
    double AlbedoByJulianDay(cDiagStream* diag, int d, int layer, int row, int col,
                             double z) const;
    double StemDiameterByJulianDay(cDiagStream* diag, int d, int layer, int row, int col,
                                   double z) const;
    double ResidueCoverageByJulianDay(cDiagStream* diag, int d, int layer, int row, int col,
                                      double z) const;
    double NFactorByJulianDay(cDiagStream* diag, int d) const;
    int InVegetationPeriodByJulianDay(cDiagStream* diag, int d, int layer, int row, int col,
                                      double z) const;
    int EndOfVegetationPeriodByJulianDay(cDiagStream* diag, int d, int layer, int row, int col,
                                         double z) const;

    double GetRsc(cDiagStream* diag, int64_t day, int64_t month, int64_t year, int layer,
                  double z, int row, int col) const;
    double GetRsInterception(cDiagStream* diag, int64_t day, int64_t month, int64_t year,
                             int layer, double z, int row, int col) const;
    double GetRsEvaporation(cDiagStream* diag, int64_t day, int64_t month, int64_t year,
                            int layer, double z, int row, int col) const;
    double GetZ0(cDiagStream* diag, int64_t day, int64_t month, int64_t year, int layer, double z,
                 int row, int col) const;
    double GetLAI(cDiagStream* diag, int64_t day, int64_t month, int64_t year, int layer,
                  double z, int row, int col) const;
    double GetVCF(cDiagStream* diag, int64_t day, int64_t month, int64_t year, int layer,
                  double z, int row, int col) const;
    double GetRootDepth(cDiagStream* diag, int64_t day, int64_t month, int64_t year, int layer,
                        double z, int row, int col) const;
    double GetAlbedo(cDiagStream* diag, int64_t day, int64_t month, int64_t year, int layer,
                     double z, int row, int col) const;
    double GetStemDiameter(cDiagStream* diag, int64_t day, int64_t month, int64_t year,
                           int layer, double z, int row, int col) const;
    double GetResidueCoverage(cDiagStream* diag, int64_t day, int64_t month, int64_t year,
                              int layer, double z, int row, int col) const;
    double GetNFactor(cDiagStream* diag, int64_t day, int64_t month, int64_t year) const;
    int InVegetationPeriod(cDiagStream* diag, int64_t day, int64_t month, int64_t year,
                           int layer, double z, int row, int col) const;
    int EndOfVegetationPeriod(cDiagStream* diag, int64_t day, int64_t month, int64_t year,
                              int layer, double z, int row, int col) const;

    // Non-throwing forms for parallel loops: false on failure, with the code
    // and message in err; nothing is written anywhere else.
    bool EvaluateByJulianDay(LanduseParameter p, int d, int layer, int row, int col, double z,
                             double& value, LanduseEvalError& err) const;
    bool EvaluateByDate(LanduseParameter p, int64_t day, int64_t month, int64_t year, int layer,
                        double z, int row, int col, double& value, LanduseEvalError& err) const;

    // Shared evaluation of one cell and layer on day d: PrepareCellDay once,
    // then any number of parameters and vegetation-period tests.  The date
    // forms take the calendar date of day d (monthly courses need it).
    void PrepareCellDay(int d, int layer, int row, int col, double z, LanduseCellDay& cell) const;
    bool EvaluateOn(LanduseParameter p, LanduseCellDay& cell, double& value,
                    LanduseEvalError& err) const;
    bool EvaluateOnDate(LanduseParameter p, LanduseCellDay& cell, int64_t day, int64_t month,
                        int64_t year, double& value, LanduseEvalError& err) const;
    bool VegetationPeriodOn(bool endTest, LanduseCellDay& cell, int& result,
                            LanduseEvalError& err) const;
    // Throwing forms of the three above.
    double CellValue(cDiagStream* diag, LanduseParameter p, LanduseCellDay& cell) const;
    double CellValueByDate(cDiagStream* diag, LanduseParameter p, LanduseCellDay& cell,
                           int64_t day, int64_t month, int64_t year) const;
    int CellVegetationPeriod(cDiagStream* diag, bool endTest, LanduseCellDay& cell) const;

    // Effective fix-point days eff[0..n] of a cell (eff holds n+1 values);
    // false with err filled when a day leaves -1..366.
    bool ComputeFixPointDays(int s, double z, int* eff, LanduseEvalError& err) const;
    // Throwing wrappers of the two steps above.
    void ComputeFixPointDays(cDiagStream* diag, int s, double z, int* eff) const;
    int FindFixPointInterval(cDiagStream* diag, int d, int s, double z) const;
    // Sets TStart_fixed (methods 3, 4, 6) and, after maxStartJDforDP1, TStart.
    void CheckTStart(int64_t day, int64_t month, int64_t year);

    // ---- fields ----
    char name[kLanduseNameSize];
    int32_t code = 0;
    int32_t method = 0;
    int32_t fixpoint_count = 0;
    int32_t max_fixpoint_count = 0;
    int32_t StartVegetationPeriodForBalance = 0;
    int32_t StopVegetationPeriodForBalance = 1000;
    int32_t JDVegetationResetForBalance = 1;
    int32_t JDVegetationWriteForBalance = 0;
    int32_t parameter_mask = 255;
    std::string useInternalParameters = "11111111";
    double**** start_time_stacks = nullptr;     // [layer][row][col][level], not owned
    double*** start_day_grids = nullptr;        // [layer][row][col], not owned
    double*** forcing_threshold_grids = nullptr;
    double*** forcing_sum_grids = nullptr;
    int32_t TStart = 0;
    int32_t TStart_index = 0;
    int32_t* JulDays = nullptr;
    double* rsc = nullptr;
    double* rs_interception = nullptr;
    double* rs_evaporation = nullptr;
    double* Albedo = nullptr;
    double* LAI = nullptr;
    double* Z0 = nullptr;
    double* VCF = nullptr;
    double* RootDepth = nullptr;
    double* AltDep = nullptr;
    double* ForcingThreshold = nullptr;
    double RootDist = 0;
    double HReduDry = 0;
    double TReduWet = 0;
    double LimitReduWet = 0;
    double FStar = 0;
    int32_t JDReset_TStart = 0;
    int32_t DP1_t1_dorm = 0;
    double DP1_T_Bf = 0;
    int32_t DP2_t0_dorm = 0, DP2_t1_dorm = 0;
    double DP2_T_Bc = 0, DP2_T_Bf = 0;
    double DP2_Par_a = 0, DP2_Par_b = 0;
    double DP2_Offset_1 = 0, DP2_Offset_2 = 0;
    int32_t DP4_t0_dorm = 0, DP4_t1_dorm = 0;
    double DP4_T0 = 0, DP4_T1 = 0;
    double DP4_Par_a = 0, DP4_Par_b = 0;
    double DP4_T_xylstop = 0;
    int32_t DP4_t_xs1 = 0;
    int32_t DP4_SPSLF = 0;
    int32_t maxStartJDforDP1 = 0;
    bool TStart_fixed = false;
    double StressFactorDynPhen = 0;
    double IntercepCap = -1;
    int32_t* SoilTillage = nullptr;
    int32_t SoilTillage_count = 0;
    int32_t SR_cultivation = 0;
    double* SR_StemDiameter = nullptr;
    double* SR_ResidCovrg = nullptr;
    double SR_CropDistX = 0, SR_CropDistY = 0;
    double SR_K_ST = 0;
    double SR_C_WR = 0;
    double* SR_rough_coeff1 = nullptr;
    double* SR_rough_coeff2 = nullptr;
    double* n_factor = nullptr;
    double nf_freezing = -1, nf_thawing = -1;
    int32_t month_days[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

private:
    const double* ValuesOf(LanduseParameter p) const;
    bool StartTimesActive() const;
    const double* StartTimesOf(int layer, int row, int col) const;
    int StartDayOf(int layer, int row, int col) const;
    bool EvaluateMonthly(const double* v, int64_t day, int64_t month, int64_t year,
                         double& value, LanduseEvalError& err) const;
    bool MonthlyCourse(LanduseParameter p) const;
    void WorkOutFixPointDays(LanduseCellDay& cell) const;
    bool FixPointDaysReady(LanduseCellDay& cell, LanduseEvalError& err) const;
    double Throwing(LanduseParameter p, cDiagStream* diag, int d, int layer, int row, int col,
                    double z) const;
    double ThrowingDate(LanduseParameter p, cDiagStream* diag, int64_t day, int64_t month,
                        int64_t year, int layer, double z, int row, int col) const;
    int ThrowingVegetationPeriod(bool endTest, cDiagStream* diag, int d, int layer, int row,
                                 int col, double z) const;
};

// Reads "[landuse_table]" from the object's control file (FindSection first)
// and returns the new table of n+1 entries.
landuse_class* ReadLanduseTable(modelobject& owner, int32_t modelVariant);
// Reads the table body (count line and entries) from an open file positioned
// after the section header; messages about impossible values name the file
// (source, when given).
landuse_class* ReadLanduseTableBody(cDiagStream* diag, FILE* file, int32_t modelVariant,
                                    const char* source = nullptr);
// Destroys the entries and frees the table (null is ignored).
void FreeLanduseTable(landuse_class*& table);
// Builds parameter_mask from the characters of useInternalParameters.
int32_t ParameterMaskOf(const std::string& text);
