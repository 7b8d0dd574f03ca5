#pragma once
// What the program tests of surface routing add to the soil model's basin:
// the land use of layer 1, river cells, the vegetation cover and the water
// left on the surface.
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "soil/soilbasin.h"

namespace surfbasin {

// Writes "river.asc" (river depth, width and links all from it: a cell with
// 1 is a river cell) and returns the lines of the grid list that surface
// routing needs beyond the soil basin's, surfaceStorage being the line of
// "SurfStorSiltingUp".
inline std::string SurfaceGrids(apptest::AppModel& model,
                                const std::vector<std::vector<double>>& river,
                                const std::string& surfaceStorage) {
    model.WriteGrid("river.asc", river);
    return "lu.asc landuse1 fillcode=0\nriver.asc river_depth fillcode=0\n"
           "river.asc river_width fillcode=0\nriver.asc river_links fillcode=0\n" +
           soilbasin::DefaultGrid("vegetation_coverage_degree1", 0) + surfaceStorage;
}

}  // namespace surfbasin
