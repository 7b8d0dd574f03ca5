// Dated input files that hold more than the simulation period: the rows must
// lie one model step apart from the row of the start date to the row of the
// end date only.  A station file, a regression file or a grid list that
// lost, doubled or swapped a day before the start (rows the start search
// reads over) or after the end (rows read ahead) runs exactly as the
// complete file; the same fault within the period still ends the run at its
// row.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_util.h"
#include "app/earlyend_model.h"

using apptest::AppModel;
using apptest::InputSectionText;
using apptest::InOrder;
using apptest::RunResult;

namespace {

constexpr const char* kGifMapping = "8.916787e-5 0.0767528404 127 6.00e-006 0.098";

// The files hold 30 December 2019 to 7 January 2020, one row a day; the
// model runs from 2 to 4 January (rows 3 to 5 of the list below).
constexpr int kFileDays = 9;
constexpr int kStartRow = 3;
constexpr int kEndRow = 5;
const char* const kDates[kFileDays] = {"2019 12 30 24", "2019 12 31 24", "2020 1 1 24",
                                       "2020 1 2 24",   "2020 1 3 24",   "2020 1 4 24",
                                       "2020 1 5 24",   "2020 1 6 24",   "2020 1 7 24"};
// The value of day d (row d of the list): 1, 2, 4, 8 ... so that the sum of
// any three days tells which days were taken.
int DayValue(int d) { return 1 << d; }

struct Input {
    const char* name;
    int method;
    const char* fileName;  // the dated file
    const char* own;       // the method's own line
    const char* header;    // the lines in front of the rows
    std::string (*row)(int d);
    const char* fault;     // how a refused row is named, before its line number
};

std::string StationRow(int d) {
    return std::string(kDates[d]) + " " + std::to_string(DayValue(d)) + "\n";
}
// Intercept a, no elevation term: every cell gets a.
std::string RegressionRow(int d) {
    const std::string a = std::to_string(DayValue(d));
    return std::string(kDates[d]) + " " + a + " 0 150 " + a + " 0 250 " + a + " 0 -9999 0 0\n";
}
std::string GridListRow(int d) {
    return std::string(kDates[d]) + " day" + std::to_string(d) + ".asc\n";
}

constexpr const char* kStationHeader =
    "one station\nYY MM DD HH 150\nYY MM DD HH 10000\nYY MM DD HH 21000\nYY MM DD HH s1\n";

const Input kInputs[] = {
    {"station file", 4, "stations.txt", "none", kStationHeader, StationRow,
     "error reading station file stations.txt, line "},
    {"regression file", 2, "regression.txt", "regression.txt", "jr mo tg hh coefficients\n",
     RegressionRow, "error reading regression file regression.txt, line "},
    {"grid list", 9, "list.txt", kGifMapping,
     "grid list\nYY MM DD HH 100\nYY MM DD HH 10000\nYY MM DD HH 20000\nfree\n", GridListRow,
     "error reading grid list list.txt, line "},
};

struct Outputs {
    std::string sum, mean, stat;
};

// Builds the two-cell basin with both inputs on the file of the given rows
// and runs it from 2 to 4 January; the outputs of a run that ends with 0.
RunResult RunOn(const Input& input, const std::vector<int>& rows, Outputs& outputs) {
    AppModel model;
    apptest::EarlyEndSumAndMean(model, input.method,
                                input.method == 9 ? input.fileName : "stations.txt", input.own);
    model.Set("model_time", "24\n2\n1\n2020\n24\n4\n1\n2020\n");
    std::string text = input.header;
    for (int d : rows) text += input.row(d);
    apptest::WriteText(model.Path(input.fileName), text);
    // the regression model reads the station file for its stations alone
    if (input.method == 2) {
        std::string stations = kStationHeader;
        for (int d = 0; d < kFileDays; d++) stations += StationRow(d);
        apptest::WriteText(model.Path("stations.txt"), stations);
    }
    for (int d = 0; d < kFileDays; d++) {
        const double v = DayValue(d);
        model.WriteGrid("day" + std::to_string(d) + ".asc", {{v, v}});
    }
    const RunResult run = model.Run();
    if (run.status == 0) {
        outputs.sum = apptest::ReadFile(model.Path("sum.sum"));
        outputs.mean = apptest::ReadFile(model.Path("mean.mit"));
        outputs.stat = apptest::ReadFile(model.Path("mean.stat"));
    }
    return run;
}

std::vector<int> CompleteRows() {
    std::vector<int> rows;
    for (int d = 0; d < kFileDays; d++) rows.push_back(d);
    return rows;
}
std::vector<int> Dropped(int d) {
    std::vector<int> rows = CompleteRows();
    rows.erase(rows.begin() + d);
    return rows;
}
std::vector<int> Doubled(int d) {
    std::vector<int> rows = CompleteRows();
    rows.insert(rows.begin() + d, d);
    return rows;
}
std::vector<int> Swapped(int d) {
    std::vector<int> rows = CompleteRows();
    std::swap(rows[static_cast<size_t>(d)], rows[static_cast<size_t>(d) + 1]);
    return rows;
}

struct Case {
    const char* label;
    std::vector<int> rows;
};

TEST(PeriodRows, FaultsOutsideThePeriodRunAsTheCompleteFile) {
    // Rows 0..2 of the list lie before the start row, 6..8 after the end row.
    const Case cases[] = {
        {"a day missing before the start", Dropped(1)},
        {"a day doubled before the start", Doubled(1)},
        {"days swapped before the start", Swapped(0)},
        {"the end row doubled", Doubled(kEndRow)},
        {"a day missing after the end", Dropped(7)},
        {"a day doubled after the end", Doubled(7)},
        {"days swapped after the end", Swapped(6)},
    };
    // The whole-run sum of both cells: the days of 2, 3 and 4 January alone,
    // 8 + 16 + 32.
    const double periodSum = DayValue(kStartRow) + DayValue(kStartRow + 1) + DayValue(kEndRow);
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        Outputs complete;
        const RunResult base = RunOn(input, CompleteRows(), complete);
        ASSERT_EQ(base.status, 0) << base.console;
        const std::vector<std::string> sumLines = apptest::SplitLines(complete.sum);
        ASSERT_FALSE(sumLines.empty()) << complete.sum;
        std::istringstream cells(sumLines.back());
        double first = 0, second = 0;
        ASSERT_TRUE(cells >> first >> second) << complete.sum;
        EXPECT_EQ(first, periodSum);
        EXPECT_EQ(second, periodSum);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            Outputs mutated;
            const RunResult run = RunOn(input, c.rows, mutated);
            ASSERT_EQ(run.status, 0) << run.console;
            EXPECT_EQ(mutated.sum, complete.sum);
            EXPECT_EQ(mutated.mean, complete.mean);
            EXPECT_EQ(mutated.stat, complete.stat);
        }
    }
}

// Within the period the rows still lie one day apart: the first row that
// does not ends the run with 49, naming the file, the line and the dates.
TEST(PeriodRows, FaultsWithinThePeriodStillEndTheRun) {
    const std::string step =
        " is expected (one time step of 24 h after the row before, the model's time step)";
    struct Fault {
        const char* label;
        std::vector<int> rows;
        int line;  // among the rows, from 1
        std::string dates;
    };
    const Fault faults[] = {
        {"a day missing", Dropped(kStartRow + 1), kStartRow + 2,
         "the row is dated 4.1.2020 24 h, but 3.1.2020 24 h"},
        {"the start row doubled", Doubled(kStartRow), kStartRow + 2,
         "the row is dated 2.1.2020 24 h, but 3.1.2020 24 h"},
        {"days swapped across the end", Swapped(kEndRow - 1), kStartRow + 2,
         "the row is dated 4.1.2020 24 h, but 3.1.2020 24 h"},
    };
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        const int headerLines = static_cast<int>(apptest::SplitLines(input.header).size());
        for (const Fault& f : faults) {
            SCOPED_TRACE(f.label);
            Outputs unused;
            const RunResult run = RunOn(input, f.rows, unused);
            EXPECT_EQ(run.status, 49) << run.console;
            EXPECT_TRUE(InOrder(run.console, {input.fault + std::to_string(headerLines + f.line) +
                                                  ": " + f.dates + step,
                                              "Exception 49 caught at top level!"}))
                << run.console;
        }
    }
}

}  // namespace
