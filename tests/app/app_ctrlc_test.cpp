// End-to-end tests of the Ctrl-C dialogues: SIGINT is sent to the running
// program while it waits for the coupled program's semaphore file, and the
// answers are written to its standard input.
//
// The model runs two SpinUp passes of one step each; every step first waits
// for "sem.txt".  A Ctrl-C during the first wait, answered with 1 in the short
// dialogue, stays pending, so the main dialogue opens at the start of the
// second pass.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::InOrder;
using apptest::LiveRun;

namespace {

const char kWaiting[] = "waiting for external synchronisation file sem.txt...";
const char kShortPrompt[] = "Ctrl-C pressed while waiting for sem.txt";
const char kMainPrompt[] = "Ctrl-C: cancel the model? ";

void MakeCoupledSpinUpModel(AppModel& model) {
    model.Set("SpinUp", "1\n0\n2\n1\nelevation_model 100 linear\n");
    // wait interval 50000 ticks: 50 ms between two attempts
    model.Set("ExternalCoupling",
              "1\nsem.txt\n50000\nI\n60\n0\n0\n0\ninform.sem\nready\n");
}

// Brings the run to the main dialogue of the second pass.
void ReachMainDialogue(AppModel& model, LiveRun& live) {
    size_t pos = live.WaitFor(kWaiting);
    ASSERT_NE(pos, std::string::npos) << live.console;
    live.Interrupt();
    pos = live.WaitFor(kShortPrompt, pos);
    ASSERT_NE(pos, std::string::npos) << live.console;
    apptest::WriteText(model.Path("sem.txt"), "go");
    live.Send("1\n");
    pos = live.WaitFor(kMainPrompt, pos);
    ASSERT_NE(pos, std::string::npos) << live.console;
}

TEST(CtrlCDialogue, ChoiceTwoEndsAtOnceWithStatus98) {
    AppModel model;
    MakeCoupledSpinUpModel(model);
    LiveRun live(model);
    ReachMainDialogue(model, live);
    live.Send("2\n");
    EXPECT_EQ(live.Finish(), 98) << live.console;
    EXPECT_NE(live.console.find("program manually killed by pressing Ctrl-C and selecting 2!\n"),
              std::string::npos)
        << live.console;
    EXPECT_EQ(live.console.find("reached end of simulation sucessfully"), std::string::npos);
    if (frametest::HaveXmllint()) {
        EXPECT_TRUE(frametest::XmlWellFormed(model.Path("diag.xml")));
    }
}

TEST(CtrlCDialogue, ChoiceOneEndsAfterTheStepWithStatus99) {
    AppModel model;
    MakeCoupledSpinUpModel(model);
    LiveRun live(model);
    ReachMainDialogue(model, live);
    live.Send("1\n");
    // the step still exchanges with the coupled program
    ASSERT_NE(live.WaitFor(kWaiting, live.console.rfind(kMainPrompt)), std::string::npos)
        << live.console;
    apptest::WriteText(model.Path("sem.txt"), "go");
    EXPECT_EQ(live.Finish(), 99) << live.console;
    EXPECT_TRUE(InOrder(live.console, {"reached end of simulation sucessfully\n", "exitcode 99\n"}))
        << live.console;
    if (frametest::HaveXmllint()) {
        EXPECT_TRUE(frametest::XmlWellFormed(model.Path("diag.xml")));
    }
}

TEST(CtrlCDialogue, ChoiceThreeFlushesAndGoesOn) {
    AppModel model;
    MakeCoupledSpinUpModel(model);
    LiveRun live(model);
    ReachMainDialogue(model, live);
    live.Send("3\n");
    ASSERT_NE(live.WaitFor(kWaiting, live.console.rfind(kMainPrompt)), std::string::npos)
        << live.console;
    apptest::WriteText(model.Path("sem.txt"), "go");
    EXPECT_EQ(live.Finish(), 0) << live.console;
    EXPECT_TRUE(InOrder(live.console, {"reached end of simulation sucessfully\n", "exitcode 0\n"}))
        << live.console;
}

TEST(CtrlCDialogue, CancelWhileWaitingEndsWithStatus98) {
    AppModel model;
    MakeCoupledSpinUpModel(model);
    LiveRun live(model);
    const size_t pos = live.WaitFor(kWaiting);
    ASSERT_NE(pos, std::string::npos) << live.console;
    live.Interrupt();
    ASSERT_NE(live.WaitFor(kShortPrompt, pos), std::string::npos) << live.console;
    live.Send("2\n");
    EXPECT_EQ(live.Finish(), 98) << live.console;
    EXPECT_TRUE(InOrder(live.console, {"Exception in Modellapplication::WaitForFile() caught!\n",
                                       "Exception in Modellapplication::run() caught!\n",
                                       "Exception 98 caught at top level!"}))
        << live.console;
    if (frametest::HaveXmllint()) {
        EXPECT_TRUE(frametest::XmlWellFormed(model.Path("diag.xml")));
    }
}

// A termination signal while a Ctrl-C question waits for an answer that never
// comes (standard input stays open and silent) ends the run as anywhere else:
// the question of the coupling wait and that of the step loop alike.  A
// waiting read costs no processor time, so the wait for the end has a
// wall-clock limit of its own.
TEST(CtrlCDialogue, TerminationSignalEndsAnUnansweredQuestion) {
    constexpr int kEndSeconds = 30;
    const struct {
        const char* label;
        bool stepLoop;   // the question of the step loop, else of the coupling wait
        int signalNumber;
        int status;
        const char* name;
    } cases[] = {
        {"coupling wait, SIGTERM", false, SIGTERM, 143, "SIGTERM"},
        {"step loop, SIGHUP", true, SIGHUP, 129, "SIGHUP"},
        {"step loop, SIGXCPU", true, SIGXCPU, 152, "SIGXCPU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AppModel model;
        MakeCoupledSpinUpModel(model);
        LiveRun live(model);
        size_t pos = 0;
        if (c.stepLoop) {
            ReachMainDialogue(model, live);
            pos = live.console.rfind(kMainPrompt);
        } else {
            pos = live.WaitFor(kWaiting);
            ASSERT_NE(pos, std::string::npos) << live.console;
            live.Interrupt();
            pos = live.WaitFor(kShortPrompt, pos);
            ASSERT_NE(pos, std::string::npos) << live.console;
        }
        live.Signal(c.signalNumber);
        const std::string exitLine = "exitcode " + std::to_string(c.status) + "\n";
        ASSERT_NE(live.WaitFor(exitLine, pos, kEndSeconds), std::string::npos) << live.console;
        EXPECT_EQ(live.Finish(), c.status) << live.console;
        // after the question, the coupled program's file is still missing:
        // the run ends before the step that waits for it
        EXPECT_TRUE(InOrder(live.console.substr(pos),
                            {std::string(c.name) + " received while waiting for the coupled "
                                                   "program: the run ends before the time step",
                             "reached end of simulation sucessfully\n", exitLine}))
            << live.console;
        EXPECT_FALSE(frametest::FileExists(model.Path("flumo_run.lock")));
        if (frametest::HaveXmllint()) {
            EXPECT_TRUE(frametest::XmlWellFormed(model.Path("diag.xml")));
        }
    }
}

// A SIGFPE sets the floating-point-error flag of the sub-models once: the
// second signal finds the soil model's flag still set and is not reported.
TEST(FloatingPointSignal, IsReportedOnceUntilTheFlagIsCleared) {
    AppModel model;
    MakeCoupledSpinUpModel(model);
    LiveRun live(model);
    size_t pos = live.WaitFor(kWaiting);
    ASSERT_NE(pos, std::string::npos) << live.console;
    live.Signal(SIGFPE);
    pos = live.WaitFor("floating point error\n", pos);
    ASSERT_NE(pos, std::string::npos) << live.console;
    live.Signal(SIGFPE);
    usleep(200000);
    apptest::WriteText(model.Path("sem.txt"), "go");
    ASSERT_NE(live.WaitFor(kWaiting, pos), std::string::npos) << live.console;
    apptest::WriteText(model.Path("sem.txt"), "go");
    EXPECT_EQ(live.Finish(), 0) << live.console;
    EXPECT_EQ(apptest::Count(live.console, "floating point error"), 1) << live.console;
}

}  // namespace
