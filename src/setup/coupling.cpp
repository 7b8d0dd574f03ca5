// defaultini: external coupling.  Reads the section "[ExternalCoupling]",
// loads the grids of the coupled program into named grids, and writes the
// exchange grids and zone statistics at the end of each interval.
#include "setup/coupling.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/gridhelp.h"
#include "frame/inputfile.h"
#include "frame/outputpaths.h"
#include "frame/sigctl.h"
#include "frame/zonestat.h"
#include "setup/defltuzr.h"

namespace {

// This code goes to Fatal; the other codes below are thrown as plain int after a message to diag,
// so a handler has to catch int, not std::exception.
constexpr int32_t kCodeCouplingOpen = 14;
constexpr int32_t kCodeCouplingEntry = 10;
constexpr int32_t kCodeCouplingProcesses = 1009;
constexpr int32_t kCodeUnknownReadGrid = 1003;
constexpr int32_t kCodeUnknownWriteGrid = 1004;
constexpr int32_t kCodeUnknownStatistic = 1005;
constexpr int32_t kCodeExternalRead = 1001;
constexpr int32_t kCodeExternalRemove = 1002;
constexpr int32_t kCodeOutputFileNotCreated = 26;
// Longest title written in the first line of a statistics file.
constexpr size_t kMaxStatTitleLength = 100;
// Length of the value buffers of the section's entries.
constexpr int kValueBytes = 1201;
// The words of a list entry: file, grid, fill code and rename code of a grid
// to read; file, grid or statistic and write code of one to write.
constexpr size_t kReadEntryWords = 4;
constexpr size_t kWriteEntryWords = 3;
const char kGroundwaterTableGrid[] = "GWTableExtern";
const char kErrorHead[] = "FATAL: -----------------error------------\n";
const char kPossibleReason[] =
    "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block";
const char kNameReason[] = "\npossible reason: internal name of the grid is wrong (case sensitive!)";

// The words of a list entry: the next line that holds a word (one entry a
// line), of which the entry takes its first count words; the words after
// them are comment.  False when the file ends, the next section begins or
// the line holds fewer words.
bool ReadEntryWords(FILE* file, size_t count, std::vector<std::string>& words) {
    std::string line;
    if (!ReadWordLine(file, line)) return false;
    words = LineWords(line);
    // The size test comes first, so words[0] exists when it is looked at. The header test is still
    // needed: a section title made of several words would pass the count alone.
    return words.size() >= count && !OpensHeader(words[0]);
}

// Capitals only. The caller starts with letter 0, so a value that was never filled in is refused
// as well.
bool IsValidIntervalLetter(char letter) {
    return letter == 'I' || letter == 'H' || letter == 'D' || letter == 'M' || letter == 'Y';
}

bool StartsWith(const std::string& text, const char* prefix) {
    // A text shorter than the prefix is compared in full and simply differs: "Sum" does not start
    // with "SumTotal".
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The dated files of a running total (directory, date, file) and the ranges
// of the date's numbers.
constexpr char kDayTotalFormat[] = "%sSumTotal_EndOf_Day_%.04d_%.02d_%.02d_%s";
constexpr char kMonthTotalFormat[] = "%sSumTotal_EndOf_Month_%.04d_%.02d_%s";
constexpr char kYearTotalFormat[] = "%sSumTotal_EndOf_Year_%.04d_%s";
// These ranges describe the planned file names only. The day range is 31 whatever the month, so
// one family of names covers the days of long and short months alike.
constexpr NameField kTotalYear{0, 9999};
constexpr NameField kTotalMonth{1, 12};
constexpr NameField kTotalDay{1, 31};

// The directory part of an output file name (up to its last "/" or "\",
// empty without one) and its file part.
void SplitOutputName(const std::string& name, std::string& directory, std::string& file) {
    // "out/gw.asc" gives "out/" and "gw.asc". The separator stays with the directory, so directory
    // + prefix + file is again a complete path, and a bare name yields an empty directory.
    const size_t separator = name.find_last_of("/\\");
    directory = separator == std::string::npos ? std::string() : name.substr(0, separator + 1);
    file = separator == std::string::npos ? name : name.substr(separator + 1);
}

// The running total is also kept as a dated file at these period ends.
bool KeepsDayFile(const std::string& code) { return StartsWith(code, "SumTotal_D"); }
// Letters after the underscore choose the periods: "SumTotal_DMY" keeps day, month and year files,
// "SumTotal_MY" month and year files, "SumTotal_D" day files only. Plain "SumTotal" keeps none of
// them, just the running file.
bool KeepsMonthFile(const std::string& code) {
    return StartsWith(code, "SumTotal_M") || StartsWith(code, "SumTotal_DM");
}
bool KeepsYearFile(const std::string& code) {
    return code == "SumTotal_Y" || code == "SumTotal_MY" || code == "SumTotal_DMY";
}

}  // namespace

// A prefix test, so "SumTotal" itself and its forms with period letters all count as running
// totals.
bool IsSumTotalCode(const std::string& writecode) { return StartsWith(writecode, "SumTotal"); }

// Decides whether a grid entry gets a matrix and whether a statistic is summed between outputs.
// WriteExternalOutput uses the matrix of these codes without testing the pointer, so a new summing
// code has to be added here as well as there.
bool HasAccumulator(const std::string& writecode) {
    return writecode == "Mean" || writecode == "Sum" || IsSumTotalCode(writecode);
}

// ---------------------------------------------------------------------------
// the section
// ---------------------------------------------------------------------------

void defaultini::GetCouplingParameters() {
    // 1. off until the section says otherwise
    couplingSwitch = 0;
    // Lets the section be read again: lists of an earlier call, also those left half filled by a
    // throw, are released before coupling is set anew.
    FreeCouplingLists();
    CloseControlFile();
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile)
        Fatal(("FATAL: error opening " + failure).c_str(),
              kCodeCouplingOpen);

    // 2. the optional section
    if (!FindSection("[ExternalCoupling]", false)) return;

    // 3. its values
    ReadValue(controlFile, "%d", &couplingSwitch, "Coupling mode ", lineBufferA);
    // With mode 0 coupling stays null and the rest of the section is not read. The getters then
    // answer with an empty string, 0 or false, and ResolveCouplingNames returns at once.
    if (couplingSwitch == 0) return;
    coupling = new externalcoupling();
    // Tested after the mode, so a parallel run whose section switches the coupling off is still
    // accepted.
    if (processCount > 1) {
        *diag << kErrorHead
              << "external coupling does not work when running in MPI mode with more than 1 "
                 "instance (i.e. you should use the non-MPI-version)"
              << "[end-entry]";
        throw static_cast<int>(kCodeCouplingProcesses);
    }
    // One byte more than the 1200 characters the format admits, for the terminating zero. The
    // buffer is reused for three values, each moved into its string before the next read.
    char value[kValueBytes] = "";
    ReadValue(controlFile, "%1200s", value, "name of the semaphore file ", lineBufferA);
    coupling->semaphoreFile = value;
    long waitInterval = 0;
    ReadValue(controlFile, "%ld", &waitInterval, "wait interval for scanning for external grids ",
              lineBufferA);
    // kept as a 32-bit int: a longer interval is refused, not cut
    couplingWaitInterval = static_cast<int32_t>(CheckControlInteger(
        "wait interval for scanning for external grids", waitInterval, IntegerRange::Int32()));
    char letter = 0;
    // The blank before %c skips white space; without it a leftover blank or line end could be
    // taken as the letter.
    ReadValue(controlFile, " %c", &letter,
              "Coupling mode for external grids (I, H, D, M or Y) ", lineBufferA);
    if (!IsValidIntervalLetter(letter)) {
        *diag << kErrorHead << "error reading Coupling Mode (I, H, D, M or Y) for external gw "
                               "table grid "
              << name << kPossibleReason << "[end-entry]";
        throw static_cast<int>(kCodeCouplingEntry);
    }
    couplingIntervalLetter = letter;
    ReadValue(controlFile, "%d", &coupling->externalTimeStep,
              "the external model's timestep in minutes ", lineBufferA);
    // The values have no keys here and are taken in sequence, so the order of these calls is the
    // order of the section: grids to read, grids to write, statistics, then the two values for
    // informing the external model.
    ReadCouplingReadList();
    ReadCouplingWriteList();
    ReadCouplingStatList();
    ReadValue(controlFile, "%1200s", value,
              "semaphore file name for informing the external model ", lineBufferA);
    coupling->informSemaphoreFile = value;
    ReadValue(controlFile, "%1200s", value,
              "semaphore Content for informing the external model ", lineBufferA);
    coupling->informSemaphoreContent = value;
    // 4. the file stays open for the next set-up step
}

void defaultini::ReadCouplingReadList() {
    int32_t count = 0;
    ReadValue(controlFile, "%d", &count, "number external grids (to read)", lineBufferA);
    // A count of 0 or less leaves the list empty. With a larger count each entry must be complete,
    // otherwise the set-up ends with a throw.
    for (int32_t i = 0; i < count; i++) {
        std::vector<std::string> words;
        couplingreadentry entry;
        // The order of the conditions matters: words[2] and words[3] may be touched only after
        // ReadEntryWords has confirmed four words. Codes that do not convert end in the same error
        // as a line that is too short.
        if (!ReadEntryWords(controlFile, kReadEntryWords, words) ||
            !TextInteger(words[2].c_str(), entry.fillcode, "fill code of an external (read) grid",
                         IntegerRange::Int32()) ||
            !TextInteger(words[3].c_str(), entry.renamecode,
                         "rename code of an external (read) grid", IntegerRange::Int32())) {
            *diag << kErrorHead
                  << "error reading external (read) grid name/entity/fill code/rename code "
                  << name << kPossibleReason << "[end-entry]";
            throw static_cast<int>(kCodeCouplingEntry);
        }
        entry.file = words[0];
        entry.gridName = words[1];
        coupling->reads.push_back(entry);
    }
}

void defaultini::ReadCouplingWriteList() {
    int32_t count = 0;
    ReadValue(controlFile, "%d", &count, "number external grids (to write)", lineBufferA);
    for (int32_t i = 0; i < count; i++) {
        std::vector<std::string> words;
        if (!ReadEntryWords(controlFile, kWriteEntryWords, words)) {
            *diag << kErrorHead << "error reading external (write) grid name/entity/Writecode"
                  << name << kPossibleReason << "[end-entry]";
            throw static_cast<int>(kCodeCouplingEntry);
        }
        couplingwriteentry entry;
        entry.file = words[0];
        entry.gridName = words[1];
        entry.writecode = words[2];
        // The matrix is indexed from 1 to nrows and 1 to ncols. The entry holds a raw pointer that
        // is copied into the list with it; the copy in the list is the one FreeCouplingLists
        // releases. Other write codes keep no matrix and write the current grid directly.
        if (HasAccumulator(entry.writecode)) entry.accumulator = matrix(1, nrows, 1, ncols, nrows);
        coupling->writes.push_back(entry);
    }
}

void defaultini::ReadCouplingStatList() {
    int32_t count = 0;
    ReadValue(controlFile, "%d", &count, "number external Stats (to write)", lineBufferA);
    for (int32_t i = 0; i < count; i++) {
        std::vector<std::string> words;
        if (!ReadEntryWords(controlFile, kWriteEntryWords, words)) {
            *diag << kErrorHead << "error reading external (write) Statfile name/entity/writecode"
                  << name << kPossibleReason << "[end-entry]";
            throw static_cast<int>(kCodeCouplingEntry);
        }
        // No matrix is made for a statistic: its sums are kept in accumulatedValues of the
        // registry record that ResolveCouplingNames assigns.
        couplingstatentry entry;
        entry.file = words[0];
        entry.statName = words[1];
        entry.writecode = words[2];
        coupling->stats.push_back(entry);
    }
}

// May be called with nothing loaded. The bounds passed to free_matrix have to be those used at
// allocation, so nrows and ncols must not change while the lists exist.
void defaultini::FreeCouplingLists() {
    if (!coupling) return;
    for (couplingwriteentry& entry : coupling->writes) {
        // The matrices go first, while the entries holding their pointers still exist.
        if (entry.accumulator) free_matrix(entry.accumulator, 1, nrows, 1, ncols, nrows);
        entry.accumulator = nullptr;
    }
    delete coupling;
    coupling = nullptr;
}

// ---------------------------------------------------------------------------
// names and getters
// ---------------------------------------------------------------------------

void defaultini::ResolveCouplingNames(statregistryrecord* registry, int32_t count) {
    // Has to run after the section was read and before the first exchange, since reading and
    // writing use entry.record and entry.table without checking them.
    if (!coupling) return;
    // 1. the registry
    coupling->registry = registry;
    // The registry is only referred to, not copied: the entries point into the caller's array,
    // which must stay in place as long as the coupling is used.
    coupling->registryCount = count;

    // 2. grids to read into
    for (couplingreadentry& entry : coupling->reads) {
        entry.record = FindGrid(entry.gridName.c_str());
        // A number of 0 or less means that no grid has this name; valid numbers index memoryGrids
        // later.
        if (entry.record <= 0) {
            *diag << kErrorHead << "error looking for internal grid to read from " << entry.file
                  << ", with internal name " << '"' << entry.gridName << '"' << kNameReason
                  << "[end-entry]";
            throw static_cast<int>(kCodeUnknownReadGrid);
        }
    }
    // 3. grids to write from
    for (couplingwriteentry& entry : coupling->writes) {
        entry.record = FindGrid(entry.gridName.c_str());
        if (entry.record <= 0) {
            *diag << kErrorHead << "error looking for internal grid to write to " << entry.file
                  << " with internal name " << '"' << entry.gridName << '"' << kNameReason
                  << "[end-entry]";
            throw static_cast<int>(kCodeUnknownWriteGrid);
        }
    }
    // 4. statistics by their titles (blanks compared as "_"); every entry
    //    keeps a pointer to its own registry record
    for (couplingstatentry& entry : coupling->stats) {
        entry.table = nullptr;
        // The search ends at count or at the first record without currentValues, whichever comes
        // first. A null registry skips the loop, and the entry then fails as not found.
        for (int32_t i = 0; registry && i < count && registry[i].currentValues; i++) {
            // Works on a copy, so the registry keeps its blanks. They are replaced because a name
            // in the section is a single word: "Snow_melt" finds the title "Snow melt".
            std::string title = registry[i].title ? registry[i].title : "";
            for (char& c : title)
                if (c == ' ') c = '_';
            // Part of a title is enough, and the first match in registry order wins. With the
            // titles "Snow melt" and "Snow melt rate", the name "Snow_melt" takes whichever is
            // registered first.
            if (title.find(entry.statName) != std::string::npos) {
                entry.table = &registry[i];
                break;
            }
        }
        if (!entry.table) {
            *diag << kErrorHead << "error looking for zonal statistic with internal name " << '"'
                  << entry.statName << '"'
                  << "\npossible reason: name of the statistic entity is wrong (case sensitive!)"
                  << "[end-entry]";
            throw static_cast<int>(kCodeUnknownStatistic);
        }
    }
    // 5. what the exchange writes
    PlanCouplingOutputs();
}

// Announces the names the exchange will write, so it runs last in ResolveCouplingNames, once the
// entries are known to be good. It has to follow the same codes and formats as WriteDatedTotals,
// or the planned names and the written ones drift apart.
void defaultini::PlanCouplingOutputs() {
    // 1. the grids, written into the output folder, and the dated files of
    //    their running totals
    for (size_t k = 0; k < coupling->writes.size(); ++k) {
        const couplingwriteentry& entry = coupling->writes[k];
        // Entries are numbered from 1, in the order of the section.
        const std::string owner = "[ExternalCoupling] grid " + std::to_string(k + 1);
        PlanOutputFile(FullPath(*this, entry.file.c_str(), DefaultOutputDirectory).data(), owner);
        std::string directory, file;
        SplitOutputName(entry.file, directory, file);
        const auto dated = [&](const char* format, const std::vector<NameField>& fields) {
            char marked[2 * kValueBytes + 64];
            // Only directory and file are passed here, so the marked format may keep no number
            // conversions of its own; the date parts are described by fields, in the order year,
            // month, day in which the format names them.
            std::snprintf(marked, sizeof marked, FieldMarkedFormat(format).c_str(),
                          directory.c_str(), file.c_str());
            PlanOutputFamily(FullPath(*this, marked, DefaultOutputDirectory).data(), fields, owner);
        };
        if (KeepsDayFile(entry.writecode))
            dated(kDayTotalFormat, {kTotalYear, kTotalMonth, kTotalDay});
        if (KeepsMonthFile(entry.writecode)) dated(kMonthTotalFormat, {kTotalYear, kTotalMonth});
        if (KeepsYearFile(entry.writecode)) dated(kYearTotalFormat, {kTotalYear});
    }
    // 2. the statistics, written where they are named
    for (size_t k = 0; k < coupling->stats.size(); ++k)
        PlanOutputFile(coupling->stats[k].file,
                       "[ExternalCoupling] statistic " + std::to_string(k + 1));
}

// Stricter than the test while reading: a mode other than 0 and 1 has its section loaded but does
// not count as on.
bool defaultini::IsCouplingOn() { return couplingSwitch == 1; }

const char* defaultini::GetSemaphoreFile() {
    return coupling ? coupling->semaphoreFile.c_str() : "";
}

int64_t defaultini::GetWaitInterval() { return couplingWaitInterval; }

char defaultini::GetCouplingMode() { return couplingIntervalLetter; }

bool defaultini::HasExternalGWTable() {
    if (!coupling) return false;
    // The internal name decides, not the file name, and the comparison is exact, including case.
    for (const couplingreadentry& entry : coupling->reads)
        if (entry.gridName == kGroundwaterTableGrid) return true;
    return false;
}

int32_t defaultini::GetExternalTimeStep() { return coupling ? coupling->externalTimeStep : 0; }

const char* defaultini::GetInformSemaphoreFile() {
    return coupling ? coupling->informSemaphoreFile.c_str() : "";
}

const char* defaultini::GetInformSemaphoreContent() {
    return coupling ? coupling->informSemaphoreContent.c_str() : "";
}

// ---------------------------------------------------------------------------
// the grids of the coupled program
// ---------------------------------------------------------------------------

int32_t defaultini::ReadExternalGrids(int64_t y, int64_t m, int64_t d, int64_t h) {
    // Needs a loaded section and resolved names. Entries are handled one after another, and the
    // semaphore file goes last: if any grid fails, the throw leaves it in place, while files of
    // earlier entries may already be renamed or deleted.
    for (couplingreadentry& entry : coupling->reads) {
        // 1. the grid (the file is renamed or deleted where it was read)
        std::vector<char> path(kPathBufferSize, '\0');
        std::snprintf(path.data(), path.size(), "%s", entry.file.c_str());
        PrependDirectory(InitialStateDirectory, path.data());
        // Only exceptions derived from std::exception are turned into the code for a failed read;
        // a code thrown as int passes through unchanged.
        try {
            // The null test tells ReadGrid whether the record already has a matrix. The pointer is
            // stored back only after the call succeeds, so a throw leaves the record with its old
            // one.
            double** target = memoryGrids[entry.record].data;
            ReadGrid(entry.file.c_str(), target, entry.fillcode, target == nullptr, true, 0.0,
                     true, true);
            memoryGrids[entry.record].data = target;
        } catch (const std::exception&) {
            *diag << "FATAL: error reading external grid " << entry.file << "[end-entry]";
            throw static_cast<int>(kCodeExternalRead);
        }
        arm_sigint();
        // the grid gets the checks of its meaning it got at set-up
        CheckGridReadDuringRun(entry.record, entry.file.c_str());

        // 2. rename, delete or leave it
        if (entry.renamecode == 1) {
            // The suffix is appended to the full path, so the file stays in its directory. For 5
            // March 2024, hour 7, it is "_2024_03_05_07_" plus the processor clock, which helps to
            // tell apart files of the same hour.
            char renamed[kValueBytes + 64];
            std::snprintf(renamed, sizeof renamed, "%s_%.4ld_%.2ld_%.2ld_%.2ld_%ld", path.data(),
                          static_cast<long>(y), static_cast<long>(m), static_cast<long>(d),
                          static_cast<long>(h), static_cast<long>(std::clock()));
            if (std::rename(path.data(), renamed) != 0) {
                *diag << "FATAL: error renaming external grid " << path.data() << " nach "
                      << renamed << "[end-entry]";
                throw static_cast<int>(kCodeExternalRemove);
            }
        } else if (entry.renamecode == 0) {
            // Reached with code 0. Any code other than 0 and 1 leaves the file alone, and the next
            // call reads whatever then stands under that name.
            if (std::remove(path.data()) != 0) {
                *diag << "FATAL: error deleting external grid " << path.data() << "[end-entry]";
                throw static_cast<int>(kCodeExternalRemove);
            }
        }
    }
    // 3. the semaphore file
    if (std::remove(coupling->semaphoreFile.c_str()) != 0) {
        *diag << "FATAL: error deleting semaphore file " << coupling->semaphoreFile
              << "[end-entry]";
        throw static_cast<int>(kCodeExternalRead);
    }
    // Failures leave by throw, so 0 is the only value returned.
    return 0;
}

// ---------------------------------------------------------------------------
// the exchange output
// ---------------------------------------------------------------------------

void defaultini::AddToAccumulator(couplingwriteentry& entry) {
    // Callers make sure that the entry has a matrix. Grid 1 serves as the mask: where it holds
    // nodata the sum is set to nodata rather than added to, so cells outside the zones never
    // collect numbers.
    double** source = memoryGrids[entry.record].data;
    double** zone = memoryGrids[1].data;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++)
            entry.accumulator[r][c] =
                zone[r][c] == nodata ? nodata : entry.accumulator[r][c] + source[r][c];
}

// Starts a new interval. Masked cells get nodata instead of 0, so that they are still marked as
// such when the matrix is written.
void defaultini::ResetAccumulator(couplingwriteentry& entry) {
    double** zone = memoryGrids[1].data;
    for (int32_t r = 1; r <= nrows; r++)
        for (int32_t c = 1; c <= ncols; c++)
            entry.accumulator[r][c] = zone[r][c] == nodata ? nodata : 0.0;
}

// For a step that does not end an output interval. The step that ends it goes to
// WriteExternalOutput alone, which adds its values and counts it itself; calling both for one step
// would count that step twice.
void defaultini::AccumulateExternalOutput() {
    // 1. grids
    for (couplingwriteentry& entry : coupling->writes)
        if (entry.accumulator) AddToAccumulator(entry);
    // 2. statistics
    for (couplingstatentry& entry : coupling->stats) {
        // Statistics have no pointer to test as the grids do, so the write code decides.
        if (!HasAccumulator(entry.writecode)) continue;
        statregistryrecord& table = *entry.table;
        // Column 0 is left out: with columnCount 5, columns 1 to 4 are summed.
        // WriteCouplingStatistic runs over the same range.
        for (int64_t c = 1; c <= table.columnCount - 1; c++)
            table.accumulatedValues[c] += table.currentValues[c];
    }
    // 3.
    coupling->stepsSinceOutput++;
}

// Closes an interval with the current step included. The date and the three end flags matter only
// for the dated files of running totals.
void defaultini::WriteExternalOutput(int d, int m, int y, bool dayEnd, bool monthEnd,
                                     bool yearEnd) {
    // 1.
    coupling->stepsSinceOutput++;
    // At least 1 because of the increment just before, so the means never divide by zero. One
    // counter serves all grids and statistics, since they are written together.
    const int32_t n = coupling->stepsSinceOutput;

    // 2. grids
    double** zone = memoryGrids[1].data;
    for (couplingwriteentry& entry : coupling->writes) {
        double** source = memoryGrids[entry.record].data;
        // The matrix holds the steps before this one. With 2 and 4 summed and 6 current, n is 3
        // and the cell becomes (6 + 6) / 3 = 4.
        if (entry.writecode == "Mean") {
            for (int32_t r = 1; r <= nrows; r++)
                for (int32_t c = 1; c <= ncols; c++)
                    entry.accumulator[r][c] = zone[r][c] == nodata
                                                  ? nodata
                                                  : (entry.accumulator[r][c] + source[r][c]) / n;
            WriteGrid(entry.file.c_str(), entry.accumulator, WriteAsciiGrids, WriteDoubleGrids);
            // The division was done in place, so the matrix now holds means; without the reset
            // they would enter the next interval as if they were sums.
            ResetAccumulator(entry);
        } else if (entry.writecode == "Sum" || IsSumTotalCode(entry.writecode)) {
            AddToAccumulator(entry);
            WriteGrid(entry.file.c_str(), entry.accumulator, WriteAsciiGrids, WriteDoubleGrids);
            // A running total keeps its matrix after writing and grows over all intervals; a plain
            // "Sum" starts again from zero.
            if (IsSumTotalCode(entry.writecode))
                WriteDatedTotals(entry, d, m, y, dayEnd, monthEnd, yearEnd);
            else
                ResetAccumulator(entry);
        } else {
            // Any other write code, including a misspelt one, ends here and writes the values of
            // the current step.
            WriteGrid(entry.file.c_str(), source, WriteAsciiGrids, WriteDoubleGrids);
        }
    }

    // 3. statistics
    for (couplingstatentry& entry : coupling->stats) WriteCouplingStatistic(entry, n);

    // 4.
    coupling->stepsSinceOutput = 0;
}

// Runs after the current step was added, so the dated files hold the same totals as the running
// file. The three tests are independent: at the end of a year "SumTotal_DMY" writes a day, a month
// and a year file.
void defaultini::WriteDatedTotals(couplingwriteentry& entry, int d, int m, int y, bool dayEnd,
                                  bool monthEnd, bool yearEnd) {
    std::string directory, file;
    SplitOutputName(entry.file, directory, file);
    char dated[2 * kValueBytes + 64];
    if (dayEnd && KeepsDayFile(entry.writecode)) {
        // The arguments go in as year, month, day, unlike the parameter order. "out/gw.asc" on 31
        // December 2023 becomes "out/SumTotal_EndOf_Day_2023_12_31_gw.asc"; the prefix stands
        // between directory and file, which is why the name was split.
        std::snprintf(dated, sizeof dated, kDayTotalFormat, directory.c_str(), y, m, d,
                      file.c_str());
        WriteGrid(dated, entry.accumulator, WriteAsciiGrids, WriteDoubleGrids);
    }
    if (monthEnd && KeepsMonthFile(entry.writecode)) {
        std::snprintf(dated, sizeof dated, kMonthTotalFormat, directory.c_str(), y, m,
                      file.c_str());
        WriteGrid(dated, entry.accumulator, WriteAsciiGrids, WriteDoubleGrids);
    }
    if (yearEnd && KeepsYearFile(entry.writecode)) {
        std::snprintf(dated, sizeof dated, kYearTotalFormat, directory.c_str(), y, file.c_str());
        WriteGrid(dated, entry.accumulator, WriteAsciiGrids, WriteDoubleGrids);
    }
}

// Expects n to include the current step, whose values are not yet in accumulatedValues. Besides
// writing, it updates those sums, so it may run only once per entry and interval.
void defaultini::WriteCouplingStatistic(couplingstatentry& entry, int32_t n) {
    // An existing file is emptied first, so the file holds one interval at a time.
    std::ofstream out(entry.file, std::ios::out | std::ios::trunc);
    if (!out) {
        *diag << "FATAL: could not create the statistics file " << entry.file
              << " for the coupled program" << "[end-entry]";
        throw static_cast<int>(kCodeOutputFileNotCreated);
    }
    // Keeps the decimal point and leaves out digit grouping whatever global locale is set, so the
    // coupled program can rely on the number format.
    out.imbue(std::locale::classic());
    statregistryrecord& table = *entry.table;
    const std::string title = table.title ? table.title : "";
    // A title of 130 characters is cut to its first 100 and marked with "..."; one of exactly 100
    // is written whole.
    if (title.size() > kMaxStatTitleLength)
        out << title.substr(0, kMaxStatTitleLength) << "..." << "; " << zoneCount << " Gebiete";
    else
        out << title << "; " << zoneCount << " zones";
    out << "\n";
    for (int64_t c = 1; c <= table.columnCount - 1; c++) {
        const double current = table.currentValues[c];
        double value = current;
        // With 5 accumulated and 2 current, "Sum" writes 7 and starts again from 0, "SumTotal"
        // writes 7 and keeps it, and "Mean" with n = 3 writes 7 / 3 and starts again from 0. Other
        // codes write the current 2 and leave the sums untouched.
        if (entry.writecode == "Sum") {
            value = table.accumulatedValues[c] + current;
            table.accumulatedValues[c] = 0.0;
        } else if (IsSumTotalCode(entry.writecode)) {
            value = table.accumulatedValues[c] + current;
            table.accumulatedValues[c] = value;
        } else if (entry.writecode == "Mean") {
            value = (table.accumulatedValues[c] + current) / n;
            table.accumulatedValues[c] = 0.0;
        }
        out << table.codes[c] << "\t" << value << "\n";
    }
    // Closed before the test because buffered output may reach the disk only now; a full disk
    // would otherwise go unnoticed until the destructor, which reports nothing.
    out.close();
    if (!out) {
        *diag << "FATAL: could not write the statistics file " << entry.file
              << " for the coupled program" << "[end-entry]";
        throw static_cast<int>(kCodeOutputFileNotCreated);
    }
}
