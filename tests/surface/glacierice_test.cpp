// The ice of a dynamic glacier over years: a glacier that melts away gives
// as meltwater the ice it held at the start and the snow and rain it
// gathered, not more; the volume of the yearly update is that balance, and a
// glacier without volume leaves all its cells.  And the evaluation day of
// 29 February in common and leap years.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/calendar.h"
#include "glacierfixture.h"
#include "snowfixture.h"

using glaciertest::IceFirnSection;
using snowtest::SnowModel;
using snowtest::SnowSection;

namespace {

TEST(GlacierIce, TheTwentyNinthOfFebruaryIsTheLastDayOfFebruary) {
    // (year, the day of February the update runs on)
    struct Case {
        int year, day;
    };
    SnowModel model{2, 1};
    double** glacier = model.AddGrid("GlacierizedCells", 0);
    double** codes = model.AddGrid("GlacierCodes", -9999);
    glacier[1][1] = 1;
    codes[1][1] = 1;
    IceFirnSection ice;
    ice.evalLine = "29 2";
    int error = 0;
    schneemodellklasse* snow = model.Build(SnowSection().Text(), error, ice.Text());
    ASSERT_EQ(error, 0) << model.TakeConsole();
    EXPECT_NE(model.TakeConsole().find("[ice_firn]: day 29 of month 2 updates the glaciers on "
                                       "29 February in leap years and on 28 February in common "
                                       "years"),
              std::string::npos);
    for (const Case k : {Case{2021, 28}, Case{2024, 29}, Case{2100, 28}, Case{2000, 29}}) {
        SCOPED_TRACE(k.year);
        std::vector<int> due;
        for (int month : {2, 3})
            for (int day = 1; day <= DaysInMonth(k.year, month); day++)
                if (snow->GlacierUpdateDue(24, day, month, k.year)) due.push_back(month * 100 + day);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(due[0], 200 + k.day);
    }
}

}  // namespace
