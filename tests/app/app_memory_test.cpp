// The example basin under a memory limit (RLIMIT_AS, as `ulimit -v` sets it)
// and with thread settings the OpenMP runtime cannot meet.
//
// A run under a limit must end in one of two ways: as without the limit
// (status 0, the same output files byte for byte), or with status 81 and a
// FATAL line about memory.  Never by a signal (an exception that leaves a
// parallel region aborts the process), never with another code (a failed
// allocation taken for "another exception"), and never with the lock of its
// output folder left behind.
//
// The limits tried: a search between a limit far too small and one surely
// enough for the least limit the run needs, every step of it a run that must
// end soundly, then a few limits just below that least one, where the run
// gets through its set-up and fails on the way (the grid writer, the soil
// columns).
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/example_basin.h"
#include "app/timed_run.h"
#include "frame/frame_test_util.h"
#include "routing/routbasin.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRunLimitSeconds = 60.0;
constexpr int kOutOfMemoryStatus = 81;
constexpr int kThreadStartStatus = 83;
constexpr rlim_t kMiB = rlim_t(1) << 20;
// A limit in which the program starts but no run fits, and one that any run
// of the short example fits.  The program, its libraries and the OpenMP
// runtime's start take some 8 MiB of address space before main: a limit
// that close would test the runtime's start, not the program.
constexpr rlim_t kFarTooSmall = 12 * kMiB;
constexpr rlim_t kSurelyEnough = 1024 * kMiB;
// Precision of the search, and the levels tried below the least limit found.
constexpr rlim_t kSearchStep = kMiB / 4;
constexpr int kLevelsBelowLeast = 4;
// The short example: three days.
constexpr int kEndDay = 3;
const char kLockFile[] = "output/flumo_run.lock";

// The files of the output folder by name, with their contents.
std::map<std::string, std::string> OutputFiles(const frametest::TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.File("output")))
        if (e.is_regular_file())
            files[e.path().filename().string()] = frametest::ReadFile(e.path().string());
    return files;
}

struct LimitedRun {
    apptest::TimedResult result;
    std::map<std::string, std::string> outputs;
    bool lockLeft = false;
};

LimitedRun RunExample(const std::string& ini, const apptest::RunSettings& settings) {
    frametest::TempDir dir;
    LimitedRun run;
    EXPECT_TRUE(apptest::MakeExampleBasin(dir, ini));
    apptest::TimedRun timed(dir.path(), {"example.ini"}, kRunLimitSeconds, settings);
    run.result = timed.Finish();
    run.outputs = OutputFiles(dir);
    run.lockLeft = fs::exists(dir.File(kLockFile));
    return run;
}

// True when a FATAL line of the diagnostics file speaks of memory.
bool NamesMemory(const std::string& diag) {
    for (const std::string& line : apptest::FatalLines(diag))
        if (line.find("out of memory") != std::string::npos ||
            line.find("memory allocation error") != std::string::npos)
            return true;
    return false;
}

// What is wrong with a run under a limit, empty when it ended soundly.
std::string Fault(const LimitedRun& run, const LimitedRun& unlimited) {
    const apptest::TimedResult& r = run.result;
    if (r.timedOut) return "did not end within its time limit";
    if (r.status < 0) return "ended by signal " + std::to_string(r.signal) + ": " + r.errors;
    if (run.lockLeft) return "left the lock of its output folder";
    if (r.status == 0)
        return run.outputs == unlimited.outputs ? "" : "status 0 with other outputs";
    if (r.status != kOutOfMemoryStatus)
        return "status " + std::to_string(r.status) + " instead of 81:\n" + r.console;
    return NamesMemory(r.diag) ? "" : "status 81 without a FATAL about memory:\n" + r.console;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space: RLIMIT_AS cannot work.
TEST(MemoryLimit, LadderEndsSoundly) { GTEST_SKIP() << "address-space limits under ASan"; }
TEST(ThreadStart, TooLargeStacksEndWithFatal) { GTEST_SKIP() << "address-space limits under ASan"; }
#else

TEST(MemoryLimit, LadderEndsSoundly) {
    const std::string ini = apptest::ShortExampleControlFile(kEndDay);
    ASSERT_FALSE(ini.empty()) << "the example's end date changed";
    const LimitedRun unlimited = RunExample(ini, {});
    ASSERT_EQ(unlimited.result.status, 0) << unlimited.result.console;
    ASSERT_FALSE(unlimited.outputs.empty());

    auto check = [&](rlim_t limit) {
        const LimitedRun run = RunExample(ini, {limit, {}});
        const std::string fault = Fault(run, unlimited);
        EXPECT_TRUE(fault.empty()) << "limit " << limit / 1024 << " KiB: " << fault;
        return run.result.status == 0;
    };
    // 1. the search: below lo no run ends with 0, at hi every one does
    rlim_t lo = kFarTooSmall, hi = kSurelyEnough;
    EXPECT_FALSE(check(lo)) << "the example ran in " << lo / kMiB << " MiB";
    ASSERT_TRUE(check(hi));
    while (hi - lo > kSearchStep) {
        const rlim_t mid = lo + (hi - lo) / 2;
        (check(mid) ? hi : lo) = mid;
    }
    // 2. just below the least limit the run fails late, inside its steps
    for (int k = 1; k <= kLevelsBelowLeast; ++k) check(hi - k * kSearchStep / 4);
}

// The routing basin of the routing tests (three subbasins, the soil model
// and routing, three days) under every limit from 8 to 40 MiB in steps of
// half a MiB, the range in which it fails at set-up, on its way and not at
// all.  Where the program reaches main (its banner is on the console), every
// level ends as without the limit or with 81 and its FATAL about memory:
// never by a signal (the diagnostics stream, writing its held lines at
// teardown, must not throw), never with another status.
TEST(MemoryLimit, RoutingBasinLadderEndsWith81OrRuns) {
    constexpr rlim_t kLowest = 8 * kMiB, kHighest = 40 * kMiB, kStep = kMiB / 2;
    apptest::AppModel model;
    routbasin::Basin(model, 0);
    routbasin::RainFile(model, 3, [](int) { return 10.0; });
    model.Set("model_time", routbasin::Period(1, 3));
    model.WriteFiles();
    int reachedMain = 0, ran = 0;
    for (rlim_t limit = kLowest; limit <= kHighest; limit += kStep) {
        SCOPED_TRACE("limit " + std::to_string(limit / 1024) + " KiB");
        apptest::TimedRun timed(model.Path(""), {"model.ctl"}, kRunLimitSeconds, {limit, {}});
        const apptest::TimedResult r = timed.Finish();
        ASSERT_FALSE(r.timedOut);
        if (r.console.find("Flumo-KPX") == std::string::npos) continue;   // before main
        ++reachedMain;
        EXPECT_GE(r.status, 0) << "ended by signal " << r.signal << ": " << r.errors;
        if (r.status == 0) {
            ++ran;
            continue;
        }
        EXPECT_EQ(r.status, kOutOfMemoryStatus) << r.console;
        EXPECT_TRUE(NamesMemory(r.diag)) << r.console;
        EXPECT_EQ(r.errors.find("terminate called"), std::string::npos) << r.errors;
    }
    // the ladder spans the failures and the runs that fit
    EXPECT_GT(reachedMain, ran) << "no level failed: the ladder shows nothing";
    EXPECT_GT(ran, 0) << "no level fits the run";
}

// Four threads of a 1 GiB stack each cannot live in 2 GiB of address space:
// the runtime cannot start its team.  The run ends before anything is written,
// with a FATAL that names both thread settings.
TEST(ThreadStart, TooLargeStacksEndWithFatal) {
    const std::string ini = apptest::ShortExampleControlFile(kEndDay);
    ASSERT_FALSE(ini.empty());
    const LimitedRun run = RunExample(
        ini, {2048 * kMiB, {{"OMP_NUM_THREADS", "4"}, {"OMP_STACKSIZE", "1G"}}});
    EXPECT_EQ(run.result.status, kThreadStartStatus) << run.result.console << run.result.errors;
    const std::vector<std::string> fatal = apptest::FatalLines(run.result.diag);
    ASSERT_FALSE(fatal.empty()) << run.result.console;
    EXPECT_NE(fatal[0].find("could not start its 4 threads (OMP_NUM_THREADS=4, OMP_STACKSIZE=1G)"),
              std::string::npos)
        << fatal[0];
    EXPECT_FALSE(run.lockLeft);
    EXPECT_TRUE(run.outputs.empty());
}

#endif
