// A grid the coupled program hands over during the run gets the checks of
// its meaning that the same grid gets at set-up (GridMeaning tests), with
// the same message and code, naming the file the coupled program wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

constexpr double ND = -9999;

// The default 3 x 2 basin (row 2, column 3 outside the zone grid) that reads
// the coupled program's elevation model ext_dem.asc, with the fill code given,
// at its only step.
void CoupledElevation(AppModel& model, const std::vector<std::vector<double>>& cells, int fillCode) {
    model.Set("ExternalCoupling", "1\nsem.txt\n1000\nI\n60\n1\next_dem.asc [elevation_model] " +
                                      std::to_string(fillCode) + " 5\n0\n0\ninform.sem\nready\n");
    model.WriteGrid("ext_dem.asc", cells);
    apptest::WriteText(model.Path("sem.txt"), "go");
}

}  // namespace

TEST(CoupledGridMeaning, ThePartnersElevationModelIsCheckedAsTheModelsOwn) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> cells;
        int fillCode;
        int status;
        std::string message;   // "" for a run that ends normally
    };
    const Case cases[] = {
        {"a sound grid", {{400, 410, 420}, {430, 440, ND}}, 0, 0, ""},
        // outside the zone grid a cell may hold anything
        {"nodata outside the model area", {{400, 410, 420}, {430, 440, -32768}}, 0, 0, ""},
        {"a hole inside the model area", {{400, ND, 420}, {430, 440, ND}}, 0, 19,
         "error in grid ext_dem.asc: elevation at column 2, row 1 is -9999, which is nodata inside "
         "the model area"},
        {"a hole filled from its neighbours", {{400, ND, 420}, {430, 440, ND}}, 1, 0, ""},
        {"an SRTM void", {{400, 410, 420}, {-32768, 440, ND}}, 0, 19,
         "error in grid ext_dem.asc: elevation at column 1, row 2 is -32768, which is below -1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel model;
        CoupledElevation(model, c.cells, c.fillCode);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_NE(run.console.find(c.message.empty() ? "exitcode 0" : c.message), std::string::npos)
            << run.console;
    }
}
