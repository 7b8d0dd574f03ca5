#pragma once
// A small basin for the end-to-end tests of the snow model: the 3 x 2 grid of
// the application fixture with land use, albedo and subbasins, one weather
// station for temperature, night temperature and precipitation, and the
// section "[snow_model]".
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "snowfixture.h"

namespace snowtest {

// One station in the middle of the 3 x 2 grid; rows of 1 to 3 January 2020.
inline std::string StationFile(const std::vector<double>& values) {
    std::string text =
        "one station\nYY\tMM\tDD\tHH\t500\nYY\tMM\tDD\tHH\t600150\nYY\tMM\tDD\tHH\t200100\n"
        "YY\tMM\tDD\tHH\ts1\n";
    for (size_t d = 0; d < values.size(); d++)
        text += "2020\t1\t" + std::to_string(d + 1) + "\t24\t" + std::to_string(values[d]) + "\n";
    return text;
}

// An input interpolated by inverse distance weighting from its station file.
inline std::string InputSection(const std::string& file) {
    return apptest::InputSectionText(1, file + " AdditionalColumns=0", "none", file + ".asc", 0,
                                     "none 0", 500);
}

inline std::string Body(const std::string& section) { return section.substr(section.find('\n') + 1); }

// The basin with land use, albedo and subbasins, three inputs and the snow
// model; the day and the night share the temperature.
inline void Basin(apptest::AppModel& model, const snowtest::SnowSection& snow,
           const std::vector<double>& temperature, const std::vector<double>& precipitation) {
    model.WriteGrid("lu.asc", {{7, 5, 7}, {5, 7, 99}});
    model.WriteGrid("soil.asc", {{8, 8, 3}, {3, 8, 99}});
    model.Set("standard_grids",
              "4\nlu.asc landuse fillcode=0 writecode=0\n"
              "soil.asc soil_types fillcode=0 writecode=0\n"
              "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n"
              "zone.asc zonegrid_soilmodel fillcode=0 writecode=0\n");
    model.Set("landuse_table",
              "2\n5 meadow 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 0.1 "
              "0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n"
              "7 forest 0.2 50 55 60 65 70 75 80 85 90 95 100 105 80 120 240 300 1 2 3 4 0.1 "
              "0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.3 0.4 0.5 0.6 0.9 40\n");
    model.Set("soil_table", "2\n3 loam 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 4 0.3 1000 0.5\n"
                            "8 sand 25 35 0.0001 300 1 0.45 0.05 2.0 1.5 4 0.3 1000 0.5\n");
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n" + std::to_string(temperature.size()) +
                                "\n1\n2020\n");
    model.Set("meteo_data_count", "3\n");
    model.Set("meteo_names", "temperature\ntemperature_night\nprecipitation\n");
    model.Set("temperature", InputSection("t.txt"));
    model.Set("temperature_night", InputSection("t.txt"));
    model.Set("precipitation", InputSection("p.txt"));
    apptest::WriteText(model.Path("t.txt"), StationFile(temperature));
    apptest::WriteText(model.Path("p.txt"), StationFile(precipitation));
    model.Set("snow_model", Body(snow.Text()));
}

// A dynamic glacier in the basin: the grids "GlacierizedCells" (glac.asc,
// the shares) and "GlacierCodes" (codes.asc) beside the basin's grids, and
// the section "[ice_firn]" (its text with the section line).
inline void GlacierGrids(apptest::AppModel& model, const std::vector<std::vector<double>>& shares,
                         const std::vector<std::vector<double>>& codes,
                         const std::string& iceFirnSection) {
    model.WriteGrid("glac.asc", shares);
    model.WriteGrid("codes.asc", codes);
    model.Set("standard_grids",
              "6\nlu.asc landuse fillcode=0 writecode=0\n"
              "soil.asc soil_types fillcode=0 writecode=0\n"
              "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2\n"
              "zone.asc zonegrid_soilmodel fillcode=0 writecode=0\n"
              "glac.asc GlacierizedCells fillcode=0 writecode=0\n"
              "codes.asc GlacierCodes fillcode=0 writecode=0\n");
    model.Set("ice_firn", Body(iceFirnSection));
}

}  // namespace snowtest
