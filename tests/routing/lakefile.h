#pragma once
// Reading a lake's level-volume table file in the routing tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/frame_test_util.h"

namespace routtest {

// The rows of the level-volume table file at path below its two header lines,
// which must name lake and the two columns (a test failure otherwise).
inline std::vector<std::string> LevelVolumeRows(const std::string& path, int lake) {
    const std::vector<std::string> lines = frametest::SplitLines(frametest::ReadFile(path));
    EXPECT_GE(lines.size(), 2u) << path;
    if (lines.size() < 2) return {};
    EXPECT_EQ(lines[0], "waterlevel-volume-table lake " + std::to_string(lake)) << path;
    EXPECT_EQ(lines[1], "Level[m a.s.l.]\tVolume[m^3]") << path;
    return std::vector<std::string>(lines.begin() + 2, lines.end());
}

}  // namespace routtest
