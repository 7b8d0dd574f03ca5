/*
 * Tests stationfile, a reader of station tables in text form, by writing small files and checking
 * the state it shows after a call. The calls follow one order: ReadDescription reads the header
 * and sets up the stations, FindStart goes to the row of the start date and loads it, and NextRow
 * moves on one row until EndOfData is set. Messages go to a diagnostics file in the fixture's
 * temporary directory, where the tests count them by level and text. Errors arrive as thrown int
 * codes, so a failure is checked by its code and by its message.
 */
#include "meteo/stations.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "diaglog.h"
#include "frame/diagstrm.h"
#include "frame/modobj.h"
#include "frame/frame_test_util.h"

namespace {

// Bound of the valid values, itself included: -9998 stays as it is, while 9999 becomes the invalid
// marker -kN - 1 = -9999.
constexpr double kN = 9998.0;

// Three stations, no additional columns, daily rows from 1.1.2012.
const char* kThreeStations =
    "station data for the tests\n"
    "YY MM DD HH 512.0 1030.5 2110.0 remark\n"
    "YY MM DD HH 100 200 300\n"
    "YY MM DD HH 1000 2000 3000\n"
    "free line\n"
    "2012 1 1 24 1.5 2.5 3.5\n"
    "2012 1 2 24 9999 -9998 4\n"
    "2012 1 3 24 7 7 -9999\n"
    "2012 1 4 24 -9999 -9999 -9999\n";

// GoogleTest builds a new fixture for each TEST_F, so message counts start from zero in a test but
// add up over the cases inside it.
class StationFileTest : public ::testing::Test {
protected:
    StationFileTest() : diag(dir.File("diag.xml"), 4) { diag.SetConsole(&console); }

    int Count(int level, const std::string& snippet) {
        return CountDiagMessages(dir.File("diag.xml"), level, snippet);
    }

    // Writes text to stations.txt and reads the header only; the caller still has to call
    // FindStart before NextRow. A second Open in the same test overwrites the file of the first.
    // Errors of the header leave this function as a throw, outside any ExpectCode.
    stationfile Open(const std::string& text, int additional = 0) {
        const std::string file = dir.Write("stations.txt", text);
        stationfile s(&diag, "temperature", file.c_str(), additional, kN);
        s.ReadDescription();
        return s;
    }

    // Runs f, expects it to throw code, and returns the console text.
    template <class F>
    std::string ExpectCode(int code, F f) {
        // Drops what earlier calls printed, so the returned text comes from f alone.
        console.str("");
        try {
            f();
            ADD_FAILURE() << "no error thrown";
        } catch (int thrown) {
            // Only an int is caught; an exception of another type passes through and fails the
            // test.
            EXPECT_EQ(thrown, code);
        }
        return console.str();
    }

    // The order of these members matters: diag is built from dir, so dir must come first, and diag
    // is destroyed before the stream and the directory it was given.
    frametest::TempDir dir;
    std::ostringstream console;
    cDiagStream diag;
};

}  // namespace

TEST_F(StationFileTest, HeaderCountsNumbersUpToTheFirstLabel) {
    stationfile s = Open(kThreeStations);
    ASSERT_EQ(s.StationCount, 3);
    EXPECT_EQ(s.StationAltitude[1], 512.0);
    EXPECT_EQ(s.StationAltitude[2], 1030.5);
    EXPECT_EQ(s.StationAltitude[3], 2110.0);
    EXPECT_EQ(s.StationX[3], 300.0);
    EXPECT_EQ(s.StationY[2], 2000.0);
    // Arrays count from station 1. Before a row is loaded the values hold the invalid marker, here
    // -9999.
    EXPECT_EQ(s.StationValues[1], -kN - 1);
    EXPECT_EQ(Count(kLevelDebug, " (3) Stationen "), 1);
}

TEST_F(StationFileTest, RowsValuesYearsAndEndOfData) {
    stationfile s = Open(kThreeStations);
    // The start is given as hour, day, month, year, but the stop date as year, month, day, hour,
    // the order DateKey takes too. FindStart itself loads the start row, so 2.5 is there without a
    // NextRow.
    s.FindStart(24, 1, 1, 2012, {2012, 12, 31, 24});
    EXPECT_EQ(s.StationValues[2], 2.5);
    EXPECT_EQ(s.AllValuesEqual, 0);
    const int64_t stop = DateKey(2012, 12, 31, 24);

    s.NextRow(stop);
    EXPECT_EQ(s.FileDay, 2);
    EXPECT_EQ(s.StationValues[1], -9999.0);  // 9999 is beyond N: invalid marker
    EXPECT_EQ(s.StationValues[2], -9998.0);  // -N is valid
    // The invalid first value is left out, and the valid -9998 and 4 differ.
    EXPECT_EQ(s.AllValuesEqual, 0);

    s.NextRow(stop);
    EXPECT_EQ(s.AllValuesEqual, 1);  // 7, 7 and an invalid value: all valid values equal
    s.NextRow(stop);
    EXPECT_EQ(s.FileDay, 4);
    EXPECT_EQ(s.AllValuesEqual, 1);  // no valid value
    EXPECT_FALSE(s.EndOfData);

    // The file ends before the stop date: a warning names the input and the last date.
    s.NextRow(stop);
    EXPECT_TRUE(s.EndOfData);
    // Running off the end keeps the date of the last row read.
    EXPECT_EQ(s.FileDay, 4);
    EXPECT_EQ(Count(kLevelWarning, "the data of temperature in "), 1);
    EXPECT_EQ(Count(kLevelWarning, " end with 4.1.2012 24. h"), 1);
}

TEST_F(StationFileTest, TwoDigitYearAndAllEqualRow) {
    stationfile s = Open(
        "h\nYY MM DD HH 1 2\nYY MM DD HH 0 0\nYY MM DD HH 0 0\nfree\n"
        "98 1 1 0 1 2\n98 1 2 0 7 7\n0 0 0 0\n98 1 3 0 5 6\n");
    // The file writes 98, and the start year 1998 must match it.
    s.FindStart(0, 1, 1, 1998, {1999, 1, 1, 0});
    const int64_t stop = DateKey(1999, 1, 1, 0);
    s.NextRow(stop);
    EXPECT_EQ(s.FileYear, 1998);
    EXPECT_EQ(s.AllValuesEqual, 1);
    // The end marker ends the data; the rows after it are never read.
    s.NextRow(stop);
    EXPECT_TRUE(s.EndOfData);
    EXPECT_EQ(s.FileDay, 2);
}

// The two extra columns stand between the four date items and the values, in the header lines as
// well as in the rows.
TEST_F(StationFileTest, AdditionalColumnsAreSkipped) {
    stationfile s = Open(
        "h\nYY MM DD HH id name 100 200\nYY MM DD HH id name 1 2\nYY MM DD HH id name 3 4\n"
        "free\n2012 1 1 24 x y 5 6\n2012 1 2 24 x y 7 8\n",
        2);
    ASSERT_EQ(s.StationCount, 2);
    EXPECT_EQ(s.StationAltitude[2], 200.0);
    s.FindStart(24, 1, 1, 2012, {2013, 1, 1, 0});
    EXPECT_EQ(s.StationValues[1], 5.0);
    s.NextRow(DateKey(2013, 1, 1, 0));
    EXPECT_EQ(s.StationValues[2], 8.0);
}

TEST_F(StationFileTest, StopDateRowIsTheLastAndRewindRepeats) {
    stationfile s = Open(kThreeStations);
    s.FindStart(24, 1, 1, 2012, {2012, 1, 2, 24});
    const int64_t stop = DateKey(2012, 1, 2, 24);
    s.NextRow(stop);
    EXPECT_EQ(s.FileDay, 2);
    // The next row, 3 January, lies after the stop date, so the data end here although the file
    // goes on.
    s.NextRow(stop);
    EXPECT_TRUE(s.EndOfData);
    EXPECT_EQ(s.FileDay, 2);
    EXPECT_EQ(Count(kLevelWarning, ""), 0);  // a regular end

    s.Rewind();
    // After Rewind the first NextRow gives the start row again, not the one after it, and no new
    // FindStart is needed.
    s.NextRow(stop);
    EXPECT_FALSE(s.EndOfData);
    EXPECT_EQ(s.FileDay, 1);
    EXPECT_EQ(s.StationValues[3], 3.5);
    s.NextRow(stop);
    EXPECT_EQ(s.StationValues[3], 4.0);
}

TEST_F(StationFileTest, LaterBlocksAndTheEndOfTheFile) {
    // Blocks of two rows: the end of the data is found in the third block too.
    std::string text = "h\nYY MM DD HH 1\nYY MM DD HH 0\nYY MM DD HH 0\nfree\n";
    for (int d = 1; d <= 5; ++d)
        text += "2012 1 " + std::to_string(d) + " 24 " + std::to_string(d) + "\n";
    stationfile s = Open(text);
    s.FindStart(24, 1, 1, 2012, {2012, 2, 1, 24});
    // Five rows cannot fit in one block of two, so the loop has to cross block borders.
    s.StationBlockRows = 2;
    const int64_t stop = DateKey(2012, 2, 1, 24);
    for (int d = 2; d <= 5; ++d) {
        s.NextRow(stop);
        // The value equals the day, so a row lost or repeated at a border shows at once.
        EXPECT_EQ(s.StationValues[1], d);
        EXPECT_FALSE(s.EndOfData);
    }
    s.NextRow(stop);
    EXPECT_TRUE(s.EndOfData);
    EXPECT_EQ(s.FileDay, 5);
}

// The three results agree with 262144 / (stations + 5), rounded down but at least 1: 262144 / 25
// gives 10485, 262144 / 6 gives 43690, and 262144 / 262145 is below 1 and gives 1.
TEST_F(StationFileTest, BlockRows) {
    EXPECT_EQ(stationfile::BlockRowsFor(20), 10485);
    EXPECT_EQ(stationfile::BlockRowsFor(1), 43690);
    EXPECT_EQ(stationfile::BlockRowsFor(262140), 1);
}

TEST_F(StationFileTest, MissingStartDate) {
    stationfile s = Open(kThreeStations);
    // The last row is 4 January, so the search for 5 January runs to the end of the file.
    ExpectCode(kStartDateMissing, [&] { s.FindStart(24, 5, 1, 2012, {2013, 1, 1, 0}); });
    EXPECT_EQ(
        Count(kLevelFatal, ";file " + s.FileName + " dosnt contain date 5.1.2012, hour 24(feof)!"),
        1)
        << DiagText(dir.File("diag.xml"), kLevelFatal);
}

// A file without its fifth header line: the row of the start date is read
// as that line, and the message says so.  A fifth line of text, or one that
// looks like a row of another date, adds nothing.
TEST_F(StationFileTest, MissingFifthHeaderLineIsNamed) {
    const std::string head = "h\nYY MM DD HH 1 2\nYY MM DD HH 0 0\nYY MM DD HH 0 0\n";
    const std::string missing =
        " dosnt contain date 1.1.2012, hour 24(feof)!;line 5 holds that row, but line 5 is the "
        "fifth header line of a station file (free text after the line of the y coordinates), "
        "which is never read as data: the file lacks that header line; add one before the first "
        "row";
    struct Case {
        const char* label;
        std::string text;
        int named;   // messages that name the header line
    };
    const Case cases[] = {
        {"no fifth line", head + "2012 1 1 24 1 2\n2012 1 2 24 3 4\n", 1},
        {"the fifth line present, the start date not", head + "free\n2012 1 2 24 3 4\n", 0},
        {"a row of the day before", head + "2011 12 31 24 1 2\n2012 1 2 24 3 4\n", 0},
    };
    int named = 0;   // the diagnostics file holds the messages of every case so far
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        stationfile s = Open(c.text);
        ExpectCode(kStartDateMissing, [&] { s.FindStart(24, 1, 1, 2012, {2013, 1, 1, 0}); });
        named += c.named;
        // Open reuses one file name, so the cases share this message text. The total is 1 after
        // the first case and must stay 1; a hint wrongly added in a later case would make it 2.
        EXPECT_EQ(Count(kLevelFatal, ";file " + s.FileName + missing), named)
            << DiagText(dir.File("diag.xml"), kLevelFatal);
    }
}

TEST_F(StationFileTest, MalformedInputEndsTheRunWithFileAndLine) {
    struct Case {
        const char* what;
        std::string text;
        bool inHeader;
        // Line number the message must give, counted from 1 over the whole file.
        int line;
    };
    const std::string head = "h\nYY MM DD HH 1 2\nYY MM DD HH 0 0\nYY MM DD HH 0 0\nfree\n";
    const Case cases[] = {
        {"too few values", head + "2012 1 1 24 1 2\n2012 1 2 24 3\n2012 1 3 24 5 6\n", false, 7},
        {"not a number", head + "2012 1 1 24 1 2\n2012 1 2 24 3 x4\n", false, 7},
        {"date not an integer", head + "2012 1 1 24 1 2\n2012 1 2.5 24 3 4\n", false, 7},
        {"header value not a number",
         "h\nYY MM DD HH 1 2\nYY MM DD HH 0 east\nYY MM DD HH 0 0\nfree\n", true, 3},
        {"header line too short", "h\nYY MM DD HH 1 2\nYY MM DD HH 0\nYY MM DD HH 0 0\n", true, 3},
        {"header ends early", "h\nYY MM DD HH 1 2\n", true, 3},
        // A header that silently lost stations would leave every grid nodata
        // or drop the stations after a typing error.
        {"no station", "h\nYY MM DD HH\nYY MM DD HH\nYY MM DD HH\nfree\n2012 1 1 24\n", true, 2},
        {"word among the altitudes",
         "h\nYY MM DD HH 600 abc 900\nYY MM DD HH 0 0 0\nYY MM DD HH 0 0 0\n", true, 2},
        {"word among the x values",
         "h\nYY MM DD HH 600 900\nYY MM DD HH 0 abc 0\nYY MM DD HH 0 0\n", true, 3},
        {"more y values than stations",
         "h\nYY MM DD HH 600 900\nYY MM DD HH 0 0\nYY MM DD HH 0 0 0\n", true, 4},
        {"altitude not finite", "h\nYY MM DD HH 600 nan\nYY MM DD HH 0 0\nYY MM DD HH 0 0\n", true, 2},
        {"year beyond 32 bits", head + "2012 1 1 24 1 2\n99999999999 1 2 24 3 4\n", false, 7},
        {"NUL byte in a row", head + "2012 1 1 24 1 2\n2012 1 2 24 3 4" + std::string(1, '\0') + "\n",
         false, 7},
        {"NUL byte in the header", std::string(1, '\0') + "\nYY MM DD HH 1 2\n", true, 1},
    };
    for (const Case& c : cases) {
        // A file name of its own for each case, bad0.txt, bad1.txt and so on, keeps the count
        // below at 1 although all cases write to the same diagnostics file.
        const std::string file = dir.Write("bad" + std::to_string(&c - cases) + ".txt", c.text);
        stationfile s(&diag, "precipitation", file.c_str(), 0, kN);
        // The whole sequence runs inside ExpectCode because the fault may lie in the header or in
        // a row; the first throw skips the remaining calls.
        ExpectCode(kStationFileError, [&] {
            s.ReadDescription();
            s.FindStart(24, 1, 1, 2012, {2013, 1, 1, 0});
            s.NextRow(DateKey(2013, 1, 1, 0));
            s.NextRow(DateKey(2013, 1, 1, 0));
        });
        EXPECT_EQ(Count(kLevelFatal, file + ", line " + std::to_string(c.line) + ": "), 1)
            << c.what << ": " << DiagText(dir.File("diag.xml"), kLevelFatal);
    }
}

// A device that gives NUL bytes without end is read to its first byte only.
TEST_F(StationFileTest, EndlessNulBytesEndTheRun) {
    // /dev/zero never gives a line end, so a reader that first collected the whole line would not
    // return.
    stationfile s(&diag, "temperature", "/dev/zero", 0, kN);
    ExpectCode(kStationFileError, [&] { s.ReadDescription(); });
    EXPECT_EQ(Count(kLevelFatal, "/dev/zero, line 1: the line holds a NUL byte"), 1)
        << DiagText(dir.File("diag.xml"), kLevelFatal);
}

TEST_F(StationFileTest, MissingFile) {
    stationfile s(&diag, "temperature", dir.File("none.txt").c_str(), 0, kN);
    // The constructor stands outside ExpectCode: a missing file must be reported by
    // ReadDescription. The code is the same as for malformed input, and only the message tells the
    // two apart.
    ExpectCode(kStationFileError, [&] { s.ReadDescription(); });
    EXPECT_EQ(Count(kLevelFatal, ";error opening " + dir.File("none.txt")), 1);
}
