/*
 * Checks how an error object builds its message from a code and an optional appended text. The
 * code selects a fixed text and the appended text goes behind it. Code and column come back as
 * given, unless the message would grow too long.
 */
#include <gtest/gtest.h>

#include <string>

#include "expr/exprerror.h"

TEST(Error, MessageOfEveryCode) {
    struct Case {
        int code;
        const char* message;
    };
    // The last three codes, 0, 8 and 999, have no text of their own and share the fallback.
    const Case cases[] = {
        {1, "Syntax error in part: "},
        {2, "Syntax error"},
        {3, "Parentesis ) missing"},
        {4, "Empty expression"},
        {5, "Unexpected part: "},
        {6, "Unexpected end of expression"},
        {7, "Value expected"},
        {101, "Unknown operator "},
        {102, "Unknown function "},
        {103, "Unknown variable "},
        {200, "Too long expression, maximum number of characters exceeded"},
        {201, "Too long name, number or operator, maximum number of characters exceeded"},
        {202, "Too long error message, maximum number of characters exceeded"},
        {300, "Defining variable failed"},
        {400, "Integer value expected in function "},
        {401, "Value not in the integer range in operator "},
        {402, "Division by zero in operator "},
        {0, "Unknown error"},
        {8, "Unknown error"},
        {999, "Unknown error"},
    };
    for (const Case& c : cases) {
        const Error error(12, c.code);
        EXPECT_STREQ(error.GetMessage(), c.message) << "code " << c.code;
        EXPECT_EQ(error.GetCode(), c.code);
        EXPECT_EQ(error.GetColumn(), 12);
    }
}

TEST(Error, AppendedTextFollowsTheCodeTextUnchanged) {
    const Error factorial(-1, 400, "factorial");
    EXPECT_STREQ(factorial.GetMessage(), "Integer value expected in function factorial");
    EXPECT_EQ(factorial.GetColumn(), -1);

    // Percent signs must not be taken as a format: %d and %s have no arguments here and have to
    // come out as they went in.
    const Error percent(3, 5, "%d %s");
    EXPECT_STREQ(percent.GetMessage(), "Unexpected part: %d %s");
}

TEST(Error, AppendedTextThatDoesNotFitIsRefused) {
    // "Unexpected part: " has 17 characters; the message holds 255.
    const std::string fits(255 - 17, 'x');
    const Error longest(7, 5, fits.c_str());
    EXPECT_EQ(longest.GetCode(), 5);
    EXPECT_EQ(std::string(longest.GetMessage()), "Unexpected part: " + fits);

    // 17 + 239 = 256 characters is one too many. Code 202 and its text replace the whole message
    // instead of a cut one, while column 7 stays.
    const std::string tooLong(fits + "y");
    const Error refused(7, 5, tooLong.c_str());
    EXPECT_EQ(refused.GetCode(), 202);
    EXPECT_EQ(refused.GetColumn(), 7);
    EXPECT_STREQ(refused.GetMessage(),
                 "Too long error message, maximum number of characters exceeded");
}
