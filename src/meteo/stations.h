#pragma once
// stationfile: one station file of a meteorological input.
//
// Format (items separated by blanks or tabs; n stations, a additional columns):
//   line 1   free text
//   line 2   4 + a labels, then the altitude of every station
//   line 3   4 + a labels, then the x coordinate of every station
//   line 4   4 + a labels, then the y coordinate of every station
//   line 5   free text
//   line 6.. year month day hour, a additional items, n values
// A row 0 0 0 ... ends the data; a year below 100 gets 1900 added.
//
// The file is read one line at a time, lines of any length.  It is open only
// while the header is read, while the start row is searched and while a block
// of rows is read ahead; between blocks the read position is kept.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/calendar.h"

class cDiagStream;
struct ValueSource;

// Code of every error in reading a station file (open, header, rows).
constexpr int kStationFileError = 49;
// Code of a failed close.
constexpr int kStationCloseError = 50;
// Code of a start date that the file does not contain.
constexpr int kStartDateMissing = 51;
// Labels in front of the values of a header line and of a row: year, month,
// day, hour.
constexpr int kStationDateColumns = 4;
// The date items of a row (of a station file, a regression file or a grid
// list), as messages name them.
constexpr const char* kDateItemNames[kStationDateColumns] = {"the year", "the month", "the day",
                                                              "the hour"};
// Bytes of read-ahead per block; a block holds at least one row.
constexpr long kStationBlockBytes = 2097152;
constexpr long kStationRowDateBytes = 32;
// A year below this gets kCenturyOffset added.
constexpr int64_t kTwoDigitYearLimit = 100;
constexpr int64_t kCenturyOffset = 1900;

// Reads one line of any length without its line end (and a carriage return
// before it).  Returns false at the end of the file when nothing was read.
// A NUL byte, which no text file holds, ends the line there and sets
// *nulByte when given: a device such as /dev/zero then ends the reading
// instead of giving empty lines without end.
bool ReadTextLine(FILE* file, std::string& line, bool* nulByte = nullptr);

// ReadTextLine for the next line that holds more than blanks and tabs: a
// line of a control-file section that holds values, with the empty lines
// before it passed over.  False at the end of the file.
bool ReadValueTextLine(FILE* file, std::string& line);

// Splits a line into items separated by blanks, tabs and carriage returns.
std::vector<std::string> SplitItems(const std::string& line);

// Whole-item conversion: false when the item is not entirely a decimal
// number word (see ParseNumberWord).
bool ParseDouble(const std::string& item, double& value);
// Date items of a row (year, month, day, hour) are integers of at most this
// size: values far beyond it are typing errors, and their date keys would not
// fit into 64 bits.
constexpr int64_t kLargestDateItem = 2147483647;

class stationfile {
public:
    // Rows of a block for a file of n stations.
    static long BlockRowsFor(long n);

    stationfile(cDiagStream* diag, const char* inputName, const char* fileName,
                int additionalColumns, double stationNodata);

    // Reads the header: station count, altitudes and coordinates; every
    // current value becomes the invalid marker.
    void ReadDescription();
    // Finds the row of the start date and reads its values; prepares the
    // empty read-ahead block.  The rows' dates are checked from the start row
    // to the row of last, the end of the period: rows before and after it
    // are read over.
    void FindStart(int64_t hour, int64_t day, int64_t month, int64_t year,
                   const CalendarDate& last);
    // The file has one row per model step of stepMinutes: every row read
    // from now on, and after a rewind, must lie one such step after the row
    // before.
    void FollowModelStep(double stepMinutes) {
        Dates.FollowModelStep(stepMinutes);
        BeforeStartDates.FollowModelStep(stepMinutes);
    }
    // Delivers the next row into the file's date and Values.  Once the date
    // reached stopKey or the data are exhausted, EndOfData is set and the date
    // stays at the last row delivered.
    void NextRow(int64_t stopKey);
    // True when the data end with the current row before stopKey: the next
    // NextRow would report the early end.  Looks ahead without delivering a
    // row; the WARNING is reported here, once, so that the caller can still
    // close the period at this row.
    bool EndsEarlyAfterCurrentRow(int64_t stopKey);
    // Back to the start row; the next NextRow delivers it again.
    void Rewind();

    // The stop date becomes the current row's date.
    int64_t CurrentKey() const;

    double InvalidMarker() const { return -StationNodata - 1.0; }
    bool IsValid(double v) const { return v >= -StationNodata; }

    // ---- description ----
    std::string FileName;
    std::string InputName;
    int AdditionalColumns = 0;
    int StationCount = 0;
    double StationNodata = 0.0;
    std::vector<double> StationAltitude, StationX, StationY, StationRadius, StationValues;
    short AllValuesEqual = 0;

    // ---- reading state ----
    int64_t FileHour = 0, FileDay = 0, FileMonth = 0, FileYear = 0;
    int64_t StartHour = 0, StartDay = 0, StartMonth = 0, StartYear = 0;
    long StationReadPos = 0, StationRowPos = 0, StationStartPos = 0;
    long ReadLineNumber = 0, RowLineNumber = 0, StartLineNumber = 0;
    long StationBlockRows = 0;        // capacity of the block
    long StationBlockFilled = 0;      // rows the block holds
    long StationBlockNext = 1;        // next row to deliver; beyond Filled: used up
    std::vector<int64_t> BlockDates;  // 4 per row: year, month, day, hour
    std::vector<double> BlockValues;  // n + 1 per row, entry 0 not used
    bool EndOfData = false;
    bool EarlyEndReported = false;    // the early-end WARNING was given
    bool StopRowRead = false;         // the read-ahead reached the row of the stop date
    // The dates of the rows read so far, and as they stood before the start
    // row (a rewind reads the start row again).
    StepDates Dates, BeforeStartDates;

private:
    void ReportEarlyEnd();
    FILE* Open(const char* openMessage);
    void Close(FILE* file);
    [[noreturn]] void Fail(int code, const std::string& message);
    [[noreturn]] void RowError(long lineNumber, const std::string& what);
    // Where a number of line lineNumber was read, for the checked reading.
    ValueSource RowSource(long lineNumber) const;
    // A row's date (year with its century) must be a real date one time step
    // after the row before; otherwise the run ends naming the line.
    void CheckRowDate(const int64_t* date, long lineNumber);
    // ReadTextLine for line lineNumber of the file; a NUL byte ends the run.
    bool ReadLine(FILE* file, std::string& line, long lineNumber);
    // The numbers of a header line after its labels; a word among them, or
    // a value that is not finite, ends the run.
    std::vector<double> HeaderNumbers(const std::string& line, long lineNumber);
    // Reads lines 1..4; fills the arrays when fill is set.
    void ReadHeaderLines(FILE* file, long& lineNumber, bool fill);
    // Parses a row: false for a blank line; a malformed row ends the run.
    bool ParseRow(const std::string& line, long lineNumber, int64_t* date, double* values,
                  bool datesOnly);
    // The date items of a row's items (as read, without the century): false
    // for a blank line; a date item that is no integer ends the run.
    bool ParseRowDate(const std::vector<std::string>& items, long lineNumber, int64_t* date);
    // True when line is a row of that date (year, month, day, hour; a
    // two-digit year in the twentieth century); never reports.
    bool RowOfDate(const std::string& line, const CalendarDate& date) const;
    // The n values of a row's items; a missing or malformed value ends the run.
    void ParseRowValues(const std::vector<std::string>& items, long lineNumber, double* values);
    // Reads rows ahead up to the row of stopKey, the run's last: the rows
    // after it are not the run's data and are not read.
    void FillBlock(int64_t stopKey);
    void SetAllValuesEqual();

    cDiagStream* diag = nullptr;
};
