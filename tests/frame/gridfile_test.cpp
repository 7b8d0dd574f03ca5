/*
 * Puts grid files of known content in front of the fixture's obj and checks what comes back:
 * cells, thrown codes, console text and the run log. Reading goes through ReadGrid, which tells
 * the file kind, checks the header against the geometry set by SetGeometry and may fill holes;
 * writing goes through WriteGrid, WriteGridMasked and WriteStateGrid, whose files are compared as
 * text or as raw numbers. Matrices are indexed from 1, row first. CodeOf gives the thrown code, or
 * -1 when the call returned. The geometry has to be set before a matrix or file is made for it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <omp.h>

#include <regex>

#include "frame/gridtestkit.h"

namespace {

// A binary grid file: 12 header values of type T, then the rows.
template <class T>
std::vector<T> BinaryGrid(double ncols, double nrows, double xll, double yll, double cs, double nd,
                          const std::vector<double>& values) {
    // The first six values are the geometry and nodata. The next six are where the writer puts
    // count, minimum, maximum, sum, mean and standard deviation; they stay 0 here, and the reader
    // accepts that.
    std::vector<T> v = {T(ncols), T(nrows), T(xll), T(yll), T(cs), T(nd), 0, 0, 0, 0, 0, 0};
    for (double x : values) v.push_back(T(x));
    return v;
}

// Every value is exact in float as well as in double, so the same EXPECT_EQ holds for both kinds
// of binary file.
const std::vector<double> kTwelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5};

// The cells are those of kTwelve, so one set of checks serves the ASCII and the binary files.
const char kAsciiTwelve[] =
    "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n"
    "1 2 3 4\n5 6 7 8\n9 10 11 12.5\n";

}  // namespace

// ---------------------------------------------------------------- kinds

TEST_F(GridFileTest, KindIsToldFromTheContent) {
    struct Case {
        const char* label;
        std::string file;
        int code;   // 0: read, else the code thrown
    };
    WriteFile(Path("a.asc"), kAsciiTwelve);
    WriteBinary(Path("f.bin"), BinaryGrid<float>(4, 3, 1000, 2000, 100, -9999, kTwelve));
    WriteBinary(Path("d.bin"), BinaryGrid<double>(4, 3, 1000, 2000, 100, -9999, kTwelve));
    WriteFile(Path("upper.asc"),
              "NCOLS 4\nNROWS 3\nXLLCORNER 1000\nYLLCORNER 2000\nCELLSIZE 100\nNODATA_VALUE -9999\n"
              "1 2 3 4\n5 6 7 8\n9 10 11 12.5\n");
    // The file differs from f.bin in its nodata value alone, so its refusal shows that recognising
    // a float grid rests on the sixth header value and not just on the file's size and shape.
    WriteBinary(Path("f9998.bin"), BinaryGrid<float>(4, 3, 1000, 2000, 100, -9998, kTwelve));
    WriteFile(Path("empty.bin"), "");
    // A code of 0 in this table means that the file is read. CodeOf reports the same outcome as
    // -1, so the loop below translates between the two.
    const std::vector<Case> cases = {
        {"ascii", "a.asc", 0},           {"float", "f.bin", 0},
        {"double", "d.bin", 0},          {"upper-case NCOLS", "upper.asc", 0},
        {"float nodata -9998", "f9998.bin", 22}, {"empty file", "empty.bin", 22},
    };
    for (const Case& c : cases) {
        // The captured text is emptied for each case; otherwise a message left by an earlier case
        // could satisfy the search below.
        console.str("");
        double** g = nullptr;
        const std::string p = Path(c.file);
        // The fourth argument, true, lets ReadGrid allocate the matrix behind the null pointer;
        // the third, 0, leaves nodata cells unfilled.
        const int code = CodeOf([&] { obj->ReadGrid(p.c_str(), g, 0, true, false, 0, false); });
        if (c.code == 0) {
            // An ASSERT, not an EXPECT, because after a failed read g is still null and the cell
            // checks below would dereference it.
            ASSERT_EQ(code, -1) << c.label << ": " << console.str();
            Adopt(g);
            EXPECT_EQ(g[1][1], 1.0) << c.label;
            // Cell (2,4) is the eighth value of the file. It comes out as 8 when rows are taken
            // one after another with four columns each; swapped rows and columns would give
            // another value.
            EXPECT_EQ(g[2][4], 8.0) << c.label;
            EXPECT_EQ(g[3][4], 12.5) << c.label;
        } else {
            EXPECT_EQ(code, c.code) << c.label;
            EXPECT_NE(console.str().find(
                          "could not recognise file format (neither ascii, nor single, double, or GIF) for " + p),
                      std::string::npos)
                << c.label << ": " << console.str();
        }
    }
}

TEST_F(GridFileTest, MissingFileIsTriedSixTimesThenFailsWith21) {
    double** g = nullptr;
    const std::string p = Path("missing.asc");
    EXPECT_EQ(CodeOf([&] { obj->ReadGrid(p.c_str(), g, 0, true, false, 0, false); }), 21);
    const std::string out = console.str();
    // Five messages count down from 5 to 1 and the sixth failure is final, which makes six tries.
    // With the 200 ms named in each message, the waits add up to about a second.
    for (int left = 5; left >= 1; --left) {
        const std::string line = "error opening " + p +
                                 ": No such file or directory. Will try again in 200 ms... (retriesleft = " +
                                 std::to_string(left) + ")";
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
    // The last try has its own wording, so a countdown that went on to 0 would mean one try too
    // many.
    EXPECT_EQ(out.find("retriesleft = 0"), std::string::npos);
    EXPECT_NE(out.find("still error opening " + p + ": No such file or directory - no retry."),
              std::string::npos);
    EXPECT_EQ(g, nullptr);
}

TEST_F(GridFileTest, RelativePathGetsTheInputDirectory) {
    std::filesystem::create_directory(Path("in"));
    WriteFile(Path("in/a.asc"), kAsciiTwelve);
    const std::string inDir = Path("in/");
    // The test puts a.asc under in/ alone, so the bare name can be opened just when this directory
    // is put in front of it.
    obj->InitialStateDirectory = inDir.c_str();
    double** g = nullptr;
    obj->ReadGrid("a.asc", g, 0, true, false, 0, false);
    Adopt(g);
    EXPECT_EQ(g[3][3], 11.0);
}

// ---------------------------------------------------------------- reading values and errors

TEST_F(GridFileTest, AsciiNumbersMaySpreadOverLinesInAnyForm) {
    // Line ends carry no meaning among the values: a row is the next four numbers. Here 5, 6, 7
    // and 8 come from three lines and still form row 2. The corner is 1e-11 off the model's 1000,
    // far inside the tolerance.
    WriteFile(Path("a.asc"),
              "ncols\t4 nrows 3\nxllcorner 1000.00000000001 yllcorner 2000 cellsize 1e2\nnodata_value -9999\n"
              "+1 -2.5e-3 .5 0x10\n5\n6\n7 8 9\r\n10 11 1.0000000000000000000000001\n");
    double** g = nullptr;
    obj->ReadGrid(Path("a.asc").c_str(), g, 0, true, false, 0, false);
    Adopt(g);
    EXPECT_EQ(g[1][1], 1.0);
    EXPECT_EQ(g[1][2], -0.0025);
    EXPECT_EQ(g[1][3], 0.5);
    // 0x10 is taken as hexadecimal, 1 * 16 + 0.
    EXPECT_EQ(g[1][4], 16.0);
    // The text is 1 + 1e-25, while doubles next to 1 are about 2e-16 apart, so the nearest double
    // is exactly 1.
    EXPECT_EQ(g[3][4], 1.0);
    EXPECT_EQ(obj->lastHeader[2], 1000.00000000001);   // the header keeps the file's corner
}

// The header is read by its keywords: any order, any case, centres in place
// of corners, nodata_value optional.  The model grid is 4 x 3 cells of 100 m
// with its lower-left corner at (1000, 2000).
TEST_F(GridFileTest, HeaderIsReadByItsKeywords) {
    struct Case {
        const char* label;
        std::string header;
        int code;              // 0: read
        double nodata;         // the header's nodata when read
        std::string message;   // the fault when not read
    };
    // The path is fixed before the table because the expected messages contain it.
    const std::string p = Path("h.asc");
    const std::vector<Case> cases = {
        {"the order the writer uses",
         "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n", 0, -9999, ""},
        {"any order, mixed case",
         "CellSize 100\nNODATA_VALUE -99999\nNrows 3\nNCOLS 4\nYLLCORNER 2000\nxllCorner 1000\n", 0, -99999, ""},
        // the centre of the lower-left cell lies half a cell (50 m) inside
        {"centres", "ncols 4\nnrows 3\nxllcenter 1050\nyllCENTER 2050\ncellsize 100\nnodata_value -9999\n",
         0, -9999, ""},
        {"no nodata line", "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\n", 0, -9999, ""},
        // a corner given as a centre is half a cell off, and the grid no longer fits
        {"corner given as a centre",
         "ncols 4\nnrows 3\nxllcenter 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n", 24, 0,
         "has not the specified grid measures"},
        {"unknown keyword",
         "ncols 4\nnrows 3\nxllcorn 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n", 22, 0,
         "error reading ascii grid " + p + ", line 3: unknown keyword \"xllcorn\""},
        {"missing keyword", "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\nnodata_value -9999\n", 22, 0,
         "error reading ascii grid " + p + ", line 6: keyword \"cellsize\" missing before the first value"},
        {"a corner and a centre",
         "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\nxllcenter 1050\ncellsize 100\n", 22, 0,
         "error reading ascii grid " + p + ", line 5: keyword \"xllcenter\" gives the value of \"xllcorner\" again"},
    };
    for (const Case& c : cases) {
        WriteFile(p, c.header + "1 2 3 4\n5 6 7 8\n9 10 11 12\n");
        console.str("");
        double** g = nullptr;
        const int code = CodeOf([&] { obj->ReadGrid(p.c_str(), g, 0, true, false, 0, false); });
        if (c.code != 0) {
            EXPECT_EQ(code, c.code) << c.label;
            EXPECT_NE(console.str().find(c.message), std::string::npos) << c.label << ": " << console.str();
            continue;
        }
        ASSERT_EQ(code, -1) << c.label << ": " << console.str();
        Adopt(g);
        EXPECT_EQ(g[1][1], 1.0) << c.label;
        EXPECT_EQ(g[3][4], 12.0) << c.label;
        // lastHeader uses the order of the binary header: 2 and 3 are the corner, 5 is nodata. A
        // centre is stored as a corner, 1050 - 100 / 2 = 1000, so the check is the same for both
        // spellings.
        EXPECT_EQ(obj->lastHeader[2], 1000.0) << c.label;
        EXPECT_EQ(obj->lastHeader[3], 2000.0) << c.label;
        // Without a nodata line the expected value is -9999.
        EXPECT_EQ(obj->lastHeader[5], c.nodata) << c.label;
    }
}

TEST_F(GridFileTest, UnreadableContentNamesTheFault) {
    struct Case {
        const char* label;
        std::string content;
        std::string message;
    };
    const std::string bad = Path("bad");
    std::vector<float> shortFloat = BinaryGrid<float>(4, 3, 1000, 2000, 100, -9999, kTwelve);
    // Leaves 12 header values and 11 cells, one short of a whole grid.
    shortFloat.pop_back();
    std::vector<double> shortDouble = BinaryGrid<double>(4, 3, 1000, 2000, 100, -9999, kTwelve);
    // Leaves the header and two cells, so the file ends inside the first row.
    shortDouble.resize(14);
    // The length is passed explicitly because the bytes contain zeros; a string built from the
    // pointer alone would end at the first one.
    const std::string floatBytes(reinterpret_cast<const char*>(shortFloat.data()), shortFloat.size() * 4);
    const std::string doubleBytes(reinterpret_cast<const char*>(shortDouble.data()), shortDouble.size() * 8);
    // NaN and infinities in binary rows, as in ASCII ones
    std::vector<double> nanCells = kTwelve, infCells = kTwelve;
    // Index 5 is 1 * 4 + 1, which is row 2, column 2 in the message.
    nanCells[5] = std::nan("");
    // Index 11 is 2 * 4 + 3, which is row 3, column 4. The infinity is still an infinity after the
    // conversion to float.
    infCells[11] = -HUGE_VAL;
    const std::vector<double> nanDouble = BinaryGrid<double>(4, 3, 1000, 2000, 100, -9999, nanCells);
    const std::vector<float> infFloat = BinaryGrid<float>(4, 3, 1000, 2000, 100, -9999, infCells);
    const std::string nanDoubleBytes(reinterpret_cast<const char*>(nanDouble.data()), nanDouble.size() * 8);
    const std::string infFloatBytes(reinterpret_cast<const char*>(infFloat.data()), infFloat.size() * 4);
    // The places in the messages count from 1 and name the first value that can't be taken. A file
    // that ends after the 5 of row 2 is reported at column 2, where the next value is due.
    const std::vector<Case> cases = {
        {"word in a row",
         "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n"
         "1 2 3 4\n5 6 x 8\n9 10 11 12\n",
         "error reading ascii grid " + bad + " in ASCII-Format in row 2, col 3"},
        // A value that is not one number as a whole is not split into two:
        // "5.5.5" read as 5.5 and .5 would shift every later cell by one.
        {"two numbers in one value",
         "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n"
         "1 2 3 4\n5 6 5.5.5 8\n9 10 11\n",
         "error reading ascii grid " + bad + " in ASCII-Format in row 2, col 3"},
        {"exponent without digits",
         "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n"
         "1 2 3 4\n5 6 7 8\n9 10 11 1e\n",
         "error reading ascii grid " + bad + " in ASCII-Format in row 3, col 4"},
        {"number run into a word",
         "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n"
         "12abc 2 3 4\n5 6 7 8\n9 10 11 12\n",
         "error reading ascii grid " + bad + " in ASCII-Format in row 1, col 1"},
        // A duplicated row (or an ncols too small) leaves values over; they
        // are not ignored, since every cell read would be shifted.
        {"duplicated row",
         "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n"
         "1 2 3 4\n1 2 3 4\n5 6 7 8\n9 10 11 12\n\n",
         "error reading ascii grid " + bad + " in ASCII-Format: more values than 4 columns x 3 rows"},
        // "nan" and "inf" parse as numbers but would spread into every sum
        {"nan as a value",
         "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n"
         "1 2 3 4\n5 nan 7 8\n9 10 11 12\n",
         "error reading ascii grid " + bad + " in row 2, col 2: nan is not a finite number"},
        {"infinity as a value",
         "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n"
         "1 2 3 4\n5 6 7 8\n9 10 -inf 12\n",
         "error reading ascii grid " + bad + " in row 3, col 3: -inf is not a finite number"},
        {"header value run into a word", "ncols 4\nnrows 3x\n",
         "error reading ascii grid " + bad + ", line 2: the value of nrows is not a number (\"3x\")"},
        {"file ends in a row",
         "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n1 2 3 4\n5",
         "error reading ascii grid " + bad + " in ASCII-Format in row 2, col 2"},
        {"header value missing", "ncols 4\nnrows\n",
         "error reading ascii grid " + bad + ", line 2: the value of nrows is not a number (\"\")"},
        {"short float rows", floatBytes, "error reading double grid " + bad},
        {"short double rows", doubleBytes, "error reading double grid " + bad},
        {"nan in a double row", nanDoubleBytes,
         "error reading double grid " + bad + " in row 2, col 2: nan is not a finite number"},
        {"infinity in a float row", infFloatBytes,
         "error reading float grid " + bad + " in row 3, col 4: -inf is not a finite number"},
    };
    for (const Case& c : cases) {
        WriteFile(bad, c.content);
        console.str("");
        double** g = nullptr;
        EXPECT_EQ(CodeOf([&] { obj->ReadGrid(bad.c_str(), g, 0, true, false, 0, false); }), 22) << c.label;
        EXPECT_NE(console.str().find(c.message), std::string::npos) << c.label << ": " << console.str();
        // Several of these files fail after one or two good rows. The caller's pointer must still
        // be null then, so that no half-read matrix is handed out and the caller has nothing to
        // free.
        EXPECT_EQ(g, nullptr) << c.label;
    }
}

TEST_F(GridFileTest, ReadingIntoAGivenMatrixAndIntoNothing) {
    WriteFile(Path("a.asc"), kAsciiTwelve);
    double** g = Grid({});
    // With the fourth argument false the values go into the matrix the caller supplies. The same
    // call with a null pointer has nowhere to put them and must end with 22 instead of allocating.
    obj->ReadGrid(Path("a.asc").c_str(), g, 0, false, false, 0, false);
    EXPECT_EQ(g[2][2], 6.0);
    double** none = nullptr;
    EXPECT_EQ(CodeOf([&] { obj->ReadGrid(Path("a.asc").c_str(), none, 0, false, false, 0, false); }), 22);
    EXPECT_NE(console.str().find("error reading grid " + Path("a.asc") +
                                 " no memory allocated (pointer given to function is NULL)"),
              std::string::npos);
}

// ---------------------------------------------------------------- geometry

// Corners and cell size fit within 1e-6 of a cell (here 1e-4 m) in both
// directions, whatever their digits; ncols and nrows are whole counts; the
// nodata value is the file's own and no part of the geometry.
TEST_F(GridFileTest, GeometryFitsWithinAMillionthOfACellInBothDirections) {
    SetGeometry(4, 3, 3500.0, 2000.0, 100.0);
    struct Case {
        const char* label;
        double ncols, nrows, xll, yll, cs, nd;
        // Here a successful read is written as -1, exactly what CodeOf returns, so the loop
        // compares without translating.
        int code;
    };
    // With cells of 100 m the limit is 1e-4 m: an offset of 9e-5 is accepted in the corners and
    // the cell size, 1.1e-4 is refused. A column count of 4.5 is read as 4, and a nodata value of
    // 0 or -99999 plays no part in the fit.
    const std::vector<Case> cases = {
        {"the model's values", 4, 3, 3500, 2000, 100, -9999, -1},
        {"corner 3e-11 below", 4, 3, 3499.99999999997, 2000, 100, -9999, -1},
        {"corner 3e-11 above", 4, 3, 3500, 2000.00000000003, 100, -9999, -1},
        {"cell size 99.999999999997", 4, 3, 3500, 2000, 99.999999999997, -9999, -1},
        {"just inside the tolerance", 4, 3, 3500.00009, 1999.99991, 100.00009, -9999, -1},
        {"corner 0.9 above", 4, 3, 3500.9, 2000, 100, -9999, 24},
        {"corner 0.9 below", 4, 3, 3500, 1999.1, 100, -9999, 24},
        {"corner just beyond the tolerance", 4, 3, 3500.00011, 2000, 100, -9999, 24},
        {"cell size off by 1e-3", 4, 3, 3500, 2000, 100.001, -9999, 24},
        {"ncols with a fraction", 4.5, 3, 3500, 2000, 100, -9999, -1},
        {"one row more", 4, 4, 3500, 2000, 100, -9999, 24},
        {"nodata -99999", 4, 3, 3500, 2000, 100, -99999, -1},
        {"nodata 0", 4, 3, 3500, 2000, 100, 0, -1},
    };
    for (const Case& c : cases) {
        char header[512];
        // Seventeen significant digits carry a double through text unchanged. With plain %g the
        // corner 3499.99999999997 would be printed as 3500 and the case would test nothing.
        std::snprintf(header, sizeof header,
                      "ncols %.17g\nnrows %.17g\nxllcorner %.17g\nyllcorner %.17g\ncellsize %.17g\n"
                      "nodata_value %.17g\n",
                      c.ncols, c.nrows, c.xll, c.yll, c.cs, c.nd);
        std::string content = header;
        // The number of cells follows the header: int(4.5) * 3 gives 12 values and the four-row
        // case gets 16. So the geometry is the sole thing that can make a read fail, not missing
        // or surplus values.
        for (int k = 0; k < int(c.ncols) * int(c.nrows); ++k) content += "1 ";
        WriteFile(Path("g.asc"), content);
        console.str("");
        double** g = nullptr;
        const int code = CodeOf([&] { obj->ReadGrid(Path("g.asc").c_str(), g, 0, true, false, 0, false); });
        EXPECT_EQ(code, c.code) << c.label << ": " << console.str();
        if (code == -1) Adopt(g);
    }
}

// The report names the zone grid, which sets the model grid, and each value
// that differs, labelled, for both grids, in full precision.
TEST_F(GridFileTest, GeometryMismatchNamesTheZoneGridAndEachValueThatDiffers) {
    // The zone grid is registered before the read, since the message takes the zone file's name
    // from it.
    double** zone = Grid({});
    obj->RegisterGrid(1, "/very/long/directory/name/for/the/zone/grid/zones.asc", zone, nullptr, 1,
                      "[zone_grid]", 0, 1, 3);
    // The yllcorner is one double step above 2000 and so within the tolerance, which is why no
    // yllcorner line stands between nrows and cellsize in the expected text. The cell size is
    // 1.2e-3 off, more than the 1e-4 allowed.
    WriteFile(Path("g.asc"),
              "ncols 4\nnrows 2\nxllcorner 1000\nyllcorner 2000.0000000000002\n"
              "cellsize 100.0012345678901\nnodata_value 0\n1 2 3 4\n5 6 7 8\n");
    double** g = nullptr;
    EXPECT_EQ(CodeOf([&] { obj->ReadGrid(Path("g.asc").c_str(), g, 0, true, false, 0, false); }), 24);
    const std::string p = Path("g.asc");
    const std::string expected =
        p + " has not the specified grid measures (in gridtest)!\n"
        "the model grid is set by the zone grid /very/long/directory/name/for/the/zone/grid/zones.asc; "
        "g.asc differs from it in:\n"
        "nrows: zones.asc 3, g.asc 2\n"
        "cellsize: zones.asc 100, g.asc 100.0012345678901";
    EXPECT_NE(console.str().find(expected), std::string::npos) << console.str();
}

// A grid the model writes reads back into the same model, whatever its corners
// and cell size, in every kind.
TEST_F(GridFileTest, WrittenGridsReadBackIntoTheSameModel) {
    struct Geometry {
        double xll, yll, cs;
    };
    // The first geometry is hard on the float file. Near 5612345 floats are 0.5 apart, so
    // 5612345.25 is stored as 5612345, a hundredth of a 25 m cell off and far beyond a millionth.
    // The model's own file must be accepted all the same, so the comparison has to allow for the
    // precision of a float header.
    const std::vector<Geometry> geometries = {
        {3512345.5, 5612345.25, 25.0},
        {-179.99583333333, 89.7, 0.00833333333},
        {1000.0, 2000.0, 100.0},
        {0.1, 0.2, 0.3},
    };
    struct Kind {
        const char* label;
        bool ascii, dbl;
    };
    const std::vector<Kind> kinds = {{"ascii", true, false}, {"float", false, false}, {"double", false, true}};
    for (const Geometry& geo : geometries) {
        SetGeometry(4, 3, geo.xll, geo.yll, geo.cs);
        double** g = Grid({0.5, 1.25, -3, 1e-3, 2, 1234.5, 7, 8, 9, 10, 11, -9999});
        for (const Kind& k : kinds) {
            const std::string p = Path(std::string("rt_") + k.label);
            obj->WriteGrid(p.c_str(), g, k.ascii, k.dbl);
            double** back = nullptr;
            console.str("");
            ASSERT_EQ(CodeOf([&] { obj->ReadGrid(p.c_str(), back, 0, true, false, 0, false); }), -1)
                << k.label << " cs " << geo.cs << ": " << console.str();
            Adopt(back);
            // The values fit into the six significant digits of the ASCII writer, so text returns
            // them exactly, as doubles do. A float file rounds 0.001, so there the expected value
            // takes the same detour through float.
            for (int r = 1; r <= 3; ++r)
                for (int c = 1; c <= 4; ++c) EXPECT_EQ(back[r][c], k.dbl || k.ascii ? g[r][c] : double(float(g[r][c])));
        }
        // The matrices of this geometry are released while obj still has the row and column counts
        // they were made with. The list is then emptied, or the next pass would free the same
        // pointers again.
        for (auto& m : owned) obj->free_matrix(m, 1, obj->nrows, 1, obj->ncols, obj->nrows);
        owned.clear();
    }
}

// ---------------------------------------------------------------- hole filling

class HoleFillTest : public GridFileTest {
protected:
    // A 7 x 7 model; the file holds the given values, nodata elsewhere.
    std::string HoleFile(const std::vector<std::pair<std::pair<int, int>, double>>& values,
                         double fileNodata = -9999) {
        std::vector<double> v(49, fileNodata);
        // Turns a (row, column) pair counted from 1 into an index by rows: (5,5) becomes 4 * 7 + 5
        // - 1 = 32.
        for (auto& e : values) v[(e.first.first - 1) * 7 + e.first.second - 1] = e.second;
        char header[256];
        std::snprintf(header, sizeof header,
                      "ncols 7\nnrows 7\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value %g\n", fileNodata);
        std::string content = header;
        // std::to_string writes six decimals, so a hole appears as -9999.000000 under a header
        // that says -9999. The two match as numbers, not as text.
        for (double x : v) content += std::to_string(x) + " ";
        WriteFile(Path("h.asc"), content);
        return Path("h.asc");
    }
    // The base SetUp runs first, so that the 7 x 7 geometry is the one in force when a test
    // starts. A test may still set a smaller one.
    void SetUp() override {
        GridFileTest::SetUp();
        SetGeometry(7, 7, 0, 0, 1);
    }
};

TEST_F(HoleFillTest, NeighbourSearchTakesTheFirstValueInScanOrder) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::pair<int, int>, double>> values;
        double expected;   // value given to the hole at row 5, column 5
    };
    // Three of the cases carry a rival that comes later in the search. In the first, 3 in the row
    // above wins over 9 in the row below. In the last, 2 lies one row down and two columns left
    // and is met at distance 1, before the 8 two rows up.
    const std::vector<Case> cases = {
        {"straight above at distance 1", {{{4, 5}, 3.0}, {{6, 5}, 9.0}}, 3.0},
        {"above right only at distance 2", {{{4, 6}, 4.0}}, 4.0},
        {"left in the hole's row before the row below", {{{5, 4}, 1.0}, {{6, 3}, 2.0}}, 1.0},
        {"row below covers c-2..c+2 at distance 1", {{{6, 3}, 2.0}, {{3, 5}, 8.0}}, 2.0},
    };
    for (const Case& c : cases) {
        // every other cell of the file is a hole too; fill only looks at values
        auto values = c.values;
        const std::string p = HoleFile(values);
        double** g = nullptr;
        // Mode 1 with the last argument true takes the replacement from neighbouring cells. The
        // read fills the whole grid, not just (5,5); a hole that finds no value would end it with
        // 25.
        obj->ReadGrid(p.c_str(), g, 1, true, false, 0, true);
        Adopt(g);
        EXPECT_EQ(g[5][5], c.expected) << c.label;
    }
}

TEST_F(HoleFillTest, ReplacementsAreReportedAndLogged) {
    // Replaces the 7 x 7 geometry, so that the file has a single hole and the log can be compared
    // as a whole.
    SetGeometry(2, 2, 0, 0, 1);
    WriteFile(Path("h.asc"),
              "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n5 -9999\n7 8\n");
    double** g = nullptr;
    obj->ReadGrid(Path("h.asc").c_str(), g, 1, true, true, 0, true);
    Adopt(g);
    EXPECT_EQ(g[1][2], 5.0);   // row 0 does not exist; row 1 covers columns 1..3
    const std::string p = Path("h.asc");
    const std::string log = ReadFile(Path("modell_0.log"));
    // The comparison covers the complete log: one line for the replaced cell, the summary and an
    // empty line. The log writes the old value with six decimals, whereas the console shows it as
    // -9999.
    EXPECT_EQ(log, "y: 1 x: 2  in " + p + " -9999.000000 replaced by 5.000000!\nin " + p +
                       ": 1 nodata values replaced!\n\n");
    EXPECT_NE(console.str().find("... " + p + " checking nodata values and replace"), std::string::npos);
    EXPECT_NE(console.str().find("y: 1 x: 2in " + p + ": -9999 replaced by 5"), std::string::npos);
    EXPECT_NE(console.str().find("In " + p + ": 1 nodata values replaced!"), std::string::npos);
}

TEST_F(HoleFillTest, TooBigHoleFailsWith25AndIsLogged) {
    const std::string p = HoleFile({});   // no value anywhere
    double** g = nullptr;
    // The search starts at the first cell, and with 49 holes it already fails there, which is why
    // the message names 1/1.
    EXPECT_EQ(CodeOf([&] { obj->ReadGrid(p.c_str(), g, 1, true, false, 0, true); }), 25);
    EXPECT_NE(console.str().find("In " + p + " is a too big hole at x/y = 1/1!"), std::string::npos);
    EXPECT_EQ(ReadFile(Path("modell_0.log")), "In " + p + " is a too big hole at x/y = 1/1\n!\n");
}

TEST_F(HoleFillTest, FillValueModesAndTheMask) {
    // mask: column 1 outside the model area
    std::vector<double> zone(49, 1.0);
    // Index r * 7 is the first cell of each row, so the zone grid has nodata down column 1 and a
    // zone everywhere else.
    for (int r = 0; r < 7; ++r) zone[r * 7] = -9999;
    double** zoneGrid = Grid(zone);
    // Once registered as the zone grid, this matrix decides which cells belong to the model area,
    // so it must be in place before the reads below.
    obj->RegisterGrid(1, "zones.asc", zoneGrid, nullptr, 1, "[zone_grid]", 0, 1, 7);
    for (int mode : {1, 2}) {
        const std::string p = HoleFile({{{1, 1}, 5.0}, {{2, 2}, 6.0}});
        double** g = nullptr;
        // With the last argument false both modes put the given 42 into the holes instead of
        // searching the neighbours.
        obj->ReadGrid(p.c_str(), g, mode, true, false, 42.0, false);
        Adopt(g);
        // The file does hold a value here, 5. The mask outranks it, and cells outside the mask are
        // not filled either, as (3,1) shows.
        EXPECT_EQ(g[1][1], -9999) << "outside the mask becomes nodata, mode " << mode;
        EXPECT_EQ(g[2][2], 6.0);
        EXPECT_EQ(g[7][7], 42.0);
        EXPECT_EQ(g[3][1], -9999);
    }
    const std::string log = ReadFile(Path("modell_0.log"));
    EXPECT_EQ(log.find("replaced by"), std::string::npos);   // only the summary lines
    // Of the 49 cells, 7 lie outside the mask and (2,2) has a value, which leaves 49 - 7 - 1 = 41
    // holes to fill.
    EXPECT_NE(log.find(": 41 nodata values replaced!"), std::string::npos) << log;
}

// Before the zone grid is loaded every cell counts as inside the model area.
TEST_F(HoleFillTest, WithoutZoneGridEveryCellIsInside) {
    const std::string p = HoleFile({{{1, 1}, 5.0}});
    double** g = nullptr;
    obj->ReadGrid(p.c_str(), g, 2, true, false, 3.0, false);
    Adopt(g);
    // Cell (1,1) keeps the 5 that the mask of the preceding test turns into nodata.
    EXPECT_EQ(g[1][1], 5.0);
    EXPECT_EQ(g[7][7], 3.0);
}

// A file whose nodata differs from the model's has its holes filled as well.
TEST_F(HoleFillTest, HolesAreFoundAfterTheFileNodataIsReplaced) {
    // The 48 holes hold -99999 in the file while the model uses -9999. A fill that compared the
    // raw file values with the model's nodata would find no hole at all.
    const std::string p = HoleFile({{{1, 1}, 5.0}}, -99999);
    double** g = nullptr;
    obj->ReadGrid(p.c_str(), g, 2, true, false, 3.0, false);
    Adopt(g);
    EXPECT_EQ(g[1][1], 5.0);
    EXPECT_EQ(g[4][4], 3.0);
}

// ---------------------------------------------------------------- writing

TEST_F(GridFileTest, AsciiWriteFormat) {
    SetGeometry(3, 2, 3512345.5, 100, 0.00833333333);
    // The values bring out the six significant digits of the rows: 0.1234567 is cut to 0.123457
    // and 123456789 becomes 1.23457e+08. The header is written with more digits, or the corner
    // 3512345.5 would be lost.
    double** g = Grid({1, 0.1234567, -9999, 1e-7, 123456789, 2.5});
    obj->WriteGrid(Path("o.asc").c_str(), g, true, false);
    EXPECT_EQ(ReadFile(Path("o.asc")),
              "ncols\t3\nnrows\t2\nxllcorner\t3512345.5\nyllcorner\t100\ncellsize\t0.00833333333\n"
              "nodata_value\t-9999\n1\t0.123457\t-9999\n1e-07\t1.23457e+08\t2.5\n");
    // a state grid a later run reads back keeps every digit, and reads back exactly
    g[1][2] = 0.1 + 0.2;
    obj->WriteStateGrid(Path("s.asc").c_str(), g, true);
    EXPECT_EQ(ReadFile(Path("s.asc")),
              "ncols\t3\nnrows\t2\nxllcorner\t3512345.5\nyllcorner\t100\ncellsize\t0.00833333333\n"
              "nodata_value\t-9999\n1\t0.30000000000000004\t-9999\n1e-07\t123456789\t2.5\n");
    double** back = nullptr;
    obj->ReadGrid(Path("s.asc").c_str(), back, 0, true, false, 0, false);
    EXPECT_EQ(back[1][2], 0.1 + 0.2);
    obj->free_matrix(back, 1, 2, 1, 3, 2);
}

// Binary output as floats (neither flag) would turn a saturated 0.4 into
// 0.40000000596, above the saturation it came from: a state grid is written
// as doubles whatever the flags (12 header values and 6 cells of 8 bytes),
// while any other grid keeps the floats the user chose.
TEST_F(GridFileTest, BinaryStateGridIsDoubles) {
    SetGeometry(3, 2, 0, 0, 1);
    // The cells are chosen to suffer as floats: 0.4, 0.1 + 0.2 and 1/3 would be rounded and 1e-300
    // would become 0. The exact comparison at the end therefore holds just for a file of doubles.
    double** g = Grid({0.4, 0.1 + 0.2, -9999, 1.0 / 3.0, 2.5, 1e-300});
    obj->WriteGrid(Path("f.bin").c_str(), g, false, false);
    EXPECT_EQ(ReadFile(Path("f.bin")).size(), (12u + 6u) * sizeof(float));
    obj->WriteStateGrid(Path("s.bin").c_str(), g, false);
    EXPECT_EQ(ReadFile(Path("s.bin")).size(), (12u + 6u) * sizeof(double));
    double** back = nullptr;
    obj->ReadGrid(Path("s.bin").c_str(), back, 0, true, false, 0, false);
    for (int32_t r = 1; r <= 2; ++r)
        for (int32_t c = 1; c <= 3; ++c) EXPECT_EQ(back[r][c], g[r][c]) << r << "," << c;
    obj->free_matrix(back, 1, 2, 1, 3, 2);
}

TEST_F(GridFileTest, NullRowsAndMasking) {
    SetGeometry(3, 2, 0, 0, 1);
    obj->nodata = -999;
    // Rows count from 1, so entry 0 is a placeholder. Row 1 is valid in columns 2 to 3; row 2 has
    // its first column after its last, which means no valid column.
    std::vector<columnrange> valid = {{0, 0}, {2, 3}, {1, 0}};
    obj->validColumns = valid.data();
    double** g = Grid({1, 2, 3, 4, 5, 6});
    // The row pointer is kept aside while the matrix pretends not to hold row 2, and is put back
    // before the matrix is used again.
    double* second = g[2];
    g[2] = nullptr;
    // The plain file has to come first: the masked writer stores nodata in the caller's matrix,
    // and the 1 in the first cell would no longer be there to print.
    obj->WriteGrid(Path("plain.asc").c_str(), g, true, false);
    obj->WriteGridMasked(Path("masked.asc").c_str(), g, true, false);
    g[2] = second;
    const std::string header = "ncols\t3\nnrows\t2\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-999\n";
    // WriteGrid prints the row that isn't held as -9999 even though nodata is -999, while the
    // masked writer uses -999 for it.
    EXPECT_EQ(ReadFile(Path("plain.asc")), header + "1\t2\t3\n-9999\t-9999\t-9999\n");
    EXPECT_EQ(ReadFile(Path("masked.asc")), header + "-999\t2\t3\n-999\t-999\t-999\n");
    EXPECT_EQ(g[1][1], -999);   // the caller's cell outside the valid range is nodata now
    // A row without valid columns is written as nodata by the binary writer.
    obj->WriteGrid(Path("plain.bin").c_str(), g, false, true);
    // Row 2 was absent during the masked write, so its 4 was still in memory. That it is nodata
    // now comes from the binary writer, which changes the caller's matrix as well as the file.
    EXPECT_EQ(g[2][1], -999);
}

// Header statistics of a written binary grid, worked out by hand.
TEST_F(GridFileTest, BinaryHeaderStatistics) {
    SetGeometry(2, 2, 10, 20, 5);
    double** g = Grid({1, 2, 3, -9999});
    struct Case {
        const char* label;
        bool weighted;
        double count, min, max, sum, mean, sd;
    };
    // weights 0.5, 1, 1.5: sum 0.5 + 2 + 4.5 = 7, squares 0.5 + 4 + 13.5 = 18,
    // variance (18 - 49/3) / (3 - 1) = 5/6
    const std::vector<Case> cases = {
        {"weight 1", false, 3, 1, 3, 6, 2, 1},
        {"RelCellArea", true, 3, 1, 3, 7, 7.0 / 3.0, std::sqrt(5.0 / 6.0)},
    };
    // The last weight belongs to the nodata cell and must not enter the sums. The other three add
    // up to 3, which is also the cell count, so the mean is 7 / 3 by either divisor.
    double** weights = Grid({0.5, 1, 1.5, 1});
    for (const Case& c : cases) {
        // A null relCellArea makes each cell count with weight 1.
        obj->relCellArea = c.weighted ? weights : nullptr;
        obj->WriteGrid(Path("s.bin").c_str(), g, false, false);
        const std::vector<float> f = ReadBinary<float>(Path("s.bin"));
        // Twelve header values and four cells; the cells start at index 12.
        ASSERT_EQ(f.size(), 16u);
        const std::vector<float> header = {2, 2, 10, 20, 5, -9999};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(f[k], header[k]) << c.label;
        EXPECT_FLOAT_EQ(f[6], float(c.count)) << c.label;
        EXPECT_FLOAT_EQ(f[7], float(c.min)) << c.label;
        EXPECT_FLOAT_EQ(f[8], float(c.max)) << c.label;
        EXPECT_FLOAT_EQ(f[9], float(c.sum)) << c.label;
        EXPECT_FLOAT_EQ(f[10], float(c.mean)) << c.label;
        EXPECT_FLOAT_EQ(f[11], float(c.sd)) << c.label;
        EXPECT_EQ(f[12], 1.0f);
        EXPECT_EQ(f[15], -9999.0f);
        obj->WriteGrid(Path("s.dbl").c_str(), g, false, true);
        const std::vector<double> d = ReadBinary<double>(Path("s.dbl"));
        ASSERT_EQ(d.size(), 16u);
        // The double file is checked separately because its statistics must keep double precision,
        // not be floats widened afterwards.
        EXPECT_DOUBLE_EQ(d[10], c.mean) << c.label;
        EXPECT_DOUBLE_EQ(d[11], c.sd) << c.label;
    }
}

TEST_F(GridFileTest, WriteFailuresEndTheRun) {
    double** g = Grid(kTwelve);
    struct Case {
        const char* label;
        std::string path;
        bool ascii, dbl;
        // The codes that are accepted. A full disk may end the run with either of two; a missing
        // directory with just one, and then front() and back() below are the same element.
        std::vector<int> codes;
        std::string message;
    };
    const std::string noDir = Path("no/such/dir/x.asc");
    const std::vector<Case> cases = {
        {"no directory, text", noDir, true, false, {26},
         "error creating " + noDir + " for writing in text mode: No such file or directory\n"},
        {"no directory, binary", noDir, false, false, {26},
         "error creating " + noDir + " for writing in binary mode: No such file or directory\n"},
        {"full disk, text, its reason", "/dev/full", true, false, {18, 27}, ": No space left on device\n"},
        {"full disk, text", "/dev/full", true, false, {18, 27}, "/dev/full"},
        {"full disk, float", "/dev/full", false, false, {18, 27}, "/dev/full"},
        {"full disk, double", "/dev/full", false, true, {18, 27}, "/dev/full"},
    };
    for (const Case& c : cases) {
        // Writes to /dev/full fail as on a full disk. Systems without this device pass over these
        // cases and still run the ones with the missing directory.
        if (c.path == "/dev/full" && !std::filesystem::exists("/dev/full")) continue;
        console.str("");
        const int code = CodeOf([&] { obj->WriteGrid(c.path.c_str(), g, c.ascii, c.dbl); });
        EXPECT_TRUE(code == c.codes.front() || code == c.codes.back()) << c.label << ": " << code;
        EXPECT_NE(console.str().find(c.message), std::string::npos) << c.label;
    }
}

// A binary float grid holds values up to 3.4e38: a larger cell, or a sum of
// cells that each fit, would be written as inf; the run ends naming the file,
// the place and the value.  A double grid takes both.
TEST_F(GridFileTest, ValuesBeyondAFloatEndTheRunInsteadOfInf) {
    SetGeometry(2, 2, 10, 20, 5);
    struct Case {
        const char* label;
        std::vector<double> cells;
        std::string place, value;
    };
    // In the third case each cell is below 3.4e38, but 3e38 + 3e38 + 1 + 1 gives 6e38, so the
    // header's sum has to be checked as well as the cells.
    const std::vector<Case> cases = {
        {"cell", {1, 2, 1e308, 4}, "row 2, column 1 is 1e+308", "1e+308"},
        {"negative cell", {-4e38, 2, 3, 4}, "row 1, column 1 is -4e+38", "-4e+38"},
        {"sum of cells that fit", {3e38, 3e38, 1, 1}, "the header's sum is 6e+38", "6e+38"},
    };
    for (const Case& c : cases) {
        double** g = Grid(c.cells);
        const std::string p = Path("big.bin");
        console.str("");
        EXPECT_EQ(CodeOf([&] { obj->WriteGrid(p.c_str(), g, false, false); }), 18) << c.label;
        EXPECT_NE(console.str().find("cannot write " + p + ": " + c.place), std::string::npos)
            << c.label << ": " << console.str();
        // The same matrix must go into a double file without an error and unchanged, which also
        // shows that the refused float write did not alter it.
        obj->WriteGrid(Path("big.dbl").c_str(), g, false, true);
        const std::vector<double> d = ReadBinary<double>(Path("big.dbl"));
        ASSERT_EQ(d.size(), 16u);
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(d[12 + k], c.cells[k]) << c.label;
    }
}

// An ASCII grid written by the model, read by GDAL: the same geometry and statistics.
TEST_F(GridFileTest, GdalReadsTheSameAsciiGrid) {
    // The test depends on an external program, so a machine without it skips the test rather than
    // failing.
    if (std::system("command -v gdalinfo > /dev/null 2>&1") != 0) GTEST_SKIP() << "gdalinfo not installed";
    SetGeometry(4, 3, 3512345.5, 5612345.25, 25);
    double** g = Grid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -9999});
    const std::string p = Path("gdal.asc");
    obj->WriteGrid(p.c_str(), g, true, false);
    const std::string report = Path("gdal.txt");
    // The -stats option makes gdalinfo compute the statistics from the cells. Its output goes to a
    // file, errors included, so that a failing check below can print all of it.
    ASSERT_EQ(std::system(("gdalinfo -stats " + p + " > " + report + " 2>&1").c_str()), 0);
    const std::string info = ReadFile(report);
    EXPECT_NE(info.find("Size is 4, 3"), std::string::npos) << info;
    // upper-left corner: x = xll, y = yll + 3 * 25; pixel size 25
    EXPECT_NE(info.find("Origin = (3512345.500000000000000,5612420.250000000000000)"), std::string::npos) << info;
    EXPECT_NE(info.find("Pixel Size = (25.000000000000000,-25.000000000000000)"), std::string::npos) << info;
    EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos) << info;
    // 1..11: minimum 1, maximum 11, mean 6, population standard deviation sqrt(10)
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Minimum=([-0-9.]+), Maximum=([-0-9.]+), Mean=([-0-9.]+), StdDev=([-0-9.]+)")))
        << info;
    EXPECT_DOUBLE_EQ(std::stod(m[1]), 1.0);
    EXPECT_DOUBLE_EQ(std::stod(m[2]), 11.0);
    EXPECT_DOUBLE_EQ(std::stod(m[3]), 6.0);
    // gdalinfo prints three decimals: sqrt(10) = 3.16228 appears as 3.162, so a difference below
    // 0.001 is all that can be asked for.
    EXPECT_NEAR(std::stod(m[4]), std::sqrt(10.0), 1e-3);
}

// The ASCII writer formats rows in parallel: the file and the masked matrix
// are the same for any thread count.
TEST_F(GridFileTest, AsciiWriteIsTheSameForAnyThreadCount) {
    SetGeometry(37, 600, 0, 0, 1);
    std::vector<columnrange> valid(601);
    // The valid range shifts from row to row, with first columns from 1 to 5 and last columns from
    // 31 to 37, so a thread that used the range of another row would change the file.
    for (int r = 1; r <= 600; ++r) valid[r] = {1 + r % 5, 37 - r % 7};
    obj->validColumns = valid.data();
    std::vector<double> v(37 * 600);
    for (size_t k = 0; k < v.size(); ++k) v[k] = std::sin(k * 0.37) * 1234.5;
    std::string reference;
    // The run with one thread comes first and becomes the reference for the others.
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        // Each pass needs a fresh matrix, because the masked writer overwrites the cells outside
        // the valid range with nodata.
        double** g = Grid(v);
        double* held = g[17];
        g[17] = nullptr;   // a row the matrix does not hold
        obj->WriteGridMasked(Path("t.asc").c_str(), g, true, false);
        g[17] = held;
        const std::string text = ReadFile(Path("t.asc"));
        if (reference.empty()) reference = text;
        EXPECT_EQ(text, reference) << threads << " threads";
        EXPECT_EQ(g[6][1], -9999.0);   // left of the valid range of row 6 (2..31)
        // Row 6, column 2 is index 5 * 37 + 1. It is the first valid cell of its row, so it must
        // keep its value while its left neighbour loses it.
        EXPECT_EQ(g[6][2], v[5 * 37 + 1]);
        EXPECT_EQ(g[6][32], -9999.0);
    }
    // The thread count holds for the whole process, so it is set back to the number of processors
    // for the tests that follow.
    omp_set_num_threads(omp_get_num_procs());
}

// A large ASCII grid is parsed and filled on several threads: the grid read
// is the same for any thread count.
TEST_F(GridFileTest, LargeAsciiReadIsTheSameForAnyThreadCount) {
    SetGeometry(500, 400, 0, 0, 1);   // 200000 cells, about 2 MB of text
    std::vector<double> v(500 * 400);
    for (size_t k = 0; k < v.size(); ++k) v[k] = std::cos(k * 0.013) * 98765.4321;
    // The file is written once, before the loop, so that each pass parses the same bytes and a
    // difference can come from the reading alone.
    obj->WriteGrid(Path("big.asc").c_str(), Grid(v), true, false);
    double** reference = nullptr;
    for (int threads : {1, 2, 8}) {
        omp_set_num_threads(threads);
        double** g = nullptr;
        obj->ReadGrid(Path("big.asc").c_str(), g, 0, true, false, 0, false);
        Adopt(g);
        // The matrix read with one thread is kept as the reference and compared cell by cell with
        // the later ones.
        if (!reference) reference = g;
        // Differences are counted and checked once, which avoids up to 200000 separate failure
        // messages.
        int differences = 0;
        for (int r = 1; r <= 400; ++r)
            for (int c = 1; c <= 500; ++c) differences += g[r][c] != reference[r][c];
        EXPECT_EQ(differences, 0) << threads << " threads";
        // Values reach 98765.4321 and are written as, for example, 98765.4. Rounding thus costs at
        // most about 0.05, and the limit of 1 still catches a shifted or missing cell at the end
        // of the grid.
        EXPECT_NEAR(g[400][500], v.back(), 1.0);   // six significant digits
    }
    omp_set_num_threads(omp_get_num_procs());
}
