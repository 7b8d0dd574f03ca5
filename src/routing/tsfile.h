#pragma once
// cTimeSeriesFile: reader of the dated text tables of the routing (observed
// discharges, external inflows, abstraction input files).
//
// A table is a block of free header lines (every line up to the first one
// that starts with a digit) followed by rows of year, month, day, hour and C
// value columns.  The reader holds one block of rows in memory, hands them out
// through a cursor and refills the block from the file when the cursor runs
// past its end.  The file is open only while a block is read, so many tables
// can be in use without holding file handles.  The reader knows nothing of
// the model's time: callers compare the row dates with the steps
// themselves, which finds a missing row at its step.  The reader checks the
// rows as it reads them: every field is a number word to its end, every date
// a real date, and the dates rise strictly (a duplicated or swapped row), or,
// when the caller gives the model's step, lie one step apart.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/calendar.h"

class cDiagStream;

// Statuses of a reader.
constexpr int32_t kTableNotOpened = 0;
constexpr int32_t kTableMoreRows = 1;   // block filled, more rows follow in the file
constexpr int32_t kTableLastBlock = 2;  // block filled with the last rows of the file
constexpr int32_t kTableCannotOpen = 3;
constexpr int32_t kTablePastEnd = 4;      // cursor moved past the last row of the table
constexpr int32_t kTableFormatError = 5;  // no data row, or a row that cannot be read in full

// Codes thrown while a table is opened.
constexpr int32_t kCodeTableRowCopy = 201;   // first data row unreadable
constexpr int32_t kCodeTablePosition = 202;  // file position not available

// Fewer bytes than this left in the file end the table (an empty last line).
constexpr int64_t kTableTailBytes = 10;
// Bytes of a row record besides its values: the date fields.
constexpr int64_t kTableRowOverheadBytes = 16;

class cTimeSeriesFile {
public:
    struct row {
        int64_t year = 0, month = 0, day = 0, hour = 0;
        std::vector<double> values;
    };

    cTimeSeriesFile() = default;
    // Opens the table at once; the status tells the outcome.
    cTimeSeriesFile(const char* fileName, int64_t bufferBytes);

    // A row that cannot be read (a field that is not a number word, a date
    // field beyond 32 bits) or whose date is no real date after the row
    // before then ends the run with code, the message naming
    // the file, the line and the word or the date found and expected.
    // Without it such a row gives the status 5.  Call before OpenTable.
    void CheckRows(cDiagStream* diagnostics, int32_t code) {
        checkDiag = diagnostics;
        checkCode = code;
    }
    // CheckRows, and every value a block takes must be finite: a NaN or
    // infinite value ends the run with code, the message naming the file, the
    // row's date and the column (counted from 1 with the four date fields).
    // A reader that tests its values with a message of its own (the external
    // inflows) asks for CheckRows only.
    void CheckValuesFinite(cDiagStream* diagnostics, int32_t code) {
        CheckRows(diagnostics, code);
        checkFinite = true;
    }

    // A table of one row per model step of stepMinutes (the observed
    // discharges, whose window moves one row a step): every row from the one
    // dated first, the period's start, to the one dated last, its end, must
    // lie one such step after the row before.  The rows before and after
    // the period are read over.  Call before OpenTable.
    void FollowModelStep(double stepMinutes, const CalendarDate& first, const CalendarDate& last) {
        dates = StepDates(StepDates::kOneStep);
        dates.FollowModelStep(stepMinutes);
        dates.HoldFor(first, last);
    }

    // Opens and analyses the file and reads the first block; returns the
    // number of header lines, or the status 3 or 5 when the table cannot be
    // used.  Does nothing and returns 0 when the reader is already in use.
    int32_t OpenTable(const char* fileName, int64_t bufferBytes);
    // Reads the next block from the data start.
    void FillBuffer();
    // Moves the cursor to the next row, refilling the block when it runs past
    // its end; past the last row of the table the status becomes 4 and the
    // cursor stays on that row.
    void NextRow();
    // Set or move the cursor within -1 .. rows in block; other targets are ignored.
    void SetRow(int64_t index);
    void MoveRow(int64_t offset);
    // FillBuffer while more rows follow in the file.
    void Refill();
    void GetRowDate(int32_t& rowYear, int32_t& rowMonth, int32_t& rowDay, int32_t& rowHour) const;
    // Value column c (0-based) of the current row; -9999 outside the columns.
    double GetColumnValue(int32_t column) const;
    void ClearBuffer();

    int32_t GetStatus() const { return status; }
    int32_t GetColumnCount() const { return columnCount; }
    int64_t GetRowsInBlock() const { return rowsInBlock; }
    int64_t GetRowCapacity() const { return rowCapacity; }
    int64_t GetCursor() const { return cursor; }
    const std::string& GetFileName() const { return fileName; }
    // The path and the system's reason when the status is kTableCannotOpen.
    const std::string& GetOpenFailure() const { return openFailure; }

private:
    std::string fileName;
    std::string openFailure;
    int64_t bufferBytes = 0;
    int32_t columnCount = 0;
    int64_t rowCapacity = 0;
    std::vector<row> block;
    int64_t rowsInBlock = 0;
    int64_t cursor = -1;
    int64_t dataStart = 0;
    int64_t fileLength = 0;
    int32_t status = kTableNotOpened;
    cDiagStream* checkDiag = nullptr;
    int32_t checkCode = 0;
    bool checkFinite = false;
    StepDates dates{StepDates::kFreeIntervals};   // the dates of the rows read so far
};
