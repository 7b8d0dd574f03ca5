// End-to-end tests of runs that nobody watches: a console piped into a
// program that ends before the run ("flumo x.ini | head -1"), a run started
// with standard descriptors closed, and a second run started in the folder of
// a running one.  Each run is limited by its processor time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_util.h"
#include "app/child_limits.h"
#include "app/process_models.h"
#include "app/reader_model.h"
#include "frame/frame_test_util.h"

using apptest::Files;

namespace {

constexpr double kCpuSeconds = 60;
constexpr int kPollMilliseconds = 10;

// How the standard descriptors of a run are set up.
struct Descriptors {
    int output = -1;                // descriptor that becomes standard output (-1: the file)
    std::set<int> closed;           // standard descriptors closed before the start
};

// Starts the program in dir with the given arguments; standard output goes
// to "stdout.txt" unless redirected or closed, standard input reads
// /dev/null unless closed.
pid_t Start(const std::string& dir, const std::vector<std::string>& args,
            const Descriptors& descriptors = Descriptors()) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!apptest::LimitProcessorTime(kCpuSeconds) || chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = descriptors.output >= 0
                        ? descriptors.output
                        : open("stdout.txt", O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
    for (int fd : descriptors.closed) close(fd);
    setenv("OMP_NUM_THREADS", "1", 1);
    std::vector<char*> argv{const_cast<char*>(FLUMO_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(FLUMO_BIN, argv.data());
    _exit(125);
}

// The exit status of the run, -(signal) when a signal ended it.
int Finish(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1000;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

// The files a run wrote besides its console, diagnostics file and control file.
Files OutputsOf(const frametest::TempDir& dir, const Files& model) {
    Files outputs;
    for (const auto& f : apptest::FilesOfFolder(dir.path()))
        if (!model.count(f.first) && f.first != "stdout.txt" && f.first != "diag.xml" &&
            f.first.find(".$$$") == std::string::npos)
            outputs.insert(f);
    return outputs;
}

// A diagnostics file that is whole: every line is markup of the file itself
// (no console text between the elements), it ends with the program's end, and
// xmllint finds it well-formed.
void ExpectWholeDiagFile(const std::string& path) {
    const std::string xml = frametest::ReadFile(path);
    ASSERT_FALSE(xml.empty()) << path;
    EXPECT_EQ(xml.find('\0'), std::string::npos) << "NUL bytes in " << path;
    const std::vector<std::string> header = frametest::DiagHeaderLines();
    const std::vector<std::string> lines = frametest::SplitLines(xml);
    ASSERT_GT(lines.size(), header.size()) << xml;
    for (size_t i = 0; i < header.size(); ++i) EXPECT_EQ(lines[i], header[i]);
    for (size_t i = header.size(); i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].compare(0, 13, "\t<line level="), 0) << "line " << i + 1 << ": " << lines[i];
    EXPECT_EQ(lines.back(), "</Diag>");
    EXPECT_NE(xml.find("description= \"Flumo-KPX (OpenMP) \"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("description= \"exitcode "), std::string::npos) << xml;
    if (frametest::HaveXmllint()) {
        EXPECT_TRUE(frametest::XmlWellFormed(path)) << xml;
    }
}

}  // namespace

// The reader of the console takes one line and ends.  The run does not end
// by SIGPIPE at its next console line: it goes on, and writes every output as
// a run with its console in a file does.
TEST(UnattendedRun, ConsolePipedIntoAProgramThatEndsEarly) {
    const Files model = apptest::ExampleModel(1, 31);
    const std::vector<std::string> args = {"model.ctl", "-diagfile:diag.xml"};

    frametest::TempDir reference;
    apptest::WriteFiles(model, reference);
    ASSERT_EQ(Finish(Start(reference.path(), args)), 0)
        << frametest::ReadFile(reference.File("stdout.txt"));
    const Files expected = OutputsOf(reference, model);
    ASSERT_TRUE(expected.count("out_state.txt_0"));

    frametest::TempDir dir;
    apptest::WriteFiles(model, dir);
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    Descriptors descriptors;
    descriptors.output = console[1];
    const pid_t pid = Start(dir.path(), args, descriptors);
    close(console[1]);
    // "| head -1": the first line, then the reader is gone
    std::string firstLine;
    char c = 0;
    while (read(console[0], &c, 1) == 1 && c != '\n') firstLine += c;
    close(console[0]);
    EXPECT_EQ(firstLine, std::string(76, '-'));

    ASSERT_EQ(Finish(pid), 0);
    EXPECT_FALSE(frametest::FileExists(dir.File("flumo_run.lock")));
    const Files outputs = OutputsOf(dir, model);
    ASSERT_EQ(outputs.size(), expected.size());
    for (const auto& f : expected) {
        ASSERT_TRUE(outputs.count(f.first)) << f.first;
        EXPECT_TRUE(outputs.at(f.first) == f.second) << f.first << " differs";
    }
    ExpectWholeDiagFile(dir.File("diag.xml"));
    EXPECT_NE(frametest::ReadFile(dir.File("diag.xml")).find("description= \"exitcode 0\"/>"),
              std::string::npos);
}

// A standard descriptor closed at the start is not handed to the first file
// the program opens: the console lines never reach the diagnostics file.
TEST(UnattendedRun, ClosedStandardDescriptorsTakeNoFile) {
    const struct {
        const char* label;
        std::set<int> closed;
    } cases[] = {
        {"standard output", {STDOUT_FILENO}},
        {"standard input", {STDIN_FILENO}},
        {"standard error", {STDERR_FILENO}},
        {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        apptest::AppModel model;
        model.WriteFiles();
        Descriptors descriptors;
        descriptors.closed = k.closed;
        EXPECT_EQ(Finish(Start(model.dir.path(), {"model.ctl", "-diagfile:diag.xml"}, descriptors)), 0);
        ExpectWholeDiagFile(model.Path("diag.xml"));
    }
}

// A second run started beside a running one leaves the running run's
// diagnostics file alone.  The same command in the same folder is refused
// (105), with the default name of the file and with the same "-diagfile:",
// and its messages reach its console only.  A run into another output folder
// goes on, its messages on the console only while the other run writes the
// file of that name.  The running run waits for a coupled program's file, so
// it holds its folder and its file for as long as the test needs.
TEST(UnattendedRun, SecondRunLeavesTheRunningRunsDiagnosticsFile) {
    const struct {
        const char* label;
        std::vector<std::string> first, second;
        const char* diagFile;
        int secondStatus;
    } cases[] = {
        {"same folder, default name", {"model.ctl"}, {"model.ctl"}, "Flumo_Diag.xml", 105},
        {"same folder, the same -diagfile:", {"model.ctl", "-diagfile:diag.xml"},
         {"model.ctl", "-diagfile:diag.xml"}, "diag.xml", 105},
        {"another output folder, default name", {"model.ctl"}, {"other.ctl"}, "Flumo_Diag.xml", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        apptest::AppModel model;
        // other.ctl: the model without coupling, writing into "out/"
        model.Set("output_interval", "24\n0\n0\n0\nDefaultOutputDirectory = out/\n\n");
        model.WriteFiles();
        ASSERT_EQ(std::rename(model.Path("model.ctl").c_str(), model.Path("other.ctl").c_str()), 0);
        ASSERT_EQ(mkdir(model.Path("out").c_str(), 0700), 0);
        model.Set("output_interval", "24\n0\n0\n0\n");
        model.Set("ExternalCoupling", "1\nsem.txt\n50000\nI\n60\n0\n0\n0\ninform.sem\nready\n");
        model.WriteFiles();

        Descriptors first;
        first.output = open(model.Path("first.txt").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(first.output, 0);
        const pid_t running = Start(model.dir.path(), k.first, first);
        close(first.output);
        // the running run waits: it holds the lock and writes its file
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::seconds(static_cast<int>(apptest::kWallGuardFactor * kCpuSeconds));
        while (frametest::ReadFile(model.Path("first.txt")).find("waiting for external synchronisation") ==
                   std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        const std::string diagPath = model.Path(k.diagFile);
        const std::string before = frametest::ReadFile(diagPath);
        ASSERT_NE(before.find("waiting for external synchronisation file sem.txt..."), std::string::npos)
            << before;

        EXPECT_EQ(Finish(Start(model.dir.path(), k.second)), k.secondStatus);
        const std::string second = frametest::ReadFile(model.Path("stdout.txt"));
        if (k.secondStatus == 105) {
            EXPECT_TRUE(apptest::InOrder(
                second, {"another run (process " + std::to_string(running) +
                             ") writes its output files into this output folder",
                         "Exception 105 caught at top level!\n", "Program aborted with exit code 105\n"}))
                << second;
        } else {
            EXPECT_TRUE(apptest::InOrder(
                second, {std::string("the diagnostics file ") + k.diagFile +
                             " is written by another run: the messages of this run reach the "
                             "console only\n",
                         "exitcode 0\n"}))
                << second;
        }
        EXPECT_EQ(frametest::ReadFile(diagPath), before);

        apptest::WriteText(model.Path("sem.txt"), "go");
        EXPECT_EQ(Finish(running), 0) << frametest::ReadFile(model.Path("first.txt"));
        ExpectWholeDiagFile(diagPath);
        const std::string diag = frametest::ReadFile(diagPath);
        EXPECT_EQ(diag.compare(0, before.size(), before), 0) << diag;
        EXPECT_EQ(diag.find("another run"), std::string::npos) << diag;
        EXPECT_EQ(apptest::Count(diag, "Flumo-KPX (OpenMP)"), 1) << diag;
    }
}
