// Water balance of the snow model with dynamic glaciers over a year with the
// yearly glacier update: per subbasin, the precipitation and the ice that
// melted equal the change of the snow on both parts of every cell, of the
// firn and of the three linear storages, plus the outflow of the snow cover,
// the glacier runoff in the soil model's runoff, the vapour lost and the firn
// that turned into ice.  One glacier grows and one shrinks in the update.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "glacierfixture.h"
#include "snowfixture.h"

using glaciertest::IceFirnSection;
using snowtest::SnowModel;
using snowtest::SnowSection;

namespace {

// Entry 0 is a filler so that months 1 to 12 index directly. February has 28 days, which fits the
// run because its only February is that of 2021.
constexpr int kDaysInMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Two subbasins side by side (columns 1..half: 1, the rest: 2), each with a
// glacier in its upper rows; the glacier of subbasin 2 lies lower and warmer.
struct GlacierBasin {
    // The grid pointers below point into grids of this model, which is declared first and so is
    // constructed before the constructor body fills them. Rows and columns count from 1.
    SnowModel model;
    int cols, rows;
    double** glacier = nullptr;
    double** codes = nullptr;
    double** subbasin = nullptr;
    double** radiation = nullptr;
    double** evaporation = nullptr;
    GlacierBasin(int c, int r) : model(c, r), cols(c), rows(r) {
        subbasin = model.Grid("zonegrid_soilmodel");
        glacier = model.AddGrid("GlacierizedCells", 0);
        codes = model.AddGrid("GlacierCodes", -9999);
        radiation = model.AddGrid("global_radiation", 150);
        evaporation = model.AddGrid("snow_evaporation", 0);
        model.AddGrid("air_humidity", 0.7);
        model.AddGrid("cloudiness", 0.5);
        model.AddGrid("AspectCorrectedGlobalRadiation", 2500);
        for (int k = 1; k <= 4; k++)
            model.AddGrid(("slidefraction" + std::to_string(k)).c_str(), 0.1 * k);
        double** slope = model.AddGrid("slope_angle", 0);
        const int half = cols / 2;
        for (int i = 1; i <= rows; i++) {
            for (int j = 1; j <= cols; j++) {
                const bool second = j > half;
                subbasin[i][j] = second ? 2 : 1;
                // zones follow the subbasins, so that no snow slides across
                if (second) model.SetZoneTwo(i, j);
                slope[i][j] = 10.0 * ((i + 2 * j) % 6);
                model.elevation[i][j] = (second ? 2900 : 3300) - 150.0 * i;
                // glacier in the upper two thirds, away from the subbasin border
                const int k = second ? j - half : j;
                // With 12 columns and 9 rows, half is 6, so each glacier covers rows 1 to 6 and
                // local columns 2 to 5. Row 6 and local columns 2 and 5 form the rim at share 0.6,
                // and the rest is fully glacierized. The partial shares make the balance depend on
                // weighting both parts of a cell.
                if (i <= 2 * rows / 3 && k >= 2 && k < half) {
                    const bool edge = i == 2 * rows / 3 || k == 2 || k == half - 1;
                    glacier[i][j] = edge ? 0.6 : 1.0;
                    codes[i][j] = second ? 2 : 1;
                }
            }
        }
    }
};

// Seasonal wave with its peak near day 201, lowered by 6.5 degrees per 1000 m above 2500 m. The 18
// degrees between the two sides let one glacier lose ice while the other gains in the same year.
// It depends only on its arguments, so repeated runs get identical weather.
double Temperature(int n, int doy, int r, int c, double z, bool warmSide) {
    return 2 + 11 * std::sin(2 * M_PI * (doy - 110) / 365.0) - 0.0065 * (z - 2500) +
           (warmSide ? 3 : -15) + 3 * std::sin(n * 1.3 + r) + 0.2 * c;
}
// The two sines add up to at most 2, so a step brings at most 8 * 1.5 = 12 mm, and steps with a
// wave of 0.5 or less are dry.
double Precipitation(int n, int r, int c) {
    const double wave = std::sin(n * 0.9 + r) + std::sin(n * 0.37 + c);
    return wave > 0.5 ? 8 * (wave - 0.5) : 0.0;
}

struct YearResult {
    double worstGap = 0;      // mm per cell of a subbasin
    int grown = 0, shrunk = 0;
    int updates = 0;
    double iceMelt = 0, runoff = 0;
    std::vector<double> state;   // the final grids, for the thread comparison
};

// Runs daily steps from October through September and then extraDays of October, which test the
// balance with the shares the update has changed. With extraDays 0 the run ends right after the
// update on 30 September.
YearResult RunYear(GlacierBasin& basin, int glacierMethod, int snowMethod, int extraDays = 10) {
    SnowModel& model = basin.model;
    SnowSection section;
    section.method = snowMethod;
    IceFirnSection ice;
    ice.method = glacierMethod;
    int error = 0;
    schneemodellklasse* snow = model.Build(section.Text(), error, ice.Text());
    EXPECT_EQ(error, 0) << model.TakeConsole();
    // An ASSERT cannot be used in a function that returns a value, so a failed build returns an
    // empty result here and the EXPECT above records the failure.
    if (!snow) return {};
    const int n = snow->subbasinCount;
    std::vector<double> qg(n + 1, 0.0);
    // The model writes the glacier runoff through a table of rows. One row is enough here, with
    // the subbasin index 1 to n as its column.
    double* qgRows[1] = {qg.data()};
    snow->Qg = qgRows;
    double** night = model.Grid("temperature_night");
    const int rows = basin.rows, cols = basin.cols;

    YearResult result;
    int step = 0;
    const int months[13] = {10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int mi = 0; mi < 13; mi++) {
        const int month = months[mi];
        const int year = mi < 3 ? 2020 : (mi == 12 ? 2022 : 2021);
        const int days = mi == 12 ? extraDays : kDaysInMonth[month];
        for (int day = 1; day <= days; day++, step++) {
            // Day of the year from the full months before, for example 21 March gives 31 + 28 + 21
            // = 80.
            int doy = day;
            for (int k = 1; k < month; k++) doy += kDaysInMonth[k];
            const bool evaluationDay = month == 9 && day == 30;
            // state before the step, per subbasin
            std::vector<double> before(n + 1, 0.0), gBefore(rows * cols + 1);
            std::vector<double> deepest(rows * cols + 1, 0.0);
            // Water held by a cell in mm over its whole area: the open part weighted with 1 - g,
            // the glacier part and its firn with g. It reads the live grids, so the same call
            // gives the old state before the step and the new state after it. A negative firn
            // value counts as none.
            auto stored = [&](int r, int c, double g) {
                const double firn = snow->firnWE[r][c] > 0 ? snow->firnWE[r][c] : 0.0;
                return (1 - g) * (snow->solidStorage[r][c] + snow->liquidStorage[r][c]) +
                       g * (snow->solidStorageOnGlacier[r][c] +
                            snow->liquidStorageOnGlacier[r][c] + firn);
            };
            for (int r = 1; r <= rows; r++) {
                for (int c = 1; c <= cols; c++) {
                    const bool warm = basin.subbasin[r][c] == 2;
                    // Frost everywhere on the evaluation day keeps the firn from melting, so the
                    // deepest layer noted before the step is exactly what the update turns into
                    // ice.
                    const double T = evaluationDay
                                         ? -5.0
                                         : Temperature(step, doy, r, c, model.elevation[r][c], warm);
                    model.temperature[r][c] = T;
                    night[r][c] = T - 3;
                    model.precipitation[r][c] = Precipitation(step, r, c);
                    basin.evaporation[r][c] = 0;
                    const double g = snow->GlacierShare(r, c);
                    // The share must be kept because the update changes it within the step, while
                    // the step's fluxes belong to the old share.
                    gBefore[(r - 1) * cols + c] = g;
                    const int j = snow->subbasinIndex[static_cast<int>(basin.subbasin[r][c])];
                    before[j] += stored(r, c, g);
                    const double level = snow->firnStack[r][c][snow->firn_levels];
                    deepest[(r - 1) * cols + c] =
                        basin.glacier[r][c] > 0 && level > 0 ? g * level : 0.0;
                }
            }
            for (int j = 1; j <= n; j++) qg[j] = 0;
            std::vector<double> contentBefore(n + 1);
            std::vector<int> cells(n + 1, 0);
            for (int j = 1; j <= n; j++) contentBefore[j] = snow->GlacierStorageContent(j);
            // Empties the console text, so that the search after the step finds only messages of
            // this step.
            model.TakeConsole();
            snow->RunTimeStep(24, day, month, year);
            const std::string log = model.TakeConsole();
            if (log.find("glaciers changed") != std::string::npos) result.updates++;

            // the balance of every subbasin
            std::vector<double> gap(n + 1, 0.0);
            for (int r = 1; r <= rows; r++) {
                for (int c = 1; c <= cols; c++) {
                    const int j = snow->subbasinIndex[static_cast<int>(basin.subbasin[r][c])];
                    cells[j]++;
                    const double g0 = gBefore[(r - 1) * cols + c];
                    const double g1 = snow->GlacierShare(r, c);
                    // Melted ice enters as a gain because the ice itself is not part of the stored
                    // water. A melt of 10 mm on a share of 0.6 adds 6 mm to the cell.
                    const double iceMelt = g0 * snow->meltFromIce[r][c];
                    const double vapour = (1 - g0) * basin.evaporation[r][c] +
                                          g0 * snow->snowEvaporationOnGlacier[r][c];
                    const double out = (1 - g0) * snow->snowcoverOutflow[r][c];
                    // The deepest firn layer leaves the stored water on the evaluation day only;
                    // on other days firn just ages or melts within the balance.
                    const double toIce = evaluationDay ? deepest[(r - 1) * cols + c] : 0.0;
                    // Gains less losses less the new storage; the old storage is added per
                    // subbasin below, so a closed balance ends at 0. The new storage uses the
                    // share after the update.
                    gap[j] += model.precipitation[r][c] + iceMelt - out - vapour - toIce -
                              stored(r, c, g1);
                    result.iceMelt += iceMelt;
                    // Counts cells, not glaciers, whose share changed in the update.
                    if (evaluationDay && g1 > g0) result.grown++;
                    if (evaluationDay && g1 < g0) result.shrunk++;
                }
            }
            for (int j = 1; j <= n; j++) {
                // Runoff and storage content are means over the subbasin in mm, so both are
                // multiplied by the cell count to match the sums over cells.
                gap[j] += before[j] - qg[j] * cells[j] -
                          (snow->GlacierStorageContent(j) - contentBefore[j]) * cells[j];
                result.runoff += qg[j] * cells[j];
                result.worstGap = std::max(result.worstGap, std::fabs(gap[j]) / cells[j]);
            }
        }
    }
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++)
            for (double** g : {snow->solidStorage, snow->liquidStorage, snow->glacierMassBalance,
                               snow->firnWE, basin.glacier, basin.codes,
                               snow->solidStorageOnGlacier})
                result.state.push_back(g[r][c]);
    for (int j = 1; j <= n; j++) result.state.push_back(qg[j]);
    // The runoff vector dies with this function, so the model must not keep a pointer to it.
    snow->Qg = nullptr;
    return result;
}

TEST(GlacierBalance, AYearWithTheUpdateKeepsTheWater) {
    struct Case {
        int glacierMethod, snowMethod;
    };
    // 8 and 12 move snow by slides and deposition, also on the glacier parts
    for (const Case k : {Case{11, 1}, Case{12, 1}, Case{13, 2}, Case{13, 5}, Case{11, 8},
                         Case{13, 12}}) {
        SCOPED_TRACE("glacier method " + std::to_string(k.glacierMethod) + ", snow method " +
                     std::to_string(k.snowMethod));
        // Each case needs a fresh basin, since a run changes the glacier shares and codes.
        GlacierBasin basin(12, 9);
        const YearResult r = RunYear(basin, k.glacierMethod, k.snowMethod);
        EXPECT_LT(r.worstGap, 1e-6);
        EXPECT_EQ(r.updates, 1);
        EXPECT_GT(r.grown, 0);
        EXPECT_GT(r.shrunk, 0);
        // These lower bounds make sure that ice really melted and ran off; a balance without
        // glacier water would close trivially.
        EXPECT_GT(r.iceMelt, 100.0);
        EXPECT_GT(r.runoff, 100.0);
    }
}

TEST(GlacierBalance, ResultsDoNotDependOnTheThreadCount) {
    // large enough for the cell loop to run in parallel
    const int saved = omp_get_max_threads();
    std::vector<double> states[2];
    for (int k = 0; k < 2; k++) {
        // The first run uses one thread as the reference, the second uses four.
        omp_set_num_threads(k == 0 ? 1 : 4);
        GlacierBasin basin(140, 130);
        states[k] = RunYear(basin, 11, 1, 0).state;
    }
    // Restored before the checks, because a failing ASSERT leaves the test at once and later tests
    // would inherit four threads.
    omp_set_num_threads(saved);
    ASSERT_EQ(states[0].size(), states[1].size());
    // Compares without a tolerance, so even a sum taken in another order that differs in the last
    // bit fails.
    EXPECT_TRUE(states[0] == states[1]);
}

}  // namespace
