// teilmodellklasse: construction with the common section head, accessors,
// progress line, floating-point-error report and subbasin ranking.
#include "frame/teilmod.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <string>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/valuecheck.h"

namespace {

constexpr double kPi = 3.141592653;                 // the model's value of pi
constexpr double kDegreesPerRadian = 57.29577952383886;
// Equation of time in minutes on the first day of each month; entry 0 is
// December, entry 13 the following January.
constexpr double kEquationOfTimeMinutes[14] = {11.3, -3.2, -13.6, -12.6, -4.2, 2.8, 2.5,
                                               -3.5, -6.3, -0.3, 10,   16.4, 11.3, -3.2};
constexpr int kProgressNameWidth = 20;
constexpr double kMinutesPerDay = 1440.0;
constexpr double kSquareMetresPerKm2 = 1000000.0;

}  // namespace

// ---------------------------------------------------------------------------
// construction
// ---------------------------------------------------------------------------

teilmodellklasse::teilmodellklasse(
    cDiagStream* diagStream, const char* subModelName, const char* controlFileCopy,
    int64_t ignored, int32_t reportHours, double latitudeDeg, double longitudeDeg,
    double referenceMeridianDeg, double minToIntEnd, double xll, double yll, double cellSize,
    double nodataValue, int32_t listCount, int32_t* list, memorygrid* gridTable,
    int32_t* indexOfCode, zonerecord* zoneTable, columnrange* columns, int32_t zones,
    int32_t largestCode, int32_t gridCols, int32_t gridRows, int32_t bandFirstRow,
    int32_t bandLastRow, int64_t refHourValue, int64_t refDayValue, int64_t refMonthValue,
    int64_t refYearValue, double timeShiftHours, landuse_class* landuse, soil_class* soil,
    multilayer_landuse_class* multilayerLanduse, bool writeAscii, bool writeDouble,
    const char* initialStateDirectory, const char* defaultOutputDirectory,
    uint64_t* decompCounts, processlist* decompFirst, processlist* decompSecond, int32_t spinUp,
    HRU* hrus, int32_t initialSubSteps, bool sectionRequired)
    // 1. the model-object part
    : modelobject(diagStream, controlFileCopy, ignored, writeAscii, writeDouble,
                  initialStateDirectory, defaultOutputDirectory, decompCounts, decompFirst,
                  decompSecond, spinUp, hrus) {
    // 2. members of this part start at 0 (initialisers); the sub-step count
    subStepCount = initialSubSteps;

    // 3. settings handed down by the application
    reportInterval = reportHours;
    latitude = latitudeDeg;
    longitude = longitudeDeg;
    referenceMeridian = referenceMeridianDeg;
    min_to_int_end = minToIntEnd;
    // Hours from the hour mark of the meteo data to the end of the step: 1440 minutes give 24, 30
    // minutes give 0.5.
    stepShift = min_to_int_end / 60.0;
    xllcorner = xll;
    yllcorner = yll;
    cellsize = cellSize;
    nodata = nodataValue;
    outputListCount = listCount;
    outputList = list;
    // Element 0 of the caller's own array is overwritten with the entry count, so the array needs
    // that slot even when listCount is 0.
    if (outputList) outputList[0] = outputListCount;
    memoryGrids = gridTable;
    zoneIndexOfCode = indexOfCode;
    zoneRecords = zoneTable;
    validColumns = columns;
    zoneCount = zones;
    largestZoneCode = largestCode;
    ncols = gridCols;
    nrows = gridRows;
    firstRow = bandFirstRow;
    lastRow = bandLastRow;
    refHour = refHourValue;
    refDay = refDayValue;
    refMonth = refMonthValue;
    refYear = refYearValue;
    referenceKey = DateKeyOf(refYear, refMonth, refDay, refHour);
    timeShift = timeShiftHours;
    landuseTable = landuse;
    soilTable = soil;
    multilayerTable = multilayerLanduse;
    if (memoryGrids) {
        int32_t cellAreaIndex = FindGrid("RelCellArea");
        // An index above 0 means the grid was found. Without it relCellArea stays null, and
        // RankZones then counts each cell with area 1.
        relCellArea = cellAreaIndex > 0 ? memoryGrids[cellAreaIndex].data : nullptr;
        zoneGridData = memoryGrids[1].data;
    }

    // 4. astronomy constants
    pi = kPi;
    degreesPerRadian = kDegreesPerRadian;
    for (int m = 0; m < 14; m++) equationOfTimeTable[m] = kEquationOfTimeMinutes[m];

    // 5. name (it also names the control-file section; at most 100 characters)
    SetName(subModelName);
    *diag << "DEBUG: initializing module " << name << "[end-entry]";

    // 6. open the control file
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) {
        *diag << "FATAL: error opening " << failure << "[end-entry]";
        // Nothing is open yet, so this throw can stand outside the try block below.
        throw kCodeOpenControlFile;
    }

    // A constructor that throws never reaches ~teilmodellklasse, so the file opened above has to
    // be closed here. The catch takes the int32_t exit codes, closes the file and passes the same
    // code on.
    try {
        // 7. the section "[name]"
        std::snprintf(sectionName, kPathBufferSize, "[%s]", name);
        // A missing required section ends the run (FATAL, code 17); a missing
        // optional one only switches the part off, which is no error.
        if (!FindSection(sectionName, sectionRequired)) {
            *diag << "INFO: section " << sectionName << " not found in the control file: "
                  << name << " switched off" << "[end-entry]";
            std::fclose(controlFile);
            controlFile = nullptr;
            // The early return leaves timeStepMinutes and stepsPerDay at their initial 0.
            // RunTimeStep checks controlSwitch first and does nothing for such a part.
            controlSwitch = 0;
            return;
        }

        // 8. switch and time step
        const std::string header(sectionName);
        const std::string switchText = "flow control parameter for " + header;
        const std::string stepText = "time interval for " + header;
        // The two reads follow the order of the values in the section: first the switch, then the
        // time step. Both are read even when the switch is 0, so the section of a switched-off
        // part still needs a valid time step.
        ReadValue(controlFile, "%d", &controlSwitch, switchText.c_str(), restOfLine);
        ReadValue(controlFile, "%lf", &timeStepMinutes, stepText.c_str(), restOfLine);
        // The parts count their steps and sub-intervals in whole minutes: a
        // fraction of a minute (1e-320 no longer advances the clock) or more
        // minutes than a 32-bit count holds is no time step.
        if (!(timeStepMinutes >= 1) || timeStepMinutes > kMaxTimeStepMinutes ||
            timeStepMinutes != std::floor(timeStepMinutes)) {
            *diag << "FATAL: error in "
                  << ControlFilePlace(controlFilePath, controlFile).c_str() << ", "
                  << stepText.c_str()
                  << ": the time step must be a whole number of minutes from 1 to "
                  << static_cast<int64_t>(kMaxTimeStepMinutes) << " (read " << timeStepMinutes << ")" << "[end-entry]";
            throw kCodeControlFile;
        }

        // 9. the time step must not be shorter than min_to_int_end
        if (stepShift > timeStepMinutes / 60.0 + kStepShiftTolerance) {
            *diag << "FATAL: \n-------- error --------\n\nthe time step " << timeStepMinutes
                  << " minutes as given in the section for the module " << name
                  << " \nis shorter than the parameter min_to_int_end with " << min_to_int_end
                  << " minutes\nfrom the [program_output]-section which gives the shift "
                     "from \nthe hour entry of meteo-data to the time step end\nthis "
                     "parameter (the 4-th in the section [program_output])\nshould be set "
                     "to 0 if the hour markes the end of the time step\ne.g. like in "
                     "\"1984 01 01 24\" for daily time steps -> parameter set to 0\nand it "
                     "should set to the variable $time, if the hour marks the time step "
                     "start\ne.g. like in \"1984 01 01 00\" for daily time steps -> "
                     "parameter set to 1440 or $time\n\n-------- error --------"
                  << "[end-entry]";
            // Example: min_to_int_end 1440 gives a shift of 24 hours. A daily step (24 hours)
            // passes, since equal values are allowed, while an hourly step (1 hour) ends here.
            throw kCodeStepShorterThanShift;
        }

        // 10. steps per day
        stepsPerDay = kMinutesPerDay / timeStepMinutes;
    } catch (int) {
        CloseControlFileAfterFailure();
        throw;
    }

    // 11. a switched-off part closes the file; otherwise the derived
    // constructor reads on from here
    if (controlSwitch == 0) {
        // With a switch other than 0 the file stays open and positioned behind the time step, and
        // closing it is left to the derived set-up.
        CloseControlFileOrThrow(std::string("FATAL: error closing ") + controlFilePath);
    }
}

// The member is cleared before fclose because the stream is gone after that call even when it
// reports an error; a later clean-up then finds null and does not close it twice. A file that is
// already closed counts as success.
void teilmodellklasse::CloseControlFileOrThrow(const std::string& failureMessage) {
    FILE* file = controlFile;
    controlFile = nullptr;
    if (file == nullptr || std::fclose(file) == 0) return;
    *diag << failureMessage.c_str() << "[end-entry]";
    throw kCodeCloseControlFile;
}

// Hands code back unchanged, so a derived constructor can close the file and set its error in one
// expression.
int32_t teilmodellklasse::AbandonSetUp(int32_t code) {
    CloseControlFileAfterFailure();
    return code;
}

// The result of fclose is ignored on purpose of order: the failure that led here is the one to be
// reported. It may be called again, since the pointer is null afterwards.
void teilmodellklasse::CloseControlFileAfterFailure() {
    if (controlFile) std::fclose(controlFile);
    controlFile = nullptr;
}

// ---------------------------------------------------------------------------
// accessors
// ---------------------------------------------------------------------------

teilmodellklasse::~teilmodellklasse() {
    // The tracer teardown frees what each record holds but keeps the array
    // for the part's own teardown; a part that has none leaves it here.
    std::free(tracerRecords);
    // Derived destructors run before this one. A part that frees the array itself must therefore
    // set tracerRecords to null, or the free above would release it a second time; free of null
    // does nothing.
    tracerRecords = nullptr;
}

// Returns the row pointers held in the grid table, not a copy, so writing through them changes the
// grid that other users of the table see.
double** teilmodellklasse::GlacierFractionGrid() {
    const int32_t glacier = FindGrid("GlacierizedCells");
    if (glacier > 0) return memoryGrids[glacier].data;
    const int32_t iceFirn = FindGrid("ice_firn");
    return iceFirn > 0 ? memoryGrids[iceFirn].data : nullptr;
}

// "ice_firn" does not count here: with that grid alone this returns false although
// GlacierFractionGrid returns a grid.
bool teilmodellklasse::GlacierGridsExist() {
    return FindGrid("GlacierizedCells") > 0 || FindGrid("GlacierCodes") > 0;
}

int32_t teilmodellklasse::GetControlSwitch() { return controlSwitch; }

// The cast loses nothing on a value the constructor accepted: it is a whole number from 1 to
// 527040 (366 x 1440). A part whose section is missing returns 0.
int32_t teilmodellklasse::GetTimeStepMinutes() { return static_cast<int32_t>(timeStepMinutes); }

int32_t teilmodellklasse::GetSubStepCount() { return subStepCount; }

void teilmodellklasse::SetSubStepCount(int32_t count) { subStepCount = count; }

// ---------------------------------------------------------------------------
// per step
// ---------------------------------------------------------------------------

void teilmodellklasse::RunTimeStep(int64_t stepHour, int64_t stepDay, int64_t stepMonth,
                                   int64_t stepYear) {
    // A switched-off part keeps its old date members. For an active part they are set before the
    // report test, so they are current in steps without a progress line too.
    if (controlSwitch == 0) return;
    hour = stepHour;
    day = stepDay;
    month = stepMonth;
    year = stepYear;

    // A report interval of 0 (or below) asks for no progress lines.
    if (reportInterval <= 0) return;
    // The hour tested is the one at the end of the step, with the shift cut to whole hours. With
    // interval 6 and a shift of 1, hour 5 gives 6 and prints, hour 6 gives 7 and does not.
    // Interval 1 prints at each step.
    if (reportInterval != 1 &&
        (stepHour + static_cast<int64_t>(stepShift)) % reportInterval != 0)
        return;
    *diag << std::setw(kProgressNameWidth) << name << " " << static_cast<long long>(stepDay)
          << "." << static_cast<long long>(stepMonth) << "." << static_cast<long long>(stepYear)
          << " " << static_cast<long long>(stepHour) << ". h " << "(time of meteo data)"
          << "[end-entry]";
}

// Prints only when fpeFlag is 1 and then sets it to 2. A call that finds another value sets 0, so
// the call after a report rearms the flag without printing. The arguments are only printed, never
// evaluated.
void teilmodellklasse::ReportFPE(int32_t i1, int32_t i2, int32_t i3, int32_t i4, double a1,
                                 double a2, double a3, double a4, double a5) {
    if (fpeFlag == 1) {
        *diag << "INFO: fpe in i1: " << i1 << ", i2: " << i2 << ", i3: " << i3 << ", i4: " << i4
              << "\na1: " << a1 << " a2: " << a2 << " a3: " << a3 << " a4: " << a4
              << " a5: " << a5 << " " << "[end-entry]";
        fpeFlag = 2;
    } else {
        fpeFlag = 0;
    }
}

// ---------------------------------------------------------------------------
// subbasin ranking
// ---------------------------------------------------------------------------

void teilmodellklasse::RankZones(double**& zoneGrid, zonerecord*& records,
                                 int32_t*& indexOfCode, int32_t& count, int32_t& largestCode) {
    // 1. outputs start empty; the grid
    zoneGrid = nullptr;
    // Both arrays stay null until step 6, so a throw before that leaves the caller nothing to
    // free.
    records = nullptr;
    indexOfCode = nullptr;
    count = 0;
    largestCode = 0;
    const int32_t gridIndex = RequireGrid("zonegrid_soilmodel");
    const memorygrid& grid = memoryGrids[gridIndex];
    double** data = grid.data;
    zoneGrid = data;
    const char* gridPath = grid.path ? grid.path : "";

    // 2. report
    *diag << "ranking zones from " << gridPath << " for " << name << "[end-entry]";
    // Whole codes: the set-up and every part take a cell for the same zone.
    SnapCodeGrid(diag, {std::string("grid ") + gridPath, kReadErrorCode}, "zone code",
                 GridCells{data, 1, nrows, validColumns, ncols, nodata});

    // 3. working zone buffer and code map
    zonerecord* work =
        static_cast<zonerecord*>(std::calloc(kMaxRankedZones + 1, sizeof(zonerecord)));
    // Maps a zone code to its record number. The 0 from calloc means "not seen yet", which works
    // because zones are numbered from 1 and record 0 is the header. The extra entry makes
    // kMaxZoneCode itself a valid index.
    int32_t* map = static_cast<int32_t*>(std::calloc(kMaxZoneCode + 1, sizeof(int32_t)));
    if (!work || !map) {
        std::free(work);
        std::free(map);
        memory_error(1);
    }
    // Record 0 is the header. Its share of 1 is a placeholder that step 9 replaces with the total
    // area.
    work[0].zoneCode = 1;
    work[0].zoneShare = 1;

    auto columnsOfRow = [&](int32_t r, int32_t& first, int32_t& last) {
        // Rows and columns count from 1. Without a column table the whole row is taken.
        first = validColumns ? validColumns[r].first : 1;
        last = validColumns ? validColumns[r].last : ncols;
    };

    // 4. first pass: every new code becomes the next zone
    int32_t n = 0;
    for (int32_t r = 1; r <= nrows; r++) {
        int32_t first, last;
        columnsOfRow(r, first, last);
        for (int32_t c = first; c <= last; c++) {
            const double value = data[r][c];
            if (value == nodata) continue;
            // Written as a negated range so that NaN is refused as well. It must come before the
            // cast, because the code becomes an index into map. Code 0 is a valid zone.
            if (!(value >= 0 && value <= kMaxZoneCode)) {
                std::free(work);
                std::free(map);
                *diag << "FATAL: wrong zone index in " << gridPath
                      << "!\n Zones have to range from 0 to " << kMaxZoneCode << "!"
                      << "[end-entry]";
                throw kCodeWrongZoneIndex;
            }
            const int32_t code = static_cast<int32_t>(value);
            if (map[code] != 0) continue;
            n++;
            // Tested before work[n] is written: the buffer has room for the header and
            // kMaxRankedZones zones.
            if (n > kMaxRankedZones) {
                std::free(work);
                std::free(map);
                *diag << "FATAL: too much zones in " << gridPath << ", (max. " << kMaxRankedZones
                      << "!)" << "[end-entry]";
                throw kCodeTooManyZones;
            }
            if (code > largestCode) largestCode = code;
            // Zones are numbered in the order they are met. Codes 7, 3, 7, 12 give map[7] = 1,
            // map[3] = 2, map[12] = 3 and n = 3.
            map[code] = n;
            work[n] = zonerecord{0, 0, value, 0, 0};
        }
    }

    // 5. sort by code, keeping the map in step
    for (int32_t pass = 1; pass < n; pass++) {
        // A pass without an exchange means the records are in order and ends the sort early.
        bool exchanged = false;
        for (int32_t k = 1; k < n; k++) {
            if (work[k].zoneCode <= work[k + 1].zoneCode) continue;
            const zonerecord keep = work[k];
            work[k] = work[k + 1];
            work[k + 1] = keep;
            // Both exchanged codes need their new record number, or the second pass would add
            // cells to the wrong zone. In the example 7 and 3 change places, giving map[3] = 1 and
            // map[7] = 2.
            map[static_cast<int32_t>(work[k].zoneCode)] = k;
            map[static_cast<int32_t>(work[k + 1].zoneCode)] = k + 1;
            exchanged = true;
        }
        if (!exchanged) break;
    }

    // 6. hand out the records and the map
    records = static_cast<zonerecord*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(zonerecord)));
    // Sized by the largest code, not by the number of zones: codes 3, 7 and 12 need 13 entries.
    // Codes that do not occur keep 0, which points to the header record.
    indexOfCode =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(largestCode) + 1, sizeof(int32_t)));
    if (!records || !indexOfCode) {
        std::free(work);
        std::free(map);
        std::free(records);
        std::free(indexOfCode);
        records = nullptr;
        indexOfCode = nullptr;
        memory_error(2);
    }
    // The n + 1 records include the header, whereas count below holds the zones alone.
    std::memcpy(records, work, (static_cast<size_t>(n) + 1) * sizeof(zonerecord));
    std::memcpy(indexOfCode, map, (static_cast<size_t>(largestCode) + 1) * sizeof(int32_t));
    std::free(work);
    std::free(map);
    count = n;

    // 7. second pass: cell counts and areas
    for (int32_t r = 1; r <= nrows; r++) {
        int32_t first, last;
        columnsOfRow(r, first, last);
        for (int32_t c = first; c <= last; c++) {
            const double value = data[r][c];
            if (value == nodata) continue;
            // No range check is needed: the first pass has checked and mapped the code of each
            // cell that is not nodata, so the index is at least 1.
            zonerecord& zone = records[indexOfCode[static_cast<int32_t>(value)]];
            const double area = relCellArea ? relCellArea[r][c] : 1.0;
            // zoneCells counts whole cells, while the area and the weight add the relative cell
            // area: two cells of 0.5 give 2 cells and area 1.
            zone.zoneCells += 1;
            zone.zoneArea += area;
            zone.zoneWeight += area;
        }
    }

    // 8. total area (summed as a double: zones smaller than one cell count too)
    double total = 0;
    for (int32_t k = 1; k <= n; k++) total += records[k].zoneArea;
    // Catches a grid without zones (n = 0, total 0) and keeps the division in step 9 away from 0.
    // The negated form refuses a NaN total too.
    if (!(total > 0)) {
        *diag << "FATAL: all cells in " << gridPath << " are NODATA!" << "[end-entry]";
        // From here on a throw leaves both arrays in the caller's variables, and the caller still
        // has to free them.
        throw kCodeAllNodata;
    }

    // 9. shares; the header holds the area in km²
    for (int32_t k = 1; k <= n; k++) records[k].zoneShare = records[k].zoneArea / total;
    // total is in cells and cellsize in metres: 250 full cells of 100 m give 250 x 100 x 100 /
    // 1000000 = 2.5 km². Code that sums or compares shares must therefore start at record 1.
    records[0].zoneShare = total * cellsize * cellsize / kSquareMetresPerKm2;

    // 10. the subbasin limit
    if (n > kMaxSubbasins) {
        *diag << "FATAL: too much subbasins (" << n << ") in " << name << " (max. "
              << kMaxSubbasins << "). Ende!" << "[end-entry]";
        // This limit is lower than kMaxRankedZones, so 10001 to 16000 zones are ranked in full and
        // refused only here, with the same code as the overflow in the first pass.
        throw kCodeTooManyZones;
    }
}
