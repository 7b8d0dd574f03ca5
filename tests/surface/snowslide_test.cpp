// Slides and deposition of the snow model, and the identical results of the
// parallel cell loop for any thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "snowfixture.h"

using snowtest::SnowModel;
using snowtest::SnowSection;

namespace {

struct SlideRow {
    // A row of cells from west (highest) to east; snow slides east only.
    SlideRow(int cells, double massFraction) : model(cells, 1) {
        for (int c = 1; c <= cells; c++) model.elevation[1][c] = 400 - 100 * c;
        for (int k = 1; k <= 4; k++)
            fractions[k] = model.AddGrid(("slidefraction" + std::to_string(k)).c_str(),
                                         k == 3 ? 1 : 0);
        slope = model.AddGrid("slope_angle", 40);
        limit = model.AddGrid("max_deposition", 100);
        SnowSection section;
        section.method = 8;
        section.CWH = 0.5;
        section.slideMassFrac = massFraction;
        section.minSlideSlope = 30;
        int error = 0;
        snow = model.Build(section.Text(), error);
        EXPECT_EQ(error, 0) << model.TakeConsole();
        model.temperature[1][1] = -5;
        for (int c = 1; c <= cells; c++) model.temperature[1][c] = -5;
        model.Grid("temperature_night");
        for (int c = 1; c <= cells; c++) model.Grid("temperature_night")[1][c] = -5;
    }
    void Pack(int c, double solid, double liquid) {
        model.Grid("snowstorage_solid")[1][c] = solid;
        model.Grid("snowstorage_liquid")[1][c] = liquid;
    }
    double Get(const char* name, int c) const { return model.Grid(name)[1][c]; }
    double Total() const {
        double sum = 0;
        for (int c = 1; c <= model.ncols; c++)
            if (model.zoneGrid[1][c] != -9999)
                sum += Get("snowstorage_solid", c) + Get("snowstorage_liquid", c);
        return sum;
    }

    SnowModel model;
    double** fractions[5] = {nullptr};
    double** slope = nullptr;
    double** limit = nullptr;
    schneemodellklasse* snow = nullptr;
};

// Three cells at 300, 200, 100 m, slopes 40, 40, 0 degrees, half the pack
// slides east.  Cell 1 (S 80, L 20) releases 50 and keeps S 40, L 10 (the
// liquid keeps its fifth); cell 2 takes 2 (its limit) and 48 move on; cell 2
// releases 5 of its 10 and passes 53 to cell 3, which holds them (limit 100).
// Cell 3 has a receiving neighbour (cell 2) but no fraction towards it.
TEST(SnowSlides, SnowSlidesDownhillUntilItCanBeDeposited) {
    SlideRow row(3, 0.5);
    ASSERT_NE(row.snow, nullptr);
    row.slope[1][3] = 0;
    row.limit[1][1] = 0;
    row.limit[1][2] = 2;
    row.Pack(1, 80, 20);
    row.Pack(2, 10, 0);
    row.snow->RunTimeStep(24, 15, 1, 2021);
    const double input[3] = {50, 5, 0}, deposit[3] = {0, 2, 53}, solid[3] = {40, 7, 53},
                 liquid[3] = {10, 0, 0};
    for (int c = 1; c <= 3; c++) {
        SCOPED_TRACE(c);
        EXPECT_DOUBLE_EQ(row.Get("input_mass", c), input[c - 1]);
        EXPECT_DOUBLE_EQ(row.Get("mobile_mass", c), 0);
        EXPECT_DOUBLE_EQ(row.Get("deposition", c), deposit[c - 1]);
        EXPECT_DOUBLE_EQ(row.Get("snowstorage_solid", c), solid[c - 1]);
        EXPECT_DOUBLE_EQ(row.Get("snowstorage_liquid", c), liquid[c - 1]);
        EXPECT_DOUBLE_EQ(row.Get("snow_storage_total", c), solid[c - 1] + liquid[c - 1]);
    }
    EXPECT_DOUBLE_EQ(row.Total(), 110);
}

// The whole pack slides (fraction 1) and nothing can be deposited anywhere:
// the snow ends in motion where no neighbour receives it, and the grid's
// water stays the same.  A slope exactly at minSlideSlope releases.
TEST(SnowSlides, UndepositedSnowStopsWhereItCannotMoveOn) {
    SlideRow row(4, 1.0);
    ASSERT_NE(row.snow, nullptr);
    for (int c = 1; c <= 4; c++) row.limit[1][c] = 0;
    row.slope[1][1] = 30;
    row.Pack(1, 12, 0);
    row.Pack(3, 5, 1);
    row.snow->RunTimeStep(24, 15, 1, 2021);
    EXPECT_DOUBLE_EQ(row.Get("input_mass", 1), 12);
    // cell 4 at the grid's edge keeps everything: 12 + 6 from cells 1 to 3
    EXPECT_DOUBLE_EQ(row.Get("mobile_mass", 4), 18);
    EXPECT_DOUBLE_EQ(row.Get("snow_storage_total", 4), 18);
    for (int c = 1; c <= 3; c++) EXPECT_DOUBLE_EQ(row.Get("snow_storage_total", c), 0) << c;
    EXPECT_DOUBLE_EQ(row.Total(), 18);
}

// Snow never slides across a zone border nor out of the model area: a cell
// whose neighbours all lie elsewhere keeps what it releases.
TEST(SnowSlides, ZoneBordersStopTheSnow) {
    SnowModel model(3, 1);
    model.SetZoneTwo(1, 2);
    for (int k = 1; k <= 4; k++)
        model.AddGrid(("slidefraction" + std::to_string(k)).c_str(), 1);
    model.AddGrid("slope_angle", 45);
    model.AddGrid("max_deposition", 100);
    model.zoneGrid[1][3] = -9999;
    SnowSection section;
    section.method = 8;
    section.slideMassFrac = 0.1;
    int error = 0;
    schneemodellklasse* snow = model.Build(section.Text(), error);
    ASSERT_EQ(error, 0) << model.TakeConsole();
    model.temperature[1][1] = model.temperature[1][2] = -5;
    model.Grid("temperature_night")[1][1] = model.Grid("temperature_night")[1][2] = -5;
    model.Grid("snowstorage_solid")[1][2] = 40;
    snow->RunTimeStep(24, 15, 1, 2021);
    EXPECT_DOUBLE_EQ(model.Grid("input_mass")[1][2], 4);
    EXPECT_DOUBLE_EQ(model.Grid("mobile_mass")[1][2], 4);
    EXPECT_DOUBLE_EQ(model.Grid("snowstorage_solid")[1][2], 40);
    EXPECT_DOUBLE_EQ(model.Grid("snowstorage_solid")[1][1], 0);
}

// ---------------------------------------------------------------------------
// threads
// ---------------------------------------------------------------------------

// Every grid of the snow model after a month of steps on a grid large enough
// for the cell loop to run on threads.
std::vector<double> RunWithThreads(int threads, int method) {
    omp_set_num_threads(threads);
    const int n = 130;   // 16900 cells: above the threshold of WorthThreads for every method
    SnowModel model(n, n);
    for (const char* name : {"air_humidity", "cloudiness", "AspectCorrectedGlobalRadiation",
                             "snow_evaporation", "slope_angle", "deposition_index"})
        model.AddGrid(name, 0);
    for (int k = 1; k <= 4; k++) model.AddGrid(("slidefraction" + std::to_string(k)).c_str(), 0.25);
    model.Grid("air_humidity")[1][1] = 0;
    for (int r = 1; r <= n; r++)
        for (int c = 1; c <= n; c++) {
            model.elevation[r][c] = 500 + 7 * r + 3 * c + (r * c) % 11;
            model.Grid("slope_angle")[r][c] = (r * 7 + c * 3) % 50;
            model.Grid("air_humidity")[r][c] = 0.5 + 0.4 * std::sin(r + c);
            model.Grid("cloudiness")[r][c] = 0.5;
            model.Grid("AspectCorrectedGlobalRadiation")[r][c] = 1500;
            model.Grid("deposition_index")[r][c] = 0.1;
        }
    SnowSection section;
    section.method = method;
    section.slideMassFrac = 0.2;
    int error = 0;
    schneemodellklasse* snow = model.Build(section.Text(), error);
    EXPECT_EQ(error, 0) << model.TakeConsole();
    if (!snow) return {};
    for (int day = 1; day <= 31; day++) {
        for (int r = 1; r <= n; r++)
            for (int c = 1; c <= n; c++) {
                model.temperature[r][c] = -3 + 6 * std::sin(day * 0.4 + r * 0.1 - c * 0.05);
                model.Grid("temperature_night")[r][c] = model.temperature[r][c] - 3;
                model.precipitation[r][c] = (day + r + c) % 4 == 0 ? 7 : 0;
            }
        snow->RunTimeStep(24, day, 1, 2021);
    }
    std::vector<double> values;
    for (const char* name : {"snowstorage_solid", "snowstorage_liquid", "snowcover_outflow",
                             "snow_age", "albedo", "snow_evaporation", "snowtemp", "surftemp",
                             "deposition"}) {
        double** g = model.Grid(name);
        if (!g) continue;
        for (int r = 1; r <= n; r++)
            for (int c = 1; c <= n; c++) values.push_back(g[r][c]);
    }
    return values;
}

TEST(SnowThreads, ResultsAreTheSameForAnyThreadCount) {
    const int saved = omp_get_max_threads();
    for (int method : {7, 14}) {
        const std::vector<double> one = RunWithThreads(1, method);
        const std::vector<double> four = RunWithThreads(4, method);
        ASSERT_FALSE(one.empty());
        EXPECT_EQ(one, four) << "method " << method;
    }
    omp_set_num_threads(saved);
}

}  // namespace
