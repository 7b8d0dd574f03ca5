/*
 * Builds the message an expression error carries from its code. The basic constructor copies the
 * code's fixed text into the object's own buffer; the one with an extra text delegates to it first
 * and then appends.
 */
#include "expr/exprerror.h"

#include <cstring>

#include "expr/exprtext.h"

namespace {
struct ErrorText {
    int code;
    const char* text;
};

// Entries that end in a space expect an appended text: no separator is added later, so "Division
// by zero in operator " plus "%" reads correctly only because of that space.
const ErrorText kErrorTexts[] = {
    {kErrorSyntaxInPart, "Syntax error in part: "},
    {kErrorSyntax, "Syntax error"},
    {kErrorMissingParenthesis, "Parentesis ) missing"},
    {kErrorEmptyExpression, "Empty expression"},
    {kErrorUnexpectedPart, "Unexpected part: "},
    {kErrorUnexpectedEnd, "Unexpected end of expression"},
    {kErrorValueExpected, "Value expected"},
    {kErrorUnknownOperator, "Unknown operator "},
    {kErrorUnknownFunction, "Unknown function "},
    {kErrorUnknownVariable, "Unknown variable "},
    {kErrorTooLongExpression, "Too long expression, maximum number of characters exceeded"},
    {kErrorTooLongToken, "Too long name, number or operator, maximum number of characters exceeded"},
    {kErrorTooLongMessage, "Too long error message, maximum number of characters exceeded"},
    {kErrorDefineVariable, "Defining variable failed"},
    {kErrorIntegerExpected, "Integer value expected in function "},
    {kErrorIntegerRange, "Value not in the integer range in operator "},
    {kErrorDivisionByZero, "Division by zero in operator "},
};

const char kUnknownErrorText[] = "Unknown error";
}  // namespace

const char* Error::TextOf(int code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) return entry.text;
    }
    // Never null, so the constructors can copy the result unchecked.
    return kUnknownErrorText;
}

Error::Error(int column, int code) : m_column(column), m_code(code) {
    CopyTextPrefix(m_message, sizeof m_message, TextOf(code), kMaxMessageLength);
}

Error::Error(int column, int code, const char* text) : Error(column, code) {
    const std::size_t used = std::strlen(m_message);
    // Starts on the terminating zero: after a 29-character text, 227 of the 256 bytes remain, zero
    // included.
    if (!CopyTextIfFits(m_message + used, sizeof m_message - used, text)) {
        // Set before the copy, which looks up its text by m_code.
        m_code = kErrorTooLongMessage;
        CopyTextPrefix(m_message, sizeof m_message, TextOf(m_code), kMaxMessageLength);
    }
}
