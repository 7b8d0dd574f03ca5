// Tests of the precipitation correction: rain and snow factors at two wind
// speeds and at the threshold temperature, the same result at the stations
// and on the grid, invalid temperature and wind, the all-equal flag after a
// correction, the switches, and the per-cell factors of values made from no
// gauge.
#include "meteo/precicorr.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meteofixture.h"

namespace {

// Two stations at the lower-left corners of the two 1000 m cells of a row:
// S1 at (0, 0), S2 at (1000, 0), both 500 m.  Day 1: S1 10 mm at 5 °C and
// 2 m/s, S2 10 mm at 0 °C and 4 m/s.  Day 2: S1 10 mm, S2 missing, neither
// temperature nor wind valid.
std::string StationFile(const std::string& day1, const std::string& day2) {
    return "two stations\nYY MM DD HH 500 500\nYY MM DD HH 0 1000\nYY MM DD HH 0 0\n"
           "free line\n2012 1 1 24 " +
           day1 + "\n2012 1 2 24 " + day2 + "\n2012 1 3 24 " + day2 + "\n";
}

// Threshold 0 °C; rain 1.0 + 0.05 u; snow 1.2 + 0.1 u.
// Day 1: S1 5 °C > 0: rain, 1.0 + 0.05 * 2 = 1.1 -> 11 mm;
//        S2 0 °C, at the threshold: snow, 1.2 + 0.1 * 4 = 1.6 -> 16 mm.
// Day 2: no valid temperature or wind: both inputs keep day 1's field, so
//        S1 takes 5 °C and 2 m/s again -> 11 mm; S2 stays missing.
const char* kCorrection = "[precipitation_correction]\n1\n0.0\n1.0\n0.05\n1.2\n0.1\n";

struct CorrectionSetUp {
    explicit CorrectionSetUp(const std::string& correction = kCorrection,
                             const std::vector<std::string>& inputs = {"precipitation",
                                                                       "temperature", "wind_speed"})
        : model(2, 1, 1000) {
        model.AddGrid("MPIRegions", 0);
        model.dir.Write("precipitation.txt", StationFile("10 10", "10 -9999"));
        model.dir.Write("temperature.txt", StationFile("5 0", "-9999 -9999"));
        model.dir.Write("wind_speed.txt", StationFile("2 4", "-9999 -9999"));
        std::string control = correction;
        for (const std::string& name : inputs) {
            InputSection s;
            s.name = name;
            s.method = 4;  // nearest station
            s.stationLine = model.dir.path() + "/" + name + ".txt";
            s.statLine = "none 0";
            s.upperLimit = s.upperReplacement = 1000;
            control += s.Text();
        }
        names.push_back(nullptr);
        pointers.push_back(nullptr);
        for (const std::string& name : inputs) {
            int error = -1;
            inputs_.push_back(model.Build(control, name, error));
            EXPECT_EQ(error, 0) << model.TakeConsole();
            names.push_back(const_cast<char*>(inputs_.back()->name));
            pointers.push_back(inputs_.back().get());
        }
        controlPath = model.dir.File("control.ini");
    }
    ~CorrectionSetUp() {
        if (correction) {
            correction->DeleteModule();
            correction.reset();
        }
        for (auto& m : inputs_) m->DeleteModule();
    }

    int Build() {
        int error = -1;
        correction = std::make_unique<precicorrclass>(
            error, &model.diag, pointers.data(), names.data(), controlPath.c_str(), 0.0, 0.0,
            1000.0, -9999.0, static_cast<int32_t>(inputs_.size()), 0, model.table,
            model.columns.data(), 2, 1, 1, 1, nullptr, nullptr, false, false, nullptr, nullptr,
            nullptr, nullptr, nullptr, 0, nullptr);
        return error;
    }

    void Interpolate() {
        for (auto& m : inputs_) {
            int64_t h, d, mo, y;
            m->GetCurrentDate(h, d, mo, y);
            m->InterpolateStep(h, d, mo, y);
        }
    }
    void NextDay() {
        for (auto& m : inputs_) m->ReadNextRows();
    }
    meteointerpol& Precipitation() { return *inputs_[0]; }
    std::vector<double> Stations() {
        return {Precipitation().StationValues[0][1], Precipitation().StationValues[0][2]};
    }
    std::vector<double> Grid() {
        return {Precipitation().ResultGrid[1][1], Precipitation().ResultGrid[1][2]};
    }

    MeteoModel model;
    std::vector<std::unique_ptr<meteointerpol>> inputs_;
    std::vector<char*> names;
    std::vector<meteointerpol*> pointers;
    std::string controlPath;
    std::unique_ptr<precicorrclass> correction;
};

TEST(PrecipitationCorrection, FactorsForRainAndSnowAtTwoWindSpeeds) {
    CorrectionSetUp s;
    ASSERT_EQ(s.Build(), 0) << s.model.TakeConsole();
    const precicorrclass& c = *s.correction;
    EXPECT_DOUBLE_EQ(c.Factor(true, 2), 1.1);
    EXPECT_DOUBLE_EQ(c.Factor(true, 4), 1.2);
    EXPECT_DOUBLE_EQ(c.Factor(false, 2), 1.4);
    EXPECT_DOUBLE_EQ(c.Factor(false, 4), 1.6);
    // no negative or undefined wind speed: the factor's constant
    EXPECT_DOUBLE_EQ(c.Factor(false, -9999), 1.2);
    EXPECT_DOUBLE_EQ(c.Factor(true, std::nan("")), 1.0);
}

TEST(PrecipitationCorrection, StationsAndGridGiveTheSameValues) {
    // Superposition off: the stations are corrected before the interpolation.
    CorrectionSetUp atStations;
    ASSERT_EQ(atStations.Build(), 0);
    atStations.correction->CorrectStations();
    EXPECT_EQ(atStations.Stations(), (std::vector<double>{11, 16}));
    // The row was all equal (10, 10); now it is not, and the nearest-station
    // interpolation must not spread one value over both cells.
    EXPECT_EQ(atStations.Precipitation().AllValuesEqual[0], 0);
    atStations.Interpolate();
    EXPECT_EQ(atStations.Grid(), (std::vector<double>{11, 16}));

    // Superposition on: the interpolated grid is corrected cell by cell.
    CorrectionSetUp onGrid;
    ASSERT_EQ(onGrid.Build(), 0);
    onGrid.Interpolate();
    EXPECT_EQ(onGrid.Grid(), (std::vector<double>{10, 10}));
    onGrid.correction->CorrectGrid();
    EXPECT_EQ(onGrid.Grid(), (std::vector<double>{11, 16}));

    // Day 2: no valid temperature or wind anywhere: both inputs keep day 1's
    // field, which the gauge takes as day 1 (rain at 2 m/s, 10 x 1.1).
    atStations.NextDay();
    atStations.correction->CorrectStations();
    EXPECT_EQ(atStations.Stations(), (std::vector<double>{11, -9999}));
    onGrid.NextDay();
    onGrid.Interpolate();
    // Temperature and wind grids without a valid value, the invalid marker
    // -N - 1: rain and calm, factor 1.
    for (int input = 1; input <= 2; input++)
        for (int c = 1; c <= 2; c++) onGrid.inputs_[input]->ResultGrid[1][c] = -9999;
    onGrid.correction->CorrectGrid();
    EXPECT_EQ(onGrid.Grid(), (std::vector<double>{10, 10}));
}

TEST(PrecipitationCorrection, PointsOfAStepWithoutDataTakeTheKeptField) {
    // Cell 2 lies outside the model area (zone nodata), so it holds no
    // value.  On day 2 neither temperature station has a value and the grid
    // keeps day 1's field: 5 in cell 1 (nearest station S1).  A point in
    // cell 1 takes it; S2's point, whose cell 2 holds none, takes the
    // nearest cell that holds one, cell 1, instead of the missing mark.
    CorrectionSetUp s;
    ASSERT_EQ(s.Build(), 0);
    s.model.zoneGrid[1][2] = -9999;
    s.Interpolate();
    meteointerpol& temperature = *s.inputs_[1];
    ASSERT_EQ(temperature.ResultGrid[1][1], 5);
    ASSERT_EQ(temperature.ResultGrid[1][2], -9999);
    s.NextDay();
    temperature.ScreenStations();
    std::vector<double> scratch(8, 0.0);
    EXPECT_EQ(temperature.PointValue(scratch.data(), 0, 0, 500), 5);
    EXPECT_EQ(temperature.PointValue(scratch.data(), 1000, 0, 500), 5);
}

TEST(PrecipitationCorrection, InvalidPrecipitationNeverChanges) {
    CorrectionSetUp s;
    ASSERT_EQ(s.Build(), 0);
    s.NextDay();
    s.Precipitation().ResultGrid[1][1] = -9999;
    s.Precipitation().ResultGrid[1][2] = -10005;
    s.correction->CorrectGrid();
    EXPECT_EQ(s.Grid(), (std::vector<double>{-9999, -10005}));
}

TEST(PrecipitationCorrection, SwitchedOffOrWithoutInputsNothingChanges) {
    {
        // switched off: nothing beyond the six values is read
        CorrectionSetUp s("[precipitation_correction]\n0\n0.0\n1.0\n0.05\n1.2\n0.1\n");
        ASSERT_EQ(s.Build(), 0);
        s.correction->CorrectStations();
        EXPECT_EQ(s.Stations(), (std::vector<double>{10, 10}));
        EXPECT_EQ(s.correction->precipIndex, -1);
    }
    {
        // temperature only as a grid, superposition off: no value corrected
        CorrectionSetUp s(kCorrection, {"precipitation", "wind_speed"});
        s.model.AddGrid("temperature", 5.0);
        ASSERT_EQ(s.Build(), 0);
        EXPECT_TRUE(s.correction->gridOnly);
        s.correction->CorrectStations();
        EXPECT_EQ(s.Stations(), (std::vector<double>{10, 10}));
        // on the grid it works with the temperature grid: rain, 1.1 and 1.2
        s.Interpolate();
        s.correction->CorrectGrid();
        EXPECT_EQ(s.Grid(), (std::vector<double>{11, 12}));
    }
    {
        // no temperature at all: everything is rain
        CorrectionSetUp s(kCorrection, {"precipitation", "wind_speed"});
        ASSERT_EQ(s.Build(), 0);
        EXPECT_EQ(s.correction->tempMissing, 1);
        s.correction->CorrectStations();
        EXPECT_EQ(s.Stations(), (std::vector<double>{11, 12}));
    }
    {
        // no precipitation: the correction switches itself off with a log line
        CorrectionSetUp s(kCorrection, {"temperature"});
        const auto cwd = std::filesystem::current_path();
        std::filesystem::current_path(s.model.dir.path());
        const int error = s.Build();
        std::filesystem::current_path(cwd);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(s.correction->doIt, 0);
        EXPECT_EQ(frametest::ReadFile(s.model.dir.File("modell_0.log")),
                  "no precipitation correction will be done since precipitation was not found "
                  "in " +
                      s.controlPath + "!\n\n");
    }
}

TEST(PrecipitationCorrection, MissingValueEndsWithCode17) {
    CorrectionSetUp s("[precipitation_correction]\n1\n0.0\n1.0\n0.05\n");
    EXPECT_EQ(s.Build(), 17);
    EXPECT_NE(s.model.TakeConsole().find(
                  "Konstante Schnee fuer [precipitation_correction]; precipitation_correctionnot "
                  "found!"),
              std::string::npos);
}

// A factor of 1e308 made every corrected value infinite; a negative constant
// would make precipitation negative.  Both end the run as they are read.
TEST(PrecipitationCorrection, FactorsOutsideTheirRangeEndWithCode17) {
    struct Case {
        const char* values;
        const char* message;
    };
    const Case cases[] = {
        {"1e308\n0.05\n1.3\n0.1\n",
         "[precipitation_correction]: Konstante Regen fuer [precipitation_correction] is 1e+308, "
         "which is above 100"},
        {"1.1\n0.05\n-0.5\n0.1\n", "Konstante Schnee fuer [precipitation_correction] is -0.5, "
                                    "which is below 0"},
        {"1.1\n0.05\n1.3\n1e308\n", "Anstieg Schnee fuer [precipitation_correction] is 1e+308, "
                                     "which is above 100"},
        {"1.1\n-inf\n1.3\n0.1\n", "Anstieg Regen fuer [precipitation_correction] is -inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        CorrectionSetUp s(std::string("[precipitation_correction]\n1\n0.0\n") + c.values);
        EXPECT_EQ(s.Build(), 17);
        const std::string console = s.model.TakeConsole();
        EXPECT_NE(console.find(c.message), std::string::npos) << console;
    }
}

}  // namespace

namespace {

// A regression precipitation of 10 mm everywhere on 256 x 256 cells of
// 100 m, large enough to run on several threads; temperature from two
// stations, 5 °C in the west half and -3 °C in the east half, wind from two
// stations, 2 m/s in the south half and 4 m/s in the north half (nearest
// station).  Each cell takes the factor of its own weather: the north-west
// cell rain at 4 m/s, 10 x 1.2 = 12; the south-east cell snow at 2 m/s,
// 10 x 1.4 = 14; the same grid for one and four threads.
TEST(PrecipitationCorrection, EachCellOfARegressionTakesItsOwnWeatherOnAnyThreadCount) {
    const int n = 256;
    std::vector<std::vector<double>> grids;
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        MeteoModel m(n, n, 100);
        m.AddGrid("MPIRegions", 0);
        const std::string days = "2012 1 1 24 ROW\n2012 1 2 24 ROW\n";
        auto stations = [&](const std::string& xs, const std::string& ys, const std::string& v) {
            std::string rows = days;
            for (size_t at = rows.find("ROW"); at != std::string::npos; at = rows.find("ROW"))
                rows.replace(at, 3, v);
            return "two\nYY MM DD HH 500 500\nYY MM DD HH " + xs + "\nYY MM DD HH " + ys +
                   "\nfree\n" + rows;
        };
        m.dir.Write("temperature.txt", stations("6450 19250", "12850 12850", "5 -3"));
        m.dir.Write("wind_speed.txt", stations("12850 12850", "6450 19250", "2 4"));
        m.dir.Write("regression.txt", "jr mo\n2012 1 1 24 10 0 0 10 0 99999 10 0 -9999 0 0\n"
                                      "2012 1 2 24 10 0 0 10 0 99999 10 0 -9999 0 0\n");
        std::string control = kCorrection;
        for (const char* name : {"precipitation", "temperature", "wind_speed"}) {
            InputSection section;
            section.name = name;
            section.method = std::string(name) == "precipitation" ? 2 : 4;
            section.stationLine = m.dir.path() + "/" + name + ".txt";
            if (section.method == 2) section.methodLine = m.dir.path() + "/regression.txt";
            section.statLine = "none 0";
            section.upperLimit = section.upperReplacement = 1000;
            control += section.Text();
        }
        std::vector<std::unique_ptr<meteointerpol>> inputs;
        std::vector<char*> names{nullptr};
        std::vector<meteointerpol*> pointers{nullptr};
        for (const char* name : {"precipitation", "temperature", "wind_speed"}) {
            int error = -1;
            inputs.push_back(m.Build(control, name, error));
            ASSERT_EQ(error, 0) << m.TakeConsole();
            names.push_back(const_cast<char*>(inputs.back()->name));
            pointers.push_back(inputs.back().get());
        }
        int error = -1;
        precicorrclass correction(error, &m.diag, pointers.data(), names.data(),
                                  m.dir.File("control.ini").c_str(), 0, 0, 100, -9999, 3, 0,
                                  m.table, m.columns.data(), n, n, 1, n, nullptr, nullptr, false,
                                  false, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_EQ(error, 0) << m.TakeConsole();
        correction.CorrectStations();
        meteointerpol& precipitation = *inputs[0];
        int64_t h, d, mo, y;
        precipitation.GetCurrentDate(h, d, mo, y);
        precipitation.InterpolateStep(h, d, mo, y);
        EXPECT_NEAR(precipitation.ResultGrid[1][1], 12, 1e-12);
        EXPECT_NEAR(precipitation.ResultGrid[n][n], 14, 1e-12);
        std::vector<double> grid;
        for (int r = 1; r <= n; r++)
            for (int c = 1; c <= n; c++) grid.push_back(precipitation.ResultGrid[r][c]);
        grids.push_back(grid);
        correction.DeleteModule();
        for (auto& input : inputs) input->DeleteModule();
    }
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(grids[0], grids[1]);
}

// Precipitation, temperature and wind only as grids (no input at all): the
// grid correction of 256 x 256 cells, large enough to run on several threads,
// gives the same grid for one and four threads, and each cell its hand value.
TEST(PrecipitationCorrection, GridCorrectionIsTheSameForAnyThreadCount) {
    const int n = 256;
    std::vector<std::vector<double>> results;
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        MeteoModel m(n, n, 100);
        m.AddGrid("MPIRegions", 0);
        double** p = m.AddGrid("precipitation", 0);
        double** t = m.AddGrid("temperature", 0);
        double** u = m.AddGrid("wind_speed", 0);
        for (int r = 1; r <= n; r++) {
            for (int c = 1; c <= n; c++) {
                p[r][c] = (r * 7 + c) % 13;   // 0..12 mm
                t[r][c] = (r + c) % 5 - 2.0;  // -2..2 °C
                u[r][c] = (r * c) % 6;        // 0..5 m/s
            }
        }
        const std::string control = m.dir.Write("control.ini", kCorrection);
        int error = -1;
        precicorrclass correction(error, &m.diag, nullptr, nullptr, control.c_str(), 0, 0, 100,
                                  -9999, 0, 0, m.table, m.columns.data(), n, n, 1, n, nullptr,
                                  nullptr, false, false, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, 0, nullptr);
        ASSERT_EQ(error, 0) << m.TakeConsole();
        ASSERT_TRUE(correction.gridOnly);
        correction.CorrectGrid();
        std::vector<double> grid;
        for (int r = 1; r <= n; r++)
            for (int c = 1; c <= n; c++) grid.push_back(p[r][c]);
        // cell (1, 3): P = 10 % 13 = 10, T = 4 % 5 - 2 = 2 (rain), u = 3: 10 * 1.15 = 11.5;
        // cell (2, 3): P = 17 % 13 = 4, T = 5 % 5 - 2 = -2 (snow), u = 0: 4 * 1.2 = 4.8;
        // cell (3, 3): P = 24 % 13 = 11, T = -1 (snow), u = 9 % 6 = 3: 11 * 1.5 = 16.5.
        EXPECT_NEAR(p[1][3], 11.5, 1e-12);
        EXPECT_NEAR(p[2][3], 4.8, 1e-12);
        EXPECT_NEAR(p[3][3], 16.5, 1e-12);
        results.push_back(grid);
        correction.DeleteModule();
    }
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
