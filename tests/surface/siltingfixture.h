#pragma once
// A small basin for the silting-up and irrigation tests: a grid of zones with
// its memory-grid table, land-use and soil tables read from text, a control
// file written from a section text, and the construction of a sub-model with
// the arguments the application passes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "frame/zonestat.h"
#include "tables/landuse.h"
#include "tables/soiltab.h"

namespace surfacetest {

// Land use 1 is tilled on day 100 of the year, land use 2 never; neither
// leaves residue on the surface.
inline std::string TwoLanduses(const std::string& tillage = "SoilTillage = 100;") {
    auto entry = [](int code, const char* name, const std::string& extra) {
        return std::to_string(code) + " " + name +
               " method = VariableDayCount; {\n"
               "  RootDist = 1.5; TReduWet = 0.9; HReduDry = 3.45;\n"
               "  JulDays = 100 200 300;\n"
               "  Albedo = 0.2 0.25 0.3; rsc = 50 60 70; LAI = 1 5 3; Z0 = 0.1 0.2 0.3;\n"
               "  VCF = 0.5 0.9 0.7; RootDepth = 0.5 0.5 0.5; AltDep = 0 0 0;\n"
               "  SR_ResidCovrg = 0 0 0;\n  " +
               extra + "\n}\n";
    };
    return "2\n" + entry(1, "field", tillage) + entry(2, "meadow", "");
}

// One soil of 50 % sand, 30 % silt and 20 % clay (the sand share settable).
inline std::string OneSoil(const std::string& grain = "0.5 0.3 0.2",
                           const std::string& extra = "") {
    return "1\n1 loam method = MultipleHorizons; {\n"
           "  layers = 2 3; thickness = 0.1 0.2; ksat = 0.001 0.002;\n"
           "  theta_sat = 0.45; theta_res = 0.05 0.04; alpha = 2 3; Par_n = 1.5 1.4;\n"
           "  GrainSizeDist = " +
           grain + ";\n  " + extra + "\n}\n";
}

class BasinFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/flumo_surface_XXXXXX";
        const char* made = mkdtemp(pattern);
        dir = made ? made : "/tmp";
        diag = std::make_unique<cDiagStream>(dir + "/diag.xml", 4);
        diag->SetConsole(&console);
        table = AllocateMemoryGridTable();
        registry = AllocateStatRegistry(kStatRegistryCount);
    }
    void TearDown() override {
        for (int i = 1; i < kMemoryGridRecords; ++i) {
            std::free(table[i].name);
            std::free(table[i].path);
            if (table[i].ownsoutname) std::free(table[i].outname);
        }
        FreeMemoryGridTable(table);
        FreeStatRegistry(registry);
        FreeLanduseTable(landuse);
        FreeSoilTable(soil);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // The zone grid: rows of zone codes (nodata outside); records 1 and 2
    // become the zone grid and the elevation model.
    void Zones(const std::vector<std::vector<double>>& codes) {
        nrows = static_cast<int32_t>(codes.size());
        ncols = static_cast<int32_t>(codes[0].size());
        columns.assign(nrows + 1, columnrange{1, ncols});
        double** zone = NewGrid(0);
        int32_t largest = 0;
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) {
                zone[r][c] = codes[r - 1][c - 1];
                if (zone[r][c] > largest) largest = static_cast<int32_t>(zone[r][c]);
            }
        Enter(1, "zone_grid", zone);
        Enter(2, "[elevation_model]", NewGrid(500));
        // Zone table: codes ascending, equal shares.
        std::map<int32_t, int> cells;
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c)
                if (zone[r][c] > 0) cells[static_cast<int32_t>(zone[r][c])]++;
        zoneCount = static_cast<int32_t>(cells.size());
        largestCode = largest;
        indexOfCode.assign(largest + 1, 0);
        zones.assign(zoneCount + 1, zonerecord{0, 0, 0, 0, 0});
        int z = 0;
        int total = 0;
        for (const auto& kv : cells) total += kv.second;
        for (const auto& kv : cells) {
            ++z;
            indexOfCode[kv.first] = z;
            zones[z].zoneCode = kv.first;
            zones[z].zoneCells = kv.second;
            zones[z].zoneShare = static_cast<double>(kv.second) / total;
        }
        zones[0].zoneShare = total * 0.01;   // km² of 100 m cells
    }

    // A grid of one value, owned by the fixture.
    double** NewGrid(double value) {
        storage.emplace_back(static_cast<size_t>(nrows + 1) * (ncols + 1), value);
        rowPointers.emplace_back(nrows + 1, nullptr);
        for (int r = 0; r <= nrows; ++r)
            rowPointers.back()[r] = storage.back().data() + static_cast<size_t>(r) * (ncols + 1);
        return rowPointers.back().data();
    }
    void Enter(int index, const char* name, double** data) {
        table[index].data = data;
        table[index].name = strdup(name);
        table[index].path = strdup(name);
        table[index].firstrow = 1;
        table[index].lastrow = nrows;
    }
    // Enters a grid of one value in the next free record.
    double** AddGrid(const char* name, double value) {
        int index = 1;
        while (table[index].name) ++index;
        double** g = NewGrid(value);
        Enter(index, name, g);
        return g;
    }
    double** Grid(const char* name) {
        for (int i = 1; i < kMemoryGridFull; ++i)
            if (table[i].name && std::strcmp(table[i].name, name) == 0) return table[i].data;
        return nullptr;
    }

    void ReadTables(const std::string& landuseText, const std::string& soilText) {
        landuse = ReadTable<landuse_class>(landuseText, [&](FILE* f) {
            return ReadLanduseTableBody(diag.get(), f, 2);
        });
        soil = ReadTable<soil_class>(soilText, [&](FILE* f) {
            return ReadSoilTableBody(diag.get(), f, 2);
        });
    }
    template <class T, class Read>
    T* ReadTable(const std::string& text, Read read) {
        const std::string path = dir + "/table.txt";
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        f = std::fopen(path.c_str(), "r");
        T* t = read(f);
        std::fclose(f);
        return t;
    }

    // Writes the control file: the given sections, each "[name]\nbody".
    std::string ControlFile(const std::string& text) {
        const std::string path = dir + "/model.ctl";
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return path;
    }

    std::string Console() const { return console.str(); }

    std::string dir;
    std::ostringstream console;
    std::unique_ptr<cDiagStream> diag;
    memorygrid* table = nullptr;
    statregistryrecord* registry = nullptr;
    landuse_class* landuse = nullptr;
    soil_class* soil = nullptr;
    int32_t nrows = 0, ncols = 0, zoneCount = 0, largestCode = 0;
    std::vector<columnrange> columns;
    std::vector<int32_t> indexOfCode;
    std::vector<zonerecord> zones;
    std::vector<std::vector<double>> storage;
    std::vector<std::vector<double*>> rowPointers;
};

// The arguments every part takes, from the fixture (sectionName, control
// file and the zone list given).
#define SURFACETEST_PART_HEAD(error, fx, section, controlPath, zoneIdx, zoneRecs, zoneCnt,       \
                              largest)                                                          \
    error, (fx).diag.get(), (fx).registry, kStatRegistryCount, section, 50.0, 10.0, 15.0, 0.0, \
        0.0, 0.0, 100.0, -9999.0, (controlPath).c_str(), 0, 0, nullptr, (fx).table, zoneIdx,    \
        zoneRecs, (fx).columns.data(), zoneCnt, largest, (fx).ncols, (fx).nrows, 1, (fx).nrows, \
        24, 31, 12, 2001, 0.0, (fx).landuse, (fx).soil, nullptr
#define SURFACETEST_PART_TAIL(fx, hrus) \
    false, false, nullptr, (fx).dir.c_str(), nullptr, nullptr, nullptr, 0, hrus

}  // namespace surfacetest
