// End-to-end tests of the rows after the end of the simulation period: they
// are not the run's data, whatever they hold.  A station or regression file
// whose record ends in missing values, words or a cut-off line runs exactly
// as the same file without that tail; the same damage within the period
// still ends the run at its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

// The files hold 1 to 5 January 2020, one row a day; the model runs from 1
// to 3 January.
constexpr int kFileDays = 5;
constexpr int kLastDay = 3;

struct Input {
    const char* name;
    int method;
    const char* fileName;
    const char* own;      // the method's own line
    const char* header;   // the lines in front of the rows
    int headerLines;
    std::string (*row)(int day, const std::string& value);
    const char* fault;    // how a refused row is named, before its line number
};

std::string Date(int day) { return "2020 1 " + std::to_string(day) + " 24"; }

std::string StationRow(int day, const std::string& value) { return Date(day) + " " + value; }
// Intercept a in every zone, no elevation term: every cell gets a.
std::string RegressionRow(int day, const std::string& a) {
    return Date(day) + " " + a + " 0 150 " + a + " 0 250 " + a + " 0 -9999 0 0";
}

const Input kInputs[] = {
    {"station file", 4, "stations.txt", "none",
     "one station\nYY MM DD HH 150\nYY MM DD HH 600150\nYY MM DD HH 200150\nYY MM DD HH s1\n", 5,
     StationRow, "error in station file stations.txt, line "},
    {"regression file", 2, "regression.txt", "regression.txt", "jr mo tg hh coefficients\n", 1,
     RegressionRow, "error in regression file regression.txt, line "},
};

// The value of day d: 1, 2, 4, 8, 16.
std::string DayValue(int d) { return std::to_string(1 << (d - 1)); }

// The rows of the file, day `damaged` written as `damage` (a whole line,
// its date included, or a cut-off last line without its line end).
std::string Rows(const Input& input, int damaged, const std::string& damage, bool lastCut) {
    std::string text = input.header;
    for (int d = 1; d <= kFileDays; d++) {
        if (d == damaged) {
            text += damage + (lastCut ? "" : "\n");
            if (lastCut) break;
            continue;
        }
        text += input.row(d, DayValue(d)) + "\n";
    }
    return text;
}

// Runs the input on the file text; grids holds the three daily grids of a
// run that ends with 0.  With checkValues every cell of day d must hold the
// value of day d.
RunResult RunOn(const Input& input, const std::string& fileText, std::vector<std::string>& grids,
                bool checkValues = false) {
    AppModel model;
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "temperature\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n" + std::to_string(kLastDay) + "\n1\n2020\n");
    model.Set("temperature", apptest::InputSectionText(input.method, "stations.txt", input.own,
                                                       "result.asc", 2));
    apptest::WriteText(model.Path(input.fileName), fileText);
    // the regression model reads the station file for its stations alone
    if (input.method == 2)
        apptest::WriteText(model.Path("stations.txt"), Rows(kInputs[0], 0, "", false));
    const RunResult run = model.Run();
    grids.clear();
    if (run.status != 0) return run;
    for (int d = 1; d <= kLastDay; d++) {
        const std::string path = model.Path("result_2020010" + std::to_string(d) + ".024");
        grids.push_back(apptest::ReadFile(path));
        const double v = 1 << (d - 1);
        if (checkValues) apptest::ExpectAsciiGrid(path, {{v, v, v}, {v, v, -9999}}, 0, run.console);
    }
    return run;
}

struct Damage {
    const char* label;
    std::string value;   // the value written in the damaged row
    bool wholeLine;      // value is the whole line, date included
    bool lastCut;        // the line is the file's last, cut off without a line end
};

const Damage kDamages[] = {
    {"NA", "NA", false, false},
    {"nan", "nan", false, false},
    {"empty value", "", false, false},
    {"words in the date", "NA NA NA NA NA", true, false},
    {"last line cut short", "2020 1", true, true},
};

std::string DamagedRow(const Input& input, int day, const Damage& damage) {
    return damage.wholeLine ? damage.value : input.row(day, damage.value);
}

TEST(TailRows, RowsAfterThePeriodAreNotRead) {
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        std::vector<std::string> complete;
        // every cell takes the value of its day: 1, 2 and 4
        const RunResult base = RunOn(input, Rows(input, 0, "", false), complete, true);
        ASSERT_EQ(base.status, 0) << base.console;
        ASSERT_EQ(complete.size(), 3u);
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(damage.label);
            // the damage in the first row after the end, and in the last row
            for (int day : {kLastDay + 1, kFileDays}) {
                std::vector<std::string> grids;
                const RunResult run =
                    RunOn(input, Rows(input, day, DamagedRow(input, day, damage), damage.lastCut),
                          grids);
                ASSERT_EQ(run.status, 0) << run.console;
                EXPECT_EQ(grids, complete);
            }
        }
    }
}

TEST(TailRows, TheSameDamageWithinThePeriodEndsTheRun) {
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        const int day = 2;
        const std::string line = std::to_string(input.headerLines + day);
        std::vector<std::string> unused;
        const RunResult run =
            RunOn(input, Rows(input, day, input.row(day, "NA"), false), unused);
        EXPECT_EQ(run.status, 49) << run.console;
        EXPECT_NE(run.console.find(input.fault + line + ": "), std::string::npos) << run.console;
    }
}

}  // namespace
