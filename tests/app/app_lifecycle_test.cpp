// End-to-end tests of the application's life cycle: set-up, the time-step
// loop with its SpinUp repetitions, and the shutdown, run through the program
// on small control files with every sub-model switched off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/modapuzr.h"

using apptest::AppModel;
using apptest::Count;
using apptest::InOrder;
using apptest::RunResult;

namespace {

TEST(ApplicationLifecycle, MinimalControlFileRunsThroughSetUpLoopAndShutdown) {
    AppModel model;
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console, {"end of initialization reached...\n",
                                      "reached end of simulation sucessfully\n", "o.k.\n",
                                      "deleting modules...\n", "exitcode 0\n"}))
        << run.console;
    const std::string xml = apptest::ReadFile(model.Path("diag.xml"));
    ASSERT_GE(xml.size(), 8u);
    EXPECT_EQ(xml.substr(xml.size() - 8), "</Diag>\n") << xml;
    if (frametest::HaveXmllint()) {
        EXPECT_TRUE(frametest::XmlWellFormed(model.Path("diag.xml")));
    }
}

// The program checks every control file before the first set-up starts.
TEST(ApplicationLifecycle, MissingControlFileEndsWithCode28BeforeTheSetUp) {
    AppModel model;
    model.controlName = "missing.ctl";
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 28) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"error opening control file missing.ctl: No such file or directory\n",
                         "Exception 28 caught at top level!"}))
        << run.console;
    EXPECT_EQ(run.console.find("ModellApplication::init"), std::string::npos) << run.console;
}

// A mistake at the end of the command line shows before the first run, not
// after it: the model of the first control file is not even set up.
TEST(ApplicationLifecycle, CommandLineFaultAfterAControlFileStopsBeforeItsRun) {
    struct Case {
        std::string arg;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"-foo", 2, "unknown option -foo (flumo --help lists the options)\n"},
        {"nosuch.ini", 28, "error opening control file nosuch.ini: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        AppModel model;
        const RunResult run = model.Run({c.arg});
        EXPECT_EQ(run.status, c.status) << run.console;
        EXPECT_TRUE(InOrder(run.console, {c.message, "Exception " + std::to_string(c.status) +
                                                         " caught at top level!"}))
            << run.console;
        EXPECT_EQ(run.console.find("end of initialization"), std::string::npos) << run.console;
        EXPECT_FALSE(apptest::FileExists(model.Path("model.ctl_0.$$$")));
    }
}

TEST(ApplicationLifecycle, MissingSubModelSectionEndsSetUpWithCode17) {
    const std::vector<std::string> required = {
        "RegionalSuperposition", "evapotranspiration", "snow_model",    "interception_model",
        "SiltingUpModel",        "unsatzon_model",     "SurfaceRoutingModel",
        "groundwater_flow",      "routing_model"};
    for (const std::string& section : required) {
        AppModel model;
        model.Remove(section);
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 17) << section << "\n" << run.console;
        EXPECT_TRUE(InOrder(run.console,
                            {"error in control file model.ctl, [" + section + "]; (EOF)not found!\n",
                             "exceptions in ModellApplication::init() caught!\n"}))
            << section << "\n" << run.console;
    }
}

// "[special_output]" is optional: without it the point output is off, which
// is reported as information, never as a FATAL error, and the run succeeds.
TEST(ApplicationLifecycle, MissingPointOutputSectionSwitchesThePointOutputOff) {
    AppModel model;
    model.Remove("special_output");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"initializing module special_output\n",
                         "section [special_output] not found in the control file: special_output "
                         "switched off\n",
                         "end of initialization reached...\n", "exitcode 0\n", "o.k.\n\nthe end.\n"}))
        << run.console;
    EXPECT_EQ(run.console.find("(EOF)not found"), std::string::npos) << run.console;
    const std::string diag = apptest::ReadFile(model.Path("diag.xml"));
    EXPECT_EQ(diag.find("level=\"0\""), std::string::npos) << diag;
    EXPECT_NE(diag.find("<line level=\"3\" description= \"section [special_output] not found in the "
                        "control file: special_output switched off\"/>"),
              std::string::npos)
        << diag;
}

// SpinUp switch 1: the period (one step without meteorological input) runs
// repeatCnt times; the INFO line announces each repetition after the first.
TEST(ApplicationLifecycle, SpinUpRepeatsThePeriod) {
    AppModel model;
    model.Set("SpinUp", "1\n0\n3\n1\nelevation_model 100 linear\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(Count(run.console, "SpinUp reached end of defined time range for run #"), 2)
        << run.console;
    EXPECT_TRUE(InOrder(
        run.console,
        {"SpinUp reached end of defined time range for run #1, resetting inputs and starting "
         "again now (repetition 2 of 3)\n",
         "SpinUp reached end of defined time range for run #2, resetting inputs and starting "
         "again now (repetition 3 of 3)\n",
         "reached end of simulation sucessfully\n"}))
        << run.console;
}

TEST(ApplicationLifecycle, SpinUpSwitchTwoRunsThePeriodOnce) {
    AppModel model;
    model.Set("SpinUp", "2\n0\n3\n1\nelevation_model 100 linear\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(Count(run.console, "SpinUp reached end"), 0) << run.console;
}

TEST(ApplicationLifecycle, PreSpinUpWithoutTemperatureInputEndsWithCode1035) {
    AppModel model;
    model.Set("SpinUp", "1\n1\n3\n1\nelevation_model 100 linear\n");
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, 1035 % 256) << run.console;
    EXPECT_TRUE(InOrder(run.console,
                        {"end of initialization reached...\n",
                         "temperature interpolation not found. This is required for pre-SpinUp! "
                         "(no regions should be used for pre-SpinUp)\n",
                         "Exception in Modellapplication::run() caught!\n",
                         "Exception 1035 caught at top level!"}))
        << run.console;
}

// The storage content file: the first part that writes its section creates
// the file, every later one appends, whatever the switches of the parts that
// wrote nothing.
TEST(StorageFileOrder, FirstWriterCreatesLaterWritersAppend) {
    struct Case {
        bool routing, soil, surface;
        bool soilAppends, surfaceAppends, snowAppends;
    };
    const Case cases[] = {
        {true, true, true, true, true, true},       // all write: routing creates
        {false, true, true, false, true, true},     // routing off or at -1: soil creates
        {false, false, true, false, false, true},   // surface routing creates
        {false, false, false, false, false, false}, // snow the only writer: snow creates
        {true, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        const StorageFileModes modes = StorageFileOrder(c.routing, c.soil, c.surface);
        EXPECT_EQ(modes.soilAppends, c.soilAppends);
        EXPECT_EQ(modes.surfaceAppends, c.surfaceAppends);
        EXPECT_EQ(modes.snowAppends, c.snowAppends);
    }
}

}  // namespace
