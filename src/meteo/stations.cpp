// stationfile: reading one station file line by line.
#include "meteo/stations.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/modobj.h"
#include "frame/valuecheck.h"
#include "meteo/startsearch.h"

namespace {

// Header lines before the data: four described lines and one free line.
constexpr int kHeaderLines = 4;
constexpr int kFirstValueLine = 2;
// What the numbers of header lines 2, 3 and 4 are.
constexpr const char* kHeaderValueNames[] = {"altitude", "x", "y"};

// A number written with a decimal comma ("453,5"): read with a point in its
// place it is a number.
bool HasDecimalComma(const std::string& item, std::string& pointed) {
    const size_t comma = item.find(',');
    if (comma == std::string::npos) return false;
    pointed = item;
    pointed[comma] = '.';
    double v = 0.0;
    return ParseNumberWord(pointed, v);
}
}  // namespace

bool ReadValueTextLine(FILE* file, std::string& line) {
    while (ReadTextLine(file, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos) return true;
    return false;
}

bool ReadTextLine(FILE* file, std::string& line, bool* nulByte) {
    line.clear();
    if (nulByte) *nulByte = false;
    bool any = false;
    // One character at a time: fgets cannot tell a NUL byte from the end of
    // its text, and a line of NUL bytes would come back empty forever.
    for (int c = getc_unlocked(file); c != EOF; c = getc_unlocked(file)) {
        any = true;
        if (c == '\n') break;
        if (c == '\0') {
            if (nulByte) *nulByte = true;
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

std::vector<std::string> SplitItems(const std::string& line) {
    std::vector<std::string> items;
    size_t pos = 0;
    const char* separators = " \t\r";
    while (pos < line.size()) {
        const size_t start = line.find_first_not_of(separators, pos);
        if (start == std::string::npos) break;
        size_t end = line.find_first_of(separators, start);
        if (end == std::string::npos) end = line.size();
        items.push_back(line.substr(start, end - start));
        pos = end;
    }
    return items;
}

bool ParseDouble(const std::string& item, double& value) { return ParseNumberWord(item, value); }

long stationfile::BlockRowsFor(long n) {
    const long rows = kStationBlockBytes / (8 * (n + 1) + kStationRowDateBytes);
    return rows < 1 ? 1 : rows;
}

stationfile::stationfile(cDiagStream* d, const char* inputName, const char* fileName,
                         int additionalColumns, double stationNodata)
    : FileName(fileName),
      InputName(inputName),
      AdditionalColumns(additionalColumns),
      StationNodata(stationNodata),
      diag(d) {}

void stationfile::Fail(int code, const std::string& message) {
    *diag << message.c_str() << "[end-entry]";
    throw code;
}

ValueSource stationfile::RowSource(long lineNumber) const {
    return {"station file " + FileName + ", line " + std::to_string(lineNumber), kStationFileError};
}

void stationfile::CheckRowDate(const int64_t* date, long lineNumber) {
    const std::string fault = Dates.Next({date[0], date[1], date[2], date[3]});
    if (!fault.empty()) RowError(lineNumber, fault);
}

void stationfile::RowError(long lineNumber, const std::string& what) {
    Fail(kStationFileError, "FATAL: error reading station file " + FileName + ", line " +
                                std::to_string(lineNumber) + ": " + what);
}

FILE* stationfile::Open(const char* openMessage) {
    std::string failure;
    FILE* file = OpenInputFile(FileName.c_str(), "r", failure);
    if (file == nullptr) Fail(kStationFileError, openMessage + failure);
    return file;
}

void stationfile::Close(FILE* file) {
    if (std::fclose(file) != 0) Fail(kStationCloseError, "FATAL: error closing " + FileName);
}

bool stationfile::ReadLine(FILE* file, std::string& line, long lineNumber) {
    bool nulByte = false;
    const bool read = ReadTextLine(file, line, &nulByte);
    if (nulByte) RowError(lineNumber, "the line holds a NUL byte (this is not a text file)");
    return read;
}

std::vector<double> stationfile::HeaderNumbers(const std::string& line, long lineNumber) {
    const std::vector<std::string> items = SplitItems(line);
    const size_t labels = kStationDateColumns + static_cast<size_t>(AdditionalColumns);
    if (items.size() < labels) {
        RowError(lineNumber, "expected " + std::to_string(labels) +
                                 " labels before the station values, found " +
                                 std::to_string(items.size()) + " items");
    }
    // 1. The numbers after the labels, up to the first item that is not one.
    std::vector<double> numbers;
    size_t k = labels;
    double v = 0.0;
    for (; k < items.size() && ParseDouble(items[k], v); ++k) {
        if (!std::isfinite(v)) {
            RowError(lineNumber, "value " + std::to_string(k - labels + 1) + " \"" + items[k] +
                                     "\" is not a finite number");
        }
        numbers.push_back(v);
    }
    // 2. A decimal comma would end the stations there (or leave none): it is
    //    named as such.
    std::string pointed;
    if (k < items.size() && HasDecimalComma(items[k], pointed)) {
        const std::string what = std::string(kHeaderValueNames[lineNumber - kFirstValueLine]) +
                                 " of station " + std::to_string(k - labels + 1);
        RefuseValue(diag, RowSource(lineNumber), what, QuotedWord(items[k]),
                    "which is not a number: the decimal separator is a point (" + pointed + ")");
    }
    // 3. Words may follow the values, but no further number: a word among
    //    the values would silently cut the stations off.
    for (size_t j = k + 1; j < items.size(); ++j) {
        if (ParseDouble(items[j], v)) {
            RowError(lineNumber, "\"" + items[k] + "\" stands among the station values");
        }
    }
    return numbers;
}

void stationfile::ReadHeaderLines(FILE* file, long& lineNumber, bool fill) {
    std::string line;
    for (int l = 1; l <= kHeaderLines; ++l) {
        if (!ReadLine(file, line, l)) {
            RowError(l, "the file ends within its header");
        }
        lineNumber = l;
        if (!fill || l < kFirstValueLine) continue;
        const std::vector<double> numbers = HeaderNumbers(line, l);
        if (l == kFirstValueLine) {
            // The station count: the altitudes after the labels.
            if (numbers.empty()) {
                RowError(l, "the line holds no station (no number after its " +
                                std::to_string(kStationDateColumns + AdditionalColumns) +
                                " labels)");
            }
            StationCount = static_cast<int>(numbers.size());
            const size_t size = StationCount + 1;
            StationAltitude.assign(size, 0.0);
            StationX.assign(size, 0.0);
            StationY.assign(size, 0.0);
            StationRadius.assign(size, 0.0);
            StationValues.assign(size, InvalidMarker());
            std::copy(numbers.begin(), numbers.end(), StationAltitude.begin() + 1);
            continue;
        }
        // The x and y coordinates: one per station of line 2.
        if (numbers.size() != static_cast<size_t>(StationCount)) {
            RowError(l, "expected " + std::to_string(StationCount) +
                            " values (one per station of line 2), found " +
                            std::to_string(numbers.size()));
        }
        std::vector<double>& out = l == kFirstValueLine + 1 ? StationX : StationY;
        std::copy(numbers.begin(), numbers.end(), out.begin() + 1);
    }
}

void stationfile::ReadDescription() {
    *diag << "reading station description for " << InputName.c_str() << " from " << FileName.c_str()
          << " ...";
    FILE* file = Open("FATAL: \nerror opening ");
    long lineNumber = 0;
    try {
        ReadHeaderLines(file, lineNumber, true);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    *diag << " (" << StationCount << ") Stationen "
          << "[end-entry]";
    Close(file);
}

bool stationfile::ParseRowDate(const std::vector<std::string>& items, long lineNumber,
                               int64_t* date) {
    if (items.empty()) return false;
    if (items.size() < static_cast<size_t>(kStationDateColumns)) {
        RowError(lineNumber, "a row needs year, month, day and hour");
    }
    for (int c = 0; c < kStationDateColumns; ++c) {
        date[c] = IntegerOfWord(diag, RowSource(lineNumber), kDateItemNames[c], items[c],
                                IntegerRange::Between(-kLargestDateItem, kLargestDateItem));
    }
    return true;
}

void stationfile::ParseRowValues(const std::vector<std::string>& items, long lineNumber,
                                 double* values) {
    const size_t first = kStationDateColumns + AdditionalColumns;
    if (items.size() < first + StationCount) {
        RowError(lineNumber, "expected " + std::to_string(StationCount) + " values after " +
                                 std::to_string(first) + " leading items, found " +
                                 std::to_string(items.size() > first ? items.size() - first : 0));
    }
    for (int k = 1; k <= StationCount; ++k) {
        double v = 0.0;
        if (!ParseNumberWord(items[first + k - 1], v))
            RefuseWord(diag, RowSource(lineNumber), "value " + std::to_string(k),
                       items[first + k - 1], false);
        // NaN and the infinities are no measurement; a missing one is written
        // as the nodata value, which the range below turns into the marker.
        if (!std::isfinite(v)) {
            RowError(lineNumber, "value " + std::to_string(k) + " \"" + items[first + k - 1] +
                                     "\" is not a finite number");
        }
        if (!(v >= -StationNodata && v <= StationNodata)) v = InvalidMarker();
        values[k] = v;
    }
    // Words may follow the values (a comment), but no further number: a
    // quality flag after each value, or a station added to the rows but not
    // to the header, would shift or drop stations without a word.
    size_t found = StationCount;
    double v = 0.0;
    while (first + found < items.size() && ParseNumberWord(items[first + found], v)) ++found;
    if (found > static_cast<size_t>(StationCount)) {
        RowError(lineNumber, "expected " + std::to_string(StationCount) + " values after " +
                                 std::to_string(first) + " leading items, found " +
                                 std::to_string(found) + " (one per station of header line 2)");
    }
}

bool stationfile::ParseRow(const std::string& line, long lineNumber, int64_t* date, double* values,
                           bool datesOnly) {
    const std::vector<std::string> items = SplitItems(line);
    if (!ParseRowDate(items, lineNumber, date)) return false;
    if (datesOnly || IsEndMarker(date)) return true;
    ParseRowValues(items, lineNumber, values);
    return true;
}

bool stationfile::RowOfDate(const std::string& line, const CalendarDate& date) const {
    // quietly: a free header line need not be a row at all
    const std::vector<std::string> items = SplitItems(line);
    if (items.size() < static_cast<size_t>(kStationDateColumns)) return false;
    int64_t rowDate[kStationDateColumns];
    for (int c = 0; c < kStationDateColumns; ++c) {
        char* end = nullptr;
        rowDate[c] = std::strtoll(items[c].c_str(), &end, 10);
        if (end == items[c].c_str() || *end != '\0') return false;
    }
    if (rowDate[0] < kTwoDigitYearLimit) rowDate[0] += kCenturyOffset;
    return rowDate[0] == date.year && rowDate[1] == date.month && rowDate[2] == date.day &&
           rowDate[3] == date.hour;
}

void stationfile::FindStart(int64_t hour, int64_t day, int64_t month, int64_t year,
                            const CalendarDate& last) {
    // The dates are checked from the start row to the row of the last date.
    Dates.HoldFor({year, month, day, hour}, last);
    *diag << "looking for starting date " << DateText(day, month, year).c_str() << " for "
          << InputName.c_str() << " in " << FileName.c_str();
    FILE* file = Open("FATAL: \nerror opening file ");
    bool found = false;
    // the fifth header line, for the message of a missing start row
    std::string freeLine;
    try {
        // Header lines 1..4 and the free line 5.
        std::string line;
        long lineNumber = 0;
        for (int l = 1; l <= kHeaderLines + 1; ++l) {
            if (!ReadLine(file, line, l)) break;
            lineNumber = l;
        }
        if (lineNumber == kHeaderLines + 1) freeLine = line;
        StationValues.assign(StationCount + 1, InvalidMarker());
        // The start position is that of the start row itself, not of the
        // empty lines in front of it, so that it agrees with the row's line number.
        int64_t date[kStationDateColumns];
        long rowStart = 0, searchRowPos = 0;
        StepDates beforeRow;
        found = SearchStartRow(
            file, diag, hour, day, month, year,
            [&](int64_t* rowDate) {
                while (true) {
                    rowStart = std::ftell(file);
                    if (!ReadLine(file, line, lineNumber + 1)) return false;
                    ++lineNumber;
                    if (!ParseRow(line, lineNumber, rowDate, nullptr, true)) continue;
                    if (IsEndMarker(rowDate)) return false;
                    if (rowDate[0] < kTwoDigitYearLimit) rowDate[0] += kCenturyOffset;
                    beforeRow = Dates;
                    CheckRowDate(rowDate, lineNumber);
                    return true;
                }
            },
            searchRowPos, StationReadPos);
        if (found) {
            ParseRow(line, lineNumber, date, StationValues.data(), false);
            StationRowPos = rowStart;
            RowLineNumber = lineNumber;
            BeforeStartDates = beforeRow;
            ReadLineNumber = lineNumber;
        }
    } catch (...) {
        std::fclose(file);
        throw;
    }
    if (!found) {
        std::fclose(file);
        *diag << "[end-entry]";
        std::string text = StartDateMissingText(FileName, hour, day, month, year);
        if (RowOfDate(freeLine, {year, month, day, hour}))
            text += "\nline " + std::to_string(kHeaderLines + 1) +
                    " holds that row, but line " + std::to_string(kHeaderLines + 1) +
                    " is the fifth header line of a station file (free text after the line of "
                    "the y coordinates), which is never read as data: the file lacks that "
                    "header line; add one before the first row";
        Fail(kStartDateMissing, text);
    }
    AllValuesEqual = 0;
    *diag << "[end-entry]";
    Close(file);

    FileHour = StartHour = hour;
    FileDay = StartDay = day;
    FileMonth = StartMonth = month;
    FileYear = StartYear = year;
    StationStartPos = StationRowPos;
    StartLineNumber = RowLineNumber - 1;
    StationBlockRows = BlockRowsFor(StationCount);
    BlockDates.assign(static_cast<size_t>(StationBlockRows) * kStationDateColumns, 0);
    BlockValues.assign(static_cast<size_t>(StationBlockRows) * (StationCount + 1), 0.0);
    StationBlockFilled = 0;
    StationBlockNext = 1;
}

void stationfile::FillBlock(int64_t stopKey) {
    StationBlockFilled = 0;
    StationBlockNext = 1;
    // Nothing is read past the row of the stop date.
    if (StopRowRead) {
        EndOfData = true;
        return;
    }
    FILE* file = Open("FATAL: \nerror opening file ");
    try {
        if (std::fseek(file, StationReadPos, SEEK_SET) != 0) {
            RowError(ReadLineNumber + 1, "cannot position the file");
        }
        std::string line;
        const size_t width = StationCount + 1;
        while (StationBlockFilled < StationBlockRows) {
            if (!ReadLine(file, line, ReadLineNumber + 1)) break;
            ++ReadLineNumber;
            int64_t* date = &BlockDates[StationBlockFilled * kStationDateColumns];
            double* values = &BlockValues[StationBlockFilled * width];
            // 1. The date: a blank line is read over, an end marker ends the data.
            const std::vector<std::string> items = SplitItems(line);
            if (!ParseRowDate(items, ReadLineNumber, date)) continue;
            if (IsEndMarker(date)) {
                ++StationBlockFilled;
                break;
            }
            const int64_t year = date[0] < kTwoDigitYearLimit ? date[0] + kCenturyOffset : date[0];
            const int64_t dated[kStationDateColumns] = {year, date[1], date[2], date[3]};
            CheckRowDate(dated, ReadLineNumber);
            // 2. The values of a row of the period.
            ParseRowValues(items, ReadLineNumber, values);
            ++StationBlockFilled;
            // 3. The row of the stop date is the last one the run takes: the
            //    rows after it may hold anything, a cut-off line too.
            if (DateKey(year, date[1], date[2], date[3]) >= stopKey) {
                StopRowRead = true;
                break;
            }
        }
        StationReadPos = std::ftell(file);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    if (StationBlockFilled == 0) EndOfData = true;
    Close(file);
}

int64_t stationfile::CurrentKey() const { return DateKey(FileYear, FileMonth, FileDay, FileHour); }

void stationfile::SetAllValuesEqual() {
    bool any = false;
    double lowest = 0.0, highest = 0.0;
    for (int k = 1; k <= StationCount; ++k) {
        const double v = StationValues[k];
        if (!IsValid(v)) continue;
        if (!any || v < lowest) lowest = v;
        if (!any || v > highest) highest = v;
        any = true;
    }
    AllValuesEqual = (!any || lowest == highest) ? 1 : 0;
}

void stationfile::NextRow(int64_t stopKey) {
    if (EndOfData) return;
    // 1. The row of the stop date was the last one.
    if (CurrentKey() >= stopKey) {
        EndOfData = true;
        return;
    }
    // 2. Read ahead when the block is used up.
    if (StationBlockNext > StationBlockFilled) FillBlock(stopKey);
    const int64_t* date = &BlockDates[(StationBlockNext - 1) * kStationDateColumns];
    if (EndOfData || IsEndMarker(date)) {
        // 3. The data end before the stop date.
        EndOfData = true;
        ReportEarlyEnd();
        return;
    }
    // 4. Date and values of the row.
    FileYear = date[0] < kTwoDigitYearLimit ? date[0] + kCenturyOffset : date[0];
    FileMonth = date[1];
    FileDay = date[2];
    FileHour = date[3];
    const size_t width = StationCount + 1;
    const double* values = &BlockValues[(StationBlockNext - 1) * width];
    for (int k = 1; k <= StationCount; ++k) StationValues[k] = values[k];
    SetAllValuesEqual();
    ++StationBlockNext;
}

void stationfile::ReportEarlyEnd() {
    ::ReportEarlyEnd(diag, EarlyEndReported, InputName, FileName, FileHour, FileDay, FileMonth,
                     FileYear);
}

bool stationfile::EndsEarlyAfterCurrentRow(int64_t stopKey) {
    if (EndOfData || CurrentKey() >= stopKey) return false;
    // Read ahead when the block is used up.  An empty refill marks the end of
    // the data; that mark is taken back so that NextRow, which refills
    // again, ends the data itself.
    if (StationBlockNext > StationBlockFilled) {
        FillBlock(stopKey);
        const bool nothingLeft = EndOfData;
        EndOfData = false;
        if (nothingLeft) {
            ReportEarlyEnd();
            return true;
        }
    }
    const int64_t* date = &BlockDates[(StationBlockNext - 1) * kStationDateColumns];
    if (!IsEndMarker(date)) return false;
    ReportEarlyEnd();
    return true;
}

void stationfile::Rewind() {
    EndOfData = false;
    Dates = BeforeStartDates;
    EarlyEndReported = false;
    StopRowRead = false;
    StationReadPos = StationStartPos;
    ReadLineNumber = StartLineNumber;
    StationBlockFilled = 0;
    StationBlockNext = 1;
    FileHour = StartHour;
    FileDay = StartDay;
    FileMonth = StartMonth;
    FileYear = StartYear;
}
