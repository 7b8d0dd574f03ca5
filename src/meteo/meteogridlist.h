#pragma once
// meteogridlist: the grid list of a meteorological input (method 9): one row
// per time step naming a grid file that already holds the interpolated field.
//
// The header has the form of a station file (five lines, see stations.h) and
// is read by stationfile; the rows are: year month day hour, the additional
// items, and the grid file name.  A year below 100 gets 1900 added; every
// row is one time step after the row before, with a real date.  The
// name -9999 means that no new grid is given.  The list stays open from the
// first NextRow until its data end.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/calendar.h"

class cDiagStream;

// Grid name of a row that gives no new grid.
constexpr const char* kNoNewGrid = "-9999";

class meteogridlist {
public:
    meteogridlist(cDiagStream* diag, const char* inputName, const char* fileName,
                  int additionalColumns);
    ~meteogridlist();

    // Finds the row of the start date; GridFile names its grid.  The rows'
    // dates are checked from the start row to the row of last, the end of
    // the period: the rows before it are read over.
    void FindStart(int64_t hour, int64_t day, int64_t month, int64_t year,
                   const CalendarDate& last);
    // The file has one row per model step of stepMinutes: every row read
    // from now on, and after a rewind, must lie one such step after the row
    // before.
    void FollowModelStep(double stepMinutes) {
        Dates.FollowModelStep(stepMinutes);
        BeforeStartDates.FollowModelStep(stepMinutes);
    }
    // Reads the next row into the date and GridFile.  The row of stopKey is
    // the last one; at the end of the list EndOfData is set and the date and
    // GridFile stay those of the last row.
    void NextRow(int64_t stopKey);
    // True when the list ends with the current row before stopKey: the next
    // NextRow would find no further complete row.  Looks ahead without
    // delivering a row; a malformed row is left for NextRow to report.
    bool EndsEarlyAfterCurrentRow(int64_t stopKey);
    // Back to the start row: the next NextRow delivers it again.
    void Rewind();

    std::string FileName;
    std::string InputName;
    int AdditionalColumns = 0;
    int64_t FileHour = 0, FileDay = 0, FileMonth = 0, FileYear = 0;
    int64_t StartHour = 0, StartDay = 0, StartMonth = 0, StartYear = 0;
    std::string GridFile;
    bool EndOfData = false;
    bool EarlyEndReported = false;   // the early-end WARNING was given
    long ReadPos = 0, RowPos = 0, StartPos = 0;
    long ReadLineNumber = 0, StartLineNumber = 0;

private:
    [[noreturn]] void Fail(int code, const std::string& message);
    // Parses a row into date and name; false for a blank or incomplete row.
    // A date item that is no integer, or a date that is no real date one
    // time step after the row before, ends the run.
    bool ParseRow(const std::string& line, long lineNumber, int64_t* date, std::string& grid);
    // Whether the items reach the grid name: a row rather than a blank or
    // incomplete line.
    bool IsCompleteRow(const std::vector<std::string>& items) const;
    // Opens the list at the read position unless it is open already.
    void OpenAtReadPosition();
    void CloseList();

    cDiagStream* diag = nullptr;
    FILE* List = nullptr;
    bool Rewound = false;  // the next row is the start row: no stop test before it
    // The dates of the rows read so far, and as they stood before the start
    // row (a rewind reads the start row again).
    StepDates Dates, BeforeStartDates;
};
