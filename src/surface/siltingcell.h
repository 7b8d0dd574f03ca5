#pragma once
// The formulas of the silting-up model for one cell: the grain-size index of
// the soil, the time since the last soil tillage, the kinetic energy of rain,
// the infiltration capacity of the silted surface by the fixed formula, and
// the split of the water reaching the surface into infiltrating water and
// direct runoff.  They have no state; the model object feeds them the
// values of its grids and tables.
#include <cstdint>

class soil_class;

// Parameters A to H of the fixed formula (defaults of method 1).
struct SiltingParameters {
    double A = 65.0;     // infiltration capacity of the freshly tilled surface (I_0), mm/h
    double B = 12.2;     // I_inf: factor
    double C = 0.52;     // I_inf: exponent of the grain-size index
    double D = -0.64;    // I_inf: exponent of the sand percentage
    double E = 0.013;    // C_v: factor
    double F = -1.03;    // C_v: exponent of the sand percentage
    double G = 0.7;      // C_v: exponent of the grain-size index
    double H = -0.19;    // C_v: exponent of the time since tillage
};

// Rain intensities (mm/h): up to kNoRainIntensity the step counts as dry;
// from kHeavyRainIntensity on the energy per mm no longer grows.
constexpr double kNoRainIntensity = 0.05;
constexpr double kHeavyRainIntensity = 76.2;
// Kinetic energy per mm of rain: slope and intercept of the log10 law and
// the value of heavy rain.
constexpr double kEnergyLogSlope = 8.73;
constexpr double kEnergyIntercept = 11.89;
constexpr double kHeavyRainEnergy = 28.33;
// Time since tillage on the tillage day itself (and never less), days.
constexpr double kTillageDayTime = 0.3;
// Tillage day list of a land use without tillage days (entry 0 is -9999).
constexpr double kNoTillageMarker = -9997.0;
// Least sand percentage the power laws are evaluated with: a soil without
// sand would make the negative powers infinite.
constexpr double kMinSandPercent = 0.01;

// Grain-size index K of a soil from its fractions of clay, silt, sand and
// the four stone classes.
double GrainSizeIndex(const soil_class& soil);

// Time since the last tillage day (TSBB) on day of year doy.  days[1..count]
// are the tillage days in ascending order, days[0] the last of them minus
// 366 (or -9999 when the land use has none): then 0.
double TimeSinceTillage(const int32_t* days, int32_t count, int64_t doy);

// Kinetic energy per mm of rain (W) at rain intensity p (mm/h).
double RainEnergyPerMm(double p);

// Sand percentage used in the power laws: 100 x sand, at least kMinSandPercent.
double SandPercent(double sand);

// Infiltration capacity of a fully silted surface (Y), mm/h.
double SiltedCapacity(const SiltingParameters& par, double k, double sand);

// Silting disposition (SDISP); 0 when the soil was not tilled (tsbb <= 0).
double SiltingDisposition(const SiltingParameters& par, double k, double sand, double tsbb);

// Water the surface takes up in a step of stepMinutes (V, mm) from the
// capacity x at the start and y when fully silted, the disposition and the
// accumulated energy.
double InfiltrationCapacity(double x, double y, double sdisp, double ekin, double stepMinutes);

// The water of one cell after the split: what infiltrates and what runs off
// directly.
struct SiltingSplit {
    double infiltrating = 0;   // stays in the water-input grid, mm
    double directRunoff = 0;   // QDSU, mm
};

// Splits the water reaching the surface (the step's water plus the surface
// storage) once: what exceeds the capacity v runs off directly when the land
// use is tilled; everything infiltrates otherwise.
SiltingSplit SplitSurfaceWater(double water, double surfaceStorage, double v, bool tilled);

// Tracer mass carried off by the direct runoff: the share runoff / total of
// the stored mass, at most runoff x maxConc.  0 when there is no water.
double RunoffTracerMass(double storedMass, double runoff, double total, double maxConc);
