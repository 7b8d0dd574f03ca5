#pragma once
// The small model of the reader tests: every file as text, so that a test can
// break one of them before the files are written.
#include <map>
#include <string>

#include "app/app_test_util.h"

namespace apptest {

using Files = std::map<std::string, std::string>;

// The model: the 3 x 2 grid of AppModel, two regression regions, one input
// interpolated from two stations by inverse distance weighting over three
// days, and a point output of the interpolated grid.
inline Files ReaderModel() {
    AppModel model;
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n3\n1\n2020\n");
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "temperature\n");
    model.Set("temperature", InputSectionText(1, "stations.txt AdditionalColumns=0", "none",
                                              "temperature.asc", 2));
    model.Set("standard_grids", "1\nregions.asc regression_regions 0\n");
    model.Set("region_transition_distance", "150\n");
    model.Set("special_output",
              "1\n1440\nnumfiles = 1;\n{ filename = points.txt; header = p;\n"
              "entity = { ID = temperature; Symbol = T; Xcoords = 600050, 600250; "
              "Ycoords = 200150, 200050; }\n}\n");
    Files files;
    std::string text;
    for (const auto& s : model.sections) text += "[" + s.first + "]\n" + s.second;
    files["model.ctl"] = text;
    files["zone.asc"] = apptest::AsciiGrid(model.zone, model.xll, model.yll, model.cellsize);
    files["dem.asc"] = apptest::AsciiGrid(model.dem, model.xll, model.yll, model.cellsize);
    files["regions.asc"] =
        apptest::AsciiGrid({{1, 1, 2}, {1, 2, -9999}}, model.xll, model.yll, model.cellsize);
    files["stations.txt"] =
        "two stations\n"
        "YY\tMM\tDD\tHH\t500\t520\n"
        "YY\tMM\tDD\tHH\t600150\t600250\n"
        "YY\tMM\tDD\tHH\t200100\t200150\n"
        "YY\tMM\tDD\tHH\ts1\ts2\n"
        "2020\t1\t1\t24\t1.5\t2.5\n"
        "2020\t1\t2\t24\t-3\t4\n"
        "2020\t1\t3\t24\t0\t6\n";
    return files;
}

// Writes the files into directory dir.
inline void WriteFiles(const Files& files, const frametest::TempDir& dir) {
    for (const auto& f : files) WriteText(dir.File(f.first), f.second);
}

}  // namespace apptest
