/*
 * Checks which files a registered grid or stack writes at a given date under its write code, and
 * what values the aggregates hold. The fixture keeps the zone grid, which bounds the model area,
 * in record 1 and the grid under test in record 2. A test registers the grid, changes its values
 * in place and calls Step, which sets the date, writes and returns the names that are new in out/.
 * Sums and means build up in the record from step to step, so it is released before another code
 * is tried.
 */
#include <gtest/gtest.h>

#include <set>

#include "frame/gridtestkit.h"

namespace {

// Record 1 belongs to the zone grid.
constexpr int kRecord = 2;

class WritecodeTest : public GridFileTest {
protected:
    void SetUp() override {
        GridFileTest::SetUp();
        SetGeometry(2, 2, 0, 0, 1);
        obj->WriteAsciiGrids = true;
        // Files() iterates over this directory and would throw if it did not exist.
        std::filesystem::create_directory(Path("out"));
        zone = Grid({1, 1, 1, -9999});   // cell (2,2) lies outside the model area
        obj->RegisterGrid(1, Path("zones.asc").c_str(), zone, nullptr, 1, "[zone_grid]", 0, 1, 2);
        data = Grid({0, 0, 0, 0});
        // Lies far after the dates of the tests that expect no run aggregates; tests that want
        // them move it to the date of a step.
        obj->SetReferenceDate(2099, 1, 1, 0);
    }
    // Registers the matrix itself, so a later SetData changes what the next Step sees without
    // registering again.
    void Register(int writecode, const std::string& file = "tsoil.asc") {
        obj->RegisterGrid(kRecord, Path("out/" + file).c_str(), data, nullptr, 1, "tsoil", writecode, 1, 2);
    }
    // Kept apart from Step for the stack test, which sets the date but calls another writer.
    void SetDate(long y, long m, long d, long h) {
        obj->year = y;
        obj->month = m;
        obj->day = d;
        obj->hour = h;
    }
    // Writes the record at the date and returns the files that appeared in out/.
    std::set<std::string> Step(long y, long m, long d, long h, int index = kRecord) {
        // Only names that were not there before are returned. A file written over again, such as a
        // run mean on the following day, does not show up in the result.
        const std::set<std::string> before = Files();
        SetDate(y, m, d, h);
        obj->WriteGridByCode(index, 1, 0);
        std::set<std::string> added;
        for (const auto& f : Files())
            if (!before.count(f)) added.insert(f);
        return added;
    }
    // Creates the directory again at once, since the writers and Files() need it.
    void ClearOut() {
        std::filesystem::remove_all(Path("out"));
        std::filesystem::create_directory(Path("out"));
    }
    // The set sorts the names, so comparisons do not depend on the order in which the directory
    // lists them.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Path("out")))
            names.insert(e.path().filename().string());
        return names;
    }
    // Reads a written ASCII grid back.
    double** Back(const std::string& file) {
        // Starts as null, so ReadGrid has to supply the array. It shows the file as it was at this
        // call; a test that steps on must call Back again.
        double** g = nullptr;
        obj->ReadGrid(Path("out/" + file).c_str(), g, 0, true, false, 0, false);
        return Adopt(g);
    }
    // Takes the values row by row, so v[2] is cell (2,1). The vector must hold at least four.
    void SetData(std::vector<double> v) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 2; ++c) data[r][c] = v[(r - 1) * 2 + c - 1];
    }

    double** zone = nullptr;
    double** data = nullptr;
};

using Names = std::set<std::string>;

}  // namespace

// The day ends when hour plus stepShift reaches 24: 23 + 1.0 does, 23 + 0.5 does not. A dated name
// takes the date and a three-digit hour as extension, so hour 24 on 5 March 2001 gives
// tsoil_20010305.024.
TEST_F(WritecodeTest, GridItselfByTheOnesDigit) {
    struct Case {
        const char* label;
        int writecode;
        long y, m, d, h;
        double shift;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"1 every step", 1, 2001, 3, 5, 12, 0, {"tsoil.asc"}},
        {"2 dated", 2, 2001, 3, 5, 24, 0, {"tsoil_20010305.024"}},
        {"3 before the reference date", 3, 2001, 3, 5, 24, 0, {}},
        {"4 inside a day", 4, 2001, 3, 5, 12, 0, {}},
        {"4 at the day's end", 4, 2001, 3, 5, 24, 0, {"tsoil.asc"}},
        {"5 hour 23 and shift 1 ends the day", 5, 2001, 3, 5, 23, 1.0, {"tsoil_20010305.023"}},
        {"5 hour 23 and shift 0.5 does not", 5, 2001, 3, 5, 23, 0.5, {}},
        {"6 at the end of March", 6, 2001, 3, 31, 24, 0, {"tsoil_20010331.024"}},
        {"6 not at 28 February of a leap year", 6, 2004, 2, 28, 24, 0, {}},
        {"6 at the end of 29 February", 6, 2004, 2, 29, 24, 0, {"tsoil_20040229.024"}},
        {"6 at 28 February of a common year", 6, 2019, 2, 28, 24, 0, {"tsoil_20190228.024"}},
        {"7 at the end of the year", 7, 2001, 12, 31, 24, 0, {"tsoil_20011231.024"}},
        {"7 not at the end of November", 7, 2001, 11, 30, 24, 0, {}},
        {"8 filled", 8, 2001, 3, 5, 12, 0, {"tsoil.asc.filled"}},
        {"9 never", 9, 2001, 3, 5, 24, 0, {}},
    };
    for (const Case& c : cases) {
        // Set in every case, so the shift of one case cannot leak into the next.
        obj->stepShift = c.shift;
        Register(c.writecode);
        ClearOut();   // writecode 8 writes at registration
        EXPECT_EQ(Step(c.y, c.m, c.d, c.h), c.expected) << c.label;
        obj->ReleaseGrid(kRecord);
    }
}

TEST_F(WritecodeTest, DatedNamesCountFilesOfTheSameDate) {
    // The reference date equals the first step, which is why the plain tsoil.asc appears beside
    // the dated file. It is missing from the later results because it already exists by then.
    obj->SetReferenceDate(2001, 3, 5, 24);
    Register(2);
    EXPECT_EQ(Step(2001, 3, 5, 24), (Names{"tsoil_20010305.024", "tsoil.asc"}));
    EXPECT_EQ(Step(2001, 3, 5, 24), (Names{"tsoil_20010305.024_001"}));
    EXPECT_EQ(Step(2001, 3, 5, 24), (Names{"tsoil_20010305.024_002"}));
    // A new date starts without a counter again.
    EXPECT_EQ(Step(2001, 3, 6, 24), (Names{"tsoil_20010306.024"}));
}

TEST_F(WritecodeTest, AggregateNames) {
    struct Case {
        const char* label;
        int writecode;
        long y, m, d, h;
        Names expected;
    };
    // Names carry a two-digit year and month, with month 00 for a yearly value: 2001 gives 0100,
    // March 2001 gives 0103. Daily values move the day into the extension, with s for a sum and m
    // for a mean, as in .05s.
    const std::vector<Case> cases = {
        {"10 run sum before the reference date", 10, 2001, 3, 5, 24, {}},
        {"20 yearly sum", 20, 2001, 12, 31, 24, {"tsoil_0100.sum"}},
        {"60 yearly mean", 60, 2001, 12, 31, 24, {"tsoil_0100.mit"}},
        {"30 monthly sum", 30, 2001, 3, 31, 24, {"tsoil_0103.sum"}},
        {"70 monthly mean", 70, 2001, 3, 31, 24, {"tsoil_0103.mit"}},
        {"30 nothing on 28 February of a leap year", 30, 2004, 2, 28, 24, {}},
        {"30 February of a leap year ends on the 29th", 30, 2004, 2, 29, 24, {"tsoil_0402.sum"}},
        {"30 February of a common year ends on the 28th", 30, 2019, 2, 28, 24, {"tsoil_1902.sum"}},
        {"40 daily sum", 40, 2001, 3, 5, 24, {"tsoil_0103.05s"}},
        {"80 daily mean", 80, 2001, 3, 5, 24, {"tsoil_0103.05m"}},
        {"40 daily sum on 29 February", 40, 2004, 2, 29, 24, {"tsoil_0402.29s"}},
        {"40 nothing inside a day", 40, 2001, 3, 5, 12, {}},
        {"300 minimum and maximum before the reference date", 300, 2001, 3, 5, 24, {}},
    };
    for (const Case& c : cases) {
        ClearOut();
        Register(c.writecode);
        EXPECT_EQ(Step(c.y, c.m, c.d, c.h), c.expected) << c.label;
        obj->ReleaseGrid(kRecord);
    }
    // Run aggregates and extremes are written once the reference date is reached, so it is moved
    // onto the step itself.
    obj->SetReferenceDate(2001, 3, 5, 24);
    // Codes add up by digit: 300 is 100 plus 200, and 310 adds the run sum of code 10.
    const std::vector<Case> fromReference = {
        {"10 run sum", 10, 2001, 3, 5, 24, {"tsoil.sum"}},
        {"50 run mean", 50, 2001, 3, 5, 24, {"tsoil.mit"}},
        {"100 minimum", 100, 2001, 3, 5, 24, {"tsoil.min"}},
        {"200 maximum", 200, 2001, 3, 5, 24, {"tsoil.max"}},
        {"300 both", 300, 2001, 3, 5, 24, {"tsoil.min", "tsoil.max"}},
        {"310 both and the sum", 310, 2001, 3, 5, 24, {"tsoil.min", "tsoil.max", "tsoil.sum"}},
    };
    for (const Case& c : fromReference) {
        // Several cases write the same names, such as tsoil.min; a file left over from the case
        // before would be missing from the result of Step.
        ClearOut();
        Register(c.writecode);
        EXPECT_EQ(Step(c.y, c.m, c.d, c.h), c.expected) << c.label;
        obj->ReleaseGrid(kRecord);
    }
    // The derived names keep the directory and cut the file name at its first '.'.
    ClearOut();
    obj->RegisterGrid(kRecord, Path("out/tsoil.layer.asc").c_str(), data, nullptr, 1, "tsoil", 10, 1, 2);
    EXPECT_EQ(Step(2001, 3, 5, 24), (Names{"tsoil.sum"}));
}

// In a run over more than a century the table's setting names the aggregates
// by the four-digit year: January 2000 and January 2100 are two files.
TEST_F(WritecodeTest, AggregateNamesOfALongRunCarryTheWholeYear) {
    // The setting sits in a record of the table itself, not in that of the grid, so it outlasts
    // the ReleaseGrid calls below. With two digits both Januaries would be called tsoil_0001.sum.
    obj->memoryGrids[kTableSettingsRecord].fullyearnames = 1;
    struct Case {
        const char* label;
        int writecode;
        long y, m, d;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"20 yearly sum", 20, 2100, 12, 31, "tsoil_210000.sum"},
        {"60 yearly mean", 60, 1999, 12, 31, "tsoil_199900.mit"},
        {"30 monthly sum", 30, 2100, 1, 31, "tsoil_210001.sum"},
        {"70 monthly mean", 70, 2000, 1, 31, "tsoil_200001.mit"},
        {"40 daily sum", 40, 2100, 3, 5, "tsoil_210003.05s"},
        {"80 daily mean", 80, 2001, 3, 5, "tsoil_200103.05m"},
    };
    for (const Case& c : cases) {
        ClearOut();
        Register(c.writecode);
        EXPECT_EQ(Step(c.y, c.m, c.d, 24), Names{c.expected}) << c.label;
        obj->ReleaseGrid(kRecord);
    }
    // the monthly sums of January 2000 (1 a day) and January 2100 (2 a day)
    // stay side by side
    ClearOut();
    // Registered once for both years, so the second sum also shows that the first was reset after
    // writing: 31 * 2 = 62, where a sum carried on would give 93.
    Register(30);
    for (long year : {2000L, 2100L}) {
        SetData({1.0 * (year == 2000 ? 1 : 2), 0, 0, 0});
        for (long d = 1; d <= 31; d++) Step(year, 1, d, 24);
    }
    // Lists the whole directory, as the results of the single steps were dropped.
    EXPECT_EQ(Files(), (Names{"tsoil_200001.sum", "tsoil_210001.sum"}));
    EXPECT_EQ(Back("tsoil_200001.sum")[1][1], 31.0);
    EXPECT_EQ(Back("tsoil_210001.sum")[1][1], 62.0);
}

// Sums, means, minima and maxima leave nodata out; a cell without any value stays nodata.
TEST_F(WritecodeTest, AggregatesSkipNodata) {
    // The third step reaches the reference date, so the first two only accumulate.
    obj->SetReferenceDate(2001, 1, 3, 24);
    // Run mean (50) together with minimum and maximum (300).
    Register(50 + 300);
    // cell (1,1): nodata, 4, 2; (1,2) always nodata; (2,1): 1, 2, 6; (2,2) outside the model area
    SetData({-9999, -9999, 1, 7});
    Step(2001, 1, 1, 24);
    SetData({4, -9999, 2, 7});
    Step(2001, 1, 2, 24);
    SetData({2, -9999, 6, 7});
    EXPECT_EQ(Step(2001, 1, 3, 24), (Names{"tsoil.mit", "tsoil.min", "tsoil.max"}));
    double** mean = Back("tsoil.mit");
    double** mn = Back("tsoil.min");
    double** mx = Back("tsoil.max");
    EXPECT_DOUBLE_EQ(mean[2][1], 3.0);            // (1 + 2 + 6) / 3
    EXPECT_DOUBLE_EQ(mean[1][1], 3.0);            // (4 + 2) / 2 steps with a value
    EXPECT_EQ(mean[1][2], -9999.0);
    // The data hold 7 here at every step, but the zone grid has nodata in this cell, and that
    // decides.
    EXPECT_EQ(mean[2][2], -9999.0);
    EXPECT_EQ(mn[1][1], 2.0);
    EXPECT_EQ(mx[1][1], 4.0);
    EXPECT_EQ(mn[2][1], 1.0);
    EXPECT_EQ(mx[2][1], 6.0);
    EXPECT_EQ(mn[1][2], -9999.0);
    EXPECT_EQ(mx[1][2], -9999.0);
    EXPECT_EQ(mx[2][2], -9999.0);
    // the mean restarts after it was written
    SetData({10, -9999, 10, 7});
    // Past the reference date the mean is written at each step, over the same file, so the result
    // of Step would be empty.
    Step(2001, 1, 4, 24);
    mean = Back("tsoil.mit");
    // Without the restart it would be (4 + 2 + 10) / 3, about 5.33.
    EXPECT_DOUBLE_EQ(mean[1][1], 10.0);
    EXPECT_EQ(mean[1][2], -9999.0);
}

TEST_F(WritecodeTest, DailySumsRestartEachDay) {
    Register(40);
    SetData({1, 2, 3, 4});
    // Hour 12 does not end the day: the values are added up but no file is written.
    Step(2001, 3, 5, 12);
    SetData({10, 20, -9999, 4});
    EXPECT_EQ(Step(2001, 3, 5, 24), (Names{"tsoil_0103.05s"}));
    double** sum = Back("tsoil_0103.05s");
    // 1 + 10 and 2 + 20 from the two steps; cell (2,1) keeps its 3, because the nodata value of
    // the second step is left out.
    EXPECT_EQ(sum[1][1], 11.0);
    EXPECT_EQ(sum[1][2], 22.0);
    EXPECT_EQ(sum[2][1], 3.0);
    EXPECT_EQ(sum[2][2], -9999.0);
    SetData({5, 5, 5, 5});
    EXPECT_EQ(Step(2001, 3, 6, 24), (Names{"tsoil_0103.06s"}));
    sum = Back("tsoil_0103.06s");
    // Only the new day's 5; a sum carried on would be 16.
    EXPECT_EQ(sum[1][1], 5.0);
}

TEST_F(WritecodeTest, VegetationPeriod) {
    // The land-use grids are found by name, and the 2 at the end of their names matches Layer_2 in
    // the output file's name. Grid tsoil.asc at the end has no layer in its name and looks for
    // VegetationStart1.
    double** start = Grid({0, 0, 0, 0});
    double** stop = Grid({0, 0, -1, 0});
    double** duration = Grid({2, 0, 2, 2});
    obj->RegisterGrid(3, Path("vs.asc").c_str(), start, nullptr, 1, "VegetationStart2", 0, 1, 2);
    obj->RegisterGrid(4, Path("ve.asc").c_str(), stop, nullptr, 1, "VegetationStop2", 0, 1, 2);
    obj->RegisterGrid(5, Path("vd.asc").c_str(), duration, nullptr, 1, "VegetationDuration2", 0, 1, 2);
    // Code 1000 writes the sum over the period and 2000 the mean, which divides the sum by the
    // cell's duration.
    for (int code : {1000, 2000}) {
        obj->RegisterGrid(kRecord, Path("out/tsoil_Layer_2.asc").c_str(), data, nullptr, 1, "tsoil", code, 1, 2);
        SetData({3, 4, 5, 6});
        Step(2001, 6, 1, 24);
        SetData({5, 6, -9999, 6});
        // Both flags are set by hand after the first step, which therefore only accumulates. The
        // second step adds its values first, then writes and resets: cell (1,1) gives 3 + 5 = 8.
        obj->memoryGrids[kRecord].vegwrite = 1;
        obj->memoryGrids[kRecord].vegreset = 1;
        // The year is cut to two digits but padded to four places, so 2001 becomes 0001.
        const std::string name = code == 1000 ? "tsoil_Layer_2_0001_vegper.sum" : "tsoil_Layer_2_0001_vegper.mit";
        EXPECT_EQ(Step(2001, 6, 2, 24), (Names{name})) << code;
        double** veg = Back(name);
        if (code == 1000) {
            EXPECT_EQ(veg[1][1], 8.0);
            EXPECT_EQ(veg[2][1], 5.0);   // the nodata value is not added
        } else {
            EXPECT_EQ(veg[1][1], 4.0);         // 8 over a duration of 2
            EXPECT_EQ(veg[1][2], -9999.0);     // duration 0: no mean
            EXPECT_EQ(veg[2][1], 2.5);
        }
        EXPECT_EQ(veg[2][2], -9999.0);
        EXPECT_EQ(obj->memoryGrids[kRecord].veggrid[1][1], 0.0);   // reset for the next period
        obj->ReleaseGrid(kRecord);
    }
    // in a run over more than a century the whole year
    obj->memoryGrids[kTableSettingsRecord].fullyearnames = 1;
    obj->RegisterGrid(kRecord, Path("out/tsoil_Layer_2.asc").c_str(), data, nullptr, 1, "tsoil", 1000, 1, 2);
    obj->memoryGrids[kRecord].vegwrite = 1;
    // With two digits 2101 would also be 0001, the name already used for 2001.
    EXPECT_EQ(Step(2101, 6, 2, 24), (Names{"tsoil_Layer_2_2101_vegper.sum"}));
    obj->ReleaseGrid(kRecord);
    obj->memoryGrids[kTableSettingsRecord].fullyearnames = 0;
    // without the land-use grids of its layer the vegetation output ends the run
    obj->RegisterGrid(6, Path("out/tsoil.asc").c_str(), data, nullptr, 1, "tsoil", 1000, 1, 2);
    // CodeOf turns the end of the run into a number to compare. The step is sent to record 6, as
    // kRecord has been released.
    EXPECT_EQ(CodeOf([&] { Step(2001, 6, 1, 24, 6); }), 33);
    EXPECT_NE(console.str().find("VegetationStart1 not found in memory"), std::string::npos);
}

TEST_F(WritecodeTest, StacksByCode) {
    double*** stack = obj->matrix_3d(1, 2, 1, 2, 2, 2);
    stack[1][1][0] = 1.5;
    struct Case {
        const char* label;
        int writecode;
        long h;
        Names expected;
    };
    // Stacks differ from grids: the dated name cuts theta to thet, and code 8, which writes a
    // filled file for a grid, writes nothing here.
    const std::vector<Case> cases = {
        {"1 every step", 1, 12, {"theta.stk"}},
        {"2 dated, stem cut to four characters", 2, 12, {"thet_20010305.012"}},
        {"5 at the day's end", 5, 24, {"thet_20010305.024"}},
        {"5 not inside the day", 5, 12, {}},
        {"6 never", 6, 24, {}},
        {"8 never", 8, 24, {}},
    };
    for (const Case& c : cases) {
        obj->RegisterGrid(kRecord, Path("out/theta.stk").c_str(), data, stack, 2, "theta", c.writecode, 1, 2);
        ClearOut();
        // Step would call the grid writer, so the date is set directly. As out/ was just emptied,
        // the whole listing is what this call wrote.
        SetDate(2001, 3, 5, c.h);
        obj->WriteStackByCode(kRecord);
        EXPECT_EQ(Files(), c.expected) << c.label;
        obj->ReleaseGrid(kRecord);
    }
    // Freed only after the last ReleaseGrid, since each registration points at this stack.
    obj->free_matrix_3d(stack, 1, 2);
}
