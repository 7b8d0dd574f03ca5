#pragma once
// Fixture of the groundwater-flow tests: the host of the soil parts with the
// grids the groundwater model binds (as the soil model and set-up would leave
// them), a soil table whose depth gives layer 1 its thickness, the section
// "[groundwater_flow]" assembled from fields, and the construction of the
// part as the application does it.
//
// Geometry of the default aquifer: surface at 100 m, the soil model's
// groundwater table 1 m below it (layer 1 head 99 m), layer 1 10 m thick (the
// soil depth: 4 layers of 2.5 m), so layer 2 reaches from 90 m down to 80 m.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/submodel_fixture.h"
#include "hostfixture.h"
#include "soil/gwflow.h"

namespace gwtest {

constexpr double ND = -9999;
using testutil::CodeOf;

// The section "[groundwater_flow]" with a field per entry.
struct GwSection {
    int switchValue = 1;
    int stepMinutes = 1440;
    int maxiter = 500;
    std::string maxerror = "1e-10";
    std::string alpha = "1";
    std::string sor = "0";            // automatic factor
    int gridRead = 0;
    int layers = 2;
    std::string control = "0 0";
    std::string pointFile = "gwpoint.txt";
    std::string pondLine = "";        // "" no flag line, else the line's text
    int headCode = 0, flowCode = 0, balanceCode = 0;

    std::string Text() const {
        std::ostringstream s;
        s << switchValue << "\n" << stepMinutes << "\n1\n" << maxiter << "\n" << maxerror << "\n"
          << alpha << "\n" << sor << "\n" << gridRead << "\n" << layers << "\n" << control
          << "\n" << pointFile << "\n";
        if (!pondLine.empty()) s << pondLine << "\n";
        for (int n = 1; n <= layers; n++)
            s << "head" << n << ".asc\n" << headCode << "\nflowx" << n << ".asc\n" << flowCode
              << "\nflowy" << n << ".asc\n" << flowCode << "\nbal" << n << ".asc\n"
              << balanceCode << "\n";
        return s.str();
    }
};

class GwTest : public hosttest::HostGridTest {
protected:
    void SetUp() override {
        HostGridTest::SetUp();
        zoneRecords[0] = zonerecord{1, 1, 0, 1, 0};
        zoneRecords[1] = zonerecord{1, 1, 1, 1, 0};
        indexOfCode[0] = 0;
        indexOfCode[1] = 1;
    }

    void TearDown() override {
        Release();
        HostGridTest::TearDown();
    }

    // Tears the part down as the application does.
    void Release() {
        if (!part) return;
        part->ClearTracers();
        part->DeleteModule();
        delete part;
        part = nullptr;
    }

    // The grids of the default aquifer: every layer 10 m thick with the given
    // conductivity and storage coefficient, no fixed heads or flows, no leakage.
    void AddStandardGrids(int layers) {
        AddGrid("zone_grid", {1}, 1);
        AddGrid("[elevation_model]", {100}, 2);
        AddGrid("groundwater_recharge", {0});
        AddGrid("groundwater_distance", {-1});
        AddGrid("soil_types", {1});
        AddGrid("baseflow", {0});
        for (int n = 1; n <= layers; n++) {
            const std::string k = std::to_string(n);
            AddGrid("aquifer_thickness_" + k, {10});
            AddGrid("gw_k_x_" + k, {conductivity});
            AddGrid("gw_k_y_" + k, {conductivity});
            AddGrid("gw_storage_coeff_" + k, {storage});
            AddGrid("gw_boundary_fix_h_" + k, {ND});
            AddGrid("gw_boundary_fix_q_" + k, {ND});
            if (n < layers) AddGrid("gw_kolmation_" + k, {leakage});
        }
    }

    // Builds the part; returns its error code.
    int Build() {
        const std::string control =
            WriteControl("gw.ctl", "[groundwater_flow]\n" + section.Text() + extraText);
        LoadSoil("1\n1 deep method = MultipleHorizons; {\n  layers = 4; thickness = 2.5; "
                 "ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05;\n  alpha = 2; "
                 "Par_n = 2;\n}\n");
        if (table[1].name == nullptr) AddStandardGrids(section.layers);
        int32_t error = 0;
        part = new gwflowclass(error, diag.get(), registry, kStatRegistryCount, "groundwater_flow",
                               50, 8, 15, 0, 0, 0, cellSize, ND, control.c_str(), reportHours, 0,
                               nullptr,
                               table, indexOfCode, zoneRecords,
                               validColumns.empty() ? nullptr : validColumns.data(), 1, 1, cols,
                               rows, 1,
                               rows, 24, 1, 1, 2020, 0, nullptr, soil, nullptr, nullptr, true,
                               false, nullptr, outputDir.c_str(), nullptr, nullptr, nullptr, 0,
                               nullptr, subSteps);
        // as the application's wiring: a start without the soil's saved state
        if (error == 0) part->StartExchange(false);
        if (error == 0) part->SetInitialized(1);
        return error;
    }

    // Runs whole time steps of subSteps sub-steps each.
    void RunSteps(int steps) {
        for (int i = 0; i < steps; i++) {
            part->BeginStep(0, 1 + i % 28, 1, 2020);
            for (int s = 0; s < subSteps; s++) part->RunTimeStep(0, 1 + i % 28, 1, 2020);
            part->EndStep(0, 1 + i % 28, 1, 2020);
        }
    }

    double cellSize = 10;
    double conductivity = 1e-4, storage = 0.1, leakage = 0;
    zonerecord zoneRecords[2];
    int32_t indexOfCode[2];
    GwSection section;
    std::string extraText;
    std::vector<columnrange> validColumns;   // [0..rows]; empty: every column valid
    gwflowclass* part = nullptr;
    int32_t subSteps = 1;
    int32_t reportHours = 0;   // progress lines off
};

}  // namespace gwtest
