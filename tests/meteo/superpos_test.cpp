// Tests of the regional superposition: two input grids over two regions with
// a transition between them, a nodata input, and the failures of the section
// and its blocks (codes 133, 134, 135, 12 and 17) with their messages.
#include "meteo/superpos.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/writtenforms.h"
#include "meteofixture.h"

namespace {

constexpr double kNodata = -9999.0;

// A row of three 1000 m cells; regions 3 and 7 (ranks 1 and 2).  Cell 1 lies
// inside region 3, cell 3 inside region 7, cell 2 in the transition: its own
// region 3 weighs 0.6 (layer 1), region 7 0.4 (layer 2).  Input grids A = 10
// and B = 20 everywhere.
struct SuperposModel {
    SuperposModel() : m(3, 1, 1000) {
        m.AddGrid("MPIRegions", 0);
        double** regions1 = m.AddGrid("regression_regions", 3);
        double** weights1 = m.AddGrid("regression_weights1", 1);
        double** regions2 = m.AddGrid("regression_regions2", 7);
        double** weights2 = m.AddGrid("regression_weights2", 0);
        regions1[1][3] = 7;
        regions2[1][3] = 3;
        weights1[1][2] = 0.6;
        weights2[1][2] = 0.4;
        a = m.AddGrid("gridA", 10);
        b = m.AddGrid("gridB", 20);
        rank.assign(8, 0);
        rank[3] = 1;
        rank[7] = 2;
    }

    // Builds the sub-model on the section text; the thrown code, or 0.
    int Build(const std::string& section) {
        const std::string control =
            m.dir.Write("control.ini", "[RegionalSuperposition]\n" + section);
        try {
            int32_t unused = 0;
            part.reset(new RegionalSuperposition(
                unused, &m.diag, m.registry, kStatRegistryCount, "RegionalSuperposition", 50, 10,
                15, 0, 0, 0, 1000, kNodata, control.c_str(), 0, 0, nullptr, m.table,
                m.zoneIndex.data(), m.zones.data(), m.columns.data(), 1, 1, 2, 7, rank.data(), 3, 1,
                1, 1, 24, 1, 1, 2020, 0.0, nullptr, nullptr, nullptr, true, false, nullptr,
                m.outputDirectory.c_str(), nullptr, nullptr, nullptr, 0, nullptr));
        } catch (int code) {
            return code;
        }
        return 0;
    }

    std::vector<double> Row(const char* name) {
        const int32_t i = m.registrar->FindGrid(name);
        if (i == 0) return {};
        double** g = m.table[i].data;
        return {g[1][1], g[1][2], g[1][3]};
    }

    ~SuperposModel() {
        if (part) part->DeleteModule();
    }

    MeteoModel m;
    double** a = nullptr;
    double** b = nullptr;
    std::vector<int32_t> rank;
    std::unique_ptr<RegionalSuperposition> part;
};

std::string Item(const std::string& grid, const std::string& regions, const std::string& weights) {
    return "  entityinputgrid = " + grid + ";\n  regions " + regions + ";\n  weights " + weights +
           ";\n";
}

std::string Outputs(const std::string& name) {
    return "  outputgrid = " + name + ".asc;\n  writecode = 0;\n  outputtable = " + name +
           ".txt;\n  statcode = 0;\n";
}

std::string Section(const std::string& blocks, int entities = 1) {
    return "1\n1440\nNumberOfEntities = " + std::to_string(entities) + ";\n" + blocks;
}

// A: 0.8 in region 3, 0.25 in region 7; B: 0.2 and 0.75.
const std::string kMixed = "mixed {\n" + Item("gridA", "= 3 7", "= 0.8 0.25") +
                           Item("gridB", "= 3 7", "= 0.2 0.75") + Outputs("mixed") + "}\n";

TEST(RegionalSuperposition, TwoGridsOverTwoRegionsWithATransition) {
    SuperposModel s;
    ASSERT_EQ(s.Build(Section(kMixed)), 0) << s.m.TakeConsole();
    // registered at once under the entity's name, 0 until the first step
    EXPECT_EQ(s.Row("mixed"), (std::vector<double>{0, 0, 0}));
    s.part->RunTimeStep(24, 1, 1, 2020);
    // region 3: 10 * 0.8 + 20 * 0.2 = 12; region 7: 10 * 0.25 + 20 * 0.75 = 17.5;
    // the transition cell: 0.6 * 12 + 0.4 * 17.5 = 7.2 + 7 = 14.2.
    const std::vector<double> row = s.Row("mixed");
    ASSERT_EQ(row.size(), 3u);
    EXPECT_NEAR(row[0], 12.0, 1e-12);
    EXPECT_NEAR(row[1], 14.2, 1e-12);
    EXPECT_NEAR(row[2], 17.5, 1e-12);
}

TEST(RegionalSuperposition, NodataInputGivesNodataWhereItCounts) {
    SuperposModel s;
    // B has no value in cells 1 and 3.  Cell 1 (region 3 only) takes B with
    // 0.2: no value.  In a second entity B weighs 0 in region 7, so cell 3
    // keeps its value there: 10 * 1.0 = 10.
    s.b[1][1] = s.b[1][3] = kNodata;
    const std::string second = "onlyA {\n" + Item("gridA", "= 3 7", "= 0.8 1.0") +
                               Item("gridB", "= 3 7", "= 0.2 0.0") + Outputs("onlyA") + "}\n";
    ASSERT_EQ(s.Build(Section(kMixed + second, 2)), 0) << s.m.TakeConsole();
    s.part->RunTimeStep(24, 1, 1, 2020);
    const std::vector<double> mixed = s.Row("mixed");
    EXPECT_EQ(mixed[0], kNodata);
    EXPECT_NEAR(mixed[1], 14.2, 1e-12);
    EXPECT_EQ(mixed[2], kNodata);
    const std::vector<double> onlyA = s.Row("onlyA");
    EXPECT_EQ(onlyA[2], 10.0);
}

TEST(RegionalSuperposition, KeysWithoutBlankAndWordsEndingAtSemicolon) {
    SuperposModel s;
    const std::string block =
        "tight {\n  entityinputgrid=gridA;regions=3,7;weights=0.8,0.25;\n"
        "  entityinputgrid = gridB ;regions=3 7;weights=0.2 0.75;\n"
        "  outputgrid=tight.asc;writecode=0;outputtable=t.txt;statcode=0;\n}\n";
    ASSERT_EQ(s.Build(Section(block)), 0) << s.m.TakeConsole();
    const int32_t i = s.m.registrar->FindGrid("tight");
    ASSERT_GT(i, 0);
    EXPECT_STREQ(s.m.table[i].path, "tight.asc");
    s.part->RunTimeStep(24, 1, 1, 2020);
    EXPECT_NEAR(s.Row("tight")[0], 12.0, 1e-12);
}

// A key is a whole key followed by "=": the names of the outputs may hold a
// key's name, the output keys stand in any order, and a note among the keys
// that names a key without "=" is passed over.
TEST(RegionalSuperposition, NamesAndNotesHoldingAKeysNameAreNoKeys) {
    const std::string itemB = Item("gridB", "= 3 7", "= 0.2 0.75");
    struct Case {
        const char* label;
        std::string block;
        const char* outputGrid;
    };
    const Case kCases[] = {
        {"names holding keys, another order",
         "mixed {\n" + Item("gridA", "= 3 7", "= 0.8 0.25") + itemB +
             "  outputgrid = statcode_sum.asc;\n  outputtable = writecode.txt;\n"
             "  writecode = 0;\n  statcode = 0;\n}\n",
         "statcode_sum.asc"},
        {"a note naming the keys",
         "mixed {\n  entityinputgrid = gridA;\n  the regions and weights of A follow;\n"
         "  regions = 3 7;\n  weights = 0.8 0.25;\n" +
             itemB + Outputs("mixed") + "}\n",
         "mixed.asc"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        SuperposModel s;
        ASSERT_EQ(s.Build(Section(c.block)), 0) << s.m.TakeConsole();
        EXPECT_STREQ(s.m.table[s.m.registrar->FindGrid("mixed")].path, c.outputGrid);
        s.part->RunTimeStep(24, 1, 1, 2020);
        // region 3: 10 x 0.8 + 20 x 0.2 = 12, as in the plain block
        EXPECT_NEAR(s.Row("mixed")[0], 12.0, 1e-12);
    }
}

// The count's line as people write it: after an empty line, indented with
// a tab, with a comment after the count: the entity is read as written plain.
TEST(RegionalSuperposition, TheCountLineWithEmptyLinesTabsAndAComment) {
    for (const std::string& count :
         {std::string("\nNumberOfEntities = 1;\n"), std::string("\tNumberOfEntities\t=\t1;\n"),
          std::string("NumberOfEntities = 1   one entity [-]\n"),
          std::string("  \nNumberOfEntities = 1;   code 1 = mixed\n")}) {
        SCOPED_TRACE(count);
        SuperposModel s;
        ASSERT_EQ(s.Build("1\n1440\n" + count + kMixed), 0) << s.m.TakeConsole();
        s.part->RunTimeStep(24, 1, 1, 2020);
        EXPECT_NEAR(s.Row("mixed")[0], 12.0, 1e-12);
    }
}

// The section as people write it reads as its plain form: each block's
// lines up to its "}", with empty lines and free text among them.
TEST(RegionalSuperposition, TheSectionAsPeopleWriteItReadsAsPlain) {
    const std::string second = "onlyA {\n" + Item("gridA", "= 3 7", "= 0.5 1.0") +
                               Item("gridB", "= 3 7", "= 0.5 0.0") + Outputs("onlyA") + "}\n";
    const std::string plain = Section(kMixed + second, 2);
    for (const auto& form : frametest::WrittenForms(plain)) {
        SCOPED_TRACE(form.label);
        SuperposModel s;
        ASSERT_EQ(s.Build(form.text), 0) << s.m.TakeConsole();
        s.part->RunTimeStep(24, 1, 1, 2020);
        // mixed as in the plain test; onlyA: region 3 10 x 0.5 + 20 x 0.5 = 15,
        // region 7 10, the transition cell 0.6 x 15 + 0.4 x 10 = 13
        const std::vector<double> mixed = s.Row("mixed"), onlyA = s.Row("onlyA");
        ASSERT_EQ(mixed.size(), 3u);
        ASSERT_EQ(onlyA.size(), 3u);
        EXPECT_NEAR(mixed[1], 14.2, 1e-12);
        EXPECT_NEAR(mixed[2], 17.5, 1e-12);
        EXPECT_NEAR(onlyA[0], 15.0, 1e-12);
        EXPECT_NEAR(onlyA[1], 13.0, 1e-12);
        EXPECT_NEAR(onlyA[2], 10.0, 1e-12);
        EXPECT_STREQ(s.m.table[s.m.registrar->FindGrid("onlyA")].path, "onlyA.asc");
    }
}

TEST(RegionalSuperposition, SwitchedOffOrNoEntitiesRegisterNothing) {
    for (const std::string& section :
         {std::string("0\n1440\n"), std::string("1\n1440\nNumberOfEntities = 0;\n")}) {
        SuperposModel s;
        ASSERT_EQ(s.Build(section), 0) << s.m.TakeConsole();
        const int32_t free = s.m.FreeRecord();
        s.part->RunTimeStep(24, 1, 1, 2020);
        s.part->WriteResultGrids();
        EXPECT_EQ(s.m.FreeRecord(), free);
        EXPECT_TRUE(s.part->entities.empty());
    }
}

TEST(RegionalSuperposition, ErrorsOfTheSectionAndItsBlocks) {
    // every fault of the section is a FATAL message
    const std::string head =
        "FATAL: \nerror reading regions in RegionalSuperposition entity: mixed, "
        "inputgrid gridA";
    const std::string tail = "regardless of their actual weight for this superposition instance\n";
    struct Case {
        const char* label;
        std::string section;
        int code;
        std::string message;
    };
    const auto block = [](const std::string& regions, const std::string& weightsA,
                          const std::string& weightsB) {
        return Section("mixed {\n" + Item("gridA", regions, weightsA) +
                       Item("gridB", "= 3 7", weightsB) + Outputs("mixed") + "}\n");
    };
    const Case cases[] = {
        {"keyword", "1\n1440\nNumberOfEntites = 1;\n", 133,
         "could not read \"NumberOfEntities\" keyword in section [RegionalSuperposition]\n\n"},
        {"A: one region listed", block("= 3", "= 0.8 0.25", "= 0.2 0.75"), 134,
         head + "\nThe number of regions here (1) does not equal the number of\nregions in the "
                "regiongrid (2)\n"},
        {"B: 7 before 3", block("= 7 3", "= 0.8 0.25", "= 0.2 0.75"), 134,
         head +
             "\nregion on position 1 in the region list should have value 3\nbut was read as "
             "7\nAll regions must be listet in ascending order here\n" +
             tail},
        {"C: no region 5", block("= 3 5", "= 0.8 0.25", "= 0.2 0.75"), 134,
         head +
             "\nregion on position 2 was read as 5\nThere is now region with this code in "
             "the region grid\n\nOnly the region codes from the region grid must be listet in "
             "ascending order here\n" +
             tail},
        {"D: one weight", block("= 3 7", "= 0.8", "= 0.2 0.75"), 135,
         "FATAL: \nerror reading weights for regions in RegionalSuperposition entity: mixed, "
         "inputgrid "
         "gridA\nThe number of regions (2) does not equal the number of weights (1)\n"},
        {"E: region 2 sums to 0.9998", block("= 3 7", "= 0.8 0.2498", "= 0.2 0.75"), 135,
         "FATAL: \nerror reading weights for regions in RegionalSuperposition\nentity: "
         "mixed\nregion 2: "
         "The sum of all weights is not 1.0 but 0.9998 \n"},
        {"E: a block without items", Section("empty {\n" + Outputs("empty") + "}\n"), 135,
         "region 1: The sum of all weights is not 1.0 but 0 \n"},
        // a NaN weight used to pass the test of the sum (no comparison with
        // NaN holds); every weight is now a finite number
        {"NaN weight", block("= 3 7", "= nan 0.25", "= 0.2 0.75"), 135,
         "[RegionalSuperposition], entity mixed: weights is nan, which is not a finite number"},
        {"weight no number", block("= 3 7", "= 0.8 x", "= 0.2 0.75"), 135,
         "entity mixed: weights is \"x\", which is not a number"},
        // 2^32 + 1 entities used to read as 1
        {"entity count beyond 64 bits", "1\n1440\nNumberOfEntities = 99999999999999999999;\n", 133,
         "NumberOfEntities is above 9223372036854775807, which does not fit a 64-bit integer"},
        {"entity count beyond 32 bits", "1\n1440\nNumberOfEntities = 4294967297;\n", 133,
         "NumberOfEntities is 4294967297, which is above 2147483647"},
        // "regions" and "weights" without "=": never the value of a later key
        {"regions without =", block("3 7", "= 0.8 0.25", "= 0.2 0.75"), 134,
         head + "\nThe number of regions here (0) does not equal"},
        {"weights without =", block("= 3 7", "0.8 0.25", "= 0.2 0.75"), 135,
         "does not equal the number of weights (0)\n"},
        // the section ends inside the block
        {"block ends early", Section("mixed {\n" + Item("gridA", "= 3 7", "= 0.8 0.25")), 134,
         head + "\nThe number of regions here (0) does not equal"},
        // the next section ends the block too: the "}" after it is not the block's
        {"the next section before the block's }",
         Section("mixed {\n" + Item("gridA", "= 3 7", "= 0.8 0.25")) + "[next_section]\n}\n", 134,
         head + "\nThe number of regions here (0) does not equal"},
        {"output key missing",
         Section("mixed {\n" + Item("gridA", "= 3 7", "= 1 1") + "  writecode = 0;\n}\n"), 17,
         "key \"outputgrid = ...;\" not found in entity mixed of [RegionalSuperposition]"},
        {"input grid missing",
         Section("mixed {\n" + Item("gridX", "= 3 7", "= 1 1") + Outputs("mixed") + "}\n"), 33,
         "gridX not found in memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SuperposModel s;
        EXPECT_EQ(s.Build(c.section), c.code) << c.section;
        const std::string console = s.m.TakeConsole();
        EXPECT_NE(console.find(c.message), std::string::npos) << console;
        EXPECT_EQ(s.m.registrar->FindGrid("mixed"), 0);  // nothing left registered
    }
    // weights of a region summing to 0.99995 are accepted
    SuperposModel s;
    EXPECT_EQ(s.Build(Section("mixed {\n" + Item("gridA", "= 3 7", "= 0.8 0.24995") +
                              Item("gridB", "= 3 7", "= 0.2 0.75") + Outputs("mixed") + "}\n")),
              0)
        << s.m.TakeConsole();
}

TEST(RegionalSuperposition, NoFreeRecordEndsWithCode12) {
    SuperposModel s;
    while (s.m.FreeRecord() < kMemoryGridFull) s.m.AddGrid("filler", 0);
    EXPECT_EQ(s.Build(Section(kMixed)), 12);
    EXPECT_NE(s.m.TakeConsole().find("no free grid anymore, allowed number of grids is 1000!"),
              std::string::npos);
}

}  // namespace

namespace {

// 150 x 120 cells in two regions (columns 1..75 and 76..150) with a
// transition of one column each side: the superposition runs on several
// threads and gives the same grid as on one.
TEST(RegionalSuperposition, SameGridForAnyThreadCount) {
    const int ncols = 150, nrows = 120;
    std::vector<std::vector<double>> results;
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        MeteoModel m(ncols, nrows, 100);
        m.AddGrid("MPIRegions", 0);
        double** regions1 = m.AddGrid("regression_regions", 3);
        double** weights1 = m.AddGrid("regression_weights1", 1);
        double** regions2 = m.AddGrid("regression_regions2", 7);
        double** weights2 = m.AddGrid("regression_weights2", 0);
        double** a = m.AddGrid("gridA", 0);
        m.AddGrid("gridB", 20);
        for (int r = 1; r <= nrows; r++) {
            for (int c = 1; c <= ncols; c++) {
                a[r][c] = r + 0.01 * c;
                if (c > 75) {
                    regions1[r][c] = 7;
                    regions2[r][c] = 3;
                }
                if (c == 75 || c == 76) {
                    weights1[r][c] = 0.7;
                    weights2[r][c] = 0.3;
                }
            }
        }
        std::vector<int32_t> rank(8, 0);
        rank[3] = 1;
        rank[7] = 2;
        const std::string control =
            m.dir.Write("control.ini", "[RegionalSuperposition]\n" + Section(kMixed));
        int32_t unused = 0;
        RegionalSuperposition part(
            unused, &m.diag, m.registry, kStatRegistryCount, "RegionalSuperposition", 50, 10, 15, 0,
            0, 0, 100, kNodata, control.c_str(), 0, 0, nullptr, m.table, m.zoneIndex.data(),
            m.zones.data(), m.columns.data(), 1, 1, 2, 7, rank.data(), ncols, nrows, 1, nrows, 24,
            1, 1, 2020, 0.0, nullptr, nullptr, nullptr, true, false, nullptr,
            m.outputDirectory.c_str(), nullptr, nullptr, nullptr, 0, nullptr);
        part.RunTimeStep(24, 1, 1, 2020);
        double** out = part.entities[0]->outputGrid;
        // row 1, column 1 (region 3): (1.01) * 0.8 + 20 * 0.2
        EXPECT_NEAR(out[1][1], 1.01 * 0.8 + 4.0, 1e-12);
        std::vector<double> grid;
        for (int r = 1; r <= nrows; r++)
            for (int c = 1; c <= ncols; c++) grid.push_back(out[r][c]);
        results.push_back(grid);
        part.DeleteModule();
    }
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
