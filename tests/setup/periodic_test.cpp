// Periodic re-reading of standard grids and the per-step output of standard
// and variable grids, on a set-up object with a hand-made grid table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/setupfix.h"
#include "tables/soiltab.h"

using setuptest::FileExists;
using setuptest::kND;
using setuptest::SetupHarness;
using setuptest::WriteAsciiGrid;

namespace {

// A 2 x 2 model with the standard grid "lc" (all 0) in record 3.
class PeriodicGrid : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(h.Construct(), 0);
        h.InstallZoneGrid({{1, 1}, {1, kND}});
        h.ini->firstRow = 1;
        h.ini->lastRow = 2;
        index = h.AddStandardGrid("lc", {{0, 0}, {0, kND}}, "lc.asc");
    }
    void MakePeriodic(int32_t periodicity, const char* unit, int32_t position) {
        memorygrid& record = h.table[index];
        record.periodicity = periodicity;
        record.periodvalue2 = position;
        record.periodunit = static_cast<char*>(std::calloc(100, 1));
        std::strcpy(record.periodunit, unit);
        record.periodcount = 0;
        record.periodsub = 0;
        record.periodlast = 9999;
    }
    // The dated file of the grid at hour 24 of the day.
    void WriteDated(const std::string& date, double value) {
        WriteAsciiGrid(h.Path("lc.asc_" + date + "24"), {{value, value}, {value, kND}});
    }
    void Step(int64_t d, int64_t m, int64_t y) { h.ini->UpdatePeriodicGrids(24, d, m, y); }
    double Value() const { return h.table[index].data[1][1]; }

    SetupHarness h;
    int32_t index = 0;
};

// Periodicity 1, unit "Y", position 1 with daily steps: the first step counts
// as a new year, so its file is read at once; the next read falls on the
// first step of the next January.  A read on any other step would fail: only
// these two dated files exist.
TEST_F(PeriodicGrid, YearlyGridIsReadAtTheFirstStepOfEachYear) {
    MakePeriodic(1, "Y", 1);
    WriteDated("20200101", 11);
    WriteDated("20210101", 22);
    Step(1, 1, 2020);
    EXPECT_EQ(Value(), 11);
    Step(2, 1, 2020);
    Step(1, 2, 2020);
    Step(31, 12, 2020);
    EXPECT_EQ(Value(), 11);
    Step(1, 1, 2021);
    EXPECT_EQ(Value(), 22);
}

// Periodicity 2: the first read falls on the first step of the second year.
TEST_F(PeriodicGrid, EverySecondYear) {
    MakePeriodic(2, "Y", 1);
    WriteDated("20210101", 33);
    Step(1, 1, 2020);
    Step(1, 6, 2020);
    EXPECT_EQ(Value(), 0);
    Step(1, 1, 2021);
    EXPECT_EQ(Value(), 33);
}

// A non-persistent grid with persiststeps 3 returns to the set-up copy after
// the third step that follows its read.
TEST_F(PeriodicGrid, NonPersistentGridReturnsAfterItsSteps) {
    MakePeriodic(1, "Y", 1);
    memorygrid& record = h.table[index];
    record.persistent = 0;
    record.persiststeps = 3;
    record.savedgrid = h.MakeGrid({{5, 5}, {5, kND}});
    WriteDated("20200101", 11);
    Step(1, 1, 2020);
    EXPECT_EQ(Value(), 11);
    Step(2, 1, 2020);
    Step(3, 1, 2020);
    EXPECT_EQ(Value(), 11);
    Step(4, 1, 2020);
    EXPECT_EQ(Value(), 5);
}

// A re-read code grid is renumbered to table rows as at set-up; after its
// time a non-persistent code grid returns to its renumbered set-up state, not
// to the codes it was loaded with.
TEST_F(PeriodicGrid, CodeGridIsRenumberedAndReturnsToItsRenumberedState) {
    soil_class* soils = new soil_class[3];
    soils[0].code = 2;   // header: the count
    soils[1].code = 10;
    soils[2].code = 20;
    SetupHarness code;
    ASSERT_EQ(code.Construct(), 0);
    code.InstallZoneGrid({{1, 1}, {1, kND}});
    code.ini->firstRow = 1;
    code.ini->lastRow = 2;
    code.ini->soilTable = soils;
    // renumbered at set-up: codes 20 10 / 20 are rows 2 1 / 2; the copy was
    // taken at loading, when the grid still held the codes
    const int32_t idx = code.AddStandardGrid("soil_types", {{2, 1}, {2, kND}}, "soil.asc");
    memorygrid& record = code.table[idx];
    record.savedgrid = code.MakeGrid({{20, 10}, {20, kND}});
    record.persistent = 0;
    record.persiststeps = 1;
    record.periodicity = 1;
    record.periodvalue2 = 1;
    record.periodunit = static_cast<char*>(std::calloc(100, 1));
    std::strcpy(record.periodunit, "Y");
    record.periodlast = 9999;
    record.periodcount = 0;
    record.periodsub = 0;
    WriteAsciiGrid(code.Path("soil.asc_2020010124"), {{10, 10}, {20, kND}});
    code.ini->UpdatePeriodicGrids(24, 1, 1, 2020);
    EXPECT_EQ(record.data[1][1], 1);
    EXPECT_EQ(record.data[2][1], 2);
    code.ini->UpdatePeriodicGrids(24, 2, 1, 2020);
    EXPECT_EQ(record.data[1][1], 2);
    EXPECT_EQ(record.data[1][2], 1);
    code.ini->soilTable = nullptr;
    delete[] soils;
}

// Variable grids lie inside the standard-grid range; they are handed to the
// writer once per step: a dated writecode gives one file per date, without a
// second file under a counter name.
TEST(StandardAndVariableGridOutput, VariableGridIsWrittenOncePerStep) {
    SetupHarness h;
    ASSERT_EQ(h.Construct(), 0);
    h.InstallZoneGrid({{1, 1}, {1, kND}});
    h.ini->firstRow = 1;
    h.ini->lastRow = 2;
    h.AddStandardGrid("std", {{1, 1}, {1, kND}}, "std.asc");
    const int32_t variable = h.AddStandardGrid("var", {{2, 2}, {2, kND}}, "var.asc");
    h.ini->firstVariableRecord = variable;
    h.ini->variableGridCount = 1;
    h.table[variable].writecode = 2;
    h.ini->WriteStandardGrids(24, 1, 1, 2020);
    h.ini->WriteVariableGrids(24, 1, 1, 2020);
    EXPECT_TRUE(FileExists(h.Path("var_20200101.024"))) << h.Console();
    EXPECT_FALSE(FileExists(h.Path("var_20200101.024_001")));
}

}  // namespace
