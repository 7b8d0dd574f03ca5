// Tests of the radiation and temperature correction: the grids it registers
// (also when switched off), the ratio of a south- and a north-facing slope to
// a flat cell worked out from the sun position, the night, the temperature
// correction, the schedule, the terrain shadow and the failures of its
// section.
#include "meteo/expokorr.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "meteofixture.h"

namespace {

constexpr double kNodata = -9999.0;
constexpr double kPi = 3.141592653;

// Latitude 50°, longitude on the reference meridian (15°), no time shift.
constexpr double kLatitude = 50.0, kLongitude = 15.0, kMeridian = 15.0;

struct CorrectionDeleter {
    void operator()(expokorrklasse* part) const {
        part->DeleteModule();
        delete part;
    }
};
using CorrectionPtr = std::unique_ptr<expokorrklasse, CorrectionDeleter>;

// The section: switch, step, then the ten values.
std::string Section(int on, int stepMinutes, int method, double scale = 2.0, int interval = 1,
                    int splits = 1) {
    return "[radiation_correction]\n" + std::to_string(on) + "\n" + std::to_string(stepMinutes) +
           "\n" + std::to_string(method) + "\ntkorr.asc\n0\n" + std::to_string(scale) +
           "\nexkorr.asc\n0\nshape.asc\n0\n" + std::to_string(interval) + "\n" +
           std::to_string(splits) + "\n";
}

// A model of ncols x nrows cells of 100 m with the grids the correction reads.
struct CorrectionModel {
    CorrectionModel(int ncols, int nrows) : m(ncols, nrows, 100.0) {
        m.AddGrid("MPIRegions", 0);
        slope = m.AddGrid("slope_angle", 0);
        aspect = m.AddGrid("slope_aspect", 0);
    }

    CorrectionPtr Build(const std::string& section, int& error) {
        const std::string control = m.dir.Write("control.ini", "[other]\n1\n" + section);
        error = -1;
        expokorrklasse* part = nullptr;
        try {
            part = new expokorrklasse(
                error, &m.diag, m.registry, kStatRegistryCount, "radiation_correction", kLatitude,
                kLongitude, kMeridian, 0.0, 0.0, 0.0, m.cellsize, kNodata, control.c_str(), 0, 0,
                nullptr, m.table, m.zoneIndex.data(), m.zones.data(), m.columns.data(), 1, 1,
                m.ncols, m.nrows, 1, m.nrows, 24, 1, 1, 2020, 0.0, nullptr, nullptr, nullptr, true,
                false, m.outputDirectory.c_str(), m.outputDirectory.c_str(), nullptr, nullptr,
                nullptr, 0, nullptr);
        } catch (int code) {
            error = code;
            return nullptr;
        }
        return CorrectionPtr(part);
    }

    double** Grid(const char* name) {
        for (int i = 1; i < kMemoryGridFull; i++)
            if (m.table[i].name && std::strcmp(m.table[i].name, name) == 0) return m.table[i].data;
        return nullptr;
    }

    MeteoModel m;
    double** slope = nullptr;
    double** aspect = nullptr;
};

// The sun at 12.5 h on 21 June at the model's position, from the frame's
// solar geometry (the sub-interval of an hourly step ending at 13 h).
void SunAt(expokorrklasse& part, double hour, double& azimuth, double& elevation) {
    part.SunAzimuth(21, 6, azimuth, elevation, kLatitude, kLongitude, hour);
}

TEST(RadiationCorrection, RegistersItsGridsAndTheNightTemperatureWhateverTheSwitch) {
    struct Case {
        int on, step, method;
        bool temperature;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        // switched off: only the night temperature of a daily step
        {0,
         1440,
         2,
         true,
         {"temperature_night"},
         {"radiation_correction", "Shadow", "Ieff_max", "corr_temperature"}},
        {0, 720, 2, true, {}, {"temperature_night", "radiation_correction"}},
        {0, 1440, 2, false, {}, {"temperature_night"}},
        // on: the temperature correction only for methods 2 and 4 with a temperature
        {1,
         1440,
         2,
         true,
         {"radiation_correction", "Shadow", "Ieff_max", "corr_temperature", "temperature_night"},
         {}},
        {1, 60, 4, true, {"radiation_correction", "corr_temperature"}, {"temperature_night"}},
        {1, 60, 3, true, {"radiation_correction", "Shadow", "Ieff_max"}, {"corr_temperature"}},
        {1, 60, 2, false, {"radiation_correction"}, {"corr_temperature"}},
        // a method outside 1..4 is method 2
        {1, 60, 9, true, {"corr_temperature"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("switch " + std::to_string(c.on) + " step " + std::to_string(c.step) +
                     " method " + std::to_string(c.method));
        CorrectionModel model(3, 2);
        if (c.temperature) model.m.AddGrid("temperature", 5.0);
        int error = 0;
        CorrectionPtr part = model.Build(Section(c.on, c.step, c.method), error);
        ASSERT_EQ(error, 0) << model.m.TakeConsole();
        for (const std::string& name : c.present)
            EXPECT_NE(model.Grid(name.c_str()), nullptr) << name;
        for (const std::string& name : c.absent)
            EXPECT_EQ(model.Grid(name.c_str()), nullptr) << name;
        // the correction grid goes to evapotranspiration and snow only with switch 1
        EXPECT_EQ(part->GetCorrectionGrid(),
                  c.on == 1 ? model.Grid("radiation_correction") : nullptr);
        part.reset();
        // teardown releases every record it took
        for (const char* name : {"radiation_correction", "Shadow", "Ieff_max", "corr_temperature",
                                 "temperature_night"})
            EXPECT_EQ(model.Grid(name), nullptr) << name;
    }
}

TEST(RadiationCorrection, TakesOnlyFreeRecordsForItsGrids) {
    // A record in use right behind the first free one must not be taken over.
    CorrectionModel model(3, 2);
    model.m.AddGrid("temperature", 5.0);
    const int32_t gap = model.m.FreeRecord();
    model.m.AddGrid("placeholder", 0);
    model.m.AddGrid("behind", 7.0);
    model.m.registrar->ReleaseGrid(gap);
    int error = 0;
    CorrectionPtr part = model.Build(Section(1, 1440, 2), error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(part->correctionIndex, gap);
    EXPECT_NE(model.Grid("behind"), nullptr);
    EXPECT_EQ(model.Grid("behind")[1][1], 7.0);
    const int32_t indices[] = {part->correctionIndex, part->shadowIndex, part->ieffMaxIndex,
                               part->corrTempIndex, part->nightTempIndex};
    for (int i = 0; i < 5; i++)
        for (int j = i + 1; j < 5; j++) EXPECT_NE(indices[i], indices[j]);
    EXPECT_STREQ(model.m.table[part->shadowIndex].name, "Shadow");
    EXPECT_STREQ(model.m.table[part->ieffMaxIndex].name, "Ieff_max");
}

TEST(RadiationCorrection, SectionFailuresEndWithTheirCodes) {
    struct Case {
        std::string section;
        int code;
        std::string message;
    };
    const Case cases[] = {
        // no sub-interval: nothing to sum, no sub-interval length
        {Section(1, 60, 3, 2.0, 1, 0), 17,
         "[radiation_correction]: number of splittings for [radiation_correction] is 0, which is "
         "below 1"},
        {Section(1, 60, 3, 2.0, 1, -2), 17, "number of splittings for [radiation_correction]"},
        // more sub-intervals than a run can finish: refused as read, not
        // summed for hours in the first step
        {Section(1, 60, 3, 2.0, 1, 2147483647), 17,
         "number of splittings for [radiation_correction] is 2147483647, which is above 86400"},
        {Section(1, 60, 3, 2.0, 1, 86401), 17, "is 86401, which is above 86400"},
        // a value missing
        {"[radiation_correction]\n1\n60\n3\ntkorr.asc\n", 17,
         "control.ini, Writegrid TKORR for [radiation_correction]; "
         "radiation_correctionnot found!"},
    };
    for (const Case& c : cases) {
        CorrectionModel model(3, 2);
        int error = 0;
        CorrectionPtr part = model.Build(c.section, error);
        EXPECT_EQ(error, c.code);
        EXPECT_NE(model.m.TakeConsole().find(c.message), std::string::npos) << c.section;
    }
    // no free record for the correction grid
    CorrectionModel full(2, 1);
    while (full.m.FreeRecord() < kMemoryGridFull) full.m.AddGrid("filler", 0);
    int error = 0;
    CorrectionPtr part = full.Build(Section(1, 60, 3), error);
    EXPECT_EQ(error, 12);
    {
        const std::string text = full.m.TakeConsole();
        EXPECT_NE(text.find("no free grid left1000"), std::string::npos) << text;
    }
}

// Three cells: flat, a 30° slope facing south, a 30° slope facing north;
// one hourly step ending at 13 h on 21 June, one sub-interval centred on 12.5 h.
TEST(RadiationCorrection, SouthAndNorthSlopesAgainstAFlatCellAtNoon) {
    CorrectionModel model(3, 1);
    double** temperature = model.m.AddGrid("temperature", 10.0);
    model.slope[1][2] = model.slope[1][3] = 30;
    model.aspect[1][2] = 180;
    model.aspect[1][3] = 0;
    int error = 0;
    // method 4: no shadow, temperature correction with scale 2
    CorrectionPtr part = model.Build(Section(1, 60, 4, 2.0), error);
    ASSERT_EQ(error, 0);
    part->RunTimeStep(13, 21, 6, 2020);

    double A = 0, h = 0;
    SunAt(*part, 12.5, A, h);
    ASSERT_GT(h, 0.5);  // high midsummer sun
    const double cz = std::sin(h), sz = std::cos(h);
    // Clear-sky radiation of the hour: 1367 * 1 h * daylight 1 * 0.86^(0.9 / cos z).
    const double I = 1367.0 * std::pow(0.86, 0.9 / cz);
    // cos i = cos s cos z + sin s sin z cos(A - aspect); the ratio divides by cos z.
    const double s30 = 30 * kPi / 180;
    const double south = (std::cos(s30) * cz + std::sin(s30) * sz * std::cos(A - kPi)) / cz;
    const double north = (std::cos(s30) * cz + std::sin(s30) * sz * std::cos(A)) / cz;
    double** f = model.Grid("radiation_correction");
    double** ieff = model.Grid("Ieff_max");
    EXPECT_NEAR(f[1][1], 1.0, 1e-12);
    EXPECT_NEAR(f[1][2], south, 1e-9);
    EXPECT_NEAR(f[1][3], north, 1e-9);
    EXPECT_GT(f[1][2], 1.0);
    EXPECT_LT(f[1][3], 1.0);
    EXPECT_NEAR(ieff[1][1], I * cz, 1e-6);
    EXPECT_NEAR(ieff[1][2], I * cz * south, 1e-6);
    // Temperature: T + ln(f) * scale * s with s = 0.5 without a sunshine grid.
    double** t = model.Grid("corr_temperature");
    EXPECT_NEAR(t[1][1], 10.0, 1e-12);
    EXPECT_NEAR(t[1][2], 10.0 + std::log(south) * 2.0 * 0.5, 1e-9);
    EXPECT_NEAR(t[1][3], 10.0 + std::log(north) * 2.0 * 0.5, 1e-9);
    EXPECT_EQ(temperature[1][1], 10.0);  // the input itself is not changed
}

TEST(RadiationCorrection, SteepNorthSlopeOvercastAndNight) {
    CorrectionModel model(3, 1);
    model.m.AddGrid("temperature", 10.0);
    double** sunshine = model.m.AddGrid("sunshine_duration", 0.8);
    // a 70° north slope turned away from the noon sun
    model.slope[1][1] = model.slope[1][2] = 70;
    model.aspect[1][1] = model.aspect[1][2] = 0;
    sunshine[1][2] = 0.05;  // overcast: no slope effect
    // no slope known: the cell counts as horizontal
    model.slope[1][3] = -9999;
    model.aspect[1][3] = 90;
    int error = 0;
    CorrectionPtr part = model.Build(Section(1, 60, 4, 2.0), error);
    ASSERT_EQ(error, 0);
    part->RunTimeStep(13, 21, 6, 2020);
    double** f = model.Grid("radiation_correction");
    double** t = model.Grid("corr_temperature");
    // cos i = cos 70 cos z - sin 70 sin z < 0 for z of about 27°: nothing reaches it,
    // and a ratio at or below 0.2 lowers the temperature by ln(0.2) * scale * s.
    EXPECT_EQ(f[1][1], 0.0);
    EXPECT_NEAR(t[1][1], 10.0 - 1.6094 * 2.0 * 0.8, 1e-12);
    EXPECT_NEAR(f[1][2], 1.0, 1e-12);
    EXPECT_NEAR(t[1][2], 10.0, 1e-12);  // ln 1 = 0
    EXPECT_NEAR(f[1][3], 1.0, 1e-12);
    EXPECT_NEAR(t[1][3], 10.0, 1e-12);

    // 2 h: the hour 1..2 lies wholly before sunrise: ratio 0, temperature unchanged.
    part->RunTimeStep(2, 21, 6, 2020);
    EXPECT_EQ(f[1][1], 0.0);
    EXPECT_EQ(f[1][2], 0.0);
    EXPECT_EQ(f[1][3], 0.0);
    EXPECT_EQ(t[1][1], 10.0);
    EXPECT_EQ(model.Grid("Ieff_max")[1][3], 0.0);
}

TEST(RadiationCorrection, DarkShareOfSubIntervals) {
    // sunrise 5 h, sunset 20 h
    struct Case {
        double a, b, v, before;
    };
    const Case cases[] = {
        {10, 11, 0.0, 0.0},      // day
        {1, 2, 1.0, 0.0},        // wholly before sunrise
        {4, 6, 0.5, 1.0},        // sunrise inside
        {19, 21, 0.5, 0.0},      // sunset inside
        {0, 24, 9.0 / 24, 5.0},  // a whole day
        {22, 23, 1.0, 0.0},      // wholly after sunset
    };
    for (const Case& c : cases) {
        double before = -1;
        EXPECT_NEAR(SubIntervalDarkShare(c.a, c.b, 5, 20, before), c.v, 1e-12) << c.a;
        EXPECT_NEAR(before, c.before, 1e-12) << c.a;
    }
    // sunrise and sunset outside 0..24 are taken modulo 24
    double before = 0;
    EXPECT_NEAR(SubIntervalDarkShare(4, 6, 29, -4, before), 0.5, 1e-12);
    EXPECT_NEAR(before, 1.0, 1e-12);
}

TEST(RadiationCorrection, ComputesAtTheFirstAndEveryNthStep) {
    CorrectionModel model(2, 1);
    double** temperature = model.m.AddGrid("temperature", 10.0);
    model.slope[1][1] = 30;
    model.aspect[1][1] = 180;
    int error = 0;
    CorrectionPtr part = model.Build(Section(1, 1440, 2, 2.0, 3), error);
    ASSERT_EQ(error, 0);
    double** night = model.Grid("temperature_night");
    double** t = model.Grid("corr_temperature");
    std::vector<double> seen;
    for (int d = 1; d <= 7; d++) {
        temperature[1][1] = temperature[1][2] = d;
        part->RunTimeStep(24, d, 6, 2020);
        EXPECT_EQ(night[1][1], d);  // the night temperature follows every step
        seen.push_back(t[1][2]);    // flat cell: corrected temperature = temperature
    }
    EXPECT_EQ(seen, (std::vector<double>{1, 1, 1, 4, 4, 4, 7}));
}

}  // namespace
