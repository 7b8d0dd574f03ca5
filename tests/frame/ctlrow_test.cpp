// Rows of values read from the control file's lines: a row may go on over
// lines, never into the next section, and what follows its last value on
// its line is comment, a number among it too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/ctlrow.h"

namespace {

using Words = std::vector<std::string>;

// Reads rows of the given lengths from text; a row that ends early keeps
// the words it had.  rest is the first line a reader after the rows sees.
struct Read {
    std::vector<Words> rows;
    std::vector<Words> comments;
    std::string rest;
};

Read ReadRows(const std::string& text, const std::vector<size_t>& lengths) {
    Read read;
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_NE(file, nullptr);
    if (!file) return read;
    for (size_t length : lengths) {
        ControlRow row(file);
        Words words;
        std::string word;
        while (words.size() < length && row.Next(word)) words.push_back(word);
        read.rows.push_back(words);
        read.comments.push_back(row.Comment());
    }
    char line[256] = {0};
    if (std::fgets(line, sizeof line, file)) read.rest = line;
    std::fclose(file);
    return read;
}

}  // namespace

TEST(ControlRow, ARowGoesOnOverLinesAndItsLastLineEndsInComment) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<size_t> lengths;
        std::vector<Words> rows;
        std::vector<Words> comments;
        std::string rest;
    };
    const Case cases[] = {
        {"one row a line", "1 a 3\n2 b 4\nnext\n", {3, 3},
         {{"1", "a", "3"}, {"2", "b", "4"}}, {{}, {}}, "next\n"},
        // the note after a row, a number in it too, is no part of the next row
        {"comments after rows", "1 a 3  code 1 = grass\n2 b 4 10 mm a day\nnext\n", {3, 3},
         {{"1", "a", "3"}, {"2", "b", "4"}},
         {{"code", "1", "=", "grass"}, {"10", "mm", "a", "day"}}, "next\n"},
        // a long row written over lines, empty lines and tabs among them
        {"a row over lines", "1 a 1 3\n\n \t\n\t5 1 20\r\n  6 15 25  see below\nnext\n", {10},
         {{"1", "a", "1", "3", "5", "1", "20", "6", "15", "25"}}, {{"see", "below"}}, "next\n"},
        {"windows line ends", "1 2\r\n3 4\r\nnext\r\n", {2, 2}, {{"1", "2"}, {"3", "4"}},
         {{}, {}}, "next\r\n"},
        // a header ends a row that misses values; the header stays for the
        // section search
        {"a header ends the row", "1 a\n\n[landuse_table]\n1 grass\n", {3, 1},
         {{"1", "a"}, {}}, {{}, {}}, "[landuse_table]\n"},
        {"the file ends the row", "1 a", {3}, {{"1", "a"}}, {{}}, ""},
    };
    for (const Case& c : cases) {
        const Read read = ReadRows(c.text, c.lengths);
        EXPECT_EQ(read.rows, c.rows) << c.label;
        EXPECT_EQ(read.comments, c.comments) << c.label;
        EXPECT_EQ(read.rest, c.rest) << c.label;
    }
}
