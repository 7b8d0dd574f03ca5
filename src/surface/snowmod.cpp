// schneemodellklasse: construction with the section "[snow_model]", the
// forcing grids of each method, the wiring operations, tracers and teardown.
#include "surface/snowmod.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "tables/multilayer.h"

namespace {

const char kEnd[] = "[end-entry]";
// Constants of the seasonal factors: 2 pi / 365 to nine decimals, and the
// day shift that puts the mean on day 80.
constexpr double kSeasonRadPerDay = 0.017214206;
constexpr double kSeasonDayShift = -80;
// Shortest line (its line end counted) that can hold the snow pack
// temperature grid's name.
constexpr size_t kMinAdditionalLineLength = 3;
// Upper bounds of the slope parameters (degrees) and of the long-wave factors.
constexpr double kMaxSlopeDegrees = 90;
constexpr double kMaxLongWaveFactor = 3;
// Methods from which on the block of rows 42..62 is read.
constexpr int32_t kLastShortSectionMethod = 4;
constexpr int32_t kTracerNameBytes = 100;

// The texts end in "for ", so the result reads like "T0 for [snow_model]" and tells in which
// section a value was being read.
std::string Prompt(const char* text, const char* section) { return std::string(text) + section; }

// Generous bounds of the section's numbers: they keep every product finite
// and lie far beyond any basin.  Temperatures in degrees C.
constexpr double kLargestThresholdC = 100;

}  // namespace

// The test names the methods that do without wind, so any other number counts as using it, and
// BindForcingGrids then requires the grid "wind_speed". A new method without wind must be added to
// this list.
bool schneemodellklasse::UsesWind(int32_t m) { return !(m == 1 || m == 8 || m == 9 || m == 10); }
// This test and the two below are independent and may overlap: 5 has the energy balance only, 6
// adds slides, 11 adds the deposition index and 7 has all three. They decide together which
// statistics, forcing grids and own grids exist, so changing one list changes all of these at
// once.
bool schneemodellklasse::IsEnergyBalance(int32_t m) {
    return m == 5 || m == 6 || m == 7 || m == 11;
}
// Every method listed here lies above kLastShortSectionMethod. That has to stay so, because the
// slope and deposition parameters of the slides are read only for such methods.
bool schneemodellklasse::HasSlides(int32_t m) {
    return m == 6 || m == 7 || m == 8 || m == 9 || m == 12 || m == 14;
}
bool schneemodellklasse::HasDepositionIndex(int32_t m) {
    return m == 7 || m == 9 || m == 10 || m == 11 || m == 13 || m == 14;
}

// ---------------------------------------------------------------------------
// construction
// ---------------------------------------------------------------------------

schneemodellklasse::schneemodellklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    // 1. the base has read switch and time step; members hold their initial values
    error = 0;
    // With switch 0 nothing is read, bound or allocated. The operations further down test the
    // switch for the same reason before they touch grids or files.
    if (controlSwitch == 0) return;
    try {
        // 2. build stamp
        *diag << "file snowmod.cpp, compiled at " << __DATE__ << ", " << __TIME__ << kEnd;

        // 3. elevation model and subbasin list
        elevationGrid = memoryGrids[2].data;
        // Fills the subbasin records and their count, which CreateStatistic uses instead of the
        // zone table when a statistic is wanted per subbasin. DeleteModule frees the records and
        // the index array.
        RankZones(subbasinGrid, subbasinRecords, subbasinIndex, subbasinCount, maxSubbasinCode);

        // 4. process grids
        if (!processGrid1) {
            processGrid1 = GridDataIfPresent("MPIRegions");
            processGrid2 = GridDataIfPresent("MPIHelper");
        }

        // 5. land-use layers
        landuseLayerCount = (multilayerTable && multilayerTable[0].code > 0)
                                ? multilayerTable[1].layer_count
                                : 1;
        // Layers are counted from 1 to match the grid names "landuse1", "landuse2" and so on;
        // entry 0 stays null. Without a multilayer table there is exactly one layer.
        landuseLayerGrids.assign(static_cast<size_t>(landuseLayerCount) + 1, nullptr);

        // 6.-8. the section
        ReadSection();
        // Normally the state grids cover the rows of this process. For slide methods process 0
        // holds them for the whole area. This needs the method from ReadSection and must come
        // before CreateGrids, which sizes the grids by these rows.
        storageFirstRow = firstRow;
        storageLastRow = lastRow;
        if (HasSlides(method) && processNumber == 0) {
            fullGridStorage = true;
            storageFirstRow = 1;
            storageLastRow = nrows;
        }
        // The additional rows are read from the same open file, continuing where ReadSection
        // stopped, so this has to happen between that call and the closing below.
        if (method > kLastShortSectionMethod) ReadAdditionalParameters();

        // 9. close the control file
        CloseControlFileOrThrow(std::string("FATAL: cannot close ") + controlFilePath);

        // 10. statistics
        CreateStatistics(statRegistry, statRegistryCount);

        // 11. seasonal constants
        rmfHalfRange = (RMFMAX - RMFMIN) * 0.5;
        rmfMean = RMFMIN + rmfHalfRange;
        seasonRadPerDay = kSeasonRadPerDay;
        seasonDayShift = kSeasonDayShift;

        // 12.-15. borrowed grids; 13. glaciers
        BindForcingGrids();
        // Comes after the forcing grids are bound and before CreateGrids, which makes the glacier
        // grids only if glacierCells is set.
        SetUpGlaciers(statRegistry, statRegistryCount);

        // 16. own grids, the glacier grids and the glacier list among them
        CreateGrids();

        // 17. permafrost
        SetUpPermafrost(statRegistry, statRegistryCount);

        // 18. contradicting thresholds
        if (T0R < T0) {
            *diag << "ERROR: \n-----------------------------------------------------------------"
                     "------\n"
                  << "   T0R (threshold temperature rain/snow) < T0 (threshold temperature snow "
                     "melt)  \n"
                  << "   because these thresholds are contradicting each other, T0R was set to "
                     "T0!                    \n"
                  << "-----------------------------------------------------------------------"
                  << kEnd;
            // Only the rain/snow threshold is moved: T0R -0.5 with T0 0.2 becomes 0.2 and the run
            // goes on. Equal thresholds pass without a message.
            T0R = T0;
        }

        // 19. set again by SetQg
        initialised = 0;

        // 20. response units
        if (hruList && !hruGrid) {
            hruGrid = GridData("HydrologicResponseUnits");
            hruMasterGrid = GridData("MasterHydrologicResponseUnits");
        }
    } catch (int code) {
        // No exception leaves the constructor. The object exists afterwards in either case, and
        // the caller has to look at error to learn whether set-up succeeded.
        error = AbandonSetUp(code);
    } catch (...) {
        error = AbandonSetUp(kCodeOtherFailure);
    }
}

// For grids the model needs in any case. The returned pointer is borrowed from the grid table and
// is not entered in registeredGrids, so teardown here does not free it.
double** schneemodellklasse::GridData(const char* gridName) {
    return memoryGrids[RequireGrid(gridName)].data;
}

// For optional grids: an index of 0 means the name is unknown, and the caller gets null and has to
// test for it.
double** schneemodellklasse::GridDataIfPresent(const char* gridName) {
    const int32_t index = FindGrid(gridName);
    return index > 0 ? memoryGrids[index].data : nullptr;
}

// The target is untyped, so the format alone decides what is written: "%d" needs an int32_t, "%lf"
// a double and "%1200s" a character buffer. This overload tests no range; the one below does, and
// ReadAdditionalParameters follows it with CheckBound.
void schneemodellklasse::ReadNumber(const char* prompt, const char* format, void* target) {
    ReadValue(controlFile, format, target, Prompt(prompt, sectionName).c_str(), restOfLine);
}

void schneemodellklasse::ReadNumber(const char* prompt, double& target, const ValueRange& range) {
    // The class name is written out because the overloads of this class hide the base function of
    // the same name.
    modelobject::ReadNumber(controlFile, target, Prompt(prompt, sectionName).c_str(), range,
                            restOfLine);
}

void schneemodellklasse::ReadFileName(const char* prompt, SnowFileName file) {
    // The format takes up to 1200 characters and adds a terminating zero, so kPathBufferSize must
    // be at least 1201. If one of them is changed, the other has to follow, here and in
    // ReadFileNameAndCode. A name ends at the first white space, so paths with blanks cannot be
    // given.
    char buffer[kPathBufferSize] = {0};
    ReadNumber(prompt, "%1200s", buffer);
    fileNames[file] = buffer;
}

void schneemodellklasse::ReadFileCode(const char* prompt, SnowFileName file) {
    ReadNumber(prompt, "%d", &codes[file]);
}

void schneemodellklasse::ReadFileNameAndCode(const char* prompt, SnowFileName file) {
    char buffer[kPathBufferSize] = {0};
    // Name and code stand in one row for statistics, while grids have them in two rows. That is
    // why statistics use this function and grids use ReadFileName followed by ReadFileCode.
    ReadTwoValues(controlFile, "%1200s %d", buffer, &codes[file],
                  Prompt(prompt, sectionName).c_str(), restOfLine);
    fileNames[file] = buffer;
}

// The rows are taken one after the other and the prompts serve for messages, so the order of the
// calls is the layout of the section. Moving, adding or dropping a call shifts every value behind
// it. The file must already stand at the section and stays open for ReadAdditionalParameters.
void schneemodellklasse::ReadSection() {
    auto value = [&](const char* prompt, const char* format, void* target) {
        ReadNumber(prompt, format, target);
    };
    auto nameOf = [&](const char* prompt, SnowFileName file) { ReadFileName(prompt, file); };
    auto codeOf = [&](const char* prompt, SnowFileName file) { ReadFileCode(prompt, file); };
    auto nameAndCode = [&](const char* prompt, SnowFileName file) {
        ReadFileNameAndCode(prompt, file);
    };

    // Each number with the range its meaning allows: the half width of the
    // rain/snow zone is not negative, CWH and the albedos are shares,
    // coefficients are not negative.
    const ValueRange threshold = ValueRange::Between(-kLargestThresholdC, kLargestThresholdC);
    const ValueRange coefficient = ValueRange::NonNegative().UpTo(kLargestMeltCoefficient);
    value("method for ", "%d", &method);
    ReadNumber("transzone for ", transzone, ValueRange::NonNegative().UpTo(kLargestThresholdC));
    ReadNumber("T0R for ", T0R, threshold);
    ReadNumber("T0 for ", T0, threshold);
    ReadNumber("CWH for ", CWH, ValueRange::Share());
    ReadNumber("CRFR for ", CRFR, coefficient);
    ReadNumber("C0 for ", C0, coefficient);
    ReadNumber("C1 for ", C1, coefficient);
    ReadNumber("C2 for ", C2, coefficient);
    ReadNumber("z0 for ", z0, ValueRange::Finite());   // read; no computation uses it
    ReadNumber("RMFMIN for ", RMFMIN, coefficient);
    ReadNumber("RMFMAX for ", RMFMAX, coefficient);
    ReadNumber("ALBsnow_min for ", ALBsnow_min, ValueRange::Share());
    ReadNumber("ALBsnow_max for ", ALBsnow_max, ValueRange::Share());
    nameOf("Name of the rain-grid for ", kRainGridFile);
    codeOf("Writegrid of rain-grid for ", kRainGridFile);
    nameAndCode("Name of the rain statistics for ", kRainStatFile);
    nameOf("Name of the snow grid for ", kSnowGridFile);
    codeOf("Writegrid of the snow grid for ", kSnowGridFile);
    nameAndCode("Name of the snow statistics for ", kSnowStatFile);
    nameOf("Name of the snowdays grid for ", kDaysGridFile);
    codeOf("Writegrid of the snowdays grid for ", kDaysGridFile);
    nameAndCode("Name of the snowdays statistics for ", kDaysStatFile);
    nameOf("Name of the snow age grid for ", kAgeGridFile);
    codeOf("Writegrid of the snow age grid for ", kAgeGridFile);
    nameAndCode("Name of the snow age statistics for ", kAgeStatFile);
    nameAndCode("name of the albedo statistics for ", kAlbedoStatFile);
    nameOf("Name of the snow outflow grid for ", kOutflowGridFile);
    codeOf("Writegrid of the snow outflow grid for ", kOutflowGridFile);
    nameAndCode("Name of the snow outflow statistics for ", kOutflowStatFile);
    nameOf("Name of the snow melt only outflow grid for ", kMeltGridFile);
    codeOf("Writegrid of the snow melt only outflow grid for ", kMeltGridFile);
    nameAndCode("Name of the snow melt only outflow statistics for ", kMeltStatFile);
    nameOf("Name of the snow storage grids for ", kSolidGridFile);
    codeOf("Writegrid of the snow storage grids for ", kSolidGridFile);
    nameOf("Name of the liquid storage grids for ", kLiquidGridFile);
    codeOf("Writegrid of the liquid storage grids for ", kLiquidGridFile);
    nameAndCode("Name of the total snow storage statistics for ", kTotalStatFile);
    nameOf("name of the total snow storage grid for ", kTotalGridFile);
    codeOf("Writegrid of the total snow storage grid for ", kTotalGridFile);
    // Only the value 1 makes CreateStorageGrid read the state grids from their files; with any
    // other number the states start fresh.
    value("readgrid forr storage grids for ", "%d", &readInitialStates);

    // The snow added by the deposition index has its statistic beside the
    // snow statistic, in a file named after it.
    fileNames[kDepositedSnowStatFile] = fileNames[kSnowStatFile] + "_deposited";
    // The name and code are set for every method, as the snow statistic's are always read, but
    // CreateStatistics uses them only with a deposition index. A snow statistic "snow.stat" gives
    // "snow.stat_deposited".
    codes[kDepositedSnowStatFile] = codes[kSnowStatFile];
}

// The caller passes the condition for a valid value, not for a bad one. A NaN fails each
// comparison and is therefore refused too, which a test written the other way round would let
// through. The thrown code ends up in error through the constructor's handler.
void schneemodellklasse::CheckBound(bool inside, const char* text, double value, int32_t code) {
    if (inside) return;
    *diag << text << value << kEnd;
    throw code;
}

void schneemodellklasse::ReadAdditionalParameters() {
    // 1. the whole line with the snow pack temperature grid's name: the next
    //    line that holds a word, as empty lines may stand among the values
    //    (its line end counts towards the shortest line)
    std::string line;
    // The size is taken without the line end, so 1 is added: a name of one character gives 2 and
    // is refused, while two characters give 3 and are accepted.
    if (!ReadWordLine(controlFile, line) || line.size() + 1 < kMinAdditionalLineLength) {
        *diag << "FATAL: cannot read additional parameters for snow model methods 5 to 11 from "
              << controlFilePath << kEnd;
        throw kSnowAdditionalParametersCode;
    }
    std::istringstream words(line);
    std::string first;
    words >> first;
    // Only the first word is the grid's name. Whatever follows on the line, such as a remark, is
    // ignored.
    fileNames[kSnowTempGridFile] = first;

    // 2. the remaining rows
    ReadFileCode("Writegrid of the snow pack temperature grid for ", kSnowTempGridFile);
    ReadFileNameAndCode("Name of the snow pack temperature statistics for ", kSnowTempStatFile);
    ReadFileName("Name of the snow surface temperature grid for ", kSurfTempGridFile);
    ReadFileCode("Writegrid of the snow surface temperature grid for ", kSurfTempGridFile);
    ReadFileNameAndCode("Name of the snow surface temperature statistics for ",
                        kSurfTempStatFile);
    ReadFileName("Name of the input mass grid for ", kInputMassGridFile);
    ReadFileCode("Writegrid of the input mass grid for ", kInputMassGridFile);
    ReadFileNameAndCode("Name of the input mass statistics for ", kInputMassStatFile);
    ReadFileName("Name of the mobile mass grid for ", kMobileMassGridFile);
    ReadFileCode("Writegrid of the mobile mass grid for ", kMobileMassGridFile);
    ReadFileNameAndCode("Name of the mobile mass statistics for ", kMobileMassStatFile);
    ReadFileName("Name of the deposition grid for ", kDepositionGridFile);
    ReadFileCode("Writegrid of the deposition grid for ", kDepositionGridFile);
    ReadFileNameAndCode("Name of the deposition statistics for ", kDepositionStatFile);

    // 3. the six parameters, each tested as it is read.  A deposition slope
    // of 0 would divide by 0 in the deposition limit.
    const auto value = [&](const char* prompt, const char* format, void* target) {
        ReadNumber(prompt, format, target);
    };
    value("maximum slope for deposition for ", "%lf", &maxDepositionSlope);
    CheckBound(maxDepositionSlope > 0 && maxDepositionSlope <= kMaxSlopeDegrees,
               "FATAL: maxDepositionSlope not within parameter bounds of (0...90] Here: ",
               maxDepositionSlope, kSnowDepositionSlopeCode);
    value("maximum deposition factor for ", "%lf", &maxDepositionFactor);
    CheckBound(maxDepositionFactor > 0,
               "FATAL: maxDepositionFactor not within parameter bounds of (0...inf). Here: ",
               maxDepositionFactor, kSnowDepositionFactorCode);
    value("minimum slope for slides for ", "%lf", &minSlideSlope);
    CheckBound(minSlideSlope >= 0 && minSlideSlope <= kMaxSlopeDegrees,
               "FATAL: minSlideSlope not within parameter bounds of [0...90]. Here: ",
               minSlideSlope, kSnowSlideSlopeCode);
    value("slide mass fraction for ", "%lf", &slideMassFrac);
    CheckBound(slideMassFrac > 0 && slideMassFrac <= 1,
               "FATAL: slideMassFrac not within parameter bounds of (0...1.0]. Here: ",
               slideMassFrac, kSnowSlideParameterCode);
    value("incoming long wave radiation correction factor for ", "%lf", &LWINcorr);
    CheckBound(LWINcorr > 0 && LWINcorr <= kMaxLongWaveFactor,
               "FATAL: incoming long wave radiation correction factor LWINcorr not within "
               "parameter bounds of (0...3.0]. Here: ",
               LWINcorr, kSnowSlideParameterCode);
    value("outgoing long wave radiation correction factor for ", "%lf", &LWOUTcorr);
    CheckBound(LWOUTcorr > 0 && LWOUTcorr <= kMaxLongWaveFactor,
               "FATAL: outgoing long wave radiation correction factor LWOUTcorr not within "
               "parameter bounds of (0...3.0]. Here: ",
               LWOUTcorr, kSnowSlideParameterCode);
}

// Looks up the grids that other parts provide, as far as the method needs them, and keeps their
// data pointers. It needs the method and landuseLayerCount, and it must run before CreateGrids,
// which depends on the free record found here and, for slides, on the slope grid.
void schneemodellklasse::BindForcingGrids() {
    // 12. albedo, snow evaporation, land-use layers
    albedoGrid = GridData("albedo");
    // Optional at this point, so the pointer may be null. For an energy-balance method the lookup
    // at the end of this function replaces it by a required one.
    snowEvaporationGrid = GridDataIfPresent("snow_evaporation");
    char layerName[kNameBufferSize];
    for (int32_t k = 1; k <= landuseLayerCount; k++) {
        std::snprintf(layerName, sizeof layerName, "%s%d", "landuse", k);
        landuseLayerGrids[k] = GridData(layerName);
    }

    // 14. forcing grids of the method
    if (method == 4) vaporPressureGrid = GridData("vapor_pressure");
    if (UsesWind(method)) windSpeedGrid = GridData("wind_speed");
    temperatureGrid =
        memoryGrids[RequireGridOf3("corr_temperature", "temperature", "temperature_14")].data;
    // Steps longer than 12 hours need a night temperature of their own, so a daily step of 1440
    // minutes requires the grid. At 720 minutes or less both pointers name the same grid, and
    // neither may be freed on its own.
    nightTemperatureGrid =
        timeStepMinutes > 720 ? GridData("temperature_night") : temperatureGrid;

    // 15. the first free record, then slide, deposition and energy-balance grids
    FindFirstFreeGridIndex();
    if (HasSlides(method)) {
        char slideName[kNameBufferSize];
        // The four slide fractions are stored from index 1 to 4 under the names "slidefraction1"
        // to "slidefraction4"; entry 0 is not set here.
        for (int32_t k = 1; k <= 4; k++) {
            std::snprintf(slideName, sizeof slideName, "%s%d", "slidefraction", k);
            slideFractionGrids[k] = GridData(slideName);
        }
        slopeAngleGrid = GridData("slope_angle");
    }
    if (HasDepositionIndex(method)) depositionIndexGrid = GridData("deposition_index");
    if (IsEnergyBalance(method)) {
        cloudinessGrid = GridData("cloudiness");
        airHumidityGrid = GridData("air_humidity");
        aspectCorrectedRadiationGrid = GridData("AspectCorrectedGlobalRadiation");
        surfaceTemperatureGrid = GridDataIfPresent("surfacetemperature");
        // the energy balance writes its vapour exchange there: without the
        // grid that water would leave the balance unrecorded
        snowEvaporationGrid = GridData("snow_evaporation");
    }
}

// ---------------------------------------------------------------------------
// wiring
// ---------------------------------------------------------------------------

void schneemodellklasse::SetRadiationCorrectionGrid(double** grid) {
    if (controlSwitch != 0) radiationCorrectionGrid = grid;
}

double** schneemodellklasse::GetSolidSnowStorageGrid() {
    return controlSwitch != 0 ? solidStorage : nullptr;
}

// Tests for a switch above 0, unlike the other operations: with a negative switch set-up has run
// and a method was read, but callers still get 0.
int32_t schneemodellklasse::GetMethod() { return controlSwitch > 0 ? method : 0; }

void schneemodellklasse::SelectInputGrid(bool interceptionFirstFlag) {
    if (controlSwitch == 0) return;
    interceptionFirst = interceptionFirstFlag;
    // The first call that binds a grid decides. Later calls still change interceptionFirst, but
    // the input grid stays the one already bound.
    if (inputGrid) return;
    if (interceptionFirstFlag)
        SetInputGrid();
    else
        inputGrid = GridData("precipitation");
}

void schneemodellklasse::SetInputGrid() {
    char throughfall[kNameBufferSize];
    std::snprintf(throughfall, sizeof throughfall, "%s%d", "throughfall", 0);
    // Looks for "throughfall0" and for "precipitation" as its substitute. The function takes three
    // names, and the last one merely fills the third place.
    inputGrid = memoryGrids[RequireGridOf3(throughfall, "precipitation", "ungueltiger_Name")].data;
}

void schneemodellklasse::SetQg(double** qg) {
    if (controlSwitch == 0) return;
    Qg = qg;
    // Marks the model as wired. DeleteModule writes the storage section only when this is set, so
    // a model that was built but never connected leaves no section behind.
    initialised = 1;
}

void schneemodellklasse::SetStorageAppend(bool append) { storageAppend = append; }

// Works after construction, when the control file has been closed, and so opens it once more for a
// single section. Unlike the constructor, it lets its errors go to the caller as int codes and
// does not store them in error.
void schneemodellklasse::ReadLakeModel(const char* lakeSection) {
    if (controlSwitch == 0) return;
    // 1. no lake grid: lakes stay off
    if (FindGrid("lake_codes") == 0) {
        *diag << "INFO: no LAKE-grid was found in " << name << "\n"
              << "Lake modelling is switched off for " << name << "." << kEnd;
        return;
    }
    // 2. open the control file
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) {
        *diag << "FATAL: error opening " << failure << kEnd;
        throw kCodeOpenControlFile;
    }
    try {
        // 3. the switch
        FindSection(lakeSection, true);
        ReadValue(controlFile, "%d", &lakeSwitch,
                  Prompt("flow control parameter for ", lakeSection).c_str(), restOfLine);
        // 4. the lake grids
        if (hruList) {
            // With response units the lakes are off whatever the section says. The value was read
            // before, so the row must be there in this case too.
            lakeSwitch = 0;
        } else if (lakeSwitch != 0) {
            lakeCodesGrid = GridData("lake_codes");
            pondingStorageGrid = GridDataIfPresent("ponding_storage");
            // The second name is tried only if the first is not found. If neither exists, the lake
            // grid alone is not enough and the set-up of lakes ends with an error.
            if (!pondingStorageGrid) pondingStorageGrid = GridDataIfPresent("ponding_storage_top");
            if (!pondingStorageGrid) {
                *diag << "FATAL: \n\n=======================================\n"
                      << "!!!! ERROR !!!! \n\n"
                      << "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
                      << "\nboth grids as well as the MAXPOND grid must be present."
                      << "\n\n=======================================\n"
                      << kEnd;
                throw kCodeOpenControlFile;
            }
        }
    } catch (int) {
        // Closes the file on the failing path and passes the same exception on. The normal closing
        // stands behind the try block, so an error thrown there does not come back here and the
        // file is not closed twice.
        std::fclose(controlFile);
        controlFile = nullptr;
        throw;
    }
    // 5. close
    CloseControlFileOrThrow(std::string("FATAL: error closing ") + controlFilePath +
                            "after reading initialization method for " + lakeSection);
}

// ---------------------------------------------------------------------------
// tracers
// ---------------------------------------------------------------------------

void schneemodellklasse::InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                                     statregistryrecord* registry, int32_t registryCount) {
    // This is the parameter, which hides the member of the same name; the result of the
    // constructor is left untouched.
    error = 0;
    if (controlSwitch == 0) return;
    teilmodellklasse::InitTracers(error, count, table, registry, registryCount);
    // The base reports through the parameter, but this function also throws, so the loop below
    // runs only with tracers that were set up without an error.
    if (error != 0) throw static_cast<int>(error);
    // the input concentration of each tracer: irrigation's, else the input's
    char irrigationName[kTracerNameBytes], inputName[kTracerNameBytes];
    for (int32_t t = 1; t <= tracerCount; t++) {
        std::snprintf(irrigationName, sizeof irrigationName, "concflux_tracer_%1d_%s", t,
                      "irrigation");
        std::snprintf(inputName, sizeof inputName, "concflux_tracer_%1d_%s", t, "input");
        // Tracers count from 1, so one entry more is needed and entry 0 stays null. The size is
        // the same in each pass, so only the first one can change the vector.
        tracerInputGrids.resize(static_cast<size_t>(tracerCount) + 1, nullptr);
        // Tracer 1 looks for "concflux_tracer_1_irrigation" and then for
        // "concflux_tracer_1_input". The grids are borrowed, and teardown does not free them here.
        tracerInputGrids[t] =
            memoryGrids[RequireGridOf3(irrigationName, inputName, "!!_no_entry_!!")].data;
    }
}

void schneemodellklasse::ClearTracers() {
    if (controlSwitch == 0) return;
    // The base goes first, while the records still exist. Freeing them before this call would
    // leave it with a dangling pointer.
    teilmodellklasse::ClearTracers();
    // the per-tracer records themselves are the model's
    std::free(tracerRecords);
    // The null pointer and the count of 0 both stop the tracer loop of FlushStatistics, so
    // flushing after this call is harmless for the tracers.
    tracerRecords = nullptr;
    tracerCount = 0;
}

// ---------------------------------------------------------------------------
// statistics output and teardown
// ---------------------------------------------------------------------------

void schneemodellklasse::FlushStatistics() {
    if (controlSwitch == 0) return;
    for (SnowStatistic* s : Statistics()) s->statistic->WriteStatBuffer();
    // The loop also tests the record pointer, as the count alone does not show that the records
    // exist. A tracer without a statistic is passed over.
    for (int32_t t = 1; t <= tracerCount && tracerRecords; t++)
        if (tracerRecords[t].statistic) tracerRecords[t].statistic->WriteStatBuffer();
}

void schneemodellklasse::DeleteModule() {
    // Set-up ran for any switch other than 0 (a negative one too): so does
    // the release.  Only a wired model (switch above 0) has a section to write.
    if (controlSwitch != 0) {
        // 1. the storage content section
        if (initialised) WriteStorageSection(storageAppend);
        // 2., 3. statistics and grids
        ReleaseGridsAndStatistics();
        // 4. arrays and names
        std::free(subbasinRecords);
        // The records are set to null after freeing, here and for the arrays below, so that a
        // second call only hands null to free, which does nothing. The storage section was written
        // before, because the grids it reports on are gone by now.
        subbasinRecords = nullptr;
        std::free(subbasinIndex);
        subbasinIndex = nullptr;
        std::free(storageFileName);
        storageFileName = nullptr;
        landuseLayerGrids.clear();
        // These grids are not in the list of registered grids and are freed here with the rows of
        // this process, so they must have been allocated with firstRow to lastRow and not with the
        // storage rows.
        for (double** g : staticGlacierGrids) free_matrix(g, firstRow, lastRow, 1, ncols, nrows);
        staticGlacierGrids.clear();
        // The bands are released while the glacier objects still exist; clearing the list
        // afterwards drops the objects themselves.
        for (auto& glacier : glaciers) glacier->ReleaseBands();
        glaciers.clear();
        glacierIndex.clear();
        subbasinGlacierShares.clear();
        glacierStorageVector.clear();
        qiceStorage = qfirnStorage = qsnowStorage = nullptr;
    }
    // Runs for switch 0 too, when there is nothing of this class to release. It stands last
    // because the code above still uses the grid dimensions and the row bounds.
    teilmodellklasse::DeleteModule();
}
