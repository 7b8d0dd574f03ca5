#pragma once
// Fixture of the groundwater-flow tests: a small model in a private working
// directory, a memory-grid table holding the grids the groundwater model binds
// (as the soil model and set-up would leave them), a soil table whose depth
// gives layer 1 its thickness, the section "[groundwater_flow]" assembled from
// fields, and the construction of the part as the application does it.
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

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "frame/submodel_fixture.h"
#include "frame/zonestat.h"
#include "soil/gwflow.h"
#include "tables/soiltab.h"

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

class GwTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        diag.reset(new cDiagStream(dir.File("diag.xml"), 4));
        diag->SetConsole(&console);
        host.reset(new modelobject(diag.get(), "", 0, false, false, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, 0, nullptr));
        host->SetName("host");
        host->nodata = ND;
        table = AllocateMemoryGridTable();
        host->memoryGrids = table;
        registry = AllocateStatRegistry(kStatRegistryCount);
        zoneRecords[0] = zonerecord{1, 1, 0, 1, 0};
        zoneRecords[1] = zonerecord{1, 1, 1, 1, 0};
        indexOfCode[0] = 0;
        indexOfCode[1] = 1;
    }

    void TearDown() override {
        Release();
        for (int i = 1; i < kMemoryGridFull; i++) {
            if (table[i].name || table[i].path) {
                for (double** m : hostGrids)
                    if (m == table[i].data) table[i].data = nullptr;
                host->ReleaseGrid(i);
            }
        }
        for (double** m : hostGrids) host->free_matrix(m, 1, rows, 1, cols, rows);
        FreeMemoryGridTable(table);
        FreeStatRegistry(registry);
        FreeSoilTable(soil);
        host->DeleteModule();
        host.reset();
        diag.reset();
        ASSERT_EQ(chdir(oldDir.c_str()), 0);
    }

    // Tears the part down as the application does.
    void Release() {
        if (!part) return;
        part->ClearTracers();
        part->DeleteModule();
        delete part;
        part = nullptr;
    }

    // Registers a grid of one value (or rows * cols values) under name.
    double** AddGrid(const std::string& name, const std::vector<double>& values, int record = 0) {
        double** m = host->matrix(1, rows, 1, cols, rows);
        hostGrids.push_back(m);
        for (int r = 1; r <= rows; r++)
            for (int c = 1; c <= cols; c++)
                m[r][c] = values.size() == 1 ? values[0] : values[(r - 1) * cols + (c - 1)];
        if (record == 0)
            for (record = 1; table[record].name; record++) {
            }
        host->RegisterGrid(record, name.c_str(), m, nullptr, 0, name.c_str(), 0, 1, rows);
        return m;
    }
    double** Grid(const std::string& name) const {
        for (int i = 1; i < kMemoryGridFull; i++)
            if (table[i].name && name == table[i].name) return table[i].data;
        return nullptr;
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
        const std::string control = dir.File("gw.ctl");
        FILE* f = std::fopen(control.c_str(), "w");
        std::fputs(("[groundwater_flow]\n" + section.Text() + extraText).c_str(), f);
        std::fclose(f);
        if (!soil) {
            const std::string soilFile = dir.File("soil.txt");
            FILE* s = std::fopen(soilFile.c_str(), "w");
            std::fputs("1\n1 deep method = MultipleHorizons; {\n  layers = 4; thickness = 2.5; "
                       "ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05;\n  alpha = 2; "
                       "Par_n = 2;\n}\n",
                       s);
            std::fclose(s);
            FILE* in = std::fopen(soilFile.c_str(), "r");
            soil = ReadSoilTableBody(diag.get(), in, 2);
            std::fclose(in);
        }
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

    bool Says(const std::string& text) const {
        return console.str().find(text) != std::string::npos;
    }

    int rows = 3, cols = 3;
    double cellSize = 10;
    double conductivity = 1e-4, storage = 0.1, leakage = 0;
    frametest::TempDir dir;
    std::string outputDir = dir.path() + "/";
    std::string oldDir;
    std::ostringstream console;
    std::unique_ptr<cDiagStream> diag;
    std::unique_ptr<modelobject> host;
    memorygrid* table = nullptr;
    statregistryrecord* registry = nullptr;
    std::vector<double**> hostGrids;
    soil_class* soil = nullptr;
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
