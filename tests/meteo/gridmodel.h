#pragma once
// The host of a part built on its own in a test: a grid of ncols x nrows
// cells, every cell valid and in zone 1, a memory-grid table holding the zone
// grid and the elevation model, a statistics registry, a diagnostics stream
// whose console output is captured, and a temporary directory for the
// control file and the outputs.  The fixtures of the single parts derive
// from it and add their own grids and construction.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "frame/zonestat.h"
#include "frame/frame_test_util.h"

class GridModel {
public:
    GridModel(int nc, int nr, double elevationValue)
        : diag(dir.File("diag.xml"), 4), ncols(nc), nrows(nr) {
        diag.SetConsole(&console);
        table = AllocateMemoryGridTable();
        registry = AllocateStatRegistry(kStatRegistryCount);
        registrar = std::make_unique<modelobject>(&diag, "", 0, false, false, "", "", nullptr,
                                                  nullptr, nullptr, 0, nullptr);
        registrar->memoryGrids = table;
        registrar->ncols = ncols;
        registrar->nrows = nrows;
        registrar->firstRow = 1;
        registrar->lastRow = nrows;
        columns.assign(nrows + 1, columnrange{1, ncols});
        zones.assign(2, zonerecord{0, 0, 0, 0, 0});
        zones[1].zoneCode = 1;
        zones[1].zoneShare = 1;
        zoneIndex.assign(2, 0);
        zoneIndex[1] = 1;
        zoneGrid = AddGrid("zone_grid", 1);
        elevation = AddGrid("[elevation_model]", elevationValue);
    }
    // A deriving fixture tears its parts down first: they may still hold
    // records of the table.
    ~GridModel() {
        for (int32_t i = 1; i < kMemoryGridFull; ++i)
            if (table[i].name != nullptr) registrar->ReleaseGrid(i);
        for (double** g : grids) registrar->free_matrix(g, 1, nrows, 1, ncols, nrows);
        FreeMemoryGridTable(table);
        FreeStatRegistry(registry);
    }
    GridModel(const GridModel&) = delete;
    GridModel& operator=(const GridModel&) = delete;

    // Registers name in the first free record with a grid whose every cell
    // is value; returns its data.
    double** AddGrid(const std::string& name, double value) {
        double** g = registrar->matrix(1, nrows, 1, ncols, nrows);
        for (int r = 1; r <= nrows; ++r)
            for (int c = 1; c <= ncols; ++c) g[r][c] = value;
        registrar->RegisterGrid(FreeRecord(), name.c_str(), g, nullptr, 0, name.c_str(), 0, 1,
                                nrows);
        grids.push_back(g);
        return g;
    }
    // The first free record from 1 on.
    int32_t FreeRecord() const {
        for (int32_t i = 1; i < kMemoryGridFull; ++i)
            if (table[i].name == nullptr || table[i].name[0] == '\0') return i;
        return kMemoryGridFull;
    }
    // The data of the grid registered under name, null when there is none.
    double** Grid(const std::string& name) const {
        for (int32_t i = 1; i < kMemoryGridFull; ++i)
            if (table[i].name && name == table[i].name) return table[i].data;
        return nullptr;
    }

    // Console text since the last call.
    std::string TakeConsole() {
        const std::string text = console.str();
        console.str("");
        return text;
    }

    frametest::TempDir dir;
    std::string outputDirectory = dir.path() + "/";   // used as a prefix of output names
    std::ostringstream console;
    cDiagStream diag;
    memorygrid* table = nullptr;
    statregistryrecord* registry = nullptr;
    std::unique_ptr<modelobject> registrar;
    int ncols, nrows;
    std::vector<columnrange> columns;
    std::vector<zonerecord> zones;
    std::vector<int32_t> zoneIndex;
    double** zoneGrid = nullptr;
    double** elevation = nullptr;
    std::vector<double**> grids;
};
