// A negative switch of a sub-model: any switch other than 0 sets the part up,
// and its teardown releases what the set-up made.  Before, the teardowns
// of the silting-up model, snow, routing and groundwater flow freed only for
// a switch above 0, and 0.05 to 15 MB leaked per run (the sanitizer build
// reports them and ends the run with status 1).
#include <gtest/gtest.h>

#include <string>

#include "app/process_models.h"
#include "app/timed_run.h"

using apptest::Files;
using apptest::HasSanitizerReport;
using apptest::TimedResult;
using apptest::TimedRun;

namespace {

constexpr double kRunLimitSeconds = 120;

struct SwitchedRun {
    int status;
    std::string console;
    std::string errors;
    Files outputs;   // the files the run wrote, by name
};

// Runs the model with the switch line of the section replaced.
SwitchedRun RunWithSwitch(Files files, const std::string& switchLine, const std::string& to) {
    apptest::ReplaceFirst(files["model.ctl"], switchLine, to);
    frametest::TempDir dir;
    apptest::WriteFiles(files, dir);
    TimedRun run(dir.path(), {"model.ctl"}, kRunLimitSeconds);
    const TimedResult& r = run.Finish();
    SwitchedRun result{r.status, r.console, r.errors, {}};
    for (const auto& f : apptest::FilesOfFolder(dir.path()))
        if (!files.count(f.first)) result.outputs[f.first] = f.second;
    return result;
}

}  // namespace

// Snow and routing set up with a negative switch; the wiring takes them as
// off, so the run goes on without them and ends soundly.
TEST(NegativeSwitch, SnowAndRoutingAreSetUpAndReleased) {
    const struct {
        const char* section;
        const char* switchLine;
    } cases[] = {
        {"snow_model", "[snow_model]\n1       switched on\n"},
        {"routing_model", "[routing_model]\n1       switched on\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.section);
        const SwitchedRun run =
            RunWithSwitch(apptest::ExampleModel(1, 2), k.switchLine,
                          "[" + std::string(k.section) + "]\n-1      switched on\n");
        EXPECT_EQ(run.status, 0) << run.console << run.errors;
        EXPECT_NE(run.console.find("deleting modules..."), std::string::npos) << run.console;
        EXPECT_FALSE(HasSanitizerReport(run.errors)) << run.errors;
    }
}

// Groundwater flow runs as switched on with -1: the same heads as with 1.
TEST(NegativeSwitch, GroundwaterFlowRunsAsWithOne) {
    const Files model = apptest::SoilHeatAndAquiferModel();
    const std::string on = "[groundwater_flow]\n1\n1440\n";
    const SwitchedRun one = RunWithSwitch(model, on, on);
    const SwitchedRun minusOne = RunWithSwitch(model, on, "[groundwater_flow]\n-1\n1440\n");
    ASSERT_EQ(one.status, 0) << one.console;
    EXPECT_EQ(minusOne.status, 0) << minusOne.console << minusOne.errors;
    EXPECT_FALSE(HasSanitizerReport(minusOne.errors)) << minusOne.errors;
    // the control-point rows of the aquifer, and the soil that drains into it
    ASSERT_EQ(one.outputs.count("gwpoint.txt"), 1u);
    EXPECT_GT(frametest::SplitLines(one.outputs.at("gwpoint.txt")).size(), 3u);
    for (const char* output : {"gwpoint.txt", "qbot.txt", "theta.txt", "storage.txt_0"}) {
        SCOPED_TRACE(output);
        ASSERT_EQ(one.outputs.count(output), 1u);
        EXPECT_EQ(minusOne.outputs.at(output), one.outputs.at(output));
    }
}
