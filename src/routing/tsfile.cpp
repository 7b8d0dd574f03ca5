#include "routing/tsfile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/valuecheck.h"

namespace {

// Value returned for a column outside the table.
constexpr double kMissingColumnValue = -9999.0;

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Fields of the date in front of a row's values.
constexpr int32_t kDateFields = 4;
constexpr const char* kDateFieldNames[kDateFields] = {"the year", "the month", "the day",
                                                      "the hour"};
// The callers read a year below this as one of the 1900s.
constexpr int64_t kTableShortYearLimit = 1000;
constexpr int64_t kTableShortYearBase = 1900;

// The line of the file on which the byte at position begins (counted from 1).
long LineAt(std::FILE* file, long position) {
    if (std::fseek(file, 0, SEEK_SET) != 0) return 0;
    long line = 1;
    for (long p = 0; p < position; ++p) {
        const int c = std::fgetc(file);
        if (c == EOF) break;
        if (c == '\n') ++line;
    }
    return line;
}

// Number of number words at the start of a text (the value columns of a
// row), up to the first word that is not one.
int32_t CountNumbers(const std::string& text) {
    int32_t count = 0;
    size_t p = 0;
    for (;;) {
        p = text.find_first_not_of(" \t\r", p);
        if (p == std::string::npos) break;
        size_t end = text.find_first_of(" \t\r", p);
        if (end == std::string::npos) end = text.size();
        double value = 0;
        if (!ParseNumberWord(text.substr(p, end - p), value)) break;
        count++;
        p = end;
    }
    return count;
}

}  // namespace

cTimeSeriesFile::cTimeSeriesFile(const char* name, int64_t bytes) { OpenTable(name, bytes); }

int32_t cTimeSeriesFile::OpenTable(const char* name, int64_t bytes) {
    if (status != kTableNotOpened) return 0;

    // 1. keep name and size; open the file (binary: positions are byte offsets)
    fileName = name ? name : "";
    bufferBytes = bytes;
    FileHandle file(OpenInputFile(fileName.c_str(), "rb", openFailure));
    if (!file) {
        status = kTableCannotOpen;
        return status;
    }
    // A byte-order mark would make a first data row look like a header line.
    SkipByteOrderMark(file.get());

    // 2. header lines: everything up to the first line that starts with a digit
    int32_t headerLines = 0;
    int c = std::fgetc(file.get());
    if (c != EOF && !IsDigit(c)) {
        for (;;) {
            if (c == EOF) {
                status = kTableFormatError;
                return status;
            }
            if (c == '\n') {
                headerLines++;
                const int next = std::fgetc(file.get());
                if (next != EOF && IsDigit(next)) {
                    c = next;
                    break;
                }
                c = next;
                continue;
            }
            c = std::fgetc(file.get());
        }
    }
    if (c == EOF) {
        // a file without any data row
        status = kTableFormatError;
        return status;
    }
    std::ungetc(c, file.get());

    // 3. the data start
    const long start = std::ftell(file.get());
    if (start < 0) throw kCodeTablePosition;
    dataStart = start;

    // 4. the first data row: four date fields, then its value columns
    long long date[kDateFields];
    if (std::fscanf(file.get(), "%lld%lld%lld%lld", &date[0], &date[1], &date[2], &date[3]) !=
        kDateFields)
        throw kCodeTableRowCopy;
    std::string rest;
    for (int ch = std::fgetc(file.get()); ch != EOF && ch != '\n'; ch = std::fgetc(file.get()))
        rest.push_back(static_cast<char>(ch));
    if (std::ferror(file.get())) throw kCodeTableRowCopy;
    columnCount = CountNumbers(rest);

    // 5. file length, block size (at least one row however wide the table)
    if (std::fseek(file.get(), 0, SEEK_END) != 0) throw kCodeTablePosition;
    const long length = std::ftell(file.get());
    if (length < 0) throw kCodeTablePosition;
    fileLength = length;
    file.reset();
    rowCapacity = bufferBytes / (8 * static_cast<int64_t>(columnCount) + kTableRowOverheadBytes);
    if (rowCapacity < 1) rowCapacity = 1;
    block.assign(static_cast<size_t>(rowCapacity), row{});
    for (row& r : block) r.values.assign(static_cast<size_t>(columnCount), 0.0);
    status = kTableMoreRows;
    FillBuffer();
    return headerLines;
}

void cTimeSeriesFile::FillBuffer() {
    // 1. reopen at the data start
    rowsInBlock = 0;
    cursor = 0;
    FileHandle file(std::fopen(fileName.c_str(), "rb"));
    if (!file || std::fseek(file.get(), static_cast<long>(dataStart), SEEK_SET) != 0) {
        status = kTableFormatError;
        return;
    }

    // 2. rows while the block has room and the file has more than its tail
    bool ended = false;
    while (rowsInBlock < rowCapacity) {
        const long position = std::ftell(file.get());
        if (position < 0 || fileLength - position < kTableTailBytes) {
            ended = true;
            break;
        }
        // The line of the row's first word, for messages.
        int ch = std::fgetc(file.get());
        while (ch != EOF && std::isspace(ch)) ch = std::fgetc(file.get());
        if (ch != EOF) std::ungetc(ch, file.get());
        const long rowStart = std::ftell(file.get());
        row& r = block[rowsInBlock];
        // Each field is one word that must be a number to its end; a date
        // field fits the 32 bits the callers compare.
        int64_t date[kDateFields] = {0, 0, 0, 0};
        std::string word;
        int32_t field = 0;
        for (; field < kDateFields + columnCount; field++) {
            word.clear();
            if (!ScanFileWord(file.get(), word)) break;
            bool parsed = false;
            if (field < kDateFields) {
                bool overflow = false;
                parsed = ParseIntegerWord(word, date[field], overflow) && !overflow &&
                         date[field] >= INT32_MIN && date[field] <= INT32_MAX;
            } else {
                parsed = ParseNumberWord(word, r.values[field - kDateFields]);
            }
            if (!parsed) break;
        }
        const bool complete = field == kDateFields + columnCount;
        if (!complete) {
            status = kTableFormatError;
            if (checkDiag && !word.empty()) {
                const ValueSource source{"dated table " + fileName + ", line " +
                                             std::to_string(LineAt(file.get(), rowStart)),
                                         checkCode};
                if (field < kDateFields)
                    IntegerOfWord(checkDiag, source, kDateFieldNames[field], word,
                                  IntegerRange::Int32());
                else
                    NumberOfWord(checkDiag, source, "column " + std::to_string(field + 1), word);
            }
            break;
        }
        // A real date after the row before.
        const int64_t year =
            date[0] < kTableShortYearLimit ? date[0] + kTableShortYearBase : date[0];
        const std::string fault = dates.Next({year, date[1], date[2], date[3]});
        if (!fault.empty()) {
            status = kTableFormatError;
            if (checkDiag) {
                *checkDiag << ("FATAL: error reading dated table " + fileName + ", line " +
                               std::to_string(LineAt(file.get(), rowStart)) + ": " + fault)
                                  .c_str()
                           << "[end-entry]";
                throw checkCode;
            }
            break;
        }
        if (checkFinite) {
            for (int32_t k = 0; k < columnCount; k++) {
                if (std::isfinite(r.values[k])) continue;
                const std::string where = "dated table " + fileName + ", row " +
                                          std::to_string(date[0]) + "." + std::to_string(date[1]) +
                                          "." + std::to_string(date[2]) + ", " +
                                          std::to_string(date[3]) + ". h";
                CheckValue(checkDiag, {where, checkCode},
                           "column " + std::to_string(k + kDateFields + 1), r.values[k],
                           ValueRange::Finite());
            }
        }
        r.year = date[0];
        r.month = date[1];
        r.day = date[2];
        r.hour = date[3];
        rowsInBlock++;
    }

    // 3. status, and where the next block starts
    if (status != kTableFormatError) status = ended ? kTableLastBlock : kTableMoreRows;
    const long position = std::ftell(file.get());
    if (position >= 0) dataStart = position;
}

void cTimeSeriesFile::NextRow() {
    if (rowsInBlock > 0 && cursor < rowsInBlock - 1) {
        cursor++;
        return;
    }
    if (status == kTableMoreRows) {
        // The next block may turn out empty (a table whose rows fill whole
        // blocks): then the last row stays current and the table has ended.
        const row last = rowsInBlock > 0 && cursor >= 0 ? block[cursor] : row{};
        FillBuffer();
        if (rowsInBlock > 0) return;
        block[0] = last;
        rowsInBlock = 1;
        cursor = 0;
    }
    if (status != kTableFormatError) status = kTablePastEnd;
}

void cTimeSeriesFile::SetRow(int64_t index) {
    if (index >= -1 && index <= rowsInBlock) cursor = index;
}

void cTimeSeriesFile::MoveRow(int64_t offset) { SetRow(cursor + offset); }

void cTimeSeriesFile::Refill() {
    if (status == kTableMoreRows) FillBuffer();
}

void cTimeSeriesFile::GetRowDate(int32_t& rowYear, int32_t& rowMonth, int32_t& rowDay,
                                 int32_t& rowHour) const {
    rowYear = rowMonth = rowDay = rowHour = 0;
    if (cursor < 0 || cursor >= rowsInBlock) return;
    const row& r = block[cursor];
    rowYear = static_cast<int32_t>(r.year);
    rowMonth = static_cast<int32_t>(r.month);
    rowDay = static_cast<int32_t>(r.day);
    rowHour = static_cast<int32_t>(r.hour);
}

double cTimeSeriesFile::GetColumnValue(int32_t column) const {
    if (column < 0 || column >= columnCount || cursor < 0 || cursor >= rowsInBlock)
        return kMissingColumnValue;
    return block[cursor].values[column];
}

void cTimeSeriesFile::ClearBuffer() {
    block.clear();
    block.shrink_to_fit();
    rowsInBlock = 0;
    cursor = -1;
}
