#pragma once
// A soil column on its own: a soil type read from a small soil table, the
// column's stacks as plain arrays, and helpers for the start profile and the
// water stored in the column.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "soil/soilcolumn.h"
#include "tables/soiltab.h"

namespace columntest {

// Eight layers in three horizons (0.1, 0.2 and 0.3 m thick), conductivities
// falling with depth, macropores above 5 mm/h of input.
inline std::string LoamEntry(const std::string& extra = "",
                             const std::string& ksat = "2e-5 1e-5 5e-6") {
    return "1 loam method = MultipleHorizons; {\n"
           "  layers = 2 3 3; thickness = 0.1 0.2 0.3; ksat = " + ksat + ";\n"
           "  theta_sat = 0.45 0.42 0.40; theta_res = 0.05 0.06 0.07;\n"
           "  alpha = 2 1.5 1; Par_n = 1.5 1.4 1.3; maxratio = 1000;\n"
           "  PMacroThresh = 5; MacroCapacity = 20; MacroDepth = 0.5; CapacityRedu = 0.8;\n"
           "  EvapMaxDepth = 0.15;\n" +
           extra + "\n}\n";
}

class ColumnFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/flumo_column_XXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
        diag = std::make_unique<cDiagStream>(dir + "/diag.xml", 4);
        diag->SetConsole(&console);
    }
    void TearDown() override {
        FreeSoilTable(table);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // Reads the soil table and sizes the column for L land-use layers.
    void Load(const std::string& entry = LoamEntry(), int landuseLayers = 1) {
        FreeSoilTable(table);
        const std::string path = dir + "/soil.txt";
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(("1\n" + entry).c_str(), f);
        std::fclose(f);
        f = std::fopen(path.c_str(), "r");
        table = ReadSoilTableBody(diag.get(), f, 2);
        std::fclose(f);
        soil = &table[1];
        n = soil->layer_count;
        L = landuseLayers;
        theta.assign(n + 1, 0.0);
        flux.assign(n + 1, 0.0);
        head.assign(n + 1, 0.0);
        elevation.assign(n + 1, 0.0);
        elevation[0] = surface;
        for (int k = 1; k <= n; ++k) elevation[k] = elevation[k - 1] - soil->thickness[k];
        st.theta = theta.data();
        st.flux = flux.data();
        st.head = head.data();
        st.elevation = elevation.data();
        in.landuse.assign(L + 1, ColumnLanduse());
        column = std::make_unique<SoilColumn>(n, L);
        column->Bind(*soil, set, in, st);
    }

    double Middle(int k) const { return (elevation[k - 1] + elevation[k]) / 2; }

    // The start profile of the set-up: layers 1..k in equilibrium with a
    // water table in the middle of layer k + 1, the layers below saturated;
    // heads from the retention curve; the table on top of layer k + 1.
    void StartProfile(int k) {
        theta[0] = soil->theta_sat[1];
        for (int j = 1; j <= n; ++j)
            theta[j] = j <= k ? soil->ThetaFromSuction(j, Middle(j) - Middle(k + 1))
                              : soil->theta_sat[j];
        head[0] = elevation[0];
        for (int j = 1; j <= n; ++j) head[j] = Middle(j) - soil->SuctionFromTheta(j, theta[j]);
        st.groundwater_level = GroundwaterLevelFromScan(k + 1, n);
        st.groundwater_distance = elevation[k] - elevation[0];
        st.theta_in_gwlevel = theta[k];
    }

    // The forced column of the long-run balance tests: the loam with two
    // land-use layers, hourly steps of two sub-steps, the start profile with
    // the table below layer 5, a pond, interflow, drains, base flow and
    // snow runoff.
    void LoadForcedColumn() {
        Load(LoamEntry(), 2);
        set.dt_minutes = 60;
        set.substeps = 2;
        set.min_step_seconds = 120;
        set.cell_size = 100;
        StartProfile(5);
        in.max_ponding = 4;
        in.Q0 = 0.05;
        in.kelsqlat = 1.0;
        in.flussdichte = 0.5;
        in.tangens_beta = 0.2;
        in.drainage_level = 3;
        in.drain_spacing = 20;
        in.snow_runoff_share = 0.3;
        for (int l = 1; l <= 2; ++l) {
            in.landuse[l].valid = true;
            in.landuse[l].root_depth = 0.3 * l;
            in.landuse[l].coverage = 0.6;
            in.landuse[l].RootDist = 1;
            in.landuse[l].HReduDry = 20;
            in.landuse[l].TReduWet = 0.9;
        }
    }
    // The forcing of sub-step s of the forced column: storms of up to
    // 30 mm/h every two days with dry days between, snow runoff now and then,
    // and transpiration and soil evaporation unless withEvaporation is false.
    void ForcedWeather(int s, bool withEvaporation = true) {
        const int hour = s / 2;
        in.input = (hour % 48 < 6) ? 5.0 * (hour % 6 + 1) : 0.0;
        in.snow_solid = (hour % 200 < 20) ? 50 : 0;
        in.potential_evaporation = withEvaporation ? 0.1 : 0.0;
        in.landuse[1].pot_transpiration = withEvaporation ? 0.15 : 0.0;
        in.landuse[2].pot_transpiration = withEvaporation ? 0.1 : 0.0;
    }

    // Water in the soil and the pond, mm.
    double StorageMm() const {
        double s = 0;
        for (int k = 1; k <= n; ++k) s += theta[k] * soil->thickness[k] * 1000;
        return s + st.ponding_storage;
    }

    int Substep(ColumnOutputs& out) { return RunColumnSubstep(*column, place, out); }

    std::string dir;
    std::ostringstream console;
    std::unique_ptr<cDiagStream> diag;
    soil_class* table = nullptr;
    const soil_class* soil = nullptr;
    int n = 0, L = 1;
    double surface = 500;
    std::vector<double> theta, flux, head, elevation;
    ColumnSettings set;
    ColumnForcing in;
    ColumnState st;
    ColumnPlace place;
    std::unique_ptr<SoilColumn> column;
};

}  // namespace columntest
