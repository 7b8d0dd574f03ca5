// The land-use grids on the frame's own matrices and memory-grid table: a
// set-up and a few days of update, then the teardown the set-up object does.
#include <gtest/gtest.h>

#include <string>

#include "frame/memgrid.h"
#include "frame/modobj.h"
#include "tables/landuse.h"
#include "tables/lugrids.h"
#include "tablefixture.h"

using namespace tabletest;

namespace {
const std::string kTable =
    "2\n"
    "7 meadow method = VariableDayCount; {\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
    "  JulDays = 100 200 300; Albedo = 0.2 0.3 0.25; rsc = 50 60 70; LAI = 1 5 3;\n"
    "  Z0 = 0.1 0.2 0.3; VCF = 0.5 0.9 0.7; RootDepth = 0.2 0.6 0.4; AltDep = 0 0 0;\n"
    "}\n" +
    std::string(kLarch);
}  // namespace

TEST(FrameGrids, SetUpUpdateAndTeardownOnTheFrameTable) {
    TempDir dir;
    CapturedDiag diag(dir);
    modelobject model(diag.get(), "", 0, false, false, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                      nullptr);
    const int rows = 5, cols = 4;
    model.nrows = rows;
    model.ncols = cols;
    model.firstRow = 1;
    model.lastRow = rows;
    model.nodata = -9999;
    model.memoryGrids = AllocateMemoryGridTable();
    // Allocates a matrix with rows and columns from 1, fills it and registers it at the given
    // index. It is not released here; the teardown loop frees it through the record's data
    // pointer.
    auto add = [&](int32_t index, const char* name, double value) {
        double** m = model.matrix(1, rows, 1, cols, rows);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) m[r][c] = value;
        model.RegisterGrid(index, name, m, nullptr, 0, name, 0, 1, rows);
        return m;
    };
    double** zone = add(1, "[zone_grid]", 1);
    double** elevation = add(2, "[elevation_model]", 400);
    double** landuse = add(3, "landuse", 7);
    // One cell gets a code other than the meadow's 7, so the grid uses more than one land use.
    landuse[2][2] = 6;
    add(4, "albedo", 0);
    double** temperature = add(5, "temperature", 12);
    zone[5][4] = -9999;

    TextFile f(dir, kTable);
    landuse_class* table = ReadLanduseTableBody(diag.get(), f.file, 2);
    // Number of the last record in use, matching the five calls of add. The set-up calls raise it
    // for each grid they create, and the teardown relies on it.
    int32_t standardGrids = 5;
    {
        // The inner block ends the life of grids before the records it works on are released.
        LanduseGrids grids;
        grids.SetUpLayers(model, zone, table, nullptr, standardGrids);
        ASSERT_EQ(grids.layers.count, 1);
        grids.GenerateParameterGrids(model, table, zone, elevation, 1, 1, 2001, standardGrids);
        EXPECT_GT(grids.StartTimeStackIndex(), 0);
        EXPECT_EQ(grids.StartTimeStackLevels(), 6);
        EXPECT_EQ(grids.LastRecord(), standardGrids);   // records 1..5, then one per created grid
        for (int64_t day = 1; day <= 31; ++day)
            grids.UpdateActualParameters(model, table, zone, elevation, 24, day, 1, 2001, 1440);
        const int32_t lai = model.FindGrid("leaf_area_index1");
        ASSERT_GT(lai, 0);
        // Day 31 lies before the first table day, so the value runs across the turn of the year
        // from 3 on day 300 to 1 on day 100. That span is 366 - 300 + 100 = 166 days with 100 - 31
        // = 69 left, giving 1 + 2 * 69 / 166, about 1.83.
        EXPECT_NEAR(model.memoryGrids[lai].data[1][1], 1 + (3 - 1) * (100.0 - 31) / 166, 1e-12);
        EXPECT_DOUBLE_EQ(model.memoryGrids[lai].data[5][4], -9999);
        const int32_t movavg = model.FindGrid("TemperatureMOVAVG7");
        ASSERT_GT(movavg, 0);
        // The temperature is 12 in every step, so its moving average must be 12 as well.
        EXPECT_DOUBLE_EQ(model.memoryGrids[movavg].data[3][3], 12);
        (void)temperature;
        grids.FreeArrays();
    }
    // The set-up object's teardown: every record's matrix and stack, then the record.
    for (int32_t r = 1; r <= standardGrids + 2 && r < kMemoryGridFull; ++r) {
        memorygrid& g = model.memoryGrids[r];
        // The bounds have to match those used for the allocation. The null tests skip whatever a
        // record does not have, including the records visited past the count.
        if (g.data) model.free_matrix(g.data, g.firstrow, g.lastrow, 1, cols, rows);
        if (g.stack) model.free_matrix_3d(g.stack, g.firstrow, g.lastrow);
        g.data = nullptr;
        g.stack = nullptr;
        model.ReleaseGrid(r);
    }
    // This is the first record the loop did not touch, so an empty path here comes from the set-up
    // and not from the release.
    EXPECT_EQ(model.memoryGrids[standardGrids + 3].path, nullptr);   // nothing beyond the count
    FreeMemoryGridTable(model.memoryGrids);
    // Cleared so that the model no longer points to the freed table when DeleteModule runs.
    model.memoryGrids = nullptr;
    FreeLanduseTable(table);
    model.DeleteModule();
}
