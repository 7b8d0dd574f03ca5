// Inputs that must end in an error or a sound value rather than in undefined
// behaviour, a hardware fault, a write past a buffer or an endless loop.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "expr/parser.h"

namespace {
struct Case {
    std::string expression;
    std::string expected;
};

void CheckCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // A new parser for each case keeps variables and the last answer of one expression out of
        // the next.
        Parser parser;
        EXPECT_EQ(parser.Evaluate(c.expression.c_str()), c.expected)
            << "expression: [" << c.expression << "]";
    }
}

const std::string kTooLongToken =
    "Error: Too long name, number or operator, maximum number of characters exceeded";
}  // namespace

TEST(ParserFaults, RemainderByZeroIsAnError) {
    // Both operands are cut to whole numbers before the divisor is checked, so 0.5 fails like 0.
    // The column is that of the operator, not of the zero: in 1 + 7 % (2 - 2) the % stands at 7.
    CheckCases({
        {"7 % 0", "Error: Division by zero in operator % (col 3)"},
        {"7 % 0.5", "Error: Division by zero in operator % (col 3)"},  // int(0.5) is 0
        {"1 + 7 % (2 - 2)", "Error: Division by zero in operator % (col 7)"},
        {"-2147483648 % -1", "Ans = 0"},  // the one quotient that overflows
    });
}

TEST(ParserFaults, IntegerOperandOutsideTheRangeIsAnError) {
    // Either operand can be the one refused, and infinity and not-a-number count as out of range.
    // The cases that fit compare inside the expression, because a printed result has only about
    // six digits and would hide an error in the last ones.
    CheckCases({
        {"1e10 & 1", "Error: Value not in the integer range in operator & (col 6)"},
        {"1 | -2147483649", "Error: Value not in the integer range in operator | (col 3)"},
        {"(0/0) || 1", "Error: Value not in the integer range in operator || (col 7)"},
        {"1 << (1/0)", "Error: Value not in the integer range in operator << (col 3)"},
        {"2147483648 >> 1", "Error: Value not in the integer range in operator >> (col 12)"},
        {"5 % 1e20", "Error: Value not in the integer range in operator % (col 3)"},
        // Truncation toward zero first: these still fit.
        {"(2147483647.9 & 2147483647) = 2147483647", "Ans = 1"},
        {"(-2147483648.5 | 0) = -2147483648", "Ans = 1"},
    });
}

TEST(ParserFaults, ShiftsUseTheLowFiveBitsOfTheCount) {
    // 1 << -1 moves the one into the sign bit, hence -2147483648. A count of 32 becomes 0 and
    // leaves the 1 as it was.
    CheckCases({
        {"(1 << -1) = -2147483648", "Ans = 1"},  // -1 & 31 = 31
        {"1 << 32", "Ans = 1"},
        {"8 >> -29", "Ans = 1"},                 // -29 & 31 = 3
        {"-1 << 1", "Ans = -2"},
        {"2147483647 << 1", "Ans = -2"},         // bits shifted out are lost
        {"-1 >> 31", "Ans = -1"},
        {"(-2147483648 >> 31) = -1", "Ans = 1"},
    });
}

TEST(ParserFaults, HugeFactorialStopsAtInfinity) {
    const auto start = std::chrono::steady_clock::now();
    // 171! is already beyond a double, so the product is infinite long before the count is used
    // up. 2147483648 is whole but does not fit a 32-bit integer, so it is refused like a fraction.
    CheckCases({
        {"2147483647!", "Ans = inf"},
        {"FACTORIAL(2147483647)", "Ans = inf"},
        {"2147483648!", "Error: Integer value expected in function factorial (col -1)"},
        {"FACTORIAL(0/0)", "Error: Integer value expected in function factorial (col 15)"},
    });
    // Multiplying all the way down would take seconds; stopping takes microseconds.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
}

TEST(ParserFaults, ExpressionOfMoreThan255CharactersIsRefused) {
    // "1" followed by 127 times "+1": 255 characters, 128 ones.
    std::string longest = "1";
    for (int i = 0; i < 127; ++i) longest += "+1";
    ASSERT_EQ(longest.size(), 255u);

    Parser parser;
    EXPECT_STREQ(parser.Evaluate(longest.c_str()), "Ans = 128");
    const std::string refused =
        "Error: Too long expression, maximum number of characters exceeded (col 256)";
    // The trailing blank counts towards the length. The 5000 digits also break the limit for one
    // token, so this answer shows that the length is tested first.
    EXPECT_EQ(parser.Evaluate((longest + " ").c_str()), refused);
    EXPECT_EQ(parser.Evaluate(std::string(5000, '1').c_str()), refused);
}

TEST(ParserFaults, TokenOfMoreThan30CharactersIsRefused) {
    const std::string name30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_123";
    const std::string name31 = name30 + "4";
    const std::string digits31 = "1234567890123456789012345678901";

    ParserVariables list;
    list.Set(name30.c_str(), 2.0);
    Parser parser(&list);
    EXPECT_STREQ(parser.Evaluate((name30 + " + 1").c_str()), "Ans = 3");

    EXPECT_EQ(parser.Evaluate((name31 + " + 1").c_str()), kTooLongToken + " (col 1)");
    EXPECT_EQ(parser.Evaluate((name31 + " = 1").c_str()), kTooLongToken + " (col 1)");
    EXPECT_FALSE(list.Exists(name31.c_str()));
    EXPECT_EQ(parser.Evaluate(("2 * " + digits31).c_str()), kTooLongToken + " (col 5)");
    // Neighbouring plus signs are read as one token, so 31 of them break the same limit as a name
    // does.
    EXPECT_EQ(parser.Evaluate(("1" + std::string(31, '+') + "1").c_str()),
              kTooLongToken + " (col 2)");
    EXPECT_EQ(parser.Evaluate((name31 + "(1)").c_str()), kTooLongToken + " (col 1)");
}

TEST(ParserFaults, SyntaxErrorShowsAtMost30CharactersOfTheRest) {
    const std::string rest = "$ 1234567890 1234567890 1234567890 1234567890";
    Parser parser;
    // The 30 characters are 2 for the sign and its blank, 11 for each of two digit groups with its
    // blank, and 6 digits of the third.
    EXPECT_STREQ(parser.Evaluate(("2 " + rest).c_str()),
                 "Error: Syntax error in part: $ 1234567890 1234567890 123456 (col 3)");
}
