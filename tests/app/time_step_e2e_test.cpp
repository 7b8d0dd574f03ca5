// Every part that is on computes its amounts for the model's time step: a
// section with another step ends the set-up (17), naming the section, its
// step and the model's.  Before, an hourly model with evapotranspiration at
// 1440 minutes took a day's evaporation every hour, and a daily model with
// an hourly snow model melted an hour's snow every day.
#include <gtest/gtest.h>

#include <string>

#include "app/process_models.h"
#include "app/timed_run.h"

using apptest::Files;
using apptest::TimedResult;
using apptest::TimedRun;

namespace {

constexpr double kRunLimitSeconds = 20.0;
constexpr const char* kDailyStep = "1440    time step in minutes";

// Sets the step of the section header in the control file text.
void SetStep(std::string& ini, const std::string& header, const std::string& step) {
    const size_t section = ini.find(header + "\n");
    ASSERT_NE(section, std::string::npos) << header;
    const size_t at = ini.find(kDailyStep, section);
    ASSERT_NE(at, std::string::npos) << header;
    ini.replace(at, 4, step);
}

}  // namespace

TEST(TimeSteps, APartWithAnotherStepThanTheModelEndsTheSetUp) {
    struct Case {
        const char* label;
        void (*change)(std::string& ini);
        std::string message;
    };
    const Case cases[] = {
        {"hourly model, daily evapotranspiration",
         [](std::string& ini) {
             for (const char* s : {"[snow_model]", "[interception_model]", "[unsatzon_model]",
                                   "[routing_model]"})
                 SetStep(ini, s, "60");
         },
         "error in control file model.ctl at line 208, [evapotranspiration]: the time step of "
         "1440 minutes "
         "differs from the model's time step of 60 minutes (that of [unsatzon_model]); every part "
         "that is on computes its amounts for the model's time step"},
        {"daily model, hourly snow", [](std::string& ini) { SetStep(ini, "[snow_model]", "60"); },
         "error in control file model.ctl at line 242, [snow_model]: the time step of 60 minutes "
         "differs from the model's time step of 1440 minutes (that of [unsatzon_model])"},
        // a daily snow model in an hourly one looked for the night
        // temperature (33) before the steps were compared
        {"hourly model, daily snow",
         [](std::string& ini) {
             for (const char* s : {"[evapotranspiration]", "[interception_model]",
                                   "[unsatzon_model]", "[routing_model]"})
                 SetStep(ini, s, "60");
         },
         "error in control file model.ctl at line 242, [snow_model]: the time step of 1440 "
         "minutes differs from the model's time step of 60 minutes (that of [unsatzon_model])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // the soil model and the routing start afresh: their daily state
        // would not fit an hourly model
        Files files = apptest::ExampleModel(1, 2, true);
        c.change(files["model.ctl"]);
        frametest::TempDir dir;
        apptest::WriteFiles(files, dir);
        TimedRun run(dir.path(), {"model.ctl"}, kRunLimitSeconds);
        const TimedResult& r = run.Finish();
        EXPECT_EQ(r.status, 17) << r.console << r.errors;
        EXPECT_NE(r.console.find(c.message), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("reached end of simulation"), std::string::npos) << r.console;
    }
}
