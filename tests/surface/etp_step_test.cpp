// The potential-evapotranspiration step on one cell: HAMON, WENDLING and
// HAUDE against hand values, the radiation and cloudiness of the step, the
// sunshine bookkeeping for short and long steps, the day and night
// temperatures of daily Penman-Monteith steps, the layer loop, and equal
// results for any thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "surface/etpfixture.h"
#include "surface/penmon.h"

using etptest::EtModel;
using etptest::EtSection;

namespace {

constexpr double ND = -9999;

double At(EtModel& m, const std::string& grid, int r = 1, int c = 1) { return m.Grid(grid)[r][c]; }

// HAMON, 15 and 20 July, T = 10 C, PEC of July 2 and of August 1:
//   es(10) = 6.1078 exp(172.69 / 247.3) = 12.27873 hPa
//   ETP = 0.1651 PEC 2 dl 216.7 es / 283.3 = 3.101293 PEC dl
//   PEC(15) = 2; PEC(20) = 2 + (20 - 16) / (31 + 16 - 16) (1 - 2) = 1.870968
// dl is the step's daylight share from the frame's solar geometry.
TEST(EtStep, HamonFromTemperatureAndDaylight) {
    for (const auto& [day, pec] : std::vector<std::pair<int, double>>{{15, 2}, {20, 1.870968}}) {
        SCOPED_TRACE(day);
        EtModel model(1, 1);
        model.AddGrid("temperature", 10);
        model.AddLayers({{}});
        EtSection s;
        s.method = 2;
        s.pec = "1 1 1 1 1 1 2 1 1 1 1 1";
        int error = 0;
        verdunstungsmodellklasse* et = model.Build(s, 1440, error);
        ASSERT_EQ(error, 0) << model.TakeConsole();
        et->ComputePotentialET(24, day, 7, 2030);
        const double expected = 3.101293 * pec * et->daylightFraction;
        EXPECT_GT(et->daylightFraction, 0.6);
        EXPECT_NEAR(At(model, "pot_transpiration0"), expected, 1e-5);
        for (const char* g : {"pot_transpiration1", "potential_InterceptionEvap0",
                              "potential_InterceptionEvap1"})
            EXPECT_NEAR(At(model, g), expected, 1e-5) << g;
        EXPECT_EQ(At(model, "real_transpiration0"), 0);
        EXPECT_EQ(At(model, "potential_evaporation"), 0);
        // HAMON sets the night flag: no radiation, cloudiness 0.5
        EXPECT_EQ(At(model, "AspectCorrectedGlobalRadiation"), 0);
        EXPECT_EQ(At(model, "cloudiness"), 0.5);
    }
}

TEST(EtStep, WendlingAndHaude) {
    struct Case {
        const char* label;
        int method;
        std::vector<std::pair<std::string, double>> grids;
        std::string fh;
        double etp;
    } const cases[] = {
        // (0.36 x 2000 x (1.1 - 0.2) + 93 x 0.5) (22 + 10) / ((123 + 10) 150) = 694.5 x 32 / 19950
        {"WENDLING",
         3,
         {{"temperature", 10}, {"albedo", 0.2}, {"global_radiation", 2000},
          {"sunshine_duration", 0.5}},
         "0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2",
         1.113985},
        // es = 6.11 exp(17.62 x 20 / 263.12) = 23.31833; x 0.2 x (1 - 0.5)
        {"HAUDE with humidity",
         4,
         {{"temperature_14", 20}, {"air_humidity_14", 0.5}},
         "0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2",
         2.331833},
        // 23.31833 x 0.8 x 0.9 = 16.79, capped at 7 mm
        {"HAUDE capped",
         4,
         {{"temperature_14", 20}, {"air_humidity_14", 0.1}},
         "0.8 0.8 0.8 0.8 0.8 0.8 0.8 0.8 0.8 0.8 0.8 0.8",
         7},
        // below 0 C over ice: es = 6.11 exp(22.46 x -5 / 267.46) = 4.015054;
        // v = 1 - 2 / es; ETP = es x 0.2 x v = 0.2 (4.015054 - 2) = 0.403011
        {"HAUDE from vapour pressure below freezing",
         4,
         {{"temperature_14", -5}, {"vapor_pressure_14", 2}},
         "0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2",
         0.403011},
        // a vapour pressure above saturation leaves no deficit
        {"HAUDE with saturated air",
         4,
         {{"temperature_14", -5}, {"vapor_pressure_14", 5}},
         "0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EtModel model(1, 1);
        for (const auto& g : c.grids) model.AddGrid(g.first, g.second);
        model.AddLayers({{}});
        EtSection s;
        s.method = c.method;
        s.fh = c.fh;
        int error = 0;
        verdunstungsmodellklasse* et = model.Build(s, 1440, error);
        ASSERT_EQ(error, 0) << model.TakeConsole();
        et->ComputePotentialET(24, 15, 7, 2030);
        EXPECT_NEAR(At(model, "pot_transpiration0"), c.etp, 1e-5);
        EXPECT_NEAR(At(model, "pot_transpiration1"), c.etp, 1e-5);
    }
}

// Radiation of a daily WENDLING step on 15 July at 50 N with c0..c3 = 0.2,
// 0.3, 0.25, 0.25 and CS = 0.072, -0.808, 1.749, -0.239 (threshold 0.2431).
TEST(EtStep, RadiationCloudinessAndSunshine) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, double>> grids;
        double K;   // radiation correction factor; 0: none wired
        double rgex, cloud, ssd, radiationCell;   // rgex < 0: the daily cap
    } const cases[] = {
        // S = 1: B = 1, cloudiness 0.997 + 0.4473 - 1.4059 = 0.0384
        {"full sunshine", {{"global_radiation", 2000}, {"sunshine_duration", 1}}, 0, 2000,
         0.0384, 1, 2000},
        // S = 0: B = c0 = 0.2, 0.997 + 0.08946 - 0.05624 = 1.0302, limited to 1
        {"no sunshine", {{"global_radiation", 2000}, {"sunshine_duration", 0}}, 0, 2000, 1, 0,
         2000},
        // B = 20000 / RGclear is taken as 1, S = CS at 1 = 0.774; the radiation
        // is limited to 1260 x 24 x dl, the input cell is not
        {"radiation above clear sky", {{"global_radiation", 20000}}, 0, -1, 0.0384, 0.774, 20000},
        // B = 0 lies below the threshold: S = 0, not CS[0]
        {"no radiation", {{"global_radiation", 0}}, 0, 0, 0.997, 0, 0},
        // the correction: (1 + (1 - 0.2) x 0.5 x (1.5 - 1)) x 1000 = 1200, also in the input
        {"slope correction", {{"global_radiation", 1000}, {"sunshine_duration", 0.5}}, 1.5, 1200,
         0.918648, 0.5, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EtModel model(1, 1);
        model.AddGrid("temperature", 10);
        model.AddGrid("albedo", 0.2);
        for (const auto& g : c.grids) model.AddGrid(g.first, g.second);
        double** correction = model.AddGrid("radiation_correction", c.K);
        model.AddLayers({{}});
        EtSection s;
        s.method = 3;
        int error = 0;
        verdunstungsmodellklasse* et = model.Build(s, 1440, error);
        ASSERT_EQ(error, 0) << model.TakeConsole();
        if (c.K > 0) et->SetRadiationCorrectionGrid(correction);
        et->ComputePotentialET(24, 15, 7, 2030);
        const double rgex = c.rgex >= 0 ? c.rgex : 1260 * 24 * et->daylightFraction;
        EXPECT_NEAR(At(model, "AspectCorrectedGlobalRadiation"), rgex, 1e-6);
        EXPECT_NEAR(At(model, "cloudiness"), c.cloud, 1e-6);
        EXPECT_NEAR(At(model, "SSDTemp"), c.ssd, 1e-12);
        EXPECT_EQ(At(model, "global_radiation"), c.radiationCell);
    }
}

// Sunshine duration alone: B = 0.2 + 0.3 x 0.5 + 0.25 x 0.25 + 0.25 x 0.125 =
// 0.44375 and RGEX = B x RGclear > 0; cloudiness 0.997 + 0.4473 B - 1.4059 B^2
// = 0.918648.  In the polar night (80 N, 15 December) the night flag gives
// no radiation and cloudiness 0.5.
TEST(EtStep, SunshineAloneAndPolarNight) {
    for (const double latitude : {50.0, 80.0}) {
        SCOPED_TRACE(latitude);
        EtModel model(1, 1);
        model.latitude = latitude;
        model.AddGrid("temperature", 10);
        model.AddGrid("albedo", 0.2);
        model.AddGrid("sunshine_duration", 0.5);
        model.AddLayers({{}});
        EtSection s;
        s.method = 3;
        int error = 0;
        verdunstungsmodellklasse* et = model.Build(s, 1440, error);
        ASSERT_EQ(error, 0);
        if (latitude < 60) {
            et->ComputePotentialET(24, 15, 7, 2030);
            EXPECT_GT(At(model, "AspectCorrectedGlobalRadiation"), 1000);
            EXPECT_NEAR(At(model, "cloudiness"), 0.918648, 1e-6);
        } else {
            et->ComputePotentialET(24, 15, 12, 2030);
            EXPECT_EQ(et->nightFlag, 1);
            EXPECT_EQ(At(model, "AspectCorrectedGlobalRadiation"), 0);
            EXPECT_EQ(At(model, "cloudiness"), 0.5);
        }
    }
}

// Hourly Penman-Monteith steps: "SSDTemp" holds the mean relative sunshine of
// the day's daylight steps so far, always a fraction, and at the first night
// step the mean of the whole day.
TEST(EtStep, SunshineBookkeepingOfHourlySteps) {
    EtModel model(1, 1);
    model.PenmanInputs({{}});
    double** sunshine = model.AddGrid("sunshine_duration", 0);
    int error = 0;
    verdunstungsmodellklasse* et = model.Build(EtSection(), 60, error);
    ASSERT_EQ(error, 0) << model.TakeConsole();
    double sum = 0;
    int count = 0;
    bool inDay = false, nightChecked = false;
    for (int h = 1; h <= 24; h++) {
        const double S = (h % 4) / 4.0;
        sunshine[1][1] = S;
        et->ComputePotentialET(h, 15, 7, 2030);
        const double ssd = At(model, "SSDTemp");
        EXPECT_GE(ssd, 0);
        EXPECT_LE(ssd, 1);
        if (et->daylightFraction > 0.05) {
            if (!inDay) sum = count = 0;
            inDay = true;
            sum += S;
            count++;
            EXPECT_NEAR(ssd, sum / count, 1e-12) << "hour " << h;
        } else if (inDay) {
            // the first night step serves the night with the day's mean
            EXPECT_NEAR(ssd, sum / count, 1e-12) << "hour " << h;
            EXPECT_GT(count, 10);
            inDay = false;
            nightChecked = true;
        }
    }
    EXPECT_TRUE(nightChecked);
}

// Steps of 720 minutes and days: "SSDTemp" is the latest daylight step's
// relative sunshine, never a running sum.
TEST(EtStep, SunshineOfLongStepsStaysAFraction) {
    for (const double step : {720.0, 1440.0}) {
        SCOPED_TRACE(step);
        EtModel model(1, 1);
        model.PenmanInputs({{}});
        model.AddGrid("sunshine_duration", 0.8);
        model.AddGrid("temperature_night", 15);
        int error = 0;
        verdunstungsmodellklasse* et = model.Build(EtSection(), step, error);
        ASSERT_EQ(error, 0) << model.TakeConsole();
        for (int d = 10; d <= 14; d++) {
            if (step == 720) et->ComputePotentialET(12, d, 7, 2030);
            et->ComputePotentialET(24, d, 7, 2030);
            EXPECT_NEAR(At(model, "SSDTemp"), 0.8, 1e-12) << d;
        }
    }
}

// Daily Penman-Monteith at z = 0 with S = 1 (B = 1), f = 0.6, a = 0.1 and the
// amplitudes 5 6 7 8 9 10 10 9 8 7 6 5:
//   15 July:  A = 10, day of year 196, a cos(2 pi 196 / 365) = -0.0973118
//             T = 20 + (0.6 - 0.0973118) 10 = 25.02688,
//             Tn = 15 - (0.4 + 0.0973118) 10 = 10.02688
//   5 August: A = 10 + (5 + 15.5) / 30.5 (9 - 10) = 9.327869, day 217,
//             a cos(...) = -0.0828770; T = 24.82366, Tn = 10.49579
TEST(EtStep, DailyPenmanShiftsDayAndNightTemperatures) {
    struct Case {
        int day, month;
        double T, Tn;
    } const cases[] = {{15, 7, 25.02688, 10.02688}, {5, 8, 24.82366, 10.49579}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        EtModel model(1, 1);
        model.PenmanInputs({{}});
        model.AddGrid("sunshine_duration", 1);
        model.AddGrid("temperature_night", 15);
        int error = 0;
        verdunstungsmodellklasse* et = model.Build(EtSection(), 1440, error);
        ASSERT_EQ(error, 0) << model.TakeConsole();
        et->ComputePotentialET(24, c.day, c.month, 2030);
        EXPECT_NEAR(At(model, "temperature"), c.T, 1e-5);
        EXPECT_NEAR(At(model, "temperature_night"), c.Tn, 1e-5);
    }
}

// Two layers through the module: each part of the step and each layer as the
// layer model computes it from the cell's grids (T 20 C, e = 0.5 es(20),
// P = 1013 hPa at 0 m), with the multilayer entry's extinction 0.5 and
// leaf-area scaling 5; the totals are the layer sums plus the soil
// evaporation once.  A lower layer without leaves makes the upper one the
// lowest, and a layer without land use gives nothing.
TEST(EtStep, TwoLayersAndTheirTotals) {
    EtModel model(1, 1);
    model.MultilayerTable(2, 0.5, 5);
    model.PenmanInputs({{4, 0.9, 90, 15, 1.5}, {1, 0.6, 60, 25, 0.1}});
    model.AddGrid("sunshine_duration", 0.4);
    int error = 0;
    verdunstungsmodellklasse* et = model.Build(EtSection(), 60, error);
    ASSERT_EQ(error, 0) << model.TakeConsole();
    et->ComputePotentialET(10, 15, 7, 2030);
    ASSERT_GT(et->daylightFraction, 0.99);

    // the same step by hand through the layer model (day part only)
    const double es = SaturationVaporPressureOverWater(20);
    const double B = 0.2 + 0.3 * 0.4 + 0.25 * 0.16 + 0.25 * 0.064;   // 0.376
    const double rgex = std::min(3000.0, 1260 * 1 * et->daylightFraction);
    PenmanMonteithInput in;
    in.T = 20;
    in.fraction = et->daylightFraction;
    in.S = 0.4;
    in.RSnet = (1 - 0.2) * rgex;
    in.P = 1013;
    in.e = 0.5 * es;
    in.u = 2;
    in.kExtinct = 0.5;
    in.laiScale = 5;
    in.c0 = 0.2;
    in.stepMinutes = 60;
    in.rse = 200;
    PenmanMonteithRunning running;
    in.top = true;
    in.lowest = false;
    in.lai = 4, in.vcf = 0.9, in.rsc = 90, in.rsi = 15, in.z0 = 1.5;
    const PenmanMonteithResult upper = PenmanMonteithLayer(in, running);
    in.top = false;
    in.lowest = true;
    in.laiAbove = 4;
    in.lai = 1, in.vcf = 0.6, in.rsc = 60, in.rsi = 25, in.z0 = 0.1;
    const PenmanMonteithResult lower = PenmanMonteithLayer(in, running);
    EXPECT_NEAR(At(model, "cloudiness"), std::min(1.0, 0.997 + 0.4473 * B - 1.4059 * B * B), 1e-9);
    EXPECT_NEAR(At(model, "pot_transpiration1"), upper.transpiration, 1e-9);
    EXPECT_NEAR(At(model, "pot_transpiration2"), lower.transpiration, 1e-9);
    EXPECT_NEAR(At(model, "potential_InterceptionEvap2"), lower.interception, 1e-9);
    EXPECT_NEAR(At(model, "potential_evaporation"), lower.soilEvaporation, 1e-9);
    EXPECT_NEAR(At(model, "pot_transpiration0"),
                upper.transpiration + lower.transpiration + lower.soilEvaporation, 1e-9);
    EXPECT_NEAR(At(model, "potential_InterceptionEvap0"), upper.interception + lower.interception,
                1e-9);

    // lower layer without leaves: the upper layer is the lowest
    model.Grid("leaf_area_index2")[1][1] = ND;
    model.Grid("landuse2")[1][1] = ND;
    et->ComputePotentialET(10, 15, 7, 2030);
    EXPECT_EQ(At(model, "pot_transpiration2"), 0);
    EXPECT_EQ(At(model, "potential_InterceptionEvap2"), 0);
    EXPECT_GT(At(model, "potential_evaporation"), 0);
    EXPECT_NEAR(At(model, "pot_transpiration0"),
                At(model, "pot_transpiration1") + At(model, "potential_evaporation"), 1e-12);
}

// A grid of 60 x 60 cells with a temperature that differs from cell to cell:
// every output grid is the same with one thread and with four.
TEST(EtStep, ResultsDoNotDependOnTheThreadCount) {
    auto run = [](int threads) {
        omp_set_num_threads(threads);
        EtModel model(60, 60);
        model.MultilayerTable(2);
        model.PenmanInputs({{}, {2, 0.5, 60, 25, 0.1}});
        double** T = model.Grid("temperature");
        for (int r = 1; r <= 60; r++)
            for (int c = 1; c <= 60; c++) T[r][c] = 5 + 0.2 * r + 0.1 * c;
        int error = 0;
        verdunstungsmodellklasse* et = model.Build(EtSection(), 60, error);
        EXPECT_EQ(error, 0);
        std::vector<double> values;
        for (int h = 6; h <= 20; h += 7) {
            et->ComputePotentialET(h, 15, 7, 2030);
            for (const char* g : {"pot_transpiration0", "pot_transpiration2",
                                  "potential_InterceptionEvap1", "potential_evaporation",
                                  "cloudiness", "SSDTemp"})
                for (int r = 1; r <= 60; r++)
                    for (int c = 1; c <= 60; c++) values.push_back(model.Grid(g)[r][c]);
        }
        return values;
    };
    const int before = omp_get_max_threads();
    const std::vector<double> one = run(1);
    const std::vector<double> four = run(4);
    omp_set_num_threads(before);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_TRUE(one == four);
}

}  // namespace

namespace {

// Response units: cell 1 is the master of unit 1, cell 2 belongs to unit 1
// and takes its master's values whatever its own temperature; cell 3
// belongs to unit 2, which has no master, and keeps nodata.
TEST(EtStep, ResponseUnitsCopyTheirMaster) {
    EtModel model(3, 1);
    HRU units[3] = {};
    model.hrus = units;
    double** T = model.AddGrid("temperature", 10);
    T[1][2] = 25;
    model.AddLayers({{}});
    double** unit = model.AddGrid("HydrologicResponseUnits", 1);
    unit[1][3] = 2;
    double** master = model.AddGrid("MasterHydrologicResponseUnits", ND);
    master[1][1] = 1;
    EtSection s;
    s.method = 2;
    int error = 0;
    verdunstungsmodellklasse* et = model.Build(s, 1440, error);
    ASSERT_EQ(error, 0) << model.TakeConsole();
    et->ComputePotentialET(24, 15, 7, 2030);
    EXPECT_GT(At(model, "pot_transpiration0", 1, 1), 0);
    for (const char* g :
         {"pot_transpiration0", "pot_transpiration1", "potential_InterceptionEvap0"})
        EXPECT_EQ(At(model, g, 1, 2), At(model, g, 1, 1)) << g;
    EXPECT_EQ(At(model, "pot_transpiration0", 1, 3), ND);
}

}  // namespace
