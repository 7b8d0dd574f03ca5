#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/modobj.h"
#include "frame/valuecheck.h"

using frametest::CodeOf;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

}   // namespace

// The reason a value fails, for the ranges of the usual meanings; an empty
// reason means the value passes.  Open bounds refuse the bound itself.
TEST(ValueCheck, RangeFaultNamesTheBoundAValueBreaks) {
    const struct {
        double value;
        ValueRange range;
        const char* fault;
    } cases[] = {
        {kNaN, ValueRange::Finite(), "which is not a finite number"},
        {-kInf, ValueRange::Finite(), "which is not a finite number"},
        {1e308, ValueRange::Finite(), ""},
        {1e-320, ValueRange::Positive(), ""},
        {0.0, ValueRange::Positive(), "which is not above 0"},
        {-0.0, ValueRange::NonNegative(), ""},
        {-1.0, ValueRange::NonNegative(), "which is below 0"},
        {kNaN, ValueRange::NonNegative(), "which is not a finite number"},
        {1.0, ValueRange::Share(), ""},
        {1.5, ValueRange::Share(), "which is above 1"},
        {100.0, ValueRange::Positive().Below(100.0), "which is not below 100"},
        {99.9, ValueRange::Positive().UpTo(100.0), ""},
        {-61.0, ValueRange::Between(-60.0, 60.0), "which is below -60"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RangeFault(c.value, c.range), c.fault) << c.value;
}

// Integers are parsed as 64 bits (in base 10, or by the C rule of "%i"); more digits saturate with overflow set, so
// that no digit string wraps round to a small valid count.
TEST(ValueCheck, ParseIntegerSaturatesBeyondSixtyFourBits) {
    const struct {
        const char* text;
        bool ok;
        int64_t value;
        bool overflow;
        size_t used;
        int base = 10;
    } cases[] = {
        {"  42 rest", true, 42, false, 4},
        {"-2147483649", true, -2147483649LL, false, 11},
        {"4294967297", true, 4294967297LL, false, 10},
        {"9223372036854775807", true, INT64_MAX, false, 19},
        {"9223372036854775808", true, INT64_MAX, true, 19},
        {"-9223372036854775808", true, INT64_MIN, false, 20},
        {"184467440737095516170", true, INT64_MAX, true, 21},
        {"+7x", true, 7, false, 2},
        {"x7", false, 0, false, 0},
        {"-", false, 0, false, 0},
        // the C rule of "%i": 0x hexadecimal, a leading 0 octal
        {"0x1F", true, 31, false, 4, 0},
        {"-017", true, -15, false, 4, 0},
        {"0", true, 0, false, 1, 0},
        {"0x", true, 0, false, 1, 0},
        {"0x8000000000000000", true, INT64_MAX, true, 18, 0},
    };
    for (const auto& c : cases) {
        int64_t value = 0;
        bool overflow = false;
        const char* end = nullptr;
        ASSERT_EQ(ParseInteger(c.text, value, overflow, &end, c.base), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(overflow, c.overflow) << c.text;
        EXPECT_EQ(size_t(end - c.text), c.used) << c.text;
    }
}

// A failing value ends the run with the source's code and one message that
// names the source, the key, the value and the reason; a grid names the
// first cell in row order that fails and skips nodata cells.
TEST(ValueCheck, FailuresNameSourceKeyValueAndCell) {
    std::ostringstream console;
    cDiagStream stream(::testing::TempDir() + "valuecheck_diag.xml", 5);
    stream.SetConsole(&console);
    const ValueSource source{"reservoir rule table rules.txt, line 3", 33};

    EXPECT_EQ(CodeOf([&] { CheckValue(&stream, source, "V0", 1e308, ValueRange::NonNegative().UpTo(1e12)); }), 33);
    EXPECT_NE(console.str().find("error in reservoir rule table rules.txt, line 3: V0 is "
                                 "1e+308, which is above 1e+12"),
              std::string::npos)
        << console.str();
    EXPECT_EQ(CodeOf([&] { CheckInteger(&stream, source, "rows", 4294967295LL, IntegerRange::Between(2, 100000)); }), 33);
    EXPECT_NE(console.str().find("rows is 4294967295, which is above 100000"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { CheckValue(&stream, source, "V0", 5.0, ValueRange::NonNegative()); }), 0);

    // a 3 x 3 grid; row 2 holds nodata and a negative storage, row 3 a NaN
    double cellsData[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, -9999, -1, 5}, {0, kNaN, 0, 0}};
    double* rows[4] = {cellsData[0], cellsData[1], cellsData[2], cellsData[3]};
    const GridCells cells{rows, 1, 3, nullptr, 3, -9999};
    console.str("");
    EXPECT_EQ(CodeOf([&] { CheckGridValues(&stream, source, "snow start grid", cells, ValueRange::NonNegative()); }), 33);
    EXPECT_NE(console.str().find("snow start grid at column 2, row 2 is -1, which is below 0"),
              std::string::npos)
        << console.str();
    const columnrange columns[4] = {{1, 0}, {1, 3}, {1, 1}, {2, 3}};
    const GridCells masked{rows, 1, 3, columns, 3, -9999};
    EXPECT_EQ(CodeOf([&] { CheckGridValues(&stream, source, "g", masked, ValueRange::NonNegative()); }), 0);

    // one stack cell, levels 0..3: the first level outside the range is
    // named; the nodata value is passed over only when asked to be
    const double levels[4] = {2, -9999, -1, 4};
    const double nodata = -9999;
    console.str("");
    EXPECT_EQ(CodeOf([&] { CheckStackCell(&stream, source, "firn", 5, 7, levels, 3, ValueRange::NonNegative(), &nodata); }), 33);
    EXPECT_NE(console.str().find("firn at column 7, row 5, level 2 is -1, which is below 0"),
              std::string::npos)
        << console.str();
    console.str("");
    EXPECT_EQ(CodeOf([&] { CheckStackCell(&stream, source, "hh", 5, 7, levels, 3, ValueRange::NonNegative()); }), 33);
    EXPECT_NE(console.str().find("hh at column 7, row 5, level 1 is -9999, which is below 0"),
              std::string::npos)
        << console.str();
    EXPECT_EQ(CodeOf([&] { CheckStackCell(&stream, source, "firn", 5, 7, levels, 1, ValueRange::NonNegative(), &nodata); }), 0);
}

// A hole of a grid a process computes with: the first nodata cell of the
// model area (the mask's cells) is named; nodata outside it is no hole.
TEST(ValueCheck, HolesInsideTheModelAreaAreRefused) {
    std::ostringstream console;
    cDiagStream stream(::testing::TempDir() + "valuecheck_holes.xml", 5);
    stream.SetConsole(&console);
    const ValueSource source{"grid dem.asc", 19};
    // 2 x 3; the mask leaves column 3 of row 1 outside the model area
    double maskData[3][4] = {{0, 0, 0, 0}, {0, 1, 1, -9999}, {0, 1, 1, 1}};
    double gridData[3][4] = {{0, 0, 0, 0}, {0, 500, 510, -9999}, {0, 530, -9999, 550}};
    double* mask[3] = {maskData[0], maskData[1], maskData[2]};
    double* grid[3] = {gridData[0], gridData[1], gridData[2]};
    GridCells cells{grid, 1, 2, nullptr, 3, -9999};
    cells.mask = mask;
    EXPECT_EQ(CodeOf([&] { RefuseGridHoles(&stream, source, "elevation", cells); }), 19);
    EXPECT_NE(console.str().find("error in grid dem.asc: elevation at column 2, row 2 is -9999, "
                                 "which is nodata inside the model area"),
              std::string::npos)
        << console.str();
    gridData[2][2] = 540;
    EXPECT_EQ(CodeOf([&] { RefuseGridHoles(&stream, source, "elevation", cells); }), 0);
}

// Codes: a value within 1e-6 of a whole number is that number (a float
// export's 8.9999999 is 9, and so is 9.0000004), every other value is no
// code; the grid is snapped in place, nodata and cells outside the mask stay.
TEST(ValueCheck, CodeGridsHoldWholeNumbers) {
    struct Case {
        double value;
        bool whole;
        double code;
    };
    const Case cases[] = {
        {9.0, true, 9},          {8.9999999, true, 9},    {9.0000004, true, 9},
        {8.9999991, true, 9},    {-0.0000001, true, 0},   {-3.0000001, true, -3},
        {8.5, false, 0},         {8.99999, false, 0},     {9.00001, false, 0},
        {kNaN, false, 0},        {kInf, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        double code = -1;
        EXPECT_EQ(WholeCode(c.value, code), c.whole);
        if (c.whole) {
            EXPECT_EQ(code, c.code);
            if (code == 0) {
                EXPECT_FALSE(std::signbit(code));   // no "-0" in messages
            }
        }
    }

    std::ostringstream console;
    cDiagStream stream(::testing::TempDir() + "valuecheck_codes.xml", 5);
    stream.SetConsole(&console);
    const ValueSource source{"grid zones.asc", 19};
    double maskData[2][4] = {{0, 0, 0, 0}, {0, 1, 1, -9999}};
    double gridData[2][4] = {{0, 0, 0, 0}, {0, 8.9999999, -9999, 2.5}};
    double* mask[2] = {maskData[0], maskData[1]};
    double* grid[2] = {gridData[0], gridData[1]};
    GridCells cells{grid, 1, 1, nullptr, 3, -9999};
    cells.mask = mask;
    EXPECT_EQ(CodeOf([&] { SnapCodeGrid(&stream, source, "zone code", cells); }), 0);
    EXPECT_EQ(gridData[1][1], 9.0);
    EXPECT_EQ(gridData[1][2], -9999.0);
    EXPECT_EQ(gridData[1][3], 2.5);   // outside the model area

    gridData[1][2] = 8.9999989;
    EXPECT_EQ(CodeOf([&] { SnapCodeGrid(&stream, source, "zone code", cells); }), 19);
    // the value with the digits that make it no whole number, not "9"
    EXPECT_NE(console.str().find("error in grid zones.asc: zone code at column 2, row 1 is "
                                 "8.9999989, which is not a whole number"),
              std::string::npos)
        << console.str();
}

// A number word parses to its end or not at all: the spellings that fscanf
// would read by their first characters (a decimal comma, a letter O for a
// zero, a unit behind the value, a cut exponent, a hexadecimal form) are no
// number, and a fraction or an exponent is no integer.
TEST(ValueCheck, NumberWordsParseWhollyOrNotAtAll) {
    const struct {
        const char* word;
        bool number;
        double value;
        bool integer;
        int64_t integerValue;
    } cases[] = {
        {"12", true, 12.0, true, 12},
        {"-0", true, 0.0, true, 0},   // no negative zero, which prints as "-0"
        {"+5", true, 5.0, true, 5},
        {"0.5", true, 0.5, false, 0},
        {"5.", true, 5.0, false, 0},
        {".25", true, 0.25, false, 0},
        {"-1.5e-3", true, -1.5e-3, false, 0},
        {"1E3", true, 1000.0, false, 0},
        {"1,5", false, 0, false, 0},
        {"2O12", false, 0, false, 0},
        {"12abc", false, 0, false, 0},
        {"1e", false, 0, false, 0},
        {"1e+", false, 0, false, 0},
        {".", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"0x10", false, 0, false, 0},
        {"1.2.3", false, 0, false, 0},
        {"", false, 0, false, 0},
    };
    for (const auto& c : cases) {
        double value = -7.0;
        ASSERT_EQ(ParseNumberWord(c.word, value), c.number) << c.word;
        if (c.number) {
            EXPECT_EQ(value, c.value) << c.word;
            EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.word;
        }
        int64_t integer = -7;
        bool overflow = true;
        ASSERT_EQ(ParseIntegerWord(c.word, integer, overflow), c.integer) << c.word;
        if (c.integer) {
            EXPECT_EQ(integer, c.integerValue) << c.word;
            EXPECT_FALSE(overflow) << c.word;
        }
    }
    // inf and nan parse, for the range test to name them; beyond the range
    // of a double is an infinity, below it a subnormal
    double value = 0;
    ASSERT_TRUE(ParseNumberWord("nan", value));
    EXPECT_TRUE(std::isnan(value));
    ASSERT_TRUE(ParseNumberWord("-INF", value));
    EXPECT_EQ(value, -kInf);
    ASSERT_TRUE(ParseNumberWord("1e400", value));
    EXPECT_EQ(value, kInf);
    ASSERT_TRUE(ParseNumberWord("1e-320", value));
    EXPECT_GT(value, 0.0);
    int64_t integer = 0;
    bool overflow = false;
    ASSERT_TRUE(ParseIntegerWord("99999999999999999999", integer, overflow));
    EXPECT_TRUE(overflow);
}

// The word of a file ends at white space, which stays unread for the
// caller that keeps the rest of the line; a refused word is quoted as
// written in the message.
TEST(ValueCheck, FileWordsAndTheirMessage) {
    const std::string path = ::testing::TempDir() + "valuecheck_words.txt";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("  1,5 rest of line\n\t2O12", f);
        ASSERT_EQ(std::fclose(f), 0);
    }
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string word;
    ASSERT_TRUE(ScanFileWord(f, word));
    EXPECT_EQ(word, "1,5");
    EXPECT_EQ(std::getc(f), ' ');
    for (const char* expected : {"rest", "of", "line", "2O12"}) {
        ASSERT_TRUE(ScanFileWord(f, word));
        EXPECT_EQ(word, expected);
    }
    EXPECT_FALSE(ScanFileWord(f, word));
    std::fclose(f);

    std::ostringstream console;
    cDiagStream stream(::testing::TempDir() + "valuecheck_words.xml", 5);
    stream.SetConsole(&console);
    const ValueSource source{"control file model.ini, [snow_model]", 17};
    EXPECT_EQ(CodeOf([&] { NumberOfWord(&stream, source, "CWH", "1,5"); }), 17);
    EXPECT_NE(console.str().find("error in control file model.ini, [snow_model]: CWH is \"1,5\", "
                                 "which is not a number"),
              std::string::npos)
        << console.str();
    EXPECT_EQ(CodeOf([&] { IntegerOfWord(&stream, source, "count", "0.5", IntegerRange::Int32()); }), 17);
    EXPECT_NE(console.str().find("count is \"0.5\", which is not an integer"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { IntegerOfWord(&stream, source, "count", "4", IntegerRange::Between(1, 3)); }), 17);
    EXPECT_NE(console.str().find("count is 4, which is above 3"), std::string::npos);
    EXPECT_EQ(QuotedWord(std::string(50, 'x')), "\"" + std::string(40, 'x') + "...\"");
}
