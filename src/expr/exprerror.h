#pragma once
// The exception every fault of an expression is raised as: a numeric code, the
// code's message (possibly followed by an appended text) and the 1-based
// column of the fault in the expression.

// Column of an error to which no position in the expression applies.
constexpr int kNoColumn = -1;

// Error codes and the faults they stand for.
constexpr int kErrorSyntaxInPart = 1;        // character that starts no token
constexpr int kErrorSyntax = 2;              // general syntax error
constexpr int kErrorMissingParenthesis = 3;  // "(" not closed by ")"
constexpr int kErrorEmptyExpression = 4;     // only blanks and tabs
constexpr int kErrorUnexpectedPart = 5;      // number or name left over
constexpr int kErrorUnexpectedEnd = 6;       // value expected at the end
constexpr int kErrorValueExpected = 7;       // value expected at a delimiter
constexpr int kErrorUnknownOperator = 101;   // delimiter left over
constexpr int kErrorUnknownFunction = 102;
constexpr int kErrorUnknownVariable = 103;
constexpr int kErrorTooLongExpression = 200;
constexpr int kErrorTooLongToken = 201;      // name, number or operator run too long
constexpr int kErrorTooLongMessage = 202;    // appended text does not fit the message
constexpr int kErrorDefineVariable = 300;
constexpr int kErrorIntegerExpected = 400;   // factorial of a non-integer
constexpr int kErrorIntegerRange = 401;      // integer operand out of 32-bit range or NaN
constexpr int kErrorDivisionByZero = 402;    // integer remainder by zero

class Error {
public:
    // Longest message, without the terminating zero.
    static constexpr int kMaxMessageLength = 255;

    Error(int column, int code);
    // The message is the code's text followed by text, copied unchanged. When
    // the two do not fit the message, the error becomes a kErrorTooLongMessage
    // at the same column instead of being stored cut.
    Error(int column, int code, const char* text);

    int GetColumn() const { return m_column; }
    int GetCode() const { return m_code; }
    const char* GetMessage() const { return m_message; }

    // Moves the error to another column, for errors raised by a computation
    // that only the caller can place in the expression.
    void SetColumn(int column) { m_column = column; }

    // The fixed text of a code; "Unknown error" for a code without one.
    static const char* TextOf(int code);

private:
    int m_column;
    int m_code;
    char m_message[kMaxMessageLength + 1];
};
