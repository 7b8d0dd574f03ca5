// A storage content file written by the version before the channels carried
// a fraction of a sub-interval: its channel buffers are laid out otherwise, so
// their water cannot be taken over place by place.  The example started from
// such a file (the example's own start state of that version) is refused,
// naming the earlier version and the way out, not another set-up.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "frame/frame_test_util.h"

namespace {

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";
const std::string kEarlierState =
    std::string(FLUMO_TEST_DATA) + "/data/state_before_carried_fraction.txt_0";
// A stored value that does not fit, or a file of an earlier layout.
constexpr int kCodeStoredValue = 71;

}  // namespace

TEST(RoutingStateVersion, TheExampleFromAnEarlierVersionsStateIsRefusedNamingTheVersion) {
    frametest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string copy = "cp -r '" + kExampleDir + "/.' '" + dir.path() + "/' && cp '" +
                             kEarlierState + "' '" + dir.path() + "/state.txt_0'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    const std::string run = "cd '" + dir.path() + "' && '" + FLUMO_BIN +
                            "' example.ini -diagfile:diag.xml > console.txt 2>&1";
    const int status = std::system(run.c_str());
    const std::string console = frametest::ReadFile(dir.File("console.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << console;
    EXPECT_EQ(WEXITSTATUS(status), kCodeStoredValue) << console;
    // The first channel whose buffer changed: subbasin 3's in the
    // description of TG 6, which the earlier version kept 3 places long.
    EXPECT_NE(console.find("routing description TG 6, the channel of subbasin 3: its translation buffer spans 3 sub-intervals in the storage file, "
                           "where this version keeps "),
              std::string::npos)
        << console;
    EXPECT_NE(console.find(": the file was written by an earlier version of the program; make "
                           "the start state anew with this version"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("belongs to another set-up"), std::string::npos) << console;
}
