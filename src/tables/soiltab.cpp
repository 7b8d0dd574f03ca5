/*
 * Turns the soil section of the control file into an array of soil entries, with the entry count
 * kept in the code of slot 0. ReadSoilTableBody reads the start line of each entry, decides
 * between the single-line and the block form and hands the text to ReadSoilLine or ReadSoilEntry.
 * Both fix the layer count first, then allocate the per-layer arrays, fill them and build the
 * hydraulic tables, because each step sizes or feeds the next. The finished entry is checked for
 * impossible values, a repeated code and a layer count that differs from its predecessor. Failures
 * leave by exception, so the half-filled table is released before the error travels on.
 */
#include "tables/soiltab.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/modobj.h"
#include "frame/valuecheck.h"
#include "tables/blocktext.h"
#include "tables/uniqueentries.h"

namespace {
constexpr double kTopLayerThickness = 0.05;     // fixed top layer of single-line soils
// Twice the top layer, so that layer 2, which gets the remainder of the first thickness, is at
// least as thick as layer 1: 0.1 m splits into 0.05 m and 0.05 m.
constexpr double kMinSingleLayerThickness = 0.1;
constexpr double kRecessionFloorDepth = 2.0;    // no recession of single-line soils below
// ReadSoilLine writes the thickness and conductivity of layers 1 and 2 without asking for the
// count, so fewer layers would write past the arrays.
constexpr int kMinSingleLineLayers = 2;
// The values of a single-line soil: code, name, field capacity, pore volume,
// conductivity, suction, method, four van Genuchten values, the layer count,
// the thickness, maxratio and the k reduction.  Words after them are comment.
constexpr size_t kSingleLineValues = 15;
// Holds for one horizon as well as for the whole profile, and is tested before the arrays are
// allocated from the count.
constexpr int kMaxSoilLayers = 1000;
constexpr double kDefaultParTau = 0.5;
constexpr double kMmPerHourToMetresPerSecond = 3600000.0;
// Natural logarithm used when KMinFrozenSoil is given as 0 or less, where std::log would yield no
// finite number. FrozenConductivity blends it with the logarithm of the unfrozen conductivity.
constexpr double kLnKMinFrozenFallback = -27.631;
// Absorbs rounding in the written fractions: a sum of 0.99995 passes, a sum of 0.999 is refused.
constexpr double kGrainSumTolerance = 0.0001;

// The caller owns the array and releases it with delete[]. The count includes slot 0, as layers
// are numbered from 1.
double* NewLayerArray(int count, double fill) {
    double* a = new double[count];
    for (int i = 0; i < count; ++i) a[i] = fill;
    return a;
}

// Ranges of the per-layer values by their meaning.  A layer of a micrometre
// is no soil layer (thin layers still serve to test the heat model's limits),
// and a hundred metres is deeper than any soil profile; the layer's storage
// and flow times follow from the thickness, so values far outside overflow
// or vanish.
constexpr double kMinLayerThickness = 1e-6;   // m
constexpr double kMaxLayerThickness = 100.0;  // m
// A saturated conductivity of 1 m/s is far above that of coarse gravel.
constexpr double kMaxKsat = 1.0;              // m/s
// Water contents are shares of the soil volume.
constexpr double kMaxWaterContent = 1.0;

// Ends the reading when a value of entry e is one no soil can have: any
// value that is not finite; a layer thickness, conductivity or saturated
// water content outside its range; van Genuchten alpha of 0 or less and n of
// 1 or less; a residual water content below 0 or not below the saturated one
// leaves no pore space for the water curve.
void RefuseImpossibleValues(const soil_class& e, cDiagStream* diag, const ValueSource& table,
                            int code) {
    // Layer 0 stands for a value of the whole soil and leaves the layer out of the message. The
    // checks below rely on this call not returning.
    auto refuse = [&](const char* key, int layer, double value, const char* rule) {
        std::ostringstream m;
        m << "FATAL: error in " << table.where << ": soil type " << e.code << ": " << key;
        if (layer > 0) m << " of layer " << layer;
        m << " is " << value << ", but it must be " << rule;
        FailWithMessage(diag, m.str(), code);
    };
    // 1. per layer: the range of each row and its wording
    const struct {
        const char* key;
        const double* values;
        ValueRange range;
        // Wording shown to the user. It is written by hand beside the range, so a changed limit
        // has to be changed in both places.
        const char* rule;
    } rows[] = {
        {"thickness", e.thickness,
         ValueRange::Above(kMinLayerThickness).UpTo(kMaxLayerThickness),
         "above 1e-06 and at most 100 (m)"},
        {"ksat", e.ksat, ValueRange::Positive().UpTo(kMaxKsat),
         "greater than 0 and at most 1 (m/s)"},
        {"theta_sat", e.theta_sat, ValueRange::Positive().UpTo(kMaxWaterContent),
         "greater than 0 and at most 1"},
        {"alpha", e.alpha, ValueRange::Positive(), "greater than 0"},
        // m = 1 - 1/n: n of 1 or less gives m of 0 or below, and the water
        // retention curve then rises above theta_sat
        {"Par_n", e.Par_n, ValueRange::Above(1.0), "greater than 1"},
        {"theta_res", e.theta_res, ValueRange::Finite(), "a finite number"},
        {"Par_m", e.Par_m, ValueRange::Finite(), "a finite number"},
        {"Par_tau", e.Par_tau, ValueRange::Finite(), "a finite number"},
        {"k_recession", e.k_recession, ValueRange::Finite(), "a finite number"}};
    // Slot 0 is not tested; it holds a copy or a helper value and is no layer of the profile.
    for (int i = 1; i <= e.layer_count; ++i) {
        for (const auto& row : rows) {
            // A single-line soil has no k_recession array, so that row is passed over.
            if (!row.values) continue;
            const double v = row.values[i];
            // Tested before the range so that an infinite or undefined number is reported as such
            // and not as a range error.
            if (!std::isfinite(v)) refuse(row.key, i, v, "a finite number");
            if (!RangeFault(v, row.range).empty()) refuse(row.key, i, v, row.rule);
        }
        // The two contents must differ because their difference is the divisor of the relative
        // saturation in LiquidWaterFraction and LiquidWaterDerivative. With both at 0.4 that would
        // be a division by zero.
        if (e.theta_res[i] < 0 || !(e.theta_res[i] < e.theta_sat[i]))
            refuse("theta_res", i, e.theta_res[i], "0 or more and below theta_sat");
    }
    // 2. single values
    const struct { const char* key; double value; } singles[] = {
        {"FCap", e.FCap},           {"mSB", e.mSB},
        {"ksat_topmodel", e.ksat_topmodel}, {"suction", e.suction},
        {"maxratio", e.maxratio},   {"k reduction", e.k_reduction},
        {"EvapMaxDepth", e.EvapMaxDepth}, {"MaxInterflowDepth", e.MaxInterflowDepth},
        {"ThicknessScaling", e.ThicknessScaling}, {"PMacroThresh", e.PMacroThresh},
        {"MacroCapacity", e.MacroCapacity}, {"MacroDepth", e.MacroDepth},
        {"CapacityRedu", e.CapacityRedu}, {"KMinFrozenSoil", e.KMinFrozenSoil}};
    // These values have no range here; being finite is the whole demand.
    for (const auto& single : singles)
        if (!std::isfinite(single.value)) refuse(single.key, 0, single.value, "a finite number");
}

// The count must be the one the rows were allocated with. Rows still null are harmless to
// delete[], and the pointer is cleared so that a second call does nothing.
void FreeTables(double**& tables, int count) {
    if (!tables) return;
    for (int l = 0; l < count; ++l) delete[] tables[l];
    delete[] tables;
    tables = nullptr;
}
}  // namespace

// A zeroed name is an empty string until one is read. The readers pass kSoilNameSize - 1 as the
// longest length, which leaves room for the terminator.
soil_class::soil_class() { std::memset(name, 0, sizeof(name)); }

soil_class::soil_class(int32_t c) : soil_class() { code = c; }

// Asks TableCount() again instead of remembering the allocated size, so the layer count must not
// change once the tables exist.
soil_class::~soil_class() {
    const int count = TableCount();
    for (double*** t : {&theta_of_k, &relk, &theta_of_psi, &psi, &liquid_fraction,
                       &liquid_derivative, &freezing_depression})
        FreeTables(*t, count);
    // The last four arrays are allocated for block soils alone; for a single-line soil delete[]
    // gets null pointers and does nothing.
    for (double* a : {ksat, thickness, theta_sat, theta_res, Par_n, Par_m, alpha, Par_tau,
                      k_recession, DryHeatCapacity, DryDensity, DryThermalConduct})
        delete[] a;
    delete[] horizon_layers;
}

// Needs the final layer_count and may run once per entry, since the old pointers are overwritten
// without being freed.
void soil_class::AllocateLayerArrays(bool blockFormat) {
    const int count = TableCount();
    for (double** a : {&ksat, &thickness, &theta_sat, &theta_res, &Par_n, &Par_m, &alpha,
                       &Par_tau})
        *a = NewLayerArray(count, 0);
    // Without these arrays a single-line soil skips the k_recession check, and
    // ComputeLayerThermalValues counts its dry heat capacity as 0.
    if (blockFormat)
        for (double** a : {&k_recession, &DryHeatCapacity, &DryDensity, &DryThermalConduct})
            *a = NewLayerArray(count, 0);
}

// Hydraulic tables of layers 0..layer_count and the (empty) freezing tables.
void soil_class::AllocateTables() {
    // Set before the loop because BuildHydraulicTables takes its array sizes from these two
    // members.
    k_points = psi_points = kHydraulicPoints;
    const int count = TableCount();
    // The row pointers start as null, so an entry destroyed after a failure halfway through the
    // loop frees just the rows that exist.
    for (double*** t : {&theta_of_k, &relk, &theta_of_psi, &psi, &liquid_fraction,
                        &liquid_derivative, &freezing_depression})
        *t = new double*[count]();
    for (int l = 0; l < count; ++l) {
        // Reads theta_sat, theta_res, alpha, Par_n, Par_m and Par_tau of the layer, slot 0
        // included, so those must be filled by now. The conductivity ksat is not used and may
        // still change afterwards.
        BuildHydraulicTables(l);
        // One point more than there are steps, because BuildFreezingTables fills both ends,
        // indices 0 to freeze_steps.
        liquid_fraction[l] = new double[freeze_steps + 1]();
        liquid_derivative[l] = new double[freeze_steps + 1]();
        freezing_depression[l] = new double[freeze_steps + 1]();
    }
}

// ---------------------------------------------------------------------------
// Single-line format
// ---------------------------------------------------------------------------

void soil_class::ReadSoilLine(soil_class& e, cDiagStream* diag, const ValueSource& table,
                              int index, const std::string& line, int32_t) {
    // Reports the specific cause first, if there is one, and then ends the reading with the
    // general message and the whole line. The code after each call counts on it not returning.
    auto fail = [&](const std::string& own) {
        if (!own.empty()) Report(diag, own);
        std::ostringstream m;
        m << "FATAL: soil table code " << e.code << ": some values could not be read (error in "
          << table.where << ")\n" << line;
        FailWithMessage(diag, m.str(), kSoilTableError);
    };
    long code = 0, method = 0, layers = 0;
    double K = 0;
    // 1. Code, name, field capacity, pore volume, conductivity, suction.
    if (!TextCursor(diag, EntrySource(table, "entry " + std::to_string(index)), line)
             .Integer(code, "code"))
        fail("");
    // Until here messages could name the entry by its position alone. The line is now read again
    // from its start with a cursor that names the soil type.
    e.code = static_cast<int32_t>(code);
    TextCursor cur(diag, EntrySource(table, "soil type " + std::to_string(e.code)), line);
    // Skips the code; the result needs no test because the same word was read successfully just
    // above.
    cur.Integer(code, "code");
    if (!cur.Word(e.name, kSoilNameSize - 1) || !cur.Number(e.FCap, "FCap") ||
        !cur.Number(e.mSB, "mSB") || !cur.Number(K, "ksat") || !cur.Number(e.suction, "suction"))
        fail("");
    e.ksat_topmodel = K;
    // Percent to a share of the volume: mSB 35 and FCap 25 give 0.10.
    e.fillable_porosity = (e.mSB - e.FCap) * 0.01;
    // 2. Method.
    if (!cur.Integer(method, "method")) fail("");
    e.method = static_cast<int32_t>(method);
    if (method != 1) {
        std::ostringstream m;
        m << "FATAL: error reading soil parameters for soil type " << e.code
          << ": only old method 1 (van-Genuchten Parameter) is supported in Flumo newer than 6.4.\n"
          << "Use the new soil type table format instead.";
        fail(m.str());
    }
    // 3. Uniform van Genuchten parameters of every layer.
    double thetaSat = 0, thetaRes = 0, a = 0, n = 0;
    if (!cur.Number(thetaSat, "theta_sat") || !cur.Number(thetaRes, "theta_res") ||
        !cur.Number(a, "alpha") || !cur.Number(n, "Par_n") || !cur.Integer(layers, "layers"))
        fail("");
    // Compared while still a long, before the value is narrowed to 32 bits and used as an
    // allocation size.
    if (layers < kMinSingleLineLayers || layers > kMaxSoilLayers) {
        std::ostringstream m;
        m << "FATAL: soil type " << e.code << ": the number of layers must lie between "
          << kMinSingleLineLayers << " and " << kMaxSoilLayers << " (here " << layers << ")";
        fail(m.str());
    }
    e.layer_count = static_cast<int32_t>(layers);
    e.AllocateLayerArrays(false);
    // Starts at slot 0 because AllocateTables builds hydraulic tables for that slot too.
    for (int i = 0; i <= e.layer_count; ++i) {
        e.theta_sat[i] = thetaSat;
        e.theta_res[i] = thetaRes;
        e.alpha[i] = a;
        e.Par_n[i] = n;
        // For n = 2 this gives m = 0.5. The test only avoids a division by zero; n of 1 or less is
        // refused later by RefuseImpossibleValues.
        e.Par_m[i] = n != 0 ? 1.0 - 1.0 / n : 0.0;
        e.Par_tau[i] = kDefaultParTau;
    }
    // 4. Thickness, maxratio, k reduction.
    double v = 0;
    // Stays null when all three values are read. The chain stops at the first failure, since the
    // cursor reads the words in order.
    const char* own = nullptr;
    if (!cur.Number(v, "thickness")) own = "FATAL: error reading layer thickness for soiltype ";
    else if (!cur.Number(e.maxratio, "maxratio"))
        own = "FATAL: error reading maxratio for soil type ";
    else if (!cur.Number(e.k_reduction, "k reduction"))
        own = "FATAL: error reading k reduction for soil type ";
    if (own) {
        std::ostringstream m;
        m << own << e.code;
        fail(m.str());
    }
    // 5. Tables.
    e.AllocateTables();
    // 6. Thickness check.
    if (v < kMinSingleLayerThickness) {
        std::ostringstream m;
        m << "FATAL: \nerror soil type " << e.code << ":\nthickness of single layers (here " << v
          << " m)\nhas to be at minimum twice as thick as the\nthickness of the top layer (here "
          << kTopLayerThickness << " m)";
        fail(m.str());
    }
    // 7. Thicknesses: a top layer of 0.05 m, the rest of the first v in layer 2.
    e.thickness[0] = v;
    // With v = 0.3 and four layers the thicknesses are 0.05, 0.25, 0.3 and 0.3 m. Layers 1 and 2
    // together make up one v, so the depth is (layers - 1) * v = 0.9 m.
    e.thickness[1] = kTopLayerThickness;
    e.thickness[2] = v - kTopLayerThickness;
    for (int i = 3; i <= e.layer_count; ++i) e.thickness[i] = v;
    e.total_depth = 0;
    // Slot 0 holds v as well and must stay out of the sum.
    for (int i = 1; i <= e.layer_count; ++i) e.total_depth += e.thickness[i];
    // 8. Conductivities at the middle of each layer, down to 2 m.
    const double r = e.k_reduction;
    // The reduction r is the factor per metre of depth, raised to the depth of the layer's middle,
    // here 0.025 m.
    e.ksat[1] = K * std::pow(r, kTopLayerThickness / 2);
    // Layer 2 reaches from 0.05 m down to v, so its middle is half the sum of both: 0.175 m for v
    // = 0.3.
    e.ksat[2] = K * std::pow(r, (v + kTopLayerThickness) / 2);
    for (int i = 3; i <= e.layer_count; ++i) {
        // Layer i reaches from (i - 2) * v to (i - 1) * v. For v = 0.3 the middle of layer 3 lies
        // at 0.45 m.
        const double z = (i - 1.5) * v;
        // Below the floor each layer copies the one above, so the loop must run downwards. With v
        // = 0.3 layer 8 at 1.95 m is still computed, and layer 9 at 2.25 m takes its value.
        e.ksat[i] = z <= kRecessionFloorDepth ? K * std::pow(r, z) : e.ksat[i - 1];
    }
    e.ksat[0] = e.ksat[1];
}

// ---------------------------------------------------------------------------
// Block format "MultipleHorizons"
// ---------------------------------------------------------------------------

int soil_class::ReadLayerRow(cDiagStream* diag, const ValueSource& source, const std::string& text,
                             const char* key, double* target) {
    // Works in two modes chosen by the target: null reads the layer counts of the horizons, an
    // array receives one value per layer. The counting call must come first, as the value mode
    // spreads its numbers by horizon_count and horizon_layers. A result of 0 means nothing usable
    // was found; the caller then fails or fills in a default.
    std::string value;
    // Of a repeated row the last one counts, whereas ReadSoilValue takes the first.
    if (FindKeyValue(text, key, KeyOccurrence::Last, value) != KeyStatus::Found) return 0;
    if (target == nullptr) {
        // Counting mode: layers per horizon.
        const std::vector<double> numbers = NumberList(diag, source, key, value);
        const int count = static_cast<int>(numbers.size());
        if (count < 1) return 0;
        delete[] horizon_layers;
        // Horizons are numbered from 1; slot 0 receives the total number of layers.
        horizon_layers = new int32_t[count + 1];
        long total = 0;
        for (int h = 1; h <= count; ++h) {
            const double layers = numbers[h - 1];
            // A count such as 2.5 differs from its floor and is refused. So is an undefined
            // number, which is unequal even to itself.
            if (layers < 1 || layers > kMaxSoilLayers || layers != std::floor(layers)) {
                delete[] horizon_layers;
                horizon_layers = nullptr;
                return 0;
            }
            horizon_layers[h] = static_cast<int32_t>(layers);
            total += horizon_layers[h];
        }
        // Each horizon may be within the limit while the sum is not, as with 600 and 600 layers.
        if (total > kMaxSoilLayers) {
            delete[] horizon_layers;
            horizon_layers = nullptr;
            return 0;
        }
        horizon_count = count;
        horizon_layers[0] = static_cast<int32_t>(total);
        return static_cast<int>(total);
    }
    // Value mode: one number per horizon, the last one repeated when short.
    const std::vector<double> numbers = NumberList(diag, source, key, value);
    if (numbers.empty()) return 0;
    int layer = 0;
    double last = numbers[0];
    // With layers 2, 3, 1 and the values 5 and 7, the six layers get 5, 5, 7, 7, 7, 7. Numbers
    // beyond the last horizon are ignored.
    for (int h = 1; h <= horizon_count; ++h) {
        if (h - 1 < static_cast<int>(numbers.size())) last = numbers[h - 1];
        for (int k = 0; k < horizon_layers[h]; ++k) target[++layer] = last;
    }
    // Slot 0 repeats layer 1 so that the tables built for it rest on real values. Layer 1 exists
    // because the counting mode demands at least one layer per horizon.
    target[0] = target[1];
    return layer;
}

// Leaves the target untouched when the key is missing or has no value, so callers store the
// default first and may ignore the result.
bool soil_class::ReadSoilValue(cDiagStream* diag, const ValueSource& source,
                               const std::string& text, const char* key, double& target) const {
    std::string value;
    if (FindKeyValue(text, key, KeyOccurrence::First, value) != KeyStatus::Found) return false;
    target = NumberOfValue(diag, source, key, value);
    return true;
}

void soil_class::ReadGrainSizeDist(cDiagStream* diag, const ValueSource& source,
                                   const std::string& text) {
    std::string value;
    if (FindKeyValue(text, "GrainSizeDist", KeyOccurrence::First, value) != KeyStatus::Found)
        return;
    const std::vector<double> numbers = NumberList(diag, source, "GrainSizeDist", value);
    double* fractions[7] = {&sand, &silt, &clay, &stones1, &stones2, &stones3, &stones4};
    // The order of the numbers decides which fraction they belong to. A short list leaves the
    // remaining fractions as they were, and numbers after the seventh are ignored.
    for (size_t k = 0; k < 7 && k < numbers.size(); ++k) *fractions[k] = numbers[k];
}

void soil_class::ReadSoilEntry(soil_class& e, cDiagStream* diag, const ValueSource& table,
                               int index, const std::string& text) {
    // 1. Method.
    if (text.find("MultipleHorizons") == std::string::npos)
        FailWithMessage(diag, std::string("FATAL: soil table definition method unknown ") + text,
                        kSoilBlockError);
    // the refusal names the cause (a key, own), the file, the entry's line
    // and the section
    auto fail = [&](const std::string& own) {
        if (!own.empty()) Report(diag, own);
        std::ostringstream m;
        m << "FATAL: Soil table code " << e.code << ": some values could not be read (error in "
          << table.where << ", soil type " << e.code << ")\n" << text;
        FailWithMessage(diag, m.str(), kSoilBlockError);
    };
    auto failKey = [&](const char* key) {
        fail("FATAL: soil type " + std::to_string(e.code) + ": " + RequiredKeyText(text, key));
    };
    // 2. Code and name; keys only from the first "{" on.
    const ValueSource blockTable{table.where, kSoilBlockError};
    if (!ReadCodeAndName(diag, EntrySource(blockTable, "entry " + std::to_string(index)), text,
                         e.code, e.name, kSoilNameSize - 1))
        fail("FATAL: soil table entry: code and name (one word of at most 199 characters) "
             "could not be read");
    // Cutting off the head keeps a soil name that happens to equal a key from being taken for that
    // key.
    const std::string body = FromOpeningBrace(text);
    const ValueSource source = EntrySource(blockTable, "soil type " + std::to_string(e.code));
    std::string value;
    auto noValue = [&](const char* key) {
        // Tells a key written without a value, which is an error, from an absent key, which gets
        // the default. ReadSoilValue returns false for both, so this test has to come before it.
        return FindKeyValue(body, key, KeyOccurrence::First, value) == KeyStatus::NoValue;
    };
    // 3. Layers per horizon.
    e.layer_count = e.ReadLayerRow(diag, source, body, "layers", nullptr);
    // Tested before the count sizes any array.
    if (e.layer_count < 1) {
        std::ostringstream m;
        m << "FATAL: soil type " << e.code << ": \"layers\" must list 1 to " << kMaxSoilLayers
          << " layers in all, at least one per horizon";
        fail(m.str());
    }
    // 4. Per-layer arrays.
    e.AllocateLayerArrays(true);
    // 5. Required rows.
    const struct { const char* key; double* target; } required[] = {
        {"ksat", e.ksat}, {"theta_sat", e.theta_sat}, {"theta_res", e.theta_res},
        {"alpha", e.alpha}, {"Par_n", e.Par_n}, {"thickness", e.thickness}};
    // The targets were allocated in the step before; a null one would switch ReadLayerRow to
    // counting and replace the horizon layout.
    for (const auto& row : required)
        if (e.ReadLayerRow(diag, source, body, row.key, row.target) == 0) failKey(row.key);
    // 6. Evaporation depth.
    e.EvapMaxDepth = e.thickness[1];
    // The default is the thickness of layer 1 as written, before scaling: 0.1 m stays 0.1 m even
    // if a factor of 2 makes that layer 0.2 m.
    e.ReadSoilValue(diag, source, body, "EvapMaxDepth", e.EvapMaxDepth);
    // 7. Thickness scaling.
    e.ThicknessScaling = 1.0;
    e.ReadSoilValue(diag, source, body, "ThicknessScaling", e.ThicknessScaling);
    if (e.ThicknessScaling != 1.0) {
        std::ostringstream m;
        m << "INFO: Soil layers for landuse " << e.code << " will be scaled by a factor of "
          << e.ThicknessScaling;
        Report(diag, m.str());
    }
    e.total_depth = 0;
    for (int i = 0; i <= e.layer_count; ++i) e.thickness[i] *= e.ThicknessScaling;
    // Summed after the scaling and without slot 0, which repeats layer 1.
    for (int i = 1; i <= e.layer_count; ++i) e.total_depth += e.thickness[i];
    // 8. Grain sizes.
    if (noValue("GrainSizeDist")) fail("");
    e.ReadGrainSizeDist(diag, source, body);
    {
        // Sand is left out because it has the stricter rule: it must be above 0, while the others
        // may be 0.
        const double others[6] = {e.silt, e.clay, e.stones1, e.stones2, e.stones3, e.stones4};
        std::ostringstream m;
        if (e.sand <= 0) {
            m << "FATAL: Grainsize distribution: fraction of sand must be > 0 \nsoil type: "
              << e.code << "\n" << text;
            fail(m.str());
        }
        double sum = e.sand;
        for (double f : others) {
            if (f < 0) {
                m << "FATAL: Grainsize distribution: all grain size fractions must be >= 0 "
                     "(sand must be >0)\nsoil type: "
                  << e.code << "\n" << text;
                fail(m.str());
            }
            sum += f;
        }
        if (std::fabs(sum - 1.0) > kGrainSumTolerance) {
            m << "FATAL: Grainsize distribution: sum of all fractions (sand, silt, clay, "
                 "stones1..4) must be 1.0\n soil type: "
              << e.code << "\n" << text;
            fail(m.str());
        }
    }
    // 9. Silting-up parameters.
    for (int k = 0; k <= 10; ++k) {
        char key[16];
        // Two digits with a leading zero, so the keys run from SU_PAR00 to SU_PAR10.
        std::snprintf(key, sizeof(key), "SU_PAR%.02d", k);
        e.SU_PAR[k] = 0;
        e.ReadSoilValue(diag, source, body, key, e.SU_PAR[k]);
    }
    // 10./11. Tortuosity and recession rows.
    if (e.ReadLayerRow(diag, source, body, "Par_tau", e.Par_tau) == 0)
        for (int i = 0; i <= e.layer_count; ++i) e.Par_tau[i] = kDefaultParTau;
    // A factor of 1 leaves the conductivity unchanged at any depth in the last step.
    if (e.ReadLayerRow(diag, source, body, "k_recession", e.k_recession) == 0)
        for (int i = 1; i <= e.layer_count; ++i) e.k_recession[i] = 1.0;
    // 12. Macropores.
    const struct { const char* key; double* target; double fallback; } singles[] = {
        {"PMacroThresh", &e.PMacroThresh, 1000}, {"MacroCapacity", &e.MacroCapacity, 0},
        {"CapacityRedu", &e.CapacityRedu, 1.0}, {"MacroDepth", &e.MacroDepth, 1.0}};
    // The defaults for PMacroThresh and MacroCapacity are in mm/h like the values in the table,
    // since the conversion further down applies to both.
    for (const auto& s : singles) {
        if (noValue(s.key)) fail("");
        *s.target = s.fallback;
        e.ReadSoilValue(diag, source, body, s.key, *s.target);
    }
    // 13. Dry thermal values.
    for (const auto& row : {std::make_pair("DryHeatCapacity", e.DryHeatCapacity),
                            std::make_pair("DryDensity", e.DryDensity),
                            std::make_pair("DryThermalConduct", e.DryThermalConduct)})
        if (e.ReadLayerRow(diag, source, body, row.first, row.second) == 0)
            for (int i = 0; i <= e.layer_count; ++i) row.second[i] = -1;
    // 14. Minimal conductivity of frozen soil.
    if (e.ReadSoilValue(diag, source, body, "KMinFrozenSoil", e.KMinFrozenSoil))
        e.ln_KMinFrozenSoil = e.KMinFrozenSoil > 0 ? std::log(e.KMinFrozenSoil)
                                                    : kLnKMinFrozenFallback;
    // 15. mm/h to m/s.
    e.PMacroThresh /= kMmPerHourToMetresPerSecond;
    // Runs once, after reading and defaults. The default threshold of 1000 mm/h, for one, ends up
    // as about 0.00028 m/s.
    e.MacroCapacity /= kMmPerHourToMetresPerSecond;
    // 16./17. Single values.
    const struct { const char* key; double* target; double fallback; } more[] = {
        {"maxratio", &e.maxratio, 1000}, {"FCap", &e.FCap, 25}, {"mSB", &e.mSB, 35},
        {"ksat_topmodel", &e.ksat_topmodel, 0.00001}, {"suction", &e.suction, 300}};
    for (const auto& s : more) {
        if (noValue(s.key)) fail("");
        *s.target = s.fallback;
        e.ReadSoilValue(diag, source, body, s.key, *s.target);
    }
    // Has to follow the loop above, which supplies both values; the defaults 35 and 25 give 0.10.
    e.fillable_porosity = (e.mSB - e.FCap) * 0.01;
    // 18. Van Genuchten m.
    if (e.ReadLayerRow(diag, source, body, "Par_m", e.Par_m) == 0)
        for (int i = 0; i <= e.layer_count; ++i)
            e.Par_m[i] = e.Par_n[i] != 0 ? 1.0 - 1.0 / e.Par_n[i] : 0.0;
    // 19. Interflow depth.
    e.MaxInterflowDepth = 2.0;
    // Bounds the recession below: layers whose middle lies deeper keep the conductivity from the
    // table.
    e.ReadSoilValue(diag, source, body, "MaxInterflowDepth", e.MaxInterflowDepth);
    // 20. Tables.
    e.AllocateTables();
    // 21. Conductivity recession with depth, horizon by horizon.
    double horizonTop = 0;
    // Counts through the whole profile while k restarts in each horizon.
    int layer = 0;
    for (int h = 1; h <= e.horizon_count; ++h) {
        double withinHorizon = 0;
        for (int k = 0; k < e.horizon_layers[h]; ++k) {
            ++layer;
            // Depth of the layer's middle below the top of its horizon, whereas z is measured from
            // the surface.
            const double u = withinHorizon + e.thickness[layer] / 2;
            const double z = horizonTop + u;
            // Leaves the whole method, as deeper layers lie beyond the limit too. Any step added
            // after this loop would be skipped for such profiles.
            if (z > e.MaxInterflowDepth) return;
            // The exponent restarts at each horizon top, since every horizon brings its own
            // conductivity. For two layers of 0.2 m and a factor of 0.5, u is 0.1 and 0.3, and the
            // conductivity is multiplied by about 0.93 and 0.81.
            e.ksat[layer] *= std::pow(e.k_recession[layer], u);
            withinHorizon += e.thickness[layer];
        }
        horizonTop += withinHorizon;
    }
}

// ---------------------------------------------------------------------------
// The section
// ---------------------------------------------------------------------------

soil_class* ReadSoilTableBody(cDiagStream* diag, FILE* file, int32_t modelVariant,
                              const char* source) {
    const int n = ReadEntryCount(diag, file, "soil table", "soil types", "[soil_table]",
                                 kSoilTableError);
    UniqueEntries codes(TableSource(source, "[soil_table]", kSoilTableError));
    // Entries are numbered from 1; slot 0 carries the number of soil types in its code.
    soil_class* table = new soil_class[n + 1];
    table[0].code = n;
    try {
        // Provisional codes, so that a message issued before the real code is read shows the
        // position of the entry.
        for (int j = 1; j <= n; ++j) table[j].code = j;
        std::string line;
        for (int j = 1; j <= n; ++j) {
            EntryLine status = ReadEntryStartLine(file, line);
            // each entry is named with the line it begins on
            const int64_t firstLine = ControlFileLine(source, file);
            const ValueSource tableSource =
                TableSource(source, "[soil_table]", kSoilTableError, firstLine);
            // a block's first line holds one of its marks among the words a
            // single-line soil would hold as values; the words after those
            // are a row's comment, which may hold any of them
            const std::string values = RowValuesText(line, kSingleLineValues);
            // The marks are looked for among the value words alone, so a brace in a trailing
            // comment does not turn a single-line soil into a block.
            const bool block = status == EntryLine::Read &&
                               (values.find("MultipleHorizons") != std::string::npos ||
                                values.find("method") != std::string::npos ||
                                values.find('{') != std::string::npos);
            // the line read last: the one a failure names
            std::string lastLine = line;
            // Extends the line to the full text of the block, and its status replaces the first
            // one, so the test below covers both kinds of failure.
            if (block) status = CollectBlock(file, line, lastLine);
            if (status != EntryLine::Read)
                FailEntryLine(diag, status, lastLine, "soil table", "soil type " + std::to_string(j),
                              n, source, file, block ? kSoilBlockError : kSoilTableError);
            if (block) soil_class::ReadSoilEntry(table[j], diag, tableSource, j, line);
            else soil_class::ReadSoilLine(table[j], diag, tableSource, j, line, modelVariant);
            // Sees the final numbers, after thickness scaling and conductivity recession, not
            // those written in the table.
            RefuseImpossibleValues(table[j], diag, tableSource,
                                   block ? kSoilBlockError : kSoilTableError);
            codes.Note(diag, "soil type " + std::to_string(table[j].code),
                       "entry " + std::to_string(j), firstLine);
            // Comparing neighbours is enough: if each entry equals the one before, all are equal.
            // The first entry has no predecessor but the count slot.
            if (j >= 2 && table[j].layer_count != table[j - 1].layer_count) {
                std::ostringstream m;
                m << "FATAL: the numbers of soil layers has to be equal for all soil types\n"
                  << "(here: soil type " << table[j].code << ": " << table[j].layer_count
                  << " layers, but soil type " << table[j - 1].code << ": "
                  << table[j - 1].layer_count << " layers; error in " << tableSource.where
                  << ")\n\n";
                FailWithMessage(diag, m.str(), kSoilTableError);
            }
        }
    } catch (...) {
        // Runs the destructor of every slot, which also releases the arrays of entries read so
        // far.
        delete[] table;
        throw;
    }
    return table;
}

soil_class* ReadSoilTable(modelobject& owner, int32_t modelVariant) {
    // Must come first, as the body reads on from the current position of the control file.
    owner.FindSection("[soil_table]", true);
    return ReadSoilTableBody(owner.diag, owner.controlFile, modelVariant, owner.controlFilePath);
}

// Clears the caller's pointer as well, so a repeated call is harmless.
void FreeSoilTable(soil_class*& table) {
    delete[] table;
    table = nullptr;
}
