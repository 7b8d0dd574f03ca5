#include "expr/exprfunctions.h"

#include <cmath>

#include "expr/exproperators.h"
#include "expr/exprtext.h"

namespace {
// 1 for a positive, -1 for a negative value, 0 otherwise (also not a number).
double Sign(double x) {
    if (x > 0) return 1.0;
    if (x < 0) return -1.0;
    return 0.0;
}

struct FunctionEntry {
    const char* name;
    ExprFunction function;
};

// Domain errors of the math functions give infinite or not-a-number values.
const FunctionEntry kFunctions[] = {
    {"ABS", [](double x) { return std::fabs(x); }},
    {"EXP", [](double x) { return std::exp(x); }},
    {"SIGN", Sign},
    {"SQRT", [](double x) { return std::sqrt(x); }},
    {"LOG", [](double x) { return std::log(x); }},
    {"LOG10", [](double x) { return std::log10(x); }},
    {"SIN", [](double x) { return std::sin(x); }},
    {"COS", [](double x) { return std::cos(x); }},
    {"TAN", [](double x) { return std::tan(x); }},
    {"ASIN", [](double x) { return std::asin(x); }},
    {"ACOS", [](double x) { return std::acos(x); }},
    {"ATAN", [](double x) { return std::atan(x); }},
    {"FACTORIAL", Factorial},
};
}  // namespace

ExprFunction FindFunction(const char* name) {
    for (const FunctionEntry& entry : kFunctions) {
        if (NamesEqual(entry.name, name)) return entry.function;
    }
    return nullptr;
}
