// zonalstatistic: zone statistic tables and the statistics registry.
#include "frame/zonestat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/outputpaths.h"
#include "frame/memhand.h"
#include "frame/sigctl.h"

namespace {

// Collects cell values by zone over time steps, forms area-weighted means and a total, and appends
// finished rows to a tab-separated text file. The constructor checks its arguments and allocates;
// WriteStatHeader starts the file and enters the table in a registry. A time step then runs
// StartStatStep, AddZoneValue per cell and FinishStatStep, which calls WriteStatBuffer once the
// row buffer is full. DeleteStatistic writes the rows still buffered and frees the memory. Headers
// made while files are being planned wait in a process-wide list until WriteWaitingStatHeaders
// creates the files. A table that is inactive or failed has type -1, which makes these methods
// return early.
constexpr int kTitleBytes = 1200;
constexpr int kPathCapacity = 1199;   // longest path a 1201-byte buffer holds here
// Thrown as a plain int32_t by OpenStatFile, as the next one is by CloseStatFile, so a handler has
// to catch that type.
constexpr int32_t kStatOpenError = 15;
constexpr int32_t kStatCloseError = 16;

// Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2. Codes are
// stored as double, so they are rounded before being compared with the integer codes of the
// selection.
int32_t RoundedCode(double code) { return static_cast<int32_t>(std::floor(code + 0.5)); }

// The fopen mode of a new table file (its header).
constexpr char kNewFileMode[] = "wt";

// Tables whose header waits, in the order they were set up.
std::vector<zonalstatistic*>& WaitingHeaders() {
    // Built on the first call, so it is ready whatever the order in which static objects are
    // initialised. It holds plain pointers; the destructor of a table takes its own entry out.
    static std::vector<zonalstatistic*> tables;
    return tables;
}

// The buffers of the statistic table written to path could not be allocated.
void ReportNoMemory(cDiagStream* diag, const char* path) {
    *diag << "FATAL: no free memory in zonalstatistik::zonalstatistik : out of memory for the "
             "statistic table "
          << path << "[end-entry]";
}

}  // namespace

// ---------------------------------------------------------------------------
// statistics registry
// ---------------------------------------------------------------------------

statregistryrecord* AllocateStatRegistry(int32_t count) {
    // A negative count is treated as 0, which still gives one record. The zero fill matters: a
    // null currentValues is what marks a record as free.
    if (count < 0) count = 0;
    return static_cast<statregistryrecord*>(
        std::calloc(static_cast<size_t>(count) + 1, sizeof(statregistryrecord)));
}

void FreeStatRegistry(statregistryrecord* registry) { std::free(registry); }

int32_t FindFreeStatRecord(const statregistryrecord* registry, int32_t count) {
    // Without a registry the answer is the same as for a full one, so a table can write its header
    // with no registry at all.
    if (!registry) return -1;
    for (int32_t i = 0; i < count; i++)
        if (registry[i].currentValues == nullptr) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// construction
// ---------------------------------------------------------------------------

zonalstatistic::zonalstatistic(int32_t& result, cDiagStream* diagStream, statregistryrecord*,
                               int32_t, double** cellAreaGrid, int32_t gridRows,
                               int32_t gridCols, zonestatrecord*& zoneRecords, int32_t zoneNumber,
                               int32_t statcode, int32_t decimals, char* fileName,
                               const char* outputDirectory, int32_t selectCount,
                               int32_t* selectCodes) {
    // 1. inactive table
    diag = diagStream;
    result = 0;
    // An inactive table is no failure: result stays 0 and nothing is allocated.
    if (statcode < kStatcodeActive) {
        type = -1;
        constructed = 1;
        return;
    }

    // 2. arguments, type and interval, file path
    zones = zoneRecords;
    cellArea = cellAreaGrid;
    nrows = gridRows;
    ncols = gridCols;
    zoneCount = zoneNumber;
    precision = decimals;
    // The statcode packs two numbers: 4024 gives type 4 (all zones, summed over the interval) and
    // interval 24 (steps per row).
    type = statcode / 1000;
    interval = statcode % 1000;
    // The selection cannot be longer than the zone list; codes beyond that are ignored. A missing
    // code array counts as an empty selection.
    selectedCount = selectCount < zoneNumber ? selectCount : zoneNumber;
    if (selectedCount < 0 || !selectCodes) selectedCount = 0;
    selectedCodes = selectCodes;

    const char* name = fileName ? fileName : "";
    const char* dir = outputDirectory ? outputDirectory : "";
    // A name that starts with '/' or '~' is used as it stands. Otherwise the directory is put in
    // front with no separator added, so it must bring its own: "out/" and "a.txt" give
    // "out/a.txt".
    bool relative = name[0] != '/' && name[0] != '~' && outputDirectory;
    size_t pathLength = std::strlen(name) + (relative ? std::strlen(dir) : 0);
    // The directory is checked by itself too, because it is copied to its own buffer even when the
    // name is absolute.
    if (std::strlen(dir) > kPathCapacity || pathLength > kPathCapacity) {
        *diag << "FATAL: path of the statistic file too long (max. " << kPathCapacity
              << " characters): " << dir << name << "[end-entry]";
        type = -1;
        result = kCodeControlFile;   // a name of the control file, not a lack of memory
        return;
    }
    std::snprintf(directory, sizeof(directory), "%s", dir);
    std::snprintf(path, sizeof(path), "%s%s", relative ? dir : "", name);
    // The caller's buffer now holds the full path. With at most 1199 characters and the terminator
    // it fits the 1201 bytes the caller must provide.
    if (fileName) std::memcpy(fileName, path, std::strlen(path) + 1);

    // 3. selected codes to zone indexes
    selectedIndex = static_cast<int32_t*>(std::calloc(static_cast<size_t>(selectedCount) + 1,
                                                      sizeof(int32_t)));
    if (!selectedIndex) {
        ReportNoMemory(diag, path);
        type = -1;
        result = kOutOfMemoryCode;
        return;
    }
    // Codes and indexes count from 1. The search for code j starts at zone j, so the selection has
    // to follow zone order: with zones 10, 20, 30 the selection 20, 30 gives the indexes 2 and 3.
    // FinishStatStep also relies on ascending indexes, as it passes over the zones once.
    for (int32_t j = 1; j <= selectedCount; j++) {
        int32_t found = 0;
        for (int32_t k = j; k <= zoneCount && !found; k++)
            if (RoundedCode(zones[k].code) == selectedCodes[j]) found = k;
        if (!found) {
            *diag << "\n\n ------ error ------\n\n there is a code in the output list which no "
                     "zone exists for ("
                  << selectedCodes[j] << ")" << "[end-entry]";
            FreeBuffers();
            type = -1;
            result = 1;
            return;
        }
        selectedIndex[j] = found;
    }

    // 4. row buffer, per-column arrays, title; zone accumulators start at 0
    if (type == 2 || type == 4)
        columnCount = zoneCount + 1;
    else if (type == 5 || type == 6)
        columnCount = selectedCount + 1;
    else
        columnCount = 2;   // total only
    // With 10 zones of type 2 there are 11 columns, so a row takes 32 + 88 = 120 bytes and 2097152
    // / 120 gives 17476 rows. A very wide table still gets one row.
    rowCapacity = kStatBufferBytes / (kStatRowOverheadBytes + 8 * columnCount);
    if (rowCapacity < 1) rowCapacity = 1;

    rows = static_cast<row*>(std::calloc(static_cast<size_t>(rowCapacity), sizeof(row)));
    // One block holds the values of all rows, and each row points at its own slice. FreeBuffers
    // therefore frees it once, through rows[0].values.
    double* rowValues = static_cast<double*>(std::calloc(
        static_cast<size_t>(rowCapacity) * static_cast<size_t>(columnCount), sizeof(double)));
    // These arrays are indexed from 1 up to columnCount, hence the extra element.
    currentValues = static_cast<double*>(std::calloc(columnCount + 1, sizeof(double)));
    accumulatedValues = static_cast<double*>(std::calloc(columnCount + 1, sizeof(double)));
    shares = static_cast<double*>(std::calloc(columnCount + 1, sizeof(double)));
    codes = static_cast<int64_t*>(std::calloc(columnCount + 1, sizeof(int64_t)));
    title = static_cast<char*>(std::calloc(kTitleBytes, 1));
    nodataCells = static_cast<double*>(std::calloc(zoneCount + 1, sizeof(double)));
    if (rows) {
        for (int64_t r = 0; r < rowCapacity && rowValues; r++)
            rows[r].values = rowValues + r * columnCount;
    } else {
        // Without the row array FreeBuffers has no way to reach this block, so it is released
        // here.
        std::free(rowValues);
    }
    if (!rows || !rowValues || !currentValues || !accumulatedValues || !shares || !codes ||
        !title || !nodataCells) {
        ReportNoMemory(diag, path);
        FreeBuffers();
        type = -1;
        result = kOutOfMemoryCode;
        return;
    }
    // Index 0 is used as well, so the caller's array needs zoneNumber + 1 records.
    for (int32_t z = 0; z <= zoneCount; z++) zones[z].count = zones[z].sum = zones[z].area = 0;

    // 5. interval accumulators
    if (interval >= 2) {
        // Needed only when a row spans several steps; FinishStatStep tests the same interval >= 2
        // before it touches them.
        intervalCount = static_cast<double*>(std::calloc(zoneCount + 1, sizeof(double)));
        intervalSum = static_cast<double*>(std::calloc(zoneCount + 1, sizeof(double)));
        intervalArea = static_cast<double*>(std::calloc(zoneCount + 1, sizeof(double)));
        intervalNodataCells = static_cast<double*>(std::calloc(zoneCount + 1, sizeof(double)));
        if (!intervalCount || !intervalSum || !intervalArea || !intervalNodataCells) {
            ReportNoMemory(diag, path);
            FreeBuffers();
            type = -1;
            result = kOutOfMemoryCode;
            return;
        }
    }
    // Set last, so a constructor that failed leaves it at 0.
    constructed = 1;
}

// ---------------------------------------------------------------------------
// per-step collection
// ---------------------------------------------------------------------------

void zonalstatistic::StartStatStep() {
    if (!IsActive()) return;
    // Counted at the start of the step, so that StepClosesRow already answers for the current step
    // before FinishStatStep runs.
    stepsInInterval++;
    for (int32_t z = 0; z <= zoneCount; z++) {
        zones[z].count = zones[z].sum = zones[z].area = 0;
        nodataCells[z] = 0;
    }
}

void zonalstatistic::AddZoneValue(int32_t r, int32_t c, int32_t zone, double value,
                                  double weight) {
    // Zone 0 is accepted and accumulated, but the zone columns and the total start at zone 1, so
    // its cells do not appear in the file.
    if (!IsActive() || zone < 0 || zone > zoneCount) return;
    // A cell without a value (a hole of a grid read without filling) is no
    // number of the zone: it is left out of the sum and the count.
    if (value == nodata) {
        // Counted apart so that a zone whose cells were all left out gives nodata, while a zone
        // that was offered no cell gives 0.
        nodataCells[zone] += 1;
        return;
    }
    zonestatrecord& z = zones[zone];
    // The count is used just as a test for whether the zone had a value; the mean divides by the
    // area.
    z.count += weight;
    bool inside = r >= 1 && r <= nrows && c >= 1 && c <= ncols;
    // Without a usable area the cell counts with area 1. With one, value 3, area 2 and weight 0.5
    // add 1 to the area and 3 to the sum.
    if (inside && cellArea && cellArea[r] && cellArea[r][c] > nodata) {
        double a = cellArea[r][c];
        z.area += a * weight;
        z.sum += value * a * weight;
    } else {
        z.area += weight;
        z.sum += value * weight;
    }
}

void zonalstatistic::FinishStatStep(int64_t y, int64_t m, int64_t d, int64_t h) {
    if (!IsActive()) return;

    // 1. fold in what the interval has collected so far
    if (interval >= 2) {
        for (int32_t z = 0; z <= zoneCount; z++) {
            // Sums are carried in both modes; count and area only when averaging. Take two steps
            // with sums 20 and 30 and area 10 each: averaging gives 50 / 20 = 2.5, summing gives
            // 50 / 10 = 5, the two step means 2 and 3 added up.
            zones[z].sum += intervalSum[z];
            if (!SumsOverInterval()) {
                zones[z].count += intervalCount[z];
                zones[z].area += intervalArea[z];
                nodataCells[z] += intervalNodataCells[z];
            }
        }
    }

    // 2. a row is finished when the interval is complete
    bool finished = StepClosesRow();
    double* values = nullptr;
    if (finished) {
        // There is a free row here because step 6 empties the buffer as soon as the last one is
        // taken.
        row& current = rows[rowsUsed];
        rowsUsed++;
        current.year = lastYear = y;
        current.month = lastMonth = m;
        current.day = lastDay = d;
        current.hour = lastHour = h;
        values = current.values;
        valuesInRow = 0;
    }

    // 3. zone values
    int32_t nextSelected = 1;
    for (int32_t z = 1; z <= zoneCount; z++) {
        double value = ZoneValue(zones[z].count, zones[z].sum, zones[z].area, nodataCells[z]);
        if (!finished) continue;
        bool append = false;
        if (type == 2 || type == 4) {
            append = true;
        } else if ((type == 5 || type == 6) && nextSelected <= selectedCount &&
                   selectedIndex[nextSelected] == z) {
            // Selected zones are matched in one pass, moving on to the next selected index after
            // each hit.
            append = true;
            nextSelected++;
        }
        if (append) {
            values[valuesInRow] = value;
            valuesInRow++;
            // The row counts from 0 and currentValues from 1, hence the store after the increment.
            // It changes only when a row is finished, so readers going through the registry see
            // the latest finished row.
            currentValues[valuesInRow] = value;
        }
    }

    // 4. area-weighted total
    double sumOfSums = 0, sumOfAreas = 0, countOfAll = 0, nodataOfAll = 0;
    // The total covers all zones from 1 up, also when just some are selected. It weights by area:
    // sums 50 and 90 over areas 10 and 30 give 140 / 40 = 3.5, not the plain average 4 of the
    // means 5 and 3.
    for (int32_t z = 1; z <= zoneCount; z++) {
        sumOfSums += zones[z].sum;
        sumOfAreas += zones[z].area;
        countOfAll += zones[z].count;
        nodataOfAll += nodataCells[z];
    }
    double total = sumOfAreas > 0 ? sumOfSums / sumOfAreas
                                  : (countOfAll > 0 || nodataOfAll == 0 ? 0.0 : nodata);

    // 5. carry the running totals of the interval
    if (interval >= 2) {
        for (int32_t z = 0; z <= zoneCount; z++) {
            // Assigned, not added: step 1 has already folded the earlier steps into the zone
            // records.
            intervalCount[z] = zones[z].count;
            intervalSum[z] = zones[z].sum;
            intervalArea[z] = zones[z].area;
            intervalNodataCells[z] = nodataCells[z];
        }
    }

    // 6. close the row
    if (finished) {
        values[valuesInRow] = total;
        valuesInRow++;
        currentValues[TotalColumn()] = total;
        // Cleared after the row is closed, so the next interval starts from nothing.
        if (interval >= 2) {
            for (int32_t z = 0; z <= zoneCount; z++)
                intervalCount[z] = intervalSum[z] = intervalArea[z] = intervalNodataCells[z] = 0;
        }
        stepsInInterval = 0;
        if (rowsUsed >= rowCapacity) WriteStatBuffer();
    }
}

// ---------------------------------------------------------------------------
// files
// ---------------------------------------------------------------------------

void zonalstatistic::OpenStatFile(const char* mode) {
    // While the run is set up, a header is kept in memory: no file is made
    // before every output and input of the run has been checked.
    headerWaits = std::strcmp(mode, kNewFileMode) == 0 && PlanningFiles();
    // The file object collects the text in memory until CloseStatFile takes it. Appending with
    // "a+" never waits.
    if (headerWaits) {
        file.OpenText(path);
        return;
    }
    if (!file.Open(path, mode)) {
        *diag << "FATAL: error opening \n" << path << file.ReasonText() << "[end-entry]";
        throw kStatOpenError;
    }
}

void zonalstatistic::CloseStatFile() {
    if (headerWaits) {
        // The flag set by OpenStatFile tells which kind of close this is, so the two calls have to
        // come in pairs.
        file.Close();
        waitingHeader = file.TakeText();
        headerWaits = false;
        WaitingHeaders().push_back(this);
        return;
    }
    // a failed write of the rows shows here as well
    if (!file.Close()) {
        *diag << "FATAL: cannot close " << path << file.ReasonText() << "[end-entry]";
        throw kStatCloseError;
    }
}

int32_t zonalstatistic::ZoneColumnCount() const {
    if (type == 2 || type == 4) return zoneCount;
    if (type == 5 || type == 6) return selectedCount;
    return 0;
}

// Maps a file column, counted from 1, to a zone index. With indexes 2 and 3 selected, column 1 is
// zone 2.
int64_t zonalstatistic::ZoneOfColumn(int64_t column) const {
    return (type == 5 || type == 6) ? selectedIndex[column] : column;
}

void zonalstatistic::PlanStatFile(const char* quantity, const char* partName) const {
    if (!owner.empty()) {
        PlanOutputFile(path, owner);
        return;
    }
    // Part "soil" and quantity "runoff" give "[soil] statistic of runoff"; empty or null parts are
    // left out.
    std::string writer = "statistic";
    if (partName && partName[0]) writer = std::string("[") + partName + "] " + writer;
    if (quantity && quantity[0]) writer += std::string(" of ") + quantity;
    PlanOutputFile(path, writer);
}

int64_t zonalstatistic::WriteStatHeader(const char* quantity, const char* partName,
                                        statregistryrecord* registry, int32_t registryCount) {
    if (!IsActive()) return kStatInactive;
    PlanStatFile(quantity, partName);
    ignore_sigint();
    OpenStatFile("wt");

    // registry entry (a full registry is no failure)
    int64_t used = 0;
    int32_t freeRecord = FindFreeStatRecord(registry, registryCount);
    if (freeRecord >= 0 && currentValues) {
        statregistryrecord& rec = registry[freeRecord];
        // The date is a copy and stays 0 if no row has been finished yet; the arrays below are
        // shared by pointer, so later changes to them show in the record.
        rec.year = lastYear;
        rec.month = lastMonth;
        rec.day = lastDay;
        rec.hour = lastHour;
        rec.columnCount = columnCount;
        rec.currentValues = currentValues;
        rec.accumulatedValues = accumulatedValues;
        rec.shares = shares;
        rec.title = title;
        rec.codes = codes;
        used = freeRecord;
    }

    // header line with the zone codes
    const int32_t zoneColumns = ZoneColumnCount();
    file.Print("YY\tMM\tDD\tHH");
    for (int64_t c = 1; c <= zoneColumns; c++) {
        const zonestatrecord& z = zones[ZoneOfColumn(c)];
        file.Print("\t\"%.0f\"", z.code);
        currentValues[c] = 0;
        accumulatedValues[c] = 0;
        codes[c] = RoundedCode(z.code);
    }
    file.Print("\ttot_average\n");

    // title line
    std::snprintf(title, kTitleBytes, "%s_submodel:%s", quantity ? quantity : "",
                  partName ? partName : "");
    file.Print("%s\n", title);

    // area line with the shares
    file.Print("--\t--\t--\t--");
    for (int64_t c = 1; c <= zoneColumns; c++) {
        shares[c] = zones[ZoneOfColumn(c)].share;
        file.Print("\t%.7lf", shares[c]);
    }
    file.Print("\t1.0000\n");
    const int64_t totalColumn = TotalColumn();
    // The total takes the column after the zones, or column 1 in a table without zone columns. Its
    // share is 1 and its code 0.
    shares[totalColumn] = 1.0;
    codes[totalColumn] = 0;
    currentValues[totalColumn] = 0;
    accumulatedValues[totalColumn] = 0;

    CloseStatFile();
    disarm_sigint();
    return used;
}

void zonalstatistic::WriteStatBuffer() {
    if (!IsActive() || rowsUsed == 0) return;
    ignore_sigint();
    OpenStatFile("a+");
    for (int64_t r = 0; r < rowsUsed; r++) {
        const row& current = rows[r];
        file.Print("%2ld\t%2ld\t%2ld\t%2ld", static_cast<long>(current.year),
                   static_cast<long>(current.month), static_cast<long>(current.day),
                   static_cast<long>(current.hour));
        // One column count serves all buffered rows; it is the one left by the last finished row.
        for (int64_t v = 0; v < valuesInRow; v++) {
            // Precision 2 writes 3.14159 as 3.14, while 99 or more switches to six significant
            // digits.
            if (precision >= kStatPrecisionGeneral)
                file.Print("\t%.6g", current.values[v]);
            else
                file.Print("\t%.*f", precision, current.values[v]);
        }
        file.Print("\n");
    }
    CloseStatFile();
    long long bytes = static_cast<long long>(valuesInRow * 8 + kStatRowOverheadBytes) * rowsUsed;
    *diag << "write " << path << "(" << bytes << " of " << static_cast<long long>(kStatBufferBytes)
          << " buffer-bytes)" << "[end-entry]";
    arm_sigint();
    // Reset after the file is closed, so if opening or closing throws, the rows still count as
    // buffered.
    rowsUsed = 0;
}

// ---------------------------------------------------------------------------
// teardown
// ---------------------------------------------------------------------------

void zonalstatistic::FreeBuffers() {
    if (rows) std::free(rows[0].values);
    std::free(rows);
    std::free(currentValues);
    std::free(accumulatedValues);
    std::free(shares);
    std::free(codes);
    std::free(title);
    std::free(selectedIndex);
    std::free(intervalCount);
    std::free(intervalSum);
    std::free(intervalArea);
    std::free(intervalNodataCells);
    std::free(nodataCells);
    // The pointers are cleared because the destructor calls this again after DeleteStatistic or a
    // failed constructor; freeing null does nothing.
    rows = nullptr;
    currentValues = accumulatedValues = shares = nullptr;
    codes = nullptr;
    title = nullptr;
    selectedIndex = nullptr;
    intervalCount = intervalSum = intervalArea = intervalNodataCells = nodataCells = nullptr;
}

zonalstatistic::~zonalstatistic() {
    std::vector<zonalstatistic*>& waiting = WaitingHeaders();
    waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
    FreeBuffers();
}

void WriteWaitingStatHeaders() {
    std::vector<zonalstatistic*> waiting;
    // The shared list is emptied first, because CloseStatFile may append to it while this loop
    // runs.
    waiting.swap(WaitingHeaders());
    for (zonalstatistic* table : waiting) {
        table->OpenStatFile(kNewFileMode);
        table->file.Put(table->waitingHeader);
        // The swap gives the memory back, which clear() need not do. It comes before
        // CloseStatFile, which would store new text here if the header had to wait again.
        std::string().swap(table->waitingHeader);
        table->CloseStatFile();
    }
}

void zonalstatistic::DeleteStatistic() {
    if (!IsActive()) return;
    // Writes finished rows only; the steps of an interval that is not complete are dropped. It has
    // to run before the buffers are freed and while type is still positive.
    if (rowsUsed > 0 && constructed == 1) WriteStatBuffer();
    FreeBuffers();
    rowCapacity = rowsUsed = 0;
    type = -1;   // a freed table stays inactive
}
