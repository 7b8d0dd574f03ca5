// Derived static grids: file names, cell sizes, coordinates, slope and aspect,
// maxima and the glacier grid.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "setup/derivgrd.h"
#include "setup/derivname.h"
#include "setupfix.h"

using setuptest::kND;
using setuptest::SetupHarness;

namespace {

using Rows = std::vector<std::vector<double>>;

// Runs one set-up step on the given object and turns an int it throws into the return value, so a
// test can compare the code directly. 0 means the step returned normally; an exception of another
// type is not caught and passes on to the test framework.
int Call(void (defaultini::*operation)(), defaultini* ini) {
    try {
        (ini->*operation)();
    } catch (int code) {
        return code;
    }
    return 0;
}

// A harness with the 3 x 3 zone grid below, ranked.
void ZoneGrid3x3(SetupHarness& h) {
    // A fatal assertion needs a function returning void, so the harness comes in by reference. If
    // it fails, just this helper is left and the calling test goes on.
    ASSERT_EQ(h.Construct(), 0);
    // Row 1, column 3 is the one cell outside the zones. Cells are addressed from 1, so the tests
    // below single it out as r == 1 and column 3.
    h.InstallZoneGrid({{1, 1, kND}, {1, 2, 2}, {1, 2, 2}});
    h.ini->RankZones(h.table, nullptr, 3, 3, kND);
}

}  // namespace

TEST(DerivedNames, ExtensionOfTheLastPathComponent) {
    // An extension starts at the last dot of the last path component. "zone.v2.asc" loses just
    // ".asc", while the dots in "grids.v1/zone" and "../grids/zone" belong to directories, so the
    // suffix is appended there.
    struct {
        const char* source;
        const char* expected;
    } const cases[] = {
        {"zone.asc", "zone.$cx"},
        {"/data/basin/zone.v2.asc", "/data/basin/zone.v2.$cx"},
        {"../grids/zone", "../grids/zone.$cx"},
        {"grids.v1/zone", "grids.v1/zone.$cx"},
        {"zone", "zone.$cx"},
    };
    for (const auto& c : cases) {
        char out[kPathBufferSize];
        ASSERT_TRUE(DerivedFileName(c.source, ".$cx", ".$cx", out, sizeof out));
        EXPECT_STREQ(out, c.expected);
    }
    char out[kPathBufferSize];
    // The two suffixes differ here to show which one is used: a source without an extension takes
    // the second, ".$rw1". The leading dots of "../" do not count as an extension.
    ASSERT_TRUE(DerivedFileName("../regions", ".$w1", ".$rw1", out, sizeof out));
    EXPECT_STREQ(out, "../regions.$rw1");
    // "abcdefgh.$cx" has 12 characters and needs 13 bytes with its terminator, so a buffer of 10
    // must be refused by returning false.
    char small[10];
    EXPECT_FALSE(DerivedFileName("abcdefgh", ".$cx", ".$cx", small, sizeof small));
}

TEST(SlopeAspect, PlanesGiveKnownSlopeAndAspect) {
    // With cells of 1000 the north and south neighbours lie 2000 apart. A difference of 2000 *
    // tan(30°), about 1154.7, therefore gives a slope of 30 degrees.
    const double t30 = 2000 * std::tan(30.0 / kDegreesPerRadian);   // rise over two cells
    // Aspect is the downhill direction in degrees clockwise from north. West 20 and east 0 give 20
    // / 2000 = 0.01, and atan(0.01) is 0.5729 degrees facing 90. In the last case both directions
    // fall by 0.01, so the gradient is sqrt(2) * 0.01. Flat ground has aspect 0, the same value as
    // ground facing north.
    struct {
        const char* title;
        double north, west, east, south;
        double slope, aspect;
    } const cases[] = {
        {"flat", 5, 5, 5, 5, 0, 0},
        {"east lower than west: faces east", 10, 20, 0, 10, 0.5729386976834482, 90},
        {"south lower than north: faces south", t30, 0, 0, 0, 30, 180},
        {"west lower than east: faces west", 10, 0, 20, 10, 0.5729386976834482, 270},
        {"north lower than south: faces north", 0, 0, 0, t30, 30, 0},
        {"south-east lower", 20, 20, 0, 0, std::atan(std::sqrt(2.0) * 0.01) * kDegreesPerRadian,
         135},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // No case expects a negative result, so an output that is left unwritten shows up as a
        // failure.
        double slope = -1, aspect = -1;
        SlopeAndAspect(c.north, c.west, c.east, c.south, 1000, slope, aspect);
        EXPECT_NEAR(slope, c.slope, 1e-9);
        EXPECT_NEAR(aspect, c.aspect, 1e-9);
    }
}

TEST(CellSizes, CompletedFromWhatIsSupplied) {
    // supplied grids: name -> value in every zone cell
    struct Supplied {
        const char* name;
        double value;
    };
    // The sizes and the area are tied by area = x * y / 1000², with 1000 as the regular size.
    // Sizes 500 and 400 give 0.2; x 500 with area 2 gives y = 2 * 1000000 / 500 = 4000. An area
    // alone is taken as a square cell: area 4 gives sides of sqrt(4) * 1000 = 2000.
    struct {
        const char* title;
        std::vector<Supplied> supplied;
        double x, y, area;
    } const cases[] = {
        {"nothing supplied", {}, 1000, 1000, 1},
        {"relative area 4", {{"RelCellArea", 4}}, 2000, 2000, 4},
        // only one size: the other is the regular one
        {"x size only", {{"CellSizeX", 500}}, 500, 1000, 0.5},
        {"y size only", {{"CellSizeY", 2000}}, 1000, 2000, 2},
        {"both sizes", {{"CellSizeX", 500}, {"CellSizeY", 400}}, 500, 400, 0.2},
        {"x size and area", {{"CellSizeX", 500}, {"RelCellArea", 2}}, 500, 4000, 2},
        {"y size and area", {{"CellSizeY", 250}, {"RelCellArea", 0.5}}, 2000, 250, 0.5},
        {"all three consistent", {{"CellSizeX", 500}, {"CellSizeY", 400}, {"RelCellArea", 0.2}},
         500, 400, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case needs its own harness, because the check adds the missing grids to the table
        // and raises the grid count.
        SetupHarness h;
        ZoneGrid3x3(h);
        for (const Supplied& s : c.supplied) {
            // the supplied grids hold values outside the zone grid too
            h.AddStandardGrid(s.name, Rows(3, std::vector<double>(3, s.value)),
                              (std::string(s.name) + ".asc").c_str());
            // The relative area is also reached through a data pointer, which the test sets
            // itself. The grid just added is the last one in the table, at standardGridCount + 2,
            // since the first two places belong to the zone grid and the elevation model.
            if (std::strcmp(s.name, "RelCellArea") == 0)
                h.ini->relCellAreaData = h.table[h.ini->standardGridCount + 2].data;
        }
        // Taken after the supplied grids are added, so the difference counts just those the check
        // creates: with one supplied, two of the three are new.
        const int32_t before = h.ini->standardGridCount;
        ASSERT_EQ(Call(&defaultini::CheckCellSizes, h.ini), 0) << h.Console();
        EXPECT_EQ(h.ini->standardGridCount - before, 3 - static_cast<int>(c.supplied.size()));
        EXPECT_NE(h.Console().find("Checking cell sizes for variable Cells..."), std::string::npos);
        for (int r = 1; r <= 3; ++r)
            for (int col = 1; col <= 3; ++col) {
                // A supplied grid holds its value in all nine cells, so expecting nodata at row 1,
                // column 3 shows that the check also blanks supplied grids outside the zones.
                const bool inside = !(r == 1 && col == 3);
                EXPECT_DOUBLE_EQ(h.ini->cellSizeXData[r][col], inside ? c.x : kND);
                EXPECT_DOUBLE_EQ(h.ini->cellSizeYData[r][col], inside ? c.y : kND);
                EXPECT_DOUBLE_EQ(h.ini->relCellAreaData[r][col], inside ? c.area : kND);
            }
        // With nothing supplied all three grids are created, and their paths come from the zone
        // grid's path with the extension replaced.
        if (c.supplied.empty()) {
            EXPECT_EQ(std::string(h.table[h.ini->relCellAreaIndex].path), h.Path("zone.$rca"));
            EXPECT_EQ(std::string(h.table[h.ini->cellSizeXIndex].path), h.Path("zone.$csx"));
            EXPECT_EQ(std::string(h.table[h.ini->cellSizeYIndex].path), h.Path("zone.$csy"));
            EXPECT_STREQ(h.table[h.ini->cellSizeXIndex].name, "CellSizeX");
        }
    }
}

TEST(CellSizes, Rejections) {
    // Both zeros lie in cells inside the zones, and the message must name that cell counted from
    // 1. In the last case 500 * 400 / 1000² = 0.2 agrees with eight cells and contradicts the 0.21
    // at row 3, column 3.
    struct {
        const char* title;
        Rows x, y, area;   // empty: not supplied
        const char* message;
    } const cases[] = {
        {"zero x size", {{1, 1, 1}, {1, 0, 1}, {1, 1, 1}}, {}, {},
         "cell size in x direction is zero at row 2, column 2,\nread from file "},
        {"zero y size", {}, {{1, 1, 1}, {1, 1, 1}, {0, 1, 1}}, {},
         "cell size in y direction is zero at row 3, column 1,\nread from file "},
        {"inconsistent relative area", Rows(3, std::vector<double>(3, 500)),
         Rows(3, std::vector<double>(3, 400)), {{0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}, {0.2, 0.2, 0.21}},
         "differs from \nthe relative grid cell size 0.21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupHarness h;
        ZoneGrid3x3(h);
        if (!c.x.empty()) h.AddStandardGrid("CellSizeX", c.x, "x.asc");
        if (!c.y.empty()) h.AddStandardGrid("CellSizeY", c.y, "y.asc");
        if (!c.area.empty()) {
            h.AddStandardGrid("RelCellArea", c.area, "rca.asc");
            h.ini->relCellAreaData = h.table[h.ini->standardGridCount + 2].data;
        }
        EXPECT_EQ(Call(&defaultini::CheckCellSizes, h.ini), 66);
        EXPECT_NE(h.Console().find(c.message), std::string::npos) << h.Console();
    }
}

TEST(Coordinates, LowerLeftCorners) {
    {
        SCOPED_TRACE("regular cells");
        SetupHarness h;
        ZoneGrid3x3(h);
        h.ini->xllcorner = 3500;
        h.ini->yllcorner = 5200;
        // The cell sizes have to be completed before the coordinates are made, because the corners
        // are added up from them.
        ASSERT_EQ(Call(&defaultini::CheckCellSizes, h.ini), 0);
        ASSERT_EQ(Call(&defaultini::MakeCoordinateGrids, h.ini), 0);
        EXPECT_EQ(std::string(h.table[h.ini->coordXIndex].path), h.Path("zone.$cx"));
        EXPECT_EQ(std::string(h.table[h.ini->coordYIndex].path), h.Path("zone.$cy"));
        EXPECT_EQ(h.ini->coordYIndex, h.ini->coordXIndex + 1);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c) {
                const bool inside = !(r == 1 && c == 3);
                // x grows with the column: 3500, 4500, 5500. Row 1 is the northern edge, so y runs
                // the other way: 5200 in row 3 and 7200 in row 1.
                EXPECT_DOUBLE_EQ(h.ini->coordXData[r][c], inside ? 3500 + (c - 1) * 1000.0 : kND);
                EXPECT_DOUBLE_EQ(h.ini->coordYData[r][c], inside ? 5200 + (3 - r) * 1000.0 : kND);
            }
    }
    {
        SCOPED_TRACE("cell widths of their own");
        SetupHarness h;
        ASSERT_EQ(h.Construct(), 0);
        h.InstallZoneGrid({{1, 1, 1}, {kND, 1, 1}});
        // The column count comes before the row count. This grid of 3 columns and 2 rows is the
        // one in these tests where swapping them would matter.
        h.ini->RankZones(h.table, nullptr, 3, 2, kND);
        h.AddStandardGrid("CellSizeX", {{1000, 2000, 1000}, {500, 500, 500}}, "x.asc");
        ASSERT_EQ(Call(&defaultini::CheckCellSizes, h.ini), 0);
        ASSERT_EQ(Call(&defaultini::MakeCoordinateGrids, h.ini), 0);
        // last row: regular up to its first valid column 2, then accumulated
        EXPECT_DOUBLE_EQ(h.ini->coordXData[2][1], kND);
        // Column 1 of this row is outside the zones, so its supplied width of 500 is not used:
        // column 2 starts at one regular width, 1000. Its own width of 500 then puts column 3 at
        // 1500.
        EXPECT_DOUBLE_EQ(h.ini->coordXData[2][2], 1000);
        EXPECT_DOUBLE_EQ(h.ini->coordXData[2][3], 1500);
        // the row above starts at xllcorner; y from the heights of the row below
        EXPECT_DOUBLE_EQ(h.ini->coordXData[1][1], 0);
        // Each corner is the previous one plus the width of the cell before it: 0 + 1000 = 1000,
        // then 1000 + 2000 = 3000.
        EXPECT_DOUBLE_EQ(h.ini->coordXData[1][2], 1000);
        EXPECT_DOUBLE_EQ(h.ini->coordXData[1][3], 3000);
        EXPECT_DOUBLE_EQ(h.ini->coordYData[2][2], 0);
        // The cell below this one is outside the zones, yet the row still lies one height of 1000
        // above the last row.
        EXPECT_DOUBLE_EQ(h.ini->coordYData[1][1], 1000);
        EXPECT_DOUBLE_EQ(h.ini->coordYData[1][3], 1000);
    }
}

TEST(SlopeAspect, GridsFromTheElevationModel) {
    // a plane falling towards the east by 20 m per 2 km, one hole
    SetupHarness h;
    ASSERT_EQ(h.Construct(), 0);
    h.InstallZoneGrid(Rows(4, std::vector<double>(4, 1)));
    h.ini->RankZones(h.table, nullptr, 4, 4, kND);
    // Heights drop by 10 per cell of 1000, so an inner cell sees 20 / 2000 = 0.01 between west and
    // east and none between north and south. The hole is at row 3, column 3.
    double** dem = h.MakeGrid({{30, 20, 10, 0}, {30, 20, 10, 0}, {30, 20, kND, 0}, {30, 20, 10, 0}});
    // The only dot in the path is in the directory name, so the derived names below must append to
    // "dem" and leave "grids.v1" whole.
    ASSERT_EQ(std::system(("mkdir '" + h.Path("grids.v1") + "'").c_str()), 0);
    h.ini->RegisterGrid(2, h.Path("grids.v1/dem").c_str(), dem, nullptr, 0, "[elevation_model]", 0,
                        1, 4);
    ASSERT_EQ(Call(&defaultini::make_Slope_and_Aspect, h.ini), 0) << h.Console();
    EXPECT_EQ(std::string(h.table[h.ini->slopeAngleIndex].path), h.Path("grids.v1/dem.$sl"));
    EXPECT_EQ(std::string(h.table[h.ini->slopeAspectIndex].path), h.Path("grids.v1/dem.$ex"));
    EXPECT_STREQ(h.table[h.ini->slopeAngleIndex].name, "slope_angle");
    EXPECT_STREQ(h.table[h.ini->slopeAspectIndex].name, "slope_aspect");
    EXPECT_NE(h.Console().find("calculating the lokal topography"), std::string::npos);
    const double slope = 0.5729386976834482;
    // inner cells: (2,2) computed; (2,3) and (3,2) have the hole as neighbour;
    // every other cell, the hole included, is filled from its neighbours
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            // The one computed slope, at (2,2), comes from 30 in the west and 10 in the east.
            // Filling from neighbours must spread that same value to all 16 cells.
            EXPECT_NEAR(h.ini->slopeAngleData[r][c], slope, 1e-12);
            EXPECT_NEAR(h.ini->slopeAspectData[r][c], 90, 1e-12);
        }
}

TEST(SlopeAspect, SuppliedGridsAreKept) {
    SetupHarness h;
    ASSERT_EQ(h.Construct(), 0);
    h.InstallZoneGrid(Rows(3, std::vector<double>(3, 1)));
    // A level model would give slope 0 and aspect 0, so finding 12 and 45 afterwards shows that
    // the supplied grids were not recalculated. The count staying at 2 shows that no grid was
    // added either.
    h.ini->RegisterGrid(2, "dem.asc", h.MakeGrid(Rows(3, std::vector<double>(3, 7))), nullptr, 0,
                        "[elevation_model]", 0, 1, 3);
    h.AddStandardGrid("slope_angle", Rows(3, std::vector<double>(3, 12)), "sl.asc");
    h.AddStandardGrid("slope_aspect", Rows(3, std::vector<double>(3, 45)), "ex.asc");
    ASSERT_EQ(Call(&defaultini::make_Slope_and_Aspect, h.ini), 0);
    EXPECT_EQ(h.Console().find("calculating"), std::string::npos);
    EXPECT_EQ(h.ini->slopeAngleData[2][2], 12);
    EXPECT_EQ(h.ini->slopeAspectData[2][2], 45);
    EXPECT_EQ(h.ini->standardGridCount, 2);
}

TEST(DerivedGrids, MaximumAndGlacierGrid) {
    SetupHarness h;
    ASSERT_EQ(h.Construct(), 0);
    h.InstallZoneGrid({{1, kND}, {1, 1}});
    h.ini->RankZones(h.table, nullptr, 2, 2, kND);
    h.ini->RegisterGrid(2, "dem.asc", h.MakeGrid({{5, 99}, {7, kND}}), nullptr, 0,
                        "[elevation_model]", 0, 1, 2);
    // the 99 lies outside the valid columns of row 1
    EXPECT_EQ(h.ini->GridMaximum(2), 7);
    // A missing glacier grid is reported on the console and is no error: the step is called
    // without a catch, so a throw would fail the test. Position 3 is the first place after the
    // zone grid and the elevation model.
    h.ini->check_ice_firn_grid();
    EXPECT_NE(h.Console().find("ice-grid not found in memory (at position 3)"),
              std::string::npos) << h.Console();
    // The count was 0, so this grid lands at position 3, and the second call finds it and sets the
    // data pointer.
    h.AddStandardGrid("ice_firn", {{1, 2}, {3, 4}}, "ice.asc");
    h.ini->check_ice_firn_grid();
    ASSERT_NE(h.ini->iceFirnData, nullptr);
    EXPECT_EQ(h.ini->iceFirnData[2][1], 3);
}
