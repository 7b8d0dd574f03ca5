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
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/timed_run.h"
#include "frame/frame_test_util.h"

namespace {

namespace fs = std::filesystem;

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";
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

// The example's control file for January 2012: the month's end brings the
// files of the monthly sums and means.
std::string ShortControlFile() {
    std::string ini = frametest::ReadFile(kExampleDir + "/example.ini");
    const std::string end = "31      end day\n12      end month\n2015";
    const size_t at = ini.find(end);
    if (at == std::string::npos) return std::string();
    ini.replace(at, end.size(), "31      end day\n1       end month\n2012");
    return ini;
}

// A copy of examples/ without its outputs and with the short control file.
bool MakeBasin(const frametest::TempDir& dir, const std::string& ini) {
    std::error_code error;
    fs::copy(kExampleDir, dir.path(), fs::copy_options::recursive, error);
    if (error) return false;
    fs::remove_all(dir.File("output"), error);
    fs::create_directory(dir.File("output"), error);
    std::ofstream(dir.File("example.ini"), std::ios::binary) << ini;
    return !error;
}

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
    return std::string();
}

}  // namespace

TEST(FullDisk, EveryFileTheExampleWritesIsChecked) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string ini = ShortControlFile();
    ASSERT_FALSE(ini.empty()) << "the example's end date changed";

    // 1. the sound run, and the files it writes
    frametest::TempDir sound;
    ASSERT_TRUE(MakeBasin(sound, ini));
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
            ASSERT_TRUE(MakeBasin(*c.dir, ini));
            const std::string place = c.dir->File(c.file);
            std::error_code ignored;
            fs::remove(place, ignored);
            fs::create_symlink("/dev/full", place);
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
