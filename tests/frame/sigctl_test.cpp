#include "frame/sigctl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"

using frametest::ReadFile;
using frametest::TempDir;

namespace {

// Runs the action with standard output (file descriptor 1) sent to a file and
// returns what was written there.
std::string CaptureStdout(const TempDir& dir, const std::function<void()>& action) {
    const std::string path = dir.File("stdout.txt");
    const int file = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    const int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    close(file);
    action();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return ReadFile(path);
}

void (*CurrentHandler(int signalNumber))(int) {
    struct sigaction action;
    sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

// Restores the default actions and an empty running application after each test.
class Signals : public ::testing::Test {
protected:
    void TearDown() override {
        DetachRunningApplication();
        disarm_sigint();
        signal(SIGFPE, SIG_DFL);
    }
};

// An integer division by zero executed by the processor (not flagged by the
// undefined-behaviour sanitizer, so the real fault is what the test sees).
volatile int divisionResult = 0;
__attribute__((no_sanitize_undefined, noinline)) void DivideByZero() {
    volatile int numerator = 1;
    volatile int denominator = 0;
    divisionResult = numerator / denominator;
}

}  // namespace

TEST_F(Signals, CtrlCSetsTheRequestOnceAndIgnoresFurtherSignals) {
    TempDir dir;
    RunSignalTarget app;
    SetRunningApplication(&app);
    arm_sigint();
    const std::string first = CaptureStdout(dir, [] { raise(SIGINT); });
    EXPECT_EQ(app.ctrlCRequest, 1);
    EXPECT_EQ(first, "\nCntr-C pressed! please wait...\n\n");
    EXPECT_EQ(CurrentHandler(SIGINT), SIG_IGN);

    // Re-armed while the request is still pending: no second message.
    arm_sigint();
    const std::string second = CaptureStdout(dir, [] { raise(SIGINT); });
    EXPECT_EQ(app.ctrlCRequest, 1);
    EXPECT_EQ(second, "");
    EXPECT_EQ(DetachRunningApplication(), &app);
    EXPECT_EQ(runningApplication.load(), nullptr);
}

TEST_F(Signals, CtrlCOnAnOpenMPWorkerThread) {
    RunSignalTarget app;
    SetRunningApplication(&app);
    arm_sigint();
    int workers = 0;
#pragma omp parallel num_threads(4)
    {
#pragma omp single
        workers = omp_get_num_threads();
        if (omp_get_thread_num() == omp_get_num_threads() - 1 && omp_get_thread_num() > 0)
            pthread_kill(pthread_self(), SIGINT);
    }
    if (workers < 2) GTEST_SKIP() << "OpenMP gave a single thread";
    EXPECT_EQ(app.ctrlCRequest, 1);
}

TEST_F(Signals, CtrlCWithoutRunningApplicationEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            arm_sigint();
            SetRunningApplication(nullptr);
            raise(SIGINT);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(Signals, SentFloatingPointSignalIsReportedAndHandlerStays) {
    TempDir dir;
    RunSignalTarget app;
    SetRunningApplication(&app);
    arm_sigfpe();
    const std::string out = CaptureStdout(dir, [] {
        raise(SIGFPE);
        kill(getpid(), SIGFPE);
    });
    EXPECT_EQ(out, "floating point error\nfloating point error\n");
    struct sigaction action;
    sigaction(SIGFPE, nullptr, &action);
    EXPECT_EQ(action.sa_sigaction, &on_sigfpe);

    // Without a running application there is nothing to flag.
    DetachRunningApplication();
    EXPECT_EQ(CaptureStdout(dir, [] { raise(SIGFPE); }), "");
}

// The fault ends the process with its code, reports it on standard output and
// finishes the diagnostics file, closing the message that was open.
TEST_F(Signals, ArithmeticFaultEndsTheProcessWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a new process; the directory is
    // handed over through the environment so that both use the same files;
    // only the test's own process makes (and so removes) the directory.
    const char* const kFaultDirVariable = "FLUMO_TEST_FAULT_DIR";
    const char* given = std::getenv(kFaultDirVariable);
    std::optional<TempDir> dir;
    if (!given) dir.emplace();
    const std::string folder = given ? given : dir->path();
    setenv(kFaultDirVariable, folder.c_str(), 1);
    const std::string outPath = folder + "/fault.txt";
    const std::string xmlPath = folder + "/diag.xml";
    EXPECT_EXIT(
        {
            const int file = open(outPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            dup2(file, STDOUT_FILENO);
            static RunSignalTarget app;
            static cDiagStream diag(xmlPath, kLevelDebug);
            SetRunningApplication(&app);
            arm_sigfpe();
            diag << "INFO: computing " << 3;
            DivideByZero();
            _exit(0);
        },
        ::testing::ExitedWithCode(kArithmeticFaultCode), "");
    unsetenv(kFaultDirVariable);
    const char* const kText =
        "arithmetic fault (SIGFPE) in a computation of the program, program aborted with exit code 136";
    // The console gets whole messages; the unfinished one stays in its buffer.
    EXPECT_EQ(ReadFile(outPath), std::string("\nFATAL: ") + kText + "\n");
    const std::string xml = ReadFile(xmlPath);
    const std::vector<std::string> lines = frametest::SplitLines(xml);
    ASSERT_GE(lines.size(), 9u) << xml;
    EXPECT_EQ(frametest::DiagMessageLines(xml),
              (std::vector<std::string>{frametest::DiagLine(3, "computing 3"), frametest::DiagLine(0, kText)}));
    EXPECT_TRUE(frametest::IsStampLine(lines[lines.size() - 2], "Flumo finished at ")) << xml;
    EXPECT_EQ(lines.back(), "</Diag>");
    if (frametest::HaveXmllint()) {
        EXPECT_TRUE(frametest::XmlWellFormed(xmlPath)) << xml;
    }
}

namespace {
// Processor time of the calling thread (other threads, such as idle OpenMP
// workers, do not count).
double ThreadCpuSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
}  // namespace

TEST(SleepMilliseconds, WaitsOnTheWallClockWithoutSpinning) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuSeconds();
    SleepMilliseconds(300);
    const double cpuSeconds = ThreadCpuSeconds() - cpuStart;
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_GE(wallSeconds, 0.3);
    EXPECT_LT(cpuSeconds, 0.1);
}
