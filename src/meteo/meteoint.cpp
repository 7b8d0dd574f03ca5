// meteointerpol: construction, teardown and the small operations.
#include "meteo/meteoint.h"

#include <cstring>

#include "frame/diagstrm.h"
#include "setup/hru.h"

namespace {

// Builds and tears down the interpolator of one meteorological input. The constructor takes over
// settings and shared grids, reads the control section, registers the result grid and then opens
// the data source that the method needs. Later steps rely on earlier ones, so their order matters.
// Errors travel as thrown integer codes, and a failed construction withdraws its grids from the
// shared table before it frees its own data. Many pointers only refer to memory held by the set-up
// or by the station files, which the release methods must tell apart from their own matrices.
constexpr const char* kRelCellAreaMessage =
    "FATAL: \n-----------------------------------------------------------\nFlumo-KPX no longer "
    "works without a RelCellArea-Grid.\nIf this message appears, then something is wrong with "
    "the code,\nso please contact the author.\n"
    "-----------------------------------------------------------\n\n";
// The zone and elevation grids are taken from fixed records, not looked up by name, so the set-up
// must have put them at 1 and 2.
constexpr int kZoneGridRecord = 1;
constexpr int kElevationRecord = 2;
constexpr int kBufferSite = 1;

}  // namespace

// Two try levels share the work. The inner one cleans up while the members still exist; the outer
// one also catches failures of the base class, but by then members and base are destroyed, so it
// may only set the error argument. An integer code caught there is thrown on by the language
// itself when the handler of a constructor ends.
meteointerpol::meteointerpol(
    int& error, cDiagStream* diagStream, statregistryrecord* statisticsRegistry,
    int32_t registryCount, const char* inputName, double minToIntEnd, double xll, double yll,
    double cellSize, double gridNodata, const char* controlPath, int32_t reportHours,
    int32_t selectedCount, int32_t* selectedZones, memorygrid* grids, int32_t resultGridIndex,
    int32_t* zoneIndex, zonerecord* zones, columnrange* columns, int32_t zoneTotal,
    int32_t largestZone, centroidrecord*, int32_t, int32_t, int32_t*, int32_t columnCount,
    int32_t rowCount, int32_t bandFirst, int32_t bandLast, int64_t startH, int64_t startD,
    int64_t startM, int64_t startY, int64_t stopH, int64_t stopD, int64_t stopM, int64_t stopY,
    landuse_class* landuse, multilayer_landuse_class* multilayer, bool writeAsciiGrids,
    bool writeDoubleGrids, const char* initialStateDirectory, const char* defaultOutputDirectory,
    uint64_t* decompCellCounts, processlist* decompList1, processlist* decompList2, int32_t spinUp,
    HRU* hrus) try
    : modelobject(diagStream, controlPath, 0, writeAsciiGrids, writeDoubleGrids,
                  initialStateDirectory, defaultOutputDirectory, decompCellCounts, decompList1,
                  decompList2, spinUp, hrus) {
    error = 0;
    try {
        // 1.-2. Build line and name.
        *diag << "file "
              << "meteoint.cpp"
              << ", compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
        SetName(inputName);
        *diag << "DEBUG: initializing interpolator for " << name << "[end-entry]";

        // 3. Settings of the frame part.
        min_to_int_end = minToIntEnd;
        xllcorner = xll;
        yllcorner = yll;
        cellsize = cellSize;
        nodata = gridNodata;
        reportInterval = reportHours;
        outputListCount = selectedCount;
        outputList = selectedZones;
        memoryGrids = grids;
        ResultGridIndex = resultGridIndex;
        zoneIndexOfCode = zoneIndex;
        zoneRecords = zones;
        validColumns = columns;
        zoneCount = zoneTotal;
        largestZoneCode = largestZone;
        ncols = columnCount;
        nrows = rowCount;
        firstRow = bandFirst;
        lastRow = bandLast;
        startHour = startH;
        startDay = startD;
        startMonth = startM;
        startYear = startY;
        refHour = stopH;
        refDay = stopD;
        refMonth = stopM;
        refYear = stopY;
        // The reference date is kept both as four numbers and as one key. Whoever changes one must
        // change the other, as SetReferenceToCurrent does.
        referenceKey = DateKeyOf(refYear, refMonth, refDay, refHour);
        landuseTable = landuse;
        multilayerTable = multilayer;
        ZoneGrid = memoryGrids[kZoneGridRecord].data;
        ElevationGrid = memoryGrids[kElevationRecord].data;
        // Response units are in use when the set-up made their grids.
        if (FindGrid("MasterHydrologicResponseUnits") > 0) FindResponseUnits();

        // 4. Grids from the set-up.
        const int32_t relIndex = FindGrid("RelCellArea");
        if (relIndex == 0) Fatal(kMeteoRelCellAreaMissing, kRelCellAreaMessage);
        relCellArea = memoryGrids[relIndex].data;
        CoordX = memoryGrids[RequireGrid("CoordX")].data;
        CoordY = memoryGrids[RequireGrid("CoordY")].data;
        // Until MakeRotatedCoordinates puts own matrices here, the cell coordinates are the shared
        // grids. ReleaseOwnData compares CellX with CoordX so as not to free them.
        CellX = CoordX;
        CellY = CoordY;
        const int32_t regions = FindGrid("MPIRegions");
        // Optional grid: a null pointer means that the set-up made no such grid.
        processGrid1 = regions > 0 ? memoryGrids[regions].data : nullptr;

        // 5. Buffers.
        ResultGridFile = static_cast<char*>(alloc_buffer(kPathBufferSize, kBufferSite));
        StatisticFile = static_cast<char*>(alloc_buffer(kPathBufferSize, kBufferSite));

        // 6. The control-file section.
        ReadControlSection();

        // 7. The result grid, nodata until the first step.
        ResultGrid = matrix(firstRow, lastRow, 1, ncols, nrows);
        // Other parts can reach the grid through the table before the first step and must then
        // find nodata, not uninitialised memory.
        for (int32_t r = firstRow; r <= lastRow; ++r) {
            for (int32_t c = 1; c <= ncols; ++c) ResultGrid[r][c] = nodata;
        }
        PrepareCellFaults();
        // Registered before the scenario grid and the rotated coordinates look for free records,
        // so that neither can take this one.
        RegisterGrid(ResultGridIndex, ResultGridFile, ResultGrid, nullptr, 0, name, writecode,
                     firstRow, lastRow);

        // 8. The monthly scenario grid of the start month, in the first free
        //    record after the result's.
        if (SzenUse == 1 && ScenarioUsesGrids(SzenMeth)) {
            // The search does not go below the result's record. With the result at 8 and records 9
            // and 10 named, the scenario grid gets 11.
            ScenarioGridIndex = ResultGridIndex + 1;
            while (ScenarioGridIndex < kMemoryGridFull &&
                   memoryGrids[ScenarioGridIndex].name != nullptr &&
                   memoryGrids[ScenarioGridIndex].name[0] != '\0') {
                ++ScenarioGridIndex;
            }
            if (ScenarioGridIndex >= kMemoryGridFull) {
                Fatal(kGridTableFullCode, "FATAL: no more free grids in memeory, (max. " +
                                              std::to_string(kMemoryGridFull) + ")!");
            }
            // Shifting by one around the remainder keeps the month within 1 to 12: 12 stays 12,
            // where a plain remainder would give 0, and 13 becomes 1.
            LoadScenarioGrid(static_cast<int>((startMonth - 1) % kMonths + 1));
        }

        // 9.-10. Dates start at the invalid marker; the method must be known.
        hour = day = month = year = -StationNodataInt - 1;
        EndOfData = false;
        if (Method < kFirstMeteoMethod || Method > kLastMeteoMethod) {
            Fatal(kMeteoMethodError,
                  "FATAL: error! interpolation method has to range from 1..12 "
                  "(here: " +
                      std::to_string(Method) + ")\n");
        }

        // The kept field goes with the end state.
        PlanKeptField();

        // 11.-12. The zone statistic with the method description as its text.
        MakeStatistic(statisticsRegistry, registryCount);

        // 13. Station files and the station geometry.
        if (IsStationMethod(Method)) {
            // The description creates the station object and must come before anything else for
            // that file. The comparison needs both descriptions and therefore waits for the second
            // file, but still runs before that file's start row is searched.
            for (int f = 0; f < StationFileCount; ++f) {
                ReadStationDescription(f);
                if (f == 1) CheckSecondStationFile();
                FindStartStation(f);
            }
            // The order from here on is fixed. The estimate gives degrees, the next line turns
            // them into radians (45 becomes about 0.785), and only then may cells and stations be
            // rotated. StationDistances needs the station pointers that PrepareAnisotropy sets.
            EstimateMeshAngle();
            AnisotropySlope *= kFrameDegreesToRadians;
            MakeRotatedCoordinates();
            PrepareAnisotropy();
            StationDistances();
            ChooseLookupStations();
            StationsToSplineGrid();
            // The first station file replaces the invalid date marker; the second file's date is
            // not used here.
            hour = Stations[0]->FileHour;
            day = Stations[0]->FileDay;
            month = Stations[0]->FileMonth;
            year = Stations[0]->FileYear;
        }

        // 14. The regression file (methods 2 and 3).
        if (Method == kMethodRegression || Method == kMethodIdwRegression) FindStartRegression();

        // 15. The grid list (method 9).
        if (Method == kMethodGridList) FindStartGridList();

        // 16. Optional scaling grid of this input.
        const std::string scalingName = std::string("ScalingGrid") + "_" + name;
        // Looked up once, at construction. If the scaling grid is the result of another input,
        // that input must have registered it by now; InterpolateAllInputs then compares the
        // pointers to run this input after the other's finished step.
        const int32_t scaling = FindGrid(scalingName.c_str());
        ScalingGrid = scaling > 0 ? memoryGrids[scaling].data : nullptr;
        ScalingGridIndex = scaling;
    } catch (...) {
        // A thrown constructor runs no destructor: give back what was made.
        ReleaseRegisteredGrids();
        // Must follow ReleaseRegisteredGrids, which sets the pointers it has freed to null. This
        // call then skips them and frees the rest.
        ReleaseOwnData();
        throw;
    }
} catch (int code) {
    // Failures of the frame part too: the code goes to the error argument and
    // is thrown on.
    error = code;
} catch (...) {
    // Whatever else was thrown becomes an integer code, so that callers need to catch only one
    // type.
    error = kMeteoOtherFailure;
    throw kMeteoOtherFailure;
}

meteointerpol::~meteointerpol() { ReleaseOwnData(); }

// Ends the current operation by throwing, not the process. During construction the code passes
// through both handlers, so the cleanup still runs.
void meteointerpol::Fatal(int code, const std::string& message) {
    *diag << message.c_str() << "[end-entry]";
    throw code;
}

// Called only when the master grid exists; from then on the unit grid is required as well.
void meteointerpol::FindResponseUnits() {
    HruGrid = memoryGrids[RequireGrid("HydrologicResponseUnits")].data;
    MasterHruGrid = memoryGrids[RequireGrid("MasterHydrologicResponseUnits")].data;
    MapUnitMasterCells(MasterHruGrid, firstRow, lastRow, ncols, nodata, HruMasterRow, HruMasterCol);
}

// The arrays stay in the station file object, and the members are plain pointers into its vectors.
// They hold only as long as Stations[f] lives and its vectors are not resized.
void meteointerpol::ReadStationDescription(int f) {
    Stations[f] = std::make_unique<stationfile>(diag, name, StationFileName[f].c_str(),
                                                AdditionalColumns[f], StationNodata);
    stationfile& s = *Stations[f];
    s.ReadDescription();
    StationCount[f] = s.StationCount;
    StationAltitude[f] = s.StationAltitude.data();
    StationX[f] = s.StationX.data();
    StationY[f] = s.StationY.data();
    StationRadius[f] = s.StationRadius.data();
    StationValues[f] = s.StationValues.data();
}

void meteointerpol::FindStartStation(int f) {
    Stations[f]->FindStart(startHour, startDay, startMonth, startYear,
                          {refYear, refMonth, refDay, refHour});
    // Taken again after the search, so that the pointer is right even if reading the row gave the
    // vector new storage.
    StationValues[f] = Stations[f]->StationValues.data();
    AllValuesEqual[f] = Stations[f]->AllValuesEqual;
}

// Requires the same stations in the same order, because station k of one file is compared with
// station k of the other. The counts are compared first, which keeps the loop within both arrays.
void meteointerpol::CheckSecondStationFile() {
    const std::string head = "FATAL: \n------- Error 73 in Interpolation input data ---------\n";
    const std::string tail = "------- Program terminated due to input data error ---------\n\n";
    if (StationCount[1] != StationCount[0]) {
        Fatal(kStationFilesDiffer,
              head + "meteorological station files " + StationFileName[1] + " \nand " +
                  StationFileName[0] + " contain a different number of stations \n(" +
                  std::to_string(StationCount[1]) + " and " + std::to_string(StationCount[0]) +
                  ", resp.)\n" +
                  "these data has to be identical in both files for interpolation method 6\n" +
                  tail);
    }
    for (int k = 1; k <= StationCount[0]; ++k) {
        // Exact comparison without a tolerance: altitude, X and Y must all be equal.
        if (StationAltitude[1][k] == StationAltitude[0][k] && StationX[1][k] == StationX[0][k] &&
            StationY[1][k] == StationY[0][k]) {
            continue;
        }
        auto where = [&](int f) {
            return "H: " + std::to_string(StationAltitude[f][k]) +
                   ",\tX: " + std::to_string(StationX[f][k]) +
                   "\tY: " + std::to_string(StationY[f][k]) + "\n";
        };
        Fatal(kStationFilesDiffer,
              head + "Altitude and/or coordinates of station " + std::to_string(k) +
                  " are different in\nmeteorological station files " + StationFileName[1] + "\n" +
                  where(1) + "and\n" + StationFileName[0] + "\n" + where(0) +
                  "These data has to be identical in both files for interpolation method 6\n" +
                  tail);
    }
}

void meteointerpol::SetSearchWarnings(int32_t on) { SearchWarnings = on; }

void meteointerpol::SetTimeStep(double hours) { stepShift = hours; }

// Only the sources that the method uses exist, hence the tests. Called before construction has
// found the start rows, it would have nothing to pass the step to.
void meteointerpol::FollowModelStep(double stepMinutes) {
    for (auto& stations : Stations)
        if (stations) stations->FollowModelStep(stepMinutes);
    if (RegressionFile) RegressionFile->FollowModelStep(stepMinutes);
    if (GridList) GridList->FollowModelStep(stepMinutes);
}

void meteointerpol::GetCurrentDate(int64_t& hourOut, int64_t& dayOut, int64_t& monthOut,
                                   int64_t& yearOut) {
    hourOut = hour;
    dayOut = day;
    monthOut = month;
    yearOut = year;
}

bool meteointerpol::IsEndOfData() { return EndOfData; }

void meteointerpol::SetReferenceToCurrent() {
    refHour = hour;
    refDay = day;
    refMonth = month;
    refYear = year;
    referenceKey = DateKeyOf(refYear, refMonth, refDay, refHour);
}

// Used when construction fails: frees the matrices and also gives their records in the shared
// table back, so that the table keeps no pointer to freed memory. It may run at any stage, since
// each part is tested for having been made.
void meteointerpol::ReleaseRegisteredGrids() {
    if (ScenarioGrid != nullptr) {
        // The scenario grid spans all rows from 1 to nrows, while the other matrices cover only
        // firstRow to lastRow. Each must be freed with the bounds it was made with.
        free_matrix(ScenarioGrid, 1, nrows, 1, ncols, nrows);
        ScenarioGrid = nullptr;
        ReleaseGrid(ScenarioGridIndex);
    }
    if (ResultGrid != nullptr) {
        free_matrix(ResultGrid, firstRow, lastRow, 1, ncols, nrows);
        ResultGrid = nullptr;
        ReleaseGrid(ResultGridIndex);
    }
    if (CoordXRotIndex > 0) {
        free_matrix(CellX, firstRow, lastRow, 1, ncols, nrows);
        free_matrix(CellY, firstRow, lastRow, 1, ncols, nrows);
        ReleaseGrid(CoordXRotIndex);
        ReleaseGrid(CoordYRotIndex);
        // The negative index and the plain coordinates below tell ReleaseOwnData that no rotated
        // matrices are left to free.
        CoordXRotIndex = CoordYRotIndex = -1;
        CellX = CoordX;
        CellY = CoordY;
    }
}

// Frees memory without touching the records of the shared table. Pointers are set to null as they
// are freed, so a second call finds nothing more to do.
void meteointerpol::ReleaseOwnData() {
    DeleteStatisticTable();
    if (ResultGrid != nullptr) {
        free_matrix(ResultGrid, firstRow, lastRow, 1, ncols, nrows);
        ResultGrid = nullptr;
    }
    // CellX may still be the shared CoordX, which belongs to the set-up; only a separate matrix is
    // freed. CellY is made together with CellX and needs no test of its own.
    if (CoordXRotIndex > 0 && CellX != CoordX && CellX != nullptr) {
        free_matrix(CellX, firstRow, lastRow, 1, ncols, nrows);
        free_matrix(CellY, firstRow, lastRow, 1, ncols, nrows);
    }
    CellX = CoordX;
    CellY = CoordY;
    if (ScenarioGrid != nullptr) {
        free_matrix(ScenarioGrid, 1, nrows, 1, ncols, nrows);
        ScenarioGrid = nullptr;
    }
    if (SecondSplineGrid != nullptr) {
        free_matrix(SecondSplineGrid, firstRow, lastRow, 1, ncols, nrows);
        SecondSplineGrid = nullptr;
    }
    Splines.reset();
    RegressionFile.reset();
    GridList.reset();
    // Runs over all possible files, not just StationFileCount, so the state is cleared however far
    // the reading got.
    for (int f = 0; f < kMaxStationFiles; ++f) {
        LookupStations[f].clear();
        Stations[f].reset();
        RotatedX[f].clear();
        RotatedY[f].clear();
        // These pointed into the station object and the rotated vectors just released, and would
        // be left dangling.
        StationAltitude[f] = StationX[f] = StationY[f] = StationRadius[f] = nullptr;
        StationValues[f] = StationXRot[f] = StationYRot[f] = nullptr;
        StationCount[f] = 0;
    }
    // Requires that alloc_buffer hands out memory that std::free accepts. A null pointer is
    // allowed here.
    std::free(ResultGridFile);
    ResultGridFile = nullptr;
    std::free(StatisticFile);
    StatisticFile = nullptr;
}
