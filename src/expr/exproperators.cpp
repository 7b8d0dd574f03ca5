#include "expr/exproperators.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "expr/exprerror.h"

namespace {
struct OperatorEntry {
    const char* token;
    OperatorLevel level;
};

// Indexed by operator id.
const OperatorEntry kOperators[] = {
    {"&", OperatorLevel::Bitwise},     {"|", OperatorLevel::Bitwise},
    {"<<", OperatorLevel::Bitwise},    {">>", OperatorLevel::Bitwise},
    {"=", OperatorLevel::Comparison},  {"<>", OperatorLevel::Comparison},
    {"<", OperatorLevel::Comparison},  {">", OperatorLevel::Comparison},
    {"<=", OperatorLevel::Comparison}, {">=", OperatorLevel::Comparison},
    {"+", OperatorLevel::Sum},         {"-", OperatorLevel::Sum},
    {"*", OperatorLevel::Product},     {"/", OperatorLevel::Product},
    {"%", OperatorLevel::Product},     {"||", OperatorLevel::Product},
    {"^", OperatorLevel::Power},       {"!", OperatorLevel::Postfix},
};
constexpr int kOperatorCount = sizeof kOperators / sizeof kOperators[0];

// A shift uses the low five bits of its count, so it never shifts by a
// negative count or by the width of the integer or more.
constexpr std::uint32_t kShiftCountMask = 31;

constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32AboveMax = 2147483648.0;
constexpr char kFactorialName[] = "factorial";

bool IsValidId(int id) { return id >= 0 && id < kOperatorCount; }

// int(x) for the integer operators: x truncated toward zero. Not a number, or
// a value whose truncation lies outside the 32-bit signed range, raises
// kErrorIntegerRange naming the operator.
std::int32_t ToInt32(double x, int id) {
    const double whole = std::trunc(x);
    if (!(whole >= kInt32Min && whole < kInt32AboveMax)) {
        throw Error(kNoColumn, kErrorIntegerRange, OperatorToken(id));
    }
    return static_cast<std::int32_t>(whole);
}

// The 32-bit pattern u read as a two's-complement signed integer.
std::int32_t FromBits(std::uint32_t u) {
    if (u <= static_cast<std::uint32_t>(INT32_MAX)) return static_cast<std::int32_t>(u);
    return -static_cast<std::int32_t>(~u) - 1;
}

std::uint32_t ShiftCount(std::int32_t count) {
    return static_cast<std::uint32_t>(count) & kShiftCountMask;
}

// Left shift on the bit pattern: bits shifted out are lost.
std::int32_t ShiftLeft(std::int32_t a, std::int32_t count) {
    return FromBits(static_cast<std::uint32_t>(a) << ShiftCount(count));
}

// Right shift with the sign bit filling in, written without shifting a
// negative value: a negative a is complemented, shifted and complemented back.
std::int32_t ShiftRight(std::int32_t a, std::int32_t count) {
    const std::uint32_t n = ShiftCount(count);
    if (a >= 0) return a >> n;
    return ~(~a >> n);
}

// Remainder of the truncating division; the sign follows a.
std::int32_t Remainder(std::int32_t a, std::int32_t b, int id) {
    if (b == 0) throw Error(kNoColumn, kErrorDivisionByZero, OperatorToken(id));
    if (b == -1) return 0;  // INT32_MIN % -1 would overflow the division
    return a % b;
}

double FromBool(bool b) { return b ? 1.0 : 0.0; }
}  // namespace

int OperatorIdOf(const char* token) {
    for (int id = 0; id < kOperatorCount; ++id) {
        if (std::strcmp(kOperators[id].token, token) == 0) return id;
    }
    return kNoOperator;
}

OperatorLevel LevelOf(int id) { return IsValidId(id) ? kOperators[id].level : OperatorLevel::None; }

const char* OperatorToken(int id) { return IsValidId(id) ? kOperators[id].token : ""; }

double ComputeOperator(int id, double a, double b) {
    switch (id) {
        case kOperatorAnd: return ToInt32(a, id) & ToInt32(b, id);
        case kOperatorOr: return ToInt32(a, id) | ToInt32(b, id);
        case kOperatorShiftLeft: return ShiftLeft(ToInt32(a, id), ToInt32(b, id));
        case kOperatorShiftRight: return ShiftRight(ToInt32(a, id), ToInt32(b, id));
        case kOperatorEqual: return FromBool(a == b);
        case kOperatorNotEqual: return FromBool(!(a == b));
        case kOperatorLess: return FromBool(a < b);
        case kOperatorGreater: return FromBool(a > b);
        case kOperatorLessEqual: return FromBool(a <= b);
        case kOperatorGreaterEqual: return FromBool(a >= b);
        case kOperatorAdd: return a + b;
        case kOperatorSubtract: return a - b;
        case kOperatorMultiply: return a * b;
        case kOperatorDivide: return a / b;
        case kOperatorRemainder: return Remainder(ToInt32(a, id), ToInt32(b, id), id);
        case kOperatorXor: return ToInt32(a, id) ^ ToInt32(b, id);
        case kOperatorPower: return std::pow(a, b);
        case kOperatorFactorial: return Factorial(a);
        default: throw Error(kNoColumn, kErrorUnknownOperator, OperatorToken(id));
    }
}

double Factorial(double x) {
    if (!(x >= kInt32Min && x < kInt32AboveMax) || std::trunc(x) != x) {
        throw Error(kNoColumn, kErrorIntegerExpected, kFactorialName);
    }
    const std::int32_t n = static_cast<std::int32_t>(x);
    if (n < 0) return n;
    if (n < 2) return 1.0;

    // Multiply from n downwards; once the product is infinite (n above 170)
    // no further factor can change it.
    double product = n;
    for (std::int32_t k = n - 1; k >= 2 && !std::isinf(product); --k) product *= k;
    return product;
}
