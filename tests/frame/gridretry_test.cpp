// Opening a grid is tried again while it fails: the attempts that are tried
// again are warnings in the diagnostics file, only the last one, when no
// attempt follows, is FATAL.  A tool that scans the file for level 0 lines
// finds a failure only when the run failed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "frame/gridtestkit.h"

namespace {

const char kAsciiGrid[] =
    "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n"
    "1 2 3 4\n5 6 7 8\n9 10 11 12\n";

// Lines of the diagnostics file at the given level that hold the text.
int LinesAt(const std::string& file, int level, const std::string& text) {
    const std::string start = "<line level=\"" + std::to_string(level) + "\" description= \"";
    int count = 0;
    for (size_t at = file.find(start); at != std::string::npos; at = file.find(start, at + 1)) {
        const size_t end = file.find('\n', at);
        if (file.substr(at, end - at).find(text) != std::string::npos) ++count;
    }
    return count;
}

}  // namespace

// The grid appears while the reader waits (after its first attempt, well
// before its last): the run reads it, and the diagnostics file holds a
// warning for each failed attempt and no FATAL line.
TEST_F(GridFileTest, AttemptsTriedAgainAreWarnings) {
    const std::string p = Path("late.asc");
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WriteFile(p + ".part", kAsciiGrid);
        std::rename((p + ".part").c_str(), p.c_str());
    });
    double** g = nullptr;
    const int code = CodeOf([&] { obj->ReadGrid(p.c_str(), g, 0, true, false, 0, false); });
    writer.join();
    ASSERT_EQ(code, -1) << console.str();
    Adopt(g);
    EXPECT_EQ(g[3][4], 12.0);
    ASSERT_TRUE(diag->Close());
    const std::string file = ReadFile(Path(kDefaultDiagFileName));
    EXPECT_GE(LinesAt(file, kLevelWarning, "error opening " + p), 1) << file;
    EXPECT_EQ(LinesAt(file, kLevelFatal, ""), 0) << file;
}

// A grid that never appears: five warnings, then the one FATAL line and 21.
TEST_F(GridFileTest, OnlyTheLastAttemptIsFatal) {
    const std::string p = Path("missing.asc");
    double** g = nullptr;
    EXPECT_EQ(CodeOf([&] { obj->ReadGrid(p.c_str(), g, 0, true, false, 0, false); }), 21);
    ASSERT_TRUE(diag->Close());
    const std::string file = ReadFile(Path(kDefaultDiagFileName));
    EXPECT_EQ(LinesAt(file, kLevelWarning, "Will try again in 200 ms"), 5) << file;
    EXPECT_EQ(LinesAt(file, kLevelFatal, ""), 1) << file;
    EXPECT_EQ(LinesAt(file, kLevelFatal, "still error opening " + p), 1) << file;
}
