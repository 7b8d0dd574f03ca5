// The words of a control-file line: every kind of line, written with a
// comment after its values, tabs and indentation, reads the words of its
// plain form; a name cut at a blank and a misspelt key are told apart from
// a comment.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/ctlwords.h"

namespace {

using Words = std::vector<std::string>;

enum class Kind { Value, Name, Row, Keyed };

// The keys of a grid line and of a reservoir, and how near a misspelling is.
const std::vector<KnownKey> kKeys = {{"fillcode"},       {"readcode"}, {"defaultValue"},
                                     {"outname"},        {"statcode"}, {"periodicity", 3},
                                     {"persistent", 2}};
constexpr size_t kNear = 3;

// What a section of the kind reads from the line: the value, flag or count;
// the name; the row's values; the keys and their values, in the order written.
Words ReadWords(Kind kind, const std::string& line, size_t rowValues) {
    const Words words = LineWords(line);
    switch (kind) {
    case Kind::Value:
    case Kind::Name:
        return words.empty() ? Words() : Words{words[0]};
    case Kind::Row:
        return Words(words.begin(), words.begin() + std::min(rowValues, words.size()));
    case Kind::Keyed: {
        Words read;
        for (const KeyPair& pair : KeyPairsOf(words, 0, kKeys, kNear).pairs) {
            read.push_back(pair.key);
            read.insert(read.end(), pair.values.begin(), pair.values.end());
        }
        return read;
    }
    }
    return {};
}

}  // namespace

TEST(ControlLineWords, EveryKindOfLineWithCommentTabsAndIndentReadsItsPlainWords) {
    struct Case {
        Kind kind;
        const char* line;
        size_t rowValues;
        Words plain;
    };
    const Case cases[] = {
        // one value, a flag, a count
        {Kind::Value, "-0.0065", 0, {"-0.0065"}},
        {Kind::Value, "-0.0065   in K per metre", 0, {"-0.0065"}},
        {Kind::Value, "\t-0.0065\tin K per metre", 0, {"-0.0065"}},
        {Kind::Value, "   0.65 K per 100 m", 0, {"0.65"}},
        {Kind::Value, "-0.0065 -- lapse rate", 0, {"-0.0065"}},
        {Kind::Value, "1    pond flag: 1 = ponds", 0, {"1"}},
        {Kind::Value, "  3\t\tNumberOfEntities = 3 [-]", 0, {"3"}},
        {Kind::Value, "1440\r", 0, {"1440"}},
        {Kind::Value, "", 0, {}},
        {Kind::Value, " \t ", 0, {}},
        // a name
        {Kind::Name, "temperature.txt", 0, {"temperature.txt"}},
        {Kind::Name, "\ttemperature.txt\tstation file of 2 stations", 0, {"temperature.txt"}},
        {Kind::Name, "none   prec_regression.txt is not used", 0, {"none"}},
        {Kind::Name, "dem 1.5km", 0, {"dem"}},
        {Kind::Name, "precip 0.5mm", 0, {"precip"}},
        {Kind::Name, "grid ca.5km", 0, {"grid"}},
        {Kind::Name, "model v1.2b", 0, {"model"}},
        // a table row
        {Kind::Row, "60e6    3.0 3.0", 3, {"60e6", "3.0", "3.0"}},
        {Kind::Row, "\t60e6\t3.0\t3.0\tend of the table [m3]", 3, {"60e6", "3.0", "3.0"}},
        {Kind::Row, "  0 1 2 = 3 values", 3, {"0", "1", "2"}},
        // key = value
        {Kind::Keyed, "fillcode=0 readcode=0", 0, {"fillcode", "0", "readcode", "0"}},
        {Kind::Keyed, "fillcode = 0\treadcode =0 defaultValue= 1", 0,
         {"fillcode", "0", "readcode", "0", "defaultValue", "1"}},
        {Kind::Keyed, "defaultValue=1   code 1 = grassland", 0, {"defaultValue", "1"}},
        {Kind::Keyed, "defaultValue=1   see readcode=0 in the notes", 0, {"defaultValue", "1"}},
        {Kind::Keyed, "readcode=0 x=1 readcode=1", 0, {"readcode", "0"}},
        {Kind::Keyed, "periodicity = 1 M 15  persistent=0 24  monthly", 0,
         {"periodicity", "1", "M", "15", "persistent", "0", "24"}},
        {Kind::Keyed, "outname=a.asc\tresult grid = mean", 0, {"outname", "a.asc"}},
        // a near miss is read as a key, for the section to refuse it
        {Kind::Keyed, "fillcode=0 redcode=0", 0, {"fillcode", "0", "redcode", "0"}},
        {Kind::Keyed, "DefaultValue = 2", 0, {"DefaultValue", "2"}},
        {Kind::Keyed, "= 2 fillcode=1", 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadWords(c.kind, c.line, c.rowValues), c.plain) << c.line;
}

TEST(ControlLineWords, CommentStartsAfterTheLastPair) {
    const Words words = LineWords("fillcode=1 outname=air temperature.asc");
    const KeyedWords keyed = KeyPairsOf(words, 0, kKeys, kNear);
    ASSERT_EQ(keyed.pairs.size(), 2u);
    EXPECT_EQ(keyed.commentWord, 2u);
    EXPECT_EQ(keyed.pairs[1].after, keyed.commentWord);
    // the comment's first word continues the name: the section refuses it
    EXPECT_TRUE(ReadsAsNameWithBlank(keyed.pairs[1].values[0], words[keyed.commentWord]));
    ASSERT_NE(keyed.Find("outname"), nullptr);
    EXPECT_EQ(keyed.Find("statfile"), nullptr);
}

TEST(ControlLineWords, AHeaderOpensWithABracket) {
    EXPECT_TRUE(OpensHeader("[snow_model]"));
    EXPECT_TRUE(OpensHeader("[abstraction_rule_reservoir_1]"));
    EXPECT_FALSE(OpensHeader("WeekDays"));
    EXPECT_FALSE(OpensHeader("18"));
    EXPECT_FALSE(OpensHeader(""));
}

// A name and the word after it on a value line: one name cut at a blank only
// when the name has no file extension and the word after it ends in one;
// every other pair is a name and its comment.
TEST(ReadsAsNameWithBlank, OnlyANameWithoutExtensionBeforeAWordWithOne) {
    struct Case { const char* word; const char* next; bool split; };
    const Case cases[] = {
        {"air", "temperature.asc", true},
        {"air", "temp.asc", true},
        {"out/air", "temperature.stat", true},
        {"my", "run/air.tif", true},
        {"out.d/air", "temp.asc", true},        // the "." of a folder is no extension
        {"wind", "speed.txt", true},
        {"temperature.asc", "result", false},   // the example's lines
        {"temperature.stat", "2001", false},
        {"none", "0", false},
        {"none", "regression", false},
        {"none", "prec_regression.txt", false},   // none names no file
        {"temperature.asc", "#", false},
        {"temperature.asc", "--", false},
        {"temperature", "see", false},
        {"temperature", "deg.C", false},        // one letter after a "." is no extension
        {"temperature", "T.", false},
        {"temperature", "e.g.", false},
        {"temperature", "1.5", false},          // a number, no extension
        {"dem", "1.5km", false},                // a number with its unit
        {"precip", "0.5mm", false},
        {"grid", "ca.5km", false},
        {"model", "v1.2b", false},              // a version
        {"temperature", "(grid.asc)", false},
        {"temperature", ".asc", false},         // a hidden name, no extension
        {"air.asc", "temperature.asc", false},  // two names, the second a comment
        {"air", "temperature", false},
        {"air", "", false},
        {"run", "1/", true},                    // a folder holding a blank
        {"out/run", "one/", true},
        {"output/", "results/", false},         // a folder and a comment
        {"run", "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadsAsNameWithBlank(c.word, c.next), c.split) << c.word << " " << c.next;
}

// The text after a line's values keeps its blanks and tabs as written; a
// line of fewer words has none.
TEST(ControlLineWords, TextAfterTheValuesIsTheRestOfTheLine) {
    struct Case { const char* line; size_t values; const char* rest; };
    const Case cases[] = {
        {"12.5 threshold in mm", 1, " threshold in mm"},
        {"  7\t", 1, "\t"},
        {"\t3\t4\ttwo values", 2, "\ttwo values"},
        {"3 4", 2, ""},
        {"3", 2, ""},
        {"", 1, ""},
        {" a  b ", 0, " a  b "},
    };
    for (const Case& c : cases) EXPECT_EQ(TextAfterWords(c.line, c.values), c.rest) << c.line;
}

// A list that an empty line ends sees each line as the file holds it: a line
// of blanks, tabs or a carriage return is empty, a header is the next
// section, however indented; the word-line reader passes over the empty ones.
TEST(ControlLineWords, ListLinesAndWordLinesOfAFile) {
    const std::string text =
        "WriteAsciiGrids = 1\n\n \t \n\r\n  [routing_model]  note\nTG 1 (A=1)\nlast";
    struct Line { ListLine kind; const char* line; };
    const Line lines[] = {
        {ListLine::Words, "WriteAsciiGrids = 1"}, {ListLine::Empty, ""},
        {ListLine::Empty, " \t "},                 {ListLine::Empty, "\r"},
        {ListLine::Header, "  [routing_model]  note"}, {ListLine::Words, "TG 1 (A=1)"},
        {ListLine::Words, "last"},                 {ListLine::End, ""},
    };
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(file, nullptr);
    std::string line;
    for (const Line& l : lines) {
        EXPECT_EQ(ReadListLine(file, line), l.kind) << l.line;
        EXPECT_EQ(line, l.line);
    }
    std::rewind(file);
    std::vector<std::string> wordLines;
    while (ReadWordLine(file, line)) wordLines.push_back(line);
    EXPECT_EQ(wordLines, (Words{"WriteAsciiGrids = 1", "  [routing_model]  note", "TG 1 (A=1)",
                                "last"}));
    std::fclose(file);
}
