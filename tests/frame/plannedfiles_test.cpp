// The files of a run as the set-up plans them: names derived by date are
// compared as the files they are (two families of one stem and format are
// one file, a year's sum and a month's of one stem are not), every grid is
// an owner of its own, and only the part that reads a state may write it
// anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/gridtestkit.h"
#include "frame/outputpaths.h"

namespace {

constexpr int kRefused = 17;

// One output as a writer plans it: a plain file (no fields) or a family
// printed from a format whose numbers have the given ranges.
struct Output {
    const char* path;   // a plain file, or a format with the stem already in it
    std::vector<NameField> fields;
};

constexpr NameField kYear2{0, 99};
constexpr NameField kYear4{0, 9999};
constexpr NameField kMonth{1, 12};
constexpr NameField kDay{1, 31};
constexpr NameField kHour{0, 24};

void Plan(const Output& output, const std::string& owner) {
    if (output.fields.empty()) {
        PlanOutputFile(output.path, owner);
        return;
    }
    PlanOutputFamily(FieldMarkedFormat(output.path), output.fields, owner);
}

// Runs f between BeginPlannedFiles and EndPlannedFiles; the int code thrown,
// or 0.  A refused set-up is ended with nothing planned.
template <class F>
int PlanningCode(cDiagStream& diag, F f) {
    BeginPlannedFiles(&diag);
    try {
        f();
        EndPlannedFiles();
    } catch (int code) {
        BeginPlannedFiles(&diag);
        EndPlannedFiles();
        return code;
    }
    return 0;
}

}  // namespace

TEST_F(GridFileTest, DerivedNamesAreComparedAsTheFilesTheyAre) {
    struct Case {
        const char* label;
        Output first, second;
        bool oneFile;
    };
    const std::vector<Case> cases = {
        {"monthly means of one stem",
         {"temperature_%02ld%02ld.mit", {kYear2, kMonth}},
         {"temperature_%02ld%02ld.mit", {kYear2, kMonth}},
         true},
        {"dated grids of one stem",
         {"grid_%04ld%02ld%02ld.%03ld", {kYear4, kMonth, kDay, kHour}},
         {"grid_%04ld%02ld%02ld.%03ld", {kYear4, kMonth, kDay, kHour}},
         true},
        {"a file that is one of the monthly means",
         {"t_%02ld%02ld.mit", {kYear2, kMonth}},
         {"t_0112.mit", {}},
         true},
        {"a file whose month no month is",
         {"t_%02ld%02ld.mit", {kYear2, kMonth}},
         {"t_0113.mit", {}},
         false},
        {"a file with a letter where a number stands",
         {"t_%02ld%02ld.mit", {kYear2, kMonth}},
         {"t_01a2.mit", {}},
         false},
        {"a year's sum and a month's of one stem",
         {"t_%02ld00.sum", {kYear2}},
         {"t_%02ld%02ld.sum", {kYear2, kMonth}},
         false},
        {"a month's sum and a day's of one stem",
         {"t_%02ld%02ld.sum", {kYear2, kMonth}},
         {"t_%02ld%02ld.%02lds", {kYear2, kMonth, kDay}},
         false},
        {"monthly means of two stems",
         {"t_%02ld%02ld.mit", {kYear2, kMonth}},
         {"u_%02ld%02ld.mit", {kYear2, kMonth}},
         false},
        {"one family in two folders",
         {"t_%02ld%02ld.mit", {kYear2, kMonth}},
         {"out/t_%02ld%02ld.mit", {kYear2, kMonth}},
         false},
        {"the sum over the run beside the monthly sums",
         {"t_%02ld%02ld.sum", {kYear2, kMonth}},
         {"t.sum", {}},
         false},
    };
    std::filesystem::create_directory(Path("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        console.str("");
        const int code = PlanningCode(*diag, [&] {
            Plan(c.first, "first");
            Plan(c.second, "second");
        });
        EXPECT_EQ(code, c.oneFile ? kRefused : 0) << console.str();
        if (c.oneFile) {
            EXPECT_NE(console.str().find("two outputs are one file: first ("), std::string::npos)
                << console.str();
        }
    }
}

// The output by writecode plans the names it will write: two monthly means
// of one stem, two dated stacks of one four-letter stem and two grids of one
// part under one name are refused; a grid that only sums is no output under
// its own name, and its sums do not meet another grid's file.
TEST_F(GridFileTest, OutputByWritecodePlansTheFilesItWrites) {
    struct Registration {
        const char* path;
        const char* gridName;
        int32_t writecode;
        bool stack;
    };
    struct Case {
        const char* label;
        Registration first, second;
        const char* message;   // empty: no collision
    };
    const std::vector<Case> cases = {
        {"monthly means of temperature.asc and temperature.night.asc",
         {"temperature.asc", "day", 70, false},
         {"temperature.night.asc", "night", 70, false},
         "the grid day of gridtest (temperature_####.mit) and the grid night of gridtest "
         "(temperature_####.mit)"},
        {"two stacks dated every step",
         {"statA.stk", "a", 2, true},
         {"statB.stk", "b", 2, true},
         "(stat_########.###)"},
        {"two grids of one part under one name",
         {"same.asc", "a", 1, false},
         {"same.asc", "b", 1, false},
         "the grid a of gridtest (same.asc) and the grid b of gridtest (same.asc)"},
        {"a grid that only sums, named like another grid", {"t.asc", "a", 1, false},
         {"t.asc", "b", 10, false}, ""},
        {"a year's sums and a month's of one stem", {"t.asc", "a", 20, false},
         {"t.b.asc", "b", 30, false}, ""},
    };
    double** data = Grid({});
    double** other = Grid({});
    double*** stack = obj->matrix_3d(1, obj->nrows, 1, obj->ncols, 2, obj->nrows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        console.str("");
        const int code = PlanningCode(*diag, [&] {
            obj->RegisterGrid(1, c.first.path, data, c.first.stack ? stack : nullptr, 2,
                              c.first.gridName, c.first.writecode, 1, obj->nrows);
            obj->RegisterGrid(2, c.second.path, other, c.second.stack ? stack : nullptr, 2,
                              c.second.gridName, c.second.writecode, 1, obj->nrows);
        });
        obj->ReleaseGrid(2);
        obj->ReleaseGrid(1);
        EXPECT_EQ(code, *c.message ? kRefused : 0) << console.str();
        EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
    }
    obj->free_matrix_3d(stack, 1, obj->nrows);
}

// In a restart chain one part reads its state from a file: it may write it
// anew; the grid of another part named like that file is refused as an
// output over an input.
TEST_F(GridFileTest, OnlyThePartThatReadsAStateWritesItAnew) {
    WriteFile(Path("state.asc"),
              "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value "
              "-9999\n1 2 3 4\n5 6 7 8\n9 10 11 12\n");
    modelobject snow(diag.get(), "", 0, false, false, nullptr, nullptr, nullptr, nullptr, nullptr,
                     0, nullptr);
    snow.SetName("snow");
    snow.memoryGrids = obj->memoryGrids;
    snow.ncols = obj->ncols;
    snow.nrows = obj->nrows;
    double** outflow = Grid({});
    for (const bool otherWriter : {false, true}) {
        SCOPED_TRACE(otherWriter ? "another part writes the state's file" : "the state alone");
        console.str("");
        double** state = nullptr;
        const int code = PlanningCode(*diag, [&] {
            obj->ReadGrid("state.asc", state, 0, true, false, 0, false);
            Adopt(state);
            // the part writes its state anew, or only reads it
            obj->RegisterGrid(1, "state.asc", state, nullptr, 1, "storage", otherWriter ? 0 : 1,
                              1, obj->nrows);
            if (otherWriter)
                snow.RegisterGrid(2, "state.asc", outflow, nullptr, 1, "outflow", 1, 1,
                                  obj->nrows);
            obj->MarkRestartState(1);
        });
        if (otherWriter) obj->ReleaseGrid(2);
        obj->ReleaseGrid(1);
        EXPECT_EQ(code, otherWriter ? kRefused : 0) << console.str();
        if (otherWriter) {
            EXPECT_NE(console.str().find("an output is one of the run's inputs: the grid outflow "
                                         "of snow (state.asc) would be written over the grids "
                                         "of gridtest"),
                      std::string::npos)
                << console.str();
        }
    }
    snow.memoryGrids = nullptr;
}
