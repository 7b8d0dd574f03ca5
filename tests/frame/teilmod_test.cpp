/*
 * Tests how a sub-model reads the head of its control-file section, what it does in a time step
 * and how it ranks the zones of a grid. A test changes the settings, writes a control file and
 * constructs the sub-model from both; the constructor does the reading, so a refused head shows as
 * the code the construction ends with, and its message is looked up in the captured console text.
 * The ranking tests add a grid table shared by two sub-models: one registers the grids, the other
 * ranks them. The settings must be complete before construction, and the sub-models go before the
 * table.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/submodel_fixture.h"
#include "frame/teilmod.h"

using testutil::CapturedDiag;
using testutil::CodeOf;
using testutil::MakeSubModel;
using testutil::ScratchDir;
using testutil::SubModelPtr;
using testutil::SubModelSettings;

namespace {

class SubModelFixture : public ::testing::Test {
protected:
    SubModelFixture() : diag(dir) { settings.controlFile = dir.File("run.ctl"); }

    // Writes the control file anew and constructs from the current settings, so a change to the
    // settings counts only for parts built after it. The returned pointer closes a control file
    // still open before it deletes the part.
    SubModelPtr Build(const std::string& controlText) {
        testutil::WriteFile(settings.controlFile, controlText);
        return SubModelPtr(MakeSubModel(&diag.stream, settings));
    }
    // Gives 0 when the construction succeeds; the part is then torn down at once, as nothing keeps
    // the returned pointer.
    int CodeOfBuild(const std::string& controlText) {
        return CodeOf([&] { Build(controlText); });
    }
    // Searches all text captured since the console was last cleared, the output of the
    // construction included.
    bool Reported(const std::string& text) const {
        return diag.Text().find(text) != std::string::npos;
    }

    // Must stay declared ahead of diag: members are constructed in this order, and diag puts its
    // file into this directory. Destruction runs the other way, so the stream is gone before the
    // directory is removed.
    ScratchDir dir;
    CapturedDiag diag;
    SubModelSettings settings;
};

}  // namespace

// ---------------------------------------------------------------- section head

TEST_F(SubModelFixture, SwitchedOffPartReadsItsHeadAndClosesTheFile) {
    // The section in front holds 1 and 60, so a reader that took the first numbers of the file
    // would give a switched-on part with 24 steps a day instead of 0 and 1440 / 1440 = 1.
    auto part = Build("[other]\n1\n60\n[snow_model]\n0  switch\n1440  minutes\n");
    EXPECT_EQ(part->GetControlSwitch(), 0);
    EXPECT_DOUBLE_EQ(part->timeStepMinutes, 1440.0);
    EXPECT_DOUBLE_EQ(part->stepsPerDay, 1.0);
    EXPECT_EQ(part->controlFile, nullptr);
    EXPECT_STREQ(part->name, "snow_model");
    EXPECT_TRUE(Reported("initializing module snow_model"));
}

TEST_F(SubModelFixture, SwitchedOnPartLeavesTheFileAfterTheTimeStepLine) {
    settings.subSteps = 4;
    auto part = Build("[snow_model]\n1\n60\n2.5 derived value\n");
    EXPECT_EQ(part->GetControlSwitch(), 1);
    EXPECT_DOUBLE_EQ(part->stepsPerDay, 24.0);
    EXPECT_EQ(part->GetSubStepCount(), 4);
    ASSERT_NE(part->controlFile, nullptr);
    // The part leaves its file open for the values that follow the head. Reading 2.5 next proves
    // that the position is right behind the line with 60, neither before it nor past the following
    // line.
    double derived = 0;
    EXPECT_EQ(std::fscanf(part->controlFile, "%lf", &derived), 1);
    EXPECT_DOUBLE_EQ(derived, 2.5);
}

TEST_F(SubModelFixture, MissingSectionEndsTheRunWithCode17) {
    // The heading differs from the name only in its capital S, which is enough for the section to
    // count as missing.
    EXPECT_EQ(CodeOfBuild("[Snow_model]\n1\n60\n"), 17);
    EXPECT_TRUE(Reported("error in control file " + settings.controlFile + ", [snow_model]; (EOF)not found!"));
}

TEST_F(SubModelFixture, MissingSpecialOutputSectionSwitchesThePointOutputOff) {
    settings.name = "special_output";
    settings.sectionRequired = false;
    auto part = Build("[snow_model]\n1\n60\n");
    EXPECT_EQ(part->GetControlSwitch(), 0);
    EXPECT_EQ(part->controlFile, nullptr);
    // an optional section that is missing is no error
    EXPECT_TRUE(Reported("section [special_output] not found in the control file: special_output "
                         "switched off\n"));
    EXPECT_FALSE(Reported("not found!"));
}

TEST_F(SubModelFixture, UnusableHeadsAreRejected) {
    struct Case { std::string text; double minToIntEnd; int code; std::string message; };
    const std::vector<Case> cases = {
        {"[snow_model]\n1\n0\n", 0, 17, "the time step must be a whole number of minutes from 1 to 527040 (read 0)"},
        {"[snow_model]\n0\n-60\n", 0, 17, "the time step must be a whole number of minutes"},
        // 1e-320 minutes no longer advances a sub-interval clock
        {"[radiation_correction]\n1\n1e-320\n", 0, 17, "time interval for [radiation_correction]: the time step must be a whole number of minutes"},
        {"[snow_model]\n1\n0.5\n", 0, 17, "(read 0.5)"},
        {"[snow_model]\n1\n60.25\n", 0, 17, "(read 60.25)"},
        {"[snow_model]\n1\n1e308\n", 0, 17, "(read 1e+308)"},
        {"[snow_model]\n1\n2147483648\n", 0, 17, "(read 2.14748e+09)"},
        // a routing step of 2e9 minutes used to run reservoir sub-steps for
        // seconds before the step comparison refused it; a step above a leap
        // year (527040 minutes) ends the run as it is read
        {"[routing_model]\n1\n2e9\n", 0, 17, "time interval for [routing_model]: the time step must be a whole number of minutes from 1 to 527040 (read 2e+09)"},
        {"[snow_model]\n1\n527041\n", 0, 17, "(read 527041)"},
        {"[snow_model]\n1\nnan\n", 0, 17, "[snow_model]: time interval for [snow_model] is nan, which is not a finite number"},
        {"[snow_model]\n1\nabc\n", 0, 17, "time interval for [snow_model]"},
        {"[snow_model]\nx\n60\n", 0, 17, "flow control parameter for [snow_model]"},
        {"[snow_model]\n1\n60\n", 1440, 63, "is shorter than the parameter min_to_int_end with 1440"},
        {"[snow_model]\n0\n60\n", 1440, 63, "the time step 60 minutes as given in the section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        settings.minToIntEnd = c.minToIntEnd;
        // Takes the part's name out of the heading, so that the section is found: in
        // "[snow_model]" the bracket stands at 11, which gives 10 characters from position 1. Each
        // text must therefore begin with its heading.
        settings.name = c.text.substr(1, c.text.find(']') - 1);
        EXPECT_EQ(CodeOfBuild(c.text), c.code);
        EXPECT_TRUE(Reported(c.message)) << diag.Text();
    }
}

TEST_F(SubModelFixture, TimeStepEqualToMinToIntEndPasses) {
    // The bound itself is allowed: 1440 is not shorter than 1440, while the 60 minutes in the
    // table above end with code 63.
    settings.minToIntEnd = 1440;
    auto part = Build("[snow_model]\n1\n1440\n");
    EXPECT_DOUBLE_EQ(part->stepShift, 24.0);
}

TEST_F(SubModelFixture, MissingControlFileAndOverlongNameFail) {
    settings.controlFile = dir.File("absent.ctl");
    // Constructs directly, because Build would first write the file whose absence is tested.
    EXPECT_EQ(CodeOf([&] { SubModelPtr(MakeSubModel(&diag.stream, settings)); }), 28);
    EXPECT_TRUE(Reported("error opening " + dir.File("absent.ctl")));
    settings.controlFile = dir.File("run.ctl");
    settings.name = std::string(101, 'n');
    EXPECT_EQ(CodeOfBuild("[x]\n1\n60\n"), 17);
}

TEST_F(SubModelFixture, TimeStepInWholeMinutesIsKept) {
    // up to a leap year of 527040 minutes
    for (int32_t minutes : {1, 59, 1440, 527040}) {
        auto part = Build("[snow_model]\n1\n" + std::to_string(minutes) + "\n");
        EXPECT_EQ(part->GetTimeStepMinutes(), minutes);
    }
}

// ---------------------------------------------------------------- per step

TEST_F(SubModelFixture, ProgressLinesFollowTheReportInterval) {
    struct Case { int32_t interval; double minToIntEnd; std::vector<int> hours; std::vector<int> shown; };
    const std::vector<Case> cases = {
        {6, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {6, 12, 18, 24}},
        {1, 0, {1, 2, 3}, {1, 2, 3}},
        {24, 1440, {0, 0}, {0, 0}},   // hour stamps at the step start
        {0, 0, {24, 24}, {}},         // no progress lines
    };
    for (const Case& c : cases) {
        settings.reportInterval = c.interval;
        settings.minToIntEnd = c.minToIntEnd;
        // With min_to_int_end at 1440 an hourly part would be refused with code 63, so that case
        // needs the daily step.
        auto part = Build(c.minToIntEnd > 0 ? "[snow_model]\n1\n1440\n" : "[snow_model]\n1\n60\n");
        // Drops what the construction printed; the comparison below is for the whole text, not for
        // a part of it.
        diag.console.str("");
        for (int h : c.hours) part->RunTimeStep(h, 3, 4, 2001);
        std::string expected;
        // A line is due where the hour is a multiple of the interval: 6 gives 6, 12, 18 and 24 out
        // of 24 hours, and hour 0 counts for an interval of 24. The loop over the shown hours also
        // fixes the order of the lines.
        for (int h : c.shown)
            expected += "          snow_model 3.4.2001 " + std::to_string(h) +
                        ". h (time of meteo data)\n";
        EXPECT_EQ(diag.Text(), expected) << "interval " << c.interval;
        // The date is kept even with interval 0, where no line is printed.
        EXPECT_EQ(part->day, 3);
    }
}

TEST_F(SubModelFixture, SwitchedOffPartKeepsNoDate) {
    auto part = Build("[snow_model]\n0\n60\n");
    part->RunTimeStep(6, 3, 4, 2001);
    EXPECT_EQ(part->year, 0);
}

TEST_F(SubModelFixture, FloatingPointErrorIsReportedOnceThenCleared) {
    auto part = Build("[snow_model]\n1\n60\n");
    // The flag is set by hand in place of a real floating-point error. The first call reports and
    // moves it from 1 to 2, the second finds 2, prints nothing and returns it to 0.
    part->fpeFlag = 1;
    part->ReportFPE(1, 2, 3, 4, 0.5, 1.5, 2.5, 3.5, 4.5);
    EXPECT_EQ(part->fpeFlag, 2);
    EXPECT_TRUE(Reported("fpe in i1: 1, i2: 2, i3: 3, i4: 4\na1: 0.5 a2: 1.5 a3: 2.5 a4: 3.5 a5: 4.5 "));
    diag.console.str("");
    part->ReportFPE(1, 2, 3, 4, 0, 0, 0, 0, 0);
    EXPECT_EQ(part->fpeFlag, 0);
    EXPECT_EQ(diag.Text(), "");
}

// ---------------------------------------------------------------- subbasin ranking

namespace {

// A grid table holding "zonegrid_soilmodel" and, optionally, "RelCellArea".
class RankZonesFixture : public SubModelFixture {
protected:
    // Builds the grids and both sub-models. The sizes and the table go into the settings first,
    // since the constructors, Fill and TearDown all take them from there. Called a second time in
    // one test, it needs a TearDown in between, or the earlier table and grids are lost.
    void SetUpGrids(int32_t rows, int32_t cols, const std::vector<double>& zoneValues,
                    const std::vector<double>& cellAreas = {}) {
        settings.nrows = rows;
        settings.ncols = cols;
        table = AllocateMemoryGridTable();
        settings.table = table;
        testutil::WriteFile(settings.controlFile, "[snow_model]\n1\n1440\n");
        registrar = MakeSubModel(&diag.stream, settings);
        zoneGrid = Fill(zoneValues);
        registrar->RegisterGrid(1, "zones.asc", zoneGrid, nullptr, 1, "zonegrid_soilmodel", 0, 1,
                                rows);
        // Without cell areas no "RelCellArea" is registered, and the ranking then counts each cell
        // as 1.
        if (!cellAreas.empty()) {
            areaGrid = Fill(cellAreas);
            registrar->RegisterGrid(2, "area.asc", areaGrid, nullptr, 1, "RelCellArea", 0, 1, rows);
        }
        part.reset(MakeSubModel(&diag.stream, settings));
    }
    // Copies row-major values into a matrix whose rows and columns start at 1: with 3 columns, row
    // 2, column 1 comes from index (2 - 1) * 3 + 0 = 3. The vector must hold rows times columns
    // values.
    double** Fill(const std::vector<double>& values) {
        double** m = registrar->matrix(1, settings.nrows, 1, settings.ncols, settings.nrows);
        for (int32_t r = 1; r <= settings.nrows; r++)
            for (int32_t c = 1; c <= settings.ncols; c++)
                m[r][c] = values[(r - 1) * settings.ncols + (c - 1)];
        return m;
    }
    // The results land in the fixture's members, where the tests read them and TearDown releases
    // them.
    int Rank() {
        return CodeOf([&] { part->RankZones(outGrid, records, map, count, largest); });
    }
    // Also called by hand between the cases of a test. It frees the pointers without resetting
    // them, so such a test must clear those it freed before the framework calls this again. The
    // grids are released from the table before their matrices are freed, and the table goes last,
    // after both sub-models.
    void TearDown() override {
        std::free(records);
        std::free(map);
        part.reset();
        // A test that never called SetUpGrids has no registrar and must free its own table.
        if (!registrar) return;
        registrar->ReleaseGrid(1);
        registrar->ReleaseGrid(2);
        registrar->free_matrix(zoneGrid, 1, settings.nrows, 1, settings.ncols, settings.nrows);
        registrar->free_matrix(areaGrid, 1, settings.nrows, 1, settings.ncols, settings.nrows);
        testutil::SubModelDeleter()(registrar);
        FreeMemoryGridTable(table);
    }

    memorygrid* table = nullptr;
    teilmodellklasse* registrar = nullptr;
    SubModelPtr part;
    double** zoneGrid = nullptr;
    double** areaGrid = nullptr;
    double** outGrid = nullptr;
    zonerecord* records = nullptr;
    int32_t* map = nullptr;
    int32_t count = 0, largest = 0;
};

// Has to equal the nodata value in the settings, or these cells would be taken for zone codes.
constexpr double N = -9999;

}  // namespace

TEST_F(RankZonesFixture, CodesAreRankedAscendingAndMapped) {
    // 4.9999996 is 4e-7 from 5, within the tolerance of 1e-6, so zone 5 has two cells and zone 3
    // has one. Ranks start at 1, which leaves 0 in the map to mean that a code does not occur, as
    // for code 4.
    SetUpGrids(2, 3, {5, N, 3, N, 4.9999996, N});   // a float export's 5
    ASSERT_EQ(Rank(), 0);
    // The caller gets the registered matrix itself, not a copy, so it must not free it separately.
    EXPECT_EQ(outGrid, zoneGrid);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(largest, 5);
    EXPECT_DOUBLE_EQ(records[1].zoneCode, 3);
    EXPECT_DOUBLE_EQ(records[2].zoneCode, 5);
    EXPECT_EQ(map[3], 1);
    EXPECT_EQ(map[5], 2);
    EXPECT_EQ(map[4], 0);
    // no "RelCellArea": every cell counts 1
    EXPECT_DOUBLE_EQ(records[1].zoneCells, 1);
    EXPECT_DOUBLE_EQ(records[2].zoneCells, 2);
    EXPECT_DOUBLE_EQ(records[2].zoneArea, 2);
    EXPECT_DOUBLE_EQ(records[2].zoneWeight, 2);
    EXPECT_NEAR(records[1].zoneShare, 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(records[2].zoneShare, 2.0 / 3.0, 1e-15);
    // header: 3 cells of 1000 m = 3 km²
    EXPECT_DOUBLE_EQ(records[0].zoneCode, 1);
    EXPECT_DOUBLE_EQ(records[0].zoneShare, 3.0);
    EXPECT_TRUE(Reported("ranking zones from zones.asc for snow_model"));
}

// A zone code that is no whole number (not within 1e-6 of one) is no zone:
// rounded, 4.6 would put its cells into zone 5 here and into zone 4 where
// the value is truncated.
TEST_F(RankZonesFixture, ACodeThatIsNoWholeNumberEndsTheRanking) {
    SetUpGrids(2, 3, {5, N, 3, N, 4.6, N});
    EXPECT_EQ(Rank(), 19);
    EXPECT_TRUE(Reported("error in grid zones.asc: zone code at column 2, row 2 is 4.6, which is "
                         "not a whole number"));
}

TEST_F(RankZonesFixture, CellAreasAreSummedUntruncated) {
    // zone 1: 0.5 + 0.5 + 0.5 = 1.5; zone 2: 0.5 + 0.25 + 0.75 = 1.5; total 3
    SetUpGrids(2, 3, {1, 1, 1, 2, 2, 2}, {0.5, 0.5, 0.5, 0.5, 0.25, 0.75});
    ASSERT_EQ(Rank(), 0);
    EXPECT_DOUBLE_EQ(records[1].zoneArea, 1.5);
    EXPECT_DOUBLE_EQ(records[2].zoneWeight, 1.5);
    EXPECT_DOUBLE_EQ(records[1].zoneShare, 0.5);
    EXPECT_DOUBLE_EQ(records[2].zoneShare, 0.5);
    EXPECT_DOUBLE_EQ(records[1].zoneShare + records[2].zoneShare, 1.0);
    EXPECT_DOUBLE_EQ(records[0].zoneShare, 3.0);
}

TEST_F(RankZonesFixture, ZonesSmallerThanACellAreNoNodataGrid) {
    // areas 0.2 and 0.1: truncating the running total would make it 0
    SetUpGrids(1, 3, {7, 8, N}, {0.2, 0.1, 0.9});
    ASSERT_EQ(Rank(), 0);
    // The shares are 0.2 / 0.3 and 0.1 / 0.3; the third cell's 0.9 stays out of the total because
    // its zone value is nodata.
    EXPECT_NEAR(records[1].zoneShare, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(records[2].zoneShare, 1.0 / 3.0, 1e-12);
}

TEST_F(RankZonesFixture, FaultsOfTheZoneGrid) {
    struct Case { std::vector<double> values; int code; std::string message; };
    const std::vector<Case> cases = {
        {{32768, 1}, 3, "wrong zone index in zones.asc!\n Zones have to range from 0 to 32767!"},
        {{-1, 1}, 3, "wrong zone index in zones.asc!"},
        {{N, N}, 7, "all cells in zones.asc are NODATA!"},
    };
    for (const Case& c : cases) {
        SetUpGrids(1, 2, c.values);
        EXPECT_EQ(Rank(), c.code);
        EXPECT_TRUE(Reported(c.message)) << diag.Text();
        TearDown();
        // Cleared because TearDown runs once more after the test; without this the last case's
        // memory would be freed twice.
        records = nullptr;
        map = nullptr;
        registrar = nullptr;
    }
}

TEST_F(RankZonesFixture, LargestCodeIsAccepted) {
    // Both ends of the permitted range at once: code 0 is a zone like the others and gets rank 1,
    // and the map must reach up to index 32767.
    SetUpGrids(1, 2, {32767, 0});
    ASSERT_EQ(Rank(), 0);
    EXPECT_EQ(largest, 32767);
    EXPECT_EQ(map[32767], 2);
    EXPECT_EQ(map[0], 1);
}

TEST_F(RankZonesFixture, ZoneLimits) {
    // 16001 distinct codes: too many zones
    std::vector<double> values(16001);
    // Codes 0 to 16000 make 16001 zones, one more than the limit, and the ranking stops before it
    // allocates the records.
    for (size_t k = 0; k < values.size(); k++) values[k] = static_cast<double>(k);
    SetUpGrids(1, 16001, values);
    EXPECT_EQ(Rank(), 4);
    EXPECT_TRUE(Reported("too much zones in zones.asc, (max. 16000!)"));
    EXPECT_EQ(records, nullptr);
    TearDown();
    registrar = nullptr;

    // 10001 zones: the tables are built, then the subbasin limit fails
    values.resize(10001);
    SetUpGrids(1, 10001, values);
    EXPECT_EQ(Rank(), 4);
    EXPECT_TRUE(Reported("too much subbasins (10001) in snow_model (max. 10000). Ende!"));
    EXPECT_EQ(count, 10001);
    ASSERT_NE(records, nullptr);
    // Codes start at 0 and ranks at 1, so the last of the 10001 records holds code 10000. The
    // records exist despite the error code and are left for TearDown to free.
    EXPECT_DOUBLE_EQ(records[10001].zoneCode, 10000);
}

TEST_F(RankZonesFixture, MissingGridFailsWithCode33) {
    // The table is empty, so the ranking finds no zone grid. No registrar is made here, which is
    // why the test itself deletes the part and then the table it points to.
    settings.table = table = AllocateMemoryGridTable();
    auto built = Build("[snow_model]\n1\n1440\n");
    EXPECT_EQ(CodeOf([&] { built->RankZones(outGrid, records, map, count, largest); }), 33);
    built.reset();
    FreeMemoryGridTable(table);
    table = nullptr;
}
