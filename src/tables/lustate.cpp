#include "tables/lustate.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/modobj.h"
#include "frame/outfile.h"
#include "frame/stateset.h"
#include "frame/storedvalue.h"
#include "tables/cellscan.h"
#include "tables/landuse.h"

namespace {

const char kSection[] = "[landuse_state]";
const char kSectionName[] = "landuse_state";
const char kPart[] = "land-use parameters";
const char kStartValues[] =
    ": the phenology and the vegetation periods start from their start values";
// Values written per line of the section.
constexpr int64_t kValuesPerLine = 10;
// Levels of the seven-day window's stack that hold state: the cold-day count
// and the last seven daily means.
constexpr int32_t kWindowLevels = kMovingAverageDays + 1;

// One grid or stack of the section: its name, its data (grid) or its stack,
// and the levels saved per cell (1 for a grid).
struct StateBlock {
    std::string name;
    double** grid;
    double*** stack;
    int32_t levels;
    double& At(int64_t r, int c, int32_t level) const {
        return stack ? stack[r][c][level] : grid[r][c];
    }
};

std::string LayerName(const char* base, int k) { return base + std::to_string(k); }

// Every grid and stack of the section, in the order written.
std::vector<StateBlock> StateBlocks(const LanduseGrids& g) {
    std::vector<StateBlock> blocks;
    const int layers = g.layers.count;
    // 1. The vegetation period of every layer: start, stop and the steps
    //    counted so far.
    const struct {
        LayerParameterGrid grid;
        const char* name;
    } vegetation[] = {{kVegetationStartGrid, "VegetationStart"},
                      {kVegetationStopGrid, "VegetationStop"},
                      {kVegetationDurationGrid, "VegetationDuration"}};
    for (int k = 1; k <= layers; ++k)
        for (const auto& v : vegetation)
            blocks.push_back({LayerName(v.name, k), g.parameterGrids[v.grid][k], nullptr, 1});
    if (!g.dynamicPhenology) return blocks;
    // 2. The phenology of every layer: forcing sum, start day, chilling sum,
    //    threshold, and the start times.
    const char* const phenology[kLayerPhenologyGridCount] = {
        "SumOfForcingUnits", "Pheno_start", "SumOfChillingUnits", "FStar_ForcingThreshold"};
    for (int k = 1; k <= layers; ++k) {
        for (int p = 0; p < kLayerPhenologyGridCount; ++p)
            blocks.push_back({LayerName(phenology[p], k), g.phenologyGrids[p][k], nullptr, 1});
        if (g.startTimeStacks)
            blocks.push_back({LayerName("MultipleStartTimes", k), nullptr, g.startTimeStacks[k],
                              g.StartTimeStackLevels()});
    }
    // 3. The temperatures: the running mean of the day (a leg may end inside
    //    a day), the leaf fall, the seven-day mean and its window.
    blocks.push_back({"TemperatureAVG", g.temperatureAvg, nullptr, 1});
    blocks.push_back({"StartDayOfLeaveFall", g.startDayOfLeaveFall, nullptr, 1});
    blocks.push_back({"TemperatureMOVAVG7", g.temperatureMovAvg7, nullptr, 1});
    blocks.push_back(
        {"TemperatureMOVAVG7 window", nullptr, g.temperatureMovAvg7Stack, kWindowLevels});
    return blocks;
}

// The model cells whose state the section holds, row by row.
template <class F>
void ForEachStateCell(const modelobject& owner, double** zoneGrid, F f) {
    int64_t first, last;
    cellscan::RowBand(owner, first, last);
    for (int64_t r = first; r <= last; ++r) {
        int c0, c1;
        cellscan::Columns(owner, r, c0, c1);
        for (int c = c0; c <= c1; ++c)
            if (cellscan::Active(owner, zoneGrid, r, c)) f(r, c);
    }
}

int64_t StateCells(const modelobject& owner, double** zoneGrid) {
    int64_t cells = 0;
    ForEachStateCell(owner, zoneGrid, [&](int64_t, int) { cells++; });
    return cells;
}

// A grid an output reads: written, summed, a statistic or an extreme.
bool IsOutput(const memorygrid& g) {
    return g.writecode != 0 || g.sumcode != 0 || g.writemin != 0 || g.writemax != 0 ||
           g.vegcode != 0 || g.statfile != nullptr;
}

// The counts that make the section fit the run, in the order of its first line.
constexpr int kSetUpCountCount = 6;
struct SetUpCounts {
    int64_t values[kSetUpCountCount];
};
const char* const kCountNames[kSetUpCountCount] = {"the model cells", "the land-use layers",
                                    "the largest fix-point count", "the land-use table entries",
                                    "the dynamic phenology flag", "the start-time stacks flag"};

SetUpCounts CountsOf(const modelobject& owner, const LanduseGrids& g, const landuse_class* table,
                     double** zoneGrid) {
    return {{StateCells(owner, zoneGrid), g.layers.count, g.maxFixpointCount,
             table ? table[0].code : 0, g.dynamicPhenology ? 1 : 0,
             g.startTimeStacks ? 1 : 0}};
}

}  // namespace

bool CarriesLanduseState(const modelobject& owner, const LanduseGrids& grids) {
    if (!grids.layers.grids || !grids.parameterGrids[kVegetationStartGrid]) return false;
    if (grids.dynamicPhenology) return true;
    // Without a phenology the vegetation period counts only for the outputs
    // that sum over it or write its grids.
    for (int32_t i = 1; i < kMemoryGridFull && owner.memoryGrids[i].name; ++i)
        if (owner.memoryGrids[i].vegcode != 0) return true;
    for (LayerParameterGrid v :
         {kVegetationStartGrid, kVegetationStopGrid, kVegetationDurationGrid})
        for (int k = 1; k <= grids.layers.count; ++k) {
            const int32_t index = grids.parameterIndex[v][k];
            if (index > 0 && index < kMemoryGridFull && IsOutput(owner.memoryGrids[index]))
                return true;
        }
    return false;
}

void ReadLanduseState(modelobject& owner, LanduseGrids& grids, landuse_class* table,
                      double** zoneGrid, const std::string& path, bool continued) {
    // 1. The section; without it the state keeps its start values.
    cStoredFile file(owner.diag, path, kCodeStoredValue);
    if (continued) file.RequireOpen(kPart);
    if (!file.FindPartSection(kSectionName, kSection, kPart, kStartValues)) return;

    // 2. The set-up the state belongs to.
    const SetUpCounts own = CountsOf(owner, grids, table, zoneGrid);
    for (int i = 0; i < kSetUpCountCount; ++i) {
        const int64_t stored = file.Integer(kCountNames[i], IntegerRange::AtLeast(0));
        if (stored != own.values[i])
            file.RefuseOtherSetUp(kCountNames[i],
                                  std::to_string(own.values[i]) + " in this run, but " +
                                      std::to_string(stored) + " in the storage file");
    }
    file.SkipLine();
    grids.windowDays = static_cast<int32_t>(
        file.Integer("the days of the seven-day temperature window",
                     IntegerRange::Between(0, kMovingAverageDays)));
    file.SkipLine();

    // 3. The entries' fixed start (methods that follow the first procedure
    //    until their dormancy begins).
    if (grids.dynamicPhenology) {
        for (int i = 1; table && i <= table[0].code; ++i)
            table[i].SetTStartFixed(
                file.Integer("the fixed start of a table entry", IntegerRange::Between(0, 1)) != 0);
        file.SkipLine();
    }

    // 4. Every grid and stack: its level count, then its values.
    for (const StateBlock& block : StateBlocks(grids)) {
        const int64_t levels =
            file.Integer("the levels of " + block.name, IntegerRange::AtLeast(0));
        if (levels != block.levels)
            file.RefuseOtherSetUp(block.name, "levels " + std::to_string(block.levels) +
                                                  " in this run, but " + std::to_string(levels) +
                                                  " in the storage file");
        file.SkipLine();
        ForEachStateCell(owner, zoneGrid, [&](int64_t r, int c) {
            for (int32_t l = 0; l < block.levels; ++l)
                block.At(r, c, l) = file.Number(block.name, StoredKind::Value);
        });
        file.SkipLine();
    }
}

bool WriteLanduseState(modelobject& owner, const LanduseGrids& grids, const landuse_class* table,
                       double** zoneGrid, const std::string& path, bool append) {
    cOutputFile file;
    if (!StateFileSet::Current().OpenStorageSection(file, path, append)) {
        *owner.diag << "WARNING: in " << kPart << ": cannot open storage content file " << path
                    << " for writing, section " << kSection << " not written" << kEndEntry;
        return false;
    }
    // every digit a double needs, so that the values read back exactly
    const SetUpCounts own = CountsOf(owner, grids, table, zoneGrid);
    file.Print("%s\n", kSection);
    for (int64_t value : own.values) file.Print("%lld ", static_cast<long long>(value));
    file.Print(
        "(model cells, land-use layers, largest fix-point count, table entries, dynamic "
        "phenology, start-time stacks)\n");
    file.Print("%d (days of the seven-day temperature window)\n", grids.windowDays);
    if (grids.dynamicPhenology) {
        for (int i = 1; table && i <= table[0].code; ++i)
            file.Print("%d ", table[i].GetTStartFixed() ? 1 : 0);
        file.Print("(fixed start of each table entry)\n");
    }
    const int64_t cells = own.values[0];
    for (const StateBlock& block : StateBlocks(grids)) {
        file.Print("%d (%s)\n", block.levels, block.name.c_str());
        const int64_t values = cells * block.levels;
        int64_t written = 0;
        ForEachStateCell(owner, zoneGrid, [&](int64_t r, int c) {
            for (int32_t l = 0; l < block.levels; ++l) {
                written++;
                file.Print("%.17g%s", block.At(r, c, l),
                           written % kValuesPerLine == 0 || written == values ? "\n" : " ");
            }
        });
        if (values == 0) file.Put("\n");
    }
    file.Put("\n");
    file.CloseOrFail(owner.diag);
    return true;
}
