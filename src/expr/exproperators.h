#pragma once
// The operators of the expression language: their tokens, ids and precedence
// levels, and the arithmetic each one computes. Integer operators work on
// 32-bit signed integers; an operand that is not a number or outside that
// range, and a remainder by zero, raise an Error instead of a hardware fault.

// Operator ids.
constexpr int kNoOperator = -1;
constexpr int kOperatorAnd = 0;           // "&"
constexpr int kOperatorOr = 1;            // "|"
constexpr int kOperatorShiftLeft = 2;     // "<<"
constexpr int kOperatorShiftRight = 3;    // ">>"
constexpr int kOperatorEqual = 4;         // "="
constexpr int kOperatorNotEqual = 5;      // "<>"
constexpr int kOperatorLess = 6;          // "<"
constexpr int kOperatorGreater = 7;       // ">"
constexpr int kOperatorLessEqual = 8;     // "<="
constexpr int kOperatorGreaterEqual = 9;  // ">="
constexpr int kOperatorAdd = 10;          // "+"
constexpr int kOperatorSubtract = 11;     // "-"
constexpr int kOperatorMultiply = 12;     // "*"
constexpr int kOperatorDivide = 13;       // "/"
constexpr int kOperatorRemainder = 14;    // "%"
constexpr int kOperatorXor = 15;          // "||"
constexpr int kOperatorPower = 16;        // "^"
constexpr int kOperatorFactorial = 17;    // "!" (postfix)

// Precedence levels of the two-operand operators, lowest first, and the
// postfix factorial.
enum class OperatorLevel { Bitwise, Comparison, Sum, Product, Power, Postfix, None };

// Id of an operator token; kNoOperator for any other text.
int OperatorIdOf(const char* token);

// Level of an operator id; OperatorLevel::None for kNoOperator.
OperatorLevel LevelOf(int id);

// Token of an operator id, "" for an unknown id.
const char* OperatorToken(int id);

// Result of operator id on the left operand a and the right operand b (b is
// ignored by the factorial). Raises Error with kNoColumn; the caller places it.
double ComputeOperator(int id, double a, double b);

// Factorial of x: n·(n−1)·…·2 for an integer n >= 2, 1 for 0 and 1, n itself
// for a negative n. A value that is not exactly a 32-bit integer raises
// kErrorIntegerExpected with "factorial" appended and kNoColumn.
double Factorial(double x);
