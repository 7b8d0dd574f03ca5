// A leg run in place, as a job that requeues itself runs it: the start state
// is read from the folder the leg writes its outputs and its end state to.
// The leg is stopped at some moment (SIGKILL, a FATAL in the middle, SIGTERM)
// and run again unchanged in the same folder (a kill while the end state was
// renamed into place is completed first, as the next run does).  It must then leave what the
// leg run once leaves, or be refused at set-up naming the state that belongs
// to a later step: the state it started from is never written over before
// the leg has ended, and a state of a step inside its own period (the one a
// run stopped early by SIGTERM saves) is not taken as its start.
//
// The model is the example basin over ten days of January 2012, its state
// grids written at every step under the names they are read from.  Every
// run is limited by its processor time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "app/legs.h"
#include "app/process_models.h"
#include "app/timed_run.h"
#include "frame/diagstrm.h"
#include "frame/stateset.h"

using apptest::Files;
using apptest::TimedResult;
using apptest::TimedRun;

namespace {

constexpr int kLastDay = 10;
// the day whose precipitation row is spoiled for the FATAL in the middle
constexpr int kSpoiledDay = 6;
constexpr int kKillMoments = 4;

// The example in place: outputs, the state grids (written at every step)
// and the storage content file go to the run folder, where the start state
// is read from.  The example's "state_soil_satt.asc" is the saturation-excess
// grid, an output that no run reads back, and stays off: written at the run's
// end like every output, it is no part of the state set.
Files InPlaceExample() {
    Files files = apptest::ExampleModel(1, kLastDay);
    std::string& ini = files["model.ctl"];
    apptest::ReplaceFirst(ini, "$set $outdir = out_", "$set $outdir = ./");
    for (const char* grid : {"snow_solid", "snow_liquid", "snow_total", "snow_days", "snow_age",
                             "soil_theta", "soil_hh", "soil_hgeo", "soil_gwst", "soil_gwth",
                             "soil_gwlev", "soil_dgw"})
        apptest::ReplaceFirst(ini, std::string("state_") + grid + ".asc\n0\n",
                              std::string("state_") + grid + ".asc\n1\n");
    apptest::ReplaceFirst(ini, "state_interception.asc          interception storage grid\n0 ",
                          "state_interception.asc          interception storage grid\n1 ");
    return files;
}

// What a run leaves that says how it ran, not what it computed (the timed
// run adds its standard error).
bool RunRecord(const std::string& name) { return legs::RunRecord(name) || name == "stderr.txt"; }

// Every file the leg run once left is in dir with the same bytes.
void ExpectTheLegRunOnce(const Files& once, const frametest::TempDir& dir) {
    const Files again = apptest::FilesOfFolder(dir.path());
    for (const auto& [name, bytes] : once) {
        if (RunRecord(name)) continue;
        const auto found = again.find(name);
        ASSERT_NE(found, again.end()) << name << " missing";
        EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
}

TimedResult RunInPlace(const frametest::TempDir& dir) {
    TimedRun run(dir.path(), {"model.ctl"}, apptest::kExampleRunLimitSeconds);
    return run.Finish();
}

// The leg run once, and its wall time.
struct OnceRun {
    Files files;
    double seconds = 0;
};
const OnceRun& LegRunOnce() {
    static const OnceRun once = [] {
        OnceRun o;
        frametest::TempDir dir;
        apptest::WriteFiles(InPlaceExample(), dir);
        const auto start = std::chrono::steady_clock::now();
        const TimedResult r = RunInPlace(dir);
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 0) << r.console;
        o.files = apptest::FilesOfFolder(dir.path());
        return o;
    }();
    return once;
}

TEST(KilledLegRunAgainInPlace, SigkillAtRandomMomentsLeavesTheStartStateForTheRunAgain) {
    const OnceRun& once = LegRunOnce();
    ASSERT_FALSE(once.files.empty());
    std::mt19937 random(91);
    std::uniform_real_distribution<double> share(0.05, 0.9);
    for (int k = 0; k < kKillMoments; ++k) {
        const double after = share(random) * once.seconds;
        SCOPED_TRACE("killed after " + std::to_string(after) + " s");
        frametest::TempDir dir;
        apptest::WriteFiles(InPlaceExample(), dir);
        const Files start = apptest::FilesOfFolder(dir.path());
        {
            TimedRun run(dir.path(), {"model.ctl"}, apptest::kExampleRunLimitSeconds);
            std::this_thread::sleep_for(std::chrono::duration<double>(after));
            run.Send(SIGKILL);
            run.Finish();
        }
        // a leg killed while it renamed its end state into place left the
        // record of the set: the next run in the folder completes it before
        // it reads anything, as here
        {
            cDiagStream diag(dir.File("completed.xml"), 3);
            StateFileSet::CompleteInterruptedCommit(dir.path() + "/", &diag);
        }
        // a leg whose end state was in place has ended, every state file of
        // it: nothing to run again
        const Files left = apptest::FilesOfFolder(dir.path());
        if (left.at(apptest::kExampleStateFile) != start.at(apptest::kExampleStateFile)) {
            for (const auto& [name, bytes] : once.files)
                if (name.rfind("state", 0) == 0) {
                    EXPECT_TRUE(left.at(name) == bytes) << name;
                }
            continue;
        }
        // the start state as it was
        for (const auto& [name, bytes] : start)
            if (name.rfind("state", 0) == 0) {
                EXPECT_TRUE(left.at(name) == bytes) << name;
            }
        const TimedResult again = RunInPlace(dir);
        ASSERT_EQ(again.status, 0) << again.console;
        ExpectTheLegRunOnce(once.files, dir);
    }
}

TEST(KilledLegRunAgainInPlace, AFatalInTheMiddleLeavesTheStartStateForTheRunAgain) {
    const OnceRun& once = LegRunOnce();
    frametest::TempDir dir;
    Files files = InPlaceExample();
    const std::string rain = files.at("precipitation.txt");
    const std::string row = "2012\t1\t" + std::to_string(kSpoiledDay) + "\t24\t";
    std::string spoiled = rain;
    const size_t at = spoiled.find(row);
    ASSERT_NE(at, std::string::npos);
    spoiled.replace(at + row.size(), spoiled.find('\t', at + row.size()) - at - row.size(), "x");
    files["precipitation.txt"] = spoiled;
    apptest::WriteFiles(files, dir);
    const TimedResult fatal = RunInPlace(dir);
    ASSERT_NE(fatal.status, 0) << fatal.console;
    ASSERT_FALSE(fatal.timedOut);
    // the data mended, the leg runs again in place from where it started
    frametest::WriteFile(dir.File("precipitation.txt"), rain);
    const TimedResult again = RunInPlace(dir);
    ASSERT_EQ(again.status, 0) << again.console;
    ExpectTheLegRunOnce(once.files, dir);
}

TEST(KilledLegRunAgainInPlace, AfterSigtermTheSameLegIsRefusedAndTheRestGoesOn) {
    const OnceRun& once = LegRunOnce();
    frametest::TempDir dir;
    apptest::WriteFiles(InPlaceExample(), dir);
    TimedResult stopped;
    {
        TimedRun run(dir.path(), {"model.ctl"}, apptest::kExampleRunLimitSeconds);
        std::this_thread::sleep_for(std::chrono::duration<double>(0.5 * once.seconds));
        run.Send(SIGTERM);
        stopped = run.Finish();
    }
    if (stopped.status == 0) GTEST_SKIP() << "the leg ended before SIGTERM came";
    ASSERT_EQ(stopped.status, 143) << stopped.console;
    const std::string state = frametest::ReadFile(dir.File(apptest::kExampleStateFile));
    // the step it was stopped after
    const std::string lead = "[storage_content_file] state after the step of 2012-01-";
    ASSERT_EQ(state.rfind(lead, 0), 0u) << state.substr(0, 200);
    const int day = std::stoi(state.substr(lead.size(), 2));
    ASSERT_LT(day, kLastDay);

    // requeued unchanged: refused at set-up, naming the file and the step
    const TimedResult again = RunInPlace(dir);
    EXPECT_EQ(again.status, 71) << again.console;
    const std::string refusal =
        std::string("error in storage content file ") + apptest::kExampleStateFile +
        ": it holds the state after the step of 2012-01-" + state.substr(lead.size(), 2) +
        " 24:00, where a run from 2012-01-01 24:00 to 2012-01-" + std::to_string(kLastDay) +
        " 24:00 was stopped, a step of this run itself";
    EXPECT_NE(again.console.find(refusal), std::string::npos) << again.console;

    // the rest of the leg from the step after: the state of the leg run once
    std::string rest = frametest::ReadFile(dir.File("model.ctl"));
    apptest::ReplaceFirst(rest, "1       start day", std::to_string(day + 1) + "       start day");
    frametest::WriteFile(dir.File("model.ctl"), rest);
    const TimedResult restRun = RunInPlace(dir);
    ASSERT_EQ(restRun.status, 0) << restRun.console;
    const Files left = apptest::FilesOfFolder(dir.path());
    for (const auto& [name, bytes] : once.files)
        if (name.rfind("state", 0) == 0) {
            EXPECT_TRUE(left.at(name) == bytes) << name;
        }
}

}  // namespace

TEST(KilledLegRunAgainInPlace, AKillWhileTheEndStateWasRenamedIsCompletedByTheNextRun) {
    const OnceRun& once = LegRunOnce();
    // The leg's end state, whole: what the next run must start from.
    Files endState;
    for (const auto& [name, bytes] : once.files)
        if (name.rfind("state", 0) == 0) endState[name] = bytes;
    ASSERT_GT(endState.size(), 2u);

    // The next run from the end state in place.
    frametest::TempDir whole;
    apptest::WriteFiles(InPlaceExample(), whole);
    for (const auto& [name, bytes] : endState) frametest::WriteFile(whole.File(name), bytes);
    ASSERT_EQ(RunInPlace(whole).status, 0);

    // The leg killed after its record was in place and its first file
    // renamed: the others still hold the start state, their end state aside.
    frametest::TempDir killed;
    apptest::WriteFiles(InPlaceExample(), killed);
    std::string record = "[state_set_being_put_in_place]\n";
    bool first = true;
    for (const auto& [name, bytes] : endState) {
        record += killed.File(name) + "\n";
        frametest::WriteFile(killed.File(first ? name : name + kAsideSuffix), bytes);
        first = false;
    }
    frametest::WriteFile(killed.File(kCommitRecordName), record + "[end_of_state_set]\n");
    const TimedResult next = RunInPlace(killed);
    ASSERT_EQ(next.status, 0) << next.console;
    EXPECT_NE(next.console.find("a run killed while it put its state in place left ./" +
                                std::string(kCommitRecordName) + "; its " +
                                std::to_string(endState.size() - 1) +
                                " remaining files were put in place"),
              std::string::npos)
        << next.console;

    // it started from the whole end state, as the run from it did
    ExpectTheLegRunOnce(apptest::FilesOfFolder(whole.path()), killed);
    const Files left = apptest::FilesOfFolder(killed.path());
    for (const auto& [name, bytes] : left)
        EXPECT_EQ(name.find(kAsideSuffix), std::string::npos) << name << " left aside";
    EXPECT_EQ(left.count(kCommitRecordName), 0u);
}
