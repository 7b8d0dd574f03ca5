// Water balance of the snow model over a winter of steps, for every method:
// the input (rain and snow of the input grid, plus the snow the deposition
// index adds) equals the change of the solid and liquid storage plus the
// outflow, plus the vapour lost for the energy-balance methods.  Slides only
// move snow, so for the slide methods the balance holds for the grid's sum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "snowfixture.h"

using snowtest::SnowModel;
using snowtest::SnowSection;

namespace {

constexpr int kCols = 4, kRows = 3;
constexpr int kDaysInMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct Forcing {
    double** temperature;
    double** precipitation;
    double** wind;
};

// Deterministic weather of step n at cell (r, c): a winter that cools to
// -10 degrees C and warms again, with a daily swing, snowfalls and rain.
double Temperature(int n, int r, int c) {
    return -4 + 9 * std::sin(n * 0.05 - 1.2) + 5 * std::sin(n * 1.7) - 0.8 * r + 0.3 * c;
}
double Precipitation(int n, int r, int c) {
    const double wave = std::sin(n * 0.9 + r) + std::sin(n * 0.37 + c);
    return wave > 0.6 ? 6 * (wave - 0.6) : 0.0;
}

struct BalanceResult {
    double worstCell = 0;     // largest |input - change - outflow - vapour| of a cell
    double worstTotal = 0;    // the same for the grid's sums
    double storedAtPeak = 0;  // largest grid-mean snow storage
    double outflowSum = 0;
};

BalanceResult RunWinter(int method, double stepMinutes) {
    SnowModel model(kCols, kRows);
    for (int r = 1; r <= kRows; r++)
        for (int c = 1; c <= kCols; c++) model.elevation[r][c] = 300 + 100 * r + 37 * c;
    model.AddGrid("vapor_pressure", 5.5);
    model.AddGrid("air_humidity", 0.8);
    model.AddGrid("cloudiness", 0.5);
    model.AddGrid("AspectCorrectedGlobalRadiation", 1500 * stepMinutes / 1440);
    double** evaporationGrid = model.AddGrid("snow_evaporation", 0);
    for (int k = 1; k <= 4; k++)
        model.AddGrid(("slidefraction" + std::to_string(k)).c_str(), 0.1 * k);
    double** slope = model.AddGrid("slope_angle", 0);
    for (int r = 1; r <= kRows; r++)
        for (int c = 1; c <= kCols; c++) slope[r][c] = 12.0 * (r + c);
    model.AddGrid("deposition_index", 0.3);

    SnowSection section;
    section.method = method;
    section.timeStep = stepMinutes;
    section.slideMassFrac = 0.2;
    section.minSlideSlope = 35;
    int error = 0;
    schneemodellklasse* snow = model.Build(section.Text(), error);
    EXPECT_EQ(error, 0) << model.TakeConsole();
    if (!snow) return {};
    double** night = model.Grid("temperature_night");
    double** solid = model.Grid("snowstorage_solid");
    double** liquid = model.Grid("snowstorage_liquid");
    double** outflow = model.Grid("snowcover_outflow");
    double** snowIn = model.Grid("snow_fraction");
    double** rainIn = model.Grid("rain_fraction");
    double** deposited = model.Grid("deposited_snow");
    EXPECT_EQ(deposited != nullptr, schneemodellklasse::HasDepositionIndex(method));

    BalanceResult result;
    const int stepsPerDay = static_cast<int>(1440 / stepMinutes);
    int n = 0;
    // 1 November to 30 April
    const int months[6] = {11, 12, 1, 2, 3, 4};
    for (int month : months) {
        for (int day = 1; day <= kDaysInMonth[month]; day++) {
            for (int s = 1; s <= stepsPerDay; s++, n++) {
                double totalBefore = 0, totalIn = 0, totalOut = 0, totalAfter = 0;
                std::vector<double> before(kRows * kCols + 1);
                for (int r = 1; r <= kRows; r++) {
                    for (int c = 1; c <= kCols; c++) {
                        model.temperature[r][c] = Temperature(n, r, c);
                        night[r][c] = Temperature(n, r, c) - 4;
                        model.precipitation[r][c] = Precipitation(n, r, c);
                        evaporationGrid[r][c] = 0;   // as the potential evaporation leaves it
                        before[(r - 1) * kCols + c] = solid[r][c] + liquid[r][c];
                    }
                }
                const int hour = 24 * s / stepsPerDay;
                snow->RunTimeStep(hour, day, month, month > 6 ? 2020 : 2021);
                for (int r = 1; r <= kRows; r++) {
                    for (int c = 1; c <= kCols; c++) {
                        const double P = model.precipitation[r][c];
                        // rain and snow of the input together are the input
                        EXPECT_NEAR(snowIn[r][c] + rainIn[r][c], P, 1e-12);
                        const double in = P + (deposited ? deposited[r][c] : 0.0);
                        const double vapour =
                            schneemodellklasse::IsEnergyBalance(method) ? evaporationGrid[r][c] : 0;
                        const double after = solid[r][c] + liquid[r][c];
                        const double gap =
                            in - (after - before[(r - 1) * kCols + c]) - outflow[r][c] - vapour;
                        if (!schneemodellklasse::HasSlides(method))
                            result.worstCell = std::max(result.worstCell, std::fabs(gap));
                        EXPECT_GE(solid[r][c], 0);
                        EXPECT_GE(liquid[r][c], 0);
                        totalBefore += before[(r - 1) * kCols + c];
                        totalIn += in;
                        totalOut += outflow[r][c] + vapour;
                        totalAfter += after;
                        result.outflowSum += outflow[r][c];
                    }
                }
                const double totalGap = totalIn - (totalAfter - totalBefore) - totalOut;
                result.worstTotal = std::max(result.worstTotal, std::fabs(totalGap));
                result.storedAtPeak = std::max(result.storedAtPeak, totalAfter / (kRows * kCols));
            }
        }
    }
    return result;
}

TEST(SnowBalance, EveryMethodKeepsTheWaterOverAWinter) {
    for (double stepMinutes : {1440.0, 720.0}) {
        for (int method = 1; method <= 14; method++) {
            SCOPED_TRACE("method " + std::to_string(method) + ", step " +
                         std::to_string(stepMinutes));
            const BalanceResult r = RunWinter(method, stepMinutes);
            EXPECT_LT(r.worstCell, 1e-9);
            // per cell of the grid's sum
            EXPECT_LT(r.worstTotal / (kRows * kCols), 1e-9);
            // the winter builds a pack, and water leaves it
            EXPECT_GT(r.storedAtPeak, 10.0);
            EXPECT_GT(r.outflowSum, 10.0);
        }
    }
}

}  // namespace
