#include "expr/parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expr/exprerror.h"
#include "expr/exprfunctions.h"
#include "expr/exprtext.h"

namespace {
// Characters that join into one operator token ("<=", "<>", but also "==").
// "-" is not among them: it always stands alone, so "2*-3" reads a sign.
constexpr char kOperatorCharacters[] = "&|<>=+/*%^!";

constexpr char kAnswerName[] = "Ans";

static_assert(Parser::kMaxTokenLength <= ParserVariable::kMaxNameLength,
              "every name the tokenizer reads can be stored as a variable");

// Room for " (col %i)" with any int.
constexpr int kColumnTextSize = 24;

struct Constant {
    const char* name;
    double value;
};

// Constants hide variables of the same name.
const Constant kConstants[] = {
    {"EULER", 2.718281828459045},
    {"PI", 3.141592653589793},
};

bool IsOperatorCharacter(char c) {
    return c != '\0' && std::strchr(kOperatorCharacters, c) != nullptr;
}

bool IsNumberCharacter(char c) { return IsDigit(c) || c == '.'; }

template <typename Predicate>
int RunLength(const char* text, Predicate belongs) {
    int n = 0;
    while (belongs(text[n])) ++n;
    return n;
}

// Digits and points, then optionally an exponent: "E" or "e", a sign right
// after it and digits. The value is the longest prefix strtod accepts.
int NumberLength(const char* text) {
    int n = RunLength(text, IsNumberCharacter);
    if (text[n] == 'E' || text[n] == 'e') {
        ++n;
        if (text[n] == '+' || text[n] == '-') ++n;
        n += RunLength(text + n, IsDigit);
    }
    return n;
}

// Writes "Error: %s (col %i)" into out; false, with out unchanged, when it
// does not fit.
bool FormatError(char* out, std::size_t capacity, const Error& error) {
    char column[kColumnTextSize];
    std::snprintf(column, sizeof column, " (col %i)", error.GetColumn());
    const std::string text = std::string("Error: ") + error.GetMessage() + column;
    return CopyTextIfFits(out, capacity, text.c_str());
}

// A name is a function name when the next character other than blank or tab
// is "(".
bool IsFollowedByParenthesis(const char* text) {
    while (IsBlank(*text)) ++text;
    return *text == '(';
}
}  // namespace

Parser::Parser(ParserVariables* variables) : m_lastAnswer(0.0), m_variables(variables) {
    m_expression[0] = '\0';
    m_token = TokenState{0, 0, kTokenNone, ""};
    m_result[0] = '\0';
    if (m_variables == nullptr) {
        m_ownedVariables = std::make_unique<ParserVariables>();
        m_variables = m_ownedVariables.get();
    }
}

const char* Parser::Evaluate(const char* expression) {
    m_lastAnswer = 0.0;
    try {
        Start(expression != nullptr ? expression : "");
        const double value = EvaluateAssignment();
        m_lastAnswer = value;
        CheckEnd();
        WriteAnswer(value);
    } catch (const Error& error) {
        WriteError(error);
    }
    return m_result;
}

// Takes a copy of the expression and reads its first token.
void Parser::Start(const char* expression) {
    if (!CopyTextIfFits(m_expression, sizeof m_expression, expression)) {
        throw Error(kMaxExpressionLength + 1, kErrorTooLongExpression);
    }
    m_token.position = 0;
    NextToken();
    if (m_token.type == kTokenDelimiter && m_token.text[0] == '\0') {
        throw Error(TokenColumn(), kErrorEmptyExpression);
    }
}

// Whatever is left after the value is a fault: a number or name, or a
// delimiter that no level accepted (")" without partner, "==").
void Parser::CheckEnd() const {
    if (m_token.type != kTokenDelimiter) {
        throw Error(TokenColumn(), kErrorUnexpectedPart, m_token.text);
    }
    if (m_token.text[0] != '\0') {
        throw Error(TokenColumn(), kErrorUnknownOperator, m_token.text);
    }
}

void Parser::WriteAnswer(double value) {
    if (!m_variables->Set(kAnswerName, value)) {
        throw Error(TokenColumn(), kErrorDefineVariable);
    }
    std::snprintf(m_result, sizeof m_result, "Ans = %g", value);
}

// The error text is short for every fault the parser raises; should a
// message not fit the result text, the result names that fault instead of
// showing a cut message.
void Parser::WriteError(const Error& error) {
    if (!FormatError(m_result, sizeof m_result, error)) {
        FormatError(m_result, sizeof m_result, Error(error.GetColumn(), kErrorTooLongMessage));
    }
}

// Reads the next token: skips blanks and tabs, then classifies by the first
// character. A name, number or operator run longer than a token holds is
// refused, and so is a character that starts no token.
void Parser::NextToken() {
    m_token.text[0] = '\0';
    m_token.type = kTokenNone;
    while (IsBlank(m_expression[m_token.position])) ++m_token.position;
    m_token.start = m_token.position;

    const char* rest = m_expression + m_token.position;
    const char first = *rest;
    int length = 0;
    if (first == '\0') {
        m_token.type = kTokenDelimiter;
        return;
    } else if (first == '-' || first == '(' || first == ')') {
        length = 1;
        m_token.type = kTokenDelimiter;
    } else if (IsOperatorCharacter(first)) {
        length = RunLength(rest, IsOperatorCharacter);
        m_token.type = kTokenDelimiter;
    } else if (IsNumberCharacter(first)) {
        length = NumberLength(rest);
        m_token.type = kTokenNumber;
    } else if (IsNameStart(first)) {
        length = RunLength(rest, IsNameChar);
        m_token.type = IsFollowedByParenthesis(rest + length) ? kTokenFunction : kTokenVariable;
    } else {
        // The message shows as much of the rest as a token holds; the column
        // points at the offending character.
        m_token.type = kTokenUnknown;
        CopyTextPrefix(m_token.text, sizeof m_token.text, rest, kMaxTokenLength);
        throw Error(TokenColumn(), kErrorSyntaxInPart, m_token.text);
    }

    if (length > kMaxTokenLength) throw Error(TokenColumn(), kErrorTooLongToken);
    CopyTextPrefix(m_token.text, sizeof m_token.text, rest, length);
    m_token.position += length;
}

bool Parser::IsDelimiter(const char* text) const {
    return m_token.type == kTokenDelimiter && std::strcmp(m_token.text, text) == 0;
}

// "name = value" stores the value; "=" after anything else, or after a name
// inside an expression, compares. Telling the two apart needs the token
// after the name, so the tokenizer is rewound when it is not "=".
double Parser::EvaluateAssignment() {
    if (m_token.type != kTokenVariable) return EvalBitwise();

    const TokenState name = m_token;
    NextToken();
    if (!IsDelimiter("=")) {
        m_token = name;
        return EvalBitwise();
    }
    NextToken();
    const double value = EvalBitwise();
    if (!m_variables->Set(name.text, value)) throw Error(TokenColumn(), kErrorDefineVariable);
    return value;
}

double Parser::EvalBitwise() {
    return EvalLeftAssociative(OperatorLevel::Bitwise, &Parser::EvalComparison);
}

double Parser::EvalComparison() {
    return EvalLeftAssociative(OperatorLevel::Comparison, &Parser::EvalSum);
}

double Parser::EvalSum() { return EvalLeftAssociative(OperatorLevel::Sum, &Parser::EvalProduct); }

double Parser::EvalProduct() {
    return EvalLeftAssociative(OperatorLevel::Product, &Parser::EvalPower);
}

double Parser::EvalPower() {
    return EvalLeftAssociative(OperatorLevel::Power, &Parser::EvalFactorial);
}

// One two-operand level: operand { operator-of-this-level operand }, folded
// from the left. Integer faults are reported at the operator's column.
double Parser::EvalLeftAssociative(OperatorLevel level, double (Parser::*operand)()) {
    double value = (this->*operand)();
    for (;;) {
        const int id = GetOperatorId();
        if (LevelOf(id) != level) return value;
        const int column = TokenColumn();
        NextToken();
        const double right = (this->*operand)();
        value = ApplyOperator(id, value, right, column);
    }
}

// A value followed by any number of "!" tokens. A factorial fault carries no
// column.
double Parser::EvalFactorial() {
    double value = EvalFactor();
    while (GetOperatorId() == kOperatorFactorial) {
        NextToken();
        value = ApplyOperator(kOperatorFactorial, value, 0.0, kNoColumn);
    }
    return value;
}

// Unary minus (the only prefix operator, binding tighter than "^" and "!"),
// a function call or an argument.
double Parser::EvalFactor() {
    if (IsDelimiter("-")) {
        NextToken();
        return -(m_token.type == kTokenFunction ? EvalFunctionCall() : EvalArgument());
    }
    if (m_token.type == kTokenFunction) return EvalFunctionCall();
    return EvalArgument();
}

// "(" expression ")", a number or a variable.
double Parser::EvalArgument() {
    double value = 0.0;
    if (IsDelimiter("(")) {
        NextToken();
        value = EvalBitwise();
        if (!IsDelimiter(")")) ThrowMissingParenthesis();
    } else if (m_token.type == kTokenNumber) {
        value = std::strtod(m_token.text, nullptr);
    } else if (m_token.type == kTokenVariable) {
        value = EvalVariable();
    } else {
        const bool atEnd = m_token.text[0] == '\0';
        throw Error(TokenColumn(), atEnd ? kErrorUnexpectedEnd : kErrorValueExpected);
    }
    NextToken();
    return value;
}

// The current token as a constant or a variable of the list, compared
// without regard to case; constants come first.
double Parser::EvalVariable() const {
    for (const Constant& constant : kConstants) {
        if (NamesEqual(m_token.text, constant.name)) return constant.value;
    }
    double value = 0.0;
    if (m_variables->Get(m_token.text, value)) return value;
    throw Error(TokenColumn(), kErrorUnknownVariable, m_token.text);
}

// name "(" expression ")": the argument is always parenthesised, since the
// tokenizer only marks a name as function name when "(" follows it.
double Parser::EvalFunctionCall() {
    char name[kMaxTokenLength + 1];
    std::memcpy(name, m_token.text, sizeof name);
    NextToken();
    const double argument = EvalArgument();
    return EvalFunction(name, argument);
}

// Faults are reported at the column of the token after the argument.
double Parser::EvalFunction(const char* name, double argument) const {
    const ExprFunction function = FindFunction(name);
    if (function == nullptr) throw Error(TokenColumn(), kErrorUnknownFunction, name);
    try {
        return function(argument);
    } catch (Error& error) {
        error.SetColumn(TokenColumn());
        throw;
    }
}

int Parser::GetOperatorId() const {
    return m_token.type == kTokenDelimiter ? OperatorIdOf(m_token.text) : kNoOperator;
}

double Parser::ApplyOperator(int id, double a, double b, int column) const {
    try {
        return ComputeOperator(id, a, b);
    } catch (Error& error) {
        error.SetColumn(column);
        throw;
    }
}

void Parser::ThrowMissingParenthesis() const {
    throw Error(TokenColumn(), kErrorMissingParenthesis);
}
