// schneemodellklasse: set-up of the glacier part ("[ice_firn]") and of the
// permafrost part ("[permafrost]") of the snow model, with their grids,
// statistics and, for the dynamic glaciers, the glacier list.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "frame/calendar.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/valuecheck.h"
#include "surface/snowmod.h"

namespace {

const char kEnd[] = "[end-entry]";
const char kIceFirnSection[] = "[ice_firn]";
const char kPermafrostSection[] = "[permafrost]";
constexpr int32_t kMeltPrecision = 5;
constexpr int32_t kFirnPrecision = 4;
constexpr int32_t kSnowPrecision = 3;
constexpr int32_t kThawPrecision = 4;
// Firn layers start with this water equivalent per metre above firn_base (factor per 100 m).
constexpr double kMetresPerFirnStep = 100;

// Firn layers and elevation bands are allocated per cell and per glacier; no
// glacier keeps more yearly layers or bands than this.
constexpr int64_t kMaxFirnLevels = 10000;
constexpr int64_t kMaxElevationBands = 10000;
// area ^ exponent of the volume-area relation stays finite for any glacier
// area in km2 below this exponent (the usual one is 1.36).
constexpr double kMaxVolumeAreaExponent = 10;
// Measured exponents lie between 1.2 and 1.4; far below 1 the area from a
// volume, (volume / scaling) ^ (1 / exponent), overflows (1e-300 gives inf).
constexpr double kMinVolumeAreaExponent = 0.5;

// Reads the fields of a free-format line in order, as kinds says: 'i' an
// integer (64 bits that saturate, overflow noted), 'd' a decimal number.
// Each field is one white-space separated word that must be a number to its
// end; one that is not ends the run, naming the field (names) and the word.
// Returns how many fields were read before the line ended.
int ScanFields(cDiagStream* diag, const ValueSource& source, const char* text, const char* kinds,
               const char* const* names, int64_t* integers, bool* overflows, double* decimals) {
    std::istringstream words(text);
    int read = 0;
    for (std::string word; kinds[read] && words >> word; ++read) {
        if (kinds[read] == 'i') {
            if (!ParseIntegerWord(word, *integers++, *overflows++))
                RefuseWord(diag, source, names[read], word, true);
        } else {
            *decimals++ = NumberOfWord(diag, source, names[read], word);
        }
    }
    return read;
}

// Any leap year gives the longest length of every month.
constexpr int64_t kAnyLeapYear = 2000;
constexpr int32_t kFebruary = 2;
const char kFebruaryRule[] =
    "day 29 of month 2 updates the glaciers on 29 February in leap years and on 28 February in "
    "common years";

bool IsGlacierMethod(int32_t m) { return m == 1 || m == 2 || m == 11 || m == 12 || m == 13; }

// The file name of the snow-on-glacier statistic of the static methods:
// "_qsgl_" before the extension of the file name (glacier.txt gives
// glacier_qsgl_.txt), or after the name when it has no extension.
std::string SnowOnGlacierName(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name + "_qsgl_";
    return name.substr(0, dot) + "_qsgl_" + name.substr(dot);
}

}  // namespace

void schneemodellklasse::OpenControlFileAgain(const char* section) {
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) {
        *diag << "FATAL: error opening " << failure << kEnd;
        throw kCodeOpenControlFile;
    }
    FindSection(section, true);
}

void schneemodellklasse::CloseControlFileAgain() {
    CloseControlFileOrThrow(std::string("FATAL: cannot close ") + controlFilePath);
}

double schneemodellklasse::GlacierShare(int32_t r, int32_t c) const {
    if (!glacierCells) return 0;
    const double g = glacierCells[r][c];
    if (!(g > 0)) return 0;   // negative or NaN
    return std::min(g, 1.0);
}

// ---------------------------------------------------------------------------
// "[ice_firn]"
// ---------------------------------------------------------------------------

void schneemodellklasse::SetUpGlaciers(statregistryrecord* registry, int32_t registryCount) {
    // 1. on when a glacier grid exists
    if (FindGrid("ice_firn") == 0 && FindGrid("GlacierizedCells") == 0) return;

    // 2.-10. the section and the glacier cell grids
    OpenControlFileAgain(kIceFirnSection);
    ReadIceFirnSection();
    CloseControlFileAgain();

    // 11. the per-subbasin statistics, then the snow beside the glaciers
    CreateStatistic(qfirnStat, "glacier_melt_from_firn_areas__", kMeltPrecision, kFirnStatFile,
                    registry, registryCount, true);
    CreateStatistic(qiceStat, "glacier_melt_from_ice_areas__", kMeltPrecision, kIceStatFile,
                    registry, registryCount, true);
    CreateStatistic(qSnowOnGlacStat, "snow_melt_from_ice_areas__", kMeltPrecision,
                    kSnowOnGlacStatFile, registry, registryCount, true);
    CreateStatistic(qglacStat, "glacier_melt_total(firn+ice)__", kMeltPrecision, kGlacStatFile,
                    registry, registryCount, true);
    CreateStatistic(snowStorageNoGlacierStat, "snow_storage_in_mm_WITHOUT_GLACIERS_",
                    kSnowPrecision, kNoGlacierSnowStatFile, registry, registryCount);

    // 12. seasonal radiation coefficients
    asnowHalfRange = (Asnow_max - Asnow_min) * 0.5;
    asnowMean = Asnow_min + asnowHalfRange;
    aiceHalfRange = (Aice_max - Aice_min) * 0.5;
    aiceMean = Aice_min + aiceHalfRange;

    // 13. radiation of the radiation-corrected methods
    if (glacierMethod == 2 || glacierMethod == 12 || glacierMethod == 13)
        glacierRadiationGrid =
            memoryGrids[RequireGridOf3("global_radiation", "Ieff_max", "ungueltiger_Name")].data;

    // 14. glacier shares of the subbasins
    if (processNumber == 0) CountSubbasinGlacierShares();

    // 15. firn and mass balance statistics
    if (IsDynamicGlacier(glacierMethod)) {
        CreateStatistic(firnStat, "WE_in_firn_[mm_per_subbasin]", kFirnPrecision,
                        kFirnWEStatFile, registry, registryCount, true);
        CreateStatistic(gmbStat1, "glacier_mass_balance_[mm_per_subbasin]", kMeltPrecision,
                        kGMB1StatFile, registry, registryCount, true);
        CreateStatistic(gmbStat2, "glacier_mass_balance_[mm_GlacierPartOfSubbasin]",
                        kMeltPrecision, kGMB2StatFile, registry, registryCount, true);
    }
}

void schneemodellklasse::ReadIceFirnSection() {
    // 3. the method
    ReadNumber("Glacier-Method for ", "%d", &glacierMethod);
    if (!IsGlacierMethod(glacierMethod)) {
        *diag << "FATAL: \n-----------Fatal Error:----------\nMethod for glacier melt must be "
                 "1(resp 11 for dynamic model; t-index)\n or 2 (resp. 12 for dynamic model; "
                 "t-index with correction by radiation) or 13 (dynamic glaciers with T-Index "
                 "for ice and firn and the melt method used for snow as in the snow model)"
              << kEnd;
        throw kGlacierSetupCode;
    }
    const bool dynamic = IsDynamicGlacier(glacierMethod);

    // 4. debris cover
    debrisGrid = GridDataIfPresent("debris_on_glaciers");

    // 5. glacier cells
    if (!dynamic) {
        glacierCells = GridData("ice_firn");
    } else {
        if (processNumber == 0) {
            fullGridStorage = true;
            storageFirstRow = 1;
            storageLastRow = nrows;
        }
        glacierCells = GridData("GlacierizedCells");
        glacierCodes = GridData("GlacierCodes");
    }

    // 6. the linear storages of every subbasin and their inflows
    const size_t n = static_cast<size_t>(subbasinCount) + 1;
    glacierStorageVector.assign(3 * n, 0.0);
    qiceStorage = glacierStorageVector.data();
    qfirnStorage = qiceStorage + n;
    qsnowStorage = qfirnStorage + n;
    iceMeltInput.assign(n, 0.0);
    firnMeltInput.assign(n, 0.0);
    snowOnGlacierMeltInput.assign(n, 0.0);

    // 7. rows 2..22, each with the range its meaning allows: melt factors are
    // not negative, a recession constant of 0 or less empties its storage
    // within the step, start outflows are not negative.
    const ValueRange factor = ValueRange::NonNegative().UpTo(kLargestMeltCoefficient);
    const ValueRange recession = ValueRange::Finite().UpTo(kLargestGlacierRecession);
    const ValueRange outflow = ValueRange::NonNegative().UpTo(kLargestSnowStorageMm);
    ReadNumber("DDFice  for ", DDFice, factor);
    ReadNumber("DDFfirn for ", DDFfirn, factor);
    ReadNumber("DDFsnow for ", DDFsnow, factor);
    ReadNumber("MF  for ", MF, factor);
    ReadNumber("Aice_min for ", Aice_min, factor);
    ReadNumber("Aice_max for ", Aice_max, factor);
    ReadNumber("Asnow_min for ", Asnow_min, factor);
    ReadNumber("Asnow_max for ", Asnow_max, factor);
    ReadNumber("kice_els for ", kice_els, recession);
    ReadNumber("kfirn_els ", kfirn_els, recession);
    ReadNumber("ksnow_els for ", ksnow_els, recession);
    ReadNumber("initial Qice_els for ", qiceStorage[1], outflow);
    ReadNumber("initial Qfirn_els ", qfirnStorage[1], outflow);
    ReadNumber("initial Qsnow_els for ", qsnowStorage[1], outflow);
    for (size_t j = 2; j < n; j++) {
        qiceStorage[j] = qiceStorage[1];
        qfirnStorage[j] = qfirnStorage[1];
        qsnowStorage[j] = qsnowStorage[1];
    }
    ReadFileName("name of the firn grid for ", kFirnGridFile);
    ReadFileCode("write code for firn grid for ", kFirnGridFile);
    ReadFileNameAndCode("name of the qfirn-statistic-file for ", kFirnStatFile);
    ReadFileName("name of the ice grid for ", kIceGridFile);
    ReadFileCode("write code for ice grid for ", kIceGridFile);
    ReadFileNameAndCode("name of the qice-statistic-file for ", kIceStatFile);
    ReadFileNameAndCode("name of the qglac-statistic-file for ", kGlacStatFile);

    // 8. static methods: the section ends here
    if (!dynamic) {
        fileNames[kSnowOnGlacStatFile] = SnowOnGlacierName(fileNames[kGlacStatFile]);
        codes[kSnowOnGlacStatFile] = codes[kGlacStatFile];
        return;
    }

    // 9. dynamic methods: rows 23..52
    ReadFileNameAndCode("name of the qSnowOnGlac-statistic-file for ", kSnowOnGlacStatFile);
    ReadNumber("read grid parameter for glacier model ", "%d", &glacierReadGrid);
    // the glacier cells, once it is known whether they are a saved state
    if (processNumber == 0) CheckGlacierGrids(glacierReadGrid == 1);
    // three free-format lines, each read as a whole line (empty lines
    // before each skipped, as wherever a section goes on)
    // The values end the run with the glacier set-up's code, each with the
    // range its meaning allows, naming the line they stand on.
    std::string line;
    ValueSource source{ControlFileSource().where, kGlacierSetupCode};
    const auto nextLine = [&]() {
        if (!ReadWordLine(controlFile, line)) line.clear();
        source.where = ControlFileSource().where;
        return line.c_str();
    };
    const auto check = [&](int expected, int got, const char* text) {
        if (got == expected) return;
        *diag << "FATAL: \n------------- Fatal Error: -------------\n" << text << kEnd;
        throw kGlacierSetupCode;
    };
    int64_t integers[2] = {0, 0};
    bool overflows[2] = {false, false};
    double decimals[2] = {0, 0};
    auto integer = [&](int k, const char* what, const IntegerRange& range) {
        return CheckInt32(diag, source, what, integers[k], range, overflows[k]);
    };
    auto decimal = [&](int k, const char* what, const ValueRange& range) {
        return CheckValue(diag, source, what, decimals[k], range);
    };
    const char* const firnNames[] = {"firn_levels", "firn_base", "deltafirnper100m"};
    check(3, ScanFields(diag, source, nextLine(), "idd", firnNames, integers, overflows, decimals),
          "Could not read the three parameters firn_levels (int),\nfirn_base (double), and "
          "deltafirnper100m (double)  \nfor dynamic glacier modelling ");
    // a negative layer count would index below the stack: it means no layers
    firn_levels = std::max(integer(0, "firn_levels", IntegerRange::Int32().UpTo(kMaxFirnLevels)), 0);
    firn_base = decimal(0, "firn_base", ValueRange::Finite());
    deltafirnper100m = decimal(1, "deltafirnper100m", ValueRange::Finite());
    const char* const evalNames[] = {"GMBEvalDay", "GMBEvalMonth"};
    check(2, ScanFields(diag, source, nextLine(), "ii", evalNames, integers, overflows, decimals),
          "Could not read the two parameters GMBEvalDay (int 1...31)\nand GMBEvalMonth (int "
          "1..12) for dynamic glacier modelling ");
    GMBEvalDay = integer(0, "GMBEvalDay", IntegerRange::Between(1, 31));
    GMBEvalMonth = integer(1, "GMBEvalMonth", IntegerRange::Between(1, 12));
    CheckEvaluationDay(source);
    const char* const volumeNames[] = {"VAscaling", "VAexponent", "numElevBands",
                                       "extraWeightFactorBand0"};
    check(4,
          ScanFields(diag, source, nextLine(), "ddii", volumeNames, integers, overflows, decimals),
          "Could not read the four parameters VAscaling, VAexponent, numElevBands and "
          "extraWeightFactorBand0\nfor Volume-Area-Relation in dynamic glacier modelling ");
    VAscaling = decimal(0, "VAscaling", ValueRange::Positive());
    VAexponent = decimal(1, "VAexponent",
                         ValueRange::Between(kMinVolumeAreaExponent, kMaxVolumeAreaExponent));
    numElevBands = integer(0, "numElevBands", IntegerRange::Between(1, kMaxElevationBands));
    extraWeightFactorBand0 = integer(1, "extraWeightFactorBand0", IntegerRange::AtLeast(0));
    ReadFileName("name of the firn stack for ", kFirnStackFile);
    ReadFileCode("write code for the firn stack in ", kFirnStackFile);
    ReadFileNameAndCode("name of the firn-statistic-file for ", kFirnWEStatFile);
    ReadFileName("name of the glacier mass balance grid for ", kGMBGridFile);
    ReadFileCode("write code for glacier mass balance grid in ", kGMBGridFile);
    ReadFileName("name of the glacier mass balance grid (old reference) for ", kOldGMBGridFile);
    ReadFileCode("write code for glacier mass balance grid (old reference) in ",
                 kOldGMBGridFile);
    ReadFileNameAndCode("name of the glacier mass balance statistics file (1) for ",
                        kGMB1StatFile);
    ReadFileNameAndCode("name of the glacier mass balance statistics file (2) for ",
                        kGMB2StatFile);
    ReadNumber("global debris scaling factor (requirede when using a debris_on_glaciers grid) ",
               debrisScaling, factor);
    ReadFileNameAndCode("name of the sow statistics for snow on glacier for ",
                        kNoGlacierSnowStatFile);
    ReadFileName("name of the snow storage grid (solid fraction of WE, glacierized fraction of "
                 "cell) for ",
                 kSolidOnGlacierGridFile);
    ReadFileCode("write code for snow storage grid (solid fraction of WE, glacierized fraction "
                 "of cell) in ",
                 kSolidOnGlacierGridFile);
    ReadFileName("name of the snow storage grid (liquid fraction of WE, glacierized fraction "
                 "of cell) for ",
                 kLiquidOnGlacierGridFile);
    ReadFileCode("write code for snow storage grid (liquid fraction of WE, glacierized "
                 "fraction of cell) in ",
                 kLiquidOnGlacierGridFile);
    ReadFileName("name of the snow storage grid (total on glacierized fraction of cell) for ",
                 kTotalOnGlacierGridFile);
    ReadFileCode("write code for snow storage grid (total on glacierized fraction of cell) in ",
                 kTotalOnGlacierGridFile);
    ReadFileName("name of the snow snow melt grid (incl. rain, total on glacierized fraction "
                 "of cell) for ",
                 kSnowMeltOnGlacierGridFile);
    ReadFileCode("write code for snow melt grid (incl. rain, total on glacierized fraction of "
                 "cell) in ",
                 kSnowMeltOnGlacierGridFile);
    ReadFileName("name of the snow surface temperature grid (incl. rain, total on glacierized "
                 "fraction of cell) for ",
                 kSurfTempOnGlacierGridFile);
    ReadFileCode("write code for snow surface temperature  (incl. rain, total on glacierized "
                 "fraction of cell) in ",
                 kSurfTempOnGlacierGridFile);
    ReadFileName("name of the snow temperature grid (incl. rain, total on glacierized fraction "
                 "of cell) for ",
                 kSnowTempOnGlacierGridFile);
    ReadFileCode("write code for snow temperature grid (incl. rain, total on glacierized "
                 "fraction of cell) in ",
                 kSnowTempOnGlacierGridFile);
    ReadFileName("name of the snow evaporation grid (incl. rain, total on glacierized fraction "
                 "of cell) for ",
                 kSnowEvapOnGlacierGridFile);
    ReadFileCode("write code for snow evaporation grid (incl. rain, total on glacierized "
                 "fraction of cell) in ",
                 kSnowEvapOnGlacierGridFile);
}

// The yearly update needs a day its month has: 31 September would never
// come.  29 February is the last day of February, 28 February in common
// years.
void schneemodellklasse::CheckEvaluationDay(const ValueSource& source) {
    const int32_t longest = DaysInMonth(kAnyLeapYear, GMBEvalMonth);
    if (GMBEvalDay > longest) {
        std::string reason = "which month " + std::to_string(GMBEvalMonth) +
                             " never has (it has " + std::to_string(longest) + " days";
        if (GMBEvalMonth == kFebruary) reason += std::string(" at most; ") + kFebruaryRule;
        RefuseValue(diag, source, "GMBEvalDay", std::to_string(GMBEvalDay), reason + ")");
    }
    if (GMBEvalMonth == kFebruary && GMBEvalDay == longest)
        *diag << "INFO: " << source.where << ": " << kFebruaryRule << kEnd;
}

void schneemodellklasse::CheckGlacierGrids(bool savedState) {
    const auto columnsOf = [&](int32_t r, int32_t& first, int32_t& last) {
        first = validColumns ? validColumns[r].first : 1;
        last = validColumns ? validColumns[r].last : ncols;
    };
    const auto pathOf = [&](const char* gridName) {
        const memorygrid& record = memoryGrids[FindGrid(gridName)];
        return std::string(record.path ? record.path : gridName);
    };
    // every share is a share: 50 (a percentage) would count 50 cells
    const ValueSource source{"grid " + pathOf("GlacierizedCells"), kGlacierSetupCode};
    CheckGridValues(diag, source, "GlacierizedCells",
                    GridCells{glacierCells, 1, nrows, validColumns, ncols, nodata},
                    ValueRange::Share());
    // every glacier cell has a code; a share without a glacier code belongs
    // to no glacier, which would never change it
    bool anyGlacier = false, anyCode = false;
    for (int32_t r = 1; r <= nrows; r++) {
        int32_t first, last;
        columnsOf(r, first, last);
        for (int32_t c = first; c <= last; c++) {
            const double g = glacierCells[r][c], code = glacierCodes[r][c];
            if (!(g > 0)) continue;
            if (code == nodata) {
                *diag << "FATAL: \n-----------Fatal Error:----------\nThere is a cell in the "
                         "GlacierizedCells-grid having no valid value in \n"
                      << "GlacierCodes"
                      << " (must be an integer ID for each separate glacier) at row " << r
                      << " and col " << c << kEnd;
                throw kGlacierSetupCode;
            }
            if (!(code > 0))
                RefuseValue(diag, source, "GlacierizedCells at column " + std::to_string(c) +
                                              ", row " + std::to_string(r),
                            ValueText(g),
                            "which is above 0 in a cell without a glacier code (GlacierCodes " +
                                ValueText(code) + " in " + pathOf("GlacierCodes") + ")");
        }
    }
    for (int32_t r = 1; r <= nrows; r++) {
        int32_t first, last;
        columnsOf(r, first, last);
        for (int32_t c = first; c <= last; c++) {
            if (glacierCells[r][c] > 0) anyGlacier = true;
            if (subbasinGrid[r][c] != nodata && glacierCodes[r][c] > 0) anyCode = true;
        }
    }
    // a saved state may hold no glacier any more: every glacier melted away
    if (savedState) return;
    if (!anyGlacier) {
        *diag << "FATAL: \n-----------Fatal Error:----------\nThere are no glacierized cells in "
                 "GlacierizedCells-grid (all nodata or equal to 0)!"
              << kEnd;
        throw kGlacierSetupCode;
    }
    if (!anyCode) {
        const int32_t index = FindGrid("GlacierCodes");
        const char* path = memoryGrids[index].path ? memoryGrids[index].path : "";
        *diag << "FATAL: \n----------- Fatal Error: ----------\nThe " << "GlacierCodes"
              << " grid (" << path << ")contains nodata values only. \n"
              << "Dynamic glacier modelling will not be possible without \n"
              << "distinct glacier codes for each glacier" << kEnd;
        throw kGlacierSetupCode;
    }
}

void schneemodellklasse::CountSubbasinGlacierShares() {
    subbasinGlacierShares.assign(static_cast<size_t>(subbasinCount) + 1, SubbasinGlacierShare{});
    for (int32_t r = 1; r <= nrows; r++) {
        const int32_t first = validColumns ? validColumns[r].first : 1;
        const int32_t last = validColumns ? validColumns[r].last : ncols;
        for (int32_t c = first; c <= last; c++) {
            const double v = subbasinGrid[r][c];
            if (!(v > nodata)) continue;
            SubbasinGlacierShare& s = subbasinGlacierShares[subbasinIndex[static_cast<int32_t>(v)]];
            const double g = glacierCells[r][c];
            if (g > 1) {
                s.hasGlacier = true;
                s.glacierCells += 1;
            } else if (g < 0) {
                s.openCells += 1;
            } else {
                s.glacierCells += g;
                s.openCells += 1 - g;
                if (g > 0) s.hasGlacier = true;
            }
        }
    }
    // the linear storages hold water of the glacier part as it is now
    glacierStorageShare.assign(static_cast<size_t>(subbasinCount) + 1, 0.0);
    for (int32_t j = 1; j <= subbasinCount; j++) {
        const SubbasinGlacierShare& s = subbasinGlacierShares[j];
        const double all = s.glacierCells + s.openCells;
        glacierStorageShare[j] = all > 0 ? s.glacierCells / all : 0.0;
    }
}

// ---------------------------------------------------------------------------
// glacier grids
// ---------------------------------------------------------------------------

double** schneemodellklasse::ZeroGlacierGrid(int32_t& index, SnowFileName file,
                                             const char* gridName, int64_t first, int64_t last) {
    double** grid = matrix(first, last, 1, ncols, nrows);
    for (int64_t r = first; r <= last; r++)
        for (int32_t c = 1; c <= ncols; c++)
            grid[r][c] = subbasinGrid[r][c] == nodata ? nodata : 0.0;
    if (gridName)
        index = RegisterOwnGrid(grid, file, gridName, first, last);
    else
        staticGlacierGrids.push_back(grid);
    return grid;
}

double** schneemodellklasse::ReadGlacierGrid(int32_t& index, SnowFileName file,
                                             const char* gridName, bool fill,
                                             const ValueRange& range) {
    double** grid = nullptr;
    char path[kPathBufferSize] = {0};
    std::snprintf(path, sizeof path, "%s", fileNames[file].c_str());
    if (fill)
        ReadGrid(path, grid, 1, true, true, 0.0, true);
    else
        ReadGrid(path, grid, 0, true, true, 0.0, false);
    index = RegisterOwnGrid(grid, file, gridName, 1, nrows);
    CheckStateGrid(path, gridName, grid, range);
    return grid;
}

void schneemodellklasse::CreateGlacierGrids() {
    // 16. melt of the step from firn and ice
    meltFromFirn = ZeroGlacierGrid(meltFromFirnIndex, kFirnGridFile, "melt_from_firn", firstRow,
                                   lastRow);
    meltFromIce =
        ZeroGlacierGrid(meltFromIceIndex, kIceGridFile, "melt_from_ice", firstRow, lastRow);

    if (!IsDynamicGlacier(glacierMethod)) {
        // The snow on the glacier part of the static methods has storages of
        // its own too, kept by the model alone.
        int32_t unused = 0;
        solidStorageOnGlacier = ZeroGlacierGrid(unused, kSnowFileNameCount, nullptr, firstRow, lastRow);
        liquidStorageOnGlacier = ZeroGlacierGrid(unused, kSnowFileNameCount, nullptr, firstRow, lastRow);
        totalStorageOnGlacier = ZeroGlacierGrid(unused, kSnowFileNameCount, nullptr, firstRow, lastRow);
        snowMeltOnGlacier = ZeroGlacierGrid(unused, kSnowFileNameCount, nullptr, firstRow, lastRow);
        return;
    }
    CreateDynamicGlacierGrids();

    // 20. the glacier list
    if (processNumber == 0) {
        BuildGlacierList();
        for (auto& glacier : glaciers) {
            glacier->VolumeFromArea();
            glacier->referenceVolume = std::max(glacier->volume, kGlacierMinVolume);
            glacier->ReferenceAreaFromVolume();
            glacier->MakeElevationBands();
        }
        CollectMarginCells(-1);
        CountGlacierIce();
    }
}

// Every level of the saved firn stack holds firn water equivalent, level 0
// their sum: none may be negative or beyond any glacier.
void schneemodellklasse::CheckFirnStack(const char* path, int64_t first, int64_t last) {
    const ValueSource source{std::string("state stack ") + path, kReadErrorCode};
    const ValueRange range = ValueRange::NonNegative().UpTo(kLargestSnowStorageMm);
    for (int64_t r = first; r <= last; r++)
        for (int32_t c = 1; c <= ncols; c++)
            CheckStackCell(diag, source, "firn", static_cast<int32_t>(r), c, firnStack[r][c],
                           firn_levels, range, &nodata);
}

void schneemodellklasse::CreateDynamicGlacierGrids() {
    const int64_t first = storageFirstRow, last = storageLastRow;
    const bool energyBalance = IsEnergyBalance(method);
    char path[kPathBufferSize] = {0};
    if (glacierReadGrid == 1) {
        // 17. the state of an earlier run: firn stack and grids
        std::snprintf(path, sizeof path, "%s", fileNames[kFirnStackFile].c_str());
        double*** stack = nullptr;
        firn_levels = static_cast<int32_t>(ReadStack(path, stack, fullGridStorage));
        firnStack = stack;
        CheckFirnStack(path, first, last);
        firnWE = matrix(first, last, 1, ncols, nrows);
        for (int64_t r = first; r <= last; r++)
            for (int32_t c = 1; c <= ncols; c++) firnWE[r][c] = firnStack[r][c][0];
        RegisterFirnStack(first, last);
        // a mass balance gains or loses water; storages and temperatures
        // as on the ground
        const ValueRange balance =
            ValueRange::Between(-kLargestSnowStorageMm, kLargestSnowStorageMm);
        const ValueRange storage = ValueRange::NonNegative().UpTo(kLargestSnowStorageMm);
        const ValueRange temperature = ValueRange::Between(0.0, kWarmestSnowK);
        glacierMassBalance =
            ReadGlacierGrid(gmbIndex, kGMBGridFile, "GlacierMassBalance", true, balance);
        oldGlacierMassBalance = ReadGlacierGrid(oldGmbIndex, kOldGMBGridFile,
                                                "OldGlacierMassBalance", true, balance);
        for (int32_t r = 1; r <= nrows; r++) {
            for (int32_t c = 1; c <= ncols; c++) {
                double& now = glacierMassBalance[r][c];
                double& old = oldGlacierMassBalance[r][c];
                if (now == nodata && old != nodata) now = old;
                if (old == nodata && now != nodata) old = now;
            }
        }
        solidStorageOnGlacier = ReadGlacierGrid(solidOnGlacierIndex, kSolidOnGlacierGridFile,
                                                "SolidSnowStorage_onGlacier", true, storage);
        liquidStorageOnGlacier = ReadGlacierGrid(liquidOnGlacierIndex, kLiquidOnGlacierGridFile,
                                                 "LiquidSnowStorage_onGlacier", true, storage);
        totalStorageOnGlacier = ReadGlacierGrid(totalOnGlacierIndex, kTotalOnGlacierGridFile,
                                                "TotalSnowStorage_onGlacier", true, storage);
        if (energyBalance) {
            surfTempOnGlacier = ReadGlacierGrid(surfTempOnGlacierIndex, kSurfTempOnGlacierGridFile,
                                                "surftemp_onGlacier", false,
                                                temperature);
            snowTempOnGlacier = ReadGlacierGrid(snowTempOnGlacierIndex, kSnowTempOnGlacierGridFile,
                                                "snowtemp_onGlacier", false,
                                                temperature);
        }
    } else {
        // 18. a cold start: firn from the elevation, empty storages
        firnStack = matrix_3d(first, last, 1, ncols, firn_levels, nrows);
        firnWE = matrix(first, last, 1, ncols, nrows);
        for (int64_t r = first; r <= last; r++) {
            for (int32_t c = 1; c <= ncols; c++) {
                double* levels = firnStack[r][c];
                if (subbasinGrid[r][c] != nodata && glacierCells[r][c] > 0) {
                    const double layer = std::max(
                        0.0, (elevationGrid[r][c] - firn_base) * deltafirnper100m);
                    levels[0] = 0;
                    for (int32_t l = 1; l <= firn_levels; l++) {
                        levels[l] = layer;
                        levels[0] += layer;
                    }
                } else {
                    for (int32_t l = 0; l <= firn_levels; l++) levels[l] = nodata;
                }
                firnWE[r][c] = levels[0];
            }
        }
        RegisterFirnStack(first, last);
        glacierMassBalance =
            ZeroGlacierGrid(gmbIndex, kGMBGridFile, "GlacierMassBalance", first, last);
        oldGlacierMassBalance =
            ZeroGlacierGrid(oldGmbIndex, kOldGMBGridFile, "OldGlacierMassBalance", first, last);
        solidStorageOnGlacier = ZeroGlacierGrid(solidOnGlacierIndex, kSolidOnGlacierGridFile,
                                                "SolidSnowStorage_onGlacier", first, last);
        liquidStorageOnGlacier = ZeroGlacierGrid(liquidOnGlacierIndex, kLiquidOnGlacierGridFile,
                                                 "LiquidSnowStorage_onGlacier", first, last);
        totalStorageOnGlacier = ZeroGlacierGrid(totalOnGlacierIndex, kTotalOnGlacierGridFile,
                                                "TotalSnowStorage_onGlacier", first, last);
        if (energyBalance) {
            surfTempOnGlacier = ZeroGlacierGrid(surfTempOnGlacierIndex, kSurfTempOnGlacierGridFile,
                                                "surftemp_onGlacier", first, last);
            snowTempOnGlacier = ZeroGlacierGrid(snowTempOnGlacierIndex, kSnowTempOnGlacierGridFile,
                                                "snowtemp_onGlacier", first, last);
        }
    }

    // The firn, the mass balance, the glacier part's snow and the glacier
    // cells are the state a restarted run reads back: written with every
    // digit, and written anew over the files they were read from.
    for (int32_t index : {firnWEIndex, gmbIndex, oldGmbIndex, solidOnGlacierIndex,
                          liquidOnGlacierIndex, totalOnGlacierIndex, surfTempOnGlacierIndex,
                          snowTempOnGlacierIndex, FindGrid("GlacierizedCells"),
                          FindGrid("GlacierCodes")})
        if (index > 0) MarkRestartState(index);

    // 19. the glacier before the latest change, melt and evaporation of the glacier part's snow
    const auto copyOf = [&](double** source, int32_t& index, const char* gridName) {
        double** grid = matrix(first, last, 1, ncols, nrows);
        for (int64_t r = first; r <= last; r++)
            for (int32_t c = 1; c <= ncols; c++) grid[r][c] = source[r][c];
        index = nextGridIndex++;
        registeredGrids.push_back(SnowRegisteredGrid{index, grid, first, last, true, nullptr});
        RegisterGrid(index, gridName, grid, nullptr, 1, gridName, 0, first, last);
        return grid;
    };
    glacierCellsOld = copyOf(glacierCells, glacierCellsOldIndex, "GlacierizedCellsOld");
    glacierCodesOld = copyOf(glacierCodes, glacierCodesOldIndex, "GlacierCodesOld");
    snowMeltOnGlacier = ZeroGlacierGrid(snowMeltOnGlacierIndex, kSnowMeltOnGlacierGridFile,
                                        "SnowMelt_onGlacier", firstRow, lastRow);
    snowEvaporationOnGlacier =
        ZeroGlacierGrid(snowEvapOnGlacierIndex, kSnowEvapOnGlacierGridFile,
                        "SnowEvaporation_onGlacier", firstRow, lastRow);
}

void schneemodellklasse::RegisterFirnStack(int64_t first, int64_t last) {
    // The stack spans the storage rows, the whole grid of the dynamic glaciers.
    firnWEIndex = nextGridIndex++;
    registeredGrids.push_back(SnowRegisteredGrid{firnWEIndex, firnWE, first, last, true, firnStack});
    RegisterGrid(firnWEIndex, fileNames[kFirnStackFile].c_str(), firnWE, firnStack, firn_levels,
                 "firn_WE_stack", codes[kFirnStackFile], first, last);
}

// ---------------------------------------------------------------------------
// "[permafrost]"
// ---------------------------------------------------------------------------

void schneemodellklasse::SetUpPermafrost(statregistryrecord* registry, int32_t registryCount) {
    // 1. on when both permafrost grids exist
    if (FindGrid("ThawCoeffPermaFrost") == 0 || FindGrid("PermafrostThawDepth") == 0) return;

    // 2., 3. day counters, found or made
    const auto counter = [&](const char* gridName) {
        if (double** found = GridDataIfPresent(gridName)) return found;
        double** grid = ZoneRuleGrid(firstRow, lastRow, 0.0);
        const int32_t index = nextGridIndex++;
        registeredGrids.push_back(SnowRegisteredGrid{index, grid, firstRow, lastRow, true, nullptr});
        RegisterGrid(index, "", grid, nullptr, 1, gridName, 0, firstRow, lastRow);
        return grid;
    };
    snowFreeDaysGrid = counter("SnowFreeDaysGrid");
    snowCoverDaysGrid = counter("SnowCoverDaysGrid");

    // 4. thaw grids and the root depth they limit
    thawCoeffGrid = GridData("ThawCoeffPermaFrost");
    thawDepthGrid = GridData("PermafrostThawDepth");
    char rootDepthName[kNameBufferSize];
    std::snprintf(rootDepthName, sizeof rootDepthName, "%s%d", "root_depth", 1);
    rootDepthGrid = GridData(rootDepthName);

    // 5. the section
    OpenControlFileAgain(kPermafrostSection);
    ReadNumber("Permafrost-Method for ", "%d", &permafrostMethod);
    if (permafrostMethod != 1) {
        *diag << "FATAL: method for permafrost melt must be 1 (alpha*sqrt(time))" << kEnd;
        throw kGlacierSetupCode;
    }
    ReadNumber("Min_Snow_Age_Refreeze for ", "%lf", &Min_Snow_Age_Refreeze);
    ReadNumber("Max_SWE_SnowFree for ", "%lf", &Max_SWE_SnowFree);
    ReadFileNameAndCode("name of thaw depth statistics file ", kThawDepthStatFile);
    double reducedKsat = 0;   // the soil model's
    ReadNumber("reduced k_sat (in m/s)", "%lf", &reducedKsat);

    // 6. statistic, 7. close
    CreateStatistic(thawDepthStat, "thaw_depth_in_m_", kThawPrecision, kThawDepthStatFile,
                    registry, registryCount);
    CloseControlFileAgain();
}
