#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/strops.h"

namespace {
struct TokenizeCase {
    std::string text;
    std::string delimiters;
    bool keep;
    std::vector<std::string> expected;
};
}  // namespace

TEST(Tokenize, TableOfCases) {
    const std::vector<TokenizeCase> cases = {
        {"a  b,c", " ,", false, {"a", "b", "c"}},
        {"a b ", " ", true, {"a", "b", ""}},
        {"", " ", false, {}},
        {"", " ", true, {""}},
        {"  ", " ", false, {}},
        {"  ", " ", true, {"", ""}},
        {"x \"a b\" y", " ", false, {"x", "\"a b\"", "y"}},
        {"x \"a\\\" b\" y", " ", false, {"x", "\"a\\\" b\"", "y"}},   // escaped quote
        {"x \"a\\\\\" y", " ", false, {"x", "\"a\\\\\"", "y"}},       // two backslashes: not escaped
        {"x \"ab", " ", false, {"x", "\"ab"}},                         // unclosed quote runs to the end
        {"1\t2 3", " \t", false, {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        const int n = Tokenize(c.text, c.delimiters, out, c.keep);
        EXPECT_EQ(out, c.expected) << "text: [" << c.text << "]";
        EXPECT_EQ(n, static_cast<int>(c.expected.size())) << "text: [" << c.text << "]";
    }
}

TEST(Tokenize, CountIncludesEarlierEntries) {
    std::vector<std::string> out = {"old"};
    EXPECT_EQ(Tokenize("a b", " ", out), 3);
    EXPECT_EQ(out.back(), "b");
}

TEST(StrPos, FindsFirstOccurrenceOrZero) {
    EXPECT_EQ(strpos("grid.asc", "."), 4);
    EXPECT_EQ(strpos("grid", "."), 0);
    EXPECT_EQ(strpos(".asc", "."), 0);
    EXPECT_EQ(strpos("a.b.c", "."), 1);
}

TEST(CutSubstr, KeepsRangeInPlace) {
    struct Case { const char* text; long start, count; const char* expected; };
    const Case cases[] = {
        {"abcdef", 1, 2, "bcd"},
        {"abcdef", 0, 0, "a"},
        {"abcdef", 3, 10, "def"},    // count past the end keeps the rest
        {"abcdef", -1, 2, "abcdef"},
        {"abcdef", 1, -2, "abcdef"},
    };
    for (const auto& c : cases) {
        char buffer[1201];
        std::strcpy(buffer, c.text);
        EXPECT_STREQ(cutsubstr(buffer, c.start, c.count), c.expected)
            << c.text << " " << c.start << " " << c.count;
    }
}


// The key meant by a misspelt one is the nearest of the known keys, not the
// first within reach: "Stop_Hour" is three letters from "start_hour" (listed
// first) and only its case from "stop_hour".
TEST(CloseName, TheNearestNameWithinReach) {
    const std::vector<std::string> keys = {"start_hour", "stop_hour", "TargetCap"};
    struct Case {
        const char* word;
        const char* meant;
    };
    const Case kCases[] = {
        {"Stop_Hour", "stop_hour"},   // the case only; start_hour is 3 away
        {"stop_hur", "stop_hour"},    // one letter left out
        {"Start_Hour", "start_hour"},
        {"targetcup", "TargetCap"},   // case and one letter
        {"stop_hour", ""},            // a known key means itself
        {"WeekDays", ""},             // none within three letters
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(CloseName(c.word, keys, 3), c.meant);
    }
}
