// A UTF-8 byte-order mark, which some editors put in front of a text file, is
// no part of the text: the control file, station, regression and grid-list
// files and ASCII grids read the same with it as without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/earlyend_model.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr const char kMark[] = "\xEF\xBB\xBF";
constexpr const char* kGifMapping = "8.916787e-5 0.0767528404 127 6.00e-006 0.098";

// Two cells, 1 to 3 January 2020, inputs "sum" and "mean" (the early-end
// basin) read from a regression file (method 2) or a grid list (method 9).
void RegressionModel(AppModel& model) {
    apptest::EarlyEndSumAndMean(model, 2, "stations.txt", "regression.txt");
    model.Set("model_time", "24\n1\n1\n2020\n24\n3\n1\n2020\n");
    std::string rows;
    for (int day = 1; day <= 3; ++day) {
        const std::string a = std::to_string(10 - 3 * day);
        rows += "2020 1 " + std::to_string(day) + " 24 " + a + " 0.01 150 " + a + " 0.01 250 " + a +
                " 0.01 -9999 0 0\n";
    }
    apptest::WriteText(model.Path("regression.txt"), "jr mo tg hh coefficients\n" + rows);
    apptest::WriteText(model.Path("stations.txt"),
                       "one station\nYY MM DD HH 150\nYY MM DD HH 10000\nYY MM DD HH 21000\n"
                       "YY MM DD HH s1\n2020 1 1 24 50\n2020 1 2 24 50\n2020 1 3 24 50\n");
}

void GridListModel(AppModel& model) {
    apptest::EarlyEndSumAndMean(model, 9, "list.txt", kGifMapping);
    model.Set("model_time", "24\n1\n1\n2020\n24\n3\n1\n2020\n");
    apptest::WriteText(model.Path("list.txt"),
                       "grid list\nYY MM DD HH 100\nYY MM DD HH 10000\nYY MM DD HH 20000\nfree\n"
                       "2020 1 1 24 day1.asc\n2020 1 2 24 day2.asc\n2020 1 3 24 day3.asc\n");
    model.WriteGrid("day1.asc", {{10, 20}});
    model.WriteGrid("day2.asc", {{4, 8}});
    model.WriteGrid("day3.asc", {{-2, 2}});
}

// The outputs that show what the inputs gave: whole-run sum and mean and the
// statistic of every step.
std::vector<std::string> Outputs(const AppModel& model) {
    return {apptest::ReadFile(model.Path("sum.sum")), apptest::ReadFile(model.Path("mean.mit")),
            apptest::ReadFile(model.Path("mean.stat"))};
}

std::vector<std::string> RunWithMark(void (*build)(AppModel&), const std::string& file) {
    AppModel model;
    build(model);
    model.WriteFiles();
    if (!file.empty())
        apptest::WriteText(model.Path(file), kMark + apptest::ReadFile(model.Path(file)));
    const RunResult run = model.Run({}, "", false);
    EXPECT_EQ(run.status, 0) << run.console;
    return Outputs(model);
}

}  // namespace

TEST(ByteOrderMark, TextInputsReadTheSameWithAMark) {
    struct Case {
        const char* label;
        void (*build)(AppModel&);
        const char* file;
    };
    const Case cases[] = {
        // the control file begins directly with "[output_interval]"
        {"control file", RegressionModel, "model.ctl"},
        {"station file", RegressionModel, "stations.txt"},
        {"regression file", RegressionModel, "regression.txt"},
        {"zone grid (the model's geometry)", RegressionModel, "zone.asc"},
        {"elevation model", RegressionModel, "dem.asc"},
        {"grid list", GridListModel, "list.txt"},
        {"grid of a grid list", GridListModel, "day2.asc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<std::string> plain = RunWithMark(c.build, "");
        ASSERT_FALSE(plain[0].empty());
        EXPECT_EQ(RunWithMark(c.build, c.file), plain);
    }
}
