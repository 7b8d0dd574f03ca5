// End-to-end tests of two messages about station files that a newcomer must
// be able to act on: a decimal comma in the header's altitudes or
// coordinates, and forcing that ends before the end of the period while the
// other inputs go on.
#include <gtest/gtest.h>

#include <string>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

// Two inputs, "temperature" and "precipitation", each interpolated (nearest
// station) from its own file, from 1 to 5 January 2020.
void TwoInputs(AppModel& model) {
    model.Set("meteo_data_count", "2\n");
    model.Set("meteo_names", "temperature\nprecipitation\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n5\n1\n2020\n");
    model.Set("temperature",
              apptest::InputSectionText(4, "temperature.txt", "none", "temperature.asc"));
    model.Set("precipitation",
              apptest::InputSectionText(4, "precipitation.txt", "none", "precipitation.asc"));
}

const char* const kHeader =
    "two stations\nYY MM DD HH 453.0 369.0\nYY MM DD HH 600050 600250\n"
    "YY MM DD HH 200150 200050\nfree line\n";

// The header with its line `line` (2, 3 or 4) replaced.
std::string HeaderWith(int line, const std::string& text) {
    std::string header = kHeader;
    size_t begin = 0;
    for (int l = 1; l < line; l++) begin = header.find('\n', begin) + 1;
    return header.replace(begin, header.find('\n', begin) - begin, text);
}

std::string Rows(int lastDay) {
    std::string rows;
    for (int d = 1; d <= lastDay; d++) rows += "2020 1 " + std::to_string(d) + " 24 1 2\n";
    return rows;
}

TEST(InputMessages, DecimalCommaInTheHeaderIsNamed) {
    struct Case {
        int line;
        std::string text, message;
    };
    const std::string where = "error in station file temperature.txt, line ";
    const Case cases[] = {
        {2, "YY MM DD HH 453,0 369.0",
         where + "2: altitude of station 1 is \"453,0\", which is not a number: the decimal "
                 "separator is a point (453.0)"},
        {3, "YY MM DD HH 600050 600250,5",
         where + "3: x of station 2 is \"600250,5\", which is not a number: the decimal "
                 "separator is a point (600250.5)"},
        {4, "YY MM DD HH 200150,25 200050",
         where + "4: y of station 1 is \"200150,25\", which is not a number: the decimal "
                 "separator is a point (200150.25)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AppModel model;
        TwoInputs(model);
        apptest::WriteText(model.Path("temperature.txt"), HeaderWith(c.line, c.text) + Rows(5));
        apptest::WriteText(model.Path("precipitation.txt"), kHeader + Rows(5));
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 49) << run.console;
        EXPECT_TRUE(InOrder(run.console, {c.message, "Exception 49 caught at top level!"}))
            << run.console;
    }
}

TEST(InputMessages, ForcingThatEndsEarlyNamesItsFileAndTheDateNeeded) {
    // Either input's file ends with 2 January; the other goes on to 5 January.
    struct Case {
        const char* shortInput;
        const char* otherInput;
    };
    const Case cases[] = {{"temperature", "precipitation"}, {"precipitation", "temperature"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortInput);
        AppModel model;
        TwoInputs(model);
        const std::string shortFile = std::string(c.shortInput) + ".txt";
        apptest::WriteText(model.Path(shortFile), kHeader + Rows(2));
        apptest::WriteText(model.Path(std::string(c.otherInput) + ".txt"), kHeader + Rows(5));
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 52) << run.console;
        EXPECT_TRUE(InOrder(run.console,
                            {"the data of " + std::string(c.shortInput) + " in " + shortFile +
                                 " end with 2.1.2020 24. h, but the run needs 3.1.2020 24. h\n",
                             "Exception 52 caught at top level!"}))
            << run.console;
    }
}

}  // namespace
