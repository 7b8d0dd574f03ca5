#pragma once
// Fixture of the soil model's set-up tests: the host of the soil parts (a
// 3 x 3 model) with the grids the soil model binds, a soil table read from
// text, the control-file sections of the soil model assembled from fields,
// and the construction of the part as the application does it.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/submodel_fixture.h"
#include "frame/tracerlist.h"
#include "frame/tracerops.h"
#include "hostfixture.h"
#include "setup/hru.h"
#include "soil/unsatzon.h"
#include "tables/irrtable.h"

namespace soiltest {

constexpr double ND = -9999;
using Values = std::vector<double>;   // row by row, rows * cols values

using testutil::CodeOf;

using testutil::TracerList;

// The positional section "[unsatzon_model]" with a field per entry.
struct ModelSection {
    std::string head = "1\n1440\n";   // switch and time step
    int methode = 2;
    int interaction = 0, pond = 0, drainage = 0, clay = 0;
    std::string kSatClay = "1e-8";
    std::string iniGwLevel = "2";
    int statcode = 0;                 // statcode of every statistic entry
    std::string controlPoint = "0 0";
    std::string block = "1 2\n12 12\n24 24\n1 1\n100 100\n5 5\n0.5 0.5\n";
    int readgrid = 0;
    std::string storage = "storage.txt";
    std::string dynamicEntries = "30\nsubsteps.stat 0\nsubsteps.asc\n0\n";
    std::string stackCode = "0";      // writecode of the theta, hh, hgeo and q_down stacks

    std::string Text() const {
        std::ostringstream s;
        s << head << methode << "\n" << interaction << "\n" << pond << "\n" << drainage << "\n"
          << clay << "\n" << kSatClay << "\n" << iniGwLevel << "\n";
        const char* stats[] = {"qdrain", "gwstand", "gwn",   "sb1",   "sb2",   "root",
                               "infex",  "pond",    "qd",    "qi",    "qb",    "qg",
                               "gwin",   "gwex",    "macro", "infilt"};
        for (const char* st : stats) s << st << ".stat " << statcode << "\n";
        const char* grids[] = {"sb05", "sb1",   "wurz",  "theta.stk", "hh.stk",  "hgeo.stk",
                               "qu.stk", "gwst", "gwth", "gwn",       "gwlev",   "qdrain",
                               "satt",  "infex", "qd",   "qi",        "dgw",     "gwin",
                               "gwex",  "pond",  "upr",  "perc",      "macro",   "irrig"};
        for (int i = 0; i < 24; i++) {
            const bool stack = i >= 3 && i <= 6;
            s << grids[i] << (stack ? "" : ".asc") << "\n" << (stack ? stackCode : "0") << "\n";
        }
        s << controlPoint << "\nqbot.txt\ntheta.txt\nhhyd.txt\nother.txt\netr.txt\ninter.txt\n"
          << block << readgrid << "\n" << storage << "\n";
        if (methode == 3) s << dynamicEntries;
        return s.str();
    }
};

// Four layers of 0.2 m, van Genuchten alpha 2 1/m and n 2: the table points at
// 0.1, 0.3 and 3.45 m suction hold the formula's values exactly.
inline std::string SoilTableText(int layers = 4) {
    return "1\n1 loam method = MultipleHorizons; {\n  layers = " + std::to_string(layers) +
           "; thickness = 0.2; ksat = 1e-5; theta_sat = 0.45; theta_res = 0.05;\n"
           "  alpha = 2; Par_n = 2;\n}\n";
}

class SoilSetupTest : public hosttest::HostGridTest {
protected:
    void SetUp() override {
        HostGridTest::SetUp();
        host->nrows = rows;
        host->ncols = cols;
        host->firstRow = 1;
        host->lastRow = rows;
    }

    void TearDown() override {
        Release();
        delete[] irrigation;
        FreeHRUList(hrus, hruCount);
        HostGridTest::TearDown();
    }

    // Tears the part down as the application does.
    void Release() {
        if (!part) return;
        if (built) part->FinishRun(false);
        delete part;
        part = nullptr;
    }

    // The grids every soil model binds, with the zone grid in record 1 and
    // the elevation model in record 2.
    void AddStandardGrids() {
        AddGrid("zone_grid", zone, 1);
        AddGrid("[elevation_model]", dem, 2);
        AddGrid("zonegrid_soilmodel", zone);
        for (const char* g : {"landuse1", "vegetation_coverage_degree1", "leaf_area_index1",
                              "SurfaceCanopyResistance1", "SurfaceIntercepResistance1",
                              "RoughnessLength1", "pot_transpiration0", "pot_transpiration1",
                              "real_transpiration0", "real_transpiration1",
                              "SurfaceEvaporationResistance", "albedo", "potential_evaporation",
                              "real_evaporation", "precipitation"})
            AddGrid(g, {1});
        AddGrid("root_depth1", {rootDepth});
        AddGrid("slope_angle", {slopeDegrees});
        AddGrid("soil_types", {1});
    }

    std::string ControlText() const {
        std::string text = "[unsatzon_model]\n" + section.Text() + "\n";
        for (const auto& s : extraSections) text += "[" + s.first + "]\n" + s.second;
        return text;
    }

    // Builds the part; returns its error code.
    int Build() {
        const std::string control = WriteControl("soil.ctl", ControlText());
        LoadSoil(soilText);
        if (table[1].name == nullptr) AddStandardGrids();
        int32_t error = 0;
        part = new unsatzonmodellklasse(
            error, diag.get(), registry, kStatRegistryCount, "unsatzon_model", 50, 8, 15, 0, 0, 0,
            100, ND, control.c_str(), 0, 0, nullptr, table, nullptr, nullptr, nullptr, 0, 0, cols,
            rows, 1, rows, 24, 1, 1, 2020, 0, nullptr, soil, nullptr, irrigation, true, false,
            nullptr, outputDir.c_str(), nullptr, nullptr, nullptr, 0, hruCount > 1 ? hrus : nullptr,
            subSteps);
        built = true;
        return error;
    }

    // The value of a grid or stack level of the part at (row, column).
    double At(const std::string& name, int r, int c, int level = -1) const {
        const int i = Record(name);
        if (i) return level < 0 ? table[i].data[r][c] : table[i].stack[r][c][level];
        ADD_FAILURE() << "no grid " << name;
        return 0;
    }
    // A square grid of n x n cells for the thread-count tests: zone 2 on
    // every third cell, zone 1 elsewhere, elevations from 500 to 516 m.
    void WideGrid(int n) {
        rows = cols = n;
        zone.assign(static_cast<size_t>(rows * cols), 1);
        dem.assign(static_cast<size_t>(rows * cols), 500);
        for (int i = 0; i < rows * cols; i++) {
            if (i % 3 == 0) zone[static_cast<size_t>(i)] = 2;
            dem[static_cast<size_t>(i)] = 500 + i % 17;
        }
        host->nrows = rows;
        host->ncols = cols;
        host->lastRow = rows;
    }

    // Runs run() on one thread and on four; the values it returns must agree
    // to the last digit.
    template <class Run>
    void ExpectSameOnOneAndFourThreads(Run run) {
        omp_set_num_threads(1);
        const std::vector<double> one = run();
        omp_set_num_threads(4);
        const std::vector<double> four = run();
        omp_set_num_threads(1);
        ASSERT_EQ(one.size(), four.size());
        for (size_t i = 0; i < one.size(); i++) ASSERT_EQ(one[i], four[i]) << i;
    }

    double** Data(const std::string& name) const { return Grid(name); }
    bool HasGrid(const std::string& name) const { return Record(name) != 0; }
    std::string Console() const { return console.str(); }

    std::string soilText = SoilTableText();
    irrigation_rule* irrigation = nullptr;
    HRU* hrus = nullptr;
    int32_t hruCount = 0;
    Values zone = {1, 1, 2, 1, 2, 2, 1, 1, ND};
    Values dem = {500, 510, 520, 530, 540, 550, 560, 570, ND};
    double rootDepth = 0.3;
    double slopeDegrees = 9;
    ModelSection section;
    std::vector<std::pair<std::string, std::string>> extraSections;
    unsatzonmodellklasse* part = nullptr;
    bool built = false;
    int32_t subSteps = 1;
};

}  // namespace soiltest
