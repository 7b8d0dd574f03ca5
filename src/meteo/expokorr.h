#pragma once
// expokorrklasse: correction of radiation and temperature for slope, aspect
// and shadow (section "[radiation_correction]").
//
// Every computed step it sums the clear-sky direct radiation of a number of
// sub-intervals on every sloped (and, for methods 1 and 2, possibly shaded)
// cell and on a horizontal surface, and publishes their ratio as
// "radiation_correction"; methods 2 and 4 also shift the temperature by the
// logarithm of that ratio into "corr_temperature".  "temperature_night", a
// copy of the temperature for steps longer than half a day, is kept whatever
// the switch, because evapotranspiration and snow read it by name.
#include <cstdint>

#include "frame/partargs.h"
#include "frame/teilmod.h"

// Methods of the correction.
constexpr int32_t kExpoShadow = 1;
constexpr int32_t kExpoShadowTemperature = 2;
constexpr int32_t kExpoNoShadow = 3;
constexpr int32_t kExpoNoShadowTemperature = 4;

// Dark share v of the sub-interval [a, b] (hours) of a day with sunrise and
// sunset (hours, any value; taken modulo 24): the night before sunrise and
// after sunset over the interval's length, less 1 when above 1.
// beforeSunrise receives the night before sunrise (D1).
double SubIntervalDarkShare(double a, double b, double sunrise, double sunset,
                            double& beforeSunrise);

class expokorrklasse : public teilmodellklasse {
public:
    expokorrklasse(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL);

    void DeleteModule() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    // The "radiation_correction" grid when the switch is 1; else null.
    double** GetCorrectionGrid();

    // ---- values of the section, in reading order ----
    int32_t correctionMethod = kExpoShadowTemperature;
    char tkorrGridName[kPathBufferSize] = "";
    int32_t tkorrWriteCode = 0;
    double tkorrScale = 0.0;
    char exkorrGridName[kPathBufferSize] = "";
    int32_t exkorrWriteCode = 0;
    char shapeGridName[kPathBufferSize] = "";
    int32_t shapeWriteCode = 0;
    int32_t stepInterval = 1;
    int32_t splitCount = 1;

    // ---- working fields ----
    int32_t stepCounter = 0;
    double** correctionGrid = nullptr;  // owned, "radiation_correction"
    double** shadowGrid = nullptr;      // owned, "Shadow"
    double** ieffMaxGrid = nullptr;     // owned, "Ieff_max"
    double** corrTempGrid = nullptr;    // owned, "corr_temperature"
    double** nightTempGrid = nullptr;   // owned, "temperature_night"
    int32_t correctionIndex = 0, shadowIndex = 0, ieffMaxIndex = 0, corrTempIndex = 0,
            nightTempIndex = 0;
    double** demGrid = nullptr;              // borrowed, "[elevation_model]"
    double** aspectGrid = nullptr;           // borrowed, degrees clockwise from north
    double** slopeGrid = nullptr;            // borrowed, degrees
    double** sunshineGrid = nullptr;         // borrowed, relative; may be missing
    double** baseTemperatureGrid = nullptr;  // borrowed; may be missing
    double** hruGrid = nullptr;              // borrowed, with response units only
    double** masterHruGrid = nullptr;        // borrowed, with response units only
    int32_t shadowFirstRow = 0, shadowLastRow = 0;
    double horizontalSum = 0.0;
    double subStepRadiation = 0.0;

private:
    void ReadSection();
    void FindGrids();
    void RegisterGrids();
    // The first record 1..999 without a name; none ends the run with code 12.
    int32_t FreeRecord();
    // A grid over rows first..last, nodata outside the zones and 0 inside,
    // registered in a free record.
    void NewRegisteredGrid(double**& grid, int32_t& index, const char* gridName, const char* path,
                           int32_t writecode, int32_t first, int32_t last);
    bool IsActive(int32_t row, int32_t col) const;
    bool UsesResponseUnits() const { return masterHruGrid != nullptr; }
    bool CorrectsTemperature() const {
        return correctionMethod == kExpoShadowTemperature ||
               correctionMethod == kExpoNoShadowTemperature;
    }
    bool CastsShadow() const {
        return correctionMethod == kExpoShadow || correctionMethod == kExpoShadowTemperature;
    }
    // Steps of the computation.
    void ResetGrids();
    void AddSubInterval(double azimuth, double zenith, double cosZenith, bool night);
    void FinishCorrection();

    bool deleted = false;
};
