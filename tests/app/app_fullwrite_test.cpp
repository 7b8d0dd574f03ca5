// Every file the example basin's run writes, put on a full disk in turn.
//
// A sound run of the example (examples/, shortened to a month) shows which
// files the program writes: every file of the run folder and of its output
// folder that is new or changed afterwards.  Then, for each of them, a fresh
// copy of the basin gets a symbolic link to /dev/full in the file's place, and
// the run must end with a non-zero status and a console message that names
// the file: no output may be lost on a full disk while the run reports
// success.  The list is found by the sound run, so a writer added later is
// covered at once and fails here until it checks its writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/example_basin.h"
#include "app/timed_run.h"
#include "frame/frame_test_util.h"

namespace {

namespace fs = std::filesystem;

// Processor time of one run of a few days (a few tenths of a second
// unsanitized; the sanitizer build is many times slower).
constexpr double kRunLimitSeconds = 60.0;
// Runs going on at once.
constexpr size_t kParallelRuns = 4;
// The copies' files are dated back to this time before the sound run, so that
// every file the run writes shows by its modification time.
const auto kBeforeTheRun = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
// Files of the run folder that the test itself writes (standard output and
// error of the program).
const std::set<std::string> kHarnessFiles = {"stdout.txt", "stderr.txt"};
// Files whose writer does not yet report a failed write: the diagnostics file
// and the log.  A run with them on /dev/full still ends with status 0; once it
// no longer does, the name must leave this list.
const std::set<std::string> kNotYetChecked = {};

// The files below dir (as paths relative to it) modified after kBeforeTheRun.
std::vector<std::string> WrittenFiles(const std::string& dir) {
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || e.last_write_time() <= kBeforeTheRun) continue;
        const std::string name = fs::relative(e.path(), dir).string();
        if (!kHarnessFiles.count(name)) files.push_back(name);
    }
    return files;
}

// One case: the file on /dev/full and its run.
struct FullCase {
    std::string file;
    std::unique_ptr<frametest::TempDir> dir;
    std::unique_ptr<apptest::TimedRun> run;
};

// What is wrong with the run of a case, empty when it ended as it must.
std::string Fault(const FullCase& c, const apptest::TimedResult& r) {
    if (r.timedOut) return "did not end within its time limit";
    if (r.status < 0) return "ended by signal " + std::to_string(r.signal);
    if (kNotYetChecked.count(c.file)) {
        if (r.status != 0)
            return "its failure is reported now (status " + std::to_string(r.status) +
                   "): take it off the list of files not yet checked";
        return std::string();
    }
    if (r.status == 0) return "status 0: the lost file was taken for success";
    if (r.console.find(c.file) == std::string::npos) return "no message names the file";
    if (r.console.find(std::strerror(ENOSPC)) == std::string::npos)
        return "no message gives the system's reason";
    return std::string();
}

}  // namespace

TEST(FullDisk, EveryFileTheExampleWritesIsChecked) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string ini = apptest::ShortExampleControlFile(31);
    ASSERT_FALSE(ini.empty()) << "the example's end date changed";

    // 1. the sound run, and the files it writes
    frametest::TempDir sound;
    ASSERT_TRUE(apptest::MakeExampleBasin(sound, ini));
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(sound.path()))
        if (e.is_regular_file()) fs::last_write_time(e.path(), kBeforeTheRun);
    {
        apptest::TimedRun run(sound.path(), {"example.ini"}, kRunLimitSeconds);
        const apptest::TimedResult& r = run.Finish();
        ASSERT_EQ(r.status, 0) << r.console << r.errors;
    }
    const std::vector<std::string> written = WrittenFiles(sound.path());
    // the example's outputs and the tables and files of the run folder
    for (const char* expected : {"output/state.txt_0", "output/upper_sure_lake.txt",
                                 "output/precipitation.stat", "output/precipitation_1201.sum",
                                 "output/temperature_1201.mit", "wq_table.001", "diag.xml"})
        EXPECT_NE(std::find(written.begin(), written.end(), expected), written.end()) << expected;

    // 2. each file on /dev/full, a few runs at a time
    std::vector<FullCase> running;
    size_t next = 0;
    while (next < written.size() || !running.empty()) {
        while (running.size() < kParallelRuns && next < written.size()) {
            FullCase c;
            c.file = written[next++];
            c.dir.reset(new frametest::TempDir());
            ASSERT_TRUE(apptest::MakeExampleBasin(*c.dir, ini));
            const std::string place = c.dir->File(c.file);
            std::error_code ignored;
            fs::remove(place, ignored);
            fs::create_symlink("/dev/full", place);
            // the end state is written beside its place and renamed there
            fs::create_symlink("/dev/full", place + ".writing");
            c.run.reset(new apptest::TimedRun(c.dir->path(), {"example.ini"}, kRunLimitSeconds));
            running.push_back(std::move(c));
        }
        bool ended = false;
        for (size_t k = 0; k < running.size();) {
            if (running[k].run->Poll()) {
                const apptest::TimedResult& r = running[k].run->Result();
                const std::string fault = Fault(running[k], r);
                EXPECT_TRUE(fault.empty()) << running[k].file << " on /dev/full: " << fault
                                           << " (status " << r.status << ")\n"
                                           << r.console << r.errors;
                running.erase(running.begin() + static_cast<long>(k));
                ended = true;
            } else {
                ++k;
            }
        }
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Writers whose file cannot be written, each with the exact message of its
// failure: the file as the program names it and the system's reason, and for
// the relative paths of the example the working folder they are taken from.
struct WriterCase {
    const char* file;    // below the basin's folder
    const char* place;   // "full": /dev/full in its place; "folder": a folder in its place
    int status;
    const char* message; // the first FATAL line; DIR stands for the basin's folder
};

TEST(WriterFailures, SayTheSystemsReason) {
    const std::string ini = apptest::ShortExampleControlFile(3);
    ASSERT_FALSE(ini.empty());
    const std::string relative = " (relative paths are taken from the working folder DIR)";
    const WriterCase cases[] = {
        {"output/precipitation.asc", "full", 18,
         "write error output/precipitation.asc ! (18): No space left on device"},
        {"output/temperature.asc", "folder", 26,
         "error creating output/temperature.asc for writing in text mode: Is a directory"},
        {"output/upper_sure_lake.txt", "folder", 37,
         "error opening output/upper_sure_lake.txt for reservoir 1: Is a directory"},
        {"output/precipitation.stat", "full", 16,
         "cannot close output/precipitation.stat: No space left on device"},
    };
    for (const WriterCase& c : cases) {
        frametest::TempDir dir;
        ASSERT_TRUE(apptest::MakeExampleBasin(dir, ini));
        const std::string place = dir.File(c.file);
        if (std::string(c.place) == "full")
            fs::create_symlink("/dev/full", place);
        else
            fs::create_directory(place);
        apptest::TimedRun run(dir.path(), {"example.ini"}, kRunLimitSeconds);
        const apptest::TimedResult& r = run.Finish();
        EXPECT_EQ(r.status, c.status) << c.file << "\n" << r.console;
        const std::vector<std::string> fatal = apptest::FatalLines(r.diag);
        ASSERT_FALSE(fatal.empty()) << c.file << "\n" << r.console;
        std::string expected = std::string(c.message) + relative;
        expected.replace(expected.find("DIR"), 3, dir.path());
        EXPECT_EQ(fatal[0], expected) << c.file;
        EXPECT_FALSE(fs::exists(dir.File("output/flumo_run.lock"))) << c.file;
    }
}

// Without its output folder the run ends at set-up, before its first step,
// and says why: the folder does not exist.
TEST(WriterFailures, MissingOutputFolder) {
    const std::string ini = apptest::ShortExampleControlFile(3);
    frametest::TempDir dir;
    ASSERT_TRUE(apptest::MakeExampleBasin(dir, ini));
    fs::remove_all(dir.File("output"));
    apptest::TimedRun run(dir.path(), {"example.ini"}, kRunLimitSeconds);
    const apptest::TimedResult& r = run.Finish();
    EXPECT_NE(r.status, 0);
    const std::vector<std::string> fatal = apptest::FatalLines(r.diag);
    ASSERT_FALSE(fatal.empty()) << r.console;
    EXPECT_NE(fatal[0].find("output/"), std::string::npos) << fatal[0];
    EXPECT_NE(fatal[0].find("goes into the folder output: No such file or directory; make the "
                            "folder or correct the path"),
              std::string::npos)
        << fatal[0];
}
