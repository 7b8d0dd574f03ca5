// Text collected from control-file lines: the line of each character.
#include "frame/ctltext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A block of three lines from lines 12, 14 and 15 of the control file (line
// 13, a comment line, is not in the preprocessed copy the block comes from).
TEST(ControlTextLines, EveryCharacterKnowsItsLine) {
    ControlText block;
    block.AppendLine("mixed {", 12);
    block.AppendLine("  weights = 0.8 0.2;", 14);
    block.AppendLine("}", 15);
    const std::string& text = block.Text();
    EXPECT_EQ(text, "mixed {\n  weights = 0.8 0.2;\n}\n");
    EXPECT_EQ(block.LineAt(0), 12);
    EXPECT_EQ(block.LineAt(text.find('\n')), 12);  // a line's end is its own
    EXPECT_EQ(block.LineAt(text.find("weights")), 14);
    EXPECT_EQ(block.LineAt(text.find('}')), 15);
    EXPECT_EQ(block.LinesText(text.find("0.8")), "at line 14");
    EXPECT_EQ(block.LinesText(), "at lines 12 to 15");
}

TEST(ControlTextLines, LinesNotKnownAreNotNamed) {
    ControlText unknown;
    unknown.AppendLine("{ ID = x; }", 0);
    EXPECT_EQ(unknown.LineAt(3), 0);
    EXPECT_EQ(unknown.LinesText(3), "");
    EXPECT_EQ(unknown.LinesText(), "");
    ControlText one;
    one.AppendLine("{ ID = x; }", 7);
    EXPECT_EQ(one.LinesText(), "at line 7");
    EXPECT_EQ(ControlText().LinesText(), "");
}

}  // namespace
