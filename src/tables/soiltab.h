#pragma once
// soil_class: one soil type of "[soil_table]": a column of layers with van
// Genuchten/Mualem parameters, macropore, thermal, grain-size and frozen-soil
// values, and the per-layer lookup tables of its hydraulic and freezing
// functions.  The soil table is an array of n+1 entries; entry 0 is a header
// whose code holds n.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/valuecheck.h"
#include <vector>

#include "tables/interp.h"
#include "tables/tablesegment.h"

class cDiagStream;
class modelobject;

constexpr int kSoilNameSize = 200;
// Error codes of the soil table: single-line entries and the table itself,
// block entries.
constexpr int kSoilTableError = 30;
constexpr int kSoilBlockError = 29;
// Points of the hydraulic lookup tables.
constexpr int kHydraulicPoints = 30;
// Suction intervals narrower than this (m) are not interpolated.
constexpr double kNarrowSuctionInterval = 0.001;
// Temperature steps and floor of the freezing tables.
constexpr int kFreezeSteps = 1000;
constexpr double kFreezeFloor = -10.0;

class soil_class {
public:
    soil_class();
    explicit soil_class(int32_t code);
    ~soil_class();
    soil_class(const soil_class&) = delete;
    soil_class& operator=(const soil_class&) = delete;

    // ---- reading (soiltab.cpp) ----
    // The readers of one entry: table names the section (and file) for the
    // messages of values that are not numbers, index is the entry's place in
    // the table (named until its code is read).
    static void ReadSoilLine(soil_class& entry, cDiagStream* diag, const ValueSource& table,
                             int index, const std::string& line, int32_t modelVariant);
    static void ReadSoilEntry(soil_class& entry, cDiagStream* diag, const ValueSource& table,
                              int index, const std::string& text);
    // Row of per-horizon values into per-layer values; counting mode when
    // target is null (the key "layers").  Returns the number of layers filled.
    // A word that is not a number ends the run with the source's code.
    int ReadLayerRow(cDiagStream* diag, const ValueSource& source, const std::string& text,
                     const char* key, double* target);
    // Single value of a key (first occurrence); false when the key is missing.
    bool ReadSoilValue(cDiagStream* diag, const ValueSource& source, const std::string& text,
                       const char* key, double& target) const;
    void ReadGrainSizeDist(cDiagStream* diag, const ValueSource& source, const std::string& text);

    // ---- hydraulic and freezing functions (soilfunc.cpp; the three
    //      look-ups inline below, as the soil column calls them per layer
    //      and iteration).  A look-up of NaN gives NaN. ----
    void BuildHydraulicTables(int layer);
    void BuildFreezingTables(int layer, double x);
    double ThetaFromSuction(int layer, double suction) const;
    double SuctionFromTheta(int layer, double theta) const;
    double RelKFromTheta(int layer, double a, double b) const;
    // The linear piece of the suction curve that holds a content.
    struct SuctionPiece;
    SuctionPiece SuctionPieceAt(int layer, double theta) const;
    double* GetKsat() const { return ksat; }
    double FreezingPointOfLayer(int layer, double s) const;
    void LiquidWaterFraction(double* out, const double* T, const double* theta) const;
    void LiquidWaterDerivative(double* out, const double* T, const double* theta) const;
    void FrozenConductivity(double* out, const double* f, const double* theta,
                            const double* thetaRef) const;
    void ComputeLayerThermalValues(const double* T, double* out, const double* f,
                                   const double* added, const double* theta, double rho,
                                   double cw, double ci0, double ci20) const;
    // Curves of one layer.
    double EffectiveSaturation(int layer, double suction) const;
    double RelativeConductivity(int layer, double se) const;

    // ---- fields ----
    char name[kSoilNameSize];
    int32_t code = 0;
    int32_t method = 0;
    double FCap = 0;
    double mSB = 0;
    double fillable_porosity = 0;
    double ksat_topmodel = 0;
    double suction = 0;
    int32_t k_points = 0;
    int32_t psi_points = 0;
    int32_t layer_count = 0;
    int32_t horizon_count = 0;
    int32_t* horizon_layers = nullptr;
    double** theta_of_k = nullptr;
    double** relk = nullptr;
    double** theta_of_psi = nullptr;
    double** psi = nullptr;
    double* ksat = nullptr;
    double* thickness = nullptr;
    double* theta_sat = nullptr;
    double* theta_res = nullptr;
    double* Par_n = nullptr;
    double* Par_m = nullptr;
    double* alpha = nullptr;
    double* Par_tau = nullptr;
    double* k_recession = nullptr;
    double k_reduction = 0;
    double maxratio = 0;
    double EvapMaxDepth = 0.1;
    double MaxInterflowDepth = 2.0;
    double ThicknessScaling = 1.0;
    double total_depth = 0;
    double PMacroThresh = 1.0;
    double MacroCapacity = 0;
    double MacroDepth = 0;
    double CapacityRedu = 1.0;
    double sand = 0.3333, silt = 0.3333, clay = 0.3334;
    double stones1 = 0, stones2 = 0, stones3 = 0, stones4 = 0;
    double SU_PAR[11] = {0};
    double* DryHeatCapacity = nullptr;
    double* DryDensity = nullptr;
    double* DryThermalConduct = nullptr;
    double KMinFrozenSoil = -1;
    double ln_KMinFrozenSoil = -20;
    double freeze_floor = kFreezeFloor;
    double heat_cache_dry = -1;
    double heat_cache_wet = -1;
    int32_t freeze_steps = kFreezeSteps;
    double** liquid_fraction = nullptr;
    double** liquid_derivative = nullptr;
    double** freezing_depression = nullptr;
    // Segment indexes of theta_of_psi and theta_of_k, per layer.
    std::vector<TableSegmentIndex> theta_psi_index;
    std::vector<TableSegmentIndex> theta_k_index;

private:
    void AllocateLayerArrays(bool blockFormat);
    void AllocateTables();
    int TableCount() const { return layer_count + 1; }
};

inline double soil_class::ThetaFromSuction(int l, double s) const {
    const double* p = psi[l];
    const double* t = theta_of_psi[l];
    if (std::isnan(s)) return s;
    if (s >= p[psi_points]) return t[psi_points];
    if (s <= 0) return t[0];
    const int hi = BisectTable(psi_points, [&](int i) { return p[i] >= s; });
    if (p[hi + 1] - p[hi] < kNarrowSuctionInterval) return t[hi];
    return InterpolateTwoPoints(p[hi], t[hi], p[hi + 1], t[hi + 1], s);
}

// The limiter of the soil column calls this twice per bisection trial; the
// compiler would keep it out of line there.
[[gnu::always_inline]] inline double soil_class::SuctionFromTheta(int l, double theta) const {
    const double* p = psi[l];
    const double* t = theta_of_psi[l];
    if (std::isnan(theta)) return theta;
    if (theta <= t[psi_points]) return p[psi_points];
    if (theta >= t[1]) return 0;
    const int hi = theta_psi_index[l].Segment(t, psi_points, theta);
    const double f = (theta - t[hi + 1]) / (t[hi] - t[hi + 1]);
    return p[hi] * f + p[hi + 1] * (1 - f);
}

// One linear piece of a layer's suction curve: the suction at a content (the
// same value as SuctionFromTheta), its slope over the content and the
// contents [low, high] between which the piece holds.
struct soil_class::SuctionPiece {
    double suction;
    double slope;
    double low;
    double high;
};

[[gnu::always_inline]] inline soil_class::SuctionPiece soil_class::SuctionPieceAt(
    int l, double theta) const {
    const double* p = psi[l];
    const double* t = theta_of_psi[l];
    if (std::isnan(theta)) return {theta, theta, -HUGE_VAL, HUGE_VAL};
    if (theta <= t[psi_points]) return {p[psi_points], 0, -HUGE_VAL, t[psi_points]};
    if (theta >= t[1]) return {0, 0, t[1], HUGE_VAL};
    const int hi = theta_psi_index[l].Segment(t, psi_points, theta);
    const double f = (theta - t[hi + 1]) / (t[hi] - t[hi + 1]);
    return {p[hi] * f + p[hi + 1] * (1 - f), (p[hi] - p[hi + 1]) / (t[hi] - t[hi + 1]), t[hi + 1],
            t[hi]};
}

[[gnu::always_inline]] inline double soil_class::RelKFromTheta(int l, double a, double b) const {
    if (std::isnan(a) || std::isnan(b)) return std::nan("");
    const double theta = a < b ? a : b;
    const double* t = theta_of_k[l];
    const double* k = relk[l];
    if (t[k_points] > theta) return k[k_points];
    if (theta >= t[1]) return 1;
    const int hi = theta_k_index[l].Segment(t, psi_points, theta);
    return InterpolateTwoPoints(t[hi], k[hi], t[hi + 1], k[hi + 1], theta);
}

// Reads "[soil_table]" from the object's control file (FindSection first).
soil_class* ReadSoilTable(modelobject& owner, int32_t modelVariant);
// Reads the table body from an open file positioned after the section header.
// Values no soil can have (not finite; conductivities, water contents, van
// Genuchten parameters and thicknesses of 0 or less) end the reading; the
// message names the file (source, when given).
soil_class* ReadSoilTableBody(cDiagStream* diag, FILE* file, int32_t modelVariant,
                              const char* source = nullptr);
void FreeSoilTable(soil_class*& table);
