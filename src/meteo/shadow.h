#pragma once
// Terrain shadow of one sun position by ray casting over the elevation model.
//
// Rays start at the grid edge that faces the sun and run away from it, one
// cell per step along the main direction, with the cross direction following
// by integer line drawing.  Along a ray the sun line drops by the height the
// sun's elevation angle gives per step; a cell below the line is shaded, a
// cell at or above it is lit and lifts the line to its own height.
#include <cstdint>

// The grids of one shadow computation, all indexed [1..nrows][1..ncols]
// (row 1 the north edge, column 1 the west edge).
struct ShadowGrids {
    double** elevation = nullptr;  // "[elevation_model]"
    double** zone = nullptr;       // zone grid: nodata cells are passed over
    double** shadow = nullptr;     // written: 1 shaded, 0 lit
    int32_t ncols = 0;
    int32_t nrows = 0;
    double cellsize = 0.0;
    double nodata = 0.0;
};

// Marks the cells hidden from a sun at azimuth (radians clockwise from north,
// in [0, 2 pi)) and elevation angle (radians).  Cells that no ray reaches keep
// their value.  Main thread only: later rays overwrite earlier ones.
void CastTerrainShadow(const ShadowGrids& grids, double azimuth, double elevationAngle);
