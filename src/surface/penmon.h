#pragma once
// The Penman-Monteith layer model: potential transpiration, potential
// interception evaporation and potential soil evaporation of one vegetation
// layer of one cell for one part of the time step (night or day).
//
// The layers of a cell are computed from the top down.  Radiation is shared
// out downwards: a layer absorbs vcf (1 - exp(-k_extinct LAI)) of what
// reaches it; the rest passes to the next layer and finally to the ground.
// The aerodynamic resistance of the top layer follows the logarithmic wind
// profile; a lower layer adds LAI_scale times the leaf area above it.
//
// Units: water in mm per part of the step, radiation in Wh/m^2, temperature
// in degrees C, vapour pressure and air pressure in hPa, resistances in s/m,
// wind in m/s, roughness length in m.

// Values passed down from layer to layer of one cell; all start at 0.
struct PenmanMonteithRunning {
    double raTop = 0;       // aerodynamic resistance of the top layer
    double restNight = 0;   // radiation energy (mm) left by the layers above, night part
    double restDay = 0;     // the same for the day part
};

// Everything the layer model needs of one layer, cell and part.
struct PenmanMonteithInput {
    bool dayPart = true;        // false: the night part
    bool top = true;            // the top layer of the cell (the first one present)
    bool lowest = true;         // the lowest layer of the cell
    bool openWater = false;     // the lowest layer is open water (lake)
    double T = 0;               // temperature of the part
    double fraction = 1;        // share of the step the part covers
    double S = 0;               // relative sunshine duration
    double RSnet = 0;           // net short-wave radiation of the step (Wh/m^2)
    bool netRadiationGiven = false;
    double RN = 0;              // net radiation of the step (Wh/m^2) when given
    double P = 0;               // air pressure
    double e = 0;               // vapour pressure
    double lai = 0, vcf = 0;    // leaf area index, vegetation cover fraction
    double rsc = 0;             // canopy resistance
    double rsi = 0;             // interception resistance
    double rse = 0;             // soil evaporation resistance
    double z0 = 0;              // roughness length
    double u = 0;               // wind speed
    double kExtinct = 0.3;      // light extinction of the cell's multilayer entry
    double laiScale = 10;       // leaf-area scaling of the aerodynamic resistance
    double laiAbove = 0;        // sum of the leaf area of the layers above
    double c0 = 0;              // diffuse share of the global radiation
    double stepMinutes = 1440;  // length of the time step
};

struct PenmanMonteithResult {
    double transpiration = 0;
    double interception = 0;
    double soilEvaporation = 0;
};

// Saturation vapour pressure over water (hPa) at T degrees C.
double SaturationVaporPressureOverWater(double T);

// Aerodynamic resistance of the top layer: 25 / (1 + 0.54 u) above 2 m
// roughness, else 4.72 ln(20 / z0)^2 / (1 + 0.54 u).
double TopLayerAerodynamicResistance(double z0, double u);

// Surface resistance of a layer for a part of the step.
double SurfaceResistance(double lai, double vcf, double rsc, bool dayPart, bool openWater);

// The layer model; updates the running values for the next layer.
PenmanMonteithResult PenmanMonteithLayer(const PenmanMonteithInput& in,
                                         PenmanMonteithRunning& running);
