#include "routing/tsfile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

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

// True when every date field fits the 32 bits the callers compare.
bool DateFits(const long long (&date)[kDateFields]) {
    for (long long field : date)
        if (field < INT32_MIN || field > INT32_MAX) return false;
    return true;
}

// Number of numbers in a text (the value columns of a row).
int32_t CountNumbers(const std::string& text) {
    int32_t count = 0;
    const char* p = text.c_str();
    for (;;) {
        char* end = nullptr;
        std::strtod(p, &end);
        if (end == p) break;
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
        row& r = block[rowsInBlock];
        long long date[kDateFields];
        bool complete = std::fscanf(file.get(), "%lld%lld%lld%lld", &date[0], &date[1], &date[2],
                                    &date[3]) == kDateFields &&
                        DateFits(date);
        for (int32_t k = 0; complete && k < columnCount; k++)
            complete = std::fscanf(file.get(), "%lf", &r.values[k]) == 1;
        if (!complete) {
            status = kTableFormatError;
            break;
        }
        if (checkDiag) {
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
