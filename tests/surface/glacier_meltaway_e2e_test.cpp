// End-to-end tests of a glacier that melts away: the built program runs the
// small basin of the snow tests for years with a dynamic glacier on one cell
// and no precipitation, so that every millimetre of glacier melt comes from
// the ice the glacier held at the start.  And the glacier inputs the program
// refuses: a share that is no share, an evaluation day its month never has.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "frame/calendar.h"
#include "glacierfixture.h"
#include "snowbasin.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr int kFirstYear = 2020, kLastYear = 2025;
constexpr double kCellArea = AppModel::kCellsize * AppModel::kCellsize;   // m2
constexpr int kSubbasinOneCells = 3;

// A station file with one row per day of the years, value(year, day of year).
template <typename Value>
std::string YearsStationFile(Value value) {
    std::string text =
        "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600150\nYY\tMM\tDD\tHH\t200100\n"
        "YY\tMM\tDD\tHH\ts1\n";
    for (int y = kFirstYear; y <= kLastYear; y++) {
        int doy = 0;
        for (int m = 1; m <= 12; m++)
            for (int d = 1; d <= DaysInMonth(y, m); d++)
                text += std::to_string(y) + "\t" + std::to_string(m) + "\t" + std::to_string(d) +
                        "\t24\t" + std::to_string(value(y, ++doy)) + "\n";
    }
    return text;
}

// Glacier 1 covers cell (1, 1) of subbasin 1 (cells (1, 1), (1, 2), (2, 1))
// wholly: 0.01 km2, the smallest area of the volume-area relation.  Summers
// of 8 degrees C above a mean of -2, no precipitation, no firn (firn_base
// above the cells), method 11 with DDFice 4: about 2400 mm of ice melt a
// year over a glacier that starts with 4600 mm and shrinks every year.
void MeltingGlacier(AppModel& model, const glaciertest::IceFirnSection& ice,
                    const std::vector<std::vector<double>>& shares = {{1, 0, 0}, {0, 0, -9999}},
                    const std::vector<std::vector<double>>& codes = {{1, -1, -1},
                                                                     {-1, -1, -9999}}) {
    snowtest::SnowSection snow;
    snowtest::Basin(model, snow, {0}, {0});
    model.Set("model_time", "24\n1\n1\n" + std::to_string(kFirstYear) + "\n24\n31\n12\n" +
                                std::to_string(kLastYear) + "\n");
    apptest::WriteText(model.Path("t.txt"), YearsStationFile([](int, int doy) {
                           return -2 + 8 * std::sin(2 * M_PI * (doy - 110) / 365.0);
                       }));
    apptest::WriteText(model.Path("p.txt"), YearsStationFile([](int, int) { return 0.0; }));
    snowtest::GlacierGrids(model, shares, codes, ice.Text());
}

glaciertest::IceFirnSection MeltingIce() {
    glaciertest::IceFirnSection ice;
    ice.DDFice = 4;
    ice.firnLine = "3 5000 0.05";
    ice.vaLine = "28.5 1.36 3 1";
    ice.statLine = " 2001";
    return ice;
}

// The values of subbasin 1, one per step, of a statistic file.
std::vector<double> SubbasinOneValues(const std::string& text) {
    std::vector<double> values;
    for (const std::string& line : apptest::SplitLines(text)) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        // year, month, day, hour, subbasin 1, subbasin 2
        size_t at = 0;
        for (int field = 0; field < 4; field++) at = line.find('\t', at) + 1;
        values.push_back(std::strtod(line.c_str() + at, nullptr));
    }
    return values;
}

TEST(GlacierMeltsAway, ItsMeltwaterIsTheIceItHeld) {
    AppModel model;
    MeltingGlacier(model, MeltingIce());
    const RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;

    // the ice at the start: 28.5 * 0.01^1.36 million m3 of ice, 0.85 of it water
    const double ice = 28.5 * std::pow(0.01, 1.36) * 1e6 * 0.85;   // 46,160 m3
    // every step's melt from ice, mm over the subbasin's 3 cells
    const std::vector<double> qice = SubbasinOneValues(apptest::ReadFile(model.Path("qice.txt")));
    const std::vector<double> qfirn = SubbasinOneValues(apptest::ReadFile(model.Path("qfirn.txt")));
    ASSERT_EQ(qice.size(), static_cast<size_t>(DaysSinceEpoch(kLastYear, 12, 31) -
                                               DaysSinceEpoch(kFirstYear, 1, 1) + 1));
    ASSERT_EQ(qfirn.size(), qice.size());
    double meltwater = 0, lastYear = 0;
    size_t lastMelt = 0;
    for (size_t i = 0; i < qice.size(); i++) {
        const double m3 = (qice[i] + qfirn[i]) * kSubbasinOneCells * kCellArea / 1000;
        meltwater += m3;
        if (m3 > 0) lastMelt = i;
        if (i + 365 >= qice.size()) lastYear += m3;
    }
    // all of it melted (rounding: 5 decimals of the subbasin's mean per step)
    EXPECT_NEAR(meltwater, ice, 1.0);
    // the glacier is gone: nothing melts in its last year, and it melted in
    // more than one summer (it shrank at the updates before)
    EXPECT_EQ(lastYear, 0);
    EXPECT_GT(lastMelt, 3 * 365u);
}

TEST(GlacierMeltsAway, GlacierInputsThatCannotMeanAnythingAreRefused) {
    struct Case {
        const char* label;
        std::vector<std::vector<double>> shares, codes;
        const char* evalLine;
        const char* message;
    };
    const std::vector<std::vector<double>> one = {{1, 0, 0}, {0, 0, -9999}};
    const std::vector<std::vector<double>> codes = {{1, -1, -1}, {-1, -1, -9999}};
    const Case cases[] = {
        {"a percentage for a share", {{1, 50, 0}, {0, 0, -9999}}, {{1, 1, -1}, {-1, -1, -9999}},
         "30 9", "error in grid glac.asc: GlacierizedCells at column 2, row 1 is 50, which is above 1"},
        {"a negative share", {{1, 0, 0}, {-0.5, 0, -9999}}, codes, "30 9",
         "error in grid glac.asc: GlacierizedCells at column 1, row 2 is -0.5, which is below 0"},
        {"a share without a glacier code", {{1, 0, 0.4}, {0, 0, -9999}}, codes, "30 9",
         "error in grid glac.asc: GlacierizedCells at column 3, row 1 is 0.4, which is above 0 in "
         "a cell without a glacier code (GlacierCodes -1 in codes.asc)"},
        {"31 September", one, codes, "31 9",
         "[ice_firn]: GMBEvalDay is 31, which month 9 never has (it has 30 days)"},
        {"30 February", one, codes, "30 2",
         "[ice_firn]: GMBEvalDay is 30, which month 2 never has (it has 29 days at most; day 29 "
         "of month 2 updates the glaciers on 29 February in leap years and on 28 February in "
         "common years)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        AppModel model;
        glaciertest::IceFirnSection ice = MeltingIce();
        ice.evalLine = k.evalLine;
        MeltingGlacier(model, ice, k.shares, k.codes);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 80) << run.console;
        EXPECT_TRUE(apptest::InOrder(run.console, {k.message, "Exception 80 caught at top level!"}))
            << run.console;
    }
}

}  // namespace
