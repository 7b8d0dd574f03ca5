/*
 * Checks how a model object registers, finds, requires and releases named grids in its memory-grid
 * table. The fixture builds a fresh table, a set of matrices and a captured console for each test;
 * Register then fills records, and the tests read them straight from the table as well as through
 * the lookup methods. Failures are checked by their integer code and, for most of them, by the
 * console text. Writes asked for during registration are recorded in memory, so no grid file is
 * needed.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/modobj.h"

using frametest::CodeOf;

namespace {

// Records the writes asked for at registration instead of writing files.
class RecordingObject : public modelobject {
public:
    using modelobject::modelobject;
    void WriteGridByCode(int32_t index, int32_t ownRegion, int32_t skipDerived) override {
        writes.push_back({index, ownRegion, skipDerived});
        // Copied at the moment of the call, which shows that registration has already set the
        // output name when it asks for the write.
        writtenOutname = memoryGrids[index].outname;
    }
    struct Write {
        int32_t index, ownRegion, skipDerived;
    };
    std::vector<Write> writes;
    std::string writtenOutname;
};

// A model object of a 4x3 grid with its own memory-grid table.
class GridTableFixture : public ::testing::Test {
protected:
    static constexpr int kRows = 3;
    static constexpr int kCols = 4;

    GridTableFixture()
        : stream(::testing::TempDir() + "memgrid_diag.xml", 5),
          object(&stream, "run.ctl", 0, false, false, nullptr, nullptr, nullptr, nullptr, nullptr,
                 0, nullptr) {
        stream.SetConsole(&console);
        object.SetName("snow_model");
        object.ncols = kCols;
        object.nrows = kRows;
        object.memoryGrids = table = AllocateMemoryGridTable();
        for (auto& g : grids) g = object.matrix(1, kRows, 1, kCols, kRows);
    }
    ~GridTableFixture() override {
        // Records go first, while the table and the matrices still exist. The matrices belong to
        // the fixture, not to the records, so they are freed separately, and the table comes after
        // both.
        for (int i = 1; i < kMemoryGridFull; ++i) object.ReleaseGrid(i);
        for (auto& g : grids) object.free_matrix(g, 1, kRows, 1, kCols, kRows);
        FreeMemoryGridTable(table);
        object.DeleteModule();
    }

    // Registers grids[index] under "g<index>" at the given index.
    void Register(int index, const std::string& gridName, int writecode = 0) {
        // The index picks both the record and the matrix, so it must not exceed 7. The path
        // follows from the name: "g5" gives data/g5.asc.
        object.RegisterGrid(index, ("data/" + gridName + ".asc").c_str(), grids[index], nullptr, 1,
                            gridName.c_str(), writecode, 1, kRows);
    }

    // The order of these members matters: object points to stream and stream to console, and
    // destruction in reverse order keeps each target alive longer than its user.
    std::ostringstream console;
    cDiagStream stream;
    RecordingObject object;
    memorygrid* table = nullptr;
    double** grids[8] = {};
};

}   // namespace

TEST_F(GridTableFixture, NewTableHasRecordDefaults) {
    // Lookups return 0 for "not found", so record 0 is no usable slot and starts with zeros where
    // the others start with 1.
    EXPECT_EQ(table[0].levels, 0);
    EXPECT_EQ(table[0].readcode, 0);
    for (int i : {1, 500, 1000}) {
        const memorygrid& r = table[i];
        EXPECT_EQ(r.levels, 1);
        EXPECT_EQ(r.sumcount, 1.0);
        EXPECT_EQ(r.periodicity, -1);
        EXPECT_EQ(r.periodcount, -1);
        EXPECT_EQ(r.persistent, 1);
        EXPECT_EQ(r.readcode, 1);
        EXPECT_EQ(r.temporary, 0);
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.name, nullptr);
        EXPECT_EQ(r.writecode, 0);
    }
}

TEST_F(GridTableFixture, RegisterFindAndRequire) {
    Register(1, "[zone_grid]");
    Register(2, "temperature");
    const memorygrid& r = table[2];
    EXPECT_EQ(r.data, grids[2]);
    EXPECT_STREQ(r.path, "data/temperature.asc");
    // No output name was set beforehand, so registration makes one from the path and marks it as
    // owned by the record.
    EXPECT_STREQ(r.outname, "data/temperature.asc");
    EXPECT_EQ(r.ownsoutname, 1);
    // Registration resets this from the 1.0 of a new record.
    EXPECT_EQ(r.sumcount, 0.0);
    EXPECT_EQ(r.firstrow, 1);
    EXPECT_EQ(r.lastrow, kRows);

    EXPECT_EQ(object.FindGrid("temperature"), 2);
    EXPECT_EQ(object.FindGrid("[zone_grid]"), 1);
    // Names are compared with case, and a miss is reported as 0, not as a failure.
    EXPECT_EQ(object.FindGrid("Temperature"), 0);
    EXPECT_EQ(object.RequireGrid("temperature"), 2);

    // A record with a name but no data yet is found only with the all-records flag.
    object.RegisterGrid(3, "data/p.asc", nullptr, nullptr, 1, "precipitation", 0, 1, kRows);
    // Placed behind the record without data, to show that the search skips such a record and goes
    // on.
    Register(4, "humidity");
    EXPECT_EQ(object.FindGrid("precipitation"), 0);
    EXPECT_EQ(object.FindGrid("precipitation", true), 3);
    EXPECT_EQ(object.FindGrid("humidity"), 4);
    // RequireGrid accepts a record that has no data yet, unlike FindGrid without the flag.
    EXPECT_EQ(object.RequireGrid("precipitation"), 3);
}

TEST_F(GridTableFixture, MissingRequiredGridReportsCode33) {
    Register(1, "[zone_grid]");
    EXPECT_EQ(CodeOf([&] { object.RequireGrid("windspeed"); }), 33);
    EXPECT_EQ(console.str(),
              "\n---------------- !!! ERROR !!!  --------------------------\n"
              "windspeed not found in memory,\nThese data are needed within snow_model \n"
              "if they are interpolated data, please specify an interpolator for\n"
              "windspeed in the control file or read it in as a standardfile,\n"
              "-----------------------------------------------------------\n\n");
}

TEST_F(GridTableFixture, RequireOneOfSeveralNames) {
    Register(1, "[zone_grid]");
    Register(2, "c");
    Register(3, "b");
    EXPECT_EQ(object.RequireGridOf3("x", "y", "c"), 2);
    EXPECT_EQ(object.RequireGridOf3("b", "y", "c"),
              3);   // the first name wins, not the first record
    EXPECT_EQ(object.RequireGridOf4("x", "y", "z", "b"), 3);

    EXPECT_EQ(CodeOf([&] { object.RequireGridOf3("x", "y", "z"); }), 33);
    const std::string expected3 =
        "\n---------------- !!! ERROR !!!  ------------------------------------\n"
        "Wether x, y or z \nwhere found in memory,\n"
        "One of these data sets has to be present within snow_model \n"
        "If the data are to be interpolated, please specify an interpolatior for\n"
        "x, y or z in the control file,\nor read it as a standard grid \n"
        "-----------------------------------------------------------------------\n\n";
    EXPECT_EQ(console.str(), expected3);
    // The console stream keeps earlier output, so it is emptied to let the searches below see the
    // second message alone.
    console.str("");
    EXPECT_EQ(CodeOf([&] { object.RequireGridOf4("w", "x", "y", "z"); }), 33);
    EXPECT_NE(console.str().find("Wether w, x, y or z \n"), std::string::npos);
    EXPECT_NE(console.str().find("\nw, x, y or z in the control file,"), std::string::npos);
}

// Index 1000 has a record in the table but means that no slot is free: registering there fails
// before the record is touched, so its name stays null.
TEST_F(GridTableFixture, FullTableFailsWithCode12) {
    Register(1, "a");
    EXPECT_EQ(
        CodeOf([&] { object.RegisterGrid(1000, "p", nullptr, nullptr, 1, "a", 0, 1, kRows); }), 12);
    EXPECT_EQ(console.str(), "no free grid in memory,(max. 1000)!\n");
    EXPECT_EQ(table[1000].name, nullptr);
}

TEST_F(GridTableFixture, WritecodeDigitsSelectDerivedGrids) {
    struct Case {
        int code;
        int ones, tens, min, max, veg;
    };
    // The decimal digits are read from the right: ones to writecode, tens to sumcode, hundreds to
    // the minimum (1), maximum (2) or both (3), thousands to vegcode. So 3211 gives 1, 1, maximum
    // only and 3, while 1300 asks for both extremes.
    const std::vector<Case> cases = {
        {3211, 1, 1, 0, 1, 3}, {1300, 0, 0, 1, 1, 1},
        {105, 5, 0, 1, 0, 0},  {420, 0, 2, 0, 0, 0},   // hundreds digit 4 asks for neither
        {900, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0},
    };
    int index = 1;
    for (const auto& c : cases) {
        Register(index, "g" + std::to_string(index), c.code);
        const memorygrid& r = table[index];
        EXPECT_EQ(r.writecode, c.ones) << c.code;
        EXPECT_EQ(r.sumcode, c.tens) << c.code;
        EXPECT_EQ(r.writemin, c.min) << c.code;
        EXPECT_EQ(r.writemax, c.max) << c.code;
        EXPECT_EQ(r.vegcode, c.veg) << c.code;
        // A buffer must exist exactly when its digit asks for it, so a code without derived grids
        // leaves the pointers null.
        EXPECT_EQ(r.sumgrid != nullptr, c.tens != 0) << c.code;
        EXPECT_EQ(r.mingrid != nullptr, c.min != 0) << c.code;
        EXPECT_EQ(r.maxgrid != nullptr, c.max != 0) << c.code;
        EXPECT_EQ(r.veggrid != nullptr, c.veg != 0) << c.code;
        EXPECT_EQ(r.sumpath != nullptr, c.tens != 0) << c.code;
        if (r.maxgrid) {
            EXPECT_STREQ(r.maxpath, r.path);
            EXPECT_EQ(r.maxgrid[kRows][kCols], 0.0);
            // Matters for 1300, the case that has both buffers: they must not share memory.
            EXPECT_NE(r.maxgrid, r.mingrid);
        }
        ++index;
    }
    // None of the ones digits used here (0, 1 and 5) causes a write during registration.
    EXPECT_TRUE(object.writes.empty());
}

TEST_F(GridTableFixture, WritecodeEightWritesAtRegistration) {
    Register(1, "[zone_grid]");
    Register(2, "soil_moisture", 8);
    // Stops the test if nothing was recorded, because the next lines read element 0.
    ASSERT_EQ(object.writes.size(), 1u);
    EXPECT_EQ(object.writes[0].index, 2);
    EXPECT_EQ(object.writes[0].ownRegion, 1);
    EXPECT_EQ(object.writes[0].skipDerived, 0);
    EXPECT_EQ(object.writtenOutname, "data/soil_moisture.asc");
}

TEST_F(GridTableFixture, ReleaseInTheMiddleHidesNothing) {
    // Only grid 5 gets derived buffers: 3211 creates sum, maximum and vegetation grids, so the
    // release has something to clear.
    for (int i = 1; i <= 7; ++i) Register(i, "g" + std::to_string(i), i == 5 ? 3211 : 0);
    object.ReleaseGrid(5);
    const memorygrid& r = table[5];
    EXPECT_EQ(r.name, nullptr);
    EXPECT_EQ(r.path, nullptr);
    EXPECT_EQ(r.outname, nullptr);
    EXPECT_EQ(r.ownsoutname, 0);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.sumgrid, nullptr);
    EXPECT_EQ(r.maxgrid, nullptr);
    EXPECT_EQ(r.veggrid, nullptr);
    EXPECT_EQ(r.sumpath, nullptr);
    EXPECT_EQ(r.writecode, 0);
    // A released record is not the same as a new one, which has levels 1.
    EXPECT_EQ(r.levels, 0);
    EXPECT_EQ(r.vegcode, 3);   // the digit fields keep their values

    EXPECT_EQ(object.FindGrid("g5"), 0);
    // The empty record 5 must not end the search, or grids 6 and 7 would be lost.
    EXPECT_EQ(object.FindGrid("g6"), 6);
    EXPECT_EQ(object.FindGrid("g7", true), 7);
    EXPECT_EQ(object.RequireGrid("g7"), 7);
    EXPECT_EQ(object.RequireGridOf3("g5", "x", "g6"), 6);

    // Re-registering fills the record again with fresh buffers.
    Register(5, "g5", 10);
    EXPECT_EQ(object.FindGrid("g5"), 5);
    EXPECT_STREQ(table[5].outname, "data/g5.asc");
    // Code 10 has tens digit 1 and hundreds digit 0, so a sum grid is made again but no maximum
    // grid.
    EXPECT_NE(table[5].sumgrid, nullptr);
    EXPECT_EQ(table[5].maxgrid, nullptr);
}

TEST_F(GridTableFixture, ReleaseOutsideUsedRecordsIsIgnored) {
    Register(1, "g1");
    table[1000].name = const_cast<char*>("sentinel");   // not owned; must stay untouched
    object.ReleaseGrid(1000);
    object.ReleaseGrid(0);
    object.ReleaseGrid(-4);
    object.ReleaseGrid(5000);
    EXPECT_STREQ(table[1000].name, "sentinel");
    // Cleared before teardown, since the name points to a string literal that must not be freed.
    table[1000].name = nullptr;
    EXPECT_EQ(object.FindGrid("g1"), 1);
}

TEST_F(GridTableFixture, OutputNameGivenBySetUpIsKept) {
    char given[kPathBufferSize] = "out/given.asc";
    // Set before Register, which must then keep this very pointer and mark it as not owned, so
    // that the release leaves it in place.
    table[2].outname = given;
    Register(2, "g2");
    EXPECT_EQ(table[2].outname, given);
    EXPECT_EQ(table[2].ownsoutname, 0);
    object.ReleaseGrid(2);
    EXPECT_EQ(table[2].outname, given);
    // The buffer is local to this test, so the record must not keep its address until the fixture
    // is torn down.
    table[2].outname = nullptr;
}

TEST_F(GridTableFixture, TooLongNamesAndPathsAreRejected) {
    // One character above the limit; the record must stay empty after the failure, so index 1 can
    // be used again below.
    const std::string longName(101, 'n');
    EXPECT_EQ(CodeOf([&] { Register(1, longName); }), 17);
    EXPECT_NE(console.str().find("grid name longer than 100 characters"), std::string::npos);
    EXPECT_EQ(table[1].name, nullptr);

    const std::string longPath(1200, 'p');
    // Called directly because Register would build a short path from the name.
    EXPECT_EQ(CodeOf([&] {
                  object.RegisterGrid(1, longPath.c_str(), grids[1], nullptr, 1, "g1", 0, 1, kRows);
              }),
              17);
    EXPECT_NE(console.str().find("grid path longer than 1199 characters"),
              std::string::npos);
    EXPECT_EQ(table[1].path, nullptr);

    // The limits themselves are accepted.
    object.RegisterGrid(1, std::string(1199, 'p').c_str(), grids[1], nullptr, 1,
                        std::string(100, 'n').c_str(), 10, 1, kRows);
    EXPECT_EQ(object.FindGrid(std::string(100, 'n').c_str()), 1);
    // The tens digit of code 10 creates sumpath, which must hold the longest allowed path without
    // cutting it.
    EXPECT_EQ(std::string(table[1].sumpath), std::string(1199, 'p'));
}
