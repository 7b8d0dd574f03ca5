// The section "[SpinUp]" and the response units built from class grids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "setup/hru.h"
#include "setup/setupfix.h"

using setuptest::kND;
using setuptest::SetupHarness;
using setuptest::WriteText;

namespace {

struct SpinUpResult {
    int code = 0;
    std::string console;   // the console text of a failure
    int32_t spinUp = -1, preSpinUp = -1, repeat = -1;
    std::vector<std::string> keys;   // keys of units 1..n
    std::vector<std::pair<int32_t, int32_t>> masters;
    std::vector<std::vector<double>> units;
};

// Runs InitSpinUp on a one-row model whose class grid "g1" (and "g2" when
// given) holds the values, with the section text.
SpinUpResult RunSpinUp(const std::string& section, const std::vector<double>& g1,
                       const std::vector<double>& g2 = {}) {
    SetupHarness h;
    WriteText(h.Path("model.ctl"), section);
    SpinUpResult result;
    if (h.Construct() != 0) return result;
    h.InstallZoneGrid({std::vector<double>(g1.size(), 1.0)});
    h.ini->firstRow = h.ini->lastRow = 1;
    const std::string out = h.Path("");
    h.ini->DefaultOutputDirectory = strdup(out.c_str());
    h.AddStandardGrid("g1", {g1}, "g1.asc");
    if (!g2.empty()) h.AddStandardGrid("g2", {g2}, "g2.asc");
    HRU* list = nullptr;
    int32_t count = 0;
    try {
        h.ini->InitSpinUp(result.spinUp, result.preSpinUp, result.repeat, list, count);
    } catch (int code) {
        result.code = code;
        result.console = h.Console();
        return result;
    }
    for (int32_t i = 1; i < count; i++) {
        result.keys.push_back(list[i].key);
        result.masters.emplace_back(list[i].row, list[i].col);
        EXPECT_EQ(list[i].number, static_cast<uint64_t>(i));
    }
    const int32_t unitGrid = h.ini->FindGrid("HydrologicResponseUnits");
    if (unitGrid > 0) {
        std::vector<double> row;
        for (size_t c = 1; c <= g1.size(); c++) row.push_back(h.table[unitGrid].data[1][c]);
        result.units.push_back(row);
    }
    FreeHRUList(list, count);
    return result;
}

TEST(SpinUpSection, MissingSectionMeansNoSpinUp) {
    const SpinUpResult r = RunSpinUp("[other]\n1\n", {1, 2});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.spinUp, 0);
    EXPECT_EQ(r.preSpinUp, 0);
    EXPECT_EQ(r.repeat, 0);
    EXPECT_TRUE(r.keys.empty());
}

TEST(SpinUpSection, MissingValueIsAControlFileError) {
    EXPECT_EQ(RunSpinUp("[SpinUp]\n1\n0\n", {1}).code, 17);
}

// The repetitions and the class widths are checked as read.
TEST(SpinUpSection, ValuesOutsideTheirRangeEndTheRun) {
    const struct {
        const char* section;
        const char* message;
    } cases[] = {
        // no run finishes 2147483647 passes over its period
        {"[SpinUp]\n1\n0\n2147483647\n1\ng1 100 linear\n",
         "[SpinUp]: repeatCnt is 2147483647, which is above 100000"},
        // a width of 0 divides the class grid's values by 0
        {"[SpinUp]\n1\n0\n3\n1\ng1 0 linear\n",
         "class width of an HRU definition is 0, which is not above 0"},
        {"[SpinUp]\n1\n0\n3\n1\ng1 nan linear\n",
         "class width of an HRU definition is nan, which is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        const SpinUpResult r = RunSpinUp(c.section, {50, 150});
        EXPECT_EQ(r.code, 17);
        EXPECT_NE(r.console.find(c.message), std::string::npos) << r.console;
    }
}

// Width 100, values 50 150 250 60: classes 0 1 2 0, units 1 2 3 1, masters at
// the first three cells.
TEST(ResponseUnitClasses, OneClassGrid) {
    const SpinUpResult r = RunSpinUp("[SpinUp]\n1\n0\n3\n1\ng1 100 linear\n", {50, 150, 250, 60});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.spinUp, 1);
    EXPECT_EQ(r.repeat, 3);
    EXPECT_EQ(r.keys, (std::vector<std::string>{"0000'", "0001'", "0002'"}));
    EXPECT_EQ(r.masters, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}, {1, 3}}));
    EXPECT_EQ(r.units, (std::vector<std::vector<double>>{{1, 2, 3, 1}}));
}

TEST(ResponseUnitClasses, KeysOfSignsRootsAndMissingSecondGrid) {
    struct Case {
        std::string definitions;
        std::vector<double> g1, g2;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        // a negative value gives a negative class
        {"1\ng1 100 linear\n", {-50}, {}, {"-001'"}},
        // "sqrt": the root of the absolute value
        {"1\ng1 10 sqrt\n", {-400}, {}, {"0002'"}},
        // the second grid is nodata: the key holds the first grid's class only
        {"2\ng1 100 linear\ng2 1 linear\n", {150, 150}, {7, kND}, {"0001'0007'", "0001'"}},
        // 999999 with width 100 is class 9999, still accepted
        {"1\ng1 100 linear\n", {999999}, {}, {"9999'"}},
    };
    for (const Case& c : cases) {
        const SpinUpResult r = RunSpinUp("[SpinUp]\n1\n0\n1\n" + c.definitions, c.g1, c.g2);
        EXPECT_EQ(r.code, 0) << c.definitions;
        EXPECT_EQ(r.keys, c.keys) << c.definitions;
    }
}

TEST(ResponseUnitClasses, ClassAbove9999EndsTheRun) {
    EXPECT_EQ(RunSpinUp("[SpinUp]\n1\n0\n1\n1\ng1 100 linear\n", {1000050}).code, 1031);
}

TEST(ResponseUnitClasses, MissingClassGridEndsTheRun) {
    EXPECT_EQ(RunSpinUp("[SpinUp]\n1\n0\n1\n1\nnothing 100 linear\n", {1}).code, 33);
}

}  // namespace
