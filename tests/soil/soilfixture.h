#pragma once
// Fixture of the soil model's set-up tests: a 3 x 3 model in a private working
// directory (the log file lands there), a memory-grid table holding the grids
// the soil model binds, a soil table read from text, the control-file sections
// of the soil model assembled from fields, and the construction of the part
// as the application does it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/submodel_fixture.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "frame/zonestat.h"
#include "setup/hru.h"
#include "soil/unsatzon.h"
#include "tables/irrtable.h"
#include "tables/soiltab.h"

namespace soiltest {

constexpr double ND = -9999;
using Values = std::vector<double>;   // row by row, rows * cols values

using testutil::CodeOf;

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

class SoilSetupTest : public ::testing::Test {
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
        host->nrows = rows;
        host->ncols = cols;
        host->firstRow = 1;
        host->lastRow = rows;
        host->nodata = ND;
        table = AllocateMemoryGridTable();
        host->memoryGrids = table;
        registry = AllocateStatRegistry(kStatRegistryCount);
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
        delete[] irrigation;
        FreeHRUList(hrus, hruCount);
        host->DeleteModule();
        host.reset();
        diag.reset();
        ASSERT_EQ(chdir(oldDir.c_str()), 0);
    }

    // Tears the part down as the application does.
    void Release() {
        if (!part) return;
        if (built) part->FinishRun(false);
        delete part;
        part = nullptr;
    }

    // Registers an input grid under name; record is the first free one
    // unless given.
    double** AddGrid(const std::string& name, const Values& values, int record = 0) {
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
        const std::string control = dir.File("soil.ctl");
        FILE* f = std::fopen(control.c_str(), "w");
        std::fputs(ControlText().c_str(), f);
        std::fclose(f);
        if (!soil) {
            const std::string soilFile = dir.File("soil.txt");
            FILE* s = std::fopen(soilFile.c_str(), "w");
            std::fputs(soilText.c_str(), s);
            std::fclose(s);
            FILE* in = std::fopen(soilFile.c_str(), "r");
            soil = ReadSoilTableBody(diag.get(), in, 2);
            std::fclose(in);
        }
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
        for (int i = 1; i < kMemoryGridFull; i++) {
            if (!table[i].name || name != table[i].name) continue;
            return level < 0 ? table[i].data[r][c] : table[i].stack[r][c][level];
        }
        ADD_FAILURE() << "no grid " << name;
        return 0;
    }
    // The data of a grid by name (null when missing).
    double** Data(const std::string& name) const {
        for (int i = 1; i < kMemoryGridFull; i++)
            if (table[i].name && name == table[i].name) return table[i].data;
        return nullptr;
    }
    bool HasGrid(const std::string& name) const {
        for (int i = 1; i < kMemoryGridFull; i++)
            if (table[i].name && name == table[i].name) return true;
        return false;
    }
    std::string Console() const { return console.str(); }
    bool Says(const std::string& text) const { return console.str().find(text) != std::string::npos; }

    int rows = 3, cols = 3;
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
