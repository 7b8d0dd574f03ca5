// The dated table reader: header lines, column count, block refills, the
// statuses 0-5 and the values outside the columns.
#include "routing/tsfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../frame/submodel_fixture.h"
#include "frame/frame_test_util.h"

namespace {

struct Date {
    int32_t y, m, d, h;
};

Date DateOf(const cTimeSeriesFile& table) {
    Date date{};
    table.GetRowDate(date.y, date.m, date.d, date.h);
    return date;
}

class DatedTable : public ::testing::Test {
protected:
    std::string Write(const std::string& text) {
        const std::string path = dir.File("table.txt");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    frametest::TempDir dir;
};

// Two header lines, two value columns, five daily rows.
const char* const kTable =
    "observed discharge\n"
    "YY MM DD HH q1 q2\n"
    "2020 1 1 24 1.5 10\n"
    "2020 1 2 24 2.5 20\n"
    "2020 1 3 24 3.5 30\n"
    "2020 1 4 24 4.5 40\n"
    "2020 1 5 24 5.5 50\n";

TEST_F(DatedTable, HeaderColumnsAndRowsInOneBlock) {
    cTimeSeriesFile table;
    EXPECT_EQ(table.GetStatus(), kTableNotOpened);
    EXPECT_EQ(table.OpenTable(Write(kTable).c_str(), 100000), 2);
    EXPECT_EQ(table.GetStatus(), kTableLastBlock);
    EXPECT_EQ(table.GetColumnCount(), 2);
    EXPECT_EQ(table.GetRowsInBlock(), 5);
    // R = 100000 / (8 x 2 + 16)
    EXPECT_EQ(table.GetRowCapacity(), 3125);
    table.SetRow(-1);
    for (int day = 1; day <= 5; day++) {
        table.NextRow();
        const Date date = DateOf(table);
        EXPECT_EQ(date.y, 2020);
        EXPECT_EQ(date.d, day);
        EXPECT_EQ(date.h, 24);
        EXPECT_DOUBLE_EQ(table.GetColumnValue(0), day + 0.5);
        EXPECT_DOUBLE_EQ(table.GetColumnValue(1), 10.0 * day);
        // outside the columns
        EXPECT_EQ(table.GetColumnValue(2), -9999.0);
        EXPECT_EQ(table.GetColumnValue(-1), -9999.0);
    }
    EXPECT_EQ(table.GetStatus(), kTableLastBlock);
    // past the last row: status 4, the last row stays readable
    table.NextRow();
    EXPECT_EQ(table.GetStatus(), kTablePastEnd);
    EXPECT_EQ(DateOf(table).d, 5);
    EXPECT_DOUBLE_EQ(table.GetColumnValue(1), 50.0);
    // a second OpenTable on a used reader does nothing
    EXPECT_EQ(table.OpenTable(Write(kTable).c_str(), 100000), 0);
}

TEST_F(DatedTable, BlocksRefillInvisiblyAndEndWithoutAnEmptyBlock) {
    struct Case {
        const char* label;
        int64_t bytes;
        int64_t capacity;
    };
    // 2 columns: 32 bytes a row. 64 bytes give two rows a block, so the five
    // rows end inside the third block; 80 bytes hold 2 rows too; 32 bytes one
    // row; with 5 rows in blocks of one the last refill reads no row.
    const Case cases[] = {
        {"two rows a block", 64, 2}, {"one row a block", 32, 1}, {"smaller than one row", 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        cTimeSeriesFile table(Write(kTable).c_str(), c.bytes);
        ASSERT_EQ(table.GetRowCapacity(), c.capacity);
        table.SetRow(-1);
        for (int day = 1; day <= 5; day++) {
            table.NextRow();
            ASSERT_NE(table.GetStatus(), kTablePastEnd) << "day " << day;
            EXPECT_EQ(DateOf(table).d, day);
            EXPECT_DOUBLE_EQ(table.GetColumnValue(0), day + 0.5);
        }
        // The next step passes the end. A refill that finds no further row
        // must not hand out an older row's date.
        table.NextRow();
        EXPECT_EQ(table.GetStatus(), kTablePastEnd);
        EXPECT_EQ(DateOf(table).d, 5);
        EXPECT_DOUBLE_EQ(table.GetColumnValue(1), 50.0);
        table.NextRow();
        EXPECT_EQ(table.GetStatus(), kTablePastEnd);
        EXPECT_EQ(DateOf(table).d, 5);
    }
}

TEST_F(DatedTable, StatusesOfMissingAndMalformedTables) {
    cTimeSeriesFile missing(dir.File("missing.txt").c_str(), 1000);
    EXPECT_EQ(missing.GetStatus(), kTableCannotOpen);

    struct Case {
        const char* label;
        const char* text;
        int32_t status;
        int64_t rows;
    };
    const Case cases[] = {
        {"header only", "a header\nanother line\n", kTableFormatError, 0},
        {"empty", "", kTableFormatError, 0},
        {"short third row", "h\n2020 1 1 24 1 2\n2020 1 2 24 3 4\n2020 1 3 24 5\n",
         kTableFormatError, 2},
        {"text in a row", "h\n2020 1 1 24 1 2\n2020 1 2 24 x 4\n", kTableFormatError, 1},
        // 2^32 + 2020: cut to 32 bits it would read as the year 2020
        {"year beyond 32 bits", "h\n2020 1 1 24 1 2\n4294969316 1 2 24 3 4\n", kTableFormatError,
         1},
        // no header, no final newline: read from byte 0, the last row counts
        {"no header", "2020 1 1 24 7\n2020 1 2 24 8", kTableLastBlock, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        cTimeSeriesFile table(Write(c.text).c_str(), 1000);
        EXPECT_EQ(table.GetStatus(), c.status);
        EXPECT_EQ(table.GetRowsInBlock(), c.rows);
    }
    cTimeSeriesFile plain;
    EXPECT_EQ(plain.OpenTable(Write("2020 1 1 24 7\n2020 1 2 24 8\n").c_str(), 1000), 0);
    EXPECT_EQ(plain.GetColumnCount(), 1);
}

// A reader that asks for it refuses a value that is not finite with its
// code, naming the file, the row and the column; one that does not (the
// external inflows test their values themselves) keeps the value.
TEST_F(DatedTable, NonFiniteValuesEndTheRunWhenTheReaderChecks) {
    struct Case {
        const char* label;
        const char* rows;
        std::string message;   // empty: the table is read
    };
    const Case cases[] = {
        {"finite", "2020 1 1 24 1 -9999\n2020 1 2 24 1e308 -1e308\n", ""},
        {"nan", "2020 1 1 24 1 2\n2020 1 2 24 3 nan\n",
         ", row 2020.1.2, 24. h: column 6 is nan, which is not a finite number"},
        {"inf", "2020 1 1 24 -inf 2\n",
         ", row 2020.1.1, 24. h: column 5 is -inf, which is not a finite number"},
    };
    constexpr int32_t kCode = 203;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Write(std::string("h\n") + c.rows);
        testutil::ScratchDir scratch;
        testutil::CapturedDiag diag(scratch);
        cTimeSeriesFile checked;
        checked.CheckValuesFinite(&diag.stream, kCode);
        const int code = testutil::CodeOf([&] { checked.OpenTable(path.c_str(), 1000); });
        if (c.message.empty()) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(checked.GetRowsInBlock(), 2);
        } else {
            EXPECT_EQ(code, kCode);
            EXPECT_NE(diag.Text().find("error in dated table " + path + c.message),
                      std::string::npos)
                << diag.Text();
        }
        cTimeSeriesFile unchecked(path.c_str(), 1000);
        EXPECT_NE(unchecked.GetStatus(), kTableFormatError);
    }
}

// A reader that checks its rows refuses a field that is not a number word
// to its end and a date that is no real date after the row before, naming
// the file and the line; one that does not gets the status 5.
TEST_F(DatedTable, RowsThatAreNoNumbersOrNoDatesEndTheRunWhenTheReaderChecks) {
    struct Case {
        const char* label;
        const char* rows;
        std::string message;
    };
    const Case cases[] = {
        {"a decimal comma", "2020 1 1 24 1 2\n2020 1 2 24 1,5 2\n",
         ", line 3: column 5 is \"1,5\", which is not a number"},
        {"hexadecimal", "2020 1 1 24 1 2\n2020 1 2 24 0x10 2\n",
         ", line 3: column 5 is \"0x10\", which is not a number"},
        {"a letter O in the year", "2020 1 1 24 1 2\n2O20 1 2 24 1 2\n",
         ", line 3: the year is \"2O20\", which is not an integer"},
        {"a half hour", "2020 1 1 24 1 2\n2020 1 2 0.5 1 2\n",
         ", line 3: the hour is \"0.5\", which is not an integer"},
        {"a duplicated row", "2020 1 1 24 1 2\n2020 1 2 24 1 2\n2020 1 2 24 1 2\n",
         ", line 4: the row is dated 2.1.2020 24 h, but a date after 2.1.2020 24 h (the row "
         "before) is expected"},
        {"swapped rows", "2020 1 1 24 1 2\n2020 1 3 24 1 2\n2020 1 2 24 1 2\n",
         ", line 4: the row is dated 2.1.2020 24 h, but a date after 3.1.2020 24 h (the row "
         "before) is expected"},
        {"30 February", "2012 2 29 24 1 2\n2012 2 30 24 1 2\n",
         ", line 3: the row is dated 30.2.2012 24 h, which is no date (day 30 is not in 2.2012, "
         "which has 29 days)"},
        {"month 13", "2012 13 1 24 1 2\n",
         ", line 2: the row is dated 1.13.2012 24 h, which is no date (month 13 is not in 1..12)"},
    };
    constexpr int32_t kCode = 38;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Write(std::string("h\n") + c.rows);
        testutil::ScratchDir scratch;
        testutil::CapturedDiag diag(scratch);
        cTimeSeriesFile checked;
        checked.CheckRows(&diag.stream, kCode);
        EXPECT_EQ(testutil::CodeOf([&] { checked.OpenTable(path.c_str(), 1000); }), kCode);
        EXPECT_NE(diag.Text().find(path + c.message), std::string::npos) << diag.Text();
        cTimeSeriesFile unchecked(path.c_str(), 1000);
        EXPECT_EQ(unchecked.GetStatus(), kTableFormatError);
    }
    // Rows at free intervals, and a two-digit year of the 1900s before a
    // later one, are sound.
    const std::string path =
        Write("h\n19 12 31 0 1 2\n2020 1 1 0 1 2\n2020 1 1 5 1 2\n2020 3 1 24 1 2\n");
    testutil::ScratchDir scratch;
    testutil::CapturedDiag diag(scratch);
    cTimeSeriesFile table;
    table.CheckRows(&diag.stream, kCode);
    EXPECT_EQ(testutil::CodeOf([&] { table.OpenTable(path.c_str(), 1000); }), 0);
    EXPECT_EQ(table.GetRowsInBlock(), 4);
}

TEST_F(DatedTable, CursorMovesOnlyWithinTheBlock) {
    cTimeSeriesFile table(Write(kTable).c_str(), 100000);
    table.SetRow(3);
    EXPECT_EQ(DateOf(table).d, 4);
    table.MoveRow(-2);
    EXPECT_EQ(DateOf(table).d, 2);
    table.MoveRow(10);  // beyond the block: ignored
    EXPECT_EQ(DateOf(table).d, 2);
    table.SetRow(-2);  // ignored
    EXPECT_EQ(table.GetCursor(), 1);
    table.SetRow(-1);  // before the first row: no date, no values
    EXPECT_EQ(DateOf(table).y, 0);
    EXPECT_EQ(table.GetColumnValue(0), -9999.0);
}

}  // namespace
