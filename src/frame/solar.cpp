// Solar geometry of teilmodellklasse: declination, equation of time, sun
// position, incidence on a slope, sunrise and sunset, and the share of the
// current time step with the sun up.  Dates are calendar day and month only
// (no leap day); times are hours of the day.
#include <algorithm>
#include <cmath>

#include "frame/teilmod.h"

namespace {

// 365 / 2 pi: days per radian of the declination's yearly cycle.
constexpr double kDaysPerRadian = 58.09155423;
// Greatest declination in degrees.
constexpr double kMaxDeclination = 23.4;
// Days added to the day of the year so that the cosine peaks at the winter solstice.
constexpr int64_t kSolsticeOffsetDays = 10;
constexpr double kDegreesPerHour = 15.0;
constexpr double kHoursPerDay = 24.0;
constexpr double kMinutesPerHour = 60.0;
constexpr double kMinutesPerDay = 1440.0;
// True solar noon, and sunrise and sunset on a day of twelve hours.
constexpr double kNoon = 12.0;
constexpr double kEquinoxSunrise = 6.0;
constexpr double kEquinoxSunset = 18.0;
// Azimuth of the sun due south, and a full turn, in radians.
constexpr double kAzimuthSouth = 3.14159265359;
constexpr double kFullTurn = 6.28318530718;
// Night shares above this count as a whole night, daylight shares below
// kNightFlagDaylight set the night flag.
constexpr double kFullNightShare = 0.95;
constexpr double kNightFlagDaylight = 0.05;

double Clamped(double x) { return std::max(-1.0, std::min(1.0, x)); }

}  // namespace

void NightInInterval(double start, double end, double length, double sunrise, double sunset,
                     double& beforeSunrise, double& afterSunset) {
    const double r = sunrise, u = sunset;
    // Night before sunrise: from the start to a sunrise inside the interval.
    beforeSunrise = (start <= r && r < end) ? r - start : 0.0;
    // Night after sunset; a sunset at or before the sunrise (hours of the
    // day, moved across midnight by the clock's shift) is handled apart.
    if (u > r) {
        if (r < end && end < u)
            afterSunset = 0;
        else if (start < u && u < end)
            afterSunset = end - u;
        else
            afterSunset = length;
    } else {
        if (u > end)
            afterSunset = 0;
        else if (u > start)
            afterSunset = end - u;
        else if (r > end)
            afterSunset = length;
        else
            afterSunset = 0;
    }
}

int64_t teilmodellklasse::DayOfYear(int64_t d, int64_t m) const {
    const int64_t lastMonth = std::min<int64_t>(m - 1, 12);
    int64_t n = d;
    for (int64_t k = 1; k <= lastMonth; k++) n += monthLength[k];
    return n;
}

double teilmodellklasse::SolarDeclination(int64_t dayOfMonth, int32_t monthOfYear) {
    const int64_t shiftedDay = DayOfYear(dayOfMonth, monthOfYear) + kSolsticeOffsetDays;
    return -kMaxDeclination * std::cos(static_cast<double>(shiftedDay) / kDaysPerRadian);
}

double teilmodellklasse::EquationOfTime(int64_t dayOfMonth, int32_t monthOfYear) {
    // The table holds months 1..12 (and the neighbours 0 and 13); other months
    // are taken as the nearest of them.
    const int32_t m = std::max(1, std::min(12, monthOfYear));
    const double days = monthLength[m];
    const double d = static_cast<double>(dayOfMonth);
    return ((days - d + 1) / days) * equationOfTimeTable[m] / kMinutesPerHour +
           ((d - 1) / days) * equationOfTimeTable[m + 1] / kMinutesPerHour;
}

double teilmodellklasse::SunElevation(int64_t dayOfMonth, int64_t monthOfYear, double lat,
                                      double lon, double clockHour) {
    const double k = pi / 180.0;
    // 1. equation of time and declination
    const double e = EquationOfTime(dayOfMonth, static_cast<int32_t>(monthOfYear));
    const double delta = SolarDeclination(dayOfMonth, static_cast<int32_t>(monthOfYear));
    // 2. true solar time
    const double t = clockHour - (referenceMeridian - lon) / kDegreesPerHour + e;
    // 3. hour angle
    const double omega = (kNoon - t) * kDegreesPerHour / 180.0 * pi;
    // 4. cosine of the zenith angle, zenith angle in degrees
    const double x = std::sin(lat * k) * std::sin(delta * k) +
                     std::cos(lat * k) * std::cos(delta * k) * std::cos(omega);
    const double z = std::acos(Clamped(x)) * 180.0 / pi;
    // 5. angle to the horizon, never negative
    return x >= 0 ? 90.0 - z : z - 90.0;
}

void teilmodellklasse::SunAzimuth(int64_t dayOfMonth, int64_t monthOfYear, double& azimuth,
                                  double& elevation, double lat, double lon, double clockHour) {
    const double k = pi / 180.0;
    // 1. position modulo a full circle
    lat = std::fmod(lat, 360.0);
    lon = std::fmod(lon, 360.0);
    // 2. true solar time
    const double e = EquationOfTime(dayOfMonth, static_cast<int32_t>(monthOfYear));
    const double delta = SolarDeclination(dayOfMonth, static_cast<int32_t>(monthOfYear));
    const double t =
        std::fmod(e + clockHour - (referenceMeridian - lon) / kDegreesPerHour + kHoursPerDay,
                  kHoursPerDay);
    // 3. cosine and sine of the zenith angle
    const double c = std::cos((kNoon - t) / kNoon * pi);
    const double x = std::sin(lat * k) * std::sin(delta * k) +
                     std::cos(lat * k) * std::cos(delta * k) * c;
    const double s = std::sqrt(1.0 - x * x);
    // 4. cosine of the azimuth
    const double y = (std::cos(lat * k) * std::sin(delta * k) -
                      std::sin(lat * k) * std::cos(delta * k) * c) / s;
    // 5. elevation, negative below the horizon
    elevation = pi / 2.0 - std::acos(Clamped(x));
    // 6. azimuth in the morning; due south when undetermined
    azimuth = (y > -1.0 && y < 1.0) ? std::acos(y) : kAzimuthSouth;
    // 7. afternoon: west of south
    if (t > kNoon) azimuth = kFullTurn - azimuth;
}

double teilmodellklasse::CosIncidence(double aspect, double slope, double sunAzimuthAngle,
                                      double sunZenithAngle) {
    return std::cos(slope) * std::cos(sunZenithAngle) +
           std::sin(slope) * std::sin(sunZenithAngle) * std::cos(sunAzimuthAngle - aspect);
}

double teilmodellklasse::SunsetTestValue(int64_t dayOfMonth, int64_t monthOfYear, double lat) {
    const double k = pi / 180.0;
    const double delta = SolarDeclination(dayOfMonth, static_cast<int32_t>(monthOfYear));
    lat = std::fmod(lat, 360.0);
    return (std::sin(lat * k) / std::cos(lat * k)) * (std::sin(delta * k) / std::cos(delta * k));
}

void teilmodellklasse::SunriseSunset(int64_t dayOfMonth, int64_t monthOfYear, double& sunrise,
                                     double& sunset, double lat, double lon) {
    // 1. equation of time; position modulo a full circle
    const double e = EquationOfTime(dayOfMonth, static_cast<int32_t>(monthOfYear));
    lon = std::fmod(lon, 360.0);
    // 2. tan(latitude) x tan(declination)
    const double x = SunsetTestValue(dayOfMonth, monthOfYear, lat);
    // 3. the sun never sets or never rises
    if (!(std::fabs(x) <= 1.0)) {
        sunrise = kHoursPerDay;
        sunset = 0;
        return;
    }
    // 4. true solar time
    if (x == 0) {
        sunrise = kEquinoxSunrise;
        sunset = kEquinoxSunset;
    } else {
        sunrise = (kNoon / pi) * std::acos(x);
        sunset = kHoursPerDay - sunrise;
    }
    // 5. clock time at the reference meridian
    const double shift = (referenceMeridian - lon) / kDegreesPerHour - e;
    sunrise += shift;
    sunset += shift;
}

void teilmodellklasse::DaylightFraction() {
    // 1. sunrise and sunset of the current day
    SunriseSunset(day, month, sunriseHour, sunsetHour, latitude, longitude);
    // 2. the step: end, length, start
    const double stepEnd = static_cast<double>(hour) + stepShift;
    const double length =
        timeStepMinutes <= kMinutesPerDay ? timeStepMinutes / kMinutesPerHour : kHoursPerDay;
    const double stepStart = stepEnd - length;
    // 3. hours of the day
    const double r = std::fmod(sunriseHour + kHoursPerDay, kHoursPerDay);
    const double u = std::fmod(sunsetHour + kHoursPerDay, kHoursPerDay);
    sunriseHour = r;
    sunsetHour = u;

    if (SunsetTestValue(day, month, latitude) < -1.0) {
        // polar night: the whole step is night
        nightBeforeSunrise = 0;
        nightAfterSunset = length;
    } else {
        // 4., 5. night before sunrise and after sunset
        NightInInterval(stepStart, stepEnd, length, r, u, nightBeforeSunrise, nightAfterSunset);
    }

    // 6. night share of the step
    double n = (nightBeforeSunrise + nightAfterSunset) / length;
    if (n > 1) n -= 1;
    // 7. results
    if (n > kFullNightShare) {
        nightFraction = 1;
        daylightFraction = 0;
        nightFlag = 1;
    } else {
        nightFraction = n;
        daylightFraction = 1 - n;
        nightFlag = daylightFraction < kNightFlagDaylight ? 1 : 0;
    }
}
