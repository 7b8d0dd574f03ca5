#pragma once
// teilmodellklasse: base class of the sub-models the application creates for
// one control file (routing, evapotranspiration, radiation correction,
// groundwater flow, interception, irrigation, regional superposition,
// silting-up, snow, surface routing, point output, soil model).
//
// It reads the common head of the sub-model's control-file section (switch and
// time step), keeps the settings the application hands down, and gives every
// sub-model the progress line, the floating-point-error report, the ranking of
// the subbasin grid, the solar geometry (solar.cpp) and the tracer bookkeeping
// (tracerops.cpp).
#include <cstdint>
#include <string>

#include "frame/exitcodes.h"
#include "frame/modobj.h"
#include "frame/tracerops.h"
#include "frame/zonestat.h"

// Codes thrown by the sub-model base.
constexpr int32_t kCodeStepShorterThanShift = 63;
constexpr int32_t kCodeWrongZoneIndex = 3;
constexpr int32_t kCodeTooManyZones = 4;
constexpr int32_t kCodeNoFreeGrid = 12;

// Limits of the subbasin ranking.
constexpr int32_t kMaxRankedZones = 16000;
constexpr int32_t kMaxSubbasins = 10000;

// Longest time step of a sub-model, in minutes: one leap year.  The parts
// split a step into sub-steps, hours and day fractions; a step of thousands
// of years keeps a run in its first step for minutes before any later check
// could refuse it, and no water balance is computed over more than a year at
// once.
constexpr double kMaxTimeStepMinutes = 366.0 * 1440.0;

// Tolerance in hours when the time step is compared with min_to_int_end.
constexpr double kStepShiftTolerance = 0.00001;

// Night hours inside the interval [start, end] of the given length (hours) of
// a day with sunrise and sunset (hours of the day, 0..24): before sunrise, and
// after sunset (the whole length when the interval lies wholly in the night).
void NightInInterval(double start, double end, double length, double sunrise, double sunset,
                     double& beforeSunrise, double& afterSunset);

class teilmodellklasse : public modelobject {
public:
    teilmodellklasse(cDiagStream* diagStream, const char* subModelName,
                     const char* controlFileCopy, int64_t ignored, int32_t reportHours,
                     double latitudeDeg, double longitudeDeg, double referenceMeridianDeg,
                     double minToIntEnd, double xll, double yll, double cellSize,
                     double nodataValue, int32_t listCount, int32_t* list,
                     memorygrid* gridTable, int32_t* indexOfCode, zonerecord* zoneTable,
                     columnrange* columns, int32_t zones, int32_t largestCode,
                     int32_t gridCols, int32_t gridRows, int32_t bandFirstRow,
                     int32_t bandLastRow, int64_t refHourValue, int64_t refDayValue,
                     int64_t refMonthValue, int64_t refYearValue, double timeShiftHours,
                     landuse_class* landuse, soil_class* soil,
                     multilayer_landuse_class* multilayerLanduse, bool writeAscii,
                     bool writeDouble, const char* initialStateDirectory,
                     const char* defaultOutputDirectory, uint64_t* decompCounts,
                     processlist* decompFirst, processlist* decompSecond, int32_t spinUp,
                     HRU* hrus, int32_t initialSubSteps, bool sectionRequired);
    // Frees the per-tracer record array when the part's own teardown has not.
    ~teilmodellklasse() override;

    // ---- virtual operations, in slot order ----
    virtual int32_t GetControlSwitch();
    virtual int32_t GetTimeStepMinutes();
    virtual int32_t GetSubStepCount();
    virtual void SetSubStepCount(int32_t count);
    virtual void ReportFPE(int32_t i1, int32_t i2, int32_t i3, int32_t i4, double a1,
                           double a2, double a3, double a4, double a5);
    // solar geometry (solar.cpp)
    virtual double SolarDeclination(int64_t dayOfMonth, int32_t monthOfYear);
    virtual double EquationOfTime(int64_t dayOfMonth, int32_t monthOfYear);
    virtual double SunElevation(int64_t dayOfMonth, int64_t monthOfYear, double lat,
                                double lon, double clockHour);
    virtual void SunAzimuth(int64_t dayOfMonth, int64_t monthOfYear, double& azimuth,
                            double& elevation, double lat, double lon, double clockHour);
    virtual double CosIncidence(double aspect, double slope, double sunAzimuthAngle,
                                double sunZenithAngle);
    virtual void SunriseSunset(int64_t dayOfMonth, int64_t monthOfYear, double& sunrise,
                               double& sunset, double lat, double lon);
    virtual void DaylightFraction();
    // tracer operations (tracerops.cpp)
    virtual void InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                             statregistryrecord* registry, int32_t registryCount);
    virtual double TracerMass(double c, double q);
    virtual double MixConcentration(double c1, double c2, double q1, double q2);
    virtual double ConcentrateByLoss(double c, double q, double loss);
    virtual void ClearTracers();
    virtual void RunTimeStep(int64_t stepHour, int64_t stepDay, int64_t stepMonth,
                             int64_t stepYear);

    // Ranks the zones of "zonegrid_soilmodel" into a subbasin list shaped like
    // the zone table (record 0 the header).  The caller owns the two arrays
    // (released with free).
    void RankZones(double**& zoneGrid, zonerecord*& records, int32_t*& indexOfCode,
                   int32_t& count, int32_t& largestCode);

    // Day of the year of day d in month m (no leap day); months above 12 sum
    // all twelve months, months below 2 none.
    int64_t DayOfYear(int64_t d, int64_t m) const;

    // The grid of the glacierised share of each cell: "GlacierizedCells"
    // when the glacier model supplies it, else "ice_firn"; null without
    // glaciers.
    double** GlacierFractionGrid();
    // True when the glacier model's grids "GlacierizedCells" or
    // "GlacierCodes" exist (parts that cannot run beside glaciers ask this).
    bool GlacierGridsExist();

    // ---- members ----
    int32_t tracerCount = 0;
    tracer_info_table tracerInfo = nullptr;       // non-owning
    tracerrecord* tracerRecords = nullptr;        // owned [1..tracerCount]
    int32_t controlSwitch = 0;
    int32_t readInitialStates = 0;
    int32_t method = 0;
    volatile int32_t fpeFlag = 0;                 // 0 none, 1 signalled, 2 reported
    double timeStepMinutes = 0;
    double stepsPerDay = 0;
    int32_t subStepCount = 1;
    // solar scratch of the derived classes
    double sunAzimuth = 0, sunElevation = 0, sunZenith = 0;
    double solarScratch[4] = {0, 0, 0, 0};
    int32_t solarScratchFlag = 0;
    double latitude = 0, longitude = 0, referenceMeridian = 0;
    double daylightFraction = 0, nightFraction = 0, nightBeforeSunrise = 0,
           nightAfterSunset = 0;
    int32_t nightFlag = 0;
    double sunriseHour = 0, sunsetHour = 0;
    double pi = 0;
    double degreesPerRadian = 0;
    double equationOfTimeTable[14] = {0};
    double** zoneGridData = nullptr;              // non-owning, memory grid 1
    double timeShift = 0;

protected:
    // Closes the control file after its section was read; when closing fails
    // the message is reported and the set-up ends with code 11.
    void CloseControlFileOrThrow(const std::string& failureMessage);
    // A derived set-up that failed with code: closes the control file and
    // returns the code for the constructor's error argument.
    int32_t AbandonSetUp(int32_t code);

private:
    // Closes the control file when the constructor fails (the object is never
    // handed out; the base releases its buffers).
    void CloseControlFileAfterFailure();
    // tan(latitude) x tan(declination): above 1 the sun never sets, below -1 it
    // never rises.
    double SunsetTestValue(int64_t dayOfMonth, int64_t monthOfYear, double lat);
};
