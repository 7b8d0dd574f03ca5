// The ice of a dynamic glacier over years: a glacier that melts away gives
// as meltwater the ice it held at the start and the snow and rain it
// gathered, not more; the volume of the yearly update is that balance, and a
// glacier without volume leaves all its cells.  And the evaluation day of
// 29 February in common and leap years.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/calendar.h"
#include "glacierfixture.h"
#include "snowfixture.h"

using glaciertest::IceFirnSection;
using snowtest::SnowModel;
using snowtest::SnowSection;

namespace {

constexpr double kCellArea = 1000 * 1000;   // m2: the fixture's 1 km cells
constexpr double kWaterPerIce = 0.85;

// Glacier 1 on rows 2..9 and columns 2..11, its ring at share 0.5 and its
// inside at 1 (62 km2).  Volume-area factor 1: 62^1.36 million m3 of ice,
// 3.8 m of water over the glacier.  No firn at the start.
struct MeltingGlacier {
    SnowModel model;
    double** glacier;
    double** codes;
    schneemodellklasse* snow = nullptr;

    MeltingGlacier(int cols, int rows, double DDFice) : model(cols, rows) {
        glacier = model.AddGrid("GlacierizedCells", 0);
        codes = model.AddGrid("GlacierCodes", -9999);
        for (int r = 2; r <= 9; r++) {
            for (int c = 2; c <= 11; c++) {
                const bool ring = r == 2 || r == 9 || c == 2 || c == 11;
                glacier[r][c] = ring ? 0.5 : 1.0;
                codes[r][c] = 1;
            }
        }
        IceFirnSection ice;
        ice.DDFice = DDFice;
        ice.firnLine = "3 5000 0.05";
        int error = 0;
        snow = model.Build(SnowSection().Text(), error, ice.Text());
        EXPECT_EQ(error, 0) << model.TakeConsole();
    }
};

// Summers of 8 degrees C above a mean, lower rows warmer; 3 mm of
// precipitation every third day, snow in winter and rain in summer.
struct Climate {
    double mean;
    CalendarDate first, last;   // daily steps, the last one an evaluation day (30 September)
};

struct Years {
    double iceAtStart = 0, gathered = 0, meltwater = 0, iceAtEnd = 0;   // m3 of water
    double lastYearIceMelt = 0, shareLeft = 0;
    int updates = 0;
    std::vector<double> state;   // the final grids, for the thread comparison
};

// Runs the daily steps of the climate and keeps the glacier's account: what
// its part of every cell gathered and gave each step.
Years RunYears(MeltingGlacier& g, const Climate& climate) {
    schneemodellklasse& snow = *g.snow;
    SnowModel& model = g.model;
    const int rows = snow.nrows, cols = snow.ncols;
    Years result;
    const auto water = [](double mm, double share) { return mm * share * kCellArea / 1000; };
    result.iceAtStart = snow.glaciers[0]->referenceVolume * 1e6 * kWaterPerIce;

    int64_t year = climate.first.year, month = climate.first.month, day = climate.first.day;
    const int64_t steps = DaysSinceEpoch(climate.last.year, climate.last.month, climate.last.day) -
                          DaysSinceEpoch(year, month, day) + 1;
    double** night = model.Grid("temperature_night");
    std::vector<double> share(static_cast<size_t>(rows * cols + 1));
    for (int64_t n = 0; n < steps; n++) {
        const double doy = static_cast<double>(DayOfYear(year, month, day));
        for (int r = 1; r <= rows; r++) {
            for (int c = 1; c <= cols; c++) {
                const double T =
                    climate.mean + 8 * std::sin(2 * M_PI * (doy - 110) / 365.0) + 0.2 * r;
                model.temperature[r][c] = T;
                night[r][c] = T;
                model.precipitation[r][c] = n % 3 == 0 ? 3.0 : 0.0;
                share[static_cast<size_t>((r - 1) * cols + c)] = snow.GlacierShare(r, c);
            }
        }
        model.TakeConsole();
        snow.RunTimeStep(24, day, month, year);
        if (model.TakeConsole().find("glaciers changed") != std::string::npos) result.updates++;
        for (int r = 1; r <= rows; r++) {
            for (int c = 1; c <= cols; c++) {
                const double s = share[static_cast<size_t>((r - 1) * cols + c)];
                if (!(s > 0)) continue;
                result.gathered += water(snow.snowFraction[r][c] + snow.rainFraction[r][c], s);
                result.meltwater +=
                    water(snow.snowMeltOnGlacier[r][c] + snow.meltFromFirn[r][c] +
                              snow.meltFromIce[r][c] + snow.snowEvaporationOnGlacier[r][c],
                          s);
                if (n >= steps - 365) result.lastYearIceMelt += water(snow.meltFromIce[r][c], s);
            }
        }
        if (++day > DaysInMonth(year, month)) {
            day = 1;
            if (++month > 12) month = 1, year++;
        }
    }
    // the volume of the last update and the balance since
    result.iceAtEnd = snow.glaciers[0]->referenceVolume * 1e6 * kWaterPerIce;
    for (int r = 1; r <= rows; r++) {
        for (int c = 1; c <= cols; c++) {
            const double s = snow.GlacierShare(r, c);
            result.shareLeft += s;
            if (s > 0)
                result.iceAtEnd +=
                    water(snow.glacierMassBalance[r][c] - snow.oldGlacierMassBalance[r][c], s);
            for (double** grid : {g.glacier, g.codes, snow.glacierMassBalance, snow.solidStorage,
                                  snow.liquidStorage, snow.meltFromIce})
                result.state.push_back(grid[r][c]);
        }
    }
    return result;
}

TEST(GlacierIce, AGlacierMeltsAwayWithTheIceItHeldAndWhatItGathered) {
    // six years from 1 October 2020; the glacier shrinks for some years, then is gone
    MeltingGlacier g(14, 12, 3);
    ASSERT_NE(g.snow, nullptr);
    const Years y = RunYears(g, Climate{-2, {2020, 10, 1, 24}, {2026, 9, 30, 24}});
    EXPECT_EQ(y.updates, 6);
    // ice at the start + gathered = meltwater + ice at the end, within rounding
    EXPECT_NEAR(y.iceAtStart + y.gathered, y.meltwater + y.iceAtEnd, 1e-9 * y.iceAtStart)
        << "start " << y.iceAtStart << ", gathered " << y.gathered << ", meltwater "
        << y.meltwater << ", end " << y.iceAtEnd;
    EXPECT_GT(y.gathered, 0.1 * y.iceAtStart);
    EXPECT_LE(y.meltwater, y.iceAtStart + y.gathered + 1e-9 * y.iceAtStart);
    // the glacier is gone: no cell keeps a share, no ice melts in the last year
    EXPECT_EQ(y.shareLeft, 0);
    EXPECT_EQ(y.lastYearIceMelt, 0);
    EXPECT_LE(y.iceAtEnd, 1e-9 * y.iceAtStart);
}

TEST(GlacierIce, AMeltingGlacierDoesNotDependOnTheThreadCount) {
    // large enough for the cell loop to run in parallel; one hot summer
    // that melts the whole glacier, which leaves its cells at the update
    const int saved = omp_get_max_threads();
    Years runs[2];
    for (int k = 0; k < 2; k++) {
        omp_set_num_threads(k == 0 ? 1 : 4);
        MeltingGlacier g(100, 90, 12);
        ASSERT_NE(g.snow, nullptr);
        runs[k] = RunYears(g, Climate{4, {2021, 6, 1, 24}, {2021, 9, 30, 24}});
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(runs[0].shareLeft, 0);
    EXPECT_NEAR(runs[0].meltwater, runs[0].iceAtStart + runs[0].gathered,
                1e-9 * runs[0].iceAtStart);
    ASSERT_EQ(runs[0].state.size(), runs[1].state.size());
    EXPECT_TRUE(runs[0].state == runs[1].state);
}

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
