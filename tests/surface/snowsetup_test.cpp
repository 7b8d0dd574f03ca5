// Set-up of the snow model: the checks of "[snow_model]" with their codes and
// messages, the grids each method registers and binds, the deposition limit
// and the elevation order of the slide methods, the wiring operations and the
// section of the storage content file.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame_test_util.h"
#include "frame/submodel_fixture.h"
#include "snowfixture.h"

using snowtest::SnowModel;
using snowtest::SnowSection;

namespace {

// Every grid any method binds.
void AddAllForcing(SnowModel& model) {
    for (const char* name : {"air_humidity", "cloudiness", "AspectCorrectedGlobalRadiation",
                             "snow_evaporation", "vapor_pressure", "deposition_index",
                             "slope_angle", "slidefraction1", "slidefraction2",
                             "slidefraction3", "slidefraction4"})
        model.AddGrid(name, 0);
}

TEST(SnowSetup, ParameterBoundsEndConstructionWithTheirCodes) {
    struct Case {
        const char* label;
        void (*change)(SnowSection&);
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"empty temperature grid line", [](SnowSection& s) { s.snowTempLine = ""; }, 404,
         "cannot read additional parameters for snow model methods 5 to 11 from "},
        {"one character", [](SnowSection& s) { s.snowTempLine = "x"; }, 404,
         "cannot read additional parameters for snow model methods 5 to 11 from "},
        {"deposition slope 0", [](SnowSection& s) { s.maxDepositionSlope = 0; }, 405,
         "maxDepositionSlope not within parameter bounds of (0...90] Here: 0"},
        {"deposition slope 91", [](SnowSection& s) { s.maxDepositionSlope = 91; }, 405,
         "maxDepositionSlope not within parameter bounds of (0...90] Here: 91"},
        {"deposition factor 0", [](SnowSection& s) { s.maxDepositionFactor = 0; }, 406,
         "maxDepositionFactor not within parameter bounds of (0...inf). Here: 0"},
        {"slide slope -1", [](SnowSection& s) { s.minSlideSlope = -1; }, 407,
         "minSlideSlope not within parameter bounds of [0...90]. Here: -1"},
        {"slide fraction 0", [](SnowSection& s) { s.slideMassFrac = 0; }, 408,
         "slideMassFrac not within parameter bounds of (0...1.0]. Here: 0"},
        {"LWINcorr 3.5", [](SnowSection& s) { s.LWINcorr = 3.5; }, 408,
         "incoming long wave radiation correction factor LWINcorr not within parameter "
         "bounds of (0...3.0]. Here: 3.5"},
        {"LWOUTcorr 0", [](SnowSection& s) { s.LWOUTcorr = 0; }, 408,
         "outgoing long wave radiation correction factor LWOUTcorr not within parameter "
         "bounds of (0...3.0]. Here: 0"},
        // the limits themselves pass
        {"limits", [](SnowSection& s) {
             s.maxDepositionSlope = 90;
             s.minSlideSlope = 0;
             s.slideMassFrac = 1;
             s.LWINcorr = 3;
             s.LWOUTcorr = 3;
         }, 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        for (int method : {7, 13}) {   // also a method that never uses these values
            SnowModel model(2, 2);
            AddAllForcing(model);
            SnowSection section;
            section.method = method;
            k.change(section);
            int error = 0;
            model.Build(section.Text(), error);
            EXPECT_EQ(error, k.code) << method;
            const std::string console = model.TakeConsole();
            EXPECT_NE(console.find(k.message), std::string::npos) << console;
        }
    }
}

// The numbers of the section's head have the ranges of their meaning: a
// negative CWH gave negative snow, a coefficient of 1e308 infinite melt.
TEST(SnowSetup, SectionNumbersOutsideTheirMeaningEndConstruction) {
    struct Case {
        const char* label;
        void (*change)(SnowSection&);
        const char* message;
    };
    const Case cases[] = {
        {"CWH -1", [](SnowSection& s) { s.CWH = -1; }, "CWH for [snow_model] is -1, which is below 0"},
        {"CWH 2", [](SnowSection& s) { s.CWH = 2; }, "CWH for [snow_model] is 2, which is above 1"},
        {"transzone -1", [](SnowSection& s) { s.transzone = -1; },
         "transzone for [snow_model] is -1, which is below 0"},
        {"T0R 1e308", [](SnowSection& s) { s.T0R = 1e308; }, "T0R for [snow_model] is 1e+308, which is above 100"},
        {"C0 1e308", [](SnowSection& s) { s.C0 = 1e308; }, "C0 for [snow_model] is 1e+308, which is above 1000"},
        {"CRFR -0.5", [](SnowSection& s) { s.CRFR = -0.5; }, "CRFR for [snow_model] is -0.5, which is below 0"},
        {"ALBsnow_max 1.5", [](SnowSection& s) { s.ALBmax = 1.5; },
         "ALBsnow_max for [snow_model] is 1.5, which is above 1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        SnowModel model(2, 2);
        AddAllForcing(model);
        SnowSection section;
        k.change(section);
        int error = 0;
        model.Build(section.Text(), error);
        EXPECT_EQ(error, 17);
        const std::string console = model.TakeConsole();
        EXPECT_NE(console.find(std::string("[snow_model]: ") + k.message), std::string::npos)
            << console;
    }
}

TEST(SnowSetup, ContradictingThresholdsRaiseT0RWithAnError) {
    SnowModel model(2, 2);
    SnowSection section;
    section.T0R = -1;
    section.T0 = 0.5;
    int error = 0;
    schneemodellklasse* snow = model.Build(section.Text(), error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(snow->T0R, 0.5);
    const std::string console = model.TakeConsole();
    EXPECT_NE(console.find("\n------------------------------------------------------------"
                           "-----------\n   T0R (threshold temperature rain/snow) < T0 (threshold "
                           "temperature snow melt)  \n   because these thresholds are "
                           "contradicting each other, T0R was set to T0!"),
              std::string::npos)
        << console;
    // equal values pass silently
    SnowModel equal(2, 2);
    section.T0R = 0.5;
    equal.Build(section.Text(), error);
    EXPECT_EQ(equal.TakeConsole().find("T0R was set to T0"), std::string::npos);
}

TEST(SnowSetup, EachMethodNeedsItsForcingGrids) {
    struct Case {
        int method;
        const char* missing;   // this grid absent: code 33; null: builds
    };
    const Case cases[] = {{1, nullptr},          {8, "slope_angle"},      {9, "deposition_index"},
                          {10, "deposition_index"}, {2, "wind_speed"},    {4, "vapor_pressure"},
                          {5, "cloudiness"},     {5, "snow_evaporation"}, {11, "air_humidity"},
                          {12, "slidefraction3"}, {13, "deposition_index"}};
    for (const Case& k : cases) {
        SCOPED_TRACE("method " + std::to_string(k.method));
        SnowModel model(2, 2);
        AddAllForcing(model);
        if (k.missing) model.registrar->ReleaseGrid(model.registrar->FindGrid(k.missing));
        SnowSection section;
        section.method = k.method;
        int error = 0;
        model.Build(section.Text(), error);
        EXPECT_EQ(error, k.missing ? 33 : 0) << (k.missing ? k.missing : "");
    }
    // methods 1, 8, 9, 10 do without "wind_speed"
    for (int method : {1, 8, 9, 10}) {
        SnowModel model(2, 2);
        AddAllForcing(model);
        model.registrar->ReleaseGrid(model.registrar->FindGrid("wind_speed"));
        SnowSection section;
        section.method = method;
        int error = 0;
        model.Build(section.Text(), error);
        EXPECT_EQ(error, 0) << method;
    }
    // a step above 720 minutes needs "temperature_night"
    SnowModel model(2, 2);
    model.registrar->ReleaseGrid(model.registrar->FindGrid("temperature_night"));
    SnowSection section;
    section.timeStep = 721;
    int error = 0;
    model.Build(section.Text(), error);
    EXPECT_EQ(error, 33);
}

std::vector<std::string> RegisteredAfter(const SnowModel& model, int32_t from) {
    std::vector<std::string> names;
    for (int32_t i = from; i < kMemoryGridFull && model.table[i].name; i++)
        names.push_back(model.table[i].name);
    return names;
}

// The line of the snow pack temperature grid as people write it (empty
// lines before it, a note after it, tabs) reads as the plain line, and the
// values after it stay in their places.
TEST(SnowSetup, PackTemperatureLineWithEmptyLinesAndNotesReadsAsPlain) {
    auto read = [](const std::string& line) {
        SnowModel model(2, 2);
        AddAllForcing(model);
        SnowSection section;
        section.method = 7;
        section.snowTempLine = line;
        section.LWOUTcorr = 2.5;
        int error = 0;
        schneemodellklasse* snow = model.Build(section.Text(), error);
        EXPECT_EQ(error, 0) << line << model.TakeConsole();
        return snow ? snow->fileNames[kSnowTempGridFile] + " " + std::to_string(snow->LWOUTcorr)
                    : std::string("(refused)");
    };
    const std::string plain = read("snowtemp.asc");
    EXPECT_EQ(plain, "snowtemp.asc 2.500000");
    for (const char* line : {"\nsnowtemp.asc", "\n \t\n\nsnowtemp.asc   pack temperature",
                             "\tsnowtemp.asc\t-- grid of every step", "\r\nsnowtemp.asc\r"})
        EXPECT_EQ(read(line), plain) << line;
}

TEST(SnowSetup, GridsRegisteredByMethod) {
    {
        SnowModel model(2, 2);
        const int32_t first = 10;   // the fixture registers nine grids
        int error = 0;
        model.Build(SnowSection().Text(), error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(RegisteredAfter(model, first),
                  (std::vector<std::string>{"snowstorage_solid", "snowstorage_liquid",
                                            "snow_storage_total", "days_snow", "snow_age",
                                            "snow_fraction", "rain_fraction",
                                            "snowcover_outflow", "melt_from_snowcover"}));
    }
    {
        SnowModel model(2, 2);
        AddAllForcing(model);
        const int32_t first = 21;   // nine and the eleven of AddAllForcing
        SnowSection section;
        section.method = 7;
        int error = 0;
        model.Build(section.Text(), error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(RegisteredAfter(model, first),
                  (std::vector<std::string>{
                      "snowstorage_solid", "snowstorage_liquid", "snow_storage_total",
                      "days_snow", "snow_age", "snowtemp", "surftemp", "max_deposition",
                      "elev_order_row", "elev_order_col", "input_mass", "mobile_mass",
                      "deposition", "snow_fraction", "rain_fraction", "snowcover_outflow",
                      "melt_from_snowcover", "deposited_snow"}));
        // the pack temperatures start as nodata
        EXPECT_EQ(model.Grid("snowtemp")[1][1], -9999);
    }
}

// Slope 0, 22.5, 45 and 60 degrees with maxDepositionSlope 45 and factor 2:
// 2 (1 - s / 45) = 2, 1, 0, and 0 rather than a negative limit.  A
// "max_deposition" grid of the table is used as it is.
TEST(SnowSetup, DepositionLimitFallsWithTheSlopeAndNeverBelowZero) {
    SnowModel model(4, 1);
    AddAllForcing(model);
    double** slope = model.Grid("slope_angle");
    const double slopes[4] = {0, 22.5, 45, 60};
    for (int c = 1; c <= 4; c++) slope[1][c] = slopes[c - 1];
    SnowSection section;
    section.method = 8;
    section.maxDepositionSlope = 45;
    section.maxDepositionFactor = 2;
    int error = 0;
    model.Build(section.Text(), error);
    ASSERT_EQ(error, 0);
    double** limit = model.Grid("max_deposition");
    const double expected[4] = {2, 1, 0, 0};
    for (int c = 1; c <= 4; c++) EXPECT_DOUBLE_EQ(limit[1][c], expected[c - 1]) << c;

    SnowModel found(4, 1);
    AddAllForcing(found);
    double** own = found.AddGrid("max_deposition", 7);
    const int32_t before = found.registrar->FindGrid("max_deposition");
    schneemodellklasse* snow = found.Build(section.Text(), error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(snow->maxDeposition, own);
    EXPECT_EQ(found.registrar->FindGrid("max_deposition"), before);
}

// Cells of equal highest elevation at (2, 5) and (7, 1): the first cell in
// row-major order is told (7, 1), the second (2, 5); then the rest from the
// top down.
TEST(SnowSetup, ElevationOrderVisitsTheHighestFirstAndTiesFromTheEnd) {
    SnowModel model(5, 7);
    AddAllForcing(model);
    for (int r = 1; r <= 7; r++)
        for (int c = 1; c <= 5; c++) model.elevation[r][c] = 100 + r + c;   // (7,5) is 112
    model.elevation[2][5] = 500;
    model.elevation[7][1] = 500;
    model.zoneGrid[4][4] = -9999;   // outside the model area
    SnowSection section;
    section.method = 9;
    int error = 0;
    schneemodellklasse* snow = model.Build(section.Text(), error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(snow->elevOrderRow[1][1], 7);
    EXPECT_EQ(snow->elevOrderCol[1][1], 1);
    EXPECT_EQ(snow->elevOrderRow[1][2], 2);
    EXPECT_EQ(snow->elevOrderCol[1][2], 5);
    EXPECT_EQ(snow->elevOrderRow[1][3], 7);   // then 112 at (7, 5)
    EXPECT_EQ(snow->elevOrderCol[1][3], 5);
    EXPECT_EQ(snow->elevOrderRow[4][4], -9999);
    // every cell of the area exactly once
    std::vector<int> seen(8 * 6, 0);
    for (int r = 1; r <= 7; r++)
        for (int c = 1; c <= 5; c++)
            if (model.zoneGrid[r][c] != -9999)
                seen[static_cast<int>(snow->elevOrderRow[r][c]) * 6 +
                     static_cast<int>(snow->elevOrderCol[r][c])]++;
    for (int r = 1; r <= 7; r++)
        for (int c = 1; c <= 5; c++)
            EXPECT_EQ(seen[r * 6 + c], (r == 4 && c == 4) ? 0 : 1) << r << "," << c;
}

TEST(SnowSetup, SwitchedOffModelReportsNothing) {
    SnowModel model(2, 2);
    SnowSection section;
    section.switchValue = 0;
    int error = 0;
    schneemodellklasse* snow = model.Build(section.Text(), error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(snow->GetSolidSnowStorageGrid(), nullptr);
    EXPECT_EQ(snow->GetMethod(), 0);
    EXPECT_EQ(snow->inputGrid, nullptr);
    snow->RunTimeStep(24, 1, 1, 2021);
    snow->FlushStatistics();
    EXPECT_EQ(model.Grid("snowstorage_solid"), nullptr);
}

TEST(SnowSetup, InputGridFollowsTheInterceptionOrderOnce) {
    SnowModel model(2, 2);
    double** throughfall = model.AddGrid("throughfall0", 0);
    SnowSection section;
    int error = 0;
    const std::string control = model.dir.Write("c.ini", section.Text());
    schneemodellklasse* snow = model.Build(section.Text(), error);
    ASSERT_EQ(error, 0);
    // the fixture wired it without interception first: "precipitation"
    EXPECT_EQ(snow->inputGrid, model.precipitation);
    snow->SelectInputGrid(true);
    EXPECT_TRUE(snow->interceptionFirst);
    EXPECT_EQ(snow->inputGrid, model.precipitation);   // bound once
    snow->inputGrid = nullptr;
    snow->SelectInputGrid(true);
    EXPECT_EQ(snow->inputGrid, throughfall);
}

TEST(SnowSetup, LakeSectionIsReadOnlyWithALakeGrid) {
    SnowSection section;
    {
        // no "lake_codes": the section need not exist
        SnowModel model(2, 2);
        int error = 0;
        schneemodellklasse* snow = model.Build(section.Text(), error);
        ASSERT_EQ(error, 0);
        snow->ReadLakeModel("[lake_model]");
        EXPECT_EQ(snow->lakeSwitch, 0);
        EXPECT_NE(model.TakeConsole().find("no LAKE-grid was found in snow_model\nLake "
                                           "modelling is switched off for snow_model."),
                  std::string::npos);
    }
    {
        SnowModel model(2, 2);
        model.AddGrid("lake_codes", 1);
        int error = 0;
        schneemodellklasse* snow = model.Build(section.Text(), error, "[lake_model]\n1\n");
        ASSERT_EQ(error, 0);
        EXPECT_EQ(testutil::CodeOf([&] { snow->ReadLakeModel("[lake_model]"); }), 28);
        EXPECT_NE(model.TakeConsole().find("LAKE-grid was found, but no POND-Grid."),
                  std::string::npos);
        // with ponding water a lake cell takes all input as rain
        double** ponding = model.AddGrid("ponding_storage", 2);
        snow->ReadLakeModel("[lake_model]");
        EXPECT_EQ(snow->lakeSwitch, 1);
        EXPECT_EQ(snow->pondingStorageGrid, ponding);
        model.precipitation[1][1] = 5;
        SnowCellState state;
        snow->ComputeSnowCell(1, 1, state, -10, 1.0, false);
        EXPECT_EQ(state.Q, 0);
        EXPECT_EQ(state.L, 5);
    }
    {
        // the section must exist once a lake grid does
        SnowModel model(2, 2);
        model.AddGrid("lake_codes", 1);
        int error = 0;
        schneemodellklasse* snow = model.Build(section.Text(), error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(testutil::CodeOf([&] { snow->ReadLakeModel("[lake_model]"); }), 17);
    }
}

// ---------------------------------------------------------------------------
// storage content file
// ---------------------------------------------------------------------------

struct StorageModel {
    StorageModel(int subbasins) : model(subbasins, 1) {
        double** basins = model.Grid("zonegrid_soilmodel");
        for (int c = 1; c <= subbasins; c++) basins[1][c] = 10 * c;
        int error = 0;
        snow = model.Build(SnowSection().Text(), error);
        EXPECT_EQ(error, 0);
    }
    // Glacier storages as the glacier part would hold them.
    void GiveStorages() {
        const size_t n = static_cast<size_t>(snow->subbasinCount) + 1;
        for (std::vector<double>* v : {&ice, &firn, &snowOnIce}) v->assign(n, 0.0);
        snow->qiceStorage = ice.data();
        snow->qfirnStorage = firn.data();
        snow->qsnowStorage = snowOnIce.data();
    }
    ~StorageModel() {
        if (snow) snow->qiceStorage = snow->qfirnStorage = snow->qsnowStorage = nullptr;
    }
    SnowModel model;
    schneemodellklasse* snow = nullptr;
    std::vector<double> ice, firn, snowOnIce;
};

TEST(SnowStorage, SectionIsWrittenAndReadBack) {
    StorageModel writer(3);
    ASSERT_NE(writer.snow, nullptr);
    writer.GiveStorages();
    for (int i = 1; i <= 3; i++) {
        writer.ice[i] = i / 3.0;   // every digit goes into the file
        writer.firn[i] = 0.25 * i;
        writer.snowOnIce[i] = 10 + i;
    }
    const std::string file = writer.model.dir.File("storage.txt");
    testutil::WriteFile(file, "[soil_model]\nsomething\n");
    writer.snow->ReadStorageSection(file.c_str(), 0);   // mode 0: nothing read, name kept
    writer.snow->WriteStorageSection(true);
    const std::string text = frametest::ReadFile(file);
    EXPECT_EQ(text,
              "[soil_model]\nsomething\n[snow_model]\n3 (number of subasins)\n"
              "1\t0.33333333333333331(TG code and Qice_slr value)\n1\t0.25(TG code and Qfirn_slr value)\n"
              "1\t11(TG code and Qsnow_slr value)\n"
              "2\t0.66666666666666663(TG code and Qice_slr value)\n2\t0.5(TG code and Qfirn_slr value)\n"
              "2\t12(TG code and Qsnow_slr value)\n"
              "3\t1(TG code and Qice_slr value)\n3\t0.75(TG code and Qfirn_slr value)\n"
              "3\t13(TG code and Qsnow_slr value)\n"
              "\n");

    StorageModel reader(3);
    reader.GiveStorages();
    reader.snow->ReadStorageSection(file.c_str(), 1);
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(reader.ice[i], i / 3.0);
        EXPECT_EQ(reader.firn[i], 0.25 * i);
        EXPECT_EQ(reader.snowOnIce[i], 10 + i);
    }

    // a run with four subbasins: code 71, 4 in the control, 3 in the file
    StorageModel four(4);
    four.GiveStorages();
    EXPECT_EQ(testutil::CodeOf([&] { four.snow->ReadStorageSection(file.c_str(), 1); }), 71);
    EXPECT_NE(four.model.TakeConsole().find(
                  "(snow model) error in storage file content reading number of "
                  "subbasins:\nvalue in actual control is:   4\nbut value in storage file is: 3\n"
                  "Flumo throws..."),
              std::string::npos);

    // positions out of order: code 71
    std::string swapped = text;
    swapped.replace(swapped.find("2\t0.66"), 1, "3");
    testutil::WriteFile(file, swapped);
    StorageModel disorder(3);
    disorder.GiveStorages();
    EXPECT_EQ(testutil::CodeOf([&] { disorder.snow->ReadStorageSection(file.c_str(), 1); }),
              71);
}

// Counts and codes of the section are read as 64 bits: a value beyond 32 bits
// ends the restart naming file, line and value; before, 2^32 + 1 was cut to
// the code 1 and accepted.
TEST(SnowStorage, CountOrCodeBeyond32BitsEndsTheRestart) {
    const std::string good =
        "[snow_model]\n1 (number of subasins)\n1\t1.5(TG code and Qice_slr value)\n"
        "1\t0.25(TG code and Qfirn_slr value)\n1\t11(TG code and Qsnow_slr value)\n";
    const struct {
        const char* from;
        const char* to;
        const char* says;
    } cases[] = {
        {"1 (number", "4294967297 (number",
         "line 2, section [snow_model]: number of subbasins is 4294967297, which is above "
         "2147483647"},
        {"1\t0.25", "-4294967295\t0.25",
         "line 4, section [snow_model]: subbasin code is -4294967295, which is below "
         "-2147483648"},
        {"1\t11", "18446744073709551617\t11",
         "line 5, section [snow_model]: subbasin code is above 9223372036854775807, which does "
         "not fit a 64-bit integer"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.to);
        StorageModel model(1);
        model.GiveStorages();
        std::string text = good;
        text.replace(text.find(k.from), std::strlen(k.from), k.to);
        const std::string file = model.model.dir.File("storage.txt");
        testutil::WriteFile(file, text);
        EXPECT_EQ(testutil::CodeOf([&] { model.snow->ReadStorageSection(file.c_str(), 1); }), 71);
        const std::string console = model.model.TakeConsole();
        EXPECT_NE(console.find("error in storage content file " + file +
                                                 ", " + k.says),
                  std::string::npos)
            << console;
    }
    // the same file with sound numbers is read
    StorageModel sound(1);
    sound.GiveStorages();
    const std::string file = sound.model.dir.File("storage.txt");
    testutil::WriteFile(file, good);
    sound.snow->ReadStorageSection(file.c_str(), 1);
    EXPECT_EQ(sound.firn[1], 0.25);
}

// A run told to continue its saved state (read mode 1) needs the file: a
// cold start would lose the glacier storages' water (64).  Other read modes
// and a file without the section (an earlier version's) start cold.
TEST(SnowStorage, MissingFileEndsAContinuedRunOrSectionIsAColdStart) {
    StorageModel model(2);
    model.GiveStorages();
    model.ice[1] = 7;
    const std::string missing = model.model.dir.File("none.txt");
    EXPECT_EQ(testutil::CodeOf([&] { model.snow->ReadStorageSection(missing.c_str(), 1); }), 64);
    EXPECT_NE(model.model.TakeConsole().find("FATAL: in snow/glacier model: error opening storage "
                                             "content file " + missing +
                                             ": No such file or directory"),
              std::string::npos);
    model.snow->ReadStorageSection(missing.c_str(), 3);
    EXPECT_EQ(model.ice[1], 7);
    const std::string console = model.model.TakeConsole();
    EXPECT_NE(console.find("in snow/glacier model: error opening storage content file"),
              std::string::npos);
    EXPECT_NE(console.find("glacier model will be run with cold start initialization "
                           "values"),
              std::string::npos);
    const std::string other = model.model.dir.File("other.txt");
    testutil::WriteFile(other, "[soil_model]\n1\n");
    model.snow->ReadStorageSection(other.c_str(), 1);
    EXPECT_NE(model.model.TakeConsole().find(
                  "in snow/glacier model: [snow_model] not found in storage content file"),
              std::string::npos);
}

// The albedo the snow step leaves in the land-use grid "albedo" for the next
// step's evapotranspiration goes into "[snow_surface]" with every digit and
// comes back over the land use's values in a continued run (read mode 1).
// A run of another grid, or one that keeps another set of grids, is refused
// (71); a missing file ends a continued run (64); a file of an earlier
// version without the section keeps the land use's albedo with a warning.
TEST(SnowSurface, AlbedoIsWrittenAndReadBack) {
    StorageModel writer(2);
    ASSERT_NE(writer.snow, nullptr);
    const std::string file = writer.model.dir.File("storage.ftz");
    // nothing read by the evapotranspiration: nothing kept
    writer.snow->ReadSurfaceSection(file.c_str(), 0);
    EXPECT_FALSE(writer.snow->WriteSurfaceSection(false));
    writer.snow->SetAlbedoHandedOn(true);
    writer.snow->ReadSurfaceSection(file.c_str(), 0);
    writer.model.albedo[1][1] = 0.9 * std::exp(-0.05 / 24);   // a snow albedo an hour old
    writer.model.albedo[1][2] = 0.2;
    ASSERT_TRUE(writer.snow->WriteSurfaceSection(false));
    EXPECT_EQ(frametest::ReadFile(file),
              "[snow_surface]\n1 0 (albedo and permafrost grids kept: 1 yes, 0 no)\n"
              "2 (cells)\n0.8981269517693693 0.20000000000000001\n\n");

    StorageModel reader(2);
    reader.snow->SetAlbedoHandedOn(true);
    reader.snow->ReadSurfaceSection(file.c_str(), 1);
    EXPECT_EQ(reader.model.albedo[1][1], 0.9 * std::exp(-0.05 / 24));
    EXPECT_EQ(reader.model.albedo[1][2], 0.2);

    // a grid of three cells, or a run that keeps no albedo, is another set-up
    StorageModel three(3);
    three.snow->SetAlbedoHandedOn(true);
    EXPECT_EQ(testutil::CodeOf([&] { three.snow->ReadSurfaceSection(file.c_str(), 1); }), 71);
    EXPECT_NE(three.model.TakeConsole().find(
                  "the number of cells: 3 in this run, but 2 in the storage file"),
              std::string::npos);
    testutil::WriteFile(file, "[snow_surface]\n0 1 (albedo and permafrost grids kept)\n");
    EXPECT_EQ(testutil::CodeOf([&] { reader.snow->ReadSurfaceSection(file.c_str(), 1); }), 71);

    // the file missing, and a file of an earlier version
    StorageModel missing(2);
    missing.snow->SetAlbedoHandedOn(true);
    const std::string none = missing.model.dir.File("none.ftz");
    EXPECT_EQ(testutil::CodeOf([&] { missing.snow->ReadSurfaceSection(none.c_str(), 1); }), 64);
    EXPECT_NE(missing.model.TakeConsole().find("FATAL: in snow model: error opening storage "
                                               "content file " + none),
              std::string::npos);
    testutil::WriteFile(file, "[evapotranspiration_model]\n0 0\n");
    missing.snow->ReadSurfaceSection(file.c_str(), 1);
    EXPECT_EQ(missing.model.albedo[1][1], 0.2);
    EXPECT_NE(missing.model.TakeConsole().find("[snow_surface] not found in storage content file"),
              std::string::npos);
}

TEST(SnowStorage, ModesAndUnwritableFile) {
    // modes 2 and 4 keep no name: no section at the end
    for (int mode : {2, 4}) {
        StorageModel model(2);
        const std::string file = model.model.dir.File("s.txt");
        model.snow->ReadStorageSection(file.c_str(), mode);
        model.snow->WriteStorageSection(true);
        EXPECT_FALSE(frametest::FileExists(file)) << mode;
    }
    // glacier part off: zeros are written
    StorageModel off(2);
    const std::string file = off.model.dir.File("s.txt");
    off.snow->ReadStorageSection(file.c_str(), 1);
    off.snow->WriteStorageSection(false);
    EXPECT_NE(frametest::ReadFile(file).find("2\t0(TG code and Qsnow_slr value)\n\n"),
              std::string::npos);
    // a file that cannot be opened for writing: a warning, nothing written
    StorageModel blocked(2);
    const std::string directory = blocked.model.dir.File("no_such_dir/s.txt");
    blocked.snow->ReadStorageSection(directory.c_str(), 0);
    blocked.snow->WriteStorageSection(true);
    EXPECT_EQ(blocked.snow->storageFile, nullptr);
    EXPECT_NE(blocked.model.TakeConsole().find(
                  "in snow/glacier model: cannot open storage content file"),
              std::string::npos);
}

}  // namespace

namespace {

// readgrid 1: the storage grids start from their files; a nodata cell inside
// the model area takes a neighbour's value.
TEST(SnowSetup, StorageGridsAreReadWithReadgridOne) {
    SnowModel model(3, 1);
    const std::string header =
        "ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nnodata_value -9999\n";
    for (const char* file : {"liquid.asc", "total.asc", "days.asc", "age.asc"})
        testutil::WriteFile(model.dir.File(file), header + "0 0 0\n");
    testutil::WriteFile(model.dir.File("solid.asc"), header + "12 -9999 30\n");
    SnowSection section;
    section.readgrid = 1;
    int error = 0;
    schneemodellklasse* snow = model.Build(section.Text(), error);
    ASSERT_EQ(error, 0) << model.TakeConsole();
    double** solid = model.Grid("snowstorage_solid");
    EXPECT_EQ(solid[1][1], 12);
    EXPECT_TRUE(solid[1][2] == 12 || solid[1][2] == 30) << solid[1][2];
    EXPECT_EQ(solid[1][3], 30);
    EXPECT_EQ(snow->GetSolidSnowStorageGrid(), solid);
    // a missing file ends the run
    SnowModel missing(3, 1);
    missing.Build(section.Text(), error);
    EXPECT_NE(error, 0);
}

// A saved snow storage below 0 or beyond any snow pack ends the set-up
// naming grid, cell and value; before, the run went on with negative or
// infinite snow.
TEST(SnowSetup, SavedStorageOutsideItsRangeEndsTheSetUp) {
    const std::string header =
        "ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nnodata_value -9999\n";
    const struct {
        const char* file;
        const char* row;
        const char* message;
    } cases[] = {
        {"solid.asc", "12 -1 30", "snowstorage_solid at column 2, row 1 is -1, which is below 0"},
        {"liquid.asc", "0 0 1e10",
         "snowstorage_liquid at column 3, row 1 is 1e+10, which is above 1e+07"},
        {"total.asc", "-0.5 0 0", "snow_storage_total at column 1, row 1 is -0.5, which is below 0"},
        {"age.asc", "0 -3 0", "snow_age at column 2, row 1 is -3, which is below 0"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        SnowModel model(3, 1);
        for (const char* file : {"solid.asc", "liquid.asc", "total.asc", "days.asc", "age.asc"})
            testutil::WriteFile(model.dir.File(file),
                                header + (file == std::string(k.file) ? k.row : "0 0 0") + "\n");
        SnowSection section;
        section.readgrid = 1;
        int error = 0;
        model.Build(section.Text(), error);
        EXPECT_EQ(error, 19);
        const std::string console = model.TakeConsole();
        EXPECT_NE(console.find(std::string(k.file) + ": " + k.message), std::string::npos)
            << console;
    }
}

}  // namespace
