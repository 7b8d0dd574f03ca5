// End-to-end tests of a run ended from outside.  SIGTERM (a batch system's
// time limit), SIGHUP and the other signals batch systems send (SIGXCPU at a
// soft processor-time limit, SIGUSR1 and SIGUSR2 before a time limit,
// SIGALRM) end the run in order at the next step boundary, as
// the Ctrl-C choice 1 does: exit status 128 + the signal, every table and
// the storage content file written as by a run that was meant to end at that
// step, the run lock removed and the diagnostics file closed.  SIGKILL cannot
// be caught: the tables, written at every new model month, then hold every
// complete month before the kill.
//
// The model is the example basin from January to April 2012 (restarted from
// its stored state), long enough to be signalled while it runs.  Every run
// has a limit on its processor time, so a run that no longer ends fails the
// test instead of hanging it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_util.h"
#include "app/process_models.h"
#include "app/reader_model.h"
#include "frame/frame_test_util.h"

using apptest::Files;
using apptest::FilesOfFolder;
using apptest::InOrder;

namespace {

// Processor seconds a run may use (the whole run takes a few), and the
// wall-clock guard behind it.
constexpr rlim_t kCpuSecondsPerRun = 120;
constexpr int kWallSecondsPerRun = 600;
constexpr int kPollMilliseconds = 10;
// What SignalledRun::Finish returns for a run still going after the guard.
constexpr int kStillRunning = -1000;

// Header lines of a statistic table before its first row.
constexpr size_t kTableHeaderLines = 3;
// Days of the months of 2012 up to April.
const int kDaysOfMonth2012[] = {0, 31, 29, 31, 30};
// The table whose growth shows how far the run has come.
const char kWatchedTable[] = "out_precipitation.stat";

// The example from 1 January 2012 to the given day and month of 2012.
Files ExampleUntil(int endDay, int endMonth) {
    Files files = apptest::ExampleModel(1, 31);
    apptest::ReplaceFirst(files["model.ctl"], "31      end day\n1      end month\n",
                          std::to_string(endDay) + "      end day\n" + std::to_string(endMonth) +
                              "      end month\n");
    return files;
}

size_t LineCount(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        if (c == '\n') ++n;
    return n;
}

// Rows of a table file (lines after the header).
size_t RowCount(const std::string& path) {
    const size_t lines = LineCount(frametest::ReadFile(path));
    return lines > kTableHeaderLines ? lines - kTableHeaderLines : 0;
}

// Rows of the days 1 January to (day, month) 2012.
size_t RowsUntil(int day, int month) {
    size_t rows = static_cast<size_t>(day);
    for (int m = 1; m < month; ++m) rows += static_cast<size_t>(kDaysOfMonth2012[m]);
    return rows;
}

// What a run leaves besides its outputs: its console, the diagnostics file,
// the control file and its preprocessed copy.
bool IsOutput(const std::string& name) {
    return name != "stdout.txt" && name != "diag.xml" && name.rfind("model.ctl", 0) != 0;
}

Files OutputsOf(const frametest::TempDir& dir) {
    Files outputs;
    for (const auto& f : FilesOfFolder(dir.path()))
        if (IsOutput(f.first)) outputs.insert(f);
    return outputs;
}

// One run of the program in dir on "model.ctl", with the given thread count
// and a limit on its processor time.
class SignalledRun {
public:
    // ignored: a signal the run starts with ignored, as "nohup" starts it
    // with SIGHUP ignored; every other signal of the tests starts with its
    // default action, whatever this test process inherited.
    SignalledRun(const frametest::TempDir& dir, int threads, int ignored = 0) : dir_(dir) {
        pid_ = fork();
        if (pid_ == 0) {
            for (int s : {SIGTERM, SIGHUP, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM})
                signal(s, s == ignored ? SIG_IGN : SIG_DFL);
            const rlimit cpu{kCpuSecondsPerRun, kCpuSecondsPerRun};
            setrlimit(RLIMIT_CPU, &cpu);
            if (!freopen(dir.File("stdout.txt").c_str(), "w", stdout) ||
                !freopen("/dev/null", "r", stdin) || chdir(dir.path().c_str()) != 0)
                _exit(127);
            setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
            execl(FLUMO_BIN, FLUMO_BIN, "model.ctl", "-diagfile:diag.xml",
                  static_cast<char*>(nullptr));
            _exit(125);
        }
    }
    ~SignalledRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    SignalledRun(const SignalledRun&) = delete;
    SignalledRun& operator=(const SignalledRun&) = delete;

    // Waits until condition holds; false when the run ended before or the
    // wall-clock guard passed.
    bool WaitUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWallSecondsPerRun);
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            if (Ended()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        }
        return false;
    }
    bool Ended() {
        if (ended_) return true;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }
    void Send(int signalNumber) const { kill(pid_, signalNumber); }
    // Waits for the end; the exit status, or -(signal) when a signal ended it.
    int Finish() {
        WaitUntil([] { return false; });
        if (!ended_) return kStillRunning;
        if (WIFEXITED(status_)) return WEXITSTATUS(status_);
        return WIFSIGNALED(status_) ? -WTERMSIG(status_) : -1;
    }
    std::string Console() const { return frametest::ReadFile(dir_.File("stdout.txt")); }

private:
    const frametest::TempDir& dir_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// Runs the model to its end; the outputs, empty when the run failed.
Files CompleteRun(const Files& model, int threads) {
    frametest::TempDir dir;
    apptest::WriteFiles(model, dir);
    SignalledRun run(dir, threads);
    const int status = run.Finish();
    EXPECT_EQ(status, 0) << run.Console();
    return status == 0 ? OutputsOf(dir) : Files();
}

// The run from January to April, uninterrupted, once for all tests.
const Files& FourMonths() {
    static const Files outputs = CompleteRun(ExampleUntil(30, 4), 1);
    return outputs;
}

// Day and month of the last step named in the termination report.
bool LastStepReported(const std::string& console, const std::string& signalName, int& day,
                      int& month) {
    const std::string lead = signalName + " received: the run ends with the time step of ";
    const size_t at = console.find(lead);
    int year = 0, hour = 0;
    return at != std::string::npos &&
           std::sscanf(console.c_str() + at + lead.size(), "%d.%d.%d %d h", &day, &month, &year,
                       &hour) == 4 &&
           year == 2012 && hour == 24;
}

void ExpectPrefixOf(const std::string& part, const std::string& whole, const std::string& name) {
    EXPECT_LE(part.size(), whole.size()) << name;
    EXPECT_EQ(whole.compare(0, part.size(), part), 0) << name << ": not the first rows";
}

struct TerminationCase {
    const char* label;
    int signalNumber;
    int threads;
    bool repeated;   // the signal is sent again and again until the run ends
    int status;
    const char* name;
};

}  // namespace

// Sent once the run has written its January rows, the signal ends it a step
// later: every output equals that of a run ending at the step reported.
TEST(TerminationSignals, EndTheRunInOrderAtTheNextStep) {
    const std::vector<TerminationCase> cases = {
        {"SIGTERM, one thread", SIGTERM, 1, false, 143, "SIGTERM"},
        {"SIGHUP, three threads", SIGHUP, 3, false, 129, "SIGHUP"},
        {"SIGTERM again and again, three threads", SIGTERM, 3, true, 143, "SIGTERM"},
        {"SIGXCPU, one thread", SIGXCPU, 1, false, 152, "SIGXCPU"},
        {"SIGUSR1, three threads", SIGUSR1, 3, false, 138, "SIGUSR1"},
        {"SIGUSR2, one thread", SIGUSR2, 1, false, 140, "SIGUSR2"},
        {"SIGALRM, three threads", SIGALRM, 3, false, 142, "SIGALRM"},
    };
    ASSERT_FALSE(FourMonths().empty());
    for (const TerminationCase& c : cases) {
        SCOPED_TRACE(c.label);
        frametest::TempDir dir;
        apptest::WriteFiles(ExampleUntil(30, 4), dir);
        SignalledRun run(dir, c.threads);
        const std::string table = dir.File(kWatchedTable);
        ASSERT_TRUE(run.WaitUntil([&] { return RowCount(table) >= RowsUntil(31, 1); }))
            << run.Console();
        run.Send(c.signalNumber);
        if (c.repeated) {
            while (!run.Ended()) {
                run.Send(c.signalNumber);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_EQ(run.Finish(), c.status) << run.Console();
        const std::string console = run.Console();
        int day = 0, month = 0;
        ASSERT_TRUE(LastStepReported(console, c.name, day, month)) << console;
        EXPECT_TRUE(InOrder(console,
                            {std::string(c.name) + " received: the run ends with the time step of ",
                             "; every table, grid and the storage content file are written, "
                             "exit status " + std::to_string(c.status) + "\n",
                             "reached end of simulation sucessfully\n",
                             "exitcode " + std::to_string(c.status) + "\n"}))
            << console;
        EXPECT_EQ(apptest::Count(console, "received: the run ends"), 1) << console;

        // the lock is gone, the diagnostics file closed
        EXPECT_FALSE(frametest::FileExists(dir.File("flumo_run.lock")));
        const std::string diag = frametest::ReadFile(dir.File("diag.xml"));
        EXPECT_EQ(diag.compare(diag.size() - 8, 8, "</Diag>\n"), 0) << diag;
        if (frametest::HaveXmllint()) {
            EXPECT_TRUE(frametest::XmlWellFormed(dir.File("diag.xml")));
        }

        // every table holds the rows up to that step, the first rows of the
        // uninterrupted run
        const Files outputs = OutputsOf(dir);
        EXPECT_EQ(RowCount(table), RowsUntil(day, month));
        for (const auto& f : outputs)
            if (f.first.size() > 5 && f.first.compare(f.first.size() - 5, 5, ".stat") == 0)
                ExpectPrefixOf(f.second, FourMonths().at(f.first), f.first);

        // and every output, the storage content file among them, is that of
        // a run meant to end with that step
        ASSERT_TRUE(outputs.count("out_state.txt_0")) << console;
        const Files planned = CompleteRun(ExampleUntil(day, month), 1);
        ASSERT_EQ(outputs.size(), planned.size());
        for (const auto& f : planned) {
            ASSERT_TRUE(outputs.count(f.first)) << f.first;
            if (f.first == "out_state.txt_0") {
                // but for its first line, which says that the run was stopped
                const std::string& stopped = outputs.at(f.first);
                EXPECT_NE(stopped.substr(0, stopped.find('\n'))
                              .find(", where the run from 2012-01-01 24:00 to 2012-04-30 24:00 "
                                    "was stopped"),
                          std::string::npos)
                    << stopped.substr(0, 200);
                EXPECT_EQ(frametest::AsEarlierVersion(stopped),
                          frametest::AsEarlierVersion(f.second));
                continue;
            }
            if (f.first == "out_flumo_state_set.txt") {
                // the set's description names the period as stopped; its
                // member is the storage content file (whose first line differs)
                const std::string& stopped = outputs.at(f.first);
                EXPECT_EQ(stopped.substr(0, stopped.find('\n')), f.second.substr(0, f.second.find('\n')));
                EXPECT_NE(stopped.find("\nperiod 2012-01-01 24:00 to 2012-04-30 24:00 stopped\nmember "),
                          std::string::npos)
                    << stopped;
                EXPECT_NE(stopped.find(" state.txt_0\n[end_of_state_set]\n"), std::string::npos)
                    << stopped;
                continue;
            }
            EXPECT_TRUE(outputs.at(f.first) == f.second) << f.first << " differs";
        }
    }
}

// A run started under "nohup" has SIGHUP ignored: the hang-up of the
// session it was started from must not end it, so it runs to its end with
// the outputs of an uninterrupted run.  A SIGTERM still ends it in order.
TEST(TerminationSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    ASSERT_FALSE(FourMonths().empty());
    frametest::TempDir dir;
    apptest::WriteFiles(ExampleUntil(30, 4), dir);
    SignalledRun run(dir, 3, SIGHUP);
    const std::string table = dir.File(kWatchedTable);
    ASSERT_TRUE(run.WaitUntil([&] { return RowCount(table) >= RowsUntil(31, 1); }))
        << run.Console();
    run.Send(SIGHUP);
    ASSERT_EQ(run.Finish(), 0) << run.Console();
    EXPECT_EQ(apptest::Count(run.Console(), "received: the run ends"), 0) << run.Console();
    const Files outputs = OutputsOf(dir);
    ASSERT_EQ(outputs.size(), FourMonths().size());
    for (const auto& f : FourMonths()) {
        ASSERT_TRUE(outputs.count(f.first)) << f.first;
        EXPECT_TRUE(outputs.at(f.first) == f.second) << f.first << " differs";
    }

    frametest::TempDir other;
    apptest::WriteFiles(ExampleUntil(30, 4), other);
    SignalledRun ended(other, 1, SIGHUP);
    ASSERT_TRUE(ended.WaitUntil([&] { return RowCount(other.File(kWatchedTable)) >= RowsUntil(31, 1); }))
        << ended.Console();
    ended.Send(SIGTERM);
    EXPECT_EQ(ended.Finish(), 143) << ended.Console();
}

// A SIGTERM during the set-up is kept until the first step boundary: the
// first step is the last one.
TEST(TerminationSignals, DuringTheSetUpTheFirstStepIsTheLast) {
    ASSERT_FALSE(FourMonths().empty());
    frametest::TempDir dir;
    apptest::WriteFiles(ExampleUntil(30, 4), dir);
    SignalledRun run(dir, 1);
    // the first part's set-up message shows that the set-up is under way;
    // the signal arrives while the process is stopped there
    ASSERT_TRUE(run.WaitUntil([&] { return run.Console().find("initializing module") != std::string::npos; }));
    run.Send(SIGSTOP);
    run.Send(SIGTERM);
    run.Send(SIGCONT);
    ASSERT_EQ(run.Finish(), 143) << run.Console();
    const std::string console = run.Console();
    EXPECT_TRUE(InOrder(console, {"end of initialization reached...\n",
                                  "SIGTERM received: the run ends with the time step of 1.1.2012 24 h;",
                                  "exitcode 143\n"}))
        << console;
    EXPECT_EQ(RowCount(dir.File(kWatchedTable)), 1u);
    EXPECT_TRUE(frametest::FileExists(dir.File("out_state.txt_0")));
    EXPECT_FALSE(frametest::FileExists(dir.File("flumo_run.lock")));
}

// SIGKILL ends the process at once; the tables, written at every new model
// month, hold every complete month before the kill and nothing else.
TEST(TerminationSignals, KillLosesAtMostTheMonthUnderWay) {
    ASSERT_FALSE(FourMonths().empty());
    frametest::TempDir dir;
    apptest::WriteFiles(ExampleUntil(30, 4), dir);
    SignalledRun run(dir, 3);
    const std::string table = dir.File(kWatchedTable);
    ASSERT_TRUE(run.WaitUntil([&] { return RowCount(table) >= RowsUntil(29, 2); }))
        << run.Console();
    run.Send(SIGKILL);
    ASSERT_EQ(run.Finish(), -SIGKILL);

    // The watched table had February's rows; the kill came before the end of
    // March's or after.  Every table had finished January's rows before the
    // watched one got February's.
    const size_t rows = RowCount(table);
    EXPECT_TRUE(rows == RowsUntil(29, 2) || rows == RowsUntil(31, 3)) << rows << " rows";
    size_t tables = 0;
    for (const auto& f : OutputsOf(dir)) {
        if (f.first.size() <= 5 || f.first.compare(f.first.size() - 5, 5, ".stat") != 0) continue;
        ++tables;
        EXPECT_GE(LineCount(f.second), kTableHeaderLines + RowsUntil(31, 1)) << f.first;
        ExpectPrefixOf(f.second, FourMonths().at(f.first), f.first);
    }
    EXPECT_GT(tables, 10u);
}

// While the run waits for the coupled program's file, a SIGTERM ends it
// before the step that waits (its grids never came).
TEST(TerminationSignals, EndTheWaitForTheCoupledProgram) {
    apptest::AppModel model;
    model.Set("ExternalCoupling", "1\nsem.txt\n50000\nI\n60\n0\n0\n0\ninform.sem\nready\n");
    model.WriteFiles();
    SignalledRun run(model.dir, 1);
    ASSERT_TRUE(run.WaitUntil([&] {
        return run.Console().find("waiting for external synchronisation file sem.txt...") !=
               std::string::npos;
    })) << run.Console();
    run.Send(SIGTERM);
    ASSERT_EQ(run.Finish(), 143) << run.Console();
    EXPECT_TRUE(InOrder(run.Console(),
                        {"SIGTERM received while waiting for the coupled program: the run ends "
                         "before the time step of -9999.-9999.-9999 -9999 h; every table, grid and "
                         "the storage content file are written, exit status 143\n",
                         "reached end of simulation sucessfully\n", "exitcode 143\n"}))
        << run.Console();
    EXPECT_FALSE(frametest::FileExists(model.Path("flumo_run.lock")));
}
