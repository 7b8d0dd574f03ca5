// cOutputFile: what a sound file holds, and how a full disk, a missing folder
// and a failed close end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "frame/outfile.h"
#include "frame/submodel_fixture.h"

using testutil::CapturedDiag;

namespace {

const std::string kNoSpace = std::strerror(ENOSPC);

}  // namespace

// Formatted, text and raw writes reach the file in their order.
TEST(OutputFile, WritesEveryPartInOrder) {
    testutil::ScratchDir dir;
    cOutputFile file;
    ASSERT_TRUE(file.Open(dir.File("out.txt"), "w"));
    EXPECT_TRUE(file.Print("%d\t%.2f\n", 7, 0.125));
    EXPECT_TRUE(file.Put("text\n"));
    EXPECT_TRUE(file.Write("raw", 3));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Failed());
    EXPECT_EQ(testutil::ReadFile(dir.File("out.txt")), "7\t0.12\ntext\nraw");
}

// On a full disk the rows stay in the stream's buffer until the close: the
// close's flush fails and counts as a failed write (18), with the reason;
// a write larger than the buffer fails at once, and later writes are skipped.
// A folder that does not exist fails at the opening (26).
TEST(OutputFile, FailuresKeepTheStepAndTheSystemsReason) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    testutil::ScratchDir dir;
    CapturedDiag diag(dir);

    cOutputFile small;
    ASSERT_TRUE(small.Open("/dev/full", "w"));
    EXPECT_TRUE(small.Print("%d\n", 1));
    EXPECT_FALSE(small.Close());
    EXPECT_EQ(small.FailureText(), "error writing /dev/full: " + kNoSpace);
    EXPECT_EQ(small.FailureCode(), 18);

    cOutputFile large;
    ASSERT_TRUE(large.Open("/dev/full", "w"));
    const std::string block(1 << 20, 'x');
    EXPECT_FALSE(large.Put(block));
    EXPECT_FALSE(large.Put("more"));
    EXPECT_EQ(frametest::CodeOf([&] { large.CloseOrFail(&diag.stream); }), 18);
    EXPECT_NE(diag.Text().find("error writing /dev/full: " + kNoSpace), std::string::npos)
        << diag.Text();

    cOutputFile missing;
    EXPECT_FALSE(missing.Open(dir.File("none/out.txt"), "w"));
    EXPECT_EQ(missing.FailureText(),
              "error opening " + dir.File("none/out.txt") + ": " + std::strerror(ENOENT));
    EXPECT_EQ(missing.FailureCode(), 26);
    EXPECT_FALSE(missing.Print("%d", 1));
}
