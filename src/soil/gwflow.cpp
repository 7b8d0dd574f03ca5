// gwflowclass: construction.  Reads "[groundwater_flow]" and the lake entries
// of "[lake_model]", takes the input grids from the memory-grid table, checks
// the aquifer grids and registers the per-layer state grids with their start
// values.
#include "soil/gwflow.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/levelrange.h"
#include "frame/valuecheck.h"
#include "frame/inputfile.h"
#include "soil/gwcells.h"
#include "tables/soiltab.h"

namespace {

constexpr const char* kSourceName = "gwflow";
// In scanf terms this takes one word of up to 1200 characters, so a destination needs room for
// 1201, and a name cannot contain blanks.
constexpr const char* kNameFormat = "%1200s";
// Groundwater distances within this of 0 m put the table at the surface, where
// ponded or silted-up surface water adds to the head.
constexpr double kSurfaceTableTolerance = 0.001;
// Ponded and silted-up surface water is held in mm, elevations and heads in m.
constexpr double kMmPerM = 1000.0;

// name with suffix put before its last "." (or appended without one).
std::string InsertBeforeExtension(const char* name, const char* suffix) {
    // With "_old", "head1.grd" becomes "head1_old.grd", "a.b.grd" becomes "a.b_old.grd" and
    // "head1" becomes "head1_old".
    std::string text = name;
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) return text + suffix;
    return text.substr(0, dot) + suffix + text.substr(dot);
}

// Builds the per-layer names of the memory-grid table: "gw_head_" and 2 give "gw_head_2". Layer
// numbers start at 1.
std::string LayerName(const char* base, int32_t n) { return base + std::to_string(n); }

}  // namespace

// The steps depend on their order. ReadSection sizes `layers`, which BindInputGrids fills with
// pointers; the storage check and the well search read those pointers, and RegisterLayerGrids
// needs the layer 1 thickness that BindInputGrids replaces. ReadLakeModel opens the control file
// afresh, so it runs after the file has been closed here. A failure does not leave the constructor
// as an exception: it ends up in `error`.
gwflowclass::gwflowclass(FLUMO_PART_PARAMS_HEAD, irrigation_rule*, FLUMO_PART_PARAMS_TAIL,
                         int32_t subSteps)
    : FLUMO_PART_BASE(subSteps, true) {
    // Set before the early returns, so a part that is switched off reports no error.
    error = 0;
    // 1.-3. off, or in response-unit mode, nothing more is done
    if (controlSwitch == 0) return;
    // Clearing the switch also makes ReadLakeModel and StartExchange return at once, as they test
    // it themselves.
    if (hrus) {
        controlSwitch = 0;
        CloseSectionFile(*this);
        return;
    }
    // An exception escaping a constructor keeps the destructor of the class from running, and that
    // destructor frees the layer matrices. Catching everything here leaves a complete object that
    // can still be destroyed.
    try {
        // 4. region grids
        if (!processGrid1) {
            // FindGrid gives a positive record number for a grid that exists. Without "MPIRegions"
            // processGrid1 stays null, and InRegion then accepts every cell.
            const int32_t regions = FindGrid("MPIRegions");
            const int32_t helper = FindGrid("MPIHelper");
            processGrid1 = regions > 0 ? memoryGrids[regions].data : nullptr;
            processGrid2 = helper > 0 ? memoryGrids[helper].data : nullptr;
        }
        // 5. the build of this part
        *diag << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__
              << "[end-entry]";
        // 6.-10. the section
        ReadSection();
        // 11. the control file is done with
        if (std::fclose(controlFile) != 0) {
            // After fclose the stream is gone even when closing failed, so the pointer is cleared
            // before the throw and cannot be used or closed again.
            controlFile = nullptr;
            *diag << "FATAL: error closing " << controlFilePath << "[end-entry]";
            throw kCodeCloseControlFile;
        }
        controlFile = nullptr;
        // 12.-14. input grids
        BindInputGrids();
        CheckAquiferGrids();
        FindWells();
        // 15.-17. the module's grids
        RegisterLayerGrids();
        // 18. control point
        CreatePointFile();
        // 19. lakes
        ReadLakeModel("[lake_model]");
    } catch (int code) {
        // The thrown codes are plain integers, so the handler for int keeps the specific cause;
        // whatever else is thrown, such as a failed allocation, gets the general code below.
        error = AbandonSetUp(code);
    } catch (...) {
        error = AbandonSetUp(kCodeOtherFailure);
    }
}

// Frees only the matrices this class allocates or reads for itself. The input grids of a layer
// (thickness, conductivities, storage, boundaries) are borrowed from the memory-grid table and
// must not join this list.
gwflowclass::~gwflowclass() {
    // matrices left by a failed set-up or a run without DeleteModule
    for (gwlayer& L : layers)
        for (double*** g : {&L.head, &L.headOld, &L.headPrev, &L.headIter, &L.tx, &L.ty,
                            &L.flowX, &L.flowY, &L.balance, &L.leakage, &L.top, &L.flowXSum,
                            &L.flowYSum})
            if (*g) {
                // The bounds have to match those of the allocation, rows 1..nrows and columns
                // 1..ncols. Null pointers are skipped, which covers entry 0 of `layers` and a
                // set-up that stopped half way.
                free_matrix(*g, 1, nrows, 1, ncols, nrows);
                *g = nullptr;
            }
}

// ---------------------------------------------------------------------------
// "[groundwater_flow]"
// ---------------------------------------------------------------------------

void gwflowclass::ReadSection() {
    // Values are found by position, not by name, so the order of the reads is the format of the
    // section. A read added or moved here shifts the meaning of everything after it in existing
    // control files.
    FILE* f = controlFile;
    ReadValue(f, "%d", &method, "method in ", restOfLine);
    // A maxiter below 1 means one iteration (below).
    ReadInteger(f, maxiter, "maxiter in ", IntegerRange::Int32().UpTo(kGwMaxIterations),
                restOfLine);
    // A tolerance of 0 runs maxiter sweeps in every step.
    ReadNumber(f, maxerror_allowed, "maxerror_allowed in ", ValueRange::NonNegative(), restOfLine);
    ReadValue(f, "%lf", &alpha, "alpha in ", restOfLine);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(alpha >= kGwMinTimeWeight && alpha <= kGwMaxTimeWeight)) {
        *diag << "FATAL: error in " << ControlFilePlace(controlFilePath, f).c_str() << ", ["
              << name << "]: alpha (the time weight of the "
              << "implicit scheme) is " << alpha << ", but it must lie between "
              << kGwMinTimeWeight << " and " << kGwMaxTimeWeight
              << " (below " << kGwMinTimeWeight << " the heads grow without bound)"
              << "[end-entry]";
        throw kCodeControlFile;
    }
    // 0 or below selects the automatic factor; a fixed one lies below 2
    ReadNumber(f, sorParameter, "sor-parameter in ",
               ValueRange::Finite().Below(kGwDivergentRelaxation), restOfLine);
    automaticFactor = sorParameter <= 0 ? 1 : 0;
    // Together with the read above this splits the input into bands: 0 or less is automatic, a
    // positive value below kGwMinRelaxation is an error, one up to kGwMaxRelaxation is used as
    // given, one between there and kGwDivergentRelaxation is reduced with a warning, and anything
    // from that limit on is refused.
    if (!automaticFactor)
        CheckControlValue("sor-parameter in ", sorParameter,
                          ValueRange::AtLeast(kGwMinRelaxation));
    // A fixed factor close to 2 makes the sweeps diverge.
    if (!automaticFactor && sorParameter > kGwMaxRelaxation) {
        *diag << "WARNING: in modul " << name << ": sor-parameter " << sorParameter
              << " is reduced to " << kGwMaxRelaxation << " (the sweeps diverge at 2 and above)"
              << "[end-entry]";
        sorParameter = kGwMaxRelaxation;
    }
    ReadValue(f, "%d", &gridReadParameter, "grid read parameter in ", restOfLine);
    ReadValue(f, "%d", &layerCount, "number of layers in ", restOfLine);
    // Both limits are checked before the count sizes `layers`: a negative count cast to size_t
    // would ask for an enormous vector.
    if (layerCount < 1) ControlFileError("number of layers in ", name);
    CheckControlInteger("number of layers in ", layerCount,
                        IntegerRange::Between(1, kGwMaxLayers));
    // An input of 0 or -5 becomes 1, so the iteration limit used later is at least one.
    if (maxiter < 1) maxiter = 1;
    ReadTwoValues(f, "%d%d", &controlRow, &controlColumn,
                  "control_row/column for control point fluxes in ", restOfLine);
    ReadValue(f, kNameFormat, pointFileName, "name of the control point file  ", restOfLine);
    PrependDirectory(DefaultOutputDirectory, pointFileName);

    // 7. control point inside the grid (0 0: none)
    if (controlRow < 0 || controlRow > nrows) {
        *diag << "FATAL: in modul " << name << ":\n" << "row index (" << controlRow
              << ") for output-cell must be between " << 1 << " and " << nrows
              << " (Input as row col) or 0 0 " << "[end-entry]";
        throw kGwCodeControlRow;
    }
    if (controlColumn < 0 || controlColumn > ncols) {
        *diag << "FATAL: in modul " << name << ":\n" << "column index (" << controlColumn
              << ") for output-cell must be between " << 1 << " and " << ncols
              << " (Input as row col) " << "[end-entry]";
        throw kGwCodeControlColumn;
    }
    // 8. pond flag
    ReadPondFlag();
    // 9.-10. per-layer names and codes
    layers.assign(static_cast<size_t>(layerCount) + 1, gwlayer{});
    // Each layer takes eight entries in a fixed order: name and write code for heads, x, y and
    // balances, so two layers need sixteen. Entry 0 of `layers` stays unused, which lets the index
    // equal the layer number in the grid names.
    for (int32_t n = 1; n <= layerCount; n++) {
        gwlayer& L = layers[n];
        ReadValue(f, kNameFormat, L.headName, "name of grid with hydraulic heads in ", restOfLine);
        ReadValue(f, "%d", &L.headCode, "Writegrid (hydraulic heads) in ", restOfLine);
        ReadValue(f, kNameFormat, L.xName, "name of grid with x-transmissivities in ",
                  restOfLine);
        ReadValue(f, "%d", &L.xCode, "Writegrid x-transmissivities in ", restOfLine);
        ReadValue(f, kNameFormat, L.yName, "name of grid with y-transmissivities in ",
                  restOfLine);
        ReadValue(f, "%d", &L.yCode, "Writegrid y-transmissivities in ", restOfLine);
        ReadValue(f, kNameFormat, L.balanceName, "name of grid with balances in ", restOfLine);
        ReadValue(f, "%d", &L.balanceCode, "Writegrid balances in ", restOfLine);
        // The file of the previous heads has no entry of its own: its name is derived from that of
        // the heads. snprintf cuts a name that is too long instead of writing past the buffer.
        std::snprintf(L.oldHeadName, sizeof L.oldHeadName, "%s",
                      InsertBeforeExtension(L.headName, "_old").c_str());
    }
}

// Leaves its result in three members. usePondFlag is what was asked for, pondGridFound tells
// whether `pond` can be read, and pondGridIndex is the record number when found, 0 when the flag
// is 0, and -1 when the grid or the flag line is absent. ReadLakeModel later builds on
// usePondFlag.
void gwflowclass::ReadPondFlag() {
    // The flag line is optional: its first word is 1 or 0 and the rest of
    // it comment, empty lines before it skipped.  Any other word is the next
    // value (the first heads grid's name), left for its reader.
    FILE* f = controlFile;
    // Remembered before the line is consumed, because only its first word shows whether it was a
    // flag line at all.
    const long start = std::ftell(f);
    std::string line;
    const std::vector<std::string> words =
        ReadWordLine(f, line) ? LineWords(line) : std::vector<std::string>();
    // The whole word is compared, so "10" or "1.grd" is no flag. When no further line can be read
    // the flag is empty and the last branch handles it.
    const std::string flag = words.empty() ? std::string() : words[0];
    if (flag == "1") {
        usePondFlag = 1;
        // A missing grid is accepted at this point and only reported. usePondFlag stays 1, so a
        // lake model passes its flag test later and then stops on its own search for the grid.
        const int32_t index = FindGrid("ponding_storage");
        *diag << "INFO: in modul " << name << ": Use-Pond-Flag is " << 1;
        if (index > 0) {
            pond = memoryGrids[index].data;
            pondGridFound = 1;
            pondGridIndex = index;
            *diag << "\n POND-Grid was found --> PONDs will be used in GW-Model" << "[end-entry]";
        } else {
            pondGridIndex = -1;
            *diag << "\n POND-Grid was not found --> no PONDs will be used in GW-Model"
                  << "[end-entry]";
        }
    } else if (flag == "0") {
        usePondFlag = 0;
        pondGridIndex = 0;
        *diag << "INFO: in modul " << name << ": Use-Pond-Flag is " << 0
              << "; --> no PONDs will be used in GW-Model" << "[end-entry]";
    } else {
        // ftell returns -1 on failure. That is tested only here because the position matters only
        // when the line has to be handed back.
        if (start < 0 || std::fseek(f, start, SEEK_SET) != 0)
            ControlFileError("the line after the control point file (cannot be read again) in ",
                             name);
        usePondFlag = 0;
        pondGridIndex = -1;
        *diag << "INFO: in modul " << name
              << ": no POND-Grid will be used because Use-Pond-Flag is not present"
              << "[end-entry]";
    }
}

// ---------------------------------------------------------------------------
// "[lake_model]"
// ---------------------------------------------------------------------------

void gwflowclass::ReadLakeModel(const char* section) {
    // Runs last in the set-up because it needs the result of ReadPondFlag and a closed control
    // file. It leaves in one of three ways: without lakes, with lake flow control 0, or with the
    // pond grid bound and a valid initialisation method. On each of these returns controlFile is
    // closed and null again.
    if (controlSwitch == 0) return;
    // 1. without lakes nothing to read
    if (FindGrid("lake_codes") <= 0) {
        *diag << "INFO: no LAKE-grid was found in " << name << "\n"
              << "Lake modelling is switched off for " << name << ".\n" << "[end-entry]";
        return;
    }
    // 2. the flow control parameter
    std::string failure;
    // The constructor has already closed the file, so it is opened again and searched for the lake
    // section, wherever that stands in relation to the groundwater section.
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) {
        *diag << "FATAL: error opening " << failure << "[end-entry]";
        throw kGwCodeLakeFile;
    }
    FindSection(section, true);
    ReadValue(controlFile, "%d", &lakeFlowControl, "flow control parameter for ", restOfLine);
    // Clears the pointer whatever fclose returns. Only the path that goes on after reading checks
    // the result; the other two are leaving anyway.
    auto closeFile = [&]() {
        const int result = std::fclose(controlFile);
        controlFile = nullptr;
        return result;
    };
    // 3. nothing more without lake flow control
    if (hruList) lakeFlowControl = 0;
    // Returns before the pond checks, so a lake grid with flow control 0 does not force the pond
    // flag or the pond grid to be present.
    if (lakeFlowControl == 0) {
        closeFile();
        return;
    }
    const char* banner = "\n=======================================\n";
    // 4. lakes need the pond flag
    if (usePondFlag == 0) {
        closeFile();
        *diag << "FATAL: " << banner << "!!!! ERROR !!!! \n\n"
              << "Error in initialization method for " << section << ".\n"
              << "pond_use must be set in " << name << "\n" << "for using the " << section
              << "\n" << banner << "[end-entry]";
        throw kGwCodeLakeEntries;
    }
    // 5. initialisation method and the pond grid
    ReadValue(controlFile, "%d", &lakeInitMethod, "initialization method for ", restOfLine);
    if (closeFile() != 0) {
        *diag << "FATAL: error closing " << controlFilePath
              << "after reading initialization method for " << section << "[end-entry]";
        throw kCodeCloseControlFile;
    }
    // Searched again because a set pond flag does not prove that the grid exists: ReadPondFlag
    // only reports its absence, while lakes cannot do without it.
    const int32_t pondIndex = FindGrid("ponding_storage");
    if (pondIndex <= 0) {
        *diag << "FATAL: " << banner << "!!!! ERROR !!!! \n\n"
              << "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
              << "\nboth grids must be present." << banner << "[end-entry]";
        throw kGwCodeLakeFile;
    }
    pond = memoryGrids[pondIndex].data;
    pondGridFound = 1;
    pondGridIndex = pondIndex;
    if (lakeInitMethod != 1 && lakeInitMethod != 2) {
        *diag << "FATAL: " << banner << "!!!! ERROR !!!! \n\n "
              << "Error in initialization method for " << section << ".\n"
              << "Lake initialization method (" << lakeInitMethod << ") not valid.\n"
              << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"
              << "In either case, theta_soil will be set to saturation,\n"
              << "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n"
              << "will be set to 0." << banner << "[end-entry]";
        throw kGwCodeLakeEntries;
    }
}

// ---------------------------------------------------------------------------
// grids
// ---------------------------------------------------------------------------

bool gwflowclass::InRegion(int32_t r, int32_t c) const {
    // Without a region grid there is a single region and each cell belongs to it. Otherwise a cell
    // belongs to the process whose number the grid holds.
    return !processGrid1 || processGrid1[r][c] == processNumber;
}

// Without a zone grid no cell is active, so the walks over active cells do nothing. The zone grid
// is read before the region is tested, so r and c must already lie inside the grid.
bool gwflowclass::ActiveCell(int32_t r, int32_t c) const {
    return zoneGridData && zoneGridData[r][c] != nodata && InRegion(r, c);
}

// The column range is inclusive. A row whose first column lies beyond its last is skipped by the
// cell walks.
int32_t gwflowclass::FirstColumn(int32_t r) const {
    return validColumns ? validColumns[r].first : 1;
}
int32_t gwflowclass::LastColumn(int32_t r) const {
    return validColumns ? validColumns[r].last : ncols;
}

// Ice share of the cell, clamped to 0..1, so a negative value counts as ice-free; without an ice
// grid it is 0. A result of 1 takes the cell out of the storage check and the well search.
double gwflowclass::Glacier(int32_t r, int32_t c) const {
    return glacier ? std::min(1.0, std::max(0.0, glacier[r][c])) : 0.0;
}

// The cell size grids are bound only when relCellArea is set; otherwise each cell has the uniform
// cellsize. Dy follows the same rule.
double gwflowclass::Dx(int32_t r, int32_t c) const {
    return cellSizeX ? cellSizeX[r][c] : cellsize;
}
double gwflowclass::Dy(int32_t r, int32_t c) const {
    return cellSizeY ? cellSizeY[r][c] : cellsize;
}

double gwflowclass::SoilHead(int32_t r, int32_t c) const {
    const double d = gwDistance[r][c];
    double h = elevation[r][c] + d;
    if (std::fabs(d) < kSurfaceTableTolerance) {
        if (pondGridFound && pond) h += pond[r][c] / kMmPerM;
        else if (siltingUp && siltingUp[r][c] > 0) h += siltingUp[r][c] / kMmPerM;
    }
    return h;
}

// The pointers taken here belong to the memory-grid table. Writing through them, as is done for
// layer 1 below, changes the grid for every other user of it.
void gwflowclass::BindInputGrids() {
    auto required = [&](const std::string& gridName) {
        return memoryGrids[RequireGrid(gridName.c_str())].data;
    };
    // Gives null for a grid that does not exist; whoever uses such a pointer has to test it, as
    // Glacier and SoilHead do.
    auto optional = [&](const char* gridName) -> double** {
        const int32_t i = FindGrid(gridName);
        return i > 0 ? memoryGrids[i].data : nullptr;
    };
    // 12. surface, soil and coupling grids
    elevation = required("[elevation_model]");
    // Only the presence of this grid is required here; its pointer is not kept.
    required("groundwater_recharge");
    gwDistance = required("groundwater_distance");
    soilTypes = required("soil_types");
    // The record number is kept as well as the data, as StartExchange uses it to tell whether the
    // grid was bound.
    baseflowRecord = RequireGrid("baseflow");
    baseflow = memoryGrids[baseflowRecord].data;
    if (relCellArea) {
        cellSizeX = required("CellSizeX");
        cellSizeY = required("CellSizeY");
    }
    glacier = optional("GlacierizedCells");
    if (!glacier) glacier = optional("ice_firn");
    statZoneGrid = optional("zonegrid_soilmodel");
    // Without a zone grid of the soil model the general zone grid takes its place.
    if (!statZoneGrid) statZoneGrid = zoneGridData;
    for (int32_t n = 1; n <= layerCount; n++) {
        gwlayer& L = layers[n];
        L.thickness = required(LayerName("aquifer_thickness_", n));
        L.kx = required(LayerName("gw_k_x_", n));
        L.ky = required(LayerName("gw_k_y_", n));
        L.storage = required(LayerName("gw_storage_coeff_", n));
        L.fixedHead = required(LayerName("gw_boundary_fix_h_", n));
        L.fixedFlux = required(LayerName("gw_boundary_fix_q_", n));
    }
    // The coefficient at index n belongs to the boundary between layers n and n + 1, so the lowest
    // layer has none: three layers need gw_kolmation_1 and gw_kolmation_2.
    for (int32_t n = 1; n < layerCount; n++)
        layers[n].leakCoeff = required(LayerName("gw_kolmation_", n));

    // 13. layer 1 reaches down from the soil: its thickness is the soil depth
    double** t1 = layers[1].thickness;
    // Overwrites "aquifer_thickness_1" in place, so the values read for it only decide where the
    // layer exists. A soil code of 3 takes total_depth from soilTable[3]; a cell without thickness
    // or soil becomes nodata. The start transmissivities and the top of layer 2 are computed from
    // this depth, so it has to be set before RegisterLayerGrids. Inactive cells keep their input.
    ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) {
        if (t1[r][c] > nodata && soilTypes[r][c] > nodata && soilTable)
            t1[r][c] = soilTable[static_cast<int32_t>(soilTypes[r][c])].total_depth;
        else
            t1[r][c] = nodata;
    });

    // 14. thaw depth, frozen soil, silting-up surface water
    if (FindGrid("PermafrostThawDepth") > 0 && FindGrid("SnowFreeDaysGrid") > 0 &&
        FindGrid("ThawCoeffPermaFrost") > 0) {
        // The first source counts only when all three of its grids exist. The second one also
        // makes the frozen soil grid mandatory; with neither source both pointers keep their
        // earlier value.
        thawDepth = optional("PermafrostThawDepth");
    } else if (FindGrid("ThawDepthTMod") > 0) {
        thawDepth = optional("ThawDepthTMod");
        frozenSoil = required("frozenSoilInGroundwater");
    }
    // SoilHead adds this water to the head of a cell whose table is at the surface. It is left
    // unbound when a "DirectRunoffSiltingUp" grid exists.
    if (FindGrid("SurfStorSiltingUp") > 0 && FindGrid("DirectRunoffSiltingUp") <= 0)
        siltingUp = optional("SurfStorSiltingUp");
}

void gwflowclass::StartExchange(bool soilStateRead) {
    // Set ahead of the early returns, so the flag is valid in each case. It needs the saved state
    // on both sides: soil state read, and heads read from file (grid read parameter 1).
    continuesSavedState = controlSwitch != 0 && soilStateRead && gridReadParameter == 1;
    if (controlSwitch == 0 || baseflowRecord <= 0) return;
    // A run that continues the saved state of the soil and of the aquifer
    // keeps the exchange of the last sub-step and the debt the columns read
    // back in "baseflow"; otherwise the exchange starts empty: the soil's
    // start base flow is no water the aquifer has moved.
    if (soilStateRead && gridReadParameter == 1) return;
    // Only active cells of this process are cleared; the others keep their value, nodata included.
    ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) { baseflow[r][c] = 0; });
}

void gwflowclass::CheckAquiferGrids() {
    // The storage coefficient divides the head change in the sweep and turns
    // head into volume in the balance: 0 or less (or nodata) in a computed
    // cell would give infinite heads or water out of nothing.
    for (int32_t n = 1; n <= layerCount; n++)
        ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) {
            // Cells wholly under ice are not computed, so their coefficient may be missing.
            if (Glacier(r, c) >= 1) return;
            const double s = layers[n].storage[r][c];
            // NaN fails this comparison and is therefore reported like a value of 0 or less.
            if (s > 0) return;
            *diag << "FATAL: in modul " << name << ":\nthe storage coefficient of layer " << n
                  << " (grid gw_storage_coeff_" << n << ") at row " << r << ", column " << c
                  << " must be greater than 0 (read " << s << ")" << "[end-entry]";
            // The serial walk makes the reported cell reproducible: the first bad one in row order
            // of the lowest-numbered layer that has one.
            throw kGwCodeBadAquiferGrid;
        });
}

// A well is an active cell, not wholly under ice, without a fixed head and with a negative fixed
// flux. If nodata is -9999, a rate of -0.002 makes a well, while 0, 0.001 and -9999 do not. Wells
// are stored in row order for each layer.
void gwflowclass::FindWells() {
    for (int32_t n = 1; n <= layerCount; n++) {
        gwlayer& Ly = layers[n];
        ForEachActiveCellInOrder(*this, [&](int32_t r, int32_t c) {
            const double rate = Ly.fixedFlux[r][c];
            if (Glacier(r, c) >= 1 || Ly.fixedHead[r][c] != nodata || !(rate > nodata) ||
                !(rate < 0))
                return;
            gwwell w;
            w.row = r;
            w.col = c;
            Ly.wells.push_back(w);
        });
    }
}

void gwflowclass::CheckReadHeads(const char* path, const std::string& gridName,
                                 double** heads) const {
    // A head lies where the land surface can: beyond it the sweeps run to
    // their limit every step.
    GridCells cells{heads, 1, nrows, validColumns, ncols, nodata};
    // Restricts the check to the zones of the model.
    cells.mask = zoneGridData;
    CheckGridValues(diag, {std::string("grid ") + path, kReadErrorCode}, gridName, cells,
                    kLevelRange);
}

// A record is free when it has neither path nor name; 0 means that none is left. Nothing is
// reserved: a second call before RegisterGrid returns the same number, so the two belong directly
// together.
int32_t gwflowclass::NextFreeRecord() const {
    for (int32_t j = 1; j < kMemoryGridFull; j++)
        if (!memoryGrids[j].path && !memoryGrids[j].name) return j;
    return 0;
}

// Allocates a matrix with rows and columns counted from 1, fills all of it and enters it in the
// memory-grid table. The record number comes back through `record`, which stays 0 when the table
// is full; RegisterGrid is then given kMemoryGridFull instead.
double** gwflowclass::OwnGrid(int32_t& record, const char* path, const char* gridName,
                              int32_t code, double fill) {
    // cells outside the valid column ranges are never visited: they keep the fill
    double** m = matrix(1, nrows, 1, ncols, nrows);
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) m[r][c] = fill;
    record = NextFreeRecord();
    RegisterGrid(record == 0 ? kMemoryGridFull : record, path, m, nullptr, 0, gridName, code, 1,
                 nrows);
    return m;
}

void gwflowclass::RegisterLayerGrids() {
    // 15. room in the memory-grid table
    if (NextFreeRecord() == 0) {
        *diag << "FATAL: no free grid (gridmaxanzahl must be larger than " << kMemoryGridFull
              << ")!\n" << "[end-entry]";
        throw kCodeNoFreeGrid;
    }
    // 16. heads: read, or from the soil model's groundwater level
    for (int32_t n = 1; n <= layerCount; n++) {
        // The heads of all layers are set up before the other grids, whose start values are
        // derived from them. Only a grid read parameter of 1 reads files; any other value takes
        // the heads from the soil.
        gwlayer& L = layers[n];
        const std::string head = LayerName("gw_head_", n), old = LayerName("gw_head_old_", n);
        if (gridReadParameter == 1) {
            ReadGrid(L.headName, L.head, 1, true, true, 0.0, true, true);
            L.headRecord = NextFreeRecord();
            RegisterGrid(L.headRecord == 0 ? kMemoryGridFull : L.headRecord, L.headName, L.head,
                         nullptr, 0, head.c_str(), L.headCode, 1, nrows);
            // Only heads read from files are checked; those in the other branch come from the
            // elevation and the groundwater distance.
            CheckReadHeads(L.headName, head, L.head);
            ReadGrid(L.oldHeadName, L.headOld, 1, true, true, 0.0, true, true);
            L.oldRecord = NextFreeRecord();
            RegisterGrid(L.oldRecord == 0 ? kMemoryGridFull : L.oldRecord, L.oldHeadName,
                         L.headOld, nullptr, 0, old.c_str(), L.headCode, 1, nrows);
            CheckReadHeads(L.oldHeadName, old, L.headOld);
        } else {
            L.head = OwnGrid(L.headRecord, L.headName, head.c_str(), L.headCode, nodata);
            L.headOld = OwnGrid(L.oldRecord, L.oldHeadName, old.c_str(), L.headCode, nodata);
            // SoilHead does not depend on the layer, so all layers start with the same head in a
            // cell, without a vertical head difference. Current and old heads are equal as well.
            // Cells of other processes keep the nodata fill.
            ForEachRegionCellInOrder(*this, [&](int32_t r, int32_t c) {
                L.head[r][c] = L.headOld[r][c] = ActiveCell(r, c) ? SoilHead(r, c) : nodata;
            });
        }
        L.ownRecords = {L.headRecord, L.oldRecord};
        // Both heads are marked, as a continued run reads both the current and the old ones back.
        MarkRestartState(L.headRecord);
        MarkRestartState(L.oldRecord);
    }
    // 17. further grids per layer
    for (int32_t n = 1; n <= layerCount; n++) {
        gwlayer& L = layers[n];
        int32_t rec = 0;
        // Creates one grid and notes its record in ownRecords. `rec` is overwritten by each call,
        // so a number needed later, such as flowXRecord, must be copied before the next one.
        // Without a path the grid name serves as path, and the default fill kNodata stands for the
        // nodata value of this run.
        auto own = [&](const std::string& gridName, const char* path, int32_t code,
                       double fill = kNodata) {
            double** m = OwnGrid(rec, path ? path : gridName.c_str(), gridName.c_str(), code,
                                 fill == kNodata ? nodata : fill);
            L.ownRecords.push_back(rec);
            return m;
        };
        const std::string prev = LayerName("gw_head_old_old_", n);
        L.headPrev = own(prev, nullptr, 0);
        L.headIter = own(prev, nullptr, 0);
        // faces of cells outside the valid column ranges stay closed
        L.tx = own(LayerName("gw_transmissivity_x_", n), nullptr, 0, 0.0);
        L.ty = own(LayerName("gw_transmissivity_y_", n), nullptr, 0, 0.0);
        L.flowX = own(LayerName("gw_flow_x_", n), L.xName, L.xCode);
        L.flowXRecord = rec;
        L.flowY = own(LayerName("gw_flow_y_", n), L.yName, L.yCode);
        L.flowYRecord = rec;
        L.balance = own(LayerName("gw_balance", n), L.balanceName, L.balanceCode);
        L.balanceRecord = rec;
        L.leakage = own(LayerName("gw_leakage_", n), nullptr, 0);
        L.top = own(LayerName("aquifer_upper_limit", n), nullptr, 0);
        // The two flow sums are not entered in the table, so they have no record number and cannot
        // be found by name.
        L.flowXSum = matrix(1, nrows, 1, ncols, nrows);
        L.flowYSum = matrix(1, nrows, 1, ncols, nrows);
        // The layers must be handled in ascending order, because the top of a layer is the top of
        // the one above minus its thickness. With the surface at 100 m, a soil depth of 10 m and
        // 30 m for layer 2, the tops of layers 1 to 3 are 100, 90 and 60 m.
        ForEachRegionCellInOrder(*this, [&](int32_t r, int32_t c) {
            const bool active = ActiveCell(r, c);
            const double h = active ? L.head[r][c] : nodata;
            L.headPrev[r][c] = L.headIter[r][c] = h;
            // Start value from the water-filled thickness: the distance is negative below the
            // surface, so a 20 m layer 1 with the table 3 m down counts 17 m, times the
            // conductivity.
            L.tx[r][c] = active ? (L.thickness[r][c] + gwDistance[r][c]) * L.kx[r][c] : nodata;
            L.ty[r][c] = active ? (L.thickness[r][c] + gwDistance[r][c]) * L.ky[r][c] : nodata;
            const double zero = active ? 0.0 : nodata;
            L.flowX[r][c] = L.flowY[r][c] = L.balance[r][c] = L.leakage[r][c] = zero;
            L.flowXSum[r][c] = L.flowYSum[r][c] = zero;
            if (!active) L.top[r][c] = nodata;
            else if (n == 1) L.top[r][c] = elevation[r][c];
            else L.top[r][c] = layers[n - 1].top[r][c] - layers[n - 1].thickness[r][c];
        });
    }
    // scratch of the sweeps, sized once
    rowLargest.assign(static_cast<size_t>(nrows) + 1, 0.0);
    // These arrays are indexed by the row number itself, hence the extra entry 0.
    rowFactorSum.assign(static_cast<size_t>(nrows) + 1, 0.0);
    rowFactorCount.assign(static_cast<size_t>(nrows) + 1, 0);
    rowLargestColumn.assign(static_cast<size_t>(nrows) + 1, 0);
    rowNonFiniteColumn.assign(static_cast<size_t>(nrows) + 1, 0);
}
