/*
 * Pins down the expression language by feeding texts to a parser and comparing the result text,
 * which is either an answer or an error with its column. In the tables a case gets its own
 * variable list and parser, so the order of cases does not matter. The last tests keep one parser
 * over several calls instead, because there the stored variables and the last answer are what is
 * checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "expr/parser.h"

namespace {
using Variables = std::vector<std::pair<std::string, double>>;

struct Case {
    std::string expression;
    Variables variables;  // set besides B = 3
    std::string expected;
};

// Evaluates every case with a fresh list that holds B = 3 and the case's own
// variables.
void CheckCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ParserVariables list;
        list.Set("B", 3.0);
        for (const auto& v : c.variables) list.Set(v.first.c_str(), v.second);
        Parser parser(&list);
        EXPECT_EQ(parser.Evaluate(c.expression.c_str()), c.expected)
            << "expression: [" << c.expression << "]";
    }
}
}  // namespace

TEST(Parser, PrecedenceAndAssociativity) {
    // 5 || 3 * 2 is (5 || 3) * 2 = 6 * 2, as || is an exclusive or that does not wait for the
    // product. 8 / 2 % 3 goes left to right as 4 % 3. In A = B = 3 only the first sign assigns: A
    // gets the outcome of the comparison B = 3, which is 1.
    CheckCases({
        {"2+3*4", {}, "Ans = 14"},
        {"(2+3)*4", {}, "Ans = 20"},
        {"10-4-3", {}, "Ans = 3"},
        {"2^3^2", {}, "Ans = 64"},    // (2^3)^2, not 2^9
        {"2^2!", {}, "Ans = 4"},      // 2^(2!), not (2^2)!
        {"-2^2", {}, "Ans = 4"},      // (-2)^2
        {"2^-1", {}, "Ans = 0.5"},
        {"2--3", {}, "Ans = 5"},
        {"2*-3", {}, "Ans = -6"},
        {"-(2+3)", {}, "Ans = -5"},
        {"1 < 2 = 1", {}, "Ans = 1"},
        {"3 > 2 > 1", {}, "Ans = 0"}, // (3 > 2) > 1
        {"1 + 2 < 4", {}, "Ans = 1"},
        {"1 | 2 = 2", {}, "Ans = 1"}, // 1 | (2 = 2)
        {"6 & 3 + 1", {}, "Ans = 4"}, // 6 & 4
        {"8 / 2 % 3", {}, "Ans = 1"},
        {"5 || 3 * 2", {}, "Ans = 12"},
        {"A = B = 3", {}, "Ans = 1"},
        {"\t2 *\t3 ", {}, "Ans = 6"},
    });
}

TEST(Parser, ArithmeticAndComparisonOperators) {
    // Division by zero gives an infinity here, unlike %, which reports an error. 0/0 is not a
    // number and equals nothing, itself included, so = gives 0 and <> gives 1.
    CheckCases({
        {"7 / 2", {}, "Ans = 3.5"},
        {"1/0", {}, "Ans = inf"},
        {"-1/0", {}, "Ans = -inf"},
        {"2 = 2", {}, "Ans = 1"},
        {"2 <> 2", {}, "Ans = 0"},
        {"2 <> 3", {}, "Ans = 1"},
        {"2 <= 2", {}, "Ans = 1"},
        {"3 >= 4", {}, "Ans = 0"},
        {"2 < 2", {}, "Ans = 0"},
        {"(0/0) = (0/0)", {}, "Ans = 0"},
        {"(0/0) <> (0/0)", {}, "Ans = 1"},
    });
}

TEST(Parser, IntegerOperators) {
    // The remainder takes the sign of the left operand: -7 % 3 is -1, but 7 % -3 is 1. For 5 || 3
    // the bits 101 and 011 differ in 110, which is 6. A shift by 33 counts as 33 & 31 = 1.
    CheckCases({
        {"7 % 3", {}, "Ans = 1"},
        {"-7 % 3", {}, "Ans = -1"},
        {"7 % -3", {}, "Ans = 1"},
        {"7.9 % 3", {}, "Ans = 1"},
        {"5 || 3", {}, "Ans = 6"},
        {"6 & 3", {}, "Ans = 2"},
        {"6 | 3", {}, "Ans = 7"},
        {"-1 & 255", {}, "Ans = 255"},
        {"1 << 4", {}, "Ans = 16"},
        {"1 << 33", {}, "Ans = 2"},
        {"256 >> 4", {}, "Ans = 16"},
        {"-8 >> 1", {}, "Ans = -4"},
        {"-3 >> 1", {}, "Ans = -2"},  // sign bit fills in
    });
}

TEST(Parser, Factorial) {
    // The minus belongs to the number, so -3! is (-3)!, and a negative argument comes back
    // unchanged; -(3!) would be -6. 170! is about 7.257e306, the last factorial a double can hold.
    CheckCases({
        {"3! !", {}, "Ans = 720"},
        {"0!", {}, "Ans = 1"},
        {"1!", {}, "Ans = 1"},
        {"5!", {}, "Ans = 120"},
        {"(-3)!", {}, "Ans = -3"},
        {"-3!", {}, "Ans = -3"},
        {"170! > 7.25e306", {}, "Ans = 1"},
        {"171!", {}, "Ans = inf"},
    });
}

TEST(Parser, FunctionsAndConstants) {
    // The constants are compared inside the expression to check more digits than get printed.
    // Those comparisons need their parentheses: a bare PI = 3.141592653589793 would be an
    // assignment and answer 3.14159 instead of 1.
    CheckCases({
        {"ABS(-2.5)", {}, "Ans = 2.5"},
        {"EXP(0)", {}, "Ans = 1"},
        {"EXP(1)", {}, "Ans = 2.71828"},
        {"SIGN(-3)", {}, "Ans = -1"},
        {"SIGN(0)", {}, "Ans = 0"},
        {"SIGN(2)", {}, "Ans = 1"},
        {"SIGN(0/0)", {}, "Ans = 0"},
        {"SQRT(16)", {}, "Ans = 4"},
        {"LOG(EULER)", {}, "Ans = 1"},
        {"LOG(0)", {}, "Ans = -inf"},
        {"LOG10(1000)", {}, "Ans = 3"},
        {"SIN(PI/2)", {}, "Ans = 1"},
        {"COS(0)", {}, "Ans = 1"},
        {"TAN(PI/4)", {}, "Ans = 1"},
        {"ASIN(1)", {}, "Ans = 1.5708"},
        {"ACOS(1)", {}, "Ans = 0"},
        {"ATAN(1)*4", {}, "Ans = 3.14159"},
        {"FACTORIAL(5)", {}, "Ans = 120"},
        {"-SQRT(4)", {}, "Ans = -2"},
        {"sqrt (9)", {}, "Ans = 3"},
        {"Log10(100)", {}, "Ans = 2"},
        {"SQRT(ABS(-16))", {}, "Ans = 4"},
        {"ABS(B - 5)", {}, "Ans = 2"},
        {"pi", {}, "Ans = 3.14159"},
        {"EULER", {}, "Ans = 2.71828"},
        {"(PI = 3.141592653589793)", {}, "Ans = 1"},
        {"(euler = 2.718281828459045)", {}, "Ans = 1"},
        {"Pi", {{"pi", 10.0}}, "Ans = 3.14159"},  // the constant hides the variable
    });
}

TEST(Parser, NamesAndNumbers) {
    // Case does not matter in names: b finds B and _x1 finds _X1. An E without digits behind it is
    // no exponent, so 2E reads as 2.
    CheckCases({
        {"b + 1", {}, "Ans = 4"},
        {"B", {}, "Ans = 3"},
        {"_x1 * 2", {{"_X1", 1.5}}, "Ans = 3"},
        {"A=B+1", {}, "Ans = 4"},
        {"1.5e3", {}, "Ans = 1500"},
        {"2e-1", {}, "Ans = 0.2"},
        {"1E+2", {}, "Ans = 100"},
        {".5", {}, "Ans = 0.5"},
        {"1.2.3", {}, "Ans = 1.2"},   // the longest number prefix counts
        {"2E", {}, "Ans = 2"},
    });
}

TEST(Parser, NotANumberIsPrintedWithoutError) {
    Parser parser;
    const std::string result = parser.Evaluate("SQRT(-1)");
    // Only the start and the end are compared, since a not-a-number may print with or without a
    // minus sign.
    EXPECT_EQ(result.rfind("Ans = ", 0), 0u) << result;
    EXPECT_EQ(result.substr(result.size() - 3), "nan") << result;
}

TEST(Parser, ErrorsWithMessageAndColumn) {
    // Columns count from 1, and a tab is one column. Where the text ends too early, the column is
    // one past its end. An unknown function is reported at the token after its argument list, so
    // foo (2) + 1 names the + at 9.
    CheckCases({
        {"", {}, "Error: Empty expression (col 1)"},
        {"   ", {}, "Error: Empty expression (col 4)"},
        {"\t", {}, "Error: Empty expression (col 2)"},
        {"2 +", {}, "Error: Unexpected end of expression (col 4)"},
        {"A =", {}, "Error: Unexpected end of expression (col 4)"},
        {"2 + *3", {}, "Error: Value expected (col 5)"},
        {"--2", {}, "Error: Value expected (col 2)"},
        {"+2", {}, "Error: Value expected (col 1)"},
        {"()", {}, "Error: Value expected (col 2)"},
        {"(2+3", {}, "Error: Parentesis ) missing (col 5)"},
        {"(2+3 4", {}, "Error: Parentesis ) missing (col 6)"},
        {"2 3", {}, "Error: Unexpected part: 3 (col 3)"},
        {"2 B", {}, "Error: Unexpected part: B (col 3)"},
        {"2)", {}, "Error: Unknown operator ) (col 2)"},
        {"3!+2", {}, "Error: Unknown operator !+ (col 2)"},
        {"3!!", {}, "Error: Unknown operator !! (col 2)"},  // "!!" is one token
        {"2 == 2", {}, "Error: Unknown operator == (col 3)"},
        {"2 $ 3", {}, "Error: Syntax error in part: $ 3 (col 3)"},
        {"#", {}, "Error: Syntax error in part: # (col 1)"},
        {"FOO(2)", {}, "Error: Unknown function FOO (col 7)"},
        {"foo (2) + 1", {}, "Error: Unknown function foo (col 9)"},
        {"-FOO(1)", {}, "Error: Unknown function FOO (col 8)"},
        {"x + 1", {}, "Error: Unknown variable x (col 1)"},
        {"2 * SIN", {}, "Error: Unknown variable SIN (col 5)"},
        {"(A = 2)", {}, "Error: Unknown variable A (col 2)"},  // no assignment inside parentheses
        {"2.5!", {}, "Error: Integer value expected in function factorial (col -1)"},
        {"FACTORIAL(2.5)", {}, "Error: Integer value expected in function factorial (col 15)"},
    });
}

TEST(Parser, AssignmentStoresTheValueAndAnsFollowsEachEvaluation) {
    ParserVariables list;
    list.Set("B", 3.0);
    Parser parser(&list);
    double value = 0.0;

    EXPECT_STREQ(parser.Evaluate("A = 2*3"), "Ans = 6");
    EXPECT_TRUE(list.Get("A", value));
    EXPECT_EQ(value, 6.0);
    EXPECT_STREQ(parser.Evaluate("Ans+1"), "Ans = 7");
    EXPECT_STREQ(parser.Evaluate("ans * 2"), "Ans = 14");
    EXPECT_EQ(parser.GetLastAnswer(), 14.0);

    EXPECT_STREQ(parser.Evaluate("A = B = 3"), "Ans = 1");
    EXPECT_TRUE(list.Get("A", value));
    EXPECT_EQ(value, 1.0);

    // The list keeps the 4, yet reading PI still yields the constant, which hides a variable of
    // that name.
    EXPECT_STREQ(parser.Evaluate("PI = 4"), "Ans = 4");
    EXPECT_TRUE(list.Get("PI", value));
    EXPECT_EQ(value, 4.0);
    EXPECT_STREQ(parser.Evaluate("PI"), "Ans = 3.14159");
}

TEST(Parser, ListKeepsAnAssignmentMadeBeforeAnError) {
    ParserVariables list;
    Parser parser(&list);
    // The value is stored once the 2 has been read, before the stray 3 is noticed at column 7.
    EXPECT_STREQ(parser.Evaluate("C = 2 3"), "Error: Unexpected part: 3 (col 7)");
    double value = 0.0;
    EXPECT_TRUE(list.Get("C", value));
    EXPECT_EQ(value, 2.0);
    // A failed evaluation does not write Ans, and nothing succeeded before it here.
    EXPECT_FALSE(list.Exists("Ans"));
}

TEST(Parser, OwnListAccumulatesAcrossEvaluations) {
    // Without a list from outside the parser uses its own, so Z is still there for the second
    // call.
    Parser parser;
    EXPECT_STREQ(parser.Evaluate("Z = 5"), "Ans = 5");
    EXPECT_STREQ(parser.Evaluate("Y = Z * 2"), "Ans = 10");
    double value = 0.0;
    EXPECT_TRUE(parser.GetVariables().Get("y", value));
    EXPECT_EQ(value, 10.0);
}
