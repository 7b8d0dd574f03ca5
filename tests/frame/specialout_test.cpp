// Point output: the key readers, the file blocks of "[special_output]", the
// cells of the points, the sampling over sub-steps and the row buffer.
#include "frame/specialout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/writtenforms.h"
#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"

using frametest::ReadFile;
using frametest::SplitLines;
using frametest::TempDir;

namespace {

constexpr double ND = -9999.0;

// A point output over a memory-grid table of its own: a model grid of
// ncols x nrows cells of size 100 with the lower left corner 600000/200000.
class PointOutputFixture : public ::testing::Test {
protected:
    PointOutputFixture() : stream(dir.File("diag.xml"), 4) {
        stream.SetConsole(&console);
        table = AllocateMemoryGridTable();
    }
    ~PointOutputFixture() override {
        if (part) {
            part->DeleteModule();
            delete part;
        }
        for (double** grid : grids) delete[] grid;
        for (double* row : rows) delete[] row;
        FreeMemoryGridTable(table);
    }

    // A grid filled with value, entered under name in record index.
    double** AddGrid(int32_t index, const char* gridName, double value) {
        double** grid = new double*[nrows + 1]();
        grids.push_back(grid);
        for (int32_t r = 1; r <= nrows; r++) {
            grid[r] = new double[ncols + 1];
            rows.push_back(grid[r]);
            for (int32_t c = 0; c <= ncols; c++) grid[r][c] = value;
        }
        table[index].data = grid;
        table[index].name = const_cast<char*>(gridName);
        return grid;
    }

    // Builds the point output from the section body (after the section line).
    int32_t Build(const std::string& body, int32_t subSteps = 1) {
        if (!table[1].data) AddGrid(1, "[zone_grid]", 1.0);
        std::ofstream(dir.File("model.ctl")) << "[special_output]\n" + body;
        const std::string control = dir.File("model.ctl");
        outDir = dir.path() + "/";
        int32_t error = -1;
        part = new SpecialOutputClass(
            error, &stream, nullptr, 0, "special_output", 50, 8, 15, 0, 600000, 200000, 100, ND,
            control.c_str(), 24, 0, nullptr, table, nullptr, nullptr, nullptr, 0, 0, ncols,
            nrows, 1, nrows, 24, 1, 1, 2020, 0, nullptr, nullptr, nullptr, false, false, nullptr,
            outDir.c_str(), nullptr, nullptr, nullptr, 0, nullptr, subSteps);
        return error;
    }

    std::string Block(const std::string& entities, const std::string& file = "p.txt") {
        return "1\n1440\nnumfiles = 1;\n{ filename = " + file + "; header = h;\n" + entities +
               "\n}\n";
    }

    // The value rows of the file (after the three header lines).
    std::vector<std::string> Rows(const std::string& file = "p.txt") {
        std::vector<std::string> lines = SplitLines(ReadFile(dir.File(file)));
        return lines.size() > 3 ? std::vector<std::string>(lines.begin() + 3, lines.end())
                                : std::vector<std::string>();
    }

    TempDir dir;
    std::ostringstream console;
    cDiagStream stream;
    memorygrid* table = nullptr;
    SpecialOutputClass* part = nullptr;
    int32_t ncols = 3, nrows = 2;
    std::string outDir;
    std::vector<double**> grids;
    std::vector<double*> rows;
};

TEST(PointOutputKeys, KeysAreWholeWordsFollowedByEquals) {
    const std::string text =
        " filename = gridID.txt; header = IDs; entity = { Symbol = ID; ID = soil_moisture; ";
    std::string value;
    SpecialOutputClass::ParseStringKey(text, "ID", value);
    EXPECT_EQ(value, "soil_moisture");
    SpecialOutputClass::ParseStringKey(text, "filename", value);
    EXPECT_EQ(value, "gridID.txt");
    int32_t n = 0;
    SpecialOutputClass::ParseIntKey("numfiles = 3;", "numfiles", n);
    EXPECT_EQ(n, 3);
    EXPECT_THROW(SpecialOutputClass::ParseStringKey("MyID = x;", "ID", value), std::exception);
}

TEST(PointOutputKeys, ListsTakeTheLastOccurrence) {
    std::vector<double> x;
    EXPECT_EQ(SpecialOutputClass::ParseDoubleList("Xcoords = 1; Xcoords = 2.5, 3\t4 ;", "Xcoords", x),
              3);
    EXPECT_EQ(x, (std::vector<double>{2.5, 3, 4}));
    std::vector<int32_t> levels;
    EXPECT_EQ(SpecialOutputClass::ParseIntList("no levels here", "Level", levels), 0);
}

TEST(PointOutputKeys, NextBlockCutsUpToTheFirstClosingBrace) {
    std::string text = "a { b = 1; } c { d }";
    EXPECT_EQ(SpecialOutputClass::NextBlock(text), " b = 1; }");
    EXPECT_EQ(text, " c { d }");
}

// Columns from x: ceil((x - 600000) / 100); rows from y: 50 - floor((y - 200000) / 100).
TEST_F(PointOutputFixture, PointCellsAndGridEdges) {
    nrows = 50;
    ncols = 50;
    ASSERT_EQ(Build(Block("entity = { ID = g; Symbol = S; Xcoords = 600050, 600100, 600100.5; "
                          "Ycoords = 200000, 204950, 200099.9; }")),
              0)
        << console.str();
    const specialoutputentity* e = part->files[0]->entities[0];
    EXPECT_EQ(e->columns, (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(e->rows, (std::vector<int32_t>{50, 1, 50}));
}

TEST_F(PointOutputFixture, EntityFailuresTable) {
    struct Case {
        std::string entity;
        int32_t code;
    };
    const Case cases[] = {
        {"entity = { ID = g; Symbol = S; Xcoords = 600000; Ycoords = 200050; }", 1008},
        {"entity = { ID = g; Symbol = S; Xcoords = 600050; Ycoords = 200200; }", 1008},
        {"entity = { ID = g; Symbol = S; Xcoords = 600050, 600150; Ycoords = 200050; }", 1006},
        {"entity = { ID = g; Symbol = S; Xcoords = 600050, 600150; Ycoords = 200050, 200050; "
         "Level = 1; }",
         1007},
        {"entity = { Symbol = S; Xcoords = 600050; Ycoords = 200050; }", 104},
    };
    for (const Case& c : cases) {
        if (part) {
            part->DeleteModule();
            delete part;
            part = nullptr;
        }
        EXPECT_EQ(Build(Block(c.entity)), c.code) << c.entity;
    }
}

// A block written on one line closes on that line, and the next block, after
// a blank line, is read as a block of its own.
TEST_F(PointOutputFixture, OneLineBlocksClose) {
    ASSERT_EQ(Build("1\n1440\nnumfiles = 2;\n"
                    "{ filename = a.txt; header = ha; }\n"
                    "\n"
                    "{ filename = b.txt; header = hb;\n"
                    "entity = { ID = g; Symbol = S; Xcoords = 600050; Ycoords = 200050; } }\n"),
              0)
        << console.str();
    ASSERT_EQ(part->files.size(), 2u);
    EXPECT_EQ(part->files[0]->entities.size(), 0u);
    EXPECT_EQ(part->files[0]->capacity, 52428);
    EXPECT_EQ(ReadFile(dir.File("a.txt")), "YY\tMM\tDD\tHH\nha\nYY\tMM\tDD\tHH\n");
    EXPECT_EQ(part->files[1]->entities.size(), 1u);
}

// Empty lines may stand before the file count, as among every section's
// values: the section reads as its plain form.
TEST_F(PointOutputFixture, EmptyLinesBeforeTheFileCount) {
    const std::string block =
        "{ filename = a.txt; header = ha;\n"
        "entity = { ID = g; Symbol = S; Xcoords = 600050; Ycoords = 200050; } }\n";
    const std::string counts[] = {"numfiles = 1;\n", "\nnumfiles = 1;\n",
                                  "\n  \t\n\nnumfiles = 1;\n", "\r\n\r\nnumfiles = 1;\r\n"};
    for (const std::string& count : counts) {
        if (part) {
            part->DeleteModule();
            delete part;
            part = nullptr;
        }
        ASSERT_EQ(Build("1\n1440\n" + count + block), 0) << count << console.str();
        ASSERT_EQ(part->files.size(), 1u) << count;
        EXPECT_EQ(part->files[0]->filename, dir.File("a.txt")) << count;
        ASSERT_EQ(part->files[0]->entities.size(), 1u) << count;
        EXPECT_EQ(part->files[0]->entities[0]->columns, std::vector<int32_t>{1}) << count;
    }
}

// The section as people write it reads as its plain form: the file count,
// and blocks over several lines with empty lines and free text among them.
TEST_F(PointOutputFixture, TheSectionAsPeopleWriteItReadsAsPlain) {
    const std::string plain =
        "1\n1440\nnumfiles = 2;\n"
        "{ filename = a.txt; header = ha;\n"
        "entity = { ID = g; Symbol = S; Xcoords = 600050, 600250; Ycoords = 200050, 200150; }\n"
        "}\n"
        "{ filename = b.txt; header = hb; entity = { ID = h; Symbol = T; Xcoords = 600150;\n"
        "Ycoords = 200050; } }\n";
    // what the section gave: its files, their entities and points, and the
    // files' header lines
    auto read = [&](const std::string& body) {
        if (part) {
            part->DeleteModule();
            delete part;
            part = nullptr;
        }
        console.str("");
        std::string text = std::to_string(Build(body));
        for (const specialoutputfile* file : part->files) {
            text += "\n" + file->filename + " " + file->header + ":";
            for (const specialoutputentity* e : file->entities) {
                text += " " + e->ID + "/" + e->Symbol;
                for (size_t p = 0; p < e->columns.size(); p++)
                    text += " " + std::to_string(e->columns[p]) + "," + std::to_string(e->rows[p]);
            }
            text += "\n" + ReadFile(file->filename);
        }
        return text;
    };
    const std::string expected = read(plain);
    ASSERT_EQ(expected.substr(0, 2), "0\n") << console.str();
    ASSERT_NE(expected.find("h/T 2,2"), std::string::npos) << expected;
    for (const auto& form : frametest::WrittenForms(plain)) {
        SCOPED_TRACE(form.label);
        EXPECT_EQ(read(form.text), expected) << console.str();
    }
}

// Failures without a code of their own end with 104 and a message that names
// the cause: a missing key, a block that the control file or the next
// section ends before it is closed, a block missing before the next section, a
// switch that is not 0 (so the point output is on) without its file count.
TEST_F(PointOutputFixture, FailuresWithoutCodeNameTheirCause) {
    const struct {
        std::string body, message;
    } cases[] = {
        {"1\n1440\nnumfiles = 1;\n{ filename = a.txt; header = ha;\n",
         "Error in section [special_output]: the control file ends inside a file block (switch 1)"},
        // the next section ends the section, whatever braces are open
        {"1\n1440\nnumfiles = 1;\n{ filename = a.txt; header = ha;\n\n  [next_section] }\n",
         "Error in section [special_output]: the next section [next_section] begins in control "
         "file "},
        {"1\n1440\nnumfiles = 2;\n{ filename = a.txt; header = ha; }\n\n[next_section]\n",
         "where a file block stands (numfiles counts more blocks than are given) (switch 1)"},
        {"-1\n1440\n[next_section]\n",
         "Error in section [special_output]: key numfiles missing in control file "},
        {Block("entity = { Symbol = S; Xcoords = 600050; Ycoords = 200050; }"),
         "Error in section [special_output]: key ID missing in file block 1, control file "},
    };
    for (const auto& c : cases) {
        if (part) {
            part->DeleteModule();
            delete part;
            part = nullptr;
        }
        console.str("");
        EXPECT_EQ(Build(c.body), 104) << c.body;
        EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
    }
}

// With k = 4 a flux grid sums its four sub-step values, a state grid gives
// its end-of-step value, a nodata cell stays nodata and an unknown grid
// gives nodata.
TEST_F(PointOutputFixture, SubStepSumsAndEndOfStepValues) {
    double** flux = AddGrid(2, "total_infiltration", 0.0);
    double** state = AddGrid(3, "soil_moisture", 0.0);
    flux[1][2] = ND;
    ASSERT_EQ(Build(Block("entity = { ID = total_infiltration; Symbol = F; "
                          "Xcoords = 600050, 600150; Ycoords = 200150, 200150; }\n"
                          "entity = { ID = soil_moisture; Symbol = M; Xcoords = 600050; "
                          "Ycoords = 200150; }\n"
                          "entity = { ID = nothing; Symbol = N; Xcoords = 600050; "
                          "Ycoords = 200150; }"),
                    4),
              0)
        << console.str();
    for (int32_t s = 1; s <= 4; s++) {
        flux[1][1] = s;        // 1 + 2 + 3 + 4
        state[1][1] = 10 * s;  // 40 at the end
        part->SampleStep(24, 1, 1, 2020, true, s);
    }
    part->SampleStep(24, 1, 1, 2020, false, 0);
    part->FlushAll();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2020\t1\t1\t24\t10\t-9999\t40\t-9999"}));
}

// With one sub-step the flux grid is taken at the end of the step.
TEST_F(PointOutputFixture, SingleSubStepTakesEndOfStepValues) {
    double** flux = AddGrid(2, "total_infiltration", 0.0);
    ASSERT_EQ(Build(Block("entity = { ID = total_infiltration; Symbol = F; Xcoords = 600050; "
                          "Ycoords = 200150; }"),
                    1),
              0);
    flux[1][1] = 3;
    part->SampleStep(24, 1, 1, 2020, true, 1);
    flux[1][1] = 5;
    part->SampleStep(24, 1, 1, 2020, false, 0);
    part->FlushAll();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2020\t1\t1\t24\t5"}));
}

// With 10 points the buffer holds floor(2097152 / 120) = 17476 rows; the
// step that fills it appends them to the file.
TEST_F(PointOutputFixture, FullBufferIsAppendedAtTheEndOfItsStep) {
    AddGrid(2, "g", 1.5);
    std::string x = "Xcoords = 600050", y = "Ycoords = 200050";
    for (int i = 1; i < 10; i++) {
        x += ", 600050";
        y += ", 200050";
    }
    ASSERT_EQ(Build(Block("entity = { ID = g; Symbol = S; " + x + "; " + y + "; }")), 0);
    ASSERT_EQ(part->files[0]->capacity, 17476);
    for (int64_t step = 1; step <= 17476; step++) {
        EXPECT_EQ(part->files[0]->rowsUsed, step - 1);
        part->SampleStep(24, 1, 1, 2020, false, 0);
        if (HasFailure()) break;
    }
    EXPECT_EQ(part->files[0]->rowsUsed, 0);
    EXPECT_EQ(Rows().size(), 17476u);
    EXPECT_NE(console.str().find("(1957312 of 2097152 buffer-bytes)"), std::string::npos);
}

}  // namespace
