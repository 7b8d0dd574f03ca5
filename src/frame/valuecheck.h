#pragma once
// Checked numbers: the one test every reader applies to a number it has read
// from a control file, a table, a grid, a stack or a state file.
//
// A number passes when it is finite, when an integer fits its type (it is
// never cut to 32 bits in silence), and when it lies in the range its meaning
// allows.  A number that fails ends the run with a FATAL message that names
// where it was read (file, section, line), the key or position, the value and
// the reason, e.g.
//   FATAL: error in control file model.ini, [snow_model]: CWH is -1, which is below 0
//
// Readers name the range of each value with ValueRange (floating values) or
// IntegerRange (integers); the ranges below cover the usual meanings.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

class cDiagStream;
struct columnrange;   // frame/modobj.h

// Lower bounds are where the physics needs them; upper bounds only where no
// basin can exceed them (a correction factor of 1e308 is a typing error, not
// a model).
struct ValueRange {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    bool lowOpen = false;    // low itself is outside (the value must be above it)
    bool highOpen = false;   // high itself is outside (the value must be below it)

    // Any finite value.
    static constexpr ValueRange Finite() { return {}; }
    // Lengths, time steps, storage constants, areas, slopes, roughness: above 0.
    static constexpr ValueRange Positive() {
        return {0.0, std::numeric_limits<double>::infinity(), true, false};
    }
    // Storages, contents, concentrations, rates: at least 0.
    static constexpr ValueRange NonNegative() {
        return {0.0, std::numeric_limits<double>::infinity(), false, false};
    }
    // Shares and fractions: from 0 to 1.
    static constexpr ValueRange Share() { return {0.0, 1.0, false, false}; }
    // From low to high, both included.
    static constexpr ValueRange Between(double low, double high) {
        return {low, high, false, false};
    }
    static constexpr ValueRange AtLeast(double low) {
        return {low, std::numeric_limits<double>::infinity(), false, false};
    }
    static constexpr ValueRange Above(double low) {
        return {low, std::numeric_limits<double>::infinity(), true, false};
    }
    // The same range with an upper bound that high itself meets or not.
    constexpr ValueRange UpTo(double upper) const { return {low, upper, lowOpen, false}; }
    constexpr ValueRange Below(double upper) const { return {low, upper, lowOpen, true}; }
};

// The values an integer may take; by default every value of a 32-bit int.
struct IntegerRange {
    int64_t low = std::numeric_limits<int32_t>::min();
    int64_t high = std::numeric_limits<int32_t>::max();

    static constexpr IntegerRange Int32() { return {}; }
    static constexpr IntegerRange AtLeast(int64_t low) {
        return {low, std::numeric_limits<int32_t>::max()};
    }
    static constexpr IntegerRange Between(int64_t low, int64_t high) { return {low, high}; }
    constexpr IntegerRange UpTo(int64_t upper) const { return {low, upper}; }
};

// Empty when the value lies in the range; otherwise the reason, worded to
// follow "<key> is <value>, ": "which is not a finite number",
// "which is not above 0", "which is below 0", "which is above 1" ...
std::string RangeFault(double value, const ValueRange& range);
std::string IntegerRangeFault(int64_t value, const IntegerRange& range);

// The text of a value in messages: as printf("%g"), "inf", "-inf" or "nan".
std::string ValueText(double value);

// Parses an integer at the start of text (blanks skipped, optional sign) in
// the base: 10, or 0 for the C rule (a leading 0x reads hexadecimal, a
// leading 0 octal).  False when no digit stands there.  A value beyond 64
// bits sets overflow and saturates, so that the caller's range test refuses
// it; *end, when given, points behind the digits.
bool ParseInteger(const char* text, int64_t& value, bool& overflow, const char** end = nullptr,
                  int base = 10);

// Reads an integer from a file as fscanf("%d") (base 10) or fscanf("%i")
// (base 0) does: white space, optional sign, digits.  The value is taken as
// 64 bits that saturate (overflow set), so that the caller can refuse a value
// that does not fit its type instead of cutting it.  False when no digit
// stands there.
bool ScanFileInteger(FILE* file, int base, int64_t& value, bool& overflow);

// Number words.  A value of a control file, a table, a station file or a
// state file is one white-space separated word, and the word must be a number
// to its end: "1,5", "2O12", "12abc", "1e" or "0x10" are refused as a whole
// instead of being read by their first characters (fscanf would take 1, 2,
// 12, 1 and 0 and leave the rest as comment or as the next value).
//
// A decimal number: optional sign, digits with an optional decimal point,
// optional exponent; "inf" and "nan" also parse (the range test refuses them,
// naming them as what they are).  No hexadecimal form.  A magnitude beyond
// the range of a double parses as an infinity, one below it as a subnormal or
// 0, as strtod gives them.  "-0" parses as 0, not as a negative zero.
bool ParseNumberWord(const std::string& word, double& value);
// True when the word begins as a number does (a digit, a sign, a point, or
// the i or n of inf and nan).  Readers take a word that does not (a label, a
// key, the next line's name where a value is missing) as a missing value with
// their own message; a word that does must be a number to its end.
bool BeginsLikeNumber(const std::string& word);
// A decimal integer: optional sign and digits only ("0.5", "1e3" and "0x10"
// are no integer).  A value beyond 64 bits sets overflow and saturates.
bool ParseIntegerWord(const std::string& word, int64_t& value, bool& overflow);
// Skips white space and reads the next word of a file (up to white space or
// the end of the file); false when the file ends before a word.  Words longer
// than kMaxNumberWord characters are cut there (the rest is read and dropped):
// no number is that long.
constexpr size_t kMaxNumberWord = 256;
bool ScanFileWord(FILE* file, std::string& word);
// A word as messages show it: in double quotes, and cut to kMaxShownWord
// characters with "..." so that a line of garbage does not flood the console.
constexpr size_t kMaxShownWord = 40;
std::string QuotedWord(const std::string& word);

// Where a number was read, for the message: e.g. "control file model.ini,
// [snow_model]" or "reservoir rule table rules.txt, line 4".
struct ValueSource {
    std::string where;
    int code;   // exit code of a value that fails
};

// Ends the run with "FATAL: error in <where>: <what> is <value text>, <reason>"
// and the source's code.
[[noreturn]] void RefuseValue(cDiagStream* diag, const ValueSource& source, const std::string& what,
                              const std::string& valueText, const std::string& reason);

// Ends the run with "FATAL: error in <where>: <what> is "<word>", which is
// not a number" (or "which is not an integer").
[[noreturn]] void RefuseWord(cDiagStream* diag, const ValueSource& source, const std::string& what,
                             const std::string& word, bool integer);
// Ends the run with "FATAL: error in <where>: <what> is "<word>" followed by
// "<next>", which reads as one name holding a blank ..." for a name value
// that ReadsAsNameWithBlank (ctlwords.h) takes for one name cut at a blank.
[[noreturn]] void RefuseNameWithBlank(cDiagStream* diag, const ValueSource& source,
                                      const std::string& what, const std::string& word,
                                      const std::string& next);
// The parsed word, or the end of the run as RefuseWord.  The checked forms add
// the range of the value's meaning.
double NumberOfWord(cDiagStream* diag, const ValueSource& source, const std::string& what,
                    const std::string& word);
int64_t IntegerOfWord(cDiagStream* diag, const ValueSource& source, const std::string& what,
                      const std::string& word, const IntegerRange& range);
inline double CheckedNumberOfWord(cDiagStream* diag, const ValueSource& source,
                                  const std::string& what, const std::string& word,
                                  const ValueRange& range);

// Returns the value when it lies in the range; ends the run as RefuseValue
// otherwise.
double CheckValue(cDiagStream* diag, const ValueSource& source, const std::string& what,
                  double value, const ValueRange& range);
// The same for an integer that was read as 64 bits (or saturated: overflow).
int64_t CheckInteger(cDiagStream* diag, const ValueSource& source, const std::string& what,
                     int64_t value, const IntegerRange& range, bool overflow = false);
// Convenience for a 32-bit target: the checked value, cast after the test.
inline int32_t CheckInt32(cDiagStream* diag, const ValueSource& source, const std::string& what,
                          int64_t value, const IntegerRange& range = IntegerRange::Int32(),
                          bool overflow = false) {
    return static_cast<int32_t>(CheckInteger(diag, source, what, value, range, overflow));
}

// Checks every cell of a grid's model area (rows firstRow..lastRow, columns
// columns[row].first..last; every column 1..ncols when columns is null) that
// does not hold the nodata value, and, with a mask, whose mask value is not
// the nodata value either (a valid column range may span cells outside the
// model area); the first cell in row order outside the range ends the run,
// the message naming the grid, the cell's column and row and the value.  Runs
// at set-up, one thread.
struct GridCells {
    double** data;
    int32_t firstRow, lastRow;
    const columnrange* columns;
    int32_t ncols;
    double nodata;
    double** mask = nullptr;
};
void CheckGridValues(cDiagStream* diag, const ValueSource& source, const std::string& gridName,
                     const GridCells& cells, const ValueRange& range);

// State grids and stacks that an earlier version wrote as binary floats: a
// value at a closed bound of its range (the water content of a saturated
// layer) reads back as that bound rounded to a float, up to half a float's
// unit beyond it (0.4 reads back as 0.4000000059604645).  Such a value is
// the bound: ReadAsBound returns the bound for a value outside the range
// that rounds to the same float as the bound, and the value itself
// otherwise.  A value further outside stays as it is, for the check to
// refuse.
double ReadAsBound(double value, const ValueRange& range);
// CheckGridValues for a state grid: every checked cell first ReadAsBound.
void CheckStateGridValues(cDiagStream* diag, const ValueSource& source,
                          const std::string& gridName, const GridCells& cells,
                          const ValueRange& range);

// Refuses a hole: the first cell in row order of the grid's model area (as
// for CheckGridValues, the mask naming it) that holds the nodata value ends
// the run, the message naming the grid, the cell's column and row and that
// it holds nodata inside the model area.  For the grids a process computes
// with in every cell, where nodata would enter the computation as a number.
// When the mask is the zone grid read from zoneGridPath and the cell lies in
// its zone 0, the message says so (ZoneZeroNote).
void RefuseGridHoles(cDiagStream* diag, const ValueSource& source, const std::string& gridName,
                     const GridCells& cells, const char* zoneGridPath = nullptr);

// Codes.  A code grid (zones, subbasins, land uses, soils, irrigation rules,
// regions) holds whole numbers; a grid exported as float holds 8.9999999 or
// 9.0000001 for 9.  A value within kWholeCodeTolerance of a whole number is
// that number, every other value is no code.
constexpr double kWholeCodeTolerance = 1e-6;
// True when the value is a code; code is then the whole number.
bool WholeCode(double value, double& code);
// Sets every cell of the grid's model area that does not hold nodata (as for
// CheckGridValues) to its whole number, so that every later reader of the
// grid takes the same code, however it turns the value into an integer.  The
// first cell in row order that is no code ends the run, the message naming
// the grid, the cell's column and row and the value.  Runs at set-up, one
// thread; a grid snapped once passes unchanged.
void SnapCodeGrid(cDiagStream* diag, const ValueSource& source, const std::string& gridName,
                  const GridCells& cells);

// Checks the levels 0..lastLevel of one cell of a stack; the first level
// outside the range ends the run, the message naming the stack, the cell's
// column and row, the level and the value.  A level that holds *skip (the
// nodata value of stacks that keep it outside the model area) is passed
// over.  Runs at set-up, one thread.
void CheckStackCell(cDiagStream* diag, const ValueSource& source, const std::string& stackName,
                    int32_t row, int32_t column, const double* levels, int32_t lastLevel,
                    const ValueRange& range, const double* skip = nullptr);

// CheckStackCell for a state stack: every checked level first ReadAsBound.
void CheckStateStackCell(cDiagStream* diag, const ValueSource& source,
                         const std::string& stackName, int32_t row, int32_t column,
                         double* levels, int32_t lastLevel, const ValueRange& range,
                         const double* skip = nullptr);

inline double CheckedNumberOfWord(cDiagStream* diag, const ValueSource& source,
                                  const std::string& what, const std::string& word,
                                  const ValueRange& range) {
    return CheckValue(diag, source, what, NumberOfWord(diag, source, what, word), range);
}
