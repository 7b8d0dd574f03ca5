// The exchange output of the external coupling: means, sums and running
// totals of grids over an interval, and the dated files of running totals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/setupfix.h"

using setuptest::FileExists;
using setuptest::kND;
using setuptest::ReadFile;
using setuptest::SetupHarness;
using setuptest::WriteText;

namespace {

class CouplingOutput : public ::testing::Test {
protected:
    // A 2 x 1 model with the grid "src" and the write entries given.
    void Build(const std::string& writeEntries, int32_t count) {
        WriteText(h.Path("model.ctl"), "[ExternalCoupling]\n1\nsem.txt\n100\nD\n60\n0\n" +
                                           std::to_string(count) + "\n" + writeEntries +
                                           "0\ninform.sem\nready\n");
        ASSERT_EQ(h.Construct(), 0);
        h.InstallZoneGrid({{1, 1}});
        source = h.table[h.AddStandardGrid("src", {{0, 0}}, "src.asc")].data;
        h.ini->GetCouplingParameters();
        h.ini->ResolveCouplingNames(nullptr, 0);
    }
    std::string Out(const std::string& file) const { return h.Path(file); }
    double ValueOf(const std::string& file) {
        // binary float grid: 12 header values, then the cells
        const std::string bytes = ReadFile(file);
        if (bytes.size() < 13 * sizeof(float)) return kND;
        float v = 0;
        std::memcpy(&v, bytes.data() + 12 * sizeof(float), sizeof v);
        return v;
    }

    SetupHarness h;
    double** source = nullptr;
};

// "Mean" over four steps with the values 1, 2, 3, 4: 2.5; the next interval
// starts from 0.
TEST_F(CouplingOutput, MeanOverTheInterval) {
    Build(Out("mean.grd") + " src Mean\n", 1);
    for (int step = 1; step <= 3; step++) {
        source[1][1] = step;
        h.ini->AccumulateExternalOutput();
    }
    source[1][1] = 4;
    h.ini->WriteExternalOutput(4, 1, 2020, true, false, false);
    EXPECT_DOUBLE_EQ(ValueOf(Out("mean.grd")), 2.5);
    source[1][1] = 6;
    h.ini->WriteExternalOutput(5, 1, 2020, true, false, false);
    EXPECT_DOUBLE_EQ(ValueOf(Out("mean.grd")), 6);
}

// "SumTotal_DM" at a month end writes the plain, the day and the month file;
// at a year end no year file (only _Y, _MY and _DMY keep year files).
TEST_F(CouplingOutput, RunningTotalKeepsDayAndMonthFiles) {
    Build(Out("total.grd") + " src SumTotal_DM\n", 1);
    source[1][1] = 2;
    h.ini->WriteExternalOutput(31, 12, 2020, true, true, true);
    source[1][1] = 3;
    h.ini->WriteExternalOutput(1, 1, 2021, true, false, false);
    EXPECT_DOUBLE_EQ(ValueOf(Out("total.grd")), 5);
    EXPECT_DOUBLE_EQ(ValueOf(Out("SumTotal_EndOf_Day_2020_12_31_total.grd")), 2);
    EXPECT_DOUBLE_EQ(ValueOf(Out("SumTotal_EndOf_Month_2020_12_total.grd")), 2);
    EXPECT_DOUBLE_EQ(ValueOf(Out("SumTotal_EndOf_Day_2021_01_01_total.grd")), 5);
    EXPECT_FALSE(FileExists(Out("SumTotal_EndOf_Year_2020_total.grd")));
}

TEST_F(CouplingOutput, SettingsOfTheSection) {
    Build(Out("cur.grd") + " src current\n", 1);
    EXPECT_TRUE(h.ini->IsCouplingOn());
    EXPECT_EQ(h.ini->GetCouplingMode(), 'D');
    EXPECT_EQ(h.ini->GetWaitInterval(), 100);
    EXPECT_EQ(h.ini->GetExternalTimeStep(), 60);
    EXPECT_FALSE(h.ini->HasExternalGWTable());
    EXPECT_STREQ(h.ini->GetSemaphoreFile(), "sem.txt");
    EXPECT_STREQ(h.ini->GetInformSemaphoreFile(), "inform.sem");
    EXPECT_STREQ(h.ini->GetInformSemaphoreContent(), "ready");
}

TEST(CouplingSection, SwitchTwoReadsTheSectionButStaysOff) {
    SetupHarness h;
    WriteText(h.Path("model.ctl"),
              "[ExternalCoupling]\n2\nsem.txt\n100\nH\n60\n0\n0\n0\ninform.sem\nready\n");
    ASSERT_EQ(h.Construct(), 0);
    h.ini->GetCouplingParameters();
    EXPECT_FALSE(h.ini->IsCouplingOn());
    EXPECT_EQ(h.ini->GetCouplingMode(), 'H');
}

TEST(CouplingSection, InvalidIntervalLetterEndsWithCode10) {
    SetupHarness h;
    WriteText(h.Path("model.ctl"),
              "[ExternalCoupling]\n1\nsem.txt\n100\nX\n60\n0\n0\n0\ninform.sem\nready\n");
    ASSERT_EQ(h.Construct(), 0);
    int code = 0;
    try {
        h.ini->GetCouplingParameters();
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, 10);
}

}  // namespace
