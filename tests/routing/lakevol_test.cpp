// The level-volume table of a lake: its rows, volumes and interpolation.
#include "routing/lakevol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/frame_test_util.h"
#include "frame/outfile.h"
#include "routing/lakefile.h"

namespace {

TEST(LakeTable, RowsOfTheBands) {
    // 2.5 m from the lowest cell to the top: 250 rows at 0.01 m and the bottom
    lakelevelvolume t = BuildLevelVolumeTable({100, 101.5}, 102.5, 100);
    ASSERT_EQ(t.Rows(), 251);
    EXPECT_EQ(t.level[0], 102.5);
    EXPECT_NEAR(t.level[249], 102.5 - 2.49, 1e-12);
    EXPECT_EQ(t.level[250], 100);
    EXPECT_EQ(t.volume[250], 0);
    // top row: 100 m² x (2.5 + 1.0) m
    EXPECT_NEAR(t.volume[0], 350, 1e-9);
    // 20 m: 400 rows at 0.01, 500 at 0.02, 6 m / 0.05 = 120 rows, the bottom
    EXPECT_EQ(BuildLevelVolumeTable({0}, 20, 1).Rows(), 1021);
    // below 0.01 m: the top and the bottom
    EXPECT_EQ(BuildLevelVolumeTable({5}, 5.005, 1).Rows(), 2);
}

TEST(LakeTable, LevelAndVolumeInterpolateAlongTheTable) {
    // one cell of 1000 m² at 10 m, top 12 m: V = 1000 x (level - 10)
    const lakelevelvolume t = BuildLevelVolumeTable({10}, 12, 1000);
    EXPECT_NEAR(LakeLevelFromVolume(t, 1234), 11.234, 1e-9);
    EXPECT_NEAR(LakeVolumeFromLevel(t, 10.5), 500, 1e-9);
    // above the top: along the first segment
    EXPECT_NEAR(LakeLevelFromVolume(t, 2500), 12.5, 1e-9);
    // a lake below sea level keeps its own top
    const lakelevelvolume low = BuildLevelVolumeTable({-30, -29}, -28, 1000);
    EXPECT_EQ(low.level[0], -28);
    EXPECT_NEAR(LakeLevelFromVolume(low, 1000 * (1.5 + 0.5)), -28.5, 1e-9);
}

TEST(LakeTable, FileHoldsEveryRow) {
    frametest::TempDir dir;
    const lakelevelvolume t = BuildLevelVolumeTable({10}, 10.03, 100);
    cOutputFile file;
    ASSERT_TRUE(file.Open(dir.File("W_V_Table_07.dat"), "w"));
    WriteLevelVolumeTable(t, 7, file);
    ASSERT_TRUE(file.Close());
    const auto rows = routtest::LevelVolumeRows(dir.File("W_V_Table_07.dat"), 7);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "10.03\t3");
    EXPECT_EQ(rows[3], "10\t0");
}

}  // namespace
