#include "meteofixture.h"

MeteoModel::MeteoModel(int nc, int nr, double cs, double x0, double y0)
    : diag(dir.File("diag.xml"), 4), ncols(nc), nrows(nr), cellsize(cs), xll(x0), yll(y0) {
    diag.SetConsole(&console);
    table = AllocateMemoryGridTable();
    registry = AllocateStatRegistry(kStatRegistryCount);
    registrar = std::make_unique<modelobject>(&diag, "", 0, false, false, "", "", nullptr, nullptr,
                                              nullptr, 0, nullptr);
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
    elevation = AddGrid("[elevation_model]", 500);
    AddGrid("RelCellArea", 1);
    coordX = AddGrid("CoordX", 0);
    coordY = AddGrid("CoordY", 0);
    // Lower-left corners of the cells, as the set-up makes them.
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            coordX[r][c] = xll + (c - 1) * cellsize;
            coordY[r][c] = yll + (nrows - r) * cellsize;
        }
    }
}

MeteoModel::~MeteoModel() {
    for (int32_t i = 1; i < kMemoryGridFull; ++i) {
        if (table[i].name != nullptr) registrar->ReleaseGrid(i);
    }
    for (double** g : grids) registrar->free_matrix(g, 1, nrows, 1, ncols, nrows);
    FreeMemoryGridTable(table);
    FreeStatRegistry(registry);
}

double** MeteoModel::AddGrid(const char* name, double value) {
    double** g = registrar->matrix(1, nrows, 1, ncols, nrows);
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) g[r][c] = value;
    }
    registrar->RegisterGrid(FreeRecord(), name, g, nullptr, 0, name, 0, 1, nrows);
    grids.push_back(g);
    return g;
}

int32_t MeteoModel::FreeRecord() const {
    for (int32_t i = 1; i < kMemoryGridFull; ++i) {
        if (table[i].name == nullptr || table[i].name[0] == '\0') return i;
    }
    return kMemoryGridFull;
}

std::unique_ptr<meteointerpol> MeteoModel::Build(const std::string& controlText,
                                                 const std::string& name, int& error,
                                                 int64_t startDay, int64_t stopDay,
                                                 int64_t month) {
    const std::string control = dir.Write("control.ini", controlText);
    meteointerpol* m = nullptr;
    error = 0;
    try {
        m = new meteointerpol(error, &diag, registry, kStatRegistryCount, name.c_str(), 0.0, xll,
                              yll, cellsize, -9999.0, control.c_str(), 24, 0, nullptr, table,
                              FreeRecord(), zoneIndex.data(), zones.data(), columns.data(), 1, 1,
                              nullptr, 0, 0, nullptr, ncols, nrows, 1, nrows, 24, startDay, month, 2012,
                              24, stopDay, month, 2012, nullptr, nullptr, true, false,
                              outputDirectory.c_str(), outputDirectory.c_str(), nullptr, nullptr,
                              nullptr, 0, nullptr);
    } catch (int code) {
        EXPECT_EQ(code, error);
        return nullptr;
    }
    m->SetSearchWarnings(1);
    m->SetTimeStep(0.0);
    return std::unique_ptr<meteointerpol>(m);
}
