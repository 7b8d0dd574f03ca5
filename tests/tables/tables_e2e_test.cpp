// End-to-end tests of the land-use, multilayer and soil tables: the built
// program runs control files whose code grids are checked against the tables
// and renumbered to table rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_util.h"
#include "tablefixture.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

std::string LanduseLine(int code, const std::string& name) {
    return std::to_string(code) + " " + name +
           " 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 "
           "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n";
}

// The land-use table of meadow 5 (one line) and forest 7 (a block of three
// fix points), the forest entry changed by the edits, each a text and what
// replaces it.
using Edit = std::pair<std::string, std::string>;
std::string MeadowAndForest(std::initializer_list<Edit> edits) {
    std::string forest =
        "7 forest method = VariableDayCount; {\n"
        "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
        "  JulDays = 100 200 300; Albedo = 0.2 0.3 0.25; rsc = 50 60 70;\n"
        "  LAI = 1 4 3; Z0 = 0.1 0.2 0.3; VCF = 0.5 0.9 0.7;\n"
        "  RootDepth = 0.2 0.6 0.4; AltDep = 0 0 0;\n}\n";
    for (const Edit& edit : edits) forest = tabletest::Replaced(forest, edit.first, edit.second);
    return "2\n" + LanduseLine(5, "meadow") + forest;
}

// Single-line soil entry with the given number of layers.
std::string SoilLine(int code, const std::string& name, int layers) {
    return std::to_string(code) + " " + name + " 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 " +
           std::to_string(layers) + " 0.3 1000 0.5\n";
}

// The default 3 x 2 model (cells 1,1 1,2 2,1 2,2 1,3 in the domain, 2,3 not)
// with land-use codes 5 and 7, soil codes 3 and 8 and an albedo grid made
// from its default value; the code grids are written every step under their
// own output names as ASCII grids.
void Tables(AppModel& model, bool albedo = true) {
    model.WriteGrid("lu.asc", {{7, 5, 7}, {5, 7, 99}});
    model.WriteGrid("soil.asc", {{8, 8, 3}, {3, 8, 99}});
    model.Set("standard_grids",
              std::string(albedo ? "3" : "2") +
                  "\nlu.asc landuse fillcode=0 writecode=1 outname=lu_out.asc\n"
                  "soil.asc soil_types fillcode=0 writecode=1 outname=soil_out.asc\n" +
                  (albedo ? "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n" : ""));
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("landuse_table", "2\n" + LanduseLine(5, "meadow") + LanduseLine(7, "forest"));
    model.Set("soil_table", "2\n" + SoilLine(3, "loam", 4) + SoilLine(8, "sand", 4));
}

TEST(TablesProgram, CodeGridsAreRenumberedToTableRows) {
    AppModel model;
    Tables(model);
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"1.: checking codes in land use grid\n",
                         "2.:replacing codes in land use grid lu.asc\n", "5 replaced by 1 ...\n",
                         "7 replaced by 2 ...\n", "generateMultiLayerParameterGrids...\n",
                         "check_SOIL_Codes...\n", "1.: checking soil type codes\n",
                         "2.:replacing soil type codes soil.asc\n", "3 replaced by 1 ...\n",
                         "8 replaced by 2 ...\n", "end of initialization reached...\n"}))
        << run.console;
    // rows of the tables; cells outside the domain keep a value no entry has
    const std::vector<std::vector<double>> landuse = {{2, 1, 2}, {1, 2, 99}};
    const std::vector<std::vector<double>> soil = {{2, 2, 1}, {1, 2, 99}};
    EXPECT_EQ(apptest::ReadAsciiGrid(model.Path("lu_out.asc")), landuse);
    EXPECT_EQ(apptest::ReadAsciiGrid(model.Path("soil_out.asc")), soil);
}

TEST(TablesProgram, TableFaultsEndTheRun) {
    const apptest::ModelFault cases[] = {
        {"land use missing from the multilayer table",
         [](AppModel& m) {
             m.WriteGrid("lu.asc", {{20, 20, 21}, {20, 20, ND}});
             m.Set("multilayer_landuse", "1\n20 mixed { Landuse_Layers = 5, 7; }\n");
         },
         311 % 256,
         {"land use 21", " in grid lu.asc (landuse)\nis not present in the "
                         "multilayer-landuse-table in the control file \n",
          "Exception 311 caught at top level!"}},
        {"unequal soil layer counts",
         [](AppModel& m) {
             m.Set("soil_table", "2\n" + SoilLine(3, "loam", 4) + SoilLine(8, "sand", 5));
         },
         30,
         {"the numbers of soil layers has to be equal for all soil types\n(here: soil type 8: 5 "
          "layers, but soil type 3: 4 layers; error in control file model.ctl at line ",
          ", [soil_table])\n",
          "Exception 30 caught at top level!"}},
        // 0.48 days per metre above 400 m move fix point 3 (day 300) of land
        // use 7 by 48, 57 and 67 days in its cells at 500, 520 and 540 m: the
        // cell at 540 m (row 2, column 2) leaves the year when its start
        // values are evaluated for 1 January, root depth first (a block entry
        // has no start day: TStart -1).
        {"a fix point of one cell beyond the year",
         [](AppModel& m) {
             m.Set("landuse_table",
                   MeadowAndForest({{"LAI = 1 4 3", "LAI = 1 5 3"},
                                    {"AltDep = 0 0 0", "AltDep = 0 0 0.48"}}));
         },
         152,
         {"---ERROR--\naltitude correction resulted in a Julian day of 367 for fix point 3 (JD "
          "should be between 1 and 366)\n",
          "Coordinates: i=2, j=2\nLayer=1\nAltitude=540m\nJulday=1\nLanduse Code=7\nTStart=-1\n",
          "Exception 152 caught at top level!"}},
        // a decimal comma used to be read as 1 (or as two list items)
        {"a decimal comma in a land-use list",
         [](AppModel& m) {
             m.Set("landuse_table",
                   MeadowAndForest({{"LAI = 1 4 3", "LAI = 1 4,5 3"}}));
         },
         29,
         {"[landuse_table], land use 7: LAI item 2 is \"4,5\", which is not a number\n",
          "Exception 29 caught at top level!"}},
        // a negative canopy resistance gave NaN in the soil outputs
        {"a negative canopy resistance",
         [](AppModel& m) {
             m.Set("landuse_table",
                   MeadowAndForest({{"rsc = 50 60 70", "rsc = -1e308 60 70"}}));
         },
         29,
         {"[landuse_table]: land use 7: rsc at fix point 1 is -1e+308, but it must be at least 0",
          "Exception 29 caught at top level!"}},
        {"no albedo grid", [](AppModel& m) { Tables(m, false); }, 12,
         {"Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as "
          "standard or variable grid (there, it can be created automatically)",
          "Exception 12 caught at top level!"}},
    };
    for (const apptest::ModelFault& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult run = apptest::RunWithFault(c, [](AppModel& m) { Tables(m); });
        EXPECT_EQ(run.console.find("end of initialization reached"), std::string::npos);
    }
}

}  // namespace

namespace {

// Codes 10, 2, 1 become rows 1, 2, 3; code 2 already is its row and is not
// reported, and code 1 becomes 3 although row 1 was made from 10 before.
TEST(TablesProgram, RenumberingReadsTheOriginalCodes) {
    AppModel model;
    Tables(model);
    model.WriteGrid("lu.asc", {{10, 2, 1}, {1, 10, ND}});
    model.Set("landuse_table",
              "3\n" + LanduseLine(10, "a") + LanduseLine(2, "b") + LanduseLine(1, "c"));
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"2.:replacing codes in land use grid lu.asc\n",
                                      "10 replaced by 1 ...\n", "1 replaced by 3 ...\n",
                                      "generateMultiLayerParameterGrids...\n"}))
        << run.console;
    EXPECT_EQ(run.console.find("2 replaced by"), std::string::npos) << run.console;
    const std::vector<std::vector<double>> rows = {{1, 2, 3}, {3, 1, ND}};
    EXPECT_EQ(apptest::ReadAsciiGrid(model.Path("lu_out.asc")), rows);
}

// With a multilayer table the land-use grid holds multilayer codes, which
// become multilayer rows, and the layer codes become land-use table rows.
TEST(TablesProgram, MultilayerCodesAndLayerCodesAreRenumbered) {
    AppModel model;
    Tables(model);
    model.WriteGrid("lu.asc", {{21, 20, 21}, {20, 20, ND}});
    model.Set("multilayer_landuse", "2\n20 mixed { Landuse_Layers = 5, 7; }\n"
                                    "21 open { Landuse_Layers = 7, -9999; k_extinct = 0.5; }\n");
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"2.:replacing codes in land use grid lu.asc\n", "20 replaced by 1 ...\n",
                         "21 replaced by 2 ...\n",
                         "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #1 from 5 "
                         "to 1",
                         "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #2 from 7 "
                         "to 2",
                         "Code replacement in MultiLayer-Landuse 2: changed Layer-Code #1 from 7 "
                         "to 2",
                         "end of initialization reached...\n"}))
        << run.console;
    EXPECT_EQ(run.console.find("changed Layer-Code #2 from -9999"), std::string::npos);
    const std::vector<std::vector<double>> rows = {{2, 1, 2}, {1, 1, ND}};
    EXPECT_EQ(apptest::ReadAsciiGrid(model.Path("lu_out.asc")), rows);
}

}  // namespace

namespace {

// The line (counted from 1) of the control file that holds the n-th (from 1)
// occurrence of text; 0 when there is none.
int LineOf(const AppModel& model, const std::string& text, int n = 1) {
    const std::vector<std::string> lines =
        apptest::SplitLines(apptest::ReadFile(model.Path("model.ctl")));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos && --n == 0) return static_cast<int>(i + 1);
    return 0;
}

// A block entry missing its closing "}" ends at the next section's header,
// which the refusal names.  The forest's block used to run on through the
// soil table to the "}" of its first soil, and the run went on without a
// word.
TEST(TablesProgram, ABlockWithoutItsBraceEndsAtTheNextSection) {
    AppModel model;
    Tables(model);
    model.Set("landuse_table", MeadowAndForest({{"AltDep = 0 0 0;\n}", "AltDep = 0 0 0;"}}));
    std::string soils = "2\n";
    for (const char* soil : {"3 loam", "8 sand"})
        soils += std::string(soil) +
                 " method = MultipleHorizons; {\n"
                 "  layers = 2 2; thickness = 0.1 0.2; ksat = 0.001 0.002;\n"
                 "  theta_sat = 0.45; theta_res = 0.05 0.04; alpha = 2 3; Par_n = 1.5 1.4;\n}\n";
    model.Set("soil_table", soils);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 29) << run.console;
    const long line =
        apptest::LineOfText(frametest::ReadFile(model.Path("model.ctl")), "[soil_table]");
    ASSERT_GT(line, 0);
    const std::string expected =
        "landuse table: the section ends within entry 2 of 2 (missing entry or closing \"}\"): "
        "control file model.ctl at line " + std::to_string(line) + " begins [soil_table]\n";
    EXPECT_NE(run.console.find(expected), std::string::npos) << expected << "\nnot in:\n"
                                                              << run.console;
}

// A code or name given twice in a table or list: the first entry used to be
// overwritten or never looked up, without a word.  Each case gives the text
// both entries begin with and what the message calls the key and the entries.
TEST(TablesProgram, CodeOrNameGivenTwiceEndsTheSetUpNamingBothLines) {
    const struct {
        const char* label;
        void (*change)(AppModel&);
        int status;
        const char* where;     // the section as the message names it
        const char* key;       // the code or name
        const char* entry;     // what an entry is called, followed by its number
        const char* first;     // the text that begins the first entry
        const char* second;    // the text that begins the second entry
        int firstEntry, secondEntry;
    } cases[] = {
        {"land use",
         [](AppModel& m) {
             m.Set("landuse_table",
                   "3\n" + LanduseLine(7, "forest") + LanduseLine(5, "meadow") +
                       LanduseLine(7, "spruce"));
         },
         29, "[landuse_table]", "land use 7", "entry", "7 forest", "7 spruce", 1, 3},
        {"soil type",
         [](AppModel& m) {
             m.Set("soil_table", "2\n" + SoilLine(8, "sand", 4) + SoilLine(8, "loam", 4));
         },
         30, "[soil_table]", "soil type 8", "entry", "8 sand", "8 loam", 1, 2},
        {"multilayer land use",
         [](AppModel& m) {
             m.Set("multilayer_landuse", "2\n20 mixed { Landuse_Layers = 5, 7; }\n"
                                         "20 open { Landuse_Layers = 7, 5; }\n");
         },
         110, "[multilayer_landuse]", "code 20", "entry", "20 mixed", "20 open", 1, 2},
        {"irrigation rule",
         [](AppModel& m) {
             m.Set("irrigation", "1\n1440\ngw.stat 0\nsw.stat 0\n");
             m.Set("irrigation_table", "2\n4 wet 3 1 30 10\n4 dry 3 1 40 12\n");
         },
         29, "[irrigation_table]", "irrigation code 4", "rule", "4 wet", "4 dry", 1, 2},
        // the second albedo grid was never used
        {"standard grid name",
         [](AppModel& m) {
             m.Set("standard_grids", "2\nalb1.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n"
                                     "alb2.asc albedo fillcode=0 readcode=0 defaultValue=0.3\n");
         },
         17, "[standard_grids]", "the grid name albedo", "standard grid", "alb1.asc",
         "alb2.asc", 1, 2},
        {"meteorological input name",
         [](AppModel& m) {
             m.Set("meteo_data_count", "2\n");
             m.Set("meteo_names", "temperature\ntemperature\n");
         },
         17, "[meteo_names]", "the input temperature", "name", "temperature", "temperature", 1,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        Tables(model);
        c.change(model);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        // both entries stand on lines of their own after the section header
        const int header = LineOf(model, c.where);
        const bool sameText = std::string(c.first) == c.second;
        int firstLine = 0, secondLine = 0;
        for (int n = 1; (firstLine == 0 || secondLine == 0) && n < 10; ++n) {
            const int line = LineOf(model, c.first, n);
            if (line <= header) continue;
            firstLine = line;
            secondLine = sameText ? LineOf(model, c.second, n + 1) : LineOf(model, c.second);
        }
        ASSERT_GT(firstLine, header);
        ASSERT_GT(secondLine, firstLine);
        const std::string entry = c.entry;
        EXPECT_NE(run.console.find(
                      "error in control file model.ctl, " + std::string(c.where) + ": " + c.key +
                      " is given twice, in " + entry + " " + std::to_string(c.firstEntry) +
                      " at line " + std::to_string(firstLine) + " and in " + entry + " " +
                      std::to_string(c.secondEntry) + " at line " + std::to_string(secondLine) +
                      "\n"),
                  std::string::npos)
            << run.console;
        EXPECT_EQ(run.console.find("end of initialization reached"), std::string::npos);
    }
}

// A value of a table names the control file as the user wrote it and the
// line its entry begins on, not the preprocessed copy that the parts read.
TEST(TablesProgram, TableValueNamesTheControlFileAndTheEntrysLine) {
    AppModel model;
    Tables(model);
    // a comment line and a symbol definition are not in the copy, so the
    // copy's lines differ from the file's
    model.Set("landuse_table",
              "# forest first\n$set $lai = 4,5\n" +
                  MeadowAndForest({{"LAI = 1 4 3", "LAI = 1 $lai 3"}}));
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 29) << run.console;
    EXPECT_NE(run.console.find("error in control file model.ctl at line " +
                               std::to_string(LineOf(model, "7 forest method")) +
                               ", [landuse_table], land use 7: LAI item 2 is \"4,5\", which is "
                               "not a number\n"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.console.find("$$$"), std::string::npos) << run.console;
}

// A refusal in an irrigation rule names the control file as written and the
// line of the value, a rule's dates going on over lines too; a rule missing
// at the next section names the section's end.
TEST(TablesProgram, IrrigationRuleRefusalsNameTheirLine) {
    struct Case {
        const char* label;
        std::string table;
        const char* lineText;   // the line the refusal names
        std::string message;
    } cases[] = {
        {"a value spelt wrong", "2\n1 suction 3 1 40 12\n2 dry 3 1 3O 10\n", "2 dry 3 1 3O 10",
         ", [irrigation_table], rule 2: psi_dry is \"3O\", which is not a number"},
        {"a date on the rule's second line", "1\n1 fixed 1 1 30 10 2  5 1 20\n  6 15 -5\n",
         "6 15 -5", ", [irrigation_table], rule 1: amount[2] is -5, which is below 0"},
    };
    auto run = [](AppModel& model, const std::string& table) {
        Tables(model);
        model.Set("irrigation", "1\n1440\ngw.stat 0\nsw.stat 0\n");
        model.Set("irrigation_table", "# rules\n" + table);
        const RunResult result = model.Run();
        EXPECT_EQ(result.status, 29) << result.console;
        return result.console;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        const std::string console = run(model, c.table);
        const std::string expected = "error in control file model.ctl at line " +
                                     std::to_string(LineOf(model, c.lineText)) + c.message;
        EXPECT_NE(console.find(expected), std::string::npos) << expected << "\n" << console;
    }
    AppModel model;
    const std::string console = run(model, "2\n1 suction 3 1 40 12\n");
    EXPECT_NE(console.find("for irrigation code 2: code, name, method, or origin could not "
                           "be read correctly\n(control file model.ctl at line "),
              std::string::npos)
        << console;
    EXPECT_NE(console.find(", [irrigation_table], rule 2)"), std::string::npos) << console;
}

// A rule name longer than 49 characters used to be read on as the method
// ("method is "aaa...", which is not an integer") when it was longer than the
// reader's buffer.
TEST(TablesProgram, LongIrrigationRuleNameIsReportedAsTheName) {
    for (const size_t length : {50u, 300u}) {
        SCOPED_TRACE(length);
        AppModel model;
        Tables(model);
        model.Set("irrigation", "1\n1440\ngw.stat 0\nsw.stat 0\n");
        model.Set("irrigation_table", "1\n1 " + std::string(length, 'w') + " 3 1 30 10\n");
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 29) << run.console;
        EXPECT_NE(run.console.find("for irrigation code 1: the name \"" + std::string(49, 'w') +
                                   "...\" has " + std::to_string(length) +
                                   " characters, but a name holds at most 49\n"),
                  std::string::npos)
            << run.console;
        EXPECT_EQ(run.console.find("method is"), std::string::npos) << run.console;
    }
}

}  // namespace
