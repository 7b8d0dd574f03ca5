#include <gtest/gtest.h>

#include <omp.h>

#include <string>
#include <vector>

#include "expr/parser.h"

namespace {
// Formulas of the kind the silting-up model evaluates per cell, with an error
// among them, so that error texts are compared as well.
const std::vector<std::string> kFormulas = {
    "Z = A * 2 + B",
    "Y = SQRT(A) + LOG10(B + 1)",
    "X = (A % 7) || (B << 2)",
    "W = A > B",
    "V = Z / (B - 3)",
    "A + unknown",
    "Ans * 2",
};
const char* const kResultNames[] = {"Z", "Y", "X", "W", "V"};
constexpr int kRows = 200;

// Evaluates the formulas of one row with its own parser and list, as the
// silting-up model does, and returns every result text and result value.
std::vector<std::string> EvaluateRow(int row) {
    ParserVariables list;
    list.Set("A", row);
    list.Set("B", row % 5 + 1);
    Parser parser(&list);
    std::vector<std::string> out;
    for (const std::string& formula : kFormulas) out.push_back(parser.Evaluate(formula.c_str()));
    for (const char* name : kResultNames) {
        double value = 0.0;
        list.Get(name, value);
        out.push_back(std::to_string(value));
    }
    return out;
}
}  // namespace

TEST(ParserParallel, OneParserPerRowGivesTheSameResultsForAnyThreadCount) {
    std::vector<std::vector<std::string>> sequential(kRows);
    for (int row = 0; row < kRows; ++row) sequential[row] = EvaluateRow(row);

    // Spot check of the sequential run, worked out by hand: row 10 has A = 10, B = 1.
    EXPECT_EQ(sequential[10][0], "Ans = 21");
    EXPECT_EQ(sequential[10][2], "Ans = 7");    // 3 || 4
    EXPECT_EQ(sequential[10][3], "Ans = 1");
    EXPECT_EQ(sequential[10][5], "Error: Unknown variable unknown (col 5)");
    EXPECT_EQ(sequential[10][4], "Ans = -10.5");  // 21 / (1 - 3)
    EXPECT_EQ(sequential[10][6], "Ans = -21");    // the failed formula leaves Ans alone

    for (int threads : {1, 2, 4, 8}) {
        std::vector<std::vector<std::string>> parallel(kRows);
#pragma omp parallel for num_threads(threads) schedule(dynamic)
        for (int row = 0; row < kRows; ++row) parallel[row] = EvaluateRow(row);
        EXPECT_EQ(parallel, sequential) << threads << " threads";
    }
}
