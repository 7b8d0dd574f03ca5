// A file's nodata value marks the missing cells of that file only: the
// readers map it to the model's own nodata, so that a grid exported with
// nodata 0 loses its zeros and no other grid does.  And an ASCII stack after
// a byte-order mark is read as one without it.
#include <gtest/gtest.h>

#include "frame/gridtestkit.h"

namespace {

constexpr double ND = kNodata;

// A 2 x 2 ASCII grid at the fixture's model corner with the given nodata
// line and cells.
std::string SmallGrid(const std::string& nodata, const std::string& cells) {
    return "ncols 2\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 100\n" + nodata + "\n" + cells;
}

std::string SmallStack(double nodata, const std::string& cells) {
    char header[256];
    std::snprintf(header, sizeof header,
                  "stack_ncols\t2\nnrows\t2\nxll\t1000\nyll\t2000\ncs\t100\nnodata\t%.17g\ncnt\t0\n"
                  "min\t0\nmax\t0\nsum\t0\naverage\t0\nnumlevels\t0\n",
                  nodata);
    return header + cells;
}

}  // namespace

TEST_F(GridFileTest, FileNodataBecomesTheModelsAndOtherValuesStay) {
    SetGeometry(2, 2, 1000, 2000, 100);
    struct Case {
        const char* label;
        std::string file;
        int32_t fillMode;
        std::vector<double> expected;   // row by row
    };
    const std::vector<Case> cases = {
        {"nodata 0: its zeros are missing", SmallGrid("NODATA_value 0", "0 3\n-9999 0.5\n"), 0,
         {ND, 3, ND, 0.5}},
        {"nodata -9999: a zero is a zero", SmallGrid("NODATA_value -9999", "0 3\n-9999 0.5\n"), 0,
         {0, 3, ND, 0.5}},
        {"nodata -99999", SmallGrid("nodata_value -99999", "-99999 3\n0 0.5\n"), 0, {ND, 3, 0, 0.5}},
        {"no nodata line: -9999", SmallGrid("", "0 3\n-9999 0.5\n"), 0, {0, 3, ND, 0.5}},
        // the holes are the file's nodata cells, filled from the neighbours
        {"nodata 0, holes filled", SmallGrid("NODATA_value 0", "0 3\n7 0\n"), 1, {3, 3, 7, 3}},
        {"nodata 0, fill value", SmallGrid("NODATA_value 0", "0 3\n7 0\n"), 2, {-1, 3, 7, -1}},
    };
    for (const Case& c : cases) {
        WriteFile(Path("n.asc"), c.file);
        console.str("");
        double** g = nullptr;
        ASSERT_EQ(CodeOf([&] { obj->ReadGrid(Path("n.asc").c_str(), g, c.fillMode, true, false, -1, true); }),
                  -1)
            << c.label << ": " << console.str();
        Adopt(g);
        for (int32_t r = 1; r <= 2; ++r)
            for (int32_t col = 1; col <= 2; ++col)
                EXPECT_EQ(g[r][col], c.expected[(r - 1) * 2 + (col - 1)])
                    << c.label << " row " << r << " column " << col;
    }
}

// The mask of the model area is the zone grid: a zone grid with nodata 0
// keeps the cells of another grid that hold 0 inside the area, and a grid's
// zero is no hole to fill.
TEST_F(GridFileTest, ZeroCellsOfAGridAreNoHolesBesideAZoneGridWithNodataZero) {
    SetGeometry(2, 2, 1000, 2000, 100);
    WriteFile(Path("zones.asc"), SmallGrid("NODATA_value 0", "1 1\n0 2\n"));
    double** zone = nullptr;
    obj->ReadGrid(Path("zones.asc").c_str(), zone, 0, true, false, 0, false);
    Adopt(zone);
    obj->RegisterGrid(1, "zones.asc", zone, nullptr, 1, "[zone_grid]", 0, 1, 2);
    WriteFile(Path("snow.asc"), SmallGrid("nodata_value -9999", "0 12\n-9999 0\n"));
    double** snow = nullptr;
    ASSERT_EQ(CodeOf([&] { obj->ReadGrid(Path("snow.asc").c_str(), snow, 1, true, false, 0, true); }), -1)
        << console.str();
    Adopt(snow);
    EXPECT_EQ(zone[2][1], ND);
    EXPECT_EQ(snow[1][1], 0.0);
    EXPECT_EQ(snow[1][2], 12.0);
    EXPECT_EQ(snow[2][1], ND);   // outside the model area
    EXPECT_EQ(snow[2][2], 0.0);
    EXPECT_EQ(console.str().find("replaced"), std::string::npos) << console.str();
}

TEST_F(GridFileTest, AsciiStacksReadOverAByteOrderMarkAndMapTheirNodata) {
    SetGeometry(2, 2, 1000, 2000, 100);
    struct Case {
        const char* label;
        std::string file;
        std::vector<double> expected;
    };
    const std::string cells = "0\n3\n-9999\n0.5\n";
    const std::vector<Case> cases = {
        {"plain", SmallStack(-9999, cells), {0, 3, ND, 0.5}},
        {"after a byte-order mark", "\xEF\xBB\xBF" + SmallStack(-9999, cells), {0, 3, ND, 0.5}},
        {"nodata 0", SmallStack(0, cells), {ND, 3, ND, 0.5}},
        // within 1e-6 of a cell of the model's corner
        {"corner 3e-11 off", SmallStack(-9999, cells).replace(SmallStack(-9999, cells).find("1000"), 4,
                                                              "999.99999999997"),
         {0, 3, ND, 0.5}},
    };
    for (const Case& c : cases) {
        WriteFile(Path("s.stk"), c.file);
        console.str("");
        double*** s = nullptr;
        int64_t levels = -1;
        ASSERT_EQ(CodeOf([&] { levels = obj->ReadStack(Path("s.stk").c_str(), s, true); }), -1)
            << c.label << ": " << console.str();
        EXPECT_EQ(levels, 0) << c.label;
        for (int32_t r = 1; r <= 2; ++r)
            for (int32_t col = 1; col <= 2; ++col)
                EXPECT_EQ(s[r][col][0], c.expected[(r - 1) * 2 + (col - 1)])
                    << c.label << " row " << r << " column " << col;
        obj->free_matrix_3d(s, 1, obj->nrows);
    }
}
