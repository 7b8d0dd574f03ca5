// The grid lists of the control file and the header of the zone grid file.
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/writtenforms.h"
#include "setupfix.h"

using setuptest::ControlFile;
using setuptest::SetupHarness;

namespace {

// Runs set-up steps 0 and 1 over a control file whose [standard_grids] list
// holds the given lines.
int ReadStandardGrids(SetupHarness& h, const std::string& lines, int count,
                      const std::string& inputDirectory = "",
                      const std::string& outputDirectory = "") {
    ControlFile control;
    control.outputInterval = "[output_interval]\n24\n0\n0\n0\n";
    if (!inputDirectory.empty())
        control.outputInterval += "InitialStateDirectory = " + inputDirectory + "\n";
    if (!outputDirectory.empty())
        control.outputInterval += "DefaultOutputDirectory = " + outputDirectory + "\n";
    control.outputInterval += "\n";
    control.gridLists = "[zone_grid]\n" + h.Path("zone.asc") + "\n[elevation_model]\n" +
                        h.Path("dem.asc") + "\n[standard_grids]\n" + std::to_string(count) +
                        " grids\n" + lines + "[variable_grids]\n0\n";
    setuptest::WriteText(h.Path("model.ctl"), control.Text());
    EXPECT_EQ(h.Construct(), 0);
    return h.RunStepsUntil(2);
}

// The zone grid's header as the set-up reads it, and the code it threw (0
// when it was read).
struct ZoneGridHeader {
    int32_t ncols = 0, nrows = 0;
    double xll = 0, yll = 0, cellsize = 0, nodata = 0;
    int code = 0;
};
ZoneGridHeader ReadZoneGridHeader(SetupHarness& h) {
    ZoneGridHeader g;
    try {
        h.ini->ReadGridHeader(g.ncols, g.nrows, g.xll, g.yll, g.cellsize, g.nodata);
    } catch (int thrown) {
        g.code = thrown;
    }
    return g;
}

// The geometry the header tests write: 4 x 3 cells of 250 m, the lower left
// corner at 100.5/200.25, nodata -9999.
void ExpectTheTestGeometry(const ZoneGridHeader& g) {
    EXPECT_EQ(g.ncols, 4);
    EXPECT_EQ(g.nrows, 3);
    EXPECT_DOUBLE_EQ(g.xll, 100.5);
    EXPECT_DOUBLE_EQ(g.yll, 200.25);
    EXPECT_DOUBLE_EQ(g.cellsize, 250);
    EXPECT_DOUBLE_EQ(g.nodata, -9999);
}

// A binary 4 x 3 grid with the given number of cells after its header.
void WriteBinaryHeader(const std::string& path, bool asDouble, double nodata, double cellsize,
                       int cells) {
    std::vector<double> values = {4, 3, 100.5, 200.25, cellsize, nodata, 0, 0, 0, 0, 0, 0};
    values.resize(values.size() + static_cast<size_t>(cells), 1.0);
    FILE* f = std::fopen(path.c_str(), "wb");
    for (double v : values) {
        if (asDouble) {
            std::fwrite(&v, sizeof v, 1, f);
        } else {
            const float x = static_cast<float>(v);
            std::fwrite(&x, sizeof x, 1, f);
        }
    }
    std::fclose(f);
}

}  // namespace

TEST(GridList, ZoneGridElevationAndOptions) {
    SetupHarness h;
    const std::string lines =
        "soil.asc soil_types 2\n"
        "lu.asc landuse fillcode=1 readcode=0 defaultValue=3.5 writecode=11\n"
        "old.asc oldgrid 2 fillcode = 1 writecode = 3211\n"
        "s.asc stat fillcode=0 outname=out/s.asc statfile=st/s.txt statcode=3\n"
        "p.asc periodic fillcode=0 periodicity= 1 M 15 persistent=0 24\n"
        "q.asc notperiodic fillcode=0 persistent=0 24\n"
        "k.asc keyinvalue fillcode=0 outname=statfile.asc\n";
    ASSERT_EQ(ReadStandardGrids(h, lines, 7), 0) << h.Console();
    const memorygrid* t = h.table;
    EXPECT_STREQ(t[1].name, "[zone_grid]");
    EXPECT_EQ(std::string(t[1].path), h.Path("zone.asc"));
    EXPECT_STREQ(t[2].name, "[elevation_model]");
    EXPECT_EQ(std::string(t[2].path), h.Path("dem.asc"));
    EXPECT_EQ(h.ini->standardGridCount, 7);

    // old style: the defaults
    EXPECT_STREQ(t[3].path, "soil.asc");
    EXPECT_STREQ(t[3].name, "soil_types");
    EXPECT_EQ(t[3].fillcode, 2);
    EXPECT_EQ(t[3].readcode, 1);
    EXPECT_EQ(t[3].defaultValue, 0);
    EXPECT_EQ(t[3].writecode, 0);
    EXPECT_STREQ(t[3].outname, "soil.asc");
    EXPECT_EQ(t[3].statfile, nullptr);
    EXPECT_EQ(t[3].periodicity, -1);
    EXPECT_EQ(t[3].periodvalue2, -1);
    EXPECT_EQ(t[3].persistent, 1);
    EXPECT_EQ(t[3].periodcount, 0);
    EXPECT_EQ(t[3].periodlast, 9999);

    // new style
    EXPECT_EQ(t[4].fillcode, 1);
    EXPECT_EQ(t[4].readcode, 0);
    EXPECT_DOUBLE_EQ(t[4].defaultValue, 3.5);
    EXPECT_EQ(t[4].writecode, 11);

    // an option fillcode replaces the third word
    EXPECT_EQ(t[5].fillcode, 1);
    EXPECT_EQ(t[5].writecode, 3211);

    EXPECT_STREQ(t[6].outname, "out/s.asc");
    ASSERT_NE(t[6].statfile, nullptr);
    EXPECT_STREQ(t[6].statfile, "st/s.txt");
    EXPECT_EQ(t[6].statcode, 3);

    EXPECT_EQ(t[7].periodicity, 1);
    ASSERT_NE(t[7].periodunit, nullptr);
    EXPECT_STREQ(t[7].periodunit, "M");
    EXPECT_EQ(t[7].periodvalue2, 15);
    EXPECT_EQ(t[7].persistent, 0);
    EXPECT_EQ(t[7].persiststeps, 24);
    EXPECT_NE(t[7].periodpath, nullptr);

    // "persistent" counts only with "periodicity"
    EXPECT_EQ(t[8].persistent, 1);
    EXPECT_EQ(t[8].periodicity, -1);

    // a key text inside a value is no key
    EXPECT_STREQ(t[9].outname, "statfile.asc");
    EXPECT_EQ(t[9].statfile, nullptr);
}

namespace {

// Runs set-up steps 0 and 1 over a control file whose grid lists are the
// given text; the code thrown, 0 when none.
int ReadGridLists(SetupHarness& h, const std::string& gridLists) {
    ControlFile control;
    control.gridLists = gridLists;
    setuptest::WriteText(h.Path("model.ctl"), control.Text());
    EXPECT_EQ(h.Construct(), 0);
    return h.RunStepsUntil(2);
}

// The listed records as text: two readings give one text only when they
// give the same records.
std::string RecordsText(const SetupHarness& h) {
    std::string text;
    auto word = [](const char* w) { return std::string(w ? w : "-"); };
    for (int32_t r = 1; r <= h.ini->standardGridCount + 2; ++r) {
        const memorygrid& g = h.table[r];
        text += word(g.path) + " " + word(g.name) + " " + std::to_string(g.fillcode) + " " +
                std::to_string(g.readcode) + " " + std::to_string(g.defaultValue) + " " +
                std::to_string(g.writecode) + " " + word(g.outname) + " " + word(g.statfile) +
                " " + std::to_string(g.statcode) + " " + std::to_string(g.periodicity) + " " +
                word(g.periodunit) + " " + std::to_string(g.periodvalue2) + " " +
                std::to_string(g.persistent) + "\n";
    }
    return text;
}

}  // namespace

// The grid lists written as people write them read as written plain: a
// comment after each line's values, empty lines and lines of blanks before
// each line, tabs, Windows line ends.
TEST(GridList, EveryWrittenFormReadsAsThePlainList) {
    const std::string plain =
        "[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n4 grids\n"
        "soil.asc soil_types 2\n"
        "lu.asc landuse fillcode=1 readcode=0 defaultValue=3.5 writecode=11\n"
        "s.asc stat fillcode = 0 outname = out/s.asc statfile = st/s.txt statcode = 3\n"
        "p.asc periodic fillcode=0 periodicity= 1 M 15 persistent=0 24\n"
        "[variable_grids]\n0\n";
    SetupHarness h;
    ASSERT_EQ(ReadGridLists(h, plain), 0) << h.Console();
    const std::string expected = RecordsText(h);
    ASSERT_EQ(h.ini->standardGridCount, 4);
    for (const frametest::WrittenForm& form : frametest::WrittenForms(plain)) {
        SCOPED_TRACE(form.label);
        SetupHarness written;
        ASSERT_EQ(ReadGridLists(written, form.text), 0) << written.Console();
        EXPECT_EQ(RecordsText(written), expected);
    }
}

// The zone grid and the elevation model are each a name: the next section's
// header is no name, and a name that the next word continues into a file
// name is refused naming its line; a unit or free text after it is comment.
TEST(GridList, TheZoneGridAndElevationModelAreNames) {
    const std::string lists = "[standard_grids]\n0\n[variable_grids]\n0\n";
    const struct {
        const char* title;
        std::string gridLists;
        int code;
        const char* message;
    } cases[] = {
        {"a name followed by its cell size", "[zone_grid]\nzone.asc 1.5km cells\n"
         "[elevation_model]\ndem.asc\tv1.2b\n" + lists, 0, ""},
        {"no name before the next section", "[zone_grid]\n\n[elevation_model]\ndem.asc\n" + lists,
         17, " Name for ; defaultsnot found!"},
        {"a name holding a blank", "[zone_grid]\nzone.asc\n[elevation_model]\nmy dem.asc\n" + lists,
         17, "at line 21, [elevation_model]: the file name is \"my\" followed by \"dem.asc\", "
             "which reads as one name holding a blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupHarness h;
        EXPECT_EQ(ReadGridLists(h, c.gridLists), c.code);
        EXPECT_NE(h.Console().find(c.message), std::string::npos) << h.Console();
        if (c.code == 0) {
            EXPECT_STREQ(h.table[1].path, "zone.asc");
            EXPECT_STREQ(h.table[2].path, "dem.asc");
        }
    }
}

TEST(GridList, Rejections) {
    // with the input directory and "_YYYYMMDDHH" 1201 characters
    const std::string longDirectory = std::string(1100, 'd') + "/";
    const std::string path90 = std::string(89, 'p') + "a";
    struct {
        const char* title;
        std::string lines;
        int count;
        const char* message;
        std::string directory = "";
        std::string outputDirectory = "";
    } const cases[] = {
        {"new style without fillcode", "a.asc slope writecode=1\n", 1,
         "error reading the fillcode for standard grid 1"},
        // read line by line: the number that starts the next line is no fillcode
        {"line without options before a line starting with a number",
         "a.asc slope\n2019dem.asc dem2 1\n", 2, "error reading the fillcode for standard grid 1"},
        {"identifier missing", "a.asc\n", 1, "error reading a grid name or identifier 1"},
        {"list shorter than its count", "a.asc x 1\n", 2, "error reading a grid name or identifier 2"},
        {"identifier of 101 characters", "a.asc " + std::string(101, 'i') + " 1\n", 1,
         "longer than 100 characters"},
        {"periodic path too long for its date", path90 + " x fillcode=0 periodicity=1 D 0\n",
         1, "too long to add the date", longDirectory},
        {"line of 1200 characters", "a.asc x 1 " + std::string(1190, ' ') + "\n", 1,
         "longer than 1199 characters"},
        {"unreadable option value", "a.asc x fillcode=one\n", 1, "value of option fillcode"},
        // every option number is checked as read: 2^32 + 1 used to read as 1
        {"fillcode beyond 32 bits", "a.asc x 4294967297\n", 1,
         "fillcode of standard grid 1 is 4294967297, which is above 2147483647"},
        {"writecode beyond 32 bits", "a.asc x fillcode=0 writecode=4294967297\n", 1,
         "writecode of standard grid 1 is 4294967297, which is above 2147483647"},
        {"default value nan", "a.asc x fillcode=0 defaultValue=nan\n", 1,
         "defaultValue of standard grid 1 is nan, which is not a finite number"},
        // a precipitation grid filled with 1e308 gave infinite runoff
        {"default value 1e308", "a.asc x fillcode=0 defaultValue=1e308\n", 1,
         "defaultValue of standard grid 1 is 1e+308, which is above 1e+15"},
        {"statistic file too long for the output directory",
         "a.asc x fillcode=0 statfile=" + path90 + "\n", 1, "the statistic file of standard grid 1",
         "", std::string(1109, 'o') + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupHarness h;
        EXPECT_EQ(ReadStandardGrids(h, c.lines, c.count, c.directory, c.outputDirectory), 17);
        EXPECT_NE(h.Console().find(c.message), std::string::npos) << h.Console();
    }
}

TEST(GridList, LongestAcceptedTexts) {
    SetupHarness h;
    const std::string id(100, 'i');
    const std::string path88 = std::string(87, 'p') + "a";   // 1101 + 88 + 11 = 1200 > 1199
    const std::string path87 = std::string(86, 'p') + "a";
    ASSERT_EQ(ReadStandardGrids(h, "a.asc " + id + " 1\n" + path87 +
                                       " per fillcode=0 periodicity=1 D 0\n", 2,
                                std::string(1100, 'd') + "/"),
              0) << h.Console();
    EXPECT_EQ(std::string(h.table[3].name), id);
    EXPECT_EQ(h.table[4].periodicity, 1);
    SetupHarness h2;
    EXPECT_EQ(ReadStandardGrids(h2, path88 + " per fillcode=0 periodicity=1 D 0\n", 1,
                                std::string(1100, 'd') + "/"),
              17);
}

TEST(GridHeader, KindsAndGeometry) {
    struct {
        const char* title;
        int kind;   // 0 ASCII, 1 double, 2 float, 3 GIF
        double nodata, cellsize;
        int code;
        int cells = 12;   // cells written after the header of 4 x 3
    } const cases[] = {
        {"ascii", 0, -9999, 250, 0},
        {"binary double", 1, -9999, 250, 0},
        {"binary float", 2, -9999, 250, 0},
        {"GIF image", 3, -9999, 250, 22},
        {"binary nodata not -9999", 1, -9998, 250, 22},
        {"cell size 0", 0, -9999, 0, 22},
        // a header that announces more cells than the file holds would size
        // every grid of the model before a row is missed
        {"ascii cells missing", 0, -9999, 250, 22, 6},
        {"binary double cells missing", 1, -9999, 250, 22, 11},
        {"binary float cells missing", 2, -9999, 250, 22, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupHarness h;
        ASSERT_EQ(ReadStandardGrids(h, "", 0), 0);
        const std::string zone = h.Path("zone.asc");
        if (c.kind == 0) {
            setuptest::WriteText(zone, "ncols 4\nnrows 3\nxllcorner 100.5\nyllcorner 200.25\n"
                                       "cellsize " + std::to_string(c.cellsize) +
                                       "\nNODATA_value " + std::to_string(c.nodata) + "\n" +
                                       [&] {
                                           std::string cells;
                                           for (int k = 0; k < c.cells; ++k) cells += "1 ";
                                           return cells;
                                       }());
        } else if (c.kind == 3) {
            setuptest::WriteText(zone, "GIF89a\x04\x00\x03\x00 some image bytes");
        } else {
            WriteBinaryHeader(zone, c.kind == 1, c.nodata, c.cellsize, c.cells);
        }
        const ZoneGridHeader header = ReadZoneGridHeader(h);
        EXPECT_EQ(header.code, c.code) << h.Console();
        if (c.cells < 12) {
            EXPECT_NE(h.Console().find("announces 4.000000 columns and 3.000000 rows, more cells "
                                       "than the file holds"),
                      std::string::npos)
                << h.Console();
        }
        if (c.code != 0) continue;
        ExpectTheTestGeometry(header);
        EXPECT_DOUBLE_EQ(h.ini->lastHeader[4], 250);
    }
}

// The model's geometry comes from the zone grid's header read by keyword: a
// centre is half a cell (125 m) inside the corner; no nodata line gives -9999.
TEST(GridHeader, ZoneGridHeaderIsReadByKeyword) {
    struct Case {
        const char* title;
        std::string header;
        std::string fault;   // "" when read
    };
    const std::vector<Case> cases = {
        {"centres, capitals, no nodata", "NCOLS 4\nnrows 3\nxllcenter 225.5\nYLLCENTER 325.25\ncellsize 250\n", ""},
        {"unknown keyword", "ncols 4\nnrows 3\nxllcorner 100.5\nyllcorner 200.25\ncellsize 250\nnodata -1\n",
         ", line 6: unknown keyword \"nodata\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupHarness h;
        ASSERT_EQ(ReadStandardGrids(h, "", 0), 0);
        const std::string zone = h.Path("zone.asc");
        setuptest::WriteText(zone, c.header + "1 1 1 1\n1 1 1 1\n1 1 1 1\n");
        const ZoneGridHeader header = ReadZoneGridHeader(h);
        if (!c.fault.empty()) {
            EXPECT_EQ(header.code, 22);
            EXPECT_NE(h.Console().find("error reading ascii grid " + zone + c.fault), std::string::npos)
                << h.Console();
            continue;
        }
        ASSERT_EQ(header.code, 0) << h.Console();
        ExpectTheTestGeometry(header);
    }
}

TEST(GridHeader, RelativeZoneGridIsReadFromTheInputDirectory) {
    SetupHarness h;
    ControlFile control;
    control.outputInterval = "[output_interval]\n24\n0\n0\n0\nInitialStateDirectory = " +
                             h.Path("in/") + "\n\n";
    control.gridLists = "[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n"
                        "[standard_grids]\n0\n[variable_grids]\n0\n";
    setuptest::WriteText(h.Path("model.ctl"), control.Text());
    ASSERT_EQ(std::system(("mkdir -p '" + h.Path("in") + "'").c_str()), 0);
    setuptest::WriteAsciiGrid(h.Path("in/zone.asc"), {{1, 2}, {3, 4}}, 0, 0, 500);
    ASSERT_EQ(h.Construct(), 0);
    ASSERT_EQ(h.RunStepsUntil(6), 0) << h.Console();
    int32_t ncols = 0, nrows = 0;
    double xll, yll, cellsize = 0, nodata;
    h.ini->ReadGridHeader(ncols, nrows, xll, yll, cellsize, nodata);
    EXPECT_EQ(ncols, 2);
    EXPECT_DOUBLE_EQ(cellsize, 500);
}

TEST(GridHeader, MissingZoneGridFile) {
    SetupHarness h;
    ASSERT_EQ(ReadStandardGrids(h, "", 0), 0);
    int32_t ncols, nrows;
    double xll, yll, cellsize, nodata;
    int code = 0;
    try {
        h.ini->ReadGridHeader(ncols, nrows, xll, yll, cellsize, nodata);
    } catch (int thrown) {
        code = thrown;
    }
    EXPECT_EQ(code, 21);
    EXPECT_NE(h.Console().find("error opening " + h.Path("zone.asc")), std::string::npos);
}
