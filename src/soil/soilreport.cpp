// unsatzonmodellklasse: the statistic tables over the subbasins, the files of
// the control-point cell, the configuration tag, the glacier shares per
// subbasin, the grids of hydrologic response units and the start-up lines in
// the log file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/outputpaths.h"
#include "frame/specialout.h"
#include "setup/hru.h"
#include "soil/unsatzon.h"
#include "tables/soiltab.h"

namespace {

// Handed to WriteStatHeader with the title of each table, so the tables made through MakeStatistic
// share this one part name.
constexpr const char* kPartName = "unsatzon_model";
constexpr int32_t kLevelDecimals = 5;
constexpr int32_t kRunoffDecimals = 6;
// Values of the other-data row besides the land-use columns, and the
// land-use columns per layer.
constexpr int32_t kOtherDataValues = 19;
// Must equal the number of headings added per land-use layer in CreateControlPointFiles (LAI, VCF,
// RSC, RSI, ROOT, Z0). With 2 layers the other-data entry is sized 6 * 2 + 19 = 31 and its rows
// hold 30 values, matching the 18 fixed headings plus 12.
constexpr int32_t kOtherDataPerLayer = 6;
constexpr double kMmPerM = 1000.0;
constexpr const char* kGlacierChangeMark = "_immo";

// Statistic entries (index into statFile) of the tables 1..12, 15, 16.
enum statentry {
    // The numbers index statFile and statCode alike, so an entry cannot be renumbered without
    // moving its file name and code as well. They differ from the table numbers: table 7, direct
    // discharge, takes entry 8.
    kStatDrainage = 0, kStatGwLevel = 1, kStatRecharge = 2, kStatSb1 = 3, kStatSb2 = 4,
    kStatRoot = 5, kStatExcess = 6, kStatPonding = 7, kStatDirect = 8, kStatInterflow = 9,
    kStatBaseflow = 10, kStatTotal = 11, kStatMacropore = 14, kStatInfiltration = 15
};

}  // namespace

// ---------------------------------------------------------------------------
// statistic tables
// ---------------------------------------------------------------------------

zonalstatistic* unsatzonmodellklasse::MakeStatistic(zonestatrecord*& zones, int32_t statcode,
                                                    char* fileName, int32_t decimals,
                                                    const char* title) {
    // One element more than there are subbasins, because the records run from 0 to subbasinCount
    // inclusive. The array is assigned through the reference parameter, so the caller's slot holds
    // it even when the table fails below.
    zones = new zonestatrecord[static_cast<size_t>(subbasinCount) + 1];
    for (int32_t z = 0; z <= subbasinCount; z++)
        zones[z] = zonestatrecord{0.0, 0.0, subbasinRecords[z].zoneCode,
                                  subbasinRecords[z].zoneShare, 0.0};
    // The constructor gets this variable to report its outcome. It starts at 0, and a different
    // value afterwards is the error code that is thrown once the table object has been deleted.
    int32_t result = 0;
    zonalstatistic* table = new zonalstatistic(
        result, diag, statRegistry, statRegistryCount, relCellArea, nrows, ncols, zones,
        subbasinCount, statcode, decimals, fileName, DefaultOutputDirectory, outputListCount,
        outputList);
    if (result != 0) {
        delete table;
        throw static_cast<int>(result);
    }
    // The header comes after the check, so a table that failed to set up writes none.
    table->WriteStatHeader(title, kPartName, statRegistry, statRegistryCount);
    return table;
}

zonalstatistic* unsatzonmodellklasse::NewStatistic(int index, int32_t statcode, char* fileName,
                                                   int32_t decimals, const char* title) {
    // The slot in statistic is set only when MakeStatistic returns; if it throws, the slot keeps
    // its former value, while statZones[index] already points to the new zone array.
    statistic[index] = MakeStatistic(statZones[index], statcode, fileName, decimals, title);
    return statistic[index];
}

void unsatzonmodellklasse::CreateMainStatistics() {
    struct table {
        int index;
        int entry;
        int32_t decimals;
        const char* title;
    };
    // Each row pairs a slot of statistic with an entry of statFile and statCode. Keep the two
    // apart when adding a table: slots 13 to 17 are used by the conditional tables here and in the
    // methods below.
    const table tables[] = {
        {1, kStatGwLevel, kLevelDecimals, "groundwater level [m below surface] (GWSTAND)"},
        {2, kStatRecharge, kLevelDecimals, "groundwater recharge per zone [mm] (GWN)"},
        {3, kStatSb1, kLevelDecimals, "rel. soil moisture 0..root depth per zone "},
        {4, kStatSb2, kLevelDecimals, "abs. soil moisture 0..profile depth per zone "},
        {5, kStatRoot, kLevelDecimals, "root depth [mm per zone] "},
        {6, kStatExcess, kLevelDecimals, "Infiltration excess [mm per zone]  "},
        {7, kStatDirect, kRunoffDecimals, "direct discharge [mm per Zone] (QD)"},
        {8, kStatInterflow, kRunoffDecimals, "Interflow [mm per zone]"},
        {9, kStatBaseflow, kRunoffDecimals, "base flow [mm per Zone]"},
        {10, kStatTotal, kRunoffDecimals, "total runoff [mm per zone] (sum of QB, QI und QD)"},
        {11, kStatMacropore, kRunoffDecimals, "macropore_infiltration_per_zone_[mm] "},
        {12, kStatInfiltration, kRunoffDecimals, "total_infiltration_per_zone_[mm] "},
    };
    for (const table& t : tables)
        NewStatistic(t.index, statCode[t.entry], statFile[t.entry], t.decimals, t.title);
    // The sub-step and thaw-depth tables have their own code and file name instead of an entry in
    // statCode and statFile. Without method 3 or the heat model their slots are left untouched, so
    // code reading them has to test the same conditions.
    if (methode == 3)
        NewStatistic(13, substepStatCode, substepStatFile, kRunoffDecimals,
                     "Number_of_Substeps_per_Time_Step[-] ");
    if (heatOn())
        NewStatistic(14, thawStatCode, thawStatFile, kLevelDecimals, "soil thaw depth [m] ");
}

// Each of the two tables depends on its own grid, so either can exist without the other. The grids
// must be bound before the call, since a grid bound later gets no table.
void unsatzonmodellklasse::CreateDrainagePondingStatistics() {
    if (drainageDepthGrid)
        NewStatistic(15, statCode[kStatDrainage], statFile[kStatDrainage], kLevelDecimals,
                     "drainage discharge [mm per zone] (QDRAIN)");
    if (maxPondingGrid)
        NewStatistic(16, statCode[kStatPonding], statFile[kStatPonding], kLevelDecimals,
                     "ponding water storage content [mm per zone]  ");
}

// ---------------------------------------------------------------------------
// glaciers
// ---------------------------------------------------------------------------

// The file of the glacier-change table: the name of the absolute soil
// moisture table with "_immo" before its last "." (at its end without one).
std::string GlacierChangeFileName(const char* moistureFile) {
    const std::string name(moistureFile);
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    // A dot ahead of the last slash belongs to a directory, not to an extension. So "out/sb2.dat"
    // becomes "out/sb2_immo.dat", while "run.1/sb2" becomes "run.1/sb2_immo".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name + kGlacierChangeMark;
    return name.substr(0, dot) + kGlacierChangeMark + name.substr(dot);
}

void unsatzonmodellklasse::SetUpGlaciers() {
    // With neither grid present the method leaves glacierGrid and glacierShares as they are;
    // WriteStartReports then treats a null glacierGrid as no ice at all.
    if (FindGrid("ice_firn") == 0 && FindGrid("GlacierMassBalance") == 0) return;
    // 1. dynamic glaciers, 2. static ones
    if (FindGrid("GlacierizedCells") > 0 && FindGrid("GlacierMassBalance") > 0) {
        glacierGrid = memoryGrids[RequireGrid("GlacierizedCells")].data;
        glacierOldGrid = memoryGrids[RequireGrid("GlacierizedCellsOld")].data;
        // The name is built in a member buffer, as NewStatistic takes a plain character pointer.
        // snprintf cuts a name that is too long instead of writing past the end. The table shares
        // the statistic code of the absolute soil moisture table.
        std::snprintf(glacierChangeStatFile, sizeof glacierChangeStatFile, "%s",
                      GlacierChangeFileName(statFile[kStatSb2]).c_str());
        NewStatistic(17, statCode[kStatSb2], glacierChangeStatFile, kLevelDecimals,
                     "immobilised or mobilised soil water by glacier resizing 0..profile depth "
                     "per zone ");
    } else {
        glacierGrid = memoryGrids[RequireGrid("ice_firn")].data;
    }
    // 3. shares per subbasin
    glacierShares.assign(static_cast<size_t>(subbasinCount) + 1, glaciershare{0, 0, 0});
    // Process 0 alone sums the shares, over the full grid instead of its own rows. On the other
    // processes the entries stay at zero.
    if (processNumber != 0) return;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            const double zone = subbasinGrid[r][c];
            if (zone == nodata) continue;
            // The code is rounded, so a value stored as 2.9999 still means 3. The range test must
            // stay ahead of the lookup, because the code is used directly as an index into
            // subbasinIndexOfCode.
            const int32_t code = static_cast<int32_t>(std::lround(zone));
            if (code < 0 || code > largestSubbasinCode) continue;
            glaciershare& share = glacierShares[static_cast<size_t>(subbasinIndexOfCode[code])];
            const double f = glacierGrid[r][c];
            // A cell with f = 0.3 adds 0.3 to the glacier sum and 0.7 to the free sum; a cell with
            // 0 or less adds a whole cell to the free sum. The sums count cells and are not
            // weighted by area.
            if (f > 0) {
                share.glacierized = 1;
                share.glacierSum += f;
                share.freeSum += 1 - f;
            } else {
                share.freeSum += 1;
            }
        }
}

// ---------------------------------------------------------------------------
// control point
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::CreateControlPointFiles() {
    // Without a process grid the cell belongs to the one running process. With one, only the
    // process owning the cell makes the buffers and files, so no two processes write the same
    // file.
    controlPointActive =
        control_row > 0 && control_column > 0 &&
        (!processGrid1 || processGrid1[control_row][control_column] == processNumber);
    if (!controlPointActive) return;
    const int32_t n = soilLayerCount;
    const int32_t L = landuseLayerCount;
    const int32_t r = control_row, c = control_column;
    // Builds the date headings and the label with the cell's row and column. No tab follows the
    // closing bracket, so the first heading added after it shares the label's column.
    auto cell = [&](const char* label) {
        return std::string("YY\tMM\tDD\tHH\t") + label + "[" + std::to_string(r) + "][" +
               std::to_string(c) + "]";
    };
    auto layers = [&](int32_t from) {
        std::string text;
        for (int32_t j = from; j <= n; j++) text += "[" + std::to_string(j) + "]\t";
        return text;
    };
    std::string other = cell("otherdata") +
                        "QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\t"
                        "ACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT" +
                        "\tAlbedo\tRSE";
    for (int32_t k = 1; k <= L; k++) {
        const std::string s = std::to_string(k);
        other += "\tLAI_" + s + "\tVCF_" + s + "\tRSC_" + s + "\tRSI_" + s + "\tROOT_" + s +
                 "\tZ0_" + s;
    }
    struct pointfile {
        const char* file;
        std::string header;
        int32_t values;
        const char* what;
    };
    // The position in this list is also the index into pointBuffers and differs from the index
    // into pointFile. The etr entry has to stay at position 4, which the buffer loop tests; the
    // temperature file is therefore appended at the end.
    std::vector<pointfile> files = {
        {pointFile[2], cell("hhyd") + layers(1), n + 1, "hydraulic head (single point)"},
        {pointFile[3], other, kOtherDataPerLayer * L + kOtherDataValues,
         "other detail data (single point)"},
        {pointFile[1], cell("theta") + layers(1), n + 1, "soil theta (single point)"},
        {pointFile[0], cell("q_bottom") + layers(1), n + 1,
         "bottom fluxes (q_bottom) (single point)"},
        {pointFile[4], cell("etr") + "(etr[0] is evaporation from first layer)" + layers(0),
         n + 1, "transpiration/evaporation per layer (single point)"},
        {pointFile[5], cell("interflow_per_layer") + layers(1), n + 1,
         "interflow (single point)"},
    };
    if (heatOn())
        files.push_back({temperaturePointFile, cell("temper") + layers(1), n + 1,
                         "soil temperatures (single point details)"});

    // 1. the row buffers
    pointBuffers.resize(files.size());
    for (size_t i = 0; i < files.size(); i++) {
        pointbuffer& b = pointBuffers[i];
        b.file = files[i].file;
        // a row holds the header's columns: the etr file layers 0..n, the
        // other files one value less than their buffer is sized for
        b.valueCount = files[i].values - (i == 4 ? 0 : 1);
        // The number of rows that fit into the buffer budget, counting 8 bytes per value plus a
        // fixed overhead per row. The lower bound of 1 keeps a buffer usable when a single row
        // exceeds the budget.
        b.capacity = std::max<int64_t>(
            1, kPointBufferBytes / (8 * static_cast<int64_t>(files[i].values) + kPointRowOverheadBytes));
        // All rows share one block, and row k starts at value k * valueCount: with 20 values per
        // row, row 3 starts at value 60. The row records keep pointers into this block, so
        // resizing storage later would leave them dangling.
        b.storage.assign(static_cast<size_t>(b.capacity * b.valueCount), 0.0);
        b.rows.resize(static_cast<size_t>(b.capacity));
        for (int64_t k = 0; k < b.capacity; k++)
            b.rows[static_cast<size_t>(k)] =
                pointrow{0, 0, 0, 0, b.storage.data() + k * b.valueCount};
    }
    // 2. the files with their header lines, made once every file of the run
    //    is checked
    for (const pointfile& f : files) {
        // The section is chosen further down by comparing pointers, not text, which works because
        // the list holds the very pointer temperaturePointFile.
        const std::string what = f.what;
        // the soil temperatures' file is named in "[heat_transfer]"
        const char* section = f.file == temperaturePointFile ? "[heat_transfer]" : "[unsatzon_model]";
        PlanOutputFile(f.file, std::string(section) + " file of the " + what);
        // The name, header and description are captured as copies, since the action may run after
        // this method has returned and its local list is gone.
        WriteWhenChecked([diag = diag, file = std::string(f.file), header = f.header, what] {
            cOutputFile out;
            if (out.Open(file, "wt")) out.Print("%s\n", header.c_str());
            if (!out.Close()) {
                *diag << "FATAL: error opening file for " << what
                      << " \n-> check disk space or user rights\n" << out.FailureText()
                      << "[end-entry]";
                throw kSoilCodePointFile;
            }
        });
    }
}

// ---------------------------------------------------------------------------
// tag, response units, start-up reports
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::BuildConfigurationTag() {
    // Cleared first, so a repeated call does not append twice. The parts follow in a fixed order:
    // a run with only flow times and drainage gives "+ft,+dr,".
    configurationTag.clear();
    if (flowTimesGrid) configurationTag += "+ft,";
    if (FindGrid("irrigation_amounts") > 0) configurationTag += "+ir,";
    if (surface_water_interaction == 1) configurationTag += "+srf1";
    if (surface_water_interaction > 1) configurationTag += "+srf2,";
    if (drainageDepthGrid) configurationTag += "+dr,";
    if (clayDepthGrid) configurationTag += "+cl,";
    if (maxPondingGrid) configurationTag += "+po,";
}

void unsatzonmodellklasse::BindResponseUnits(bool hruMode) {
    // Does nothing once both grids are bound; if just one is, both are looked up again.
    if (!hruMode || (hruGrid && hruMasterGrid)) return;
    hruGrid = memoryGrids[RequireGrid("HydrologicResponseUnits")].data;
    hruMasterGrid = memoryGrids[RequireGrid("MasterHydrologicResponseUnits")].data;
}

// Every active cell must name a unit of the table, and every unit's master
// cell must lie in the grid: the sub-steps copy master states by these
// indices and cannot stop safely inside their parallel loops.
void unsatzonmodellklasse::CheckResponseUnits(int32_t hruCount) {
    if (controlSwitch == 0 || !hruGrid || !hruList) return;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            // Cells holding nodata in the unit grid are passed over, so only cells with a value
            // are tested.
            if (!ActiveCell(r, c) || hruGrid[r][c] == nodata) continue;
            const double value = hruGrid[r][c];
            // Valid indices run from 1 to hruCount - 1, as entry 0 of the table names no unit:
            // with hruCount = 5, 4 passes while 5 and 2.5 do not. The test precedes the cast and
            // the table access, so a bad value never becomes an index.
            const bool inTable = value >= 1 && value < hruCount && value == std::floor(value);
            const HRU* unit = inTable ? &hruList[static_cast<int32_t>(value)] : nullptr;
            if (unit && unit->row >= 1 && unit->row <= nrows && unit->col >= 1 &&
                unit->col <= ncols)
                continue;
            *diag << "FATAL: in modul " << name << ":\nthe hydrologic response unit " << value
                  << " of the cell at row " << r << ", column " << c
                  << " is outside the table of hydrologic response units (1 to " << hruCount - 1
                  << ") or has no master cell in the grid" << "[end-entry]";
            throw kSoilCodeResponseUnit;
        }
}

// Sums water content times layer thickness over all layers, giving metres of water: two layers of
// 0.5 m with 0.3 and 0.4 hold 0.35 m, or 350 mm. With saturated set, the saturation content
// replaces the present one in every layer.
double unsatzonmodellklasse::ColumnWater(int32_t r, int32_t c, bool saturated) const {
    const soil_class& s = SoilOf(r, c);
    double sum = 0;
    for (int32_t j = 1; j <= soilLayerCount; j++)
        sum += (saturated ? s.theta_sat[j] : thetaStack[r][c][j]) * s.thickness[j];
    return sum;
}

// The first line prints the sum of both arguments, so they must be parts of one mean, divided by
// the same total weight: 0.2 and 0.05 are reported as 0.25.
std::string MeanSoilWaterLines(const char* when, double unglacierized, double glacierized) {
    char line[512];
    std::string text;
    std::snprintf(line, sizeof line, "mean soil water content for all cells at %s: %lf m^3/m^2\n",
                  when, unglacierized + glacierized);
    text += line;
    std::snprintf(line, sizeof line,
                  "mean soil water content for unglacierized or only partly unglacierized cells "
                  "at %s: %lf m^3/m^2\n",
                  when, unglacierized);
    text += line;
    std::snprintf(line, sizeof line,
                  "mean soil water content for partly or completely glacierized cells at %s: %lf "
                  "m^3/m^2\n",
                  when, glacierized);
    return text + line;
}

void unsatzonmodellklasse::WriteStartReports() {
    char line[512];
    // 1. the control point
    if (controlPointActive && processGrid1) {
        // Written before the return for other processes below, because the control point may
        // belong to a process other than 0.
        std::snprintf(line, sizeof line,
                      "soil water content (for control point r=%d c=%d) at model-start: %lf mm\n",
                      control_row, control_column,
                      kMmPerM * ColumnWater(control_row, control_column, false));
        AppendToLog(line, processNumber);
    }
    if (processNumber != 0) return;
    // 2. means over the cells, the soil under a glacier counted as saturated
    double unglacierized = 0, glacierized = 0, weight = 0;
    for (int32_t r = firstRow; r <= lastRow; r++)
        for (int32_t c = FirstColumn(r); c <= LastColumn(r); c++) {
            if (subbasinGrid[r][c] == nodata || !(subbasinGrid[r][c] > 0)) continue;
            if (processGrid1 && processGrid1[r][c] != processNumber) continue;
            // Cells weigh in by relative area; without that grid, or where it holds no value, a
            // cell counts as 1.
            const double w = relCellArea && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
            // Limited to 0 to 1, so neither share can turn negative; a value below 0 counts as
            // free of ice.
            const double g =
                glacierGrid ? std::min(1.0, std::max(0.0, glacierGrid[r][c])) : 0.0;
            // Splits one cell between both sums. With w = 1, g = 0.25, 0.3 m of present water and
            // 0.4 m at saturation, 0.225 goes to the free part and 0.1 to the glacier part.
            unglacierized += w * (1 - g) * ColumnWater(r, c, false);
            glacierized += w * g * ColumnWater(r, c, true);
            weight += w;
        }
    // Both sums are divided by the full weight, not by their own share of the area, which is what
    // lets them add up to the overall mean. If no cell was counted, 0 is reported instead of
    // dividing by zero.
    const double U = weight > 0 ? unglacierized / weight : 0.0;
    const double G = weight > 0 ? glacierized / weight : 0.0;
    AppendToLog(MeanSoilWaterLines("model-start", U, G), processNumber);
}
