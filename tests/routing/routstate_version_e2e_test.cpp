// Storage content files written by earlier versions, whose channels kept
// their water in places by the time it would leave: their water cannot be
// taken over into the cells of a kinematic wave.  The
// example started from such a file (the example's own start state of that
// version) is refused, naming the earlier version and the way out, not
// another set-up.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "frame/frame_test_util.h"

namespace {

const std::string kExampleDir = std::string(FLUMO_TEST_DATA) + "/../../examples";
// A stored value that does not fit, or a file of an earlier layout.
constexpr int kCodeStoredValue = 71;

struct EarlierState {
    const char* file;     // under tests/routing/data
    const char* refusal;  // what the message says of the first channel
};

// The first channel of the example is subbasin 1's in the description of
// TG 6.  Earlier versions kept its water in places by the time it would
// leave: 2 places (the last step's outflow and the day's water on its way),
// then 4 (with the fraction of a day by which it may leave later and the
// water that faster water pushed on).  This version keeps the water in the
// cells of a kinematic wave, 19 for this channel (its water flows through
// it in 1.8 h at bank-full flow, a cell per 0.1 h).
const EarlierState kEarlierStates[] = {
    // before the channels carried a fraction of a sub-interval
    {"state_before_carried_fraction.txt_0",
     "routing description TG 6, the channel of subbasin 1: its water waits in 2 places by the "
     "time it leaves in the storage file, where this version keeps it in 19 cells of a "
     "kinematic wave"},
    // the channels that delayed by whole sub-intervals and carried the
    // fraction into their storages
    {"state_with_whole_sub_interval_delays.txt_0",
     "routing description TG 6, the channel of subbasin 1: its water waits in 2 places by the "
     "time it leaves in the storage file, where this version keeps it in 19 cells of a "
     "kinematic wave"},
    // the channels whose water parcels each kept their own travel time
    {"state_with_parcels_of_own_travel_time.txt_0",
     "routing description TG 6, the channel of subbasin 1: its water waits in 4 places by the "
     "time it leaves in the storage file, where this version keeps it in 19 cells of a "
     "kinematic wave"},
};

}  // namespace

TEST(RoutingStateVersion, TheExampleFromAnEarlierVersionsStateIsRefusedNamingTheVersion) {
    for (const EarlierState& earlier : kEarlierStates) {
        SCOPED_TRACE(earlier.file);
        frametest::TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string copy = "cp -r '" + kExampleDir + "/.' '" + dir.path() + "/' && cp '" +
                                 std::string(FLUMO_TEST_DATA) + "/data/" + earlier.file + "' '" +
                                 dir.path() + "/state.txt_0'";
        ASSERT_EQ(std::system(copy.c_str()), 0);
        const std::string run = "cd '" + dir.path() + "' && '" + FLUMO_BIN +
                                "' example.ini -diagfile:diag.xml > console.txt 2>&1";
        const int status = std::system(run.c_str());
        const std::string console = frametest::ReadFile(dir.File("console.txt"));
        ASSERT_TRUE(WIFEXITED(status)) << console;
        EXPECT_EQ(WEXITSTATUS(status), kCodeStoredValue) << console;
        EXPECT_NE(console.find(std::string(earlier.refusal) +
                               ": the file was written by an earlier version of the program; "
                               "make the start state anew with this version"),
                  std::string::npos)
            << console;
        EXPECT_EQ(console.find("belongs to another set-up"), std::string::npos) << console;
    }
}
