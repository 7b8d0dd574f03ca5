#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/submodel_fixture.h"
#include "frame/teilmod.h"

using testutil::CapturedDiag;
using testutil::ScratchDir;
using testutil::SubModelPtr;
using testutil::SubModelSettings;

namespace {

// Reference values below were worked out separately from the formulas, with
// pi = 3.141592653 and the month table without leap day:
//   declination  1 Jan: -23.4 cos(11 / 58.09155423)  = -22.981739177
//   declination 21 Jun: -23.4 cos(182 / 58.09155423) = +23.399133243
//   equation of time 21 Jun: (10/30)(2.5)/60 + (20/30)(-3.5)/60 = -0.025 h
//   latitude 50, 21 Jun: x = tan 50 tan 23.399133 = 0.515696427,
//     sunrise = 12/pi acos(x) = 3.930398901 h true solar time
//   noon zenith angle at latitude 50 on 21 Jun: 50 - 23.399133 = 26.600867 deg
class SolarFixture : public ::testing::Test {
protected:
    SolarFixture() : diag(dir) {
        settings.controlFile = dir.File("run.ctl");
        testutil::WriteFile(settings.controlFile, "[snow_model]\n1\n1440\n");
        part.reset(testutil::MakeSubModel(&diag.stream, settings));
        part->referenceMeridian = 15;
        part->longitude = 15;
    }
    // Sets the step (end hour, minutes) and the position, then computes the daylight share.
    void Daylight(int64_t d, int64_t m, int64_t h, double minutes, double lat, double lon) {
        part->day = d;
        part->month = m;
        part->hour = h;
        part->timeStepMinutes = minutes;
        part->latitude = lat;
        part->longitude = lon;
        part->DaylightFraction();
    }

    ScratchDir dir;
    CapturedDiag diag;
    SubModelSettings settings;
    SubModelPtr part;
    const double k = 3.141592653 / 180.0;
};

}  // namespace

TEST_F(SolarFixture, DayOfYearIgnoresLeapDays) {
    EXPECT_EQ(part->DayOfYear(1, 3), 60);
    EXPECT_EQ(part->DayOfYear(31, 12), 365);
    EXPECT_EQ(part->DayOfYear(5, 13), 370);
    EXPECT_EQ(part->DayOfYear(7, 1), 7);
}

TEST_F(SolarFixture, DeclinationAndEquationOfTime) {
    EXPECT_NEAR(part->SolarDeclination(1, 1), -22.981739177, 1e-8);
    EXPECT_NEAR(part->SolarDeclination(21, 6), 23.399133243, 1e-8);
    EXPECT_NEAR(part->EquationOfTime(1, 2), -13.6 / 60, 1e-12);
    EXPECT_NEAR(part->EquationOfTime(28, 2), ((1.0 / 28) * -13.6 + (27.0 / 28) * -12.6) / 60, 1e-12);
    EXPECT_NEAR(part->EquationOfTime(21, 6), -0.025, 1e-12);
    // months outside 1..12 are read as the nearest month, never beyond the table
    EXPECT_NEAR(part->EquationOfTime(1, 14), part->EquationOfTime(1, 12), 1e-12);
}

TEST_F(SolarFixture, SunriseAndSunset) {
    double rise = 0, set = 0;
    // latitude 50 on 21 June at the reference meridian: clock = true solar time + 0.025 h
    part->SunriseSunset(21, 6, rise, set, 50, 15);
    EXPECT_NEAR(rise, 3.930398901 + 0.025, 1e-7);
    EXPECT_NEAR(set, 24 - 3.930398901 + 0.025, 1e-7);
    // 5 degrees west of the reference meridian: 20 minutes later
    part->SunriseSunset(21, 6, rise, set, 50, 10);
    EXPECT_NEAR(rise, 3.930398901 + 0.025 + 1.0 / 3.0, 1e-7);
    // equator: 6 and 18 true solar time; 1 Feb has an equation of time of -13.6 minutes
    part->SunriseSunset(1, 2, rise, set, 0, 15);
    EXPECT_NEAR(rise, 6 + 13.6 / 60, 1e-12);
    EXPECT_NEAR(set, 18 + 13.6 / 60, 1e-12);
    // the sun never sets (latitude 80 in June) or never rises (December)
    part->SunriseSunset(21, 6, rise, set, 80, 15);
    EXPECT_EQ(rise, 24);
    EXPECT_EQ(set, 0);
}

TEST_F(SolarFixture, SunPositionAndIncidenceAtNoon) {
    // true solar noon on 21 June at latitude 50: clock 12.025 h at the reference meridian
    double azimuth = 0, elevation = 0;
    part->SunAzimuth(21, 6, azimuth, elevation, 50, 15, 12.025);
    EXPECT_NEAR(azimuth, 3.14159265359, 1e-6);
    EXPECT_NEAR(elevation, (90 - 26.600867) * k, 1e-6);
    EXPECT_NEAR(part->SunElevation(21, 6, 50, 15, 12.025), 90 - 26.600867, 1e-5);
    // half an hour later the sun stands just west of south
    part->SunAzimuth(21, 6, azimuth, elevation, 50, 15, 12.525);
    EXPECT_GT(azimuth, 3.14159265359);
    EXPECT_LT(azimuth, 3.14159265359 + 0.5);

    // a 30 degree slope facing south: incidence angle 26.600867 - 30 degrees
    const double zenith = 26.600867 * k;
    EXPECT_NEAR(part->CosIncidence(3.141592653, 30 * k, 3.14159265359, zenith),
                std::cos((26.600867 - 30) * k), 1e-6);
    // a flat surface: the cosine of the zenith angle, whatever the aspect
    for (double aspect : {0.0, 1.0, 4.0})
        EXPECT_NEAR(part->CosIncidence(aspect, 0, 2.0, zenith), std::cos(zenith), 1e-12);
}

TEST_F(SolarFixture, ElevationIsNeverNegative) {
    // At the equator the sun stands as far above the horizon at true solar time
    // t as below it at 12 - t (clock = true solar time + 13.6 min on 1 Feb).
    const double e = 13.6 / 60;
    const double above = part->SunElevation(1, 2, 0, 15, 7.3 + e);
    const double below = part->SunElevation(1, 2, 0, 15, 4.7 + e);
    EXPECT_GT(above, 0);
    EXPECT_NEAR(above, below, 1e-6);   // pi is 3.141592653 here
}

TEST_F(SolarFixture, DaylightShareOfTheStep) {
    // On 1 January at the equator the equation of time is -3.2 min; a longitude
    // 6.7 degrees west of the reference meridian moves sunrise and sunset to
    // 6.5 and 18.5 h.
    struct Case { int64_t hour; double minutes; double night; double daylight; int flag; };
    const std::vector<Case> cases = {
        {24, 1440, 0.5, 0.5, 0},   // 6.5 h before sunrise + 5.5 h after sunset
        {21, 60, 1.0, 0.0, 1},     // 20-21 h: the whole step after sunset
        {19, 60, 0.5, 0.5, 0},     // 18-19 h: half an hour after sunset
        {7, 60, 0.5, 0.5, 0},      // 6-7 h: half an hour before sunrise
        {12, 60, 0.0, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hour);
        Daylight(1, 1, c.hour, c.minutes, 0, 15 - 6.7);
        EXPECT_NEAR(part->sunriseHour, 6.5, 1e-9);
        EXPECT_NEAR(part->sunsetHour, 18.5, 1e-9);
        EXPECT_NEAR(part->nightFraction, c.night, 1e-9);
        EXPECT_NEAR(part->daylightFraction, c.daylight, 1e-9);
        EXPECT_EQ(part->nightFlag, c.flag);
    }
}

TEST_F(SolarFixture, NearlyDarkStepsCountAsNight) {
    // sunset at 18.04 h (0.96 h of night in the step 18-19) and at 18.1 h (0.9 h)
    Daylight(1, 1, 19, 60, 0, 15.2);
    EXPECT_NEAR(part->sunsetHour, 18.04, 1e-9);
    EXPECT_EQ(part->nightFraction, 1);
    EXPECT_EQ(part->daylightFraction, 0);
    EXPECT_EQ(part->nightFlag, 1);
    Daylight(1, 1, 19, 60, 0, 15 - 0.7);
    EXPECT_NEAR(part->nightFraction, 0.9, 1e-9);
    EXPECT_NEAR(part->daylightFraction, 0.1, 1e-9);
    EXPECT_EQ(part->nightFlag, 0);
}

TEST_F(SolarFixture, PolarDayIsDayAndPolarNightIsNight) {
    Daylight(21, 6, 24, 1440, 80, 15);
    EXPECT_EQ(part->sunriseHour, 0);
    EXPECT_EQ(part->sunsetHour, 0);
    EXPECT_EQ(part->daylightFraction, 1);
    EXPECT_EQ(part->nightFlag, 0);

    struct Case { int64_t day, month, hour; double minutes, latitude; };
    const std::vector<Case> nights = {
        {21, 12, 24, 1440, 80},    // northern winter, daily step
        {21, 12, 13, 60, 80},      // northern winter, the noon hour
        {21, 6, 24, 1440, -80},    // southern winter
    };
    for (const Case& c : nights) {
        SCOPED_TRACE(c.latitude);
        Daylight(c.day, c.month, c.hour, c.minutes, c.latitude, 15);
        EXPECT_EQ(part->daylightFraction, 0);
        EXPECT_EQ(part->nightFraction, 1);
        EXPECT_EQ(part->nightFlag, 1);
    }
}
