// The tables read from a whole control file through the section search of
// the model object.
#include <gtest/gtest.h>

#include "tables/irrtable.h"
#include "tables/landuse.h"
#include "tables/multilayer.h"
#include "tables/soiltab.h"
#include "tablefixture.h"

using namespace tabletest;

namespace {
// Indexed by month number: 1 is January and 2 is February with 28 days, so element 0 only fills
// the place before them.
const int32_t kMonths[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The text under [irrigation_table] is no valid table, so a reader that went into it despite the
// switch of 0 would not pass unnoticed.
const char* const kControlFile =
    "[model_time]\n1 1 2001\n"
    "[irrigation]\n0    # switch\n"
    "[irrigation_table]\nthis table is not read when the switch is 0\n"
    "[landuse_table]\n1 # count\n"
    "1 grass 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
    "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n"
    "[soil_table]\n1\n"
    "1 loam 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 4 0.3 1000 0.5\n";
}  // namespace

TEST(TableSections, ReadThroughTheControlFile) {
    TempDir dir;
    CapturedDiag diag(dir);
    TextFile f(dir, kControlFile, "control.ini");
    TestModel model(diag.get(), 1, 1);
    model.controlFile = f.file;

    EXPECT_EQ(ReadMultilayerLanduse(model, 2), nullptr);   // optional section absent
    landuse_class* lu = ReadLanduseTable(model, 2);
    ASSERT_NE(lu, nullptr);
    // Element 0 carries the count from the section's first line in its code; the entries
    // themselves start at index 1.
    EXPECT_EQ(lu[0].code, 1);
    EXPECT_STREQ(lu[1].name, "grass");
    soil_class* soil = ReadSoilTable(model, 2);
    ASSERT_NE(soil, nullptr);
    EXPECT_EQ(soil[1].layer_count, 4);

    // Starts at -1 so that the 0 expected below must come from the file. [irrigation] stands
    // before the two sections already read, so the search has to find it behind the last reading
    // position.
    int32_t irrigationSwitch = -1;
    EXPECT_EQ(ReadIrrigationTable(model, 2, irrigationSwitch, kMonths), nullptr);
    EXPECT_EQ(irrigationSwitch, 0);

    // model is destroyed before f, so it gives up the file pointer while f still exists.
    model.controlFile = nullptr;
    FreeLanduseTable(lu);
    FreeSoilTable(soil);
}

TEST(TableSections, MissingMandatorySectionsEndWithCode17) {
    TempDir dir;
    CapturedDiag diag(dir);
    TextFile f(dir, "[model_time]\n1 1 2001\n[irrigation]\n1\n", "control.ini");
    TestModel model(diag.get(), 1, 1);
    model.controlFile = f.file;
    EXPECT_EQ(CodeOf([&] { ReadLanduseTable(model, 2); }), 17);
    EXPECT_EQ(CodeOf([&] { ReadSoilTable(model, 2); }), 17);
    // Starts at 0: the 1 checked afterwards shows that the switch is stored before the absent
    // [irrigation_table] ends the reading.
    int32_t irrigationSwitch = 0;
    EXPECT_EQ(CodeOf([&] { ReadIrrigationTable(model, 2, irrigationSwitch, kMonths); }), 17);
    EXPECT_EQ(irrigationSwitch, 1);
    model.controlFile = nullptr;
}
