// Code grid checks and renumbering, and the land-use layer grids.
#include <gtest/gtest.h>

#include "tables/codegrids.h"
#include "tables/irrtable.h"
#include "tables/landuse.h"
#include "tables/multilayer.h"
#include "tables/soiltab.h"
#include "tablefixture.h"

using namespace tabletest;

namespace {
const char* const kRule = "-----------------------------------------------------------------------\n";

// Entry 0 carries no land use: its code field holds the number of rows, and the rows start at 1.
// {10, 2, 1} gives t[0].code = 3 and codes 10, 2, 1 in rows 1 to 3. The caller owns the array and
// releases it with delete[].
landuse_class* LanduseCodes(std::initializer_list<int> codes) {
    landuse_class* t = new landuse_class[codes.size() + 1];
    t[0].code = static_cast<int>(codes.size());
    int k = 1;
    for (int c : codes) t[k++].code = c;
    return t;
}

// The members depend on their order: diag writes into dir and model reports to diag, so each must
// be declared after the one it uses. The grid has 2 rows and 3 columns, counted from 1.
struct CodeGridTest : ::testing::Test {
    TempDir dir;
    CapturedDiag diag{dir};
    TestModel model{diag.get(), 2, 3};
    double** zone = nullptr;
    void SetUp() override {
        model.AddGrid("[zone_grid]", 1);
        zone = model.Grid("[zone_grid]");
        zone[2][3] = -9999;   // one cell outside the model domain
    }
    // Fills row by row: the fifth value (k = 4) goes to g[2][2]. Cells without a value keep 0, and
    // more than six values would run past the 2 by 3 matrix. The returned pointer is the
    // registered matrix itself, so a test sees the renumbering through it.
    double** AddCodes(const char* name, std::initializer_list<double> values) {
        const int32_t index = model.AddGrid(name, 0);
        double** g = model.table[index].data;
        int k = 0;
        for (double v : values) g[1 + k / 3][1 + k % 3] = v, ++k;
        return g;
    }
};
}  // namespace

TEST_F(CodeGridTest, LanduseCodesBecomeTableRows) {
    landuse_class* lu = LanduseCodes({10, 2, 1});
    // 10.0000004: a float export's 10; the last cell lies outside the domain
    double** g = AddCodes("landuse", {10, 2, 1, 10.0000004, 10, 1});
    CheckLanduseCodes(model, model.FindGrid("landuse"), zone, lu, nullptr);
    // Each cell is replaced once, from its original code: 10 becomes row 1 and must not then be
    // taken for code 1, which becomes row 3. The last cell shows that a known code is renumbered
    // outside the domain too.
    const double expected[6] = {1, 2, 3, 1, 1, 3};
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(g[1 + k / 3][1 + k % 3], expected[k]) << k;
    EXPECT_TRUE(diag.Contains("1.: checking codes in land use grid"));
    EXPECT_TRUE(diag.Contains("2.:replacing codes in land use grid landuse"));
    EXPECT_TRUE(diag.Contains("10 replaced by 1 ..."));
    EXPECT_TRUE(diag.Contains("1 replaced by 3 ..."));
    // Code 2 already stands in row 2, so nothing changes and no replacement is reported.
    EXPECT_FALSE(diag.Contains("2 replaced by"));
    // a code that is no whole number is no land use, before any table look-up
    g[2][1] = 10.5;
    // The grid now holds row numbers, and the 3 in row 1 is no code of this table. Exit code 19
    // instead of 31 therefore shows that the test for whole numbers comes before the look-up.
    EXPECT_EQ(CodeOf([&] { CheckLanduseCodes(model, model.FindGrid("landuse"), zone, lu, nullptr); }), 19);
    EXPECT_TRUE(diag.Contains("error in grid landuse: land use code at column 1, row 2 is 10.5, "
                              "which is not a whole number"));
    delete[] lu;
}

TEST_F(CodeGridTest, UncheckedCellsOutsideTheDomainAndMissingCodes) {
    landuse_class* lu = LanduseCodes({10, 2, 1});
    AddCodes("landuse", {10, 2, 1, 10, 2, 99});   // 99 lies outside the domain
    // CodeOf gives 0 when the call ends without an error. The 99 is tolerated because its zone is
    // -9999; the same code inside the domain would be fatal.
    EXPECT_EQ(CodeOf([&] { CheckLanduseCodes(model, model.FindGrid("landuse"), zone, lu, nullptr); }), 0);
    double** g = model.Grid("landuse");
    // The first call left rows 1, 2, 3 in the first grid row. The 7 is put ahead of that 3, which
    // is no code either, so the message must name 7.
    g[1][2] = 7;
    EXPECT_EQ(CodeOf([&] { CheckLanduseCodes(model, model.FindGrid("landuse"), zone, lu, nullptr); }), 31);
    EXPECT_TRUE(diag.Contains(std::string("FATAL: \n") + kRule +
                              "land use 7 in grid landuse (landuse)\nis not present in the land use "
                              "table in the control file \n" + kRule + "\n"));
    delete[] lu;
}

TEST_F(CodeGridTest, SoilAndIrrigationGrids) {
    soil_class* soil = new soil_class[3];
    // As in the land use table, entry 0 holds the number of rows, here 2; code 40 is row 1 and
    // code 41 is row 2.
    soil[0].code = 2;
    soil[1].code = 40;
    soil[2].code = 41;
    double** s = AddCodes("soil_types", {41, 40, 40, 41, 41, 40});
    CheckSoilCodes(model, model.FindGrid("soil_types"), zone, soil);
    EXPECT_DOUBLE_EQ(s[1][1], 2);
    EXPECT_DOUBLE_EQ(s[1][2], 1);
    // The grid holds rows 1 and 2 after the first check, and neither is a soil code. Without
    // writing 40 back, one of them could be reported in place of the 5.
    for (int c = 1; c <= 3; ++c) s[1][c] = s[2][c] = 40;   // codes again, one unknown
    s[2][1] = 5;
    EXPECT_EQ(CodeOf([&] { CheckSoilCodes(model, model.FindGrid("soil_types"), zone, soil); }), 32);
    EXPECT_TRUE(diag.Contains("soil type 5 in grid soil_types (soil_types)\nis not present in the control file \n"));
    // Index 0 is what FindGrid returns for a name that is not registered, so a model without a
    // soil grid passes the check.
    EXPECT_EQ(CodeOf([&] { CheckSoilCodes(model, 0, zone, soil); }), 0);
    delete[] soil;

    irrigation_rule* irr = new irrigation_rule[2]();
    irr[0].code = 1;
    irr[1].code = 4;
    // 0 and -1 are not looked up and stay as they are; only the 4 is replaced, by its row 1.
    double** i = AddCodes("irrigation_codes", {0, 0, 4, -1, 4, 0});
    CheckIrrigationCodes(model, model.FindGrid("irrigation_codes"), zone, irr);
    EXPECT_DOUBLE_EQ(i[1][3], 1);
    EXPECT_DOUBLE_EQ(i[2][1], -1);
    EXPECT_DOUBLE_EQ(i[1][1], 0);
    // The 4 is restored because its cell now holds row number 1, which is not a code. That leaves
    // the 9 as the only unknown one.
    i[1][3] = 4;
    i[2][2] = 9;
    EXPECT_EQ(CodeOf([&] { CheckIrrigationCodes(model, model.FindGrid("irrigation_codes"), zone, irr); }), 31);
    EXPECT_TRUE(diag.Contains("irrigation type 9 in grid irrigation_codes (irrigation_codes)"));
    FreeIrrigationTable(irr);
}

TEST_F(CodeGridTest, SingleLayerRenamesTheGrid) {
    landuse_class* lu = LanduseCodes({3});
    AddCodes("landuse", {3, 3, 3, 3, 3, 3});
    LanduseLayerList layers;
    int32_t standardGrids = 0;
    // Without a multilayer table the grid gets no copy: the record is renamed to landuse1, its
    // codes become rows, and the count of standard grids stays unchanged.
    SetUpLanduseLayers(model, zone, lu, nullptr, layers, standardGrids);
    EXPECT_EQ(layers.count, 1);
    EXPECT_EQ(model.FindGrid("landuse"), 0);
    ASSERT_GT(model.FindGrid("landuse1"), 0);
    EXPECT_EQ(layers.grids[1], model.Grid("landuse1"));
    EXPECT_DOUBLE_EQ(layers.grids[1][1][1], 1);
    EXPECT_EQ(standardGrids, 0);
    layers.Free();
    delete[] lu;
}

namespace {
// The text file exists only until the return, so the table has to be read completely here. The
// caller releases it with FreeMultilayerTable.
multilayer_landuse_class* Multilayer(const TempDir& dir, cDiagStream* d, const std::string& text) {
    TextFile f(dir, text, "ml.txt");
    return ReadMultilayerLanduseBody(d, f.file);
}
}  // namespace

TEST_F(CodeGridTest, MultilayerCodesAndLayerGrids) {
    landuse_class* lu = LanduseCodes({5, 12, 3});
    multilayer_landuse_class* ml = Multilayer(
        dir, diag.get(),
        "2\n100 grass { Landuse_Layers = 5, -9999, -9999; }\n200 forest { Landuse_Layers = 5, 12, 3; }\n");
    AddCodes("landuse", {100, 200, 100, 200, 100, 200});
    LanduseLayerList layers;
    int32_t standardGrids = 0;
    // Two renumberings happen here: the grid codes 100 and 200 become rows of the multilayer
    // table, and the layer codes inside that table become rows of the land use table. The layer
    // grids hold the second kind, so code 12 in layer 2 appears as 2.
    SetUpLanduseLayers(model, zone, lu, ml, layers, standardGrids);
    EXPECT_TRUE(diag.Contains("100 replaced by 1 ..."));
    EXPECT_TRUE(diag.Contains("200 replaced by 2 ..."));
    EXPECT_TRUE(diag.Contains("Code replacement in MultiLayer-Landuse 1: changed Layer-Code #1 from 5 to 1"));
    EXPECT_TRUE(diag.Contains("Code replacement in MultiLayer-Landuse 2: changed Layer-Code #2 from 12 to 2"));
    EXPECT_FALSE(diag.Contains("from 3 to 3"));
    ASSERT_EQ(layers.count, 3);
    // Three layer grids are added to the count, and the original landuse grid stays registered
    // beside them.
    EXPECT_EQ(standardGrids, 3);
    EXPECT_GT(model.FindGrid("landuse"), 0);
    double** l1 = model.Grid("landuse1");
    double** l2 = model.Grid("landuse2");
    double** l3 = model.Grid("landuse3");
    ASSERT_TRUE(l1 && l2 && l3);
    EXPECT_EQ(layers.grids[2], l2);
    // Cell (1,1): entry 100 -> rows 1, -9999, -9999; cell (1,2): entry 200 -> rows 1, 2, 3.
    EXPECT_DOUBLE_EQ(l1[1][1], 1);
    EXPECT_DOUBLE_EQ(l2[1][1], -9999);
    EXPECT_DOUBLE_EQ(l3[1][1], -9999);
    EXPECT_DOUBLE_EQ(l1[1][2], 1);
    EXPECT_DOUBLE_EQ(l2[1][2], 2);
    EXPECT_DOUBLE_EQ(l3[1][2], 3);
    EXPECT_DOUBLE_EQ(l1[2][3], -9999);   // outside the domain
    layers.Free();
    FreeMultilayerTable(ml);
    delete[] lu;
}

TEST_F(CodeGridTest, MultilayerFailures) {
    // Exit code 311 stands for a grid code without a multilayer entry, 312 for an entry whose
    // layer codes cannot be used. The third case fails although its second layer, 5, is valid,
    // because the first layer may not be -9999.
    struct Case {
        const char* label;
        const char* table;
        double gridCode;
        int code;
        const char* message;
    } cases[] = {
        {"grid code missing", "1\n100 a { Landuse_Layers = 5; }\n", 300, 311,
         "land use 300 in grid landuse (landuse)\nis not present in the multilayer-landuse-table in the control file \n"},
        {"layer code missing", "1\n100 a { Landuse_Layers = 5, 77; }\n", 100, 312,
         "Error: not all layer codes from landuse 100 from MultiLayer_Landuse-Table\n"
         "are present in the landuse-table in the control file: Here, code 77 is missing.\n"},
        {"empty first layer", "1\n100 a { Landuse_Layers = -9999, 5; }\n", 100, 312,
         "Here, line 1 contains -9999 as first layer code.\n"},
    };
    for (const Case& c : cases) {
        // Every case gets its own directory, messages and model: Contains searches the collected
        // text, so a message left by an earlier case could satisfy a later one.
        TempDir d;
        CapturedDiag cd(d);
        TestModel m(cd.get(), 2, 3);
        m.AddGrid("[zone_grid]", 1);
        m.AddGrid("landuse", c.gridCode);
        landuse_class* lu = LanduseCodes({5});
        multilayer_landuse_class* ml = Multilayer(d, cd.get(), c.table);
        EXPECT_EQ(CodeOf([&] { CheckLanduseCodes(m, m.FindGrid("landuse"), m.Grid("[zone_grid]"), lu, ml); }),
                  c.code) << c.label;
        EXPECT_TRUE(cd.Contains(c.message)) << c.label << "\n" << cd.Text();
        FreeMultilayerTable(ml);
        delete[] lu;
    }
}
