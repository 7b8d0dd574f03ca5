/*
 * Checks that the codes in the land-use, soil and irrigation grids occur in their tables, then
 * replaces them in place by table rows, so that a cell can serve as a table index. The public
 * checks collect the table's codes, row 1 first, and hand them to CheckAndRenumber with a
 * CodeGridKind for the messages. Entry 0 of a table holds the number of rows in its code field.
 * SetUpLanduseLayers checks before it builds layers, because MakeLanduseLayerGrids uses renumbered
 * cells as rows of the multilayer table.
 */
#include "tables/codegrids.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "frame/valuecheck.h"
#include "tables/blocktext.h"
#include "tables/irrtable.h"
#include "tables/landuse.h"
#include "tables/multilayer.h"
#include "tables/soiltab.h"

namespace {
// Fills layer k of a cell whose entry has fewer than k layers. Cells outside the model domain get
// the owner's nodata instead. cellscan::LanduseRow turns -9999 into row 0, no land use, because it
// is below 1.
constexpr double kEmptyLayerCode = -9999.0;
// The record of the zone grid, which decides the model domain.
constexpr int32_t kZoneGridRecord = 1;
const char* const kRule = "-----------------------------------------------------------------------\n";

// What differs between the three code grids.
struct CodeGridKind {
    const char* firstPhase;
    const char* secondPhase;
    const char* failureHead;   // text before the value
    const char* failureTail;   // text after ")"
    const char* codeName;      // what a cell holds, in messages
    int errorCode;
    bool positiveOnly;         // irrigation: cells of 0 or below are not checked
};

const CodeGridKind kLanduseKind = {
    "1.: checking codes in land use grid", "2.:replacing codes in land use grid ",
    "FATAL: \n-----------------------------------------------------------------------\nland use ",
    ")\nis not present in the land use table in the control file \n", "land use code",
    kLanduseCodeMissing, false};
const CodeGridKind kMultilayerKind = {
    "1.: checking codes in land use grid", "2.:replacing codes in land use grid ",
    "FATAL: \n-----------------------------------------------------------------------\nland use ",
    ")\nis not present in the multilayer-landuse-table in the control file \n", "land use code",
    kMultilayerCodeMissing, false};
const CodeGridKind kSoilKind = {
    "1.: checking soil type codes", "2.:replacing soil type codes ",
    "FATAL: \n-----------------------------------------------------------------------\nsoil type ",
    ")\nis not present in the control file \n", "soil code", kSoilCodeMissing, false};
// Shares error code 31 with kLanduseKind, so only the message tells which of the two grids failed.
// A cell of 0 or -1 passes even when the table has no such code.
const CodeGridKind kIrrigationKind = {
    "1.: checking codes in irrigation grid", "2.:replacing codes in irrigation grid ",
    "FATAL: \n-----------------------------------------------------------------------\nirrigation type ",
    ")\nis not present in the irrigation table in the control file \n", "irrigation code",
    kIrrigationCodeMissing, true};

// A bound of 0 or below counts as not set and falls back to 1 or nrows: with firstrow 0 and
// lastrow 40 the rows are 1..40.
void RowsOf(const modelobject& owner, const memorygrid& record, int64_t& first, int64_t& last) {
    first = record.firstrow > 0 ? record.firstrow : 1;
    last = record.lastrow > 0 ? record.lastrow : owner.nrows;
}

// Check and renumber one code grid: codes[k - 1] is the code of table row k.
void CheckAndRenumber(modelobject& owner, int32_t index, double** zone,
                      const std::vector<double>& codes, const CodeGridKind& kind) {
    // Works in place on the record's data and must run once per grid: on a second run the cells
    // hold rows, which would be looked up as codes.
    memorygrid& record = owner.memoryGrids[index];
    double** grid = record.data;
    if (!grid) return;
    int64_t first, last;
    RowsOf(owner, record, first, last);
    const int ncols = owner.ncols;
    const double nodata = owner.nodata;

    // 1. Whole codes, then a scratch copy.
    Report(owner.diag, kind.firstPhase);
    const std::string path = record.path ? record.path : (record.name ? record.name : "");
    GridCells cells{grid, static_cast<int32_t>(first), static_cast<int32_t>(last), nullptr, ncols,
                    nodata};
    cells.mask = zone;
    // Has to come before the copy and the checks: they compare doubles with ==, so a cell must
    // hold exactly the whole number that the table has.
    SnapCodeGrid(owner.diag, {"grid " + path, kReadErrorCode}, kind.codeName, cells);
    double** copy = owner.matrix(first, last, 1, ncols, owner.nrows);
    for (int64_t r = first; r <= last; ++r)
        std::memcpy(copy[r] + 1, grid[r] + 1, sizeof(double) * ncols);
    auto checked = [&](int64_t r, int c) {
        return zone[r][c] > nodata && (!kind.positiveOnly || copy[r][c] > 0);
    };

    // 2. Check.
    for (int64_t r = first; r <= last; ++r)
        for (int c = 1; c <= ncols; ++c) {
            // Cells outside the domain are not checked, so any value passes there; the renumbering
            // below has no such test and replaces a matching code there too.
            if (!checked(r, c)) continue;
            const double key = copy[r][c];
            bool known = false;
            for (double code : codes)
                if (code == key) {
                    known = true;
                    break;
                }
            if (known) continue;
            std::ostringstream m;
            m << kind.failureHead << copy[r][c] << " in grid " << (record.path ? record.path : "")
              << " (" << (record.name ? record.name : "") << kind.failureTail;
            // a code grid that ends where the basin does, under a zone grid
            // that does not: the zone grid is what to mend
            if (zone[r][c] == 0)
                m << "the cell in row " << r << ", column " << c << " lies in "
                  << ZoneZeroNote(owner.memoryGrids[kZoneGridRecord].path) << "\n";
            m << kRule << "\n";
            // FailWithMessage does not return, so the copy has to be freed before it.
            owner.free_matrix(copy, first, last, 1, ncols, owner.nrows);
            FailWithMessage(owner.diag, m.str(), kind.errorCode);
        }

    // 3./4. Renumber, comparing with the unchanged copy.
    Report(owner.diag, std::string(kind.secondPhase) + (record.path ? record.path : ""));
    // Rows are written to grid while the comparison reads copy, so a new row number isn't taken
    // for a code again. With codes {2, 1}, a cell of 2 becomes 1 in the first pass; in the second,
    // copy still holds 2, so the cell stays 1. Comparing grid itself would turn it back into 2.
    for (size_t k = 1; k <= codes.size(); ++k) {
        const double code = codes[k - 1];
        if (code == static_cast<double>(k)) continue;
        std::ostringstream m;
        m << static_cast<long long>(code) << " replaced by " << k << " ...";
        Report(owner.diag, m.str());
        for (int64_t r = first; r <= last; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (copy[r][c] == code) grid[r][c] = static_cast<double>(k);
    }
    // 5. Free the copy.
    owner.free_matrix(copy, first, last, 1, ncols, owner.nrows);
}

// Layer codes of the multilayer entries: check against the land-use table,
// then renumber to land-use table rows.
void CheckLayerCodes(modelobject& owner, const landuse_class* landuse,
                     multilayer_landuse_class* ml) {
    const int n = ml[0].code;
    const int luCount = landuse ? landuse[0].code : 0;
    auto known = [&](int32_t code) {
        for (int l = 1; l <= luCount; ++l)
            if (landuse[l].code == code) return true;
        return false;
    };
    // 1. Check.
    for (int k = 1; k <= n; ++k)
        for (int l = 1; l <= ml[k].layer_count; ++l) {
            const int32_t code = ml[k].layer_codes[l];
            std::ostringstream m;
            // Values at or below nodata mark an unused layer. They are allowed from layer 2 on;
            // layer 1 must hold a real code.
            if (code > owner.nodata) {
                if (known(code)) continue;
                m << "FATAL: \n" << kRule << "Error: not all layer codes from landuse "
                  << ml[k].code << " from MultiLayer_Landuse-Table\n"
                  << "are present in the landuse-table in the control file: Here, code " << code
                  << " is missing.\n" << kRule << "\n";
            } else if (l == 1) {
                m << "FATAL: \n\n" << kRule
                  << "Error: the first Layer code of each MultiLayer-Landuse Entry \n"
                  << "must be a valid entry (not 9999 or larger):\nHere, line " << k
                  << " contains " << code << " as first layer code.\n" << kRule << "\n";
            } else {
                continue;
            }
            FailWithMessage(owner.diag, m.str(), kLayerCodeMissing);
        }
    // 2. Renumber.
    for (int l = 1; l <= luCount; ++l) {
        const int32_t M = landuse[l].code;
        if (M == l) continue;
        for (int N = 1; N <= n; ++N)
            for (int Q = 1; Q <= ml[N].layer_count; ++Q) {
                // The match is made on layer_codes_read, which this loop leaves unchanged, while
                // the result goes to layer_codes. With land-use codes {2, 1}, a layer read as 2
                // becomes 1 and is not matched again when M is 1.
                if (ml[N].layer_codes_read[Q] != M) continue;
                ml[N].layer_codes[Q] = l;
                std::ostringstream m;
                m << "Code replacement in MultiLayer-Landuse " << N << ": changed Layer-Code #" << Q
                  << " from " << M << " to " << l;
                Report(owner.diag, m.str());
            }
    }
}
}  // namespace

// The search tests nothing but the path, so a record counts as taken once it has one. It starts at
// 1 because the checks treat index 0 as no grid.
int32_t FirstFreeGridRecord(modelobject& owner) {
    for (int32_t i = 1; i < kMemoryGridFull; ++i)
        if (owner.memoryGrids[i].path == nullptr) return i;
    std::ostringstream m;
    m << "FATAL: no free grid found in memory (at position " << kMemoryGridFull << ")\n";
    FailWithMessage(owner.diag, m.str(), kNoFreeGridRecord);
}

void CheckLanduseCodes(modelobject& owner, int32_t gridIndex, double** zoneGrid,
                       const landuse_class* landuseTable, multilayer_landuse_class* multilayerTable) {
    if (gridIndex <= 0) return;
    std::vector<double> codes;
    // With a multilayer table the grid's cells name its entries, not land uses: they are checked
    // against the entries' codes and become entry rows, and the layer codes inside the entries
    // become land-use rows.
    if (multilayerTable) {
        for (int k = 1; k <= multilayerTable[0].code; ++k) codes.push_back(multilayerTable[k].code);
        CheckAndRenumber(owner, gridIndex, zoneGrid, codes, kMultilayerKind);
        CheckLayerCodes(owner, landuseTable, multilayerTable);
    } else {
        for (int k = 1; landuseTable && k <= landuseTable[0].code; ++k)
            codes.push_back(landuseTable[k].code);
        CheckAndRenumber(owner, gridIndex, zoneGrid, codes, kLanduseKind);
    }
}

void CheckSoilCodes(modelobject& owner, int32_t gridIndex, double** zoneGrid,
                    const soil_class* soilTable) {
    if (gridIndex <= 0) return;
    std::vector<double> codes;
    for (int k = 1; soilTable && k <= soilTable[0].code; ++k) codes.push_back(soilTable[k].code);
    CheckAndRenumber(owner, gridIndex, zoneGrid, codes, kSoilKind);
}

// Without a table the code list is empty: a grid with no cell above 0 in the domain still passes,
// and a positive cell there ends the run.
void CheckIrrigationCodes(modelobject& owner, int32_t gridIndex, double** zoneGrid,
                          const irrigation_rule* irrigationTable) {
    if (gridIndex <= 0) return;
    std::vector<double> codes;
    for (int k = 1; irrigationTable && k <= irrigationTable[0].code; ++k)
        codes.push_back(irrigationTable[k].code);
    CheckAndRenumber(owner, gridIndex, zoneGrid, codes, kIrrigationKind);
}

void MakeLanduseLayerGrids(modelobject& owner, int32_t landuseIndex, double** zoneGrid,
                           const multilayer_landuse_class* ml, LanduseLayerList& layers,
                           int32_t& standardGridCount) {
    const int n = ml ? ml[0].code : 0;
    // The number of layer grids is taken from the first entry; an empty or null table still gives
    // one.
    const int N = n > 0 ? ml[1].layer_count : 1;
    // 1. The list; entry 0 is "landuse" itself.
    layers.Free();
    layers.grids = new double**[N + 1]();
    layers.count = N;
    double** landuse = landuseIndex > 0 ? owner.memoryGrids[landuseIndex].data : nullptr;
    layers.grids[0] = landuse;
    if (!landuse) return;
    const int nrows = owner.nrows, ncols = owner.ncols;
    const double nodata = owner.nodata;
    for (int k = 1; k <= N; ++k) {
        // 2./3. A free record, registered under "landuse" followed by k.
        const int32_t index = FirstFreeGridRecord(owner);
        char name[kNameBufferSize];
        std::snprintf(name, sizeof(name), "%s%d", "landuse", k);
        double** grid = owner.matrix(1, nrows, 1, ncols, nrows);
        // The registration has to leave a path in the record, since FirstFreeGridRecord would
        // otherwise pick the same one for the next layer.
        owner.RegisterGrid(index, name, grid, nullptr, 0, name, 0, 1, nrows);
        owner.memoryGrids[index].data = grid;
        layers.grids[k] = grid;
        ++standardGridCount;
        // 4. Cell values: the land-use row of layer k of the cell's entry.
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                const double e = landuse[r][c];
                // A cell value below 1 or above n has no entry in ml, so it gives nodata rather
                // than being used as an index.
                if (!(zoneGrid[r][c] > nodata) || e < 1 || e > n) {
                    grid[r][c] = nodata;
                    continue;
                }
                const multilayer_landuse_class& entry = ml[static_cast<int>(e)];
                grid[r][c] = k <= entry.layer_count ? entry.layer_codes[k] : kEmptyLayerCode;
            }
    }
}

void SetUpLanduseLayers(modelobject& owner, double** zoneGrid, const landuse_class* landuseTable,
                        multilayer_landuse_class* multilayerTable, LanduseLayerList& layers,
                        int32_t& standardGridCount) {
    // 1. Check and renumber.
    const int32_t index = owner.FindGrid("landuse");
    // Comes first because it works in place: the layer grids are filled from the renumbered cells
    // and layer codes. With an index of 0 or below it returns at once.
    CheckLanduseCodes(owner, index, zoneGrid, landuseTable, multilayerTable);
    // 2. Layer list.
    if (index > 0 && owner.memoryGrids[index].data) {
        if (multilayerTable) {
            MakeLanduseLayerGrids(owner, index, zoneGrid, multilayerTable, layers,
                                  standardGridCount);
        } else {
            layers.Free();
            layers.grids = new double**[2];
            // Both slots point to the same matrix, so a write through one shows in the other. The
            // list owns just the pointer array; layers.Free() leaves the matrix alone.
            layers.grids[0] = layers.grids[1] = owner.memoryGrids[index].data;
            layers.count = 1;
            char* name = owner.memoryGrids[index].name;
            if (name) std::snprintf(name, kNameBufferSize, "%s1", "landuse");
        }
        return;
    }
    // 3. No land use.
    layers.Free();
}
