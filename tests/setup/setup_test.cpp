// The whole set-up over a small basin: 6 x 5 cells of 1000 m, two zones and a
// nodata corner, from the control file with symbols to the derived grids.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/writtenforms.h"
#include "setupfix.h"

using setuptest::kND;
using setuptest::SetupHarness;

namespace {

using Rows = std::vector<std::vector<double>>;

// The corner is off the origin and differs in x and y, so a dropped offset or swapped axes would
// show in the coordinate grids checked below.
constexpr double kXll = 3000, kYll = 5000;

// Zone 20 in the north, zone 10 in the south-east, the north-west corner outside.
const Rows kZones = {{kND, kND, 20, 20, 20, 20},
                     {kND, 20, 20, 20, 20, 20},
                     {20, 20, 20, 10, 10, 10},
                     {20, 20, 10, 10, 10, 10},
                     {20, 20, 10, 10, 10, 10}};

// A plane falling by 100 m per cell towards the east.
Rows Dem() {
    Rows dem(5, std::vector<double>(6));
    // The column index counts from 0, so column 1 holds 100 * (6 - 0) = 600 m and column 6 holds
    // 100 m. Cells outside the zones get a height too, which lets the tests tell a grid masked by
    // the zones from one that is not.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) dem[r][c] = 100.0 * (6 - c);
    return dem;
}

// Region 1 in columns 1..3, region 2 in columns 4..6.
Rows Regions() {
    Rows regions(5, std::vector<double>(6));
    // The nodata cells come from kZones, not from the zones of a Basin: a test that replaces its
    // zones keeps these regions.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) regions[r][c] = kZones[r][c] == kND ? kND : (c < 3 ? 1 : 2);
    return regions;
}

// Values of an ASCII grid file, rows[0] the northernmost row.
Rows ReadAsciiGrid(const std::string& path) {
    std::ifstream in(path);
    std::string key;
    double ncols = 0, nrows = 0, value;
    // The header is taken by position, not by key: the first pair must be ncols and the second
    // nrows. The other four pairs are read just to reach the values.
    for (int k = 0; k < 6; ++k) {
        in >> key >> value;
        if (k == 0) ncols = value;
        if (k == 1) nrows = value;
    }
    // The result counts from 0 while the model's grids count from 1, so row 2, column 3 of the
    // model is [1][2] here.
    Rows rows(static_cast<size_t>(nrows), std::vector<double>(static_cast<size_t>(ncols)));
    for (auto& row : rows)
        for (double& v : row) in >> v;
    return rows;
}

// The parts of the control file that a test may replace before WriteBasin puts them between the
// fixed sections. The defaults make a basin that runs to the end.
struct Basin {
    Rows zones = kZones;
    // The number under the section name has to match the lines that follow it. WriteBasin writes
    // regions.asc and links.asc but no dem_copy.asc: that grid is made from its default value 5.
    std::string standardGrids =
        "[standard_grids]\n3\n"
        "$grids//dem_copy.asc constant fillcode=0 readcode=0 defaultValue=5\n"
        "$grids//regions.asc regression_regions 0   # old style\n"
        "$grids//links.asc river_links 0\n";
    // One grid takes three lines. No storage.asc is written, so the grid is filled with its
    // default 7.
    std::string variableGrids = "[variable_grids]\n1\n$grids//storage.asc soil_storage 0 7\n0\n0\n";
    std::string tables = "[landuse_table]\n0\n[soil_table]\n0\n[irrigation]\n0\n";
    std::string extra;
    // Hour, day, month and year of the start, then the same four for the end.
    std::string modelTime = "0\n1\n1\n2019\n24\n31\n12\n2020\n";
};

// Writes the grids and then basin.ctl, the name the tests pass to Construct. Grids that a test
// lists beyond these must either be made from a default value or be written by the test itself.
void WriteBasin(SetupHarness& h, const Basin& basin) {
    setuptest::WriteAsciiGrid(h.Path("zone.asc"), basin.zones, kXll, kYll, 1000);
    setuptest::WriteAsciiGrid(h.Path("dem.asc"), Dem(), kXll, kYll, 1000);
    setuptest::WriteAsciiGrid(h.Path("regions.asc"), Regions(), kXll, kYll, 1000);
    // Two river cells, in row 5 at columns 3 and 4. Both lie inside the zones, so they are part of
    // the 27 cells of the basin.
    Rows links(5, std::vector<double>(6, 0));
    links[4][2] = 1;
    links[4][3] = 2;
    setuptest::WriteAsciiGrid(h.Path("links.asc"), links, kXll, kYll, 1000);
    // The symbol is defined ahead of the sections that use it. Its value ends in a slash and "//"
    // joins without leaving a character, so $grids//zone.asc becomes the directory, one slash and
    // zone.asc. The comments are there so that the test can see them vanish from the copy.
    const std::string control =
        "# small test basin\n"
        "$set $grids = " + h.dir + "/\n"
        "[output_interval]\n"
        "24          # report interval\n"
        "1\n0\n0\n"
        "WriteAsciiGrids = 1\n"
        "\n"
        "[output_list]\n2\n10\n20\n"
        "[coordinates]\n47.5\n9.0\n15.0\n0\n"
        "[meteo_data_count]\n1\n[meteo_names]\ntemperature\n"
        "[zone_grid]\n$grids//zone.asc\n"
        "[elevation_model]\n$grids//dem.asc\n" +
        basin.standardGrids + basin.variableGrids +
        "[model_time]\n" + basin.modelTime + basin.tables +
        "[radiation_correction]\n0\n"
        "[region_transition_distance]\n2000\n" + basin.extra;
    setuptest::WriteText(h.Path("basin.ctl"), control);
}

}  // namespace

TEST(SetUp, SmallBasinToTheEnd) {
    SetupHarness h;
    WriteBasin(h, Basin());
    ASSERT_EQ(h.Construct("basin.ctl"), 0);
    int calls = 0;
    ASSERT_EQ(h.RunAll(&calls), 0) << h.Console();
    const defaultini& ini = *h.ini;
    // RunAll counts each call of InitStep, including the one that reports the end, and so arrives
    // at 24 while the step counter stops at 23. A set-up step added or removed changes both
    // numbers.
    EXPECT_EQ(calls, 24);
    EXPECT_EQ(ini.setupStep, 23);
    EXPECT_EQ(ini.reportInterval, 1);
    // The 24 of the control file is kept apart from reportInterval, which ends at 1. The hand-over
    // below gives out the 24.
    EXPECT_EQ(ini.reportIntervalSetting, 24);
    EXPECT_EQ(ini.controlFile, nullptr);

    // console
    const std::string console = h.Console();
    // Each message is searched on its own, so their order is not checked here. The counts follow
    // from the grids: 30 cells less 3 nodata cells are 27, and less the 2 river cells 25 regular
    // ones remain.
    for (const std::string& message :
         {"compiling symbols in control file " + h.Path("basin.ctl"),
          "ranking zones from " + h.Path("zone.asc") + " for defaults",
          std::string("MPI regular cells: 25\nMPI river cells: 2"),
          std::string("MPI num cells: 27 for instance: 0"), std::string("make_Slope_and_Aspect..."),
          std::string("MakeRegionWeightGrids..."), std::string("before reading variable grids0")})
        EXPECT_NE(console.find(message), std::string::npos) << message << "\n" << console;

    // the preprocessed copy
    const std::string copyPath = h.Path("basin.ctl_0.$$$");
    // After the set-up the object's path names the preprocessed copy and no longer basin.ctl.
    EXPECT_STREQ(ini.controlFilePath, copyPath.c_str());
    const std::string copy = setuptest::ReadFile(copyPath);
    // The copy contains the path of the temporary directory, so this and the next check also need
    // a directory name without these two characters.
    EXPECT_EQ(copy.find('#'), std::string::npos);
    EXPECT_EQ(copy.find('$'), std::string::npos);
    EXPECT_NE(copy.find("[zone_grid]\n" + h.Path("zone.asc") + "\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find("[output_interval]\n24\n"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("report interval"), std::string::npos);

    // zone table: zone 10 has 11 cells, zone 20 has 16, 27 km² in all
    ASSERT_EQ(ini.zoneCount, 2);
    EXPECT_EQ(ini.largestZoneCode, 20);
    // Records start at 1 and are ordered by code, not by first appearance: zone 20 fills the
    // northern rows, yet zone 10 comes first.
    EXPECT_EQ(ini.zoneRecords[1].zoneCode, 10);
    EXPECT_EQ(ini.zoneRecords[1].zoneCells, 11);
    EXPECT_EQ(ini.zoneRecords[1].zoneArea, 11);
    EXPECT_DOUBLE_EQ(ini.zoneRecords[1].zoneShare, 11.0 / 27);
    EXPECT_EQ(ini.zoneRecords[2].zoneCode, 20);
    EXPECT_EQ(ini.zoneRecords[2].zoneCells, 16);
    EXPECT_DOUBLE_EQ(ini.zoneRecords[2].zoneShare, 16.0 / 27);
    // Record 0 holds the total instead of a share: 11 + 16 = 27, the divisor of the two shares
    // above.
    EXPECT_DOUBLE_EQ(ini.zoneRecords[0].zoneShare, 27.0);
    EXPECT_EQ(ini.zoneIndexOfCode[10], 1);
    EXPECT_EQ(ini.zoneIndexOfCode[20], 2);
    // Row 1 starts with two nodata cells and row 2 with one, so their first valid columns are 3
    // and 2.
    const int firstColumn[] = {3, 2, 1, 1, 1};
    for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(ini.validColumns[r].first, firstColumn[r - 1]);
        EXPECT_EQ(ini.validColumns[r].last, 6);
    }

    // geometry, listed and variable grids
    EXPECT_EQ(ini.ncols, 6);
    EXPECT_EQ(ini.nrows, 5);
    EXPECT_EQ(ini.firstRow, 1);
    EXPECT_EQ(ini.lastRow, 5);
    EXPECT_DOUBLE_EQ(ini.maxElevation, 600);
    const int32_t constant = h.ini->FindGrid("constant");
    ASSERT_GT(constant, 0);
    // A grid made from its default loses the file path of the control file; its path becomes its
    // name.
    EXPECT_STREQ(h.table[constant].path, "constant");
    // The default fills the cells of the zones and leaves those outside at nodata: column 1 of row
    // 1 is outside, column 3 inside.
    EXPECT_EQ(h.table[constant].data[1][1], kND);
    EXPECT_EQ(h.table[constant].data[1][3], 5);
    ASSERT_NE(ini.soilStorageData, nullptr);
    EXPECT_EQ(ini.soilStorageData[5][6], 7);
    EXPECT_EQ(ini.soilStorageData[2][1], kND);

    // derived grids, written beside their sources
    for (const char* file : {"zone.$rca", "zone.$csx", "zone.$csy", "zone.$cx", "zone.$cy",
                             "dem.$sl", "dem.$ex", "regions.$w1", "regions.$r2", "regions.$w2"})
        EXPECT_TRUE(setuptest::FileExists(h.Path(file))) << file;
    // With two regions no cell can have a third one, so the files stop at rank 2.
    EXPECT_FALSE(setuptest::FileExists(h.Path("regions.$r3")));
    const Rows coordX = ReadAsciiGrid(h.Path("zone.$cx"));
    const Rows coordY = ReadAsciiGrid(h.Path("zone.$cy"));
    // The coordinates are those of a cell's lower left corner, not its centre: column 3 begins 2
    // cells east of the corner of the grid, and row 2 of 5 has 3 rows below it.
    EXPECT_DOUBLE_EQ(coordX[1][2], kXll + 2000);   // row 2, column 3
    EXPECT_DOUBLE_EQ(coordY[1][2], kYll + 3000);
    EXPECT_DOUBLE_EQ(coordX[4][5], kXll + 5000);   // row 5, column 6
    EXPECT_DOUBLE_EQ(coordY[4][5], kYll);
    EXPECT_DOUBLE_EQ(coordX[0][0], kND);
    const Rows area = ReadAsciiGrid(h.Path("zone.$rca"));
    // The area is in km², 1000 m * 1000 m = 1, while the cell sizes stay in metres.
    EXPECT_DOUBLE_EQ(area[2][2], 1);
    EXPECT_DOUBLE_EQ(area[0][1], kND);
    EXPECT_DOUBLE_EQ(ReadAsciiGrid(h.Path("zone.$csx"))[3][3], 1000);
    // the plane falls 200 m over 2000 m towards the east
    const double slope = std::atan(0.1) * 57.29577951307855;
    // 200 m / 2000 m = 0.1, whose arc tangent is about 5.71 degrees.
    EXPECT_NEAR(ReadAsciiGrid(h.Path("dem.$sl"))[2][2], slope, 1e-4);
    // The aspect is the direction in which the plane falls, in degrees clockwise from north, so
    // east is 90.
    EXPECT_NEAR(ReadAsciiGrid(h.Path("dem.$ex"))[2][2], 90, 1e-4);
    // Unlike the coordinates and the area, slope has a value in the corner outside the zones.
    EXPECT_NEAR(ReadAsciiGrid(h.Path("dem.$sl"))[0][0], slope, 1e-4);   // filled
    // regions 1 | 2 at the border between columns 3 and 4, m = 2 cells
    const Rows w1 = ReadAsciiGrid(h.Path("regions.$w1"));
    const Rows r2 = ReadAsciiGrid(h.Path("regions.$r2"));
    // The first weight belongs to the cell's own region, so it is the same on both sides of the
    // border, and the second region is the one across it: 2 seen from column 3, 1 seen from column
    // 4. Column 1 is far enough away to keep the full weight.
    EXPECT_DOUBLE_EQ(w1[2][2], 0.75);
    EXPECT_DOUBLE_EQ(w1[2][3], 0.75);
    EXPECT_DOUBLE_EQ(w1[2][0], 1.0);
    EXPECT_DOUBLE_EQ(r2[2][2], 2);
    EXPECT_DOUBLE_EQ(r2[2][3], 1);
    EXPECT_EQ(ini.regionCount, 2);

    // the hand-over
    char copyOut[kPathBufferSize];
    int32_t report, warnings, unit, meteoCount, listCount, gridCount, *indexOfCode, zoneCount,
        largestZone, regionCount, largestRegion, *rankOfCode, ncols, nrows, first, last,
        *list;
    double minutes, lat, lon, meridian, shift, xll, yll, cellsize, nodata;
    char** names;
    zonerecord* zones;
    columnrange* columns;
    centroidrecord* centroids;
    int64_t sh, sd, sm, sy, eh, ed, em, ey;
    landuse_class* landuse;
    soil_class* soil;
    irrigation_rule* irrigation;
    multilayer_landuse_class* multilayer;
    bool ascii, dbl;
    const char *inDir, *outDir;
    uint64_t* counts;
    processlist *list1, *list2;
    // Everything comes back through the reference parameters. The test frees none of it: the
    // harness frees the names, the output list, the cell counts and the decomposition lists
    // through ini at teardown.
    h.ini->GetModelSettings(copyOut, report, warnings, unit, minutes, meteoCount, lat, lon,
                            meridian, shift, names, listCount, list, gridCount, indexOfCode,
                            zones, columns, zoneCount, largestZone, centroids, regionCount,
                            largestRegion, rankOfCode, ncols, nrows, first, last, xll, yll,
                            cellsize, nodata, sh, sd, sm, sy, eh, ed, em, ey, landuse, soil,
                            irrigation, multilayer, ascii, dbl, inDir, outDir, counts, list1,
                            list2);
    EXPECT_STREQ(copyOut, copyPath.c_str());
    EXPECT_EQ(h.ini->controlFileCopy, nullptr);
    EXPECT_EQ(report, 24);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(listCount, 2);
    // The list counts from 1, as do the names, so [2] is the second code of [output_list].
    EXPECT_EQ(list[2], 20);
    EXPECT_STREQ(names[1], "temperature");
    // The zone table is handed over as a pointer to the object's own records, not as a copy.
    EXPECT_EQ(zones, ini.zoneRecords);
    EXPECT_EQ(largestRegion, 2);
    EXPECT_EQ(gridCount, ini.standardGridCount);
    EXPECT_DOUBLE_EQ(xll, kXll);
    EXPECT_EQ(sy, 2019);
    EXPECT_EQ(ed, 31);
    // A single instance holds all 27 cells.
    EXPECT_EQ(counts[0], 27u);
    EXPECT_TRUE(ascii);
    EXPECT_FALSE(dbl);
    // A section with count 0 leaves a null pointer, not an empty table.
    EXPECT_EQ(irrigation, nullptr);
}

// Variable grids written as people write them read as written plain: a
// comment after each line's values, empty lines and lines of blanks before
// each line, tabs, Windows line ends.  Storage 7 is made, not read; the
// height is read from the elevation model (100 m in column 6, 600 m in
// column 1).
TEST(SetUp, VariableGridsInEveryWrittenForm) {
    const std::string plain =
        "[variable_grids]\n2 grids\n"
        "$grids//storage.asc soil_storage 0 7\n0\n0\n"
        "$grids//dem.asc height 1 2.5\n11\n1\n";
    // the two grids' records and values, or the console when the set-up fails
    auto read = [](const std::string& variableGrids, std::string& values) {
        // Each call has its own harness and directory, so no copy or derived grid of one form can
        // reach the next.
        SetupHarness h;
        Basin basin;
        basin.variableGrids = variableGrids;
        WriteBasin(h, basin);
        // An ASSERT would not compile here, because it returns without a value and this lambda
        // returns int.
        EXPECT_EQ(h.Construct("basin.ctl"), 0);
        const int code = h.RunAll();
        values = h.Console();
        if (code != 0) return code;
        values.clear();
        for (const char* grid : {"soil_storage", "height"}) {
            const memorygrid& g = h.table[h.ini->FindGrid(grid)];
            // The directory differs from call to call; it is cut off, with its slash, so that the
            // texts of two runs can be compared.
            const std::string path = g.path;
            values += std::string(g.name) + " " + path.substr(h.dir.size() + 1) + " " +
                      std::to_string(g.fillcode) +
                      " " + std::to_string(g.defaultValue) + " " + std::to_string(g.writecode) +
                      " " + std::to_string(g.data[5][6]) + " " + std::to_string(g.data[2][1]) +
                      "\n";
        }
        values += std::to_string(h.ini->variableReadFlags[1]) + " " +
                  std::to_string(h.ini->variableReadFlags[2]);
        return code;
    };
    std::string expected;
    ASSERT_EQ(read(plain, expected), 0) << expected;
    // The last two numbers are row 5, column 6 and row 2, column 1. The second cell lies outside
    // the zones and is nodata in a grid that is made.
    EXPECT_NE(expected.find("soil_storage storage.asc 0 7.000000 0 7.000000 -9999.000000"),
              std::string::npos)
        << expected;
    // The height is read, so its default 2.5 appears in the record but not in the cells, and row
    // 2, column 1 keeps the file's 600 although it is outside the zones. The last line holds the
    // read flags, 0 for the made grid and 1 for the read one.
    EXPECT_NE(expected.find("2.500000 1 100.000000 600.000000\n0 1"), std::string::npos)
        << expected;
    // The plain form is the yardstick: its values were checked above, and each other form must
    // give exactly the same text.
    for (const frametest::WrittenForm& form : frametest::WrittenForms(plain)) {
        SCOPED_TRACE(form.label);
        std::string values;
        ASSERT_EQ(read(form.text, values), 0) << values;
        EXPECT_EQ(values, expected);
    }
}

TEST(SetUp, FailuresOfTheSmallBasin) {
    Rows code40000 = kZones;
    // Above 32767, the largest zone code allowed.
    code40000[2][2] = 40000;
    Rows allNodata(5, std::vector<double>(6, kND));
    struct {
        const char* title;
        Rows zones;
        std::string standardGrids;
        int code;
        // A step that throws does not advance the counter, so setupStep still names the step that
        // failed.
        int32_t failedStep;
        const char* message;
    } const cases[] = {
        {"zone code 40000", code40000, "", 3, 7, "invalid zone code in "},
        {"all zone cells nodata", allNodata, "", 7, 7, "all cells in the zone grid "},
        {"zero cell size", kZones, "[standard_grids]\n1\n$grids//cellx.asc CellSizeX 0\n",
         66, 10, "cell size in x direction is zero at row 4, column 2,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupHarness h;
        Basin basin;
        basin.zones = c.zones;
        if (!c.standardGrids.empty()) basin.standardGrids = c.standardGrids;
        WriteBasin(h, basin);
        Rows cellX(5, std::vector<double>(6, 1000));
        // Indices from 0 here, from 1 in the message: [3][1] is reported as row 4, column 2.
        cellX[3][1] = 0;
        // Written in all cases, though just the last one lists it in its control file.
        setuptest::WriteAsciiGrid(h.Path("cellx.asc"), cellX, kXll, kYll, 1000);
        ASSERT_EQ(h.Construct("basin.ctl"), 0);
        EXPECT_EQ(h.RunAll(), c.code) << h.Console();
        EXPECT_NE(h.Console().find(c.message), std::string::npos) << h.Console();
        EXPECT_EQ(h.ini->setupStep, c.failedStep);
    }
}

TEST(SetUp, PhenologyStackAtTeardown) {
    // the "_End" stack beside its memory grid; a path too long for the suffix
    // is reported and left unwritten
    struct {
        // Length of the whole path with its directory; 0 takes the short name as it is. 1196
        // characters and the four of "_End" make 1200, before the terminating zero.
        size_t pathLength;
        bool written;
    } const cases[] = {{0, true}, {1196, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pathLength);
        SetupHarness h;
        ASSERT_EQ(h.Construct(), 0);
        h.InstallZoneGrid({{1, 2}});
        std::string file = "pheno";
        // The padding depends on the length of the temporary directory's path, so that the total
        // is exact wherever the test runs.
        if (c.pathLength > 0) file += std::string(c.pathLength - h.Path("pheno").size(), 'x');
        const int32_t index = h.AddStandardGrid("MultipleStartTimes1", {{1, 2}}, file.c_str());
        // A path cut short on registration would make the second case meaningless, so the full
        // length is checked first.
        ASSERT_EQ(std::string(h.table[index].path).size(), c.pathLength ? c.pathLength : h.Path(file).size());
        // No set-up step runs in this test; the stack, its grid index and its number of levels are
        // put in by hand for the teardown to find.
        h.table[index].stack = h.ini->matrix_3d(1, 1, 1, 2, 2, 1);
        h.ini->phenologyStackIndex = index;
        h.ini->phenologyStackLevels = 2;
        // The stack is written during teardown, so it is called here, while the directory still
        // exists and the console can be read. The destructor calls it again, which does nothing
        // once ini is null.
        h.TearDown();
        EXPECT_EQ(setuptest::FileExists(h.Path(file + "_End")), c.written);
        if (!c.written) {
            EXPECT_NE(h.Console().find("is too long to add \"_End\""), std::string::npos)
                << h.Console();
        }
    }
}

// The tables of the control file enter the set-up: code grids are renumbered
// to table rows and the land-use layer and parameter grids exist afterwards.
namespace {
Basin BasinWithTables(bool withAlbedo) {
    Basin basin;
    // The count has to follow withAlbedo. Neither lu.asc nor soil.asc is written: their defaults 7
    // and 3 fill the zones with the codes of the table rows below.
    basin.standardGrids =
        std::string("[standard_grids]\n") + (withAlbedo ? "6" : "5") + "\n"
        "$grids//dem_copy.asc constant fillcode=0 readcode=0 defaultValue=5\n"
        "$grids//regions.asc regression_regions 0\n"
        "$grids//links.asc river_links 0\n"
        "$grids//lu.asc landuse fillcode=0 readcode=0 defaultValue=7\n"
        "$grids//soil.asc soil_types fillcode=0 readcode=0 defaultValue=3\n" +
        (withAlbedo ? "$grids//albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n" : "");
    // In the grass row the days 80, 120, 240 and 300 go with the leaf area indices 1, 2, 3 and 4.
    // The expected values of the first-step test are interpolated between the middle two.
    basin.tables =
        "[landuse_table]\n1 # count\n"
        "7 grass 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
        "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n"
        "[soil_table]\n1\n"
        "3 loam 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 4 0.3 1000 0.5\n"
        "[irrigation]\n0\n";
    return basin;
}
}  // namespace

TEST(SetUp, TablesRenumberCodeGridsAndBuildLanduseGrids) {
    SetupHarness h;
    WriteBasin(h, BasinWithTables(true));
    ASSERT_EQ(h.Construct("basin.ctl"), 0);
    ASSERT_EQ(h.RunAll(nullptr), 0) << h.Console();
    defaultini& ini = *h.ini;
    ASSERT_NE(ini.landuseTable, nullptr);
    ASSERT_NE(ini.soilTable, nullptr);

    // a single land-use layer: the grid is known as "landuse1" and holds row 1
    const int32_t landuse = ini.FindGrid("landuse1");
    ASSERT_GT(landuse, 0);
    const int32_t soil = ini.FindGrid("soil_types");
    ASSERT_GT(soil, 0);
    EXPECT_EQ(ini.memoryGrids[landuse].data[3][3], 1.0);   // code 7 -> table row 1
    EXPECT_EQ(ini.memoryGrids[soil].data[3][3], 1.0);      // code 3 -> table row 1
    EXPECT_EQ(ini.memoryGrids[landuse].data[1][1], kND);   // outside stays nodata
    // The trailing 1 is the number of the land-use layer.
    for (const char* name : {"leaf_area_index1", "root_depth1", "VegetationStart1"})
        EXPECT_GT(ini.FindGrid(name), 0) << name;
    const std::string console = h.Console();
    EXPECT_NE(console.find("generateMultiLayerParameterGrids..."), std::string::npos) << console;
    EXPECT_NE(console.find("check_SOIL_Codes..."), std::string::npos) << console;
}

// This basin differs from the one that passes just in the missing albedo grid, so code 12 can be
// traced to it.
TEST(SetUp, LanduseTableWithoutAlbedoGridStops) {
    SetupHarness h;
    WriteBasin(h, BasinWithTables(false));
    ASSERT_EQ(h.Construct("basin.ctl"), 0);
    EXPECT_EQ(h.RunAll(nullptr), 12);
    EXPECT_NE(h.Console().find("Albedo Grid not found for use within Landuse-Table."),
              std::string::npos)
        << h.Console();
}

// The land-use parameters the first step runs with.  The grass's leaf area
// index goes from 2 on day 120 to 3 on day 240 of the year, so 1 May 2020
// (day 122) has 2 + 2 / 120 and 30 April 2 + 1 / 120.  A fresh run starts
// with the parameters of its start date; a restarted run (a read mode that
// reads the storage content file) whose first step does not end its day goes
// on with those of the day before, which the saved run held since that
// day's last step; one whose first step ends its day with its start date's.
TEST(SetUp, FirstStepHoldsTheLanduseParametersOfItsDate) {
    struct Case {
        const char* label;
        const char* startHour;
        int32_t readMode;
        double leafAreaIndex;
    };
    const std::vector<Case> cases = {
        {"a fresh run inside the day", "1", 0, 2 + 2.0 / 120},
        {"a restarted run inside the day", "1", 1, 2 + 1.0 / 120},
        {"a run without stored state inside the day", "1", 2, 2 + 2.0 / 120},
        {"a restarted run at the end of the day", "24", 1, 2 + 2.0 / 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetupHarness h;
        Basin basin = BasinWithTables(true);
        // 2020 is a leap year: 31 + 29 + 31 + 30 = 121 days come before 1 May, which makes it day
        // 122.
        basin.modelTime = std::string(c.startHour) + "\n1\n5\n2020\n24\n31\n5\n2020\n";
        WriteBasin(h, basin);
        ASSERT_EQ(h.Construct("basin.ctl"), 0);
        ASSERT_EQ(h.RunAll(nullptr), 0) << h.Console();
        defaultini& ini = *h.ini;
        // The test writes no such state file, so the result depends on the read mode and the start
        // hour alone.
        ini.ReadLanduseState(h.Path("state.txt_0").c_str(), c.readMode);
        const int32_t lai = ini.FindGrid("leaf_area_index1");
        ASSERT_GT(lai, 0);
        // The two possible results are 1 / 120, about 0.0083, apart, far more than the tolerance.
        EXPECT_NEAR(ini.memoryGrids[lai].data[3][3], c.leafAreaIndex, 1e-12);
    }
}
