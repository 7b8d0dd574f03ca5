// Files the program cannot read or write, through the built program: an
// input that is missing, a folder or not readable is named with the path as
// it was looked up and the system's reason, and a relative path says from
// which folder it was taken; a diagnostics file or log on a full device is
// named with its reason and the run does not end with status 0.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/reader_model.h"
#include "app/timed_run.h"

using apptest::Files;
using apptest::TimedResult;
using apptest::TimedRun;

namespace {

// Processor-time limit of one run (see child_limits.h); a missing grid is
// retried for about a second of waiting.
constexpr double kRunLimitSeconds = 10.0;

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";

// What is done to the written files of the run folder before the run.
using Breaker = std::function<void(const frametest::TempDir&)>;

struct UnreadableCase {
    const char* title;
    Breaker breakIt;
    bool needsPermissions;   // meaningless as root, who reads any file
    int status;
    std::string console;     // the message, with "<dir>" for the run folder
};

void Remove(const frametest::TempDir& dir, const std::string& name) {
    ASSERT_EQ(std::remove(dir.File(name).c_str()), 0) << name;
}

void MakeFolder(const frametest::TempDir& dir, const std::string& name) {
    Remove(dir, name);
    ASSERT_EQ(mkdir(dir.File(name).c_str(), 0755), 0) << name;
}

void MakeUnreadable(const frametest::TempDir& dir, const std::string& name) {
    ASSERT_EQ(chmod(dir.File(name).c_str(), 0), 0) << name;
}

void LinkToFullDevice(const frametest::TempDir& dir, const std::string& name) {
    std::remove(dir.File(name).c_str());
    ASSERT_EQ(symlink("/dev/full", dir.File(name).c_str()), 0) << name;
}

// The folder as the program sees it (no symbolic links in it).
std::string RealFolder(const frametest::TempDir& dir) {
    char* real = realpath(dir.path().c_str(), nullptr);
    const std::string folder = real ? real : dir.path();
    std::free(real);
    return folder;
}

std::string WithFolder(std::string text, const std::string& folder) {
    const std::string mark = "<dir>";
    const size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), folder);
    return text;
}

}  // namespace

TEST(UnreadableFiles, InputsAreNamedWithTheReason) {
    const std::string relativeNote = " (relative paths are taken from the working folder <dir>)";
    const UnreadableCase cases[] = {
        {"missing grid", [](const frametest::TempDir& d) { Remove(d, "dem.asc"); }, false, 21,
         "still error opening dem.asc: No such file or directory" + relativeNote + " - no retry."},
        {"missing grid, first report",
         [](const frametest::TempDir& d) { Remove(d, "dem.asc"); }, false, 21,
         "error opening dem.asc: No such file or directory" + relativeNote},
        {"grid that is a folder", [](const frametest::TempDir& d) { MakeFolder(d, "dem.asc"); },
         false, 21, "error opening dem.asc: Is a directory" + relativeNote},
        {"missing zone grid", [](const frametest::TempDir& d) { Remove(d, "zone.asc"); }, false, 21,
         "error opening zone.asc: No such file or directory" + relativeNote},
        {"station file that is a folder",
         [](const frametest::TempDir& d) { MakeFolder(d, "stations.txt"); }, false, 49,
         "error opening stations.txt: Is a directory" + relativeNote},
        {"unreadable station file",
         [](const frametest::TempDir& d) { MakeUnreadable(d, "stations.txt"); }, true, 49,
         "error opening stations.txt: Permission denied" + relativeNote},
        {"unreadable grid", [](const frametest::TempDir& d) { MakeUnreadable(d, "regions.asc"); },
         true, 21, "error opening regions.asc: Permission denied" + relativeNote},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.needsPermissions && geteuid() == 0) continue;
        frametest::TempDir dir;
        apptest::WriteFiles(apptest::ReaderModel(), dir);
        ASSERT_NO_FATAL_FAILURE(c.breakIt(dir));
        TimedRun run(dir.path(), {"model.ctl"}, kRunLimitSeconds);
        const TimedResult& r = run.Finish();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status) << r.console << r.errors;
        EXPECT_NE(r.console.find(WithFolder(c.console, RealFolder(dir))), std::string::npos)
            << r.console;
    }
}

// An absolute path needs no folder.
TEST(UnreadableFiles, AbsolutePathIsNamedWithoutTheFolder) {
    frametest::TempDir dir;
    Files files = apptest::ReaderModel();
    const std::string gone = dir.File("gone/stations.txt");
    const size_t at = files["model.ctl"].find("stations.txt");
    ASSERT_NE(at, std::string::npos);
    files["model.ctl"].replace(at, std::string("stations.txt").size(), gone);
    apptest::WriteFiles(files, dir);
    TimedRun run(dir.path(), {"model.ctl"}, kRunLimitSeconds);
    const TimedResult& r = run.Finish();
    EXPECT_EQ(r.status, 49) << r.console;
    EXPECT_NE(r.console.find("error opening " + gone + ": No such file or directory\n"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("working folder"), std::string::npos) << r.console;
}

// The diagnostics file on a full device: a run that went well otherwise ends
// with 18, and the console names the file and the reason once.
TEST(UnreadableFiles, DiagnosticsFileOnAFullDevice) {
    frametest::TempDir dir;
    apptest::WriteFiles(apptest::ReaderModel(), dir);
    LinkToFullDevice(dir, "diag.xml");
    TimedRun run(dir.path(), {"model.ctl"}, kRunLimitSeconds);
    const TimedResult& r = run.Finish();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 18) << r.console << r.errors;
    const std::string said = "error writing diagnostics file diag.xml: No space left on device";
    const size_t first = r.console.find(said);
    ASSERT_NE(first, std::string::npos) << r.console;
    EXPECT_EQ(r.console.find(said, first + 1), std::string::npos) << r.console;
    // the run itself went to its end, and says its real status
    EXPECT_NE(r.console.find("reached end of simulation sucessfully"), std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("exitcode 18\n"), std::string::npos) << r.console;
}

// The diagnostics file on a full device and a failing run: the run's own code
// stays the status.
TEST(UnreadableFiles, DiagnosticsFileOnAFullDeviceKeepsTheRunsCode) {
    frametest::TempDir dir;
    apptest::WriteFiles(apptest::ReaderModel(), dir);
    LinkToFullDevice(dir, "diag.xml");
    Remove(dir, "stations.txt");
    TimedRun run(dir.path(), {"model.ctl"}, kRunLimitSeconds);
    const TimedResult& r = run.Finish();
    EXPECT_EQ(r.status, 49) << r.console << r.errors;
    EXPECT_NE(r.console.find("error writing diagnostics file diag.xml: No space left on device"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("Program aborted with exit code 49"), std::string::npos) << r.console;
}

// The example's soil model writes its start report into the log: a log on a
// full device ends the run with the write-error code and names the log.
TEST(UnreadableFiles, LogOnAFullDevice) {
    frametest::TempDir dir;
    const std::string copy = "cp -r '" + kExampleDir + "/.' '" + dir.path() + "/' && rm -rf '" +
                             dir.path() + "/output' && mkdir '" + dir.path() + "/output'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    LinkToFullDevice(dir, "modell_0.log");
    TimedRun run(dir.path(), {"example.ini"}, 60.0);
    const TimedResult& r = run.Finish();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 18) << r.console << r.errors;
    EXPECT_NE(r.console.find("error writing log file modell_0.log: No space left on device\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("Program aborted with exit code 18"), std::string::npos) << r.console;
    EXPECT_FALSE(apptest::FatalLines(r.diag).empty()) << r.diag;
}
