// regressionfile: reading the regression file of an input.
#include "meteo/regrfile.h"

#include <cmath>
#include <cstring>

#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/modobj.h"
#include "frame/valuecheck.h"
#include "meteo/startsearch.h"
#include "meteo/stations.h"

namespace {

// Bytes that decide the form, and the positions of "jr" and "mo" in them.
constexpr size_t kFormProbe = 5;
constexpr int kRegressionCenturyOffset = 1900;
constexpr int kDateItems = 4;

int64_t WithCentury(int64_t year) {
    return year <= kRegressionCenturyLimit ? year + kRegressionCenturyOffset : year;
}

}  // namespace

regressionfile::regressionfile(cDiagStream* d, const char* inputName, const char* fileName)
    : FileName(fileName), InputName(inputName), diag(d) {}

void regressionfile::Fail(int code, const std::string& message) {
    *diag << message.c_str() << "[end-entry]";
    throw code;
}

FILE* regressionfile::Open(const std::string& openMessage) {
    std::string failure;
    FILE* file = OpenInputFile(FileName.c_str(), IsText ? "r" : "rb", failure);
    if (file == nullptr) Fail(kStationFileError, openMessage + failure);
    return file;
}

void regressionfile::Close(FILE* file) {
    if (std::fclose(file) != 0) Fail(kStationCloseError, "FATAL: error closing " + FileName);
}

void regressionfile::CheckRowDate(const int64_t* date, const std::string& where) {
    const std::string fault = Dates.Next({WithCentury(date[0]), date[1], date[2], date[3]});
    if (!fault.empty())
        Fail(kStationFileError,
             "FATAL: error reading regression file " + FileName + ", " + where + ": " + fault);
}

bool regressionfile::ReadRow(FILE* file, long& lineNumber, Row& row) {
    if (!IsText) {
        unsigned char bytes[kRegressionBinaryRow];
        if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
        std::memcpy(row.date, bytes, sizeof row.date);
        std::memcpy(row.c, bytes + sizeof row.date, sizeof row.c);
        // 1. a binary record: the same tests as a text row, named by the
        //    record's number
        const long record = std::ftell(file) / static_cast<long>(kRegressionBinaryRow);
        for (int i = 0; i < kDateItems; ++i)
            if (row.date[i] > kLargestDateItem || row.date[i] < -kLargestDateItem)
                Fail(kStationFileError,
                     "FATAL: error reading regression file " + FileName + ", record " +
                         std::to_string(record) + ": date item " + std::to_string(row.date[i]) +
                         " is not an integer between -" + std::to_string(kLargestDateItem) +
                         " and " + std::to_string(kLargestDateItem));
        if (IsEndMarker(row.date)) return true;
        CheckRowDate(row.date, "record " + std::to_string(record));
        for (int i = 0; i < kRegressionCoefficients; ++i)
            if (!std::isfinite(row.c[i]))
                Fail(kStationFileError, "FATAL: error reading regression file " + FileName +
                                            ", record " + std::to_string(record) +
                                            ": coefficient " + std::to_string(i + 1) + " is " +
                                            ValueText(row.c[i]) + ", not a finite number");
        return true;
    }
    std::string line;
    while (ReadTextLine(file, line)) {
        ++lineNumber;
        const std::vector<std::string> items = SplitItems(line);
        if (items.empty()) continue;
        // A malformed row ends the run with the file and line.
        auto malformed = [&](const std::string& what) {
            Fail(kStationFileError, "FATAL: error reading regression file " + FileName + ", line " +
                                        std::to_string(lineNumber) + ": " + what);
        };
        if (items.size() < static_cast<size_t>(kDateItems)) {
            malformed("a row needs year, month, day and hour");
        }
        const ValueSource source{"regression file " + FileName + ", line " +
                                     std::to_string(lineNumber),
                                 kStationFileError};
        for (int i = 0; i < kDateItems; ++i) {
            row.date[i] = IntegerOfWord(diag, source, kDateItemNames[i], items[i],
                                        IntegerRange::Between(-kLargestDateItem, kLargestDateItem));
        }
        if (IsEndMarker(row.date)) {
            for (double& c : row.c) c = 0.0;
            return true;
        }
        CheckRowDate(row.date, "line " + std::to_string(lineNumber));
        if (items.size() < static_cast<size_t>(kDateItems + kRegressionCoefficients)) {
            malformed("expected " + std::to_string(kRegressionCoefficients) +
                      " coefficients after the date, found " +
                      std::to_string(items.size() - kDateItems));
        }
        for (int i = 0; i < kRegressionCoefficients; ++i) {
            row.c[i] = NumberOfWord(diag, source, "coefficient " + std::to_string(i + 1),
                                    items[kDateItems + i]);
            if (!std::isfinite(row.c[i])) {
                malformed("coefficient " + std::to_string(i + 1) + " \"" +
                          items[kDateItems + i] + "\" is not a finite number");
            }
        }
        return true;
    }
    return false;
}

void regressionfile::FindStart(int64_t hour, int64_t day, int64_t month, int64_t year,
                               const CalendarDate& last) {
    // The dates are checked from the start row to the row of the last date.
    Dates.HoldFor({year, month, day, hour}, last);
    // 1. Progress message.
    *diag << "looking for starting date " << DateText(day, month, year).c_str() << " for "
          << InputName.c_str() << " in " << FileName.c_str() << "[end-entry]";

    // 2.-3. Open and decide the form from the first five bytes.
    IsText = false;
    FILE* file = Open("FATAL: \nerror opening file ");
    bool found = false;
    try {
        // (a text file may start with a byte-order mark; a binary one is read
        // from its first byte)
        SkipByteOrderMark(file);
        char probe[kFormProbe] = {0};
        const size_t got = std::fread(probe, 1, sizeof probe, file);
        IsText = got == kFormProbe && probe[0] == 'j' && probe[1] == 'r' && probe[3] == 'm' &&
                 probe[4] == 'o';
        long lineNumber = 0;
        if (IsText) {
            // The rest of the header line.
            std::string rest;
            ReadTextLine(file, rest);
            lineNumber = 1;
        } else {
            std::rewind(file);
        }

        // 4. Rows until the start date.
        Row row;
        StepDates beforeRow;
        found = SearchStartRow(
            file, diag, hour, day, month, year,
            [&](int64_t* date) {
                beforeRow = Dates;
                if (!ReadRow(file, lineNumber, row) || IsEndMarker(row.date)) return false;
                date[0] = WithCentury(row.date[0]);
                for (int i = 1; i < kDateItems; ++i) date[i] = row.date[i];
                return true;
            },
            RowPos, ReadPos);
        if (found) {
            std::memcpy(Coefficients, row.c, sizeof Coefficients);
            BeforeStartDates = beforeRow;
            StartLineNumber = lineNumber - 1;
            ReadLineNumber = lineNumber;
        }
    } catch (...) {
        std::fclose(file);
        throw;
    }

    // 5. The start date must be there.
    *diag << "[end-entry]";
    if (!found) {
        std::fclose(file);
        Fail(kStartDateMissing, "FATAL: \nEOF reached: " + FileName + ", date " +
                                    DateText(day, month, year) + ", " + std::to_string(hour) +
                                    ". h not found!");
    }

    // 6. Close; the block is used up.
    Close(file);
    Hour = hour;
    Day = day;
    Month = month;
    Year = year;
    StartPos = RowPos;
    Block.assign(kRegressionBlockRows, Row());
    BlockFilled = kRegressionBlockRows;
    BlockNext = kRegressionBlockRows + 1;
    EndOfData = false;
}

void regressionfile::FillBlock(int64_t stopKey) {
    BlockFilled = 0;
    BlockNext = 1;
    // Nothing is read past the row of the stop date.
    if (StopRowRead) {
        EndOfData = true;
        return;
    }
    // 1. Open at the read position.
    FILE* file = Open(IsText ? "FATAL: \nerror opening file "
                             : "FATAL: error opening regression file in binary mode ");
    try {
        if (std::fseek(file, ReadPos, SEEK_SET) != 0) {
            Fail(kStationFileError, "FATAL: error positioning regression file " + FileName);
        }
        // 2. Rows until the block is full, the file ends or the row of the
        //    stop date is read: the rows after it may hold anything.
        while (BlockFilled < kRegressionBlockRows &&
               ReadRow(file, ReadLineNumber, Block[BlockFilled])) {
            const int64_t* date = Block[BlockFilled].date;
            ++BlockFilled;
            if (IsEndMarker(date)) break;
            if (DateKey(WithCentury(date[0]), date[1], date[2], date[3]) >= stopKey) {
                StopRowRead = true;
                break;
            }
        }
        // 4. Where the next block starts.
        ReadPos = std::ftell(file);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    // 3. Nothing left: the data end.
    if (BlockFilled == 0) EndOfData = true;
    Close(file);
}

void regressionfile::NextRow(bool checkStop, int64_t stopKey) {
    // 1. The row of the stop date was the last one.
    if (checkStop && !Rewound && DateKey(Year, Month, Day, Hour) >= stopKey) {
        EndOfData = true;
        return;
    }
    // 2. Read ahead when the block is used up.
    if (EndOfData) return;
    if (BlockNext > BlockFilled) FillBlock(stopKey);
    if (EndOfData) return;
    // 3. An all-zero date ends the data; the date stays that of the last row.
    const Row& row = Block[BlockNext - 1];
    if (IsEndMarker(row.date)) {
        EndOfData = true;
        return;
    }
    // 4. Date and coefficients.
    Year = WithCentury(row.date[0]);
    Month = row.date[1];
    Day = row.date[2];
    Hour = row.date[3];
    std::memcpy(Coefficients, row.c, sizeof Coefficients);
    ++BlockNext;
    Rewound = false;
}

bool regressionfile::EndsEarlyAfterCurrentRow(int64_t stopKey) {
    if (EndOfData || DateKey(Year, Month, Day, Hour) >= stopKey) return false;
    // Read ahead when the block is used up.  An empty refill marks the end of
    // the data; that mark is taken back so that NextRow, which refills
    // again, ends the data itself.
    if (BlockNext > BlockFilled) {
        FillBlock(stopKey);
        const bool nothingLeft = EndOfData;
        EndOfData = false;
        if (nothingLeft) {
            ReportEarlyEnd(diag, EarlyEndReported, InputName, FileName, Hour, Day, Month, Year);
            return true;
        }
    }
    if (!IsEndMarker(Block[BlockNext - 1].date)) return false;
    ReportEarlyEnd(diag, EarlyEndReported, InputName, FileName, Hour, Day, Month, Year);
    return true;
}

void regressionfile::Rewind() {
    EndOfData = false;
    EarlyEndReported = false;
    StopRowRead = false;
    Dates = BeforeStartDates;
    ReadPos = StartPos;
    ReadLineNumber = StartLineNumber;
    BlockFilled = 0;
    BlockNext = 1;
    Rewound = true;
}
