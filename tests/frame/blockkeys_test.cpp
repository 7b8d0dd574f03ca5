// The "key = value;" pairs of brace blocks: which text is a key, where its
// value ends, and which occurrence a search finds.
#include "frame/blockkeys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A table of block texts and what the search for one key finds in each.
TEST(BlockKeys, AWholeKeyFollowedByItsSign) {
    struct Case {
        const char* label;
        const char* text;
        const char* key;
        bool found;
        const char* value;  // the value's text when found
        bool closed;
    };
    const Case kCases[] = {
        {"blanks around the sign", "{ ID = soil_moisture; }", "ID", true, " soil_moisture", true},
        {"no blanks", "a=1;ID=x;", "ID", true, "x", true},
        {"the sign on the next line", "header\n  = soil;", "header", true, " soil", true},
        {"the rest of the block without ;", "statcode = 2001\n", "statcode", true, " 2001\n",
         false},
        // inside a longer name the key's name is no key
        {"a name ending in the key", "MyID = x;", "ID", false, "", false},
        {"a name holding the key", "outputtable = outputgrid_stats.txt;", "outputgrid", false, "",
         false},
        {"after a dot or a dash", "old.ID = x; new-ID = y;", "ID", false, "", false},
        // free text that names a key with no "=" after it is passed over
        {"a note before the key", "the weights of the regions; regions = 3 7;", "regions", true,
         " 3 7", true},
        {"a value naming the key", "outputtable = statcode.txt; statcode = 0;", "statcode", true,
         " 0", true},
        {"no key at all", "entity = { }", "ID", false, "", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        const std::string text = c.text;
        BlockKey found;
        ASSERT_EQ(FindBlockKey(text, c.key, 0, KeyOccurrence::First, found), c.found);
        if (!c.found) continue;
        EXPECT_EQ(text.compare(found.key, std::string(c.key).size(), c.key), 0);
        EXPECT_EQ(found.Value(text), c.value);
        EXPECT_EQ(found.closed, c.closed);
    }
}

// The first or the last occurrence, from a position on: a list given twice is
// taken from its last, and the keys of a later item are looked for after the
// earlier item's value.
TEST(BlockKeys, OccurrenceAndStartingPosition) {
    const std::string text = "Xcoords = 1; Xcoords = 2.5, 3;";
    BlockKey first, last, later;
    ASSERT_TRUE(FindBlockKey(text, "Xcoords", 0, KeyOccurrence::First, first));
    ASSERT_TRUE(FindBlockKey(text, "Xcoords", 0, KeyOccurrence::Last, last));
    EXPECT_EQ(first.Value(text), " 1");
    EXPECT_EQ(last.Value(text), " 2.5, 3");
    ASSERT_TRUE(FindBlockKey(text, "Xcoords", first.end, KeyOccurrence::First, later));
    EXPECT_EQ(later.key, last.key);
    EXPECT_FALSE(FindBlockKey(text, "Xcoords", last.end, KeyOccurrence::First, later));
    EXPECT_FALSE(FindBlockKey(text, "", 0, KeyOccurrence::First, later));
}

}  // namespace
