/*
 * Fills and refreshes the cell grids of land-use parameters (root depth, leaf area, resistances,
 * roughness, vegetation period) for each land-use layer. SetUpLayers has to come first, because
 * GenerateParameterGrids sizes its arrays by the layer count and reads the layer grids while it
 * finds or registers the parameter grids and gives them start values. UpdateActualParameters then
 * runs in each time step: it gathers the daily mean temperature, and at the end of a model day it
 * advances the phenology and evaluates the cells again. Set-up, restart and daily update share one
 * path: a LanduseCellDay is prepared for a cell, a layer and a day, EvaluateLayerParameters reads
 * the time courses through it, and LimitLayerParameters bounds the result. The cell data hang in
 * the owner's memoryGrids records, while this object holds arrays of pointers to them, indexed
 * from layer 1.
 */
#include "tables/lugrids.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "frame/diagstrm.h"
#include "frame/modobj.h"
#include "frame/parallel.h"
#include "tables/blocktext.h"
#include "tables/cellscan.h"
#include "tables/landuse.h"

namespace {
// The order must match the grid constants such as kRootDepthGrid: the set-up pairs name g with
// slot g, while LayerParameterGrids picks the slots by constant. The names are also search keys,
// so a changed spelling no longer finds a grid already registered under the old one.
const char* const kParameterGridNames[kLayerParameterGridCount] = {
    "root_depth", "vegetation_coverage_degree", "leaf_area_index", "SurfaceCanopyResistance",
    "SurfaceIntercepResistance", "RoughnessLength", "VegetationStart", "VegetationStop",
    "VegetationDuration"};
// Same rule as above: the position of a name decides which slot of phenologyGrids its grid lands
// in.
const char* const kPhenologyGridNames[kLayerPhenologyGridCount] = {
    "SumOfForcingUnits", "Pheno_start", "SumOfChillingUnits", "FStar_ForcingThreshold"};
constexpr int kStartTimesWritecode = 3;
constexpr int kMovingAverageLevels = 8;   // levels 0..8 of the window stack
constexpr double kMinRootDepth = 0.01;
constexpr double kMinRoughness = 0.01;
// Cell work of the daily parameter update per land-use layer, in cheap
// operations: six time courses, each a fix-point search and interpolation.
constexpr int64_t kTimeCourseCellWeight = 128;
// Failure code for a supplied start-time stack with fewer levels than the land-use table needs.
constexpr int kStackMismatch = 24;


// Finds a grid by name or creates it in the next record of the table.
class GridMaker {
public:
    // The count is held by reference, so each registration raises the caller's own counter. The
    // row band is fixed here, but next stays 0 until StartAtFirstFreeRecord is called, which
    // therefore has to precede any creation.
    GridMaker(modelobject& o, int32_t& count) : owner(o), standardGridCount(count) {
        cellscan::WidenedRowBand(owner, first, last);
    }
    // The first free record; later grids take the following records.
    void StartAtFirstFreeRecord() { next = FirstFreeGridRecord(owner); }

    // Returns the record index and hands the grid back through data. An existing grid keeps its
    // values and its own write code; the writecode argument counts only for a new one. A record
    // whose name matches but which has no data is treated as not found.
    int32_t FindOrCreate(const char* name, int writecode, double**& data) {
        const int32_t found = owner.FindGrid(name);
        if (found > 0 && owner.memoryGrids[found].data) {
            data = owner.memoryGrids[found].data;
            return found;
        }
        // New grids cover the widened row band, not just the rows this process works on, so loops
        // over maker.first to maker.last stay within them.
        data = owner.matrix(first, last, 1, owner.ncols, owner.nrows);
        return Register(name, data, nullptr, 0, writecode, first, last);
    }

    int32_t Register(const char* name, double** data, double*** stack, int32_t levels,
                     int writecode, int64_t firstRow, int64_t lastRow) {
        // The record number is counted on locally and not looked up again, so nothing else may
        // register grids with the owner while a GridMaker is in use, or two grids would claim the
        // same record.
        const int32_t index = next++;
        lastIndex = index;
        owner.RegisterGrid(index, name, data, stack, levels, name, writecode, firstRow, lastRow);
        owner.memoryGrids[index].data = data;
        ++standardGridCount;
        return index;
    }

    modelobject& owner;
    int32_t& standardGridCount;
    int64_t first = 0, last = 0;   // widened row band
    int32_t next = 0;
    int32_t lastIndex = 0;   // last record registered
};

// Layers count from 1, so one element more is allocated and element 0 stays unused. The trailing
// parentheses zero the array, which gives null pointers and zero indices until a layer is filled.
template <class T>
T* NewLayerArray(int count) {
    return new T[count + 1]();
}

// Appends the layer number to the base name: "leaf_area_index" and layer 2 give
// "leaf_area_index2". snprintf cuts a name that does not fit the buffer instead of writing past
// it.
std::string LayerName(const char* base, int k) {
    char name[kNameBufferSize];
    std::snprintf(name, sizeof(name), "%s%d", base, k);
    return name;
}

// The parameter grids of one layer, as the set-up and the daily update fill them.
struct LayerParameterGrids {
    // Copies the grid pointers of layer k, so a view built before the layer's grids have been
    // found or created would hold nulls. It owns nothing and is cheap to build for each layer.
    LayerParameterGrids(double*** const* grids, int k)
        : rootDepth(grids[kRootDepthGrid][k]),
          vcf(grids[kVcfGrid][k]),
          lai(grids[kLaiGrid][k]),
          rsc(grids[kRscGrid][k]),
          rsi(grids[kRsInterceptionGrid][k]),
          z0(grids[kZ0Grid][k]),
          vegStart(grids[kVegetationStartGrid][k]),
          vegStop(grids[kVegetationStopGrid][k]),
          vegDuration(grids[kVegetationDurationGrid][k]) {}
    double** rootDepth;
    double** vcf;
    double** lai;
    double** rsc;
    double** rsi;
    double** z0;
    double** vegStart;
    double** vegStop;
    double** vegDuration;
};

// The calendar date a layer's parameters are evaluated for (the monthly
// resistances need it; the fix-point courses take its day of the year from
// the prepared cell).
struct EvaluationDate {
    int64_t day, month, year;
};

// Evaluates at cell (r, c) the layer parameters whose bits are set in the
// entry: root depth, LAI, VCF, the canopy and interception resistances and
// the roughness length.  cell is prepared for the cell, its layer and the day.
void EvaluateLayerParameters(const landuse_class& e, cDiagStream* diag, const EvaluationDate& t,
                             LanduseCellDay& cell, int64_t r, int c,
                             const LayerParameterGrids& params) {
    using P = LanduseParameter;
    // A clear bit leaves the grid value as it is, here and for the parameters below. Values from
    // an earlier evaluation or a supplied grid therefore survive for parameters the table entry
    // does not provide.
    if (e.TestParameterMask(kMaskRootDepth))
        params.rootDepth[r][c] = e.CellValue(diag, P::RootDepth, cell);
    if (e.TestParameterMask(kMaskLAI)) params.lai[r][c] = e.CellValue(diag, P::LAI, cell);
    if (e.TestParameterMask(kMaskVCF)) params.vcf[r][c] = e.CellValue(diag, P::VCF, cell);
    // The resistances go through CellValueByDate because they need the calendar month, which the
    // prepared cell does not supply.
    if (e.TestParameterMask(kMaskRsc))
        params.rsc[r][c] = e.CellValueByDate(diag, P::Rsc, cell, t.day, t.month, t.year);
    if (e.TestParameterMask(kMaskRsInterception))
        params.rsi[r][c] =
            e.CellValueByDate(diag, P::RsInterception, cell, t.day, t.month, t.year);
    if (e.TestParameterMask(kMaskZ0)) params.z0[r][c] = e.CellValue(diag, P::Z0, cell);
}

// The limits the set-up and the daily update both hold a cell's parameters
// to: a least root depth, a vegetation cover within 0..1, no negative LAI or
// interception resistance.
void LimitLayerParameters(const LayerParameterGrids& params, int64_t r, int c) {
    // Applied to every parameter whether or not its bit was set, so values that were only carried
    // over are bounded too. A root depth of 0.002 becomes 0.01, a cover of 1.3 becomes 1 and a
    // leaf area of -0.5 becomes 0.
    if (params.rootDepth[r][c] < kMinRootDepth) params.rootDepth[r][c] = kMinRootDepth;
    if (params.vcf[r][c] < 0) params.vcf[r][c] = 0;
    if (params.vcf[r][c] > 1) params.vcf[r][c] = 1;
    if (params.lai[r][c] < 0) params.lai[r][c] = 0;
    if (params.rsi[r][c] < 0) params.rsi[r][c] = 0;
}
}  // namespace

// Fills layers, on which the other methods depend. With a multilayer table the grids "landuse1",
// "landuse2" and so on are looked up again by name to raise lastRecord to the highest of their
// record numbers.
void LanduseGrids::SetUpLayers(modelobject& owner, double** zoneGrid,
                               const landuse_class* landuseTable,
                               multilayer_landuse_class* multilayerTable,
                               int32_t& standardGridCount) {
    SetUpLanduseLayers(owner, zoneGrid, landuseTable, multilayerTable, layers, standardGridCount);
    if (multilayerTable && layers.grids)
        for (int k = 1; k <= layers.count; ++k) {
            const int32_t index = owner.FindGrid(LayerName("landuse", k).c_str());
            if (index > lastRecord) lastRecord = index;
        }
}

// ---------------------------------------------------------------------------
// Set-up of the grids
// ---------------------------------------------------------------------------

void LanduseGrids::GenerateParameterGrids(modelobject& owner, landuse_class* table,
                                          double** zoneGrid, double** elevation, int64_t startDay,
                                          int64_t startMonth, int64_t startYear,
                                          int32_t& standardGridCount) {
    const int count = layerCount();
    // Entry 0 of the table is a header whose code holds the number of entries; the land uses
    // themselves are entries 1 to n. Without a table n is 0 and the loops over entries do nothing.
    const int n = table ? table[0].code : 0;
    const double nodata = owner.nodata;
    const int nrows = owner.nrows, ncols = owner.ncols;
    cDiagStream* diag = owner.diag;
    // Releases the pointer arrays of an earlier call before new ones are allocated, so that a
    // repeated set-up does not leak them.
    FreeParameterArrays();
    // Kept as a member because FinishStartValues reads the date from here and not from an
    // argument.
    startDate = {startDay, startMonth, startYear};

    // 1. Per-layer arrays of the parameter grids.
    for (int g = 0; g < kLayerParameterGridCount; ++g) {
        parameterGrids[g] = NewLayerArray<double**>(count);
        parameterIndex[g] = NewLayerArray<int32_t>(count);
    }
    // 2. Table scan.
    maxFixpointCount = 0;
    // The scan must be complete before any array or stack is made: the largest fix-point count
    // sets the depth of the start-time stacks, and the two flags decide whether phenology grids
    // and start times exist at all.
    for (int i = 1; i <= n; ++i) {
        if (table[i].fixpoint_count > maxFixpointCount) maxFixpointCount = table[i].fixpoint_count;
        if (IsDynamicPhenologyMethod(table[i].method)) dynamicPhenology = true;
        if (table[i].method == kMethodDynamicPhenology3 || table[i].method == kMethodDynamicPhenology4)
            startTimesUsed = true;
    }
    // 3. Start fix points at the start date.
    for (int i = 1; i <= n; ++i)
        if (UsesStartFixPoint(table[i].method)) table[i].CheckTStart(startDay, startMonth, startYear);
    // 4. Phenology arrays.
    if (dynamicPhenology) {
        // These arrays exist only with dynamic phenology; otherwise their pointers stay null, and
        // every use below is guarded by the same flag.
        for (int g = 0; g < kLayerPhenologyGridCount; ++g) {
            phenologyGrids[g] = NewLayerArray<double**>(count);
            phenologyIndex[g] = NewLayerArray<int32_t>(count);
        }
        if (startTimesUsed) {
            startTimeStacks = NewLayerArray<double***>(count);
            startTimeIndex = NewLayerArray<int32_t>(count);
        }
    }
    // 5. "albedo" must be there.
    const int32_t albedoIndex = owner.FindGrid("albedo");
    // Albedo is the one grid that is not created on demand, so its absence ends the set-up before
    // any record has been taken.
    if (albedoIndex <= 0 || owner.memoryGrids[albedoIndex].data == nullptr)
        FailWithMessage(diag,
                        "FATAL: Albedo Grid not found for use within Landuse-Table.\n This grid must "
                        "be read in as standard or variable grid (there, it can be created "
                        "automatically)",
                        kNoFreeGridRecord);
    albedo = owner.memoryGrids[albedoIndex].data;
    // 6. First free record.
    GridMaker maker(owner, standardGridCount);
    // Done after the last lookup that can end the set-up early; from here on new grids take
    // consecutive records.
    maker.StartAtFirstFreeRecord();
    int64_t bandFirst, bandLast;
    // Two bands are in play: RowBand gives the rows worked on here, and the GridMaker holds the
    // widened band. Plain grids are allocated over the widened one, the temperature stack only
    // over this one.
    cellscan::RowBand(owner, bandFirst, bandLast);
    // 7. Evaporation resistance.
    surfaceEvaporationResistanceIndex =
        maker.FindOrCreate("SurfaceEvaporationResistance", 0, surfaceEvaporationResistance);
    // 8. Temperature grids of the phenology.
    if (dynamicPhenology) {
        temperatureAvgIndex = maker.FindOrCreate("TemperatureAVG", 0, temperatureAvg);
        maker.FindOrCreate("StartDayOfLeaveFall", 0, startDayOfLeaveFall);
        const int32_t found = owner.FindGrid("TemperatureMOVAVG7");
        const bool present = found > 0 && owner.memoryGrids[found].data;
        // Three cases follow: grid and stack both supplied, which are kept as they are; a grid
        // without a stack, which gets a fresh stack; and neither, where both are made and
        // registered together.
        if (present) {
            temperatureMovAvg7Index = found;
            temperatureMovAvg7 = owner.memoryGrids[found].data;
            temperatureMovAvg7Stack = owner.memoryGrids[found].stack;
        } else {
            temperatureMovAvg7 = owner.matrix(maker.first, maker.last, 1, ncols, nrows);
        }
        const bool newStack = temperatureMovAvg7Stack == nullptr;
        if (newStack)
            temperatureMovAvg7Stack =
                owner.matrix_3d(bandFirst, bandLast, 1, ncols, kMovingAverageLevels, nrows);
        if (!present) {
            // The new grid takes over the last decimal digit of the write code of TemperatureAVG,
            // so a code of 23 gives 3. TemperatureAVG must therefore have its record before this
            // point.
            const int writecode = owner.memoryGrids[temperatureAvgIndex].writecode % 10;
            temperatureMovAvg7Index =
                maker.Register("TemperatureMOVAVG7", temperatureMovAvg7, temperatureMovAvg7Stack,
                               kMovingAverageLevels, writecode, maker.first, maker.last);
        } else if (newStack) {
            // A supplied grid without its stack gets the stack of the window.
            owner.memoryGrids[found].stack = temperatureMovAvg7Stack;
            owner.memoryGrids[found].levels = kMovingAverageLevels;
        }
        // Only a fresh stack is filled, so a supplied history of daily means is kept. Zero in the
        // levels not yet reached lets the daily update sum the whole window and divide by the
        // number of days seen so far. Only bandFirst to bandLast is walked because the stack has
        // no other rows.
        if (newStack)
            for (int64_t r = bandFirst; r <= bandLast; ++r)
                for (int c = 1; c <= ncols; ++c) {
                    const double v = zoneGrid[r][c] != nodata ? 0.0 : nodata;
                    if (!present) temperatureMovAvg7[r][c] = v;
                    for (int l = 0; l <= kMovingAverageDays; ++l) temperatureMovAvg7Stack[r][c][l] = v;
                }
    }

    // Day of the start date for the evaluators and the start times.
    const int d0 = static_cast<int>(landuse_class::DateToJulianDay(startDay, startMonth, startYear));

    // 9. Per layer.
    for (int k = 1; k <= count; ++k) {
        // 9.1 Parameter grids.
        for (int g = 0; g < kLayerParameterGridCount; ++g)
            parameterIndex[g][k] = maker.FindOrCreate(LayerName(kParameterGridNames[g], k).c_str(),
                                                      0, parameterGrids[g][k]);
        // 9.2 Phenology grids and start-time stacks.
        if (dynamicPhenology) {
            for (int g = 0; g < kLayerPhenologyGridCount; ++g)
                phenologyIndex[g][k] = maker.FindOrCreate(
                    LayerName(kPhenologyGridNames[g], k).c_str(), 0, phenologyGrids[g][k]);
        }
        if (dynamicPhenology && startTimesUsed) {
            const std::string name = LayerName("MultipleStartTimes", k);
            // Level 0 holds a forcing threshold and levels 1 to maxFixpointCount hold one start
            // time each, hence one level more than there are fix points: five fix points need six
            // levels.
            const int32_t levels = maxFixpointCount + 1;
            const int32_t found = owner.FindGrid(name.c_str());
            double*** stack = nullptr;
            bool newStack = true;
            if (found > 0 && owner.memoryGrids[found].data) {
                startTimeIndex[k] = found;
                stack = owner.memoryGrids[found].stack;
                // A deeper stack is accepted. A shallower one has to be refused, because the code
                // indexes up to maxFixpointCount and would run past its end.
                if (stack && owner.memoryGrids[found].levels < levels) {
                    std::ostringstream m;
                    m << "FATAL: the stack of grid " << name << " holds "
                      << owner.memoryGrids[found].levels << " levels, but the land-use table needs "
                      << levels;
                    FailWithMessage(diag, m.str(), kStackMismatch);
                }
                // A supplied stack keeps its start times, since step 9.3 runs only for a stack
                // made here.
                newStack = stack == nullptr;
                if (!stack) {
                    // A supplied grid without its stack gets the start-time stack.
                    stack = owner.matrix_3d(1, nrows, 1, ncols, levels, nrows);
                    owner.memoryGrids[found].stack = stack;
                    owner.memoryGrids[found].levels = levels;
                }
            } else {
                // The stack spans all rows of the model and not just the row band, which matches
                // the loop of step 9.3 from 1 to nrows.
                stack = owner.matrix_3d(1, nrows, 1, ncols, levels, nrows);
                double** data = owner.matrix(maker.first, maker.last, 1, ncols, nrows);
                startTimeIndex[k] = maker.Register(name.c_str(), data, stack, levels,
                                                   kStartTimesWritecode, 1, nrows);
                if (k == 1) startTimeIndex1 = startTimeIndex[k];
            }
            startTimeStacks[k] = stack;
            // 9.3 Start times of a new stack.
            if (newStack) {
                double** landuse = layers.grids[k];
                for (int r = 1; r <= nrows; ++r)
                    for (int c = 1; c <= ncols; ++c) {
                        double* q = stack[r][c];
                        // LanduseRow turns the grid value into a table row, where 0 means no entry
                        // applies. A layer without a grid is handled the same way.
                        const int row = landuse ? cellscan::LanduseRow(landuse[r][c], nodata, n) : 0;
                        if (zoneGrid[r][c] == nodata || row == 0 || !cellscan::InProcess(owner, r, c)) {
                            for (int i = 1; i <= maxFixpointCount; ++i) q[i] = nodata;
                            continue;
                        }
                        const landuse_class& e = table[row];
                        const int fp = e.fixpoint_count;
                        // Level 0 starts at 0 and ends as the positive threshold of the last fix
                        // point already passed on the start date. With thresholds of 50 at point 2
                        // and 120 at point 4, both passed, the later one overwrites the earlier
                        // and 120 remains.
                        q[0] = 0;
                        for (int i = 1; i <= maxFixpointCount; ++i) {
                            // Levels beyond the entry's own fix points get nodata, because entries
                            // with fewer points share a stack sized for the largest. For method 3,
                            // a point with a threshold that is not negative and whose day is still
                            // ahead gets -1. Otherwise the day is shifted by altitude in whole
                            // days: day 120 with AltDep 0.025 at elevation 650 gives 250 * 0.025 =
                            // 6.25, cut to 6, so day 126. Cutting is towards zero, so a shift of
                            // -1.75 becomes -1.
                            if (i > fp) q[i] = nodata;
                            else if (e.method == kMethodDynamicPhenology3 &&
                                     e.ForcingThreshold[i] >= 0 && d0 < e.JulDays[i])
                                q[i] = -1;
                            else
                                q[i] = e.JulDays[i] +
                                       std::trunc((elevation[r][c] - 400.0) * e.AltDep[i]);
                            if (i <= fp && e.method == kMethodDynamicPhenology3 &&
                                d0 >= e.JulDays[i] && e.ForcingThreshold[i] > 0)
                                q[0] = e.ForcingThreshold[i];
                        }
                    }
            }
        }
        // 9.4 References of the dynamic entries (once, with layer 1).
        if (k == 1)
            for (int i = 1; i <= n; ++i)
                if (IsDynamicPhenologyMethod(table[i].method)) {
                    // The entries receive the arrays over all layers, of which only element 1 is
                    // filled at this moment. That is why one call with layer 1 is enough, and it
                    // comes before the first cell is evaluated in step 9.5. The arrays stay owned
                    // by this object.
                    table[i].SetStartDayGrids(dynamicPhenology ? phenologyGrids[kPhenoStartGrid] : nullptr);
                    table[i].SetForcingThresholdGrids(
                        dynamicPhenology ? phenologyGrids[kForcingThresholdGrid] : nullptr);
                    table[i].SetForcingSumGrids(dynamicPhenology ? phenologyGrids[kForcingSumGrid] : nullptr);
                    table[i].SetStartTimeStacks(startTimeStacks, maxFixpointCount);
                }

        // 9.5 Start values.
        const LayerParameterGrids params(parameterGrids, k);
        const EvaluationDate start{startDay, startMonth, startYear};
        double** landuse = layers.grids[k];
        for (int64_t r = maker.first; r <= maker.last; ++r)
            for (int c = 1; c <= ncols; ++c) {
                // The land-use grid is read only for active cells of a layer that has one. In all
                // other cases row stays 0 and the cell falls through to the nodata branch below.
                const bool active = cellscan::Active(owner, zoneGrid, r, c);
                const int row = (active && landuse) ? cellscan::LanduseRow(landuse[r][c], nodata, n) : 0;
                if (row > 0) {
                    landuse_class& e = table[row];
                    const double z = elevation[r][c];
                    const int ri = static_cast<int>(r);
                    // 9.5.1 Phenology start values.
                    if (dynamicPhenology && IsDynamicPhenologyMethod(e.method)) {
                        // A negative value counts as not yet set. A sum of zero or more, for
                        // instance from a supplied grid, is carried on.
                        double& sum = phenologyGrids[kForcingSumGrid][k][r][c];
                        if (sum < 0) sum = 0;
                    }
                    if (dynamicPhenology && UsesStartFixPoint(e.method)) {
                        // This has to happen before the cell is evaluated, because the evaluations
                        // draw on the phenology in these grids.
                        double& start = phenologyGrids[kPhenoStartGrid][k][r][c];
                        double& chill = phenologyGrids[kChillingSumGrid][k][r][c];
                        double& fstar = phenologyGrids[kForcingThresholdGrid][k][r][c];
                        if (start < 0) start = e.TStart;
                        // A chilling sum that is already set also clears TStart_fixed. The flag
                        // sits in the table entry and not in the cell, so a single such cell
                        // changes it for every cell with that land use.
                        if (chill < 0) chill = 0;
                        else e.TStart_fixed = false;
                        if (fstar < 0) fstar = e.FStar;
                    }
                    // 9.5.2 Parameters whose bits are set, all from the cell's
                    //       fix-point days at the start date.
                    LanduseCellDay cell;
                    e.PrepareCellDay(d0, k, ri, c, z, cell);
                    EvaluateLayerParameters(e, diag, start, cell, r, c, params);
                    // 9.5.3 Vegetation period.
                    if (params.vegStart[r][c] <= 0)
                        params.vegStart[r][c] = e.CellVegetationPeriod(diag, false, cell);
                    // Counting starts afresh: the duration is zeroed even in a supplied grid, and
                    // a stop of -1 marks the period as still open, which lets the daily update
                    // look for its end.
                    params.vegDuration[r][c] = 0;
                    params.vegStop[r][c] = -1;
                    // 9.5.4 Layer 1: evaporation resistance and albedo; 9.5.5 limits.
                    FinishStartValues(diag, e, cell, k, r, c);
                    continue;
                }
                // 9.5.6 Active cell without land use: also albedo of layer 1.
                if (active && k == 1) albedo[r][c] = nodata;
                // 9.5.7 Cells without land use.
                for (double** grid : {params.rootDepth, params.lai, params.vcf, params.rsc, params.rsi, params.z0, params.vegStart,
                                      params.vegStop, params.vegDuration})
                    grid[r][c] = nodata;
                if (k == 1) surfaceEvaporationResistance[r][c] = nodata;
                if (dynamicPhenology)
                    for (int g = 0; g < kLayerPhenologyGridCount; ++g)
                        phenologyGrids[g][k][r][c] = nodata;
            }
    }
    // lastIndex is 0 when every grid already existed, so lastRecord then keeps the value it got
    // from the layer set-up.
    if (maker.lastIndex > lastRecord) lastRecord = maker.lastIndex;
}

// Shared last step of the set-up and of the evaluation after a restart. The caller must have set
// startDate, prepared cell for the same layer and date, and run EvaluateLayerParameters, since the
// limits here act on what that wrote.
void LanduseGrids::FinishStartValues(cDiagStream* diag, const landuse_class& e,
                                     LanduseCellDay& cell, int k, int64_t r, int c) {
    const LayerParameterGrids params(parameterGrids, k);
    // 1. Layer 1: evaporation resistance and albedo.
    if (k == 1) {
        if (e.TestParameterMask(kMaskRsEvaporation))
            surfaceEvaporationResistance[r][c] =
                e.CellValueByDate(diag, LanduseParameter::RsEvaporation, cell, startDate.day,
                                  startDate.month, startDate.year);
        if (e.TestParameterMask(kMaskAlbedo))
            albedo[r][c] = e.CellValueByDate(diag, LanduseParameter::Albedo, cell, startDate.day,
                                             startDate.month, startDate.year);
    }
    // 2. Limits; the set-up also keeps the canopy and evaporation resistances
    //    from going negative and raises any roughness below the least one.
    LimitLayerParameters(params, r, c);
    if (params.rsc[r][c] < 0) params.rsc[r][c] = 0;
    if (k == 1 && surfaceEvaporationResistance[r][c] < 0) surfaceEvaporationResistance[r][c] = 0;
    // Stricter than the daily update: a roughness of 0.004 is raised to 0.01 here, but a 0.004
    // evaluated on a later day is left alone because it is positive.
    if (params.z0[r][c] < kMinRoughness) params.z0[r][c] = kMinRoughness;
}

// Needs the grids made by GenerateParameterGrids, as it writes through parameterGrids without
// creating anything. Without layers or a table it returns and changes nothing, not even the start
// date.
void LanduseGrids::ReevaluateStartParameters(modelobject& owner, const landuse_class* table,
                                             double** zoneGrid, double** elevation, int64_t day,
                                             int64_t month, int64_t year) {
    if (!layers.grids || !table) return;
    startDate = {day, month, year};
    const int n = table[0].code;
    const int d0 = static_cast<int>(
        landuse_class::DateToJulianDay(startDate.day, startDate.month, startDate.year));
    const EvaluationDate start{startDate.day, startDate.month, startDate.year};
    int64_t bandFirst, bandLast;
    cellscan::WidenedRowBand(owner, bandFirst, bandLast);
    // The same cells and evaluations as the set-up's start values, now from
    // the phenology a restarted run has read back; the vegetation period and
    // the phenology itself keep what was read.
    for (int k = 1; k <= layerCount(); ++k) {
        const LayerParameterGrids params(parameterGrids, k);
        for (int64_t r = bandFirst; r <= bandLast; ++r)
            for (int c = 1; c <= owner.ncols; ++c) {
                // Inactive cells, and below those without a land use, are skipped and not blanked,
                // so they keep whatever they already hold.
                if (!cellscan::Active(owner, zoneGrid, r, c)) continue;
                const int row = cellscan::LanduseRow(layers.grids[k][r][c], owner.nodata, n);
                if (row == 0) continue;
                const landuse_class& e = table[row];
                LanduseCellDay cell;
                e.PrepareCellDay(d0, k, static_cast<int>(r), c, elevation[r][c], cell);
                EvaluateLayerParameters(e, owner.diag, start, cell, r, c, params);
                FinishStartValues(owner.diag, e, cell, k, r, c);
            }
    }
}

// ---------------------------------------------------------------------------
// Daily update
// ---------------------------------------------------------------------------

void LanduseGrids::UpdateActualParameters(modelobject& owner, landuse_class* table,
                                          double** zoneGrid, double** elevation, int64_t hour,
                                          int64_t day, int64_t month, int64_t year,
                                          int32_t stepMinutes) {
    cDiagStream* diag = owner.diag;
    const double nodata = owner.nodata;
    const int n = table ? table[0].code : 0;
    int64_t bandFirst, bandLast;
    cellscan::RowBand(owner, bandFirst, bandLast);
    // Every body below writes only its own cell, so the rows may run on
    // several threads when the work (cells times `weight`) pays for them.
    const int64_t cells = (bandLast - bandFirst + 1) * owner.ncols;
    // Columns narrows the row to its own range first, then Active filters the single cells.
    // Parallel and serial passes both use this helper, so they visit the same cells.
    auto activeCellsOfRow = [&](int64_t r, auto&& body) {
        int first, last;
        cellscan::Columns(owner, r, first, last);
        for (int c = first; c <= last; ++c)
            if (cellscan::Active(owner, zoneGrid, r, c)) body(r, c);
    };
    // Rows are dealt out dynamically because their numbers of active cells differ. weight is the
    // rough cost of one cell, so cheap bodies on small grids stay on one thread. A body must not
    // let an exception escape, since OpenMP does not allow one to leave the parallel region.
    auto forActiveCells = [&](int64_t weight, auto&& body) {
#pragma omp parallel for schedule(dynamic, RowChunk(bandLast - bandFirst + 1)) \
    if (WorthThreads(cells, weight))
        for (int64_t r = bandFirst; r <= bandLast; ++r) activeCellsOfRow(r, body);
    };

    // 1. Mean temperature of the day.
    if (dynamicPhenology) {
        // The lookup is by name and its result is kept, so later steps skip it. It happens here
        // and not in the set-up, so the temperature grid has to exist by the first time step and
        // not earlier.
        if (!temperature || !phenologyGrids[kPhenoStartGrid] || !phenologyGrids[kForcingSumGrid]) {
            const int32_t index = owner.FindGrid("temperature");
            if (index < 1 || index >= kMemoryGridFull || !owner.memoryGrids[index].data)
                FailWithMessage(diag,
                                "FATAL: could not find grid with label \"temperature\". \nThis "
                                "grid must be present (either by interpolating or by reading or as "
                                "standard grid) for using dynamic phenology",
                                kTemperatureGridMissing);
            temperature = owner.memoryGrids[index].data;
            const int32_t theta = owner.FindGrid("MeanThetaInRootZone");
            // This grid is optional: null means there is no soil moisture to use, and that is not
            // an error.
            meanThetaInRootZone = theta > 0 ? owner.memoryGrids[theta].data : nullptr;
        }
        forActiveCells(1, [&](int64_t r, int c) {
            // Each step adds its share of the day, so an hourly step adds one twenty-fourth of its
            // temperature and the sum at day end is the time-weighted mean. The product with the
            // double comes first, which keeps the division from being done in integers.
            temperatureAvg[r][c] += stepMinutes * temperature[r][c] / kMinutesPerDay;
        });
    }

    // 2. Only the step that ends a model day goes on.
    const bool dayEnd = static_cast<int64_t>(hour + owner.stepShift) == 24;
    if (dayEnd) {
        // 3. Progress line.
        const int32_t interval = owner.GetReportInterval();
        std::ostringstream line;
        line << "INFO: " << std::setw(20) << "actual parameters" << " " << day << "." << month << "."
             << year << " " << hour;
        // An interval of 1 reports at every day end, a larger one only when the shifted owner.hour
        // is a multiple of it, and zero or less reports nothing. The test for a positive interval
        // comes first and so keeps zero out of the modulo.
        if (interval == 1) {
            line << ". h";
            Report(diag, line.str());
        } else if (interval > 0 &&
                   static_cast<int64_t>(owner.hour + owner.stepShift) % interval == 0) {
            line << ". h " << "(time of meteo data)";
            Report(diag, line.str());
        }

        // 4. Seven-day window of the daily mean temperatures.
        if (dynamicPhenology) {
            // Counts the days in the window up to its full length, so the first means are not
            // pulled down by levels still at zero. With two days of 4 and 6 degrees the sum is 10,
            // and 10 / 2 gives 5.
            windowDays = windowDays + 1 < kMovingAverageDays ? windowDays + 1 : kMovingAverageDays;
            forActiveCells(kMovingAverageDays, [&](int64_t r, int c) {
                double* levels = temperatureMovAvg7Stack[r][c];
                // Runs from the oldest level down to 2; in the other direction the value of level
                // 1 would be copied through the whole window. Level 1 then takes the newest day
                // and the oldest drops out.
                for (int l = kMovingAverageDays; l >= 2; --l) levels[l] = levels[l - 1];
                levels[1] = temperatureAvg[r][c];
                double sum = 0;
                for (int l = 1; l <= kMovingAverageDays; ++l) sum += levels[l];
                temperatureMovAvg7[r][c] = sum / windowDays;
            });
            owner.WriteGridByCode(temperatureMovAvg7Index, 1, 0);
        }

        // 5. Phenology and parameters.
        if (layers.grids) {
            owner.hour = hour;
            owner.day = day;
            owner.month = month;
            owner.year = year;
            const int d = static_cast<int>(landuse_class::DateToJulianDay(day, month, year));
            // Runs once for all layers and before any of them is evaluated, because the cell
            // courses below follow the phenology of the same day.
            if (dynamicPhenology) UpdateDynamicPhenology(owner, table, zoneGrid, d);
            for (int k = 1; k <= layerCount(); ++k) {
                const LayerParameterGrids params(parameterGrids, k);
                const EvaluationDate today{day, month, year};
                // 5.1 Every cell from its own time courses; an evaluation fault
                //     ends the parallel pass quietly, and the serial pass
                //     below reports and raises the first fault in row order.
                auto updateCell = [&](cDiagStream* cellDiag, int64_t r, int c) {
                    const int row = cellscan::LanduseRow(layers.grids[k][r][c], nodata, n);
                    if (row == 0) {
                        // 5.4 No land use in this layer.
                        for (double** grid : {params.rootDepth, params.lai, params.vcf, params.rsc, params.rsi, params.z0,
                                              params.vegStart, params.vegStop})
                            grid[r][c] = nodata;
                        // The top layer alone decides here too: a cell without land use in layer 1
                        // loses its albedo even if a deeper layer has an entry.
                        if (k == 1) albedo[r][c] = surfaceEvaporationResistance[r][c] = nodata;
                        return;
                    }
                    const landuse_class& e = table[row];
                    // 5.3 Every course of the cell below shares its fix-point
                    //     days of today, worked out once.
                    LanduseCellDay cell;
                    e.PrepareCellDay(d, k, static_cast<int>(r), c, elevation[r][c], cell);
                    // 5.3.1 Layer 1: albedo and evaporation resistance.
                    if (k == 1) {
                        if (e.TestParameterMask(kMaskAlbedo))
                            albedo[r][c] = e.CellValueByDate(cellDiag, LanduseParameter::Albedo,
                                                             cell, day, month, year);
                        if (e.TestParameterMask(kMaskRsEvaporation))
                            surfaceEvaporationResistance[r][c] = e.CellValueByDate(
                                cellDiag, LanduseParameter::RsEvaporation, cell, day, month, year);
                    }
                    // 5.3.2 Layer parameters.
                    EvaluateLayerParameters(e, cellDiag, today, cell, r, c, params);
                    // 5.3.3 Yearly reset of the vegetation period.
                    if (d == e.JDVegetationResetForBalance) {
                        params.vegStart[r][c] = -1;
                        params.vegStop[r][c] = -1;
                        params.vegDuration[r][c] = 0;
                    }
                    // 5.3.4 Start and end of the vegetation period.
                    if (params.vegStart[r][c] <= 0)
                        params.vegStart[r][c] = e.CellVegetationPeriod(cellDiag, false, cell);
                    // A negative stop is asked for again each day until a value of zero or more
                    // comes back; from then on it stands until the yearly reset.
                    if (params.vegStop[r][c] < 0)
                        params.vegStop[r][c] = e.CellVegetationPeriod(cellDiag, true, cell);
                    // 5.3.5 Limits; the daily update replaces only a roughness that is not
                    // positive.
                    LimitLayerParameters(params, r, c);
                    if (params.z0[r][c] <= 0) params.z0[r][c] = kMinRoughness;
                };
                bool failed = false;
                forActiveCells(kTimeCourseCellWeight, [&](int64_t r, int c) {
                    // No exception may cross the border of the parallel region, so each one is
                    // dropped here and only the flag survives. Several threads may set it at once,
                    // hence the atomic write.
                    try {
                        updateCell(nullptr, r, c);
                    } catch (...) {
#pragma omp atomic write
                        failed = true;
                    }
                });
                // 5.2 After a fault: again in row order, outside any parallel
                //     region, with messages; the first fault is raised.
                if (failed)
                    for (int64_t r = bandFirst; r <= bandLast; ++r)
                        activeCellsOfRow(r, [&](int64_t rr, int c) { updateCell(diag, rr, c); });
            }
        }

        // 6. A new day of mean temperatures.
        if (dynamicPhenology) forActiveCells(1, [&](int64_t r, int c) { temperatureAvg[r][c] = 0; });

        // 7./8. Vegetation-period requests of the output grids.
        if (table) {
            const int64_t d = landuse_class::DateToJulianDay(day, month, year);
            // The reset and write days come from the header entry of the table, unlike the reset
            // in step 5.3.3, which uses the day of each cell's own entry.
            const bool reset = d == table[0].JDVegetationResetForBalance;
            const bool write = d == table[0].JDVegetationWriteForBalance;
            // The walk ends at the first record without a name, so it relies on named records
            // lying without gaps. On days that ask for neither request the loop ends at once.
            for (int i = 1; (reset || write) && i < kMemoryGridFull && owner.memoryGrids[i].name; ++i) {
                if (reset) owner.memoryGrids[i].vegreset = 1;
                if (write) owner.memoryGrids[i].vegwrite = 1;
            }
        }
    }

    // 9. Time steps of the vegetation period.
    if (layers.grids) {
        // Runs in every time step, so the duration counts steps and not days: 24 a day with hourly
        // steps. It follows the daily update, so a step that finds the start already counts, while
        // the step that finds a positive stop no longer does.
        for (int64_t r = bandFirst; r <= bandLast; ++r) {
            int first, last;
            cellscan::Columns(owner, r, first, last);
            for (int c = first; c <= last; ++c) {
                // Tests InProcess and not Active, because cells outside the zones must be reached
                // as well to have their duration set to nodata.
                if (!cellscan::InProcess(owner, r, c)) continue;
                const bool inside = zoneGrid[r][c] > nodata;
                for (int k = 1; k <= layerCount(); ++k) {
                    double& duration = parameterGrids[kVegetationDurationGrid][k][r][c];
                    if (!inside) duration = nodata;
                    else if (parameterGrids[kVegetationStartGrid][k][r][c] >= 0 &&
                             parameterGrids[kVegetationStopGrid][k][r][c] <= 0)
                        duration += 1;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Teardown
// ---------------------------------------------------------------------------

void LanduseGrids::FreeArrays() {
    layers.Free();
    FreeParameterArrays();
}

// Releases only the arrays over the layers, not the cell grids they point to, which stay in the
// owner's records. Null pointers are allowed for delete[], and resetting them afterwards makes a
// second call do nothing, so this serves both the teardown and the start of a new set-up.
void LanduseGrids::FreeParameterArrays() {
    for (int g = 0; g < kLayerParameterGridCount; ++g) {
        delete[] parameterGrids[g];
        delete[] parameterIndex[g];
        parameterGrids[g] = nullptr;
        parameterIndex[g] = nullptr;
    }
    for (int g = 0; g < kLayerPhenologyGridCount; ++g) {
        delete[] phenologyGrids[g];
        delete[] phenologyIndex[g];
        phenologyGrids[g] = nullptr;
        phenologyIndex[g] = nullptr;
    }
    // The stacks themselves likewise remain with their grid records; just the list of them goes.
    delete[] startTimeStacks;
    delete[] startTimeIndex;
    startTimeStacks = nullptr;
    startTimeIndex = nullptr;
}
