/*
 * Runs OpenInputFile over a table of paths, one that opens and four that fail, and checks the
 * returned handle together with the failure text, using files and a folder made in a temporary
 * directory first.
 */
#include "frame/inputfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "frame/frame_test_util.h"

namespace {

struct OpenCase {
    const char* title;
    std::string name;          // below the test folder
    bool needsPermissions;     // meaningless as root, who reads any file
    std::string reason;        // empty: the file opens
};

}  // namespace

TEST(OpenInputFile, RefusesWhatCannotBeReadWithPathAndReason) {
    frametest::TempDir dir;
    dir.Write("grid.asc", "ncols 1\n");
    dir.Write("locked.txt", "x\n");
    ASSERT_EQ(chmod(dir.File("locked.txt").c_str(), 0), 0);
    // On Linux a plain fopen for reading succeeds on a folder, so refusing this one takes more
    // than a test for null.
    ASSERT_EQ(mkdir(dir.File("folder.asc").c_str(), 0755), 0);
    const OpenCase cases[] = {
        {"readable file", "grid.asc", false, ""},
        {"missing file", "none.asc", false, "No such file or directory"},
        {"missing folder", "nodir/none.asc", false, "No such file or directory"},
        {"folder", "folder.asc", false, "Is a directory"},
        {"file without read permission", "locked.txt", true, "Permission denied"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.needsPermissions && geteuid() == 0) continue;
        const std::string path = dir.File(c.name);
        // The marker shows two things: a successful open must leave the string alone, and a failed
        // one must replace it, not append to it.
        std::string failure = "untouched";
        FILE* file = OpenInputFile(path.c_str(), "rb", failure);
        if (c.reason.empty()) {
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(std::fgetc(file), 'n');
            std::fclose(file);
            EXPECT_EQ(failure, "untouched");
        } else {
            EXPECT_EQ(file, nullptr);
            if (file) std::fclose(file);
            // an absolute path needs no folder
            EXPECT_EQ(failure, path + ": " + c.reason);
        }
    }
}
