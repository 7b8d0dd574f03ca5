#pragma once
// The six kernels of one heat step of one soil column: thermal conductivity,
// latent heat, conductive heat fluxes, the explicit temperature change with
// its limiter, and the implicit solver (with heat carried by moving water
// for the advective methods).  They work on plain column arrays (layers
// 1..n, index 0 the surface where it has a meaning) and read the soil table
// only, so many columns run at once on different threads.
//
// Units: temperatures degrees C, thicknesses m, times s, conductivities
// W/(m K), heat capacities J/(m3 K), heat fluxes W/m2 (positive upward:
// F[0] across the surface, F[k] across the bottom of layer k).
#include <vector>

class soil_class;

// Conductivity of air in the pores, W/(m K).
constexpr double kAirConductivity = 0.0262;
// Volumetric heat capacity of the water that moves heat (advection), J/(m3 K).
constexpr double kWaterHeatCapacity = 4187000;
// Heat methods: explicit up to this one, implicit above it.
constexpr int kLastExplicitHeatMethod = 10;
// Implicit with heat carried by water from this method on.
constexpr int kFirstAdvectiveHeatMethod = 12;

// The two powers of the nearly saturated conductivity of every soil type and
// layer: dry^(1 - theta_s) and water^theta_s.  Filled once at set-up, before
// the columns run, and only read afterwards, so no thread ever writes it.
class ConductivityTable {
public:
    // table: soil table entries 0..entries (entry 0 the header); lamDry for
    // entries without dry conductivities.
    void Fill(const soil_class* table, int entries, double lamWater, double lamDry);
    bool Filled(int soilIndex) const {
        return soilIndex >= 0 && soilIndex < static_cast<int>(dry_.size()) &&
               !dry_[soilIndex].empty();
    }
    const double* Dry(int soilIndex) const { return dry_[soilIndex].data(); }
    const double* Wet(int soilIndex) const { return wet_[soilIndex].data(); }

private:
    std::vector<std::vector<double>> dry_, wet_;
};

// Thermal conductivity of layers 1..n from the liquid fraction fl and the
// water content theta.  dryPow/wetPow: the soil's rows of the conductivity
// table; null computes the powers on the spot.  lamDry stands in for the dry
// conductivity of a soil entry without that row (the single-line format).
void ThermalConductivity(double* lambda, const soil_class& soil, const double* dryPow,
                         const double* wetPow, const double* fl, const double* theta,
                         double lamWater, double lamIce, double lamDry, int n);

// Dry conductivity of layer k: the soil's own, or lamDry where it has none.
double DryConductivity(const soil_class& soil, int k, double lamDry);

// Turns the liquid-water derivative D into the latent-heat capacity of the
// freezable water (theta above theta_r): D = L rho (theta - theta_r) D.
void LatentHeat(const double* theta, const double* thetaRes, double* D, double latentHeat,
                double rhoWater, int n);

// Conductive fluxes between the layer centres, the air half a layer above
// layer 1 (air temperature times the n-factor) and Tlow half a layer below n.
void HeatFluxes(double* F, const double* lambda, const double* dz, const double* T, double Tlow,
                double Tair, double nf, int n);

// dT[k] = step / (dz C) (F[k] - F[k-1]); the step is taken in whole seconds.
void TemperatureChange(double* dT, const double* F, const double* dz, const double* C,
                       double step, int n);

// T += dT from layer n up to 1; with the limiter on no layer passes the
// neighbour (reference temperatures R, Tair above layer 1, Tlow below n) that
// the direction of the fluxes names.
void ApplyTemperatureChange(double* T, const double* R, const double* dT, const double* F,
                            bool limiter, double Tlow, double Tair, int n);

// What the implicit solver needs besides the layer arrays.
struct ImplicitHeatInputs {
    double step = 0;            // s
    double nf = 1;              // n-factor of the surface temperature
    double air = 0;             // air temperature
    double lower = 0;           // T_Lower_Boundary_Condition
    bool flux_mode = false;     // "HeatFlux_Lower_Boundary_Condition" exists
    double lower_flux = 0;      // its value, W/m2
    bool advection = false;     // heat methods 12 and above
    bool snow = false;          // solid snow lies on the cell: water enters at 0 degrees
    const double* source = nullptr;  // m[k]: water entering layer k (macropores), m/s, >= 0
    const double* water = nullptr;   // w[k]: water flux across the bottom of layer k, 0..n
};

// Builds and solves the tridiagonal system of one implicit heat step; the
// new temperatures go to Tnew[1..n].  a, b, c, d: work arrays of n + 1.
void SolveHeatImplicit(const double* lambda, const double* C, const double* dz, const double* T,
                       const ImplicitHeatInputs& in, double* a, double* b, double* c, double* d,
                       double* Tnew, int n);
