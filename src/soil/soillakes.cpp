// unsatzonmodellklasse: grid adjustments from outside the soil water balance:
// lake cells of "[lake_model]", the groundwater extractable by irrigation
// ("Max_Pumping"), a groundwater table imposed by a coupled program
// ("GWTableExtern") and the choice of the grid that brings water to the soil.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "soil/columnsinks.h"
#include "soil/unsatzon.h"
#include "tables/irrtable.h"
#include "tables/soiltab.h"

namespace {

constexpr double kMmPerM = 1000.0;
// Ponded water (mm) above which a lake cell of a restarted run is set up
// again, for the two initialization methods.
constexpr double kRestartPondingMethod1 = 1.0;
constexpr double kRestartPondingMethod2 = 0.3;
constexpr int32_t kLakeKeepGrids = 1;
constexpr int32_t kLakeAdjustGrids = 2;

}  // namespace

// ---------------------------------------------------------------------------
// lake cells
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::InitLakeCells(const char* section) {
    if (controlSwitch == 0) return;
    // 1. the lake grid
    const int32_t lakeIndex = FindGrid("lake_codes");
    if (lakeIndex == 0) {
        *diag << "INFO: no LAKE-grid was found in " << name << "\n"
              << "Lake modelling is switched off for " << name << "." << "[end-entry]";
        return;
    }
    lakeCodeGrid = memoryGrids[lakeIndex].data;

    // 2. the lake switch
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) {
        *diag << "FATAL: error opening " << failure << "[end-entry]";
        throw kCodeOpenControlFile;
    }
    FindSection(section, true);
    lakeSwitch = 0;
    ReadValue(controlFile, "%d", &lakeSwitch,
              (std::string("flow control parameter for ") + section).c_str(), restOfLine);
    // 3./4. switched off, also in response-unit mode
    if (hruList) lakeSwitch = 0;
    if (lakeSwitch == 0) {
        CloseControlFile();
        return;
    }
    // 5. lakes need ponding; the run ends here, so the message goes to the
    // diagnostics file at the FATAL level (the console shows it unchanged)
    if (pond_parameter == 0) {
        CloseControlFile();
        *diag << "FATAL: ERROR:\n\n=======================================\n" << "!!!! ERROR !!!! \n\n"
              << "Error in initialization method for " << section << ".\n"
              << "pond_use must be set in " << name << "\n" << "for using the " << section
              << "\n\n=======================================\n" << "[end-entry]";
        throw kSoilCodeLakeSetup;
    }
    // 6. the initialization method
    int32_t method = 0;
    ReadValue(controlFile, "%d", &method,
              (std::string("initialization method for ") + section).c_str(), restOfLine);
    FILE* file = controlFile;
    controlFile = nullptr;
    if (std::fclose(file) != 0) {
        *diag << "FATAL: error closing " << controlFilePath
              << "after reading initialization method for " << section << "[end-entry]";
        throw kCodeCloseControlFile;
    }
    // 7. methods 1 and 2 only
    if (method != kLakeKeepGrids && method != kLakeAdjustGrids) {
        *diag << "FATAL: \n\n=======================================\n" << "!!!! ERROR !!!! \n\n "
              << "Error in initialization method for " << section << ".\n"
              << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"
              << "In either case, theta_soil will be set to saturation,\n"
              << "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n"
              << "will be set to 0." << "\n\n=======================================\n"
              << "[end-entry]";
        throw kSoilCodeLakeSetup;
    }

    // 8./9. lake cells
    const int32_t n = soilLayerCount;
    const double restartPonding =
        method == kLakeKeepGrids ? kRestartPondingMethod1 : kRestartPondingMethod2;
    const int32_t irrigationIndex = FindGrid("irrigation_codes");
    double** irrigationCodes = irrigationIndex > 0 ? memoryGrids[irrigationIndex].data : nullptr;
    const int32_t tangensIndex = FindGrid("tangens_beta");
    double** tangens = tangensIndex > 0 ? memoryGrids[tangensIndex].data : nullptr;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c) || !(lakeCodeGrid[r][c] >= 0)) continue;
            const bool initialise =
                readgrid == 0 || (readgrid > 0 && pondingGrid[r][c] > restartPonding);
            if (initialise) {
                const soil_class& s = SoilOf(r, c);
                gwDistanceGrid[r][c] = 0;
                gwLevelGrid[r][c] = 1;
                for (int32_t j = 1; j <= n - 1; j++) thetaStack[r][c][j] = s.theta_sat[j];
                if (method == kLakeAdjustGrids) {
                    if (drainageLevelGrid) drainageLevelGrid[r][c] = -1;
                    slopeGrid[r][c] = 0;
                    if (tangens) tangens[r][c] = 0;
                    if (irrigationCodes) irrigationCodes[r][c] = 0;
                }
            }
            // The lake bottom lies below the surface by the largest ponding
            // depth; the column hangs from the lowered surface, so its
            // geodetic and hydraulic heads follow.
            if (method == kLakeAdjustGrids) {
                elevationGrid[r][c] -= maxPondingGrid[r][c] / kMmPerM;
                ComputeGeodeticHeads(r, c);
            }
            if (initialise || method == kLakeAdjustGrids) {
                const soil_class& s = SoilOf(r, c);
                const double* z = geodeticStack[r][c];
                double* h = headStack[r][c];
                h[0] = z[0];
                for (int32_t j = 1; j <= n; j++)
                    h[j] = (z[j - 1] + z[j]) / 2.0 - s.SuctionFromTheta(j, thetaStack[r][c][j]);
            }
        }
}

// ---------------------------------------------------------------------------
// maximum pumping
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::ComputeMaxPumping() {
    if (controlSwitch == 0 || !maxPumpingGrid) return;
    const int32_t n = soilLayerCount;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            if (!ActiveCell(r, c)) {
                maxPumpingGrid[r][c] = nodata;
                continue;
            }
            // the saturated part of the table layer g below the table, and
            // the layers below it down to n - 1, each with no more than the
            // water it holds above field capacity
            const double* z = geodeticStack[r][c];
            const int32_t g = std::min(n, std::max(1, static_cast<int32_t>(gwLevelGrid[r][c])));
            maxPumpingGrid[r][c] =
                PumpableGroundwater(SoilOf(r, c), n, g, thetaStack[r][c], z, gwDistanceGrid[r][c] + z[0]);
        }
}

void unsatzonmodellklasse::PumpIrrigationWater(int32_t r, int32_t c) {
    // Irrigation put this step's groundwater amount on the cell, no more than
    // "Max_Pumping" of the state it was computed from, which is the state
    // the cell's first sub-step starts from: the same water leaves the
    // groundwater here.  The soil model clears the amount after the cell's
    // first sub-step.
    if (!step.irrigation || !irrigationTable || !irrigationCodeGrid) return;
    const double amount = step.irrigation[r][c];
    const double t = std::trunc(irrigationCodeGrid[r][c]);
    if (!(amount > 0) || !(t >= 1) || t > irrigationTable[0].code) return;
    if (irrigationTable[static_cast<int32_t>(t)].origin != kIrrigationFromGroundwater) return;
    const int32_t n = soilLayerCount;
    const int32_t g = std::min(n, std::max(1, static_cast<int32_t>(gwLevelGrid[r][c])));
    PumpGroundwater(SoilOf(r, c), n, g, thetaStack[r][c], amount);
}

// ---------------------------------------------------------------------------
// external groundwater table
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::ApplyExternalGWTable(int32_t) {
    if (controlSwitch == 0) return;
    // 1. from now on the table follows the coupled program
    externalGwTable = true;
    const int32_t n = soilLayerCount;
    for (int32_t r = firstRow; r <= lastRow; r++)
        for (int32_t c = 1; c <= ncols; c++) {
            // 2. cells outside the model, 3. cells without an external table
            if (!ActiveCell(r, c)) {
                balanceGrid[r][c] = baseflowGrid[r][c] = gwDistanceGrid[r][c] = nodata;
                continue;
            }
            if (!(gwTableExternGrid[r][c] > nodata)) {
                balanceGrid[r][c] = 0;
                continue;
            }
            // 4. move the table; every change of a water content is counted
            const soil_class& s = SoilOf(r, c);
            const double* z = geodeticStack[r][c];
            double* theta = thetaStack[r][c];
            double T = gwTableExternGrid[r][c];
            const double H = gwDistanceGrid[r][c] + z[0];
            // A cell without a table layer has its table at the column bottom.
            int32_t g = static_cast<int32_t>(gwLevelGrid[r][c]);
            if (g < 1 || g > n) g = n;
            double moved = 0;   // m of water, positive when added
            auto setTheta = [&](int32_t k, double value) {
                moved += (value - theta[k]) * s.thickness[k];
                theta[k] = value;
            };
            auto drainable = [&](int32_t k) {
                return s.theta_sat[k] - s.ThetaFromSuction(k, kFieldCapacitySuction);
            };
            // A layer never drains below field capacity (nor below its
            // present content when that is lower already).
            auto drain = [&](int32_t k, double water) {
                const double floor = std::min(theta[k], s.ThetaFromSuction(k, kFieldCapacitySuction));
                setTheta(k, std::max(floor, theta[k] - water / s.thickness[k]));
            };
            auto fill = [&](int32_t k, double water) {
                setTheta(k, std::min(s.theta_sat[k], theta[k] + water / s.thickness[k]));
            };
            if (T < H) {
                // falling table
                int32_t L = 0;
                for (int32_t k = g; k <= n; k++)
                    if (z[k] <= T) {
                        L = k;
                        break;
                    }
                if (L == 0) {
                    T = z[n];
                    gwTableExternGrid[r][c] = T;
                    L = n;
                }
                if (L == g) {
                    drain(g, drainable(g) * (H - T));
                } else {
                    drain(g, drainable(g) * (H - z[g]));
                    for (int32_t k = g + 1; k < L; k++) drain(k, drainable(k) * s.thickness[k]);
                    drain(L, drainable(L) * (z[L - 1] - T));
                }
                gwLevelGrid[r][c] = L;
            } else {
                // rising table
                const double R = T - H;
                if (g > 1 && T > z[g - 1]) {
                    int32_t L = 1;
                    for (int32_t k = g - 1; k >= 1; k--)
                        if (z[k - 1] >= T && T > z[k]) {
                            L = k;
                            break;
                        }
                    setTheta(g, s.theta_sat[g]);
                    for (int32_t k = L + 1; k < g; k++) setTheta(k, s.theta_sat[k]);
                    fill(L, (T - z[L]) * (s.theta_sat[L] - theta[L]));
                    gwLevelGrid[r][c] = L;
                } else {
                    fill(g, (s.theta_sat[g] - theta[g]) * R);
                }
            }
            balanceGrid[r][c] = kMmPerM * moved;
            baseflowGrid[r][c] = 0;
            gwDistanceGrid[r][c] = T - z[0];
        }
}

// ---------------------------------------------------------------------------
// water input
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::SelectInputGrid(bool flag) { SetInputGrid(flag); }

void unsatzonmodellklasse::SetInputGrid(bool flag) {
    if (controlSwitch == 0) return;
    interceptionFirst = flag;
    if (inputGridChosen) return;
    const std::string throughfall = std::string("throughfall") + std::to_string(0);
    const int32_t index =
        flag ? RequireGridOf3("snowcover_outflow", throughfall.c_str(), "precipitation")
             : RequireGridOf3(throughfall.c_str(), "snowcover_outflow", "precipitation");
    inputGrid = memoryGrids[index].data;
    inputGridChosen = true;
}
