// Time courses of the land-use parameters: evaluation of a cell's value by
// day of the year or date, altitude, layer and phenology state.  Every
// evaluation keeps its working values (February's length, the cell's
// effective fix-point days) in the call or in the caller's LanduseCellDay,
// so the evaluators may run on many threads at once for the same entry.
#include <cmath>
#include <sstream>

#include "frame/calendar.h"
#include "frame/diagstrm.h"
#include "tables/blocktext.h"
#include "tables/landuse.h"

namespace {
constexpr double kAltitudeBase = 400.0;   // metres at which fix points are not shifted
constexpr int kLastDayOfYear = 366;
constexpr int kMonthNodeDay = 15;         // the node of a monthly value
constexpr int64_t kDecember = 12;

const char* const kKindStart =
    "FATAL: \n---ERROR--\ndynamic phenology (method 1 or 2 at TStart) resulted in a Julian day of ";
const char* const kKindAfterStart =
    "FATAL: \n---ERROR--\ndynamic phenology (method 1 or 2 after TStart) resulted in a Julian day of ";
const char* const kKindAltitude =
    "FATAL: \n---ERROR--\naltitude correction resulted in a Julian day of ";


bool HoldsAtStart(int method) {
    return method == kMethodDynamicPhenology1 || method == kMethodDynamicPhenology2;
}

// Interval search: 1 when n <= 0, d <= days[1] or days[1] < 0; else the first
// k in 2..n with days[k] >= d or days[k] < 0; n + 1 when there is none.
template <class T>
int IntervalOf(const T* days, int n, int d) {
    if (n <= 0 || d <= days[1] || days[1] < 0) return 1;
    for (int k = 2; k <= n; ++k)
        if (days[k] >= d || days[k] < 0) return k;
    return n + 1;
}

// Index of the next fix point not yet passed in a cell's start times q:
// 1 when d < q[1], n <= 1 or q[1] <= 0; else the first k in 2..n with
// d < q[k], k = n, or q[k] <= 0.
int StartTimeInterval(const double* q, int n, int d) {
    if (d < q[1] || n <= 1 || q[1] <= 0) return 1;
    for (int k = 2; k <= n; ++k)
        if (d < q[k] || k == n || q[k] <= 0) return k;
    return n;
}

// The failure paths below stay out of the evaluations' own code, which runs
// for every cell and parameter.

// Writes the messages of a failure and raises its code.
[[noreturn, gnu::cold, gnu::noinline]] void Raise(cDiagStream* diag, const LanduseEvalError& err) {
    for (const std::string& m : err.messages) Report(diag, m);
    throw err.code;
}

// Hands a kept failure on to the caller's err.
[[gnu::cold, gnu::noinline]] void PassOnFault(const LanduseEvalError& fault,
                                              LanduseEvalError& err) {
    err.code = fault.code;
    err.messages.insert(err.messages.end(), fault.messages.begin(), fault.messages.end());
}

// Adds the message that places a failed root depth: the cell, its layer,
// altitude and day, the land use and its start day.
[[gnu::cold, gnu::noinline]] void AddCellCoordinates(const LanduseCellDay& cell, int32_t code,
                                                     int32_t tStart, LanduseEvalError& err) {
    std::ostringstream m;
    m << "FATAL: Coordinates: i=" << cell.row << ", j=" << cell.col << "\nLayer=" << cell.layer
      << "\nAltitude=" << cell.z << "m\nJulday=" << cell.d << "\nLanduse Code=" << code
      << "\nTStart=" << tStart;
    err.messages.push_back(m.str());
}

// Runs a non-throwing evaluation evaluate(value, err) and returns its value;
// a failure writes its messages and raises its code.
template <class T, class Evaluation>
[[gnu::always_inline]] inline T ValueOrRaise(cDiagStream* diag, Evaluation&& evaluate) {
    T value = 0;
    LanduseEvalError err;
    if (!evaluate(value, err)) Raise(diag, err);
    return value;
}

// Linear interpolation that never leaves the interval: x is held at its ends.
double InterpolateWithin(double x1, double y1, double x2, double y2, double x) {
    const double lo = x1 < x2 ? x1 : x2;
    const double hi = x1 < x2 ? x2 : x1;
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    return InterpolateTwoPoints(x1, y1, x2, y2, x);
}
}  // namespace

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

int64_t landuse_class::DateToJulianDay(int64_t day, int64_t month, int64_t year) {
    const int64_t d = DayOfYear(year, month, day);
    if (d > kLastDayOfYear || d < 0) throw kDateOutOfRange;
    return d;
}

namespace {
bool JulianDayOf(int64_t day, int64_t month, int64_t year, int& d, LanduseEvalError& err) {
    const int64_t j = DayOfYear(year, month, day);
    if (j > kLastDayOfYear || j < 0) {
        err.code = kDateOutOfRange;
        return false;
    }
    d = static_cast<int>(j);
    return true;
}
}  // namespace

// ---------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------

bool landuse_class::ComputeFixPointDays(int s, double z, int* eff, LanduseEvalError& err) const {
    const int n = fixpoint_count;
    const bool startPoint = UsesStartFixPoint(method);
    for (int i = 1; i <= n; ++i) {
        const char* kind;
        if (startPoint && i == TStart_index) {
            eff[i] = s;
            kind = kKindStart;
        } else if (startPoint && TStart_index >= 1 && i == TStart_index + 1) {
            eff[i] = s + JulDays[i];
            kind = kKindAfterStart;
        } else {
            eff[i] = JulDays[i] + static_cast<int>(std::trunc((z - kAltitudeBase) * AltDep[i]));
            kind = kKindAltitude;
        }
        if (eff[i] < -1 || eff[i] > kLastDayOfYear) {
            std::ostringstream m;
            m << kind << eff[i] << " for fix point " << i << " (JD should be between 1 and 366)";
            err.code = kFixPointDayOutOfRange;
            err.messages.push_back(m.str());
            return false;
        }
    }
    eff[0] = JulDays[n] - kLastDayOfYear;
    return true;
}

void landuse_class::ComputeFixPointDays(cDiagStream* diag, int s, double z, int* eff) const {
    LanduseEvalError err;
    if (!ComputeFixPointDays(s, z, eff, err)) Raise(diag, err);
}

int landuse_class::FindFixPointInterval(cDiagStream* diag, int d, int s, double z) const {
    int eff[kMaxFixPoints + 1];
    ComputeFixPointDays(diag, s, z, eff);
    return IntervalOf(eff, fixpoint_count, d);
}

void landuse_class::CheckTStart(int64_t day, int64_t month, int64_t year) {
    if (!UsesStartFixPoint(method)) return;
    TStart_fixed = true;
    if (DateToJulianDay(day, month, year) > maxStartJDforDP1 && TStart_index >= 1)
        TStart = maxStartJDforDP1 - GetJulDayAt(TStart_index + 1);
}

// ---------------------------------------------------------------------------
// Per-cell phenology state
// ---------------------------------------------------------------------------

bool landuse_class::StartTimesActive() const {
    return (method == kMethodDynamicPhenology3 || method == kMethodDynamicPhenology4) &&
           start_time_stacks != nullptr;
}

const double* landuse_class::StartTimesOf(int layer, int row, int col) const {
    return start_time_stacks[layer][row][col];
}

int landuse_class::StartDayOf(int layer, int row, int col) const {
    if (!HoldsAtStart(method) || start_day_grids == nullptr) return -1;
    return static_cast<int>(start_day_grids[layer][row][col]);
}

const double* landuse_class::ValuesOf(LanduseParameter p) const {
    switch (p) {
        case LanduseParameter::Rsc: return rsc;
        case LanduseParameter::RsInterception: return rs_interception;
        case LanduseParameter::RsEvaporation: return rs_evaporation;
        case LanduseParameter::Z0: return Z0;
        case LanduseParameter::LAI: return LAI;
        case LanduseParameter::VCF: return VCF;
        case LanduseParameter::RootDepth: return RootDepth;
        case LanduseParameter::Albedo: return Albedo;
        case LanduseParameter::StemDiameter: return SR_StemDiameter;
        case LanduseParameter::ResidueCoverage: return SR_ResidCovrg;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Evaluation of one cell and layer on one day
// ---------------------------------------------------------------------------

void landuse_class::PrepareCellDay(int d, int layer, int row, int col, double z,
                                   LanduseCellDay& cell) const {
    cell.d = d;
    cell.layer = layer;
    cell.row = row;
    cell.col = col;
    cell.z = z;
    cell.days = LanduseCellDay::Days::NotYet;
    // Per-cell start times (methods 5 and 6 once the phenology grids exist)
    // replace the fix-point days.
    cell.startTimes = StartTimesActive();
    if (cell.startTimes) {
        cell.q = StartTimesOf(layer, row, col);
        cell.startInterval = StartTimeInterval(cell.q, fixpoint_count, d);
    }
}

// Works out the cell's effective fix-point days and the interval of the day,
// or notes their failure.
void landuse_class::WorkOutFixPointDays(LanduseCellDay& cell) const {
    using Days = LanduseCellDay::Days;
    const int n = fixpoint_count;
    // 1. The fix-point days from the start day and the altitude.
    if (!ComputeFixPointDays(StartDayOf(cell.layer, cell.row, cell.col), cell.z, cell.eff,
                             cell.fault)) {
        cell.days = Days::Failed;
        return;
    }
    // 2. The interval of the day; after the last fix point the day counts
    //    from the year end towards the first one.
    cell.interval = IntervalOf(cell.eff, n, cell.d);
    cell.day = cell.d;
    if (cell.interval > n) {
        cell.day = cell.d - kLastDayOfYear;
        cell.interval = 1;
    }
    cell.days = Days::Ready;
}

// The fix-point days of the cell, worked out on first use; false with the
// failure in err when a day leaves the year (every course that needs the
// days raises it).
inline bool landuse_class::FixPointDaysReady(LanduseCellDay& cell, LanduseEvalError& err) const {
    using Days = LanduseCellDay::Days;
    if (cell.days == Days::NotYet) WorkOutFixPointDays(cell);
    if (cell.days == Days::Ready) return true;
    PassOnFault(cell.fault, err);
    return false;
}

bool landuse_class::EvaluateOn(LanduseParameter p, LanduseCellDay& cell, double& value,
                               LanduseEvalError& err) const {
    const double* v = ValuesOf(p);
    const int d = cell.d;

    if (cell.startTimes) {
        const double* q = cell.q;
        const int i = cell.startInterval;
        if (method == kMethodDynamicPhenology3 && ForcingThreshold[i] > 0) {
            // Fix point i is reached by forcing: the value follows the forcing sum.
            if (q[i] > 0 && d >= q[i]) {
                value = v[i];
            } else {
                const double x = forcing_sum_grids[cell.layer][cell.row][cell.col];
                value = InterpolateWithin(q[0], v[i - 1], ForcingThreshold[i], v[i], x);
            }
            return true;
        }
        // A fix point not yet reached holds the value of the one before it;
        // beyond the last reached fix point the value stays at that point.
        if (q[i] <= 0) value = v[i - 1];
        else value = InterpolateWithin(q[i - 1], v[i - 1], q[i], v[i], d);
        return true;
    }

    if (!FixPointDaysReady(cell, err)) {
        if (p == LanduseParameter::RootDepth) AddCellCoordinates(cell, code, TStart, err);
        return false;
    }
    const int i = cell.interval;
    if (HoldsAtStart(method) && i == TStart_index) {
        value = v[i - 1];
        return true;
    }
    value = InterpolateTwoPoints(cell.eff[i - 1], v[i - 1], cell.eff[i], v[i], cell.day);
    return true;
}

bool landuse_class::MonthlyCourse(LanduseParameter p) const {
    return method == kMethodSingleLine &&
           (p == LanduseParameter::Rsc || p == LanduseParameter::RsInterception ||
            p == LanduseParameter::RsEvaporation);
}

bool landuse_class::EvaluateOnDate(LanduseParameter p, LanduseCellDay& cell, int64_t day,
                                   int64_t month, int64_t year, double& value,
                                   LanduseEvalError& err) const {
    if (MonthlyCourse(p)) return EvaluateMonthly(ValuesOf(p), day, month, year, value, err);
    return EvaluateOn(p, cell, value, err);
}

double landuse_class::CellValue(cDiagStream* diag, LanduseParameter p,
                                LanduseCellDay& cell) const {
    return ValueOrRaise<double>(
        diag, [&](double& value, LanduseEvalError& err) { return EvaluateOn(p, cell, value, err); });
}

double landuse_class::CellValueByDate(cDiagStream* diag, LanduseParameter p, LanduseCellDay& cell,
                                      int64_t day, int64_t month, int64_t year) const {
    return ValueOrRaise<double>(diag, [&](double& value, LanduseEvalError& err) {
        return EvaluateOnDate(p, cell, day, month, year, value, err);
    });
}

// ---------------------------------------------------------------------------
// Evaluation of a single parameter
// ---------------------------------------------------------------------------

bool landuse_class::EvaluateByJulianDay(LanduseParameter p, int d, int layer, int row, int col,
                                        double z, double& value, LanduseEvalError& err) const {
    LanduseCellDay cell;
    PrepareCellDay(d, layer, row, col, z, cell);
    return EvaluateOn(p, cell, value, err);
}

bool landuse_class::EvaluateMonthly(const double* v, int64_t day, int64_t month, int64_t year,
                                    double& value, LanduseEvalError& err) const {
    if (month < 1 || month > 12) {
        err.code = kMonthOutOfRange;
        return false;
    }
    int64_t i;
    double dprime;
    if (day < kMonthNodeDay) {
        i = month - 1;
        // the month before January is December
        const int64_t previous = month == 1 ? kDecember : month - 1;
        dprime = static_cast<double>(day + DaysInMonth(year, previous) - 1);
    } else {
        i = month;
        dprime = static_cast<double>(day);
    }
    const double L = DaysInMonth(year, month);
    value = v[i] * (L + kMonthNodeDay - dprime) / L + v[i + 1] * (dprime - kMonthNodeDay) / L;
    return true;
}

bool landuse_class::EvaluateByDate(LanduseParameter p, int64_t day, int64_t month, int64_t year,
                                   int layer, double z, int row, int col, double& value,
                                   LanduseEvalError& err) const {
    if (MonthlyCourse(p)) return EvaluateMonthly(ValuesOf(p), day, month, year, value, err);
    int d;
    if (!JulianDayOf(day, month, year, d, err)) return false;
    return EvaluateByJulianDay(p, d, layer, row, col, z, value, err);
}

double landuse_class::Throwing(LanduseParameter p, cDiagStream* diag, int d, int layer, int row,
                               int col, double z) const {
    LanduseCellDay cell;
    PrepareCellDay(d, layer, row, col, z, cell);
    return CellValue(diag, p, cell);
}

double landuse_class::ThrowingDate(LanduseParameter p, cDiagStream* diag, int64_t day,
                                   int64_t month, int64_t year, int layer, double z, int row,
                                   int col) const {
    return ValueOrRaise<double>(diag, [&](double& value, LanduseEvalError& err) {
        return EvaluateByDate(p, day, month, year, layer, z, row, col, value, err);
    });
}

#define FLUMO_LANDUSE_EVALUATORS(DayForm, DateForm, Param)                                       \
    double landuse_class::DayForm(cDiagStream* diag, int d, int layer, int row, int col,         \
                                  double z) const {                                              \
        return Throwing(LanduseParameter::Param, diag, d, layer, row, col, z);                   \
    }                                                                                            \
    double landuse_class::DateForm(cDiagStream* diag, int64_t day, int64_t month, int64_t year,  \
                                   int layer, double z, int row, int col) const {                \
        return ThrowingDate(LanduseParameter::Param, diag, day, month, year, layer, z, row, col); \
    }

FLUMO_LANDUSE_EVALUATORS(RscByJulianDay, GetRsc, Rsc)
FLUMO_LANDUSE_EVALUATORS(RsInterceptionByJulianDay, GetRsInterception, RsInterception)
FLUMO_LANDUSE_EVALUATORS(RsEvaporationByJulianDay, GetRsEvaporation, RsEvaporation)
FLUMO_LANDUSE_EVALUATORS(Z0ByJulianDay, GetZ0, Z0)
FLUMO_LANDUSE_EVALUATORS(LAIByJulianDay, GetLAI, LAI)
FLUMO_LANDUSE_EVALUATORS(VCFByJulianDay, GetVCF, VCF)
FLUMO_LANDUSE_EVALUATORS(RootDepthByJulianDay, GetRootDepth, RootDepth)
FLUMO_LANDUSE_EVALUATORS(AlbedoByJulianDay, GetAlbedo, Albedo)
FLUMO_LANDUSE_EVALUATORS(StemDiameterByJulianDay, GetStemDiameter, StemDiameter)
FLUMO_LANDUSE_EVALUATORS(ResidueCoverageByJulianDay, GetResidueCoverage, ResidueCoverage)
#undef FLUMO_LANDUSE_EVALUATORS

// ---------------------------------------------------------------------------
// n-factor: unshifted fix-point days, no start day, no hold.
// ---------------------------------------------------------------------------

double landuse_class::NFactorByJulianDay(cDiagStream*, int d) const {
    const int n = fixpoint_count;
    int i = IntervalOf(JulDays, n, d);
    double day = d;
    if (i > n) {
        day = d - kLastDayOfYear;
        i = 1;
    }
    return InterpolateTwoPoints(JulDays[i - 1], n_factor[i - 1], JulDays[i], n_factor[i], day);
}

double landuse_class::GetNFactor(cDiagStream* diag, int64_t day, int64_t month,
                                 int64_t year) const {
    return NFactorByJulianDay(diag, static_cast<int>(DateToJulianDay(day, month, year)));
}

// ---------------------------------------------------------------------------
// Vegetation period
// ---------------------------------------------------------------------------

bool landuse_class::VegetationPeriodOn(bool endTest, LanduseCellDay& cell, int& result,
                                       LanduseEvalError& err) const {
    const int start = StartVegetationPeriodForBalance;
    const int stop = StopVegetationPeriodForBalance;
    const int n = fixpoint_count;
    const int d = cell.d;
    if ((endTest ? stop : start) == 0) {
        result = 0;
        return true;
    }
    if (cell.startTimes) {
        const double* q = cell.q;
        const bool beforeFirst = d < q[1] || n <= 1 || q[1] <= 0;
        const int r = beforeFirst ? 0 : cell.startInterval - 1;
        if (endTest)
            result = (!beforeFirst && r == stop && d == q[stop]) ? d : -1;
        else
            result = (start <= r && (r < stop || stop < start) && d >= q[r]) ? d : -1;
        return true;
    }
    if (!FixPointDaysReady(cell, err)) return false;
    const int e = cell.interval;
    const int day = cell.day;
    const int* eff = cell.eff;
    if (endTest)
        result = (e == stop && day == eff[e]) ? day : -1;
    else
        result = (e >= start && (e < stop || stop < start) && day >= eff[e] && eff[e] > 0) ? d : -1;
    return true;
}

int landuse_class::CellVegetationPeriod(cDiagStream* diag, bool endTest,
                                        LanduseCellDay& cell) const {
    return ValueOrRaise<int>(diag, [&](int& result, LanduseEvalError& err) {
        return VegetationPeriodOn(endTest, cell, result, err);
    });
}

int landuse_class::ThrowingVegetationPeriod(bool endTest, cDiagStream* diag, int d, int layer,
                                            int row, int col, double z) const {
    LanduseCellDay cell;
    PrepareCellDay(d, layer, row, col, z, cell);
    return CellVegetationPeriod(diag, endTest, cell);
}

int landuse_class::InVegetationPeriodByJulianDay(cDiagStream* diag, int d, int layer, int row,
                                                 int col, double z) const {
    return ThrowingVegetationPeriod(false, diag, d, layer, row, col, z);
}

int landuse_class::EndOfVegetationPeriodByJulianDay(cDiagStream* diag, int d, int layer, int row,
                                                    int col, double z) const {
    return ThrowingVegetationPeriod(true, diag, d, layer, row, col, z);
}

int landuse_class::InVegetationPeriod(cDiagStream* diag, int64_t day, int64_t month,
                                      int64_t year, int layer, double z, int row, int col) const {
    return InVegetationPeriodByJulianDay(diag, static_cast<int>(DateToJulianDay(day, month, year)),
                                         layer, row, col, z);
}

int landuse_class::EndOfVegetationPeriod(cDiagStream* diag, int64_t day, int64_t month,
                                         int64_t year, int layer, double z, int row,
                                         int col) const {
    return EndOfVegetationPeriodByJulianDay(
        diag, static_cast<int>(DateToJulianDay(day, month, year)), layer, row, col, z);
}
