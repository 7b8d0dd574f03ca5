#pragma once
// The model of the early-end tests: inputs whose data end before the model's
// end date, on a basin of two cells that runs two days past the data.
#include <string>

#include "app/app_test_util.h"

namespace apptest {

// Two cells of zone 1 at elevations 100 and 200 m (lower-left corners
// x = 10000 and 11000, y = 20000); the model runs from 1 to 5 January 2020
// in daily steps, the data hold 1, 2 and 3 January.
inline void EarlyEndBasin(AppModel& model) {
    model.xll = 10000;
    model.yll = 20000;
    model.cellsize = 1000;
    model.zone = {{1, 1}};
    model.dem = {{100, 200}};
    model.Set("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\n\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n5\n1\n2020\n");
}

// The basin with one input "sum" writing the whole-run sum (writecode 10)
// and one input "mean" on the same data writing the whole-run mean
// (writecode 50) and a statistic of every step (2001); stations and own are
// the station line and the method's own line of both sections.
inline void EarlyEndSumAndMean(AppModel& model, int method, const std::string& stations,
                               const std::string& own) {
    EarlyEndBasin(model);
    model.Set("meteo_data_count", "2\n");
    model.Set("meteo_names", "sum\nmean\n");
    model.Set("sum", InputSectionText(method, stations, own, "sum.asc", 10));
    model.Set("mean",
              InputSectionText(method, stations, own, "mean.asc", 50, "mean.stat 2001"));
}

}  // namespace apptest
