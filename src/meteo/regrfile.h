#pragma once
// regressionfile: the regression file of a meteorological input (methods 2
// and 3): one row of eleven elevation-regression coefficients per time step.
//
// Text form: the first five bytes are "jr?mo" (byte 2 free); line 1 is a
// header; then one row per line: year month day hour and eleven
// coefficients, the rest of the line ignored.  Binary form: rows of 120
// bytes, four 64-bit integers (year, month, day, hour) and eleven 64-bit
// doubles in the machine's byte order.  A year up to 999 gets 1900 added; a
// row whose year, month and day are all 0 ends the data.  Every row is one
// time step after the row before and every date a real date; each row is
// checked as it is read.
//
// The file is open only during the start search and while a block of rows
// is read ahead.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/calendar.h"
#include "meteo/regression.h"

class cDiagStream;

// Rows read ahead at a time.
constexpr long kRegressionBlockRows = 16384;
// A year up to this gets 1900 added.
constexpr int64_t kRegressionCenturyLimit = 999;
// Bytes of a binary row: four dates and eleven coefficients of 8 bytes.
constexpr size_t kRegressionBinaryRow = 8 * (4 + kRegressionCoefficients);

class regressionfile {
public:
    regressionfile(cDiagStream* diag, const char* inputName, const char* fileName);

    // Finds the row of the start date; Coefficients and the date are those of
    // the start row afterwards, and the block is used up.  The rows' dates
    // are checked from the start row to the row of last, the end of the
    // period: rows before and after it are read over.
    void FindStart(int64_t hour, int64_t day, int64_t month, int64_t year,
                   const CalendarDate& last);
    // The file has one row per model step of stepMinutes: every row read
    // from now on, and after a rewind, must lie one such step after the row
    // before.
    void FollowModelStep(double stepMinutes) {
        Dates.FollowModelStep(stepMinutes);
        BeforeStartDates.FollowModelStep(stepMinutes);
    }
    // Delivers the next row into the date and Coefficients.  With checkStop
    // the row of stopKey is the last one.  At the end of the data EndOfData is
    // set and the date stays that of the last row.
    void NextRow(bool checkStop, int64_t stopKey);
    // True when the data end with the current row before stopKey: the next
    // NextRow would find no further row.  Looks ahead without delivering a
    // row.
    bool EndsEarlyAfterCurrentRow(int64_t stopKey);
    // Back to the start row: the next NextRow delivers it again.
    void Rewind();

    std::string FileName;
    std::string InputName;
    bool IsText = false;
    int64_t Hour = 0, Day = 0, Month = 0, Year = 0;
    double Coefficients[kRegressionCoefficients] = {0};
    bool EndOfData = false;
    bool EarlyEndReported = false;   // the early-end WARNING was given

    long ReadPos = 0, RowPos = 0, StartPos = 0;
    long ReadLineNumber = 0, StartLineNumber = 0;
    long BlockFilled = 0;
    long BlockNext = kRegressionBlockRows + 1;

private:
    struct Row {
        int64_t date[4];
        double c[kRegressionCoefficients];
    };
    // Opens the file; when it cannot be read, ends the run with openMessage
    // followed by the path and the reason.
    FILE* Open(const std::string& openMessage);
    void Close(FILE* file);
    [[noreturn]] void Fail(int code, const std::string& message);
    // A row's date must be a real date one time step after the row before;
    // otherwise the run ends naming where (line or record) in the file.
    void CheckRowDate(const int64_t* date, const std::string& where);
    // Reads the next row; false at the end of the file (a cut-off row counts
    // as the end).  lineNumber counts the lines of a text file.
    bool ReadRow(FILE* file, long& lineNumber, Row& row);
    // Reads rows ahead up to the row of stopKey, the run's last: the rows
    // after it are not the run's data and are not read.
    void FillBlock(int64_t stopKey);

    cDiagStream* diag = nullptr;
    std::vector<Row> Block;
    bool Rewound = false;  // the next row is the start row: no stop test before it
    bool StopRowRead = false;  // the read-ahead reached the row of the stop date
    // The dates of the rows read so far, and as they stood before the start
    // row (a rewind reads the start row again).
    StepDates Dates, BeforeStartDates;
};
