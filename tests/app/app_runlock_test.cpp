// The run lock of the output folder: a run writes "flumo_run.lock" with its
// process number into its output folder and removes it at the end and after
// a FATAL end; a second run in the same folder refuses to start while the
// lock's run is alive, and takes over the lock of a run that was killed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The process number of a process that has ended.
long EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Content and modification time (in nanoseconds) of every file below a
// folder, by path; the files the test harness itself writes are left out.
struct FileState {
    std::string content;
    long long mtimeNs;
    bool operator==(const FileState& o) const {
        return content == o.content && mtimeNs == o.mtimeNs;
    }
};
std::map<std::string, FileState> FolderState(const std::string& folder,
                                             const std::set<std::string>& harnessFiles) {
    std::map<std::string, FileState> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative =
            std::filesystem::relative(entry.path(), folder).string();
        if (harnessFiles.count(relative)) continue;
        struct stat info;
        if (lstat(entry.path().c_str(), &info) != 0) continue;
        const long long mtime = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                                info.st_mtim.tv_nsec;
        state[relative] = {S_ISREG(info.st_mode) ? apptest::ReadFile(entry.path()) : "", mtime};
    }
    return state;
}

// A model whose output folder is "out/".
void WithOutputFolder(AppModel& model) {
    model.Set("output_interval", "24\n0\n0\n0\nDefaultOutputDirectory = out/\n\n");
    mkdir(model.Path("out").c_str(), 0700);
}

}  // namespace

TEST(RunLock, HeldDuringTheRunAndRemovedAtTheEndAndAfterAFatalEnd) {
    AppModel model;
    WithOutputFolder(model);
    RunResult run = model.Run();
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_FALSE(Exists(model.Path("out/flumo_run.lock")));
    // a FATAL end after the lock was taken removes it as well
    model.Set("snow_model", "1\n0.5\n");
    run = model.Run();
    EXPECT_EQ(run.status, 17) << run.console;
    EXPECT_FALSE(Exists(model.Path("out/flumo_run.lock")));
}

TEST(RunLock, SecondRunInTheFolderRefusesToStart) {
    AppModel model;
    WithOutputFolder(model);
    // a live run holds the folder: this test's own process stands for it
    const std::string lock = model.Path("out/flumo_run.lock");
    apptest::WriteText(lock, std::to_string(getpid()) + "\n");
    RunResult run = model.Run();
    EXPECT_EQ(run.status, 105) << run.console;
    EXPECT_NE(run.console.find("another run (process " + std::to_string(getpid()) +
                               ") writes its output files into this output folder (lock file "
                               "out/flumo_run.lock)"),
              std::string::npos)
        << run.console;
    // the other run's lock is left alone
    EXPECT_EQ(apptest::ReadFile(lock), std::to_string(getpid()) + "\n");
    // a lock just made, before its run wrote its number, is busy too
    apptest::WriteText(lock, "");
    run = model.Run();
    EXPECT_EQ(run.status, 105) << run.console;
    // a run in another folder is not concerned
    AppModel other;
    EXPECT_EQ(other.Run().status, 0);
}

TEST(RunLock, StaleLockOfAKilledRunIsTakenOver) {
    AppModel model;
    WithOutputFolder(model);
    const std::string lock = model.Path("out/flumo_run.lock");
    // the run that wrote it has ended
    apptest::WriteText(lock, std::to_string(EndedProcess()) + "\n");
    RunResult run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_FALSE(Exists(lock));
    // an empty lock older than ten seconds: its run died before writing
    apptest::WriteText(lock, "");
    const time_t old = std::time(nullptr) - 60;
    const utimbuf times{old, old};
    ASSERT_EQ(utime(lock.c_str(), &times), 0);
    run = model.Run();
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_FALSE(Exists(lock));
}

// Without an output folder, or with a prefix of names only, the working
// directory holds the lock; a prefix after a folder locks the folder.
TEST(RunLock, FolderOfTheOutputPrefix) {
    const struct {
        const char* prefix;
        const char* lock;
    } cases[] = {{"", "flumo_run.lock"}, {"DefaultOutputDirectory = run1_\n", "flumo_run.lock"},
                 {"DefaultOutputDirectory = out/run1_\n", "out/flumo_run.lock"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.prefix);
        AppModel model;
        model.Set("output_interval", std::string("24\n0\n0\n0\n") + k.prefix + "\n");
        mkdir(model.Path("out").c_str(), 0700);
        apptest::WriteText(model.Path(k.lock), std::to_string(getpid()) + "\n");
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 105) << run.console;
        EXPECT_NE(run.console.find(std::string("(lock file ") + k.lock + ")"), std::string::npos)
            << run.console;
    }
}

// A second run of the example in the folder of a running one is refused, and
// it writes nothing there before: not the preprocessed copy of the control
// file, not the derived grids of the set-up, no output file.
TEST(RunLock, RefusedRunLeavesEveryFileOfTheFolderAsItWas) {
    const std::string example = std::string(FLUMO_TEST_DATA) + "/../../examples";
    AppModel model;
    model.controlName = "example.ini";
    std::filesystem::copy(example, model.dir.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(model.Path("output"));
    // what a running run has there: its copy of the control file, an output
    // file and its lock (this test's own process stands for the run)
    apptest::WriteText(model.Path("example.ini_0.$$$"), "the running run's copy\n");
    apptest::WriteText(model.Path("output/dem.$sl"), "the running run's slope grid\n");
    apptest::WriteText(model.Path("output/flumo_run.lock"), std::to_string(getpid()) + "\n");
    const std::set<std::string> harness = {"diag.xml", "stdout.txt", "stdin.txt"};
    const auto before = FolderState(model.dir.path(), harness);
    // a rewrite within the same clock tick would keep the time stamp
    usleep(20000);

    const RunResult run = model.Run({}, "", false);
    EXPECT_EQ(run.status, 105) << run.console;
    EXPECT_NE(run.console.find("another run (process " + std::to_string(getpid()) +
                               ") writes its output files into this output folder"),
              std::string::npos)
        << run.console;
    const auto after = FolderState(model.dir.path(), harness);
    for (const auto& file : after)
        EXPECT_TRUE(before.count(file.first)) << "the refused run made " << file.first;
    for (const auto& file : before) {
        const auto now = after.find(file.first);
        ASSERT_NE(now, after.end()) << "the refused run removed " << file.first;
        EXPECT_TRUE(now->second == file.second) << "the refused run changed " << file.first;
    }
}
