#pragma once
// Recursive-descent evaluator of one formula at a time: it computes while it
// parses, without building a syntax tree. Formulas combine numbers, the
// constants EULER and PI, named variables, one-argument functions and the
// arithmetic, comparison and integer bit operators, and may assign their
// value to a variable ("A = 2*B").
//
// A parser keeps all its state in its own fields; parsers that do not share a
// variable list can evaluate in parallel threads.
#include <memory>

#include "expr/exproperators.h"
#include "expr/parservars.h"

class Error;

class Parser {
public:
    // Longest expression, token and result text, without the terminating zero.
    static constexpr int kMaxExpressionLength = 255;
    static constexpr int kMaxTokenLength = 30;
    static constexpr int kMaxResultLength = 254;

    // Reads and assigns the variables of the given list, which stays with the
    // caller and may be shared by several parsers; without one the parser
    // owns an empty list of its own.
    explicit Parser(ParserVariables* variables = nullptr);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Evaluates expression and returns "Ans = %g" with its value, or
    // "Error: %s (col %i)" with the message and column of the fault. The value
    // is also stored as the variable "Ans". The text stays valid until the
    // next call. Never throws an Error.
    const char* Evaluate(const char* expression);

    ParserVariables& GetVariables() { return *m_variables; }
    double GetLastAnswer() const { return m_lastAnswer; }

private:
    enum TokenType {
        kTokenNone = -1,
        kTokenDelimiter = 0,  // operator, "(", ")" or the empty token at the end
        kTokenNumber = 1,
        kTokenVariable = 2,
        kTokenFunction = 3,   // a name followed by "("
        kTokenUnknown = 4,    // a character that starts no token
    };

    // The tokenizer's position and the current token; copied as a whole when
    // an assignment has to look one token ahead.
    struct TokenState {
        int position;  // index of the next character to read
        int start;     // index of the token's first character
        int type;
        char text[kMaxTokenLength + 1];
    };

    void Start(const char* expression);
    void CheckEnd() const;
    void WriteAnswer(double value);
    void WriteError(const Error& error);

    // Tokenizer.
    void NextToken();
    int TokenColumn() const { return m_token.start + 1; }
    bool IsDelimiter(const char* text) const;

    // Precedence levels, lowest first. Each returns its value and leaves the
    // first token it did not consume as the current token.
    double EvaluateAssignment();
    double EvalBitwise();
    double EvalComparison();
    double EvalSum();
    double EvalProduct();
    double EvalPower();
    double EvalFactorial();
    double EvalFactor();
    double EvalArgument();
    double EvalLeftAssociative(OperatorLevel level, double (Parser::*operand)());

    double EvalVariable() const;
    double EvalFunctionCall();
    double EvalFunction(const char* name, double argument) const;

    int GetOperatorId() const;
    double ApplyOperator(int id, double a, double b, int column) const;
    [[noreturn]] void ThrowMissingParenthesis() const;

    char m_expression[kMaxExpressionLength + 1];
    TokenState m_token;
    double m_lastAnswer;
    char m_result[kMaxResultLength + 1];
    std::unique_ptr<ParserVariables> m_ownedVariables;
    ParserVariables* m_variables;
};
