// A continued run starts from the state of the step right before its first
// step, or is refused naming both steps.  The legs run in one folder as a
// chain of batch jobs runs them: each leg writes its state set under the
// prefix "out_", and the job copies every member its description
// "out_flumo_state_set.txt" lists, and the description, to the names the
// next leg reads.
//
// The model is the example basin in January 2012 (the state grids and the
// storage content file), and the example with the snow model alone, which
// writes no storage content file: its set is its state grids.  A stop
// (SIGTERM) is sent while the set-up runs, so that the first step is the
// last one: in a leg of one, two or three days that is a stop in its last,
// last-but-one or last-but-two step.
#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/legs.h"
#include "app/process_models.h"
#include "app/timed_run.h"
#include "frame/stateset.h"

using apptest::Files;
using apptest::TimedResult;
using apptest::TimedRun;

namespace {

const std::string kOutPrefix = "out_";
constexpr int kPollMilliseconds = 5;

// The example over days first..last of January 2012, writing its whole
// state (its control file only; the data and the first start state are
// written once).
std::string ExampleControl(int first, int last) {
    std::string ini = apptest::ExampleModel(first, last).at("model.ctl");
    apptest::WriteExampleStateGrids(ini);
    return ini;
}

// The example over days first..last with the snow model alone:
// interception, soil model and routing off, the snow's five state grids
// written with writecode and read back (readgrid 1).  No part writes a
// storage content file.
std::string SnowAlone(int first, int last, int writecode) {
    std::string ini = apptest::ExampleModel(first, last).at("model.ctl");
    for (const char* part : {"interception_model", "unsatzon_model", "routing_model"})
        apptest::ReplaceFirst(ini, "[" + std::string(part) + "]\n1       switched on",
                              "[" + std::string(part) + "]\n0       switched on");
    for (const char* grid : {"snow_solid", "snow_liquid", "snow_total", "snow_days", "snow_age"})
        apptest::ReplaceFirst(ini, "state_" + std::string(grid) + ".asc\n0\n",
                              "state_" + std::string(grid) + ".asc\n" +
                                  std::to_string(writecode) + "\n");
    return ini;
}


class Chain {
  public:
    explicit Chain(const std::string& ini) {
        apptest::WriteFiles(apptest::ExampleModel(1, 1), dir);
        SetControl(ini);
    }
    void SetControl(const std::string& ini) const { frametest::WriteFile(dir.File("model.ctl"), ini); }

    TimedResult Run(const std::vector<std::string>& options = {}) const {
        std::vector<std::string> args = {"model.ctl"};
        args.insert(args.end(), options.begin(), options.end());
        TimedRun run(dir.path(), args, apptest::kExampleRunLimitSeconds);
        return run.Finish();
    }
    // A run stopped by SIGTERM while it is set up: it computes its first
    // step only.
    TimedResult RunStoppedAtTheFirstStep() const {
        TimedRun run(dir.path(), {"model.ctl"}, apptest::kExampleRunLimitSeconds);
        while (frametest::ReadFile(dir.File("stdout.txt")).find("initializing module") ==
               std::string::npos) {
            if (run.Poll()) return run.Finish();
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        }
        run.Send(SIGSTOP);
        run.Send(SIGTERM);
        run.Send(SIGCONT);
        return run.Finish();
    }
    // The job's step between legs: the last leg's set becomes the start.
    // Returns the members.
    std::vector<std::string> HandOn() const {
        const std::string description =
            frametest::ReadFile(dir.File(kOutPrefix + kSetDescriptionName));
        const std::vector<std::string> members = legs::MembersOf(description);
        for (const std::string& member : members)
            frametest::WriteFile(dir.File(member), frametest::ReadFile(dir.File(kOutPrefix + member)));
        frametest::WriteFile(dir.File(kSetDescriptionName), description);
        return members;
    }
    std::string Read(const std::string& name) const { return frametest::ReadFile(dir.File(name)); }

    frametest::TempDir dir;
};

const char kStateOf5th[] = "the start state belongs to the step of 2012-01-05 24:00, but this run "
                           "begins with the step of ";

}  // namespace

// After a leg of 1-5 January only 6 January goes on: the leg run again, a
// late resume and a skipped period are refused, naming the state's step,
// the run's first step and the fix, and leave the start state as it was;
// a spin-up takes the state on purpose with a WARNING.
TEST(StateStep, OnlyTheStepAfterTheStateStartsALeg) {
    Chain chain(ExampleControl(1, 5));
    ASSERT_EQ(chain.Run().status, 0);
    chain.HandOn();
    const std::string start = chain.Read(apptest::kExampleStateFile);
    const struct {
        const char* label;
        int first, last;
        std::vector<std::string> options;
        int status;
        std::string says;
    } cases[] = {
        {"the leg run again", 1, 5, {}, 71,
         std::string(kStateOf5th) + "2012-01-01 24:00 and must start from the state of the step "
                                    "before it, 2011-12-31 24:00: the state is of a step inside "
                                    "this run's period or after it"},
        {"a late resume", 4, 8, {}, 71,
         std::string(kStateOf5th) + "2012-01-04 24:00 and must start from the state of the step "
                                    "before it, 2012-01-03 24:00"},
        {"a period skipped", 8, 10, {}, 71,
         "the steps after 2012-01-05 24:00 up to 2012-01-07 24:00 were never computed (a period "
         "skipped); run them first, or begin this run with the step after 2012-01-05 24:00; to "
         "start from it on purpose (a spin-up), give -spinupstate"},
        {"a spin-up", 1, 5, {"-spinupstate"}, 0,
         std::string(kStateOf5th) + "2012-01-01 24:00 and must start from the state of the step "
                                    "before it, 2011-12-31 24:00; it is taken as the start on "
                                    "purpose (-spinupstate, a spin-up)"},
        {"the next leg", 6, 8, {}, 0, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        chain.SetControl(ExampleControl(k.first, k.last));
        const TimedResult r = chain.Run(k.options);
        EXPECT_EQ(r.status, k.status) << r.console;
        EXPECT_NE(r.console.find(k.says), std::string::npos) << r.console;
        if (k.status != 0) {
            EXPECT_NE(r.console.find("error in state set flumo_state_set.txt: "), std::string::npos);
            EXPECT_EQ(chain.Read(apptest::kExampleStateFile), start);
        }
    }
}

// A stop in the last, the last-but-one and the last-but-two step of a leg:
// the job requeued after the stop is refused, and the rest of the leg from
// the step after the stop leaves the state set the leg run at once leaves.
// Before, a stop that came while the last-but-one step was computed ran the
// leg to its end unmarked, and the requeue ran it again from there.
TEST(StateStep, AStoppedLegIsNeverRunAgainAndItsRestIsTheLegRunOnce) {
    for (int days = 1; days <= 3; days++) {
        SCOPED_TRACE(std::to_string(days) + " days");
        Chain once(ExampleControl(1, days));
        ASSERT_EQ(once.Run().status, 0);

        Chain chain(ExampleControl(1, days));
        const TimedResult stopped = chain.RunStoppedAtTheFirstStep();
        ASSERT_EQ(stopped.status, 143) << stopped.console;
        chain.HandOn();
        EXPECT_NE(chain.Read(kSetDescriptionName)
                      .find(days == 1 ? "period 2012-01-01 24:00 to 2012-01-01 24:00 ended"
                                      : "stopped"),
                  std::string::npos);
        const TimedResult requeued = chain.Run();
        EXPECT_EQ(requeued.status, 71) << requeued.console;
        EXPECT_NE(requeued.console.find("the start state belongs to the step of 2012-01-01 "
                                        "24:00, but this run begins with the step of 2012-01-01"),
                  std::string::npos)
            << requeued.console;
        if (days == 1) continue;
        chain.SetControl(ExampleControl(2, days));
        ASSERT_EQ(chain.Run().status, 0);
        for (const std::string& member :
             legs::MembersOf(once.Read(kOutPrefix + kSetDescriptionName))) {
            EXPECT_TRUE(chain.Read(kOutPrefix + member) == once.Read(kOutPrefix + member))
                << member;
        }
    }
}

// The snow model alone keeps its state in grids only, and with writecodes
// 4 to 7 writes them at the end of a day, a month or a year: a stop inside
// that interval still writes every state grid into the set, which names
// the stop's step.  Before, the set held the start grids with the stop's
// step (or, without a storage content file, nothing named the step, and the
// requeued leg ran from the stopped leg's grids).
TEST(StateStep, EveryStateGridOfAStopIsInTheSetWhateverItsWritecode) {
    constexpr int kDays = 3;
    for (int writecode = 1; writecode <= 7; writecode++) {
        SCOPED_TRACE("writecode " + std::to_string(writecode));
        Chain once(SnowAlone(1, kDays, writecode));
        ASSERT_EQ(once.Run().status, 0);
        const std::vector<std::string> members =
            legs::MembersOf(once.Read(kOutPrefix + kSetDescriptionName));
        // the five snow grids, beside the weather inputs' kept fields
        EXPECT_EQ(std::count_if(members.begin(), members.end(),
                                [](const std::string& m) { return m.rfind("kept_field_", 0) != 0; }),
                  5);

        Chain chain(SnowAlone(1, kDays, writecode));
        ASSERT_EQ(chain.RunStoppedAtTheFirstStep().status, 143);
        EXPECT_EQ(chain.HandOn().size(), members.size());
        EXPECT_NE(chain.Read(kSetDescriptionName)
                      .find("[state_set] state after the step of 2012-01-01 24:00\n"),
                  std::string::npos);
        EXPECT_EQ(chain.Run().status, 71);
        chain.SetControl(SnowAlone(2, kDays, writecode));
        const TimedResult rest = chain.Run();
        ASSERT_EQ(rest.status, 0) << rest.console;
        for (const std::string& member : members)
            EXPECT_TRUE(chain.Read(kOutPrefix + member) == once.Read(kOutPrefix + member))
                << member;
    }
}
