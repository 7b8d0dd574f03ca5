// interzeptionsmodellklasse: set-up from "[interception_model]", the
// per-step filling, overflow and evaporation of the interception storage of
// every vegetation layer, tracers of single-layer runs, and teardown.
#include "surface/interzep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/parallel.h"
#include "tables/landuse.h"
#include "tables/multilayer.h"

namespace {

const char kEnd[] = "[end-entry]";
constexpr int32_t kBufferSite = 1;
constexpr int32_t kStatisticPrecision = 5;
// Largest water layer per unit of leaf area (mm): leaves hold well below a
// millimetre each; the bound only keeps the capacities finite.
constexpr double kLargestWaterLayerMm = 100;
// Largest interception storage of a saved state (mm): ten metres of water
// stay in no canopy.
constexpr double kLargestInterceptionMm = 1e4;
// Glacier shares from this one on count as a whole glacier.
constexpr double kWholeGlacier = 0.99999;
// Cell work per layer of the cell loop for WorthThreads: filling, overflow
// and evaporation of the storage.
constexpr int64_t kCellWeight = 16;

// Negative values, such as a negative no-data marker in the glacier grid, come out as 0, and
// shares above 1 come out as 1.
double Clamp01(double x) { return std::max(0.0, std::min(1.0, x)); }

}  // namespace

// Water is conserved: old storage plus W equals new storage plus the returned throughfall. With W
// = 10, v = 0.6, capacity 2 and storage 1, 4 falls through directly and the storage rises to 7;
// the 5 above the capacity join the throughfall, which returns 9 and leaves 2.
double FillInterceptionLayer(double W, double v, double capacity, double& storage) {
    double throughfall = (1 - v) * W;
    storage += v * W;
    // This also acts without new water. When the leaf area has shrunk since the last step, W = 0,
    // storage 1.5 and capacity 1 still release 0.5.
    if (storage > capacity) {
        throughfall += storage - capacity;
        storage = capacity;
    }
    return throughfall;
}

// Both storage and P are changed through their references, so a caller that needs the old P must
// save it before the call.
double EvaporateInterception(int32_t method, double& storage, double& P, double Q) {
    double E = 0;
    switch (method) {
        case kInterceptionTranspirationDemand:
        case kInterceptionBeforeSnowTranspiration: {
            // The comparison is kept in a flag because P is lowered before the storage is updated.
            // An emptied storage is set to exactly 0. Storage 0.8 against P = 2 gives E = 0.8, P =
            // 1.2, storage 0; storage 3 against P = 2 gives E = 2, P = 0, storage 1.
            const bool emptied = storage <= P;
            E = emptied ? storage : P;
            P -= E;
            storage = emptied ? 0 : storage - E;
            break;
        }
        case kInterceptionInterceptionDemand:
        case kInterceptionBeforeSnowInterception:
            // Here Q limits the evaporation and P is only charged for it, down to 0 at the lowest.
            // Storage 2, Q = 1.5 and P = 1 give E = 1.5, storage 0.5 and P = 0, so E can exceed
            // what P loses.
            E = storage <= Q ? storage : Q;
            P -= std::min(P, E);
            storage -= E;
            break;
        // Any other method number evaporates nothing and leaves storage and P as they are; the
        // storage then loses water only by overflow.
        default:
            break;
    }
    return E;
}

// ---------------------------------------------------------------------------
// construction
// ---------------------------------------------------------------------------

interzeptionsmodellklasse::interzeptionsmodellklasse(FLUMO_PART_PARAMS_HEAD,
                                                     FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    error = 0;
    StatRegistry = statRegistry;
    StatRegistryCount = statRegistryCount;
    try {
        // A module switched off stops here with empty layer vectors and null name buffers. The
        // other entry points therefore test the switch, or loop over the vector sizes, before they
        // touch a layer.
        if (controlSwitch == 0) return;
        // 1. build stamp
        *diag << "file interzep, compiled at " << __DATE__ << ", " << __TIME__ << kEnd;
        // 2. process regions
        const int32_t regions = FindGrid("MPIRegions");
        // Only an index above 0 counts as a grid found. Without the region grid the pointer stays
        // null, and RunTimeStep then computes the cells of the zone grid without a process mask.
        processGrid1 = regions > 0 ? memoryGrids[regions].data : nullptr;
        const int32_t helper = FindGrid("MPIHelper");
        processGrid2 = helper > 0 ? memoryGrids[helper].data : nullptr;
        // 3. layers
        Layers = multilayerTable && multilayerTable[0].code > 0 ? multilayerTable[1].layer_count
                                                                : 1;
        // At least one layer is kept, because the single-layer path uses index 1 of the layer
        // vectors unconditionally.
        if (Layers < 1) Layers = 1;
        // Must come before ReadSection, which reads the file and statistic names straight into
        // these buffers.
        AllocateNameBuffers(*this, NameBuffers(), kBufferSite);
        // 4.-6. the section
        ReadSection();
        CloseControlFileOrThrow(std::string("FATAL: error closing ") + controlFilePath);
        // 7., 8. borrowed grids
        FindGrids();
        // 9., 10. own grids and statistics
        RegisterGrids();
        // 11. glacier fraction
        GlacierFraction = GlacierFractionGrid();
    } catch (int code) {
        // Failures end here as an error code, so the caller has to look at error after
        // construction rather than expect an exception.
        error = AbandonSetUp(code);
    } catch (...) {
        error = AbandonSetUp(kCodeOtherFailure);
    }
}

// The owner calls DeleteModule first; the destructor frees only what a
// teardown that never ran left behind, without touching the shared tables.
interzeptionsmodellklasse::~interzeptionsmodellklasse() {
    if (!deleted) ReleaseAll(false);
}

// The reads follow the order of the entries in the section: method, three blocks for throughfall,
// evaporation and storage, the water layer thickness, and the switch for initial states. Swapping
// two calls would assign values to the wrong members.
void interzeptionsmodellklasse::ReadSection() {
    const std::string section(sectionName);
    // Returns a std::string by value. The temporary lives until the end of the full expression, so
    // its c_str() is valid during the read call but must not be kept.
    auto prompt = [&](const char* text) { return (text + section); };
    ReadValue(controlFile, "%d", &method, prompt(" method for ").c_str(), restOfLine);
    struct Entry {
        char* gridName;
        const char* namePrompt;
        int32_t* writecode;
        const char* writePrompt;
        char* statName;
        int32_t* statcode;
        const char* statPrompt;
    };
    // The order of the rows is the order of the blocks in the control file. The rows hold pointers
    // to the members, so the loop below fills the members directly.
    const Entry entries[] = {
        {ThroughfallName, "name outflow grid for ", &ThroughfallWrite,
         "write code outflow grid for ", ThroughfallStat, &ThroughfallCode,
         "name outflow statistics file for "},
        {EvaporationName, "name potential interception evaporation grid for ",
         &EvaporationWrite, "write code potential interception evaporation grid for ",
         EvaporationStat, &EvaporationCode, "name potential interception statistics file for "},
        {StorageName, "name interception storage grid for ", &StorageWrite,
         "write code interception storage grid for ", StorageStat, &StorageCode,
         "name interception storage statistics file for "},
    };
    for (const Entry& e : entries) {
        // The width limits a name to 1200 characters; with the terminating zero the buffer must
        // hold at least 1201.
        ReadValue(controlFile, "%1200s", e.gridName, prompt(e.namePrompt).c_str(), restOfLine);
        ReadValue(controlFile, "%d", e.writecode, prompt(e.writePrompt).c_str(), restOfLine);
        ReadTwoValues(controlFile, "%1200s%d", e.statName, e.statcode,
                      prompt(e.statPrompt).c_str(), restOfLine);
    }
    ReadNumber(controlFile, MaxWaterLayer,
               prompt("parameter interception storage maximum water layer thickness for ").c_str(),
               ValueRange::NonNegative().UpTo(kLargestWaterLayerMm), restOfLine);
    ReadValue(controlFile, "%d", &readInitialStates, prompt("readgrid parameter for ").c_str(),
              restOfLine);
}

void interzeptionsmodellklasse::FindGrids() {
    auto data = [&](const std::string& gridName) {
        return memoryGrids[RequireGrid(gridName.c_str())].data;
    };
    // Layers count from 1 here. Slot 0 stays null and must not be read; only the potential demands
    // below have a grid for layer 0.
    Landuse.assign(Layers + 1, nullptr);
    LeafAreaIndex.assign(Layers + 1, nullptr);
    VegetationCover.assign(Layers + 1, nullptr);
    for (int k = 1; k <= Layers; k++) {
        const std::string ks = std::to_string(k);
        Landuse[k] = data("landuse" + ks);
        LeafAreaIndex[k] = data("leaf_area_index" + ks);
        VegetationCover[k] = data("vegetation_coverage_degree" + ks);
    }
    PotTranspiration.assign(Layers + 1, nullptr);
    PotInterception.assign(Layers + 1, nullptr);
    // Starts at 0 because the two demand grids also exist as totals: ComputeLayers lowers
    // PotTranspiration[0] along with the layers.
    for (int k = 0; k <= Layers; k++) {
        const std::string ks = std::to_string(k);
        PotTranspiration[k] = data("pot_transpiration" + ks);
        PotInterception[k] = data("potential_InterceptionEvap" + ks);
        // Only the lookup matters here; the step never uses this grid, so its pointer is dropped.
        data("real_transpiration" + ks);
    }
    // Methods 1 and 2 take the first form of input, which accepts the snow cover outflow; 11, 12
    // and any other number read the precipitation directly.
    const bool afterSnow =
        method == kInterceptionTranspirationDemand || method == kInterceptionInterceptionDemand;
    WaterInput = afterSnow ? memoryGrids[RequireGridOf3("snowcover_outflow", "precipitation",
                                                        "ungueltiger_Name")]
                                 .data
                           : data("precipitation");
    // Again a lookup whose result is dropped.
    data("[elevation_model]");
}

void interzeptionsmodellklasse::RegisterGrids() {
    const std::string full = "FATAL: no free grid left" + std::to_string(kMemoryGridFull);
    // The three vectors get the same length before any grid is registered. ReleaseAll depends on
    // this, as it indexes all three by the size of Throughfall.
    Throughfall.assign(Layers + 1, SurfaceOutputGrid());
    Evaporation.assign(Layers + 1, SurfaceOutputGrid());
    Storage.assign(Layers + 1, SurfaceOutputGrid());
    const std::string moduleName(name);
    char statFile[kPathBufferSize];
    // Layer 0 uses the configured name unchanged; the layers from 1 on get a name derived from it
    // and their number.
    auto fileName = [](const char* base, int k) {
        return k == 0 ? std::string(base) : LayerFileName(base, k);
    };
    // Returns the one shared buffer, which the next call overwrites, so the result may serve only
    // the call it is passed to. A name longer than the buffer is cut off.
    auto statName = [&](const char* base, int k) {
        std::snprintf(statFile, sizeof statFile, "%s", fileName(base, k).c_str());
        return statFile;
    };
    for (int k = 0; k <= Layers; k++) {
        const std::string ks = std::to_string(k);
        // storage: from its file, or 0 in the model area
        double** stored = nullptr;
        // Only the value 1 reads saved states. Otherwise stored stays null, and the registration
        // creates the storage grid with its start value 0.
        if (readInitialStates == 1) {
            // holes in the model area start empty
            ReadGrid(fileName(StorageName, k).c_str(), stored, 1, true, true, 0.0, false, true);
            // Holes are filled before the range check, so that it sees their new value 0. Cells
            // without a zone keep what the file holds.
            for (int32_t r = firstRow; r <= lastRow; r++)
                for (int32_t c = 1; c <= ncols; c++)
                    if (zoneGridData[r][c] != nodata && stored[r][c] == nodata) stored[r][c] = 0;
            // a storage holds at least nothing and at most the largest
            // capacity a canopy can have
            CheckStateGridValues(diag,
                                 {"state grid " + fileName(StorageName, k), kReadErrorCode},
                                 "interception_storage" + ks,
                                 {stored, 1, nrows, validColumns, ncols, nodata},
                                 ValueRange::NonNegative().UpTo(kLargestInterceptionMm));
        }
        Storage[k] = RegisterSurfaceGrid(*this, "interception_storage" + ks,
                                         fileName(StorageName, k).c_str(), StorageWrite, 0, full,
                                         stored);
        // Only the storage is marked: it carries over from step to step, while evaporation and
        // throughfall are written anew from it and the input.
        MarkRestartState(Storage[k].index);
        Evaporation[k] = RegisterSurfaceGrid(*this, "interception_evaporation" + ks,
                                             fileName(EvaporationName, k).c_str(),
                                             EvaporationWrite, 0, full);
        Throughfall[k] = RegisterSurfaceGrid(*this, "throughfall" + ks,
                                             fileName(ThroughfallName, k).c_str(),
                                             ThroughfallWrite, 0, full);
        MakeSurfaceStatistic(*this, Evaporation[k], statName(EvaporationStat, k),
                             EvaporationCode, kStatisticPrecision,
                             "interception_evaporation_in_mm_layer_" + ks + "_",
                             moduleName.c_str(), StatRegistry, StatRegistryCount);
        MakeSurfaceStatistic(*this, Storage[k], statName(StorageStat, k), StorageCode,
                             kStatisticPrecision, "interception_storage_in_mm_layer_" + ks + "_",
                             moduleName.c_str(), StatRegistry, StatRegistryCount);
        MakeSurfaceStatistic(*this, Throughfall[k], statName(ThroughfallStat, k),
                             ThroughfallCode, kStatisticPrecision,
                             "throughfall_in_mm_layer_" + ks + "_", moduleName.c_str(),
                             StatRegistry, StatRegistryCount);
    }
}

// ---------------------------------------------------------------------------
// tracers
// ---------------------------------------------------------------------------

void interzeptionsmodellklasse::InitTracers(int32_t& error, int32_t count,
                                            tracer_info_table table,
                                            statregistryrecord* registry,
                                            int32_t registryCount) {
    // Failures are reported through the error argument; no exception leaves this method.
    error = 0;
    if (controlSwitch == 0) return;
    try {
        // The base call comes first because tracerCount, which sizes TracerInput, is read only
        // after it.
        teilmodellklasse::InitTracers(error, count, table, registry, registryCount);
        // Thrown so that an error of the base class takes the same exit through the handlers below
        // as a missing input grid.
        if (error != 0) throw static_cast<int>(error);
        TracerInput.assign(tracerCount + 1, nullptr);
        char names[3][kNameBufferSize];
        const char* const sources[3] = {"snow_model", "irrigation", "input"};
        for (int32_t t = 1; t <= tracerCount; t++) {
            // Builds the three candidate names of the tracer's input, for tracer 2 for example
            // "concflux_tracer_2_snow_model", "concflux_tracer_2_irrigation" and
            // "concflux_tracer_2_input".
            for (int i = 0; i < 3; i++)
                std::snprintf(names[i], sizeof names[i], "concflux_tracer_%1d_%s", t, sources[i]);
            TracerInput[t] = memoryGrids[RequireGridOf3(names[0], names[1], names[2])].data;
        }
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
}

void interzeptionsmodellklasse::ClearTracers() {
    if (controlSwitch != 0) teilmodellklasse::ClearTracers();
}

// ---------------------------------------------------------------------------
// the step
// ---------------------------------------------------------------------------

double interzeptionsmodellklasse::Capacity(int k, int32_t r, int32_t c) const {
    const double lai = LeafAreaIndex[k][r][c];
    const double row = Landuse[k][r][c];
    // Entry 0 of the table holds the highest usable row in its code field. The grid value is cut
    // to an integer, so 3.7 means row 3; a value outside 1 to that bound gives -1.
    const double perLai =
        landuseTable && row >= 1 && row <= landuseTable[0].code
            ? landuseTable[static_cast<int>(row)].GetIntercepCap()
            : -1;
    // A negative capacity per leaf area means none is given, and the general MaxWaterLayer
    // applies; 0 is a real capacity of nothing. With a leaf area index of 4, a table value of 0.3
    // gives 1.2 mm, while -1 and a MaxWaterLayer of 0.2 give 0.8 mm.
    return perLai >= 0 ? perLai * lai : lai * MaxWaterLayer;
}

void interzeptionsmodellklasse::AddLayerStatistics(int k, int32_t r, int32_t c, int32_t zone,
                                                   double weight) {
    AddToSurfaceStatistic(Evaporation[k], r, c, zone, Evaporation[k].data[r][c], weight);
    AddToSurfaceStatistic(Storage[k], r, c, zone, Storage[k].data[r][c], weight);
    AddToSurfaceStatistic(Throughfall[k], r, c, zone, Throughfall[k].data[r][c], weight);
}

void interzeptionsmodellklasse::ComputeLayers(int32_t r, int32_t c) {
    // 1. totals
    double& E0 = Evaporation[0].data[r][c];
    double& T0 = Throughfall[0].data[r][c];
    double& S0 = Storage[0].data[r][c];
    // Evaporation and storage of layer 0 are summed up below, so they restart at 0 in each step.
    E0 = T0 = S0 = 0;
    // 2. the layers from the top
    double W = WaterInput[r][c];
    for (int k = 1; k <= Layers; k++) {
        double& E = Evaporation[k].data[r][c];
        double& T = Throughfall[k].data[r][c];
        double& S = Storage[k].data[r][c];
        // Written as a negated comparison so that a NaN landuse also counts as no vegetation. The
        // storage is set to 0 too, so water left from an earlier step does not linger.
        if (!(Landuse[k][r][c] > nodata)) {
            // a layer without vegetation holds nothing: its input passes on
            E = S = 0;
            T = W;
        } else {
            // S still holds the water of the last step when it is filled. The result T becomes the
            // input of the next layer, so the layers cannot be computed in another order.
            T = FillInterceptionLayer(W, VegetationCover[k][r][c], Capacity(k, r, c), S);
            double& P = PotTranspiration[k][r][c];
            // Saved because the call below lowers P in place. The total in layer 0 is reduced by
            // the same difference, not by E, since with methods 2 and 12 P can lose less than E.
            const double before = P;
            E = EvaporateInterception(method, S, P, PotInterception[k][r][c]);
            PotTranspiration[0][r][c] -= before - P;
            E0 += E;
            S0 += S;
        }
        // Overwritten rather than summed: after the last layer it holds what reaches the ground.
        T0 = T;
        W = T;
    }
}

// Does the same water balance as FillInterceptionLayer, but step by step, because the tracers need
// the storage before filling, the direct throughfall and the overflow separately. Tracers are
// moved only on this path, not in ComputeLayers.
void interzeptionsmodellklasse::ComputeSingleLayer(int32_t r, int32_t c) {
    double& S = Storage[1].data[r][c];
    double& T = Throughfall[1].data[r][c];
    // 1. capacity, input, the share that falls through directly
    const double capacity = Capacity(1, r, c);
    const double W = WaterInput[r][c];
    const double v = VegetationCover[1][r][c];
    const double entering = v * W;
    // Until the overflow is added further down, T is only the direct share; both tracer loops
    // before that rely on it.
    T = (1 - v) * W;
    // 2. tracers of the water entering the storage
    for (int32_t t = 1; t <= tracerCount; t++) {
        const tracer_info& info = tracerInfo[t];
        double& Cs = tracerRecords[t].storageGrid[r][c];
        double& Cf = tracerRecords[t].fluxGrid[r][c];
        const double Cin = TracerInput[t][r][c];
        // The stored tracer decays before the new input is mixed in, so the fresh input is not
        // decayed in this step.
        if (info.radioactive) Cs *= tracerRecords[t].decayFactor;
        // Evaporating tracers keep a concentration in Cs, mixed here with the storage as it was
        // before filling. The others keep an amount in Cs, and Cf also holds an amount until step
        // 5. With Cin = 2, W = 10 and v = 0.5, both Cs and Cf gain 10.
        if (info.evaporating) {
            Cf = Cin;
            Cs = MixConcentration(Cs, Cin, S, entering);
        } else {
            Cf = Cin * T;
            Cs += Cin * entering;
        }
    }
    // 3., 4. filling and overflow
    S += entering;
    // S is left uncut until the tracer loop is done, since the overflow takes its share of the
    // full storage.
    if (S > capacity) {
        const double x = S - capacity;
        for (int32_t t = 1; t <= tracerCount; t++) {
            double& Cs = tracerRecords[t].storageGrid[r][c];
            double& Cf = tracerRecords[t].fluxGrid[r][c];
            if (tracerInfo[t].evaporating) {
                // The overflow leaves with the concentration of the storage and mixes with the
                // direct throughfall T.
                Cf = MixConcentration(Cs, Cf, x, T);
            } else {
                // The overflow carries its proportional part of the stored amount, but no more
                // than max_conc allows in x. Continuing the example with an empty start, S = 5 and
                // capacity 2 give x = 3 and a share of 3/5 * 10 = 6; with max_conc = 1 only 3
                // move, leaving Cs = 7 and Cf = 13.
                const double share = S > 0 ? x / S * Cs : 0;
                const double moved = std::min(x * tracerInfo[t].max_conc, share);
                Cs -= moved;
                Cf += moved;
            }
        }
        // Added only after the loop, which needs T without the overflow.
        T += x;
        S = capacity;
    }
    // 5. amounts of the non-evaporating tracers back to concentrations
    for (int32_t t = 1; t <= tracerCount; t++) {
        if (tracerInfo[t].evaporating) continue;
        double& Cf = tracerRecords[t].fluxGrid[r][c];
        // Uses the full throughfall including the overflow: in the example 13 / (5 + 3) = 1.625.
        // Without throughfall the concentration is set to 0 instead of dividing by zero.
        Cf = T > 0 ? Cf / T : 0;
    }
    // 6. evaporation
    Evaporation[1].data[r][c] =
        EvaporateInterception(method, S, PotTranspiration[1][r][c], PotInterception[1][r][c]);
    // 7. layer 0 is layer 1
    Evaporation[0].data[r][c] = Evaporation[1].data[r][c];
    // Copied after the evaporation, which has just lowered the demand of layer 1.
    PotTranspiration[0][r][c] = PotTranspiration[1][r][c];
    Storage[0].data[r][c] = S;
    Throughfall[0].data[r][c] = T;
}

double interzeptionsmodellklasse::GlacierShare(int32_t r, int32_t c) const {
    // Without a glacier grid the whole cell counts as vegetation part.
    return GlacierFraction ? Clamp01(GlacierFraction[r][c]) : 0;
}

void interzeptionsmodellklasse::ComputeVegetationPart(int32_t r, int32_t c, double e) {
    // Under a complete glacier nothing is computed; ComputeGlacierPart then clears the cell.
    if (e >= 1) return;
    if (Layers >= 2) ComputeLayers(r, c);
    else ComputeSingleLayer(r, c);
}

void interzeptionsmodellklasse::ComputeGlacierPart(int32_t r, int32_t c, double e) {
    // Cells with a smaller glacier share keep the values of their vegetation part unscaled in the
    // grids; the share enters only through the weights of the statistics.
    if (e < kWholeGlacier) return;
    for (int k = 0; k <= Layers; k++) Evaporation[k].data[r][c] = Storage[k].data[r][c] = 0;
    Throughfall[0].data[r][c] = 0;
}

void interzeptionsmodellklasse::AddVegetationStatistics(int32_t r, int32_t c, int32_t zone,
                                                        double e) {
    // The weight 1 - e here and the weight e in AddGlacierStatistics add up to 1 for the cell.
    // With e = 0.3 and 2 mm of storage, the zone receives 2 mm with weight 0.7 and 0 mm with
    // weight 0.3, a mean of 1.4 mm.
    if (e >= 1) return;
    if (Layers >= 2) {
        for (int k = 1; k <= Layers; k++) AddLayerStatistics(k, r, c, zone, 1 - e);
    } else {
        AddTracerStatistics(r, c, zone);
        AddLayerStatistics(1, r, c, zone, 1 - e);
    }
    AddLayerStatistics(0, r, c, zone, 1 - e);
}

void interzeptionsmodellklasse::AddGlacierStatistics(int32_t r, int32_t c, int32_t zone,
                                                     double e) {
    if (e <= 0) return;
    AddTracerStatistics(r, c, zone);
    // The glacier part counts as zeros instead of grid values, since for partial shares the grids
    // still hold the vegetation part.
    for (int k = 0; k <= Layers; k++) {
        AddToSurfaceStatistic(Evaporation[k], r, c, zone, 0, e);
        AddToSurfaceStatistic(Storage[k], r, c, zone, 0, e);
        AddToSurfaceStatistic(Throughfall[k], r, c, zone, 0, e);
    }
}

void interzeptionsmodellklasse::AddTracerStatistics(int32_t r, int32_t c, int32_t zone) {
    // Single-layer runs read layer 1, others the total in layer 0.
    const double S = Storage[Layers <= 1 ? 1 : 0].data[r][c];
    for (int32_t t = 1; t <= tracerCount; t++) {
        zonalstatistic* stat = tracerRecords[t].statistic;
        if (!stat || !stat->IsActive()) continue;
        const double Cs = tracerRecords[t].storageGrid[r][c];
        // A concentration has to be weighted by the water it belongs to, hence S for evaporating
        // tracers; the amounts of the others enter with weight 1.
        stat->AddZoneValue(r, c, zone, Cs, tracerInfo[t].evaporating ? S : 1.0);
    }
}

void interzeptionsmodellklasse::RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    if (controlSwitch == 0) return;
    // 1. date and progress line
    teilmodellklasse::RunTimeStep(h, d, m, y);
    // 2. statistics start their step
    for (int k = 0; k <= Layers; k++) {
        StartSurfaceStatistic(Evaporation[k]);
        StartSurfaceStatistic(Storage[k]);
        StartSurfaceStatistic(Throughfall[k]);
    }
    for (int32_t t = 1; t <= tracerCount; t++)
        if (tracerRecords[t].statistic) tracerRecords[t].statistic->StartStatStep();

    // 3. the cells, rows in parallel when the work pays; every cell writes
    //    only its own values.  A cell that is almost all glacier (but not
    //    all) has its vegetation part counted before the glacier clears it,
    //    so it is left to the serial pass.
    auto computed = [&](int32_t r, int32_t c) {
        // A cell is computed if it has a zone and, where a region grid exists, belongs to this
        // process. Both passes below must use this same test, or cells would be counted without
        // being computed.
        return zoneGridData[r][c] != nodata &&
               !(processGrid1 && processGrid1[r][c] != processNumber);
    };
    // Picks shares from 0.99999 up to but not including 1. At e = 0.999995 the vegetation part
    // still counts with weight 0.000005, but the grids must end at zero.
    auto clearedAfterCounting = [](double e) { return e >= kWholeGlacier && e < 1; };
    // Widened before the multiplication: 50000 rows by 50000 columns make 2.5 billion cells, more
    // than 32 bits hold.
    const int64_t cells = static_cast<int64_t>(lastRow - firstRow + 1) * ncols;
#pragma omp parallel for schedule(static) if (WorthThreads(cells, kCellWeight * (Layers + 1)))
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            // a. cells outside the model
            if (!computed(r, c)) {
                // Storage is not touched for these cells, so a state read from a file stays in
                // place.
                for (int k = 0; k <= Layers; k++)
                    Evaporation[k].data[r][c] = Throughfall[k].data[r][c] = nodata;
                continue;
            }
            // b.-d. glacier share, the part without glacier, the glacierized part
            const double e = GlacierShare(r, c);
            // Computing it here as well would fill and evaporate its storage twice in one step.
            if (clearedAfterCounting(e)) continue;
            ComputeVegetationPart(r, c, e);
            ComputeGlacierPart(r, c, e);
        }
    }
    // 4. the statistics on the main thread in cell order, as their sums
    //    depend on the order
    for (int32_t r = firstRow; r <= lastRow; r++) {
        for (int32_t c = validColumns[r].first; c <= validColumns[r].last; c++) {
            if (!computed(r, c)) continue;
            const int32_t zone = zoneIndexOfCode[static_cast<int32_t>(zoneGridData[r][c])];
            const double e = GlacierShare(r, c);
            // The order matters for these cells: compute, count the vegetation values, clear them,
            // then count the glacier zeros. Clearing earlier would lose the vegetation values
            // before they are counted.
            if (clearedAfterCounting(e)) ComputeVegetationPart(r, c, e);
            AddVegetationStatistics(r, c, zone, e);
            if (clearedAfterCounting(e)) ComputeGlacierPart(r, c, e);
            AddGlacierStatistics(r, c, zone, e);
        }
    }

    // 5. statistics end their step; grids by their writecodes
    for (int k = 0; k <= Layers; k++) {
        // The date is passed from year down to hour, the reverse of this method's own parameters.
        FinishSurfaceStatistic(Evaporation[k], y, m, d, h);
        FinishSurfaceStatistic(Storage[k], y, m, d, h);
        FinishSurfaceStatistic(Throughfall[k], y, m, d, h);
        WriteGridByCode(Throughfall[k].index, 1, 0);
        WriteGridByCode(Evaporation[k].index, 1, 0);
        WriteGridByCode(Storage[k].index, 1, 0);
    }
    for (int32_t t = 1; t <= tracerCount; t++) {
        zonalstatistic* stat = tracerRecords[t].statistic;
        if (stat && stat->IsActive()) stat->FinishStatStep(y, m, d, h);
        WriteGridByCode(tracerRecords[t].storageGridRecord, 1, 0);
    }
}

// ---------------------------------------------------------------------------
// flush, method, teardown
// ---------------------------------------------------------------------------

void interzeptionsmodellklasse::FlushStatistics() {
    if (controlSwitch == 0) return;
    // Loops over the vector size instead of Layers, so nothing happens when set-up stopped before
    // the vectors were filled or after they were released.
    for (size_t k = 0; k < Evaporation.size(); k++) {
        FlushSurfaceStatistic(Evaporation[k]);
        FlushSurfaceStatistic(Storage[k]);
        FlushSurfaceStatistic(Throughfall[k]);
    }
    for (int32_t t = 1; t <= tracerCount; t++)
        if (tracerRecords && tracerRecords[t].statistic)
            tracerRecords[t].statistic->WriteStatBuffer();
}

// A module that runs, whatever the sign of its switch, tells the others its
// method, so that they take its throughfall and never the water it received.
int32_t interzeptionsmodellklasse::GetMethod() { return controlSwitch != 0 ? method : 0; }

void interzeptionsmodellklasse::ReleaseAll(bool releaseRecords) {
    for (size_t k = 0; k < Throughfall.size(); k++) {
        ReleaseSurfaceGrid(*this, Throughfall[k], releaseRecords);
        ReleaseSurfaceGrid(*this, Evaporation[k], releaseRecords);
        ReleaseSurfaceGrid(*this, Storage[k], releaseRecords);
    }
    // Emptying the vectors makes a second call find no grids to release.
    Throughfall.clear();
    Evaporation.clear();
    Storage.clear();
    FreeNameBuffers(NameBuffers());
}

void interzeptionsmodellklasse::DeleteModule() {
    if (deleted) return;
    // Set before the release so that the destructor, which tests this flag, does not release
    // again.
    deleted = true;
    // whatever set-up built, also with a negative switch that ran the module;
    // the tracer records' grids and statistics went with ClearTracers
    ReleaseAll(true);
    // Released with std::free, so the records must come from the malloc family, not from new.
    std::free(tracerRecords);
    tracerRecords = nullptr;
    // With the count at 0, later tracer loops do not reach for the freed records.
    tracerCount = 0;
    modelobject::DeleteModule();
}
