// The application's side of the coupling handshake: waiting for the coupled
// program's file and announcing the exchange output by a semaphore file.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "app/modapuzr.h"

using frametest::FileExists;
using frametest::ReadFile;
using frametest::TempDir;

namespace {

class Handshake : public ::testing::Test {
protected:
    Handshake() : stream(dir.File("diag.xml"), 4) {
        stream.SetConsole(&console);
        app.diag = &stream;
    }
    TempDir dir;
    std::ostringstream console;
    cDiagStream stream;
    ModellApplication app;
};

// While the file is missing the application sleeps between its attempts: the
// wait costs far less processor time than wall-clock time.
TEST_F(Handshake, WaitForFileSleepsBetweenAttempts) {
    const std::string path = dir.File("sem.txt");
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (f) std::fclose(f);
    });
    const std::clock_t cpuStart = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    EXPECT_EQ(app.WaitForFile(path.c_str(), CLOCKS_PER_SEC / 100), 1);
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    other.join();
    EXPECT_GE(wall, 0.35);
    EXPECT_LT(cpu, 0.25 * wall) << "processor " << cpu << " s of " << wall << " s";
    EXPECT_NE(console.str().find("waiting for external synchronisation file " + path + "...\n"),
              std::string::npos);
    EXPECT_NE(console.str().find("found it! \n"), std::string::npos);
    EXPECT_TRUE(FileExists(path));   // the set-up object deletes it after reading
}

// The temporary file lies beside the target, so the rename never leaves the
// target's file system, and the target appears complete.
TEST_F(Handshake, SemaphoreFileIsWrittenBesideItsTarget) {
    ASSERT_EQ(std::system(("mkdir -p '" + dir.File("exchange") + "'").c_str()), 0);
    const std::string target = dir.File("exchange/inform.sem");
    app.WriteSemaphoreFile(target.c_str(), "step done");
    EXPECT_EQ(ReadFile(target), "step done");
    EXPECT_FALSE(FileExists(dir.File("exchange/Flumo_KPX_temporary_semaphore.file")));
    app.WriteSemaphoreFile(target.c_str(), nullptr);
    EXPECT_EQ(ReadFile(target), "");
}

TEST_F(Handshake, SemaphoreFileThatCannotBeWrittenIsReported) {
    const std::string target = dir.File("missing/inform.sem");
    try {
        app.WriteSemaphoreFile(target.c_str(), "x");
        ADD_FAILURE() << "no failure reported";
    } catch (int code) {
        EXPECT_EQ(code, 1002);
    }
    EXPECT_NE(console.str().find("could not write the semaphore file " +
                                 dir.File("missing/Flumo_KPX_temporary_semaphore.file") +
                                 " (code 1002)"),
              std::string::npos)
        << console.str();
}

}  // namespace
