#pragma once
// A soil column with heat transport: the column fixture's soil with dry
// thermal values and freezing tables, a temperature profile, and helpers
// for heat steps on their own and for the heat stored in the column.
#include <memory>
#include <string>
#include <vector>

#include "columnfixture.h"
#include "soil/columnheat.h"
#include "soil/heatkernels.h"

namespace columntest {

// Eight layers in three horizons of different thickness (0.1, 0.2, 0.3 m)
// but the same material, so a column of uniform water content conducts
// heat alike everywhere.
// alpha and Par_n set the retention curve and with it the freezing curve.
inline std::string UniformEntry(const std::string& dry = "0.58 0.58 0.58",
                                const std::string& alpha = "2", const std::string& parN = "1.5") {
    return "1 uniform method = MultipleHorizons; {\n"
           "  layers = 2 3 3; thickness = 0.1 0.2 0.3; ksat = 1e-6 1e-6 1e-6;\n"
           "  theta_sat = 0.4 0.4 0.4; theta_res = 0.05 0.05 0.05;\n"
           "  alpha = " + alpha + " " + alpha + " " + alpha + "; Par_n = " + parN + " " + parN + " " +
           parN + "; maxratio = 1000;\n"
           "  DryHeatCapacity = 800 800 800; DryDensity = 1500 1500 1500;\n"
           "  DryThermalConduct = " + dry + ";\n"
           "}\n";
}

// Factor between frost and the freezing curve's suction (the default).
constexpr double kFreezeFactor = 1.22;

class HeatFixture : public ColumnFixture {
protected:
    // Loads the soil, builds its freezing tables and its conductivity table
    // and switches heat transport on with the given method.
    void LoadHeat(const std::string& entry = UniformEntry(), int method = 11) {
        Load(entry);
        for (int k = 1; k <= n; ++k) table[1].BuildFreezingTables(k, kFreezeFactor);
        conductivity.Fill(table, 1, set.heat.lam_water, set.heat.lam_dry);
        set.heat.on = true;
        set.heat.method = method;
        set.heat.conductivity = &conductivity;
        temperature.assign(n + 1, 0.0);
        st.temperature = temperature.data();
        place.soil_index = 1;
        column->Bind(*soil, set, in, st);
        column->heat.dry_pow = conductivity.Dry(1);
        column->heat.wet_pow = conductivity.Wet(1);
    }

    void Uniform(double T, double wetness) {
        for (int k = 1; k <= n; ++k) {
            temperature[k] = T;
            theta[k] = wetness;
        }
        temperature[0] = T;
    }

    // Depth of the middle of layer k below the surface.
    double CentreDepth(int k) const { return elevation[0] - Middle(k); }
    double Depth() const { return elevation[0] - elevation[n]; }

    // `count` heat steps of `step` seconds on their own (the water stays).
    void HeatSteps(int count, double step) {
        for (int i = 0; i < count; ++i) HeatStep(*column, step);
    }

    // Heat stored in the column relative to 0 degrees C with all water
    // liquid, J/m2: sensible heat of matrix, water and ice along the path
    // from 0 degrees, minus the latent heat of the ice.
    double StoredHeat() const {
        std::vector<double> fl(n + 1, 1.0);
        soil->LiquidWaterFraction(fl.data(), temperature.data(), theta.data());
        double H = 0;
        for (int k = 1; k <= n; ++k) {
            const double dz = soil->thickness[k];
            const double dry = soil->DryDensity[k] * soil->DryHeatCapacity[k];
            const double T = temperature[k];
            // water counts with its liquid and ice shares at the temperature
            const double water = theta[k] * set.heat.rho_water *
                                 (fl[k] * set.heat.c_water + (1 - fl[k]) * set.heat.c_ice0);
            const double freezable = std::max(0.0, theta[k] - soil->theta_res[k]);
            H += dz * ((dry + water) * T -
                       set.heat.latent_heat * set.heat.rho_water * freezable * (1 - fl[k]));
        }
        return H;
    }

    ConductivityTable conductivity;
    std::vector<double> temperature;
};

}  // namespace columntest
