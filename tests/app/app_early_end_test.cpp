// A run whose station data end before the model's end date still writes its
// end-of-period output: the last step with data closes the whole-run sums and
// means and the statistic's last row, as a regular end at the end date does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/earlyend_model.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::RunResult;

namespace {

// One station at (10000, 21000) with rows for 1, 2 and 3 January 2020; the
// model runs to 5 January, two days past the data.
const char* const kStationFile =
    "one test station\n"
    "YY\tMM\tDD\tHH\t150\n"
    "YY\tMM\tDD\tHH\t10000\n"
    "YY\tMM\tDD\tHH\t21000\n"
    "YY\tMM\tDD\tHH\ts1\n"
    "2020\t1\t1\t24\t10\n"
    "2020\t1\t2\t24\t4\n"
    "2020\t1\t3\t24\t-2\n";

// Both cells take the station value (nearest station).
void Basin(AppModel& model) {
    apptest::EarlyEndSumAndMean(model, 4, "station.txt AdditionalColumns=0", "none");
    apptest::WriteText(model.Path("station.txt"), kStationFile);
}

}  // namespace

TEST(EarlyEnd, DataEndingBeforeTheEndDateStillCloseTheWholeRun) {
    AppModel model;
    Basin(model);
    const RunResult run = model.Run();
    // The early end stays a warning with a regular exit status.
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"the data of sum in station.txt end with 3.1.2020 24. h, before the "
                         "end of the simulation period\n",
                         "the data of mean in station.txt end with 3.1.2020 24. h, before the "
                         "end of the simulation period\n",
                         "reached end of simulation sucessfully\n", "exitcode 0\n"}))
        << run.console;

    // Sum over the three steps that ran: 10 + 4 - 2 = 12 in both cells;
    // mean: 12 / 3 = 4.
    const std::vector<std::vector<double>> sum = apptest::ReadAsciiGrid(model.Path("sum.sum"));
    ASSERT_EQ(sum.size(), 1u) << run.console;
    ASSERT_EQ(sum[0].size(), 2u);
    EXPECT_NEAR(sum[0][0], 12.0, 1e-9);
    EXPECT_NEAR(sum[0][1], 12.0, 1e-9);
    const std::vector<std::vector<double>> mean = apptest::ReadAsciiGrid(model.Path("mean.mit"));
    ASSERT_EQ(mean.size(), 1u) << run.console;
    ASSERT_EQ(mean[0].size(), 2u);
    EXPECT_NEAR(mean[0][0], 4.0, 1e-9);
    EXPECT_NEAR(mean[0][1], 4.0, 1e-9);

    // The statistic holds one row per step that ran, the last one dated
    // 3 January.
    const std::vector<std::string> stat =
        apptest::SplitLines(apptest::ReadFile(model.Path("mean.stat")));
    ASSERT_EQ(stat.size(), 6u) << apptest::ReadFile(model.Path("mean.stat"));
    EXPECT_EQ(stat[3], "2020\t 1\t 1\t24\t10.000\t10.000");
    EXPECT_EQ(stat[5], "2020\t 1\t 3\t24\t-2.000\t-2.000");
}
