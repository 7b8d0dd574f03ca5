// A leg run in place, as a job that requeues itself runs it: the start state
// is read from the folder the leg writes its outputs and its end state to.
// The leg is stopped at some moment (SIGKILL, a FATAL in the middle, SIGTERM,
// a kill while its state set was put in place) and run again unchanged in
// the same folder.  It must then leave what the leg run once leaves, or be
// refused at set-up naming the state's step or the set left half done: the
// state it started from is never written over before the leg has ended,
// and a state of a step inside its own period, or a set half put in place,
// is never taken as its start.
//
// The model is the example basin over ten days of January 2012, its state
// grids written at every step under the names they are read from.  Every
// run is limited by its processor time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <random>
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

constexpr int kLastDay = 10;
// the day whose precipitation row is spoiled for the FATAL in the middle
constexpr int kSpoiledDay = 6;
constexpr int kKillMoments = 4;

// The example in place: outputs, the state grids (written at every step)
// and the storage content file go to the run folder, where the start state
// is read from.
Files InPlaceExample() {
    Files files = apptest::ExampleModel(1, kLastDay);
    std::string& ini = files["model.ctl"];
    apptest::ReplaceFirst(ini, "$set $outdir = out_", "$set $outdir = ./");
    apptest::WriteExampleStateGrids(ini);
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
        // past the commit point the leg has ended, every state file of it:
        // run again, it is refused naming the step its state belongs to
        const Files left = apptest::FilesOfFolder(dir.path());
        if (left.count(kSetDescriptionName) != 0) {
            for (const auto& [name, bytes] : once.files)
                if (name.rfind("state", 0) == 0) {
                    EXPECT_TRUE(left.at(name) == bytes) << name;
                }
            const TimedResult again = RunInPlace(dir);
            EXPECT_EQ(again.status, 71) << again.console;
            EXPECT_NE(again.console.find("flumo_state_set.txt: the start state belongs to the "
                                         "step of 2012-01-10 24:00"),
                      std::string::npos)
                << again.console;
            continue;
        }
        // killed inside the few renames of the commit: refused, see below
        if (left.count(std::string(kSetDescriptionName) + kAsideSuffix) != 0 &&
            left.at(apptest::kExampleStateFile) != start.at(apptest::kExampleStateFile)) {
            EXPECT_EQ(RunInPlace(dir).status, 71);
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

    // requeued unchanged: refused at set-up, naming the set, the step of
    // its state and the run's first step
    const TimedResult again = RunInPlace(dir);
    EXPECT_EQ(again.status, 71) << again.console;
    const std::string refusal = std::string(kSetDescriptionName) +
                                ": the start state belongs to the step of 2012-01-" +
                                state.substr(lead.size(), 2) +
                                " 24:00, but this run begins with the step of 2012-01-01 24:00";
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


TEST(KilledLegRunAgainInPlace, AKillWhileTheEndStateWasRenamedIsRefusedNotCompleted) {
    const OnceRun& once = LegRunOnce();
    const std::vector<std::string> members = legs::MembersOf(once.files.at(kSetDescriptionName));
    ASSERT_GT(members.size(), 2u);
    const std::string pending = std::string(kSetDescriptionName) + kAsideSuffix;
    // The leg killed after each rename of its members: the ones renamed
    // hold its end state, the others the start state with the end state
    // aside, and the description waits aside.
    for (size_t renamed = 1; renamed <= members.size(); renamed += members.size() - 1) {
        SCOPED_TRACE("renamed before the kill: " + std::to_string(renamed));
        frametest::TempDir killed;
        apptest::WriteFiles(InPlaceExample(), killed);
        const Files start = apptest::FilesOfFolder(killed.path());
        for (size_t k = 0; k < members.size(); k++)
            frametest::WriteFile(killed.File(k < renamed ? members[k] : members[k] + kAsideSuffix),
                                 once.files.at(members[k]));
        frametest::WriteFile(killed.File(pending), once.files.at(kSetDescriptionName));
        const Files before = apptest::FilesOfFolder(killed.path());
        const TimedResult next = RunInPlace(killed);
        EXPECT_EQ(next.status, 71) << next.console;
        EXPECT_NE(next.console.find(pending + ": a run ended while it put its state of the step "
                                              "of 2012-01-10 24:00 in place: " +
                                    std::to_string(renamed) + " of its " +
                                    std::to_string(members.size()) + " files are in place"),
                  std::string::npos)
            << next.console;
        // nothing of the set completed or written over
        const Files after = apptest::FilesOfFolder(killed.path());
        for (const auto& [name, bytes] : before)
            if (name.rfind("state", 0) == 0 || name == pending) {
                EXPECT_TRUE(after.at(name) == bytes) << name;
            }
        // the start state put back, as the message says: the leg runs again
        for (const auto& [name, bytes] : start) frametest::WriteFile(killed.File(name), bytes);
        std::remove(killed.File(pending).c_str());
        const TimedResult again = RunInPlace(killed);
        ASSERT_EQ(again.status, 0) << again.console;
        ExpectTheLegRunOnce(once.files, killed);
    }
}
