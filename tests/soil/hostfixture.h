#pragma once
// The host of a soil or groundwater part built in a test: a private working
// directory (the log file lands there), a diagnostics stream whose console
// output is captured, a memory-grid table holding the grids the part binds,
// a statistics registry and a soil table read from text.  The fixtures of
// the parts derive from it, add their sections and build the part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "frame/zonestat.h"
#include "tables/soiltab.h"

namespace hosttest {

class HostGridTest : public ::testing::Test {
protected:
    static constexpr double kNoData = -9999;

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
        host->nodata = kNoData;
        table = AllocateMemoryGridTable();
        host->memoryGrids = table;
        registry = AllocateStatRegistry(kStatRegistryCount);
    }

    // A deriving fixture tears its part down first: the part still holds
    // records of the table.
    void TearDown() override {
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

    // Registers an input grid under name: one value for every cell, or
    // rows * cols values row by row; record is the first free one unless
    // given.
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
    // The record of a grid or stack by name (0 when missing).
    int Record(const std::string& name) const {
        for (int i = 1; i < kMemoryGridFull; i++)
            if (table[i].name && name == table[i].name) return i;
        return 0;
    }
    // The data of a grid by name (null when missing).
    double** Grid(const std::string& name) const {
        const int i = Record(name);
        return i ? table[i].data : nullptr;
    }

    // Reads the soil table from text (written to "soil.txt") unless one is
    // loaded already.
    void LoadSoil(const std::string& text) {
        if (soil) return;
        const std::string soilFile = dir.File("soil.txt");
        FILE* s = std::fopen(soilFile.c_str(), "w");
        std::fputs(text.c_str(), s);
        std::fclose(s);
        FILE* in = std::fopen(soilFile.c_str(), "r");
        soil = ReadSoilTableBody(diag.get(), in, 2);
        std::fclose(in);
    }

    // Writes a control file of the given name and text; returns its path.
    std::string WriteControl(const std::string& name, const std::string& text) const {
        const std::string control = dir.File(name);
        FILE* f = std::fopen(control.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return control;
    }

    bool Says(const std::string& text) const {
        return console.str().find(text) != std::string::npos;
    }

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
};

}  // namespace hosttest
