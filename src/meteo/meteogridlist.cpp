// meteogridlist: reading the grid list of an input.
#include "meteo/meteogridlist.h"

#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/modobj.h"
#include "frame/valuecheck.h"
#include "meteo/startsearch.h"
#include "meteo/stations.h"

namespace {

// Lines in front of the rows: four described lines and one free line.
constexpr int kGridListHeaderLines = 5;

}  // namespace

// Construction only stores the settings. FindStart must come first: it fixes the start row, the
// read position and the date state that NextRow, EndsEarlyAfterCurrentRow and Rewind build on.
meteogridlist::meteogridlist(cDiagStream* d, const char* inputName, const char* fileName,
                             int additionalColumns)
    : FileName(fileName), InputName(inputName), AdditionalColumns(additionalColumns), diag(d) {}

// Closes directly instead of through CloseList, which can throw and must not do so in a
// destructor.
meteogridlist::~meteogridlist() {
    if (List != nullptr) std::fclose(List);
}

void meteogridlist::Fail(int code, const std::string& message) {
    *diag << message.c_str() << "[end-entry]";
    throw code;
}

// List is cleared before the close is tested, because Fail throws and the destructor would
// otherwise close the same handle again.
void meteogridlist::CloseList() {
    if (List == nullptr) return;
    FILE* file = List;
    List = nullptr;
    if (std::fclose(file) != 0) Fail(kStationCloseError, "FATAL: error closing " + FileName);
}

// An incomplete row returns false before date, grid or Dates are touched, so callers can simply go
// on to the next line. A complete row moves Dates forward, which makes the order of the calls part
// of the check.
bool meteogridlist::ParseRow(const std::string& line, long lineNumber, int64_t* date,
                             std::string& grid) {
    const std::vector<std::string> items = SplitItems(line);
    if (!IsCompleteRow(items)) return false;
    const ValueSource source{"grid list " + FileName + ", line " + std::to_string(lineNumber),
                             kStationFileError};
    for (int i = 0; i < kStationDateColumns; ++i) {
        date[i] = IntegerOfWord(diag, source, kDateItemNames[i], items[i],
                                IntegerRange::Between(-kLargestDateItem, kLargestDateItem));
    }
    // Done before the date check, so that the check and the caller both see the full year: 95
    // becomes 1995.
    if (date[0] < kTwoDigitYearLimit) date[0] += kCenturyOffset;
    // A real date, one time step after the row before.
    const std::string fault = Dates.Next({date[0], date[1], date[2], date[3]});
    if (!fault.empty()) {
        Fail(kStationFileError, "FATAL: error reading grid list " + FileName + ", line " +
                                    std::to_string(lineNumber) + ": " + fault);
    }
    // The name follows the date and the additional items. With four date items and two additional
    // ones it is item 6, counted from 0, so a complete row has at least seven items.
    grid = items[kStationDateColumns + AdditionalColumns];
    return true;
}

bool meteogridlist::IsCompleteRow(const std::vector<std::string>& items) const {
    return items.size() > static_cast<size_t>(kStationDateColumns + AdditionalColumns);
}

// Works on a file handle of its own and closes it again; List is opened later by
// OpenAtReadPosition. The start members are set only after the row was found and the file closed
// without error.
void meteogridlist::FindStart(int64_t hour, int64_t day, int64_t month, int64_t year,
                              const CalendarDate& last) {
    // The dates are checked from the start row to the row of the last date.
    Dates.HoldFor({year, month, day, hour}, last);
    *diag << "looking for starting date " << DateText(day, month, year).c_str() << " for "
          << InputName.c_str() << " in " << FileName.c_str();
    std::string failure;
    FILE* file = OpenInputFile(FileName.c_str(), "r", failure);
    if (file == nullptr) Fail(kStationFileError, "FATAL: \nerror opening file " + failure);
    bool found = false;
    try {
        std::string line;
        long lineNumber = 0;
        for (int l = 1; l <= kGridListHeaderLines; ++l) {
            if (!ReadTextLine(file, line)) break;
            lineNumber = l;
        }
        std::string grid;
        StepDates beforeRow;
        found = SearchStartRow(
            file, diag, hour, day, month, year,
            [&](int64_t* date) {
                while (ReadTextLine(file, line)) {
                    ++lineNumber;
                    // Keeps the date state from before each row is parsed, so that the copy left
                    // at the end does not yet contain the start row. A rewind needs that state,
                    // since it has the start row checked again.
                    beforeRow = Dates;
                    if (ParseRow(line, lineNumber, date, grid)) return true;
                }
                return false;
            },
            RowPos, ReadPos);
        if (found) {
            GridFile = grid;
            BeforeStartDates = beforeRow;
            StartLineNumber = lineNumber - 1;
            ReadLineNumber = lineNumber;
        }
    } catch (...) {
        // ParseRow reports a bad row by throwing, and the local handle has no owner that would
        // close it.
        std::fclose(file);
        throw;
    }
    *diag << "[end-entry]";
    if (!found) {
        std::fclose(file);
        Fail(kStartDateMissing, StartDateMissingText(FileName, hour, day, month, year));
    }
    if (std::fclose(file) != 0) Fail(kStationCloseError, "FATAL: error closing " + FileName);
    FileHour = StartHour = hour;
    FileDay = StartDay = day;
    FileMonth = StartMonth = month;
    FileYear = StartYear = year;
    StartPos = RowPos;
    EndOfData = false;
}

void meteogridlist::OpenAtReadPosition() {
    if (List != nullptr) return;
    std::string failure;
    List = OpenInputFile(FileName.c_str(), "r", failure);
    if (List == nullptr) Fail(kStationFileError, "FATAL: \nerror opening file " + failure);
    if (std::fseek(List, ReadPos, SEEK_SET) != 0) {
        CloseList();
        Fail(kStationFileError, "FATAL: error positioning grid list " + FileName);
    }
    // At the start row the count goes back to the line in front of it; elsewhere it is kept.
    ReadLineNumber = ReadPos == StartPos ? StartLineNumber : ReadLineNumber;
}

// The new date goes to a local array first, so the File members keep the last row's values when
// the list ends. After a rewind the stop test is left out once: the current date is then that of
// the start row, not yet delivered again, and a start date equal to the stop date would end the
// data too soon.
void meteogridlist::NextRow(int64_t stopKey) {
    // 1. The row of the stop date was the last one.
    if (!Rewound && DateKey(FileYear, FileMonth, FileDay, FileHour) >= stopKey) {
        EndOfData = true;
        CloseList();
        return;
    }
    // 2. Nothing more after the end.
    if (EndOfData) return;
    // 3. The list stays open from step to step.
    OpenAtReadPosition();
    // 4. The next complete row; none left ends the data.
    std::string line;
    int64_t date[kStationDateColumns];
    std::string grid;
    while (ReadTextLine(List, line)) {
        ++ReadLineNumber;
        if (!ParseRow(line, ReadLineNumber, date, grid)) continue;
        FileYear = date[0];
        FileMonth = date[1];
        FileDay = date[2];
        FileHour = date[3];
        GridFile = grid;
        // Taken after the row was read, so a look-ahead or a reopened list continues with the line
        // behind it.
        ReadPos = std::ftell(List);
        Rewound = false;
        return;
    }
    EndOfData = true;
    CloseList();
}

bool meteogridlist::EndsEarlyAfterCurrentRow(int64_t stopKey) {
    // With the data ended or the stop date reached, the end of the list is not early.
    if (EndOfData || DateKey(FileYear, FileMonth, FileDay, FileHour) >= stopKey) return false;
    // 1. The lines after the current row, up to the first complete one.
    OpenAtReadPosition();
    bool rowLeft = false;
    std::string line;
    while (!rowLeft && ReadTextLine(List, line)) rowLeft = IsCompleteRow(SplitItems(line));
    // 2. Back to the read position: NextRow reads these lines itself.
    if (std::fseek(List, ReadPos, SEEK_SET) != 0) {
        CloseList();
        Fail(kStationFileError, "FATAL: error positioning grid list " + FileName);
    }
    if (!rowLeft)
        ReportEarlyEnd(diag, EarlyEndReported, InputName, FileName, FileHour, FileDay, FileMonth,
                       FileYear);
    return !rowLeft;
}

// Closes the list because OpenAtReadPosition seeks only when it opens the file; an open list would
// go on from its old position. Position, line count and Dates go back together, or the start row
// would fail as a wrong time step.
void meteogridlist::Rewind() {
    if (List != nullptr) {
        std::fclose(List);
        List = nullptr;
    }
    EndOfData = false;
    EarlyEndReported = false;
    Dates = BeforeStartDates;
    ReadPos = StartPos;
    ReadLineNumber = StartLineNumber;
    FileHour = StartHour;
    FileDay = StartDay;
    FileMonth = StartMonth;
    FileYear = StartYear;
    Rewound = true;
}
