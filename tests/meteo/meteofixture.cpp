/*
 * Sets up a small grid model and builds an interpolator on it from control-file text. The
 * constructor registers the cell-area and coordinate grids and fills the coordinates. Build then
 * writes the text to disk and constructs the interpolator over the model's own tables, zones and
 * diagnostics log.
 */
#include "meteofixture.h"

MeteoModel::MeteoModel(int nc, int nr, double cs, double x0, double y0)
    : GridModel(nc, nr, 500), cellsize(cs), xll(x0), yll(y0) {
    AddGrid("RelCellArea", 1);
    coordX = AddGrid("CoordX", 0);
    coordY = AddGrid("CoordY", 0);
    // Lower-left corners of the cells, as the set-up makes them.
    for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
            coordX[r][c] = xll + (c - 1) * cellsize;
            // Row 1 is the top row: with 3 rows of 10 m and yll 0 it gets y = 20, and row 3 gets
            // 0.
            coordY[r][c] = yll + (nrows - r) * cellsize;
        }
    }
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
        // A failed construction must give the same code through the exception and through error; a
        // mismatch fails the test, but null is still returned.
        EXPECT_EQ(code, error);
        return nullptr;
    }
    m->SetSearchWarnings(1);
    m->SetTimeStep(0.0);
    // Ownership passes to the caller.
    return std::unique_ptr<meteointerpol>(m);
}
