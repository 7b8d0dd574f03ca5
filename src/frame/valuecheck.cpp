#include "frame/valuecheck.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/diagstrm.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "frame/numtext.h"

std::string ValueText(double value) {
    char text[kMaxNumberText + 1];
    text[FormatG(value, text)] = '\0';
    return text;
}

std::string RangeFault(double value, const ValueRange& range) {
    // 1. NaN and the infinities are no value of any quantity
    if (!std::isfinite(value)) return "which is not a finite number";
    // 2. the lower bound, then the upper one
    if (range.lowOpen ? !(value > range.low) : value < range.low)
        return std::string(range.lowOpen ? "which is not above " : "which is below ") +
               ValueText(range.low);
    if (range.highOpen ? !(value < range.high) : value > range.high)
        return std::string(range.highOpen ? "which is not below " : "which is above ") +
               ValueText(range.high);
    return "";
}

std::string IntegerRangeFault(int64_t value, const IntegerRange& range) {
    if (value < range.low) return "which is below " + std::to_string(range.low);
    if (value > range.high) return "which is above " + std::to_string(range.high);
    return "";
}

namespace {

// Value of a digit character in bases up to 16; 16 for no digit.
unsigned DigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

}  // namespace

bool ParseInteger(const char* text, int64_t& value, bool& overflow, const char** end, int base) {
    // 1. blanks, then an optional sign
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // 2. the base of the C rule: 0x hexadecimal, a leading 0 octal
    if (base == 0) {
        base = 10;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            base = 8;
        }
    }
    const unsigned radix = static_cast<unsigned>(base);
    if (DigitValue(*p) >= radix) return false;
    // 3. the digits, counted as a magnitude that saturates beyond 64 bits, so
    // that a long digit string never wraps round to a small valid count
    constexpr uint64_t kLimit = uint64_t(INT64_MAX) + 1;   // magnitude of INT64_MIN
    uint64_t magnitude = 0;
    overflow = false;
    for (unsigned digit; (digit = DigitValue(*p)) < radix; ++p) {
        if (magnitude > (kLimit - digit) / radix)
            overflow = true;
        else
            magnitude = magnitude * radix + digit;
    }
    // 4. the signed value; a positive 2^63 does not fit either
    if (!negative && magnitude == kLimit) overflow = true;
    if (overflow)
        value = negative ? INT64_MIN : INT64_MAX;
    else
        value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (end) *end = p;
    return true;
}

bool ScanFileInteger(FILE* file, int base, int64_t& value, bool& overflow) {
    if (std::fscanf(file, " ") != 0) return false;
    // 1. the characters of the number: sign, the 0x of a hexadecimal number
    // (base 0 only) and its digits
    std::string text;
    int c = std::getc(file);
    if (c == '+' || c == '-') {
        text.push_back(static_cast<char>(c));
        c = std::getc(file);
    }
    // Digits beyond this many make the value saturate anyway.
    constexpr size_t kMaxDigitsKept = 96;
    size_t digits = 0;
    bool hexadecimal = false;
    bool tooLong = false;
    for (; c != EOF; c = std::getc(file)) {
        const bool digit = hexadecimal ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
        const bool prefix = base == 0 && !hexadecimal && (c == 'x' || c == 'X') && digits == 1 &&
                            text.back() == '0';
        if (!digit && !prefix) break;
        if (prefix)
            hexadecimal = true;
        else
            ++digits;
        if (text.size() < kMaxDigitsKept)
            text.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
    if (c != EOF) std::ungetc(c, file);
    // 2. the value, saturated when the text was longer than kept
    if (!ParseInteger(text.c_str(), value, overflow, nullptr, base)) return false;
    if (tooLong) {
        overflow = true;
        value = text[0] == '-' ? INT64_MIN : INT64_MAX;
    }
    return true;
}


namespace {

// Skips the decimal digits at p; returns how many there were.
size_t SkipDigits(const char*& p) {
    const char* start = p;
    while (*p >= '0' && *p <= '9') ++p;
    return static_cast<size_t>(p - start);
}

bool EqualsIgnoringCase(const char* text, const char* word) {
    for (; *word; ++text, ++word)
        if (std::tolower(static_cast<unsigned char>(*text)) != *word) return false;
    return *text == '\0';
}

}  // namespace

bool ParseNumberWord(const std::string& word, double& value) {
    // 1. the form: sign, mantissa with at least one digit, optional exponent
    // (or one of the words inf, infinity, nan), and nothing behind it
    const char* p = word.c_str();
    if (*p == '+' || *p == '-') ++p;
    if (EqualsIgnoringCase(p, "inf") || EqualsIgnoringCase(p, "infinity") ||
        EqualsIgnoringCase(p, "nan")) {
        value = std::strtod(word.c_str(), nullptr);
        return true;
    }
    size_t digits = SkipDigits(p);
    if (*p == '.') {
        ++p;
        digits += SkipDigits(p);
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (SkipDigits(p) == 0) return false;
    }
    if (*p != '\0') return false;
    // 2. the value, as the C library reads it (the program keeps the C locale);
    // "-0" is the value 0 (adding +0 turns a negative zero into zero), so that
    // it is written as 0 wherever it goes
    value = std::strtod(word.c_str(), nullptr) + 0.0;
    return true;
}

bool BeginsLikeNumber(const std::string& word) {
    return !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) ||
                             std::strchr("+-.iInN", word[0]) != nullptr);
}

bool ParseIntegerWord(const std::string& word, int64_t& value, bool& overflow) {
    const char* p = word.c_str();
    if (*p == '+' || *p == '-') ++p;
    if (SkipDigits(p) == 0 || *p != '\0') return false;
    const char* end = nullptr;
    return ParseInteger(word.c_str(), value, overflow, &end, 10) && *end == '\0';
}

bool ScanFileWord(FILE* file, std::string& word) {
    word.clear();
    int c = std::getc(file);
    while (c != EOF && std::isspace(c)) c = std::getc(file);
    for (; c != EOF && !std::isspace(c); c = std::getc(file))
        if (word.size() < kMaxNumberWord) word.push_back(static_cast<char>(c));
    // The white space behind the word stays unread: a caller that keeps the
    // rest of the line as comment reads it from there.
    if (c != EOF) std::ungetc(c, file);
    return !word.empty();
}

std::string QuotedWord(const std::string& word) {
    if (word.size() <= kMaxShownWord) return "\"" + word + "\"";
    return "\"" + word.substr(0, kMaxShownWord) + "...\"";
}

void RefuseValue(cDiagStream* diag, const ValueSource& source, const std::string& what,
                 const std::string& valueText, const std::string& reason) {
    if (diag)
        *diag << "FATAL: error in " << source.where << ": " << what << " is " << valueText << ", "
              << reason << "[end-entry]";
    throw static_cast<int>(source.code);
}

void RefuseNameWithBlank(cDiagStream* diag, const ValueSource& source, const std::string& what,
                         const std::string& word, const std::string& next) {
    RefuseValue(diag, source, what, QuotedWord(word) + " followed by " + QuotedWord(next),
                "which reads as one name holding a blank: a name is one word and cannot hold a "
                "blank (write it as " + QuotedWord(word + "_" + next) + ", for instance)");
}

double CheckValue(cDiagStream* diag, const ValueSource& source, const std::string& what,
                  double value, const ValueRange& range) {
    const std::string fault = RangeFault(value, range);
    if (!fault.empty()) RefuseValue(diag, source, what, ValueText(value), fault);
    return value;
}

int64_t CheckInteger(cDiagStream* diag, const ValueSource& source, const std::string& what,
                     int64_t value, const IntegerRange& range, bool overflow) {
    if (overflow)
        RefuseValue(diag, source, what, value < 0 ? "below -9223372036854775808" : "above 9223372036854775807",
                    "which does not fit a 64-bit integer");
    const std::string fault = IntegerRangeFault(value, range);
    if (!fault.empty()) RefuseValue(diag, source, what, std::to_string(value), fault);
    return value;
}

namespace {
// Calls visit(row, col, value) for every cell of the model area that does
// not hold nodata (visitNodata false) or that does (visitNodata true).
template <class Visit>
void ForModelCells(const GridCells& cells, bool visitNodata, Visit visit) {
    if (!cells.data) return;
    for (int32_t row = cells.firstRow; row <= cells.lastRow; ++row) {
        if (!cells.data[row]) continue;
        const int32_t first = cells.columns ? cells.columns[row].first : 1;
        const int32_t last = cells.columns ? cells.columns[row].last : cells.ncols;
        for (int32_t col = first; col <= last; ++col) {
            if (cells.mask && cells.mask[row] && cells.mask[row][col] == cells.nodata) continue;
            if ((cells.data[row][col] == cells.nodata) != visitNodata) continue;
            visit(row, col, cells.data[row][col]);
        }
    }
}

std::string CellText(const std::string& gridName, int32_t row, int32_t col) {
    return gridName + " at column " + std::to_string(col) + ", row " + std::to_string(row);
}

// A code that is no whole number is shown with the digits that make it one:
// "%g" would print 8.9999989 as 9.
std::string CodeText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}
}  // namespace

void CheckGridValues(cDiagStream* diag, const ValueSource& source, const std::string& gridName,
                     const GridCells& cells, const ValueRange& range) {
    ForModelCells(cells, false, [&](int32_t row, int32_t col, double value) {
        const std::string fault = RangeFault(value, range);
        if (!fault.empty())
            RefuseValue(diag, source, CellText(gridName, row, col), ValueText(value), fault);
    });
}

double ReadAsBound(double value, const ValueRange& range) {
    const auto roundsTo = [value](double bound) {
        return std::isfinite(bound) && static_cast<float>(value) == static_cast<float>(bound);
    };
    if (!range.lowOpen && value < range.low && roundsTo(range.low)) return range.low;
    if (!range.highOpen && value > range.high && roundsTo(range.high)) return range.high;
    return value;
}

void CheckStateGridValues(cDiagStream* diag, const ValueSource& source,
                          const std::string& gridName, const GridCells& cells,
                          const ValueRange& range) {
    ForModelCells(cells, false, [&](int32_t row, int32_t col, double value) {
        cells.data[row][col] = ReadAsBound(value, range);
    });
    CheckGridValues(diag, source, gridName, cells, range);
}

void RefuseGridHoles(cDiagStream* diag, const ValueSource& source, const std::string& gridName,
                     const GridCells& cells, const char* zoneGridPath) {
    ForModelCells(cells, true, [&](int32_t row, int32_t col, double value) {
        std::string reason = "which is nodata inside the model area";
        // the model area is what the zone grid makes it: a background of 0
        // there is the usual cause, not this grid
        if (zoneGridPath && cells.mask && cells.mask[row] && cells.mask[row][col] == 0.0)
            reason += "; the cell lies in " + ZoneZeroNote(zoneGridPath);
        RefuseValue(diag, source, CellText(gridName, row, col), ValueText(value), reason);
    });
}

bool WholeCode(double value, double& code) {
    if (!std::isfinite(value)) return false;
    code = std::nearbyint(value);
    if (code == 0.0) code = 0.0;   // no negative zero
    return std::fabs(value - code) <= kWholeCodeTolerance;
}

void SnapCodeGrid(cDiagStream* diag, const ValueSource& source, const std::string& gridName,
                  const GridCells& cells) {
    ForModelCells(cells, false, [&](int32_t row, int32_t col, double value) {
        double code = 0.0;
        if (!WholeCode(value, code))
            RefuseValue(diag, source, CellText(gridName, row, col), CodeText(value),
                        "which is not a whole number");
        cells.data[row][col] = code;
    });
}

void CheckStackCell(cDiagStream* diag, const ValueSource& source, const std::string& stackName,
                    int32_t row, int32_t column, const double* levels, int32_t lastLevel,
                    const ValueRange& range, const double* skip) {
    for (int32_t level = 0; level <= lastLevel; ++level) {
        const double value = levels[level];
        if (skip && value == *skip) continue;
        const std::string fault = RangeFault(value, range);
        if (fault.empty()) continue;
        RefuseValue(diag, source,
                    stackName + " at column " + std::to_string(column) + ", row " +
                        std::to_string(row) + ", level " + std::to_string(level),
                    ValueText(value), fault);
    }
}

void CheckStateStackCell(cDiagStream* diag, const ValueSource& source,
                         const std::string& stackName, int32_t row, int32_t column,
                         double* levels, int32_t lastLevel, const ValueRange& range,
                         const double* skip) {
    for (int32_t level = 0; level <= lastLevel; ++level)
        if (!skip || levels[level] != *skip) levels[level] = ReadAsBound(levels[level], range);
    CheckStackCell(diag, source, stackName, row, column, levels, lastLevel, range, skip);
}

void RefuseWord(cDiagStream* diag, const ValueSource& source, const std::string& what,
                const std::string& word, bool integer) {
    RefuseValue(diag, source, what, QuotedWord(word),
                integer ? "which is not an integer" : "which is not a number");
}

double NumberOfWord(cDiagStream* diag, const ValueSource& source, const std::string& what,
                    const std::string& word) {
    double value = 0.0;
    if (!ParseNumberWord(word, value)) RefuseWord(diag, source, what, word, false);
    return value;
}

int64_t IntegerOfWord(cDiagStream* diag, const ValueSource& source, const std::string& what,
                      const std::string& word, const IntegerRange& range) {
    int64_t value = 0;
    bool overflow = false;
    if (!ParseIntegerWord(word, value, overflow)) RefuseWord(diag, source, what, word, true);
    return CheckInteger(diag, source, what, value, range, overflow);
}
