/*
 * Checks a list of named numbers through its public calls: names match in any case, positions
 * count from 0, and a failed lookup returns false and leaves the caller's variable as it was.
 * Every test builds its own list, so none relies on entries another one left. A position is good
 * only until a removal, which can put a different entry there.
 */
#include <gtest/gtest.h>

#include <string>

#include "expr/parservars.h"

namespace {
std::string NameAt(const ParserVariables& list, int position) {
    const char* name = list.GetNameByIndex(position);
    return name != nullptr ? name : "<none>";
}
}  // namespace

TEST(ParserVariables, SetReplacesAnEntryOfTheSameNameInAnyCase) {
    ParserVariables list;
    EXPECT_TRUE(list.Set("a", 1.0));
    EXPECT_TRUE(list.Set("A", 2.0));
    ASSERT_EQ(list.Count(), 1);
    // The entry takes the spelling of the latest Set as well as its value.
    EXPECT_EQ(NameAt(list, 0), "A");

    double value = 0.0;
    EXPECT_TRUE(list.Get("a", value));
    EXPECT_EQ(value, 2.0);
    EXPECT_TRUE(list.Exists("a"));
    EXPECT_EQ(list.IndexOf("a"), 0);
}

TEST(ParserVariables, AbsentNameLeavesTheValueUntouched) {
    ParserVariables list;
    list.Set("B", 3.0);
    double value = 42.0;
    EXPECT_FALSE(list.Get("C", value));
    EXPECT_EQ(value, 42.0);
    EXPECT_FALSE(list.Exists("C"));
    EXPECT_EQ(list.IndexOf("C"), -1);
    EXPECT_FALSE(list.Remove("C"));
    EXPECT_EQ(list.Count(), 1);
}

TEST(ParserVariables, RemoveMovesTheLastEntryIntoTheGap) {
    ParserVariables list;
    list.Set("X", 1.0);
    list.Set("Y", 2.0);
    list.Set("Z", 3.0);
    // X, Y, Z becomes Z, Y: order is not kept, and a loop removing while it counts upwards would
    // skip the moved entry.
    EXPECT_TRUE(list.Remove("x"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(NameAt(list, 0), "Z");
    EXPECT_EQ(NameAt(list, 1), "Y");
    double value = 0.0;
    EXPECT_TRUE(list.GetByIndex(0, value));
    EXPECT_EQ(value, 3.0);

    // Removing the last entry itself.
    EXPECT_TRUE(list.Remove("Y"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(NameAt(list, 0), "Z");
}

TEST(ParserVariables, ClearEmptiesTheListForReuse) {
    ParserVariables list;
    list.Set("P", 1.0);
    list.Set("Q", 2.0);
    list.Clear();
    double value = 7.0;
    EXPECT_FALSE(list.Get("P", value));
    EXPECT_EQ(list.Count(), 0);

    list.Set("R", 5.0);
    EXPECT_EQ(list.IndexOf("R"), 0);
}

TEST(ParserVariables, IndexAccessOutsideTheListFails) {
    ParserVariables list;
    list.Set("A", 1.0);
    list.Set("B", 2.0);
    double value = 9.0;
    EXPECT_FALSE(list.GetByIndex(-1, value));
    // Two entries fill positions 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(list.GetByIndex(2, value));
    EXPECT_EQ(value, 9.0);
    EXPECT_EQ(list.GetNameByIndex(2), nullptr);
    EXPECT_TRUE(list.GetByIndex(1, value));
    EXPECT_EQ(value, 2.0);
}

TEST(ParserVariables, NameLongerThanThirtyCharactersIsRefused) {
    // 26 letters and "_123" make exactly 30, the longest name accepted.
    const std::string name30 = "Abcdefghijklmnopqrstuvwxyz_123";
    ASSERT_EQ(name30.size(), 30u);
    const std::string name31 = name30 + "4";

    ParserVariables list;
    EXPECT_FALSE(list.Set(name31.c_str(), 1.0));
    EXPECT_EQ(list.Count(), 0);

    EXPECT_TRUE(list.Set(name30.c_str(), 2.0));
    double value = 0.0;
    EXPECT_TRUE(list.Get("ABCDEFGHIJKLMNOPQRSTUVWXYZ_123", value));
    EXPECT_EQ(value, 2.0);
    // The longer name is not mistaken for its first 30 characters.
    EXPECT_FALSE(list.Exists(name31.c_str()));
}
