/*
 * Copies text into bounded buffers, refusing or cutting what is too long, and compares and
 * classifies characters for the tokenizer.
 */
#include "expr/exprtext.h"

#include <cctype>
#include <cstring>

bool CopyTextIfFits(char* dest, std::size_t capacity, const char* src) {
    const std::size_t length = std::strlen(src);
    // The terminating zero needs a byte too: 31 bytes hold 30 characters.
    if (length >= capacity) return false;
    std::memcpy(dest, src, length + 1);
    return true;
}

void CopyTextPrefix(char* dest, std::size_t capacity, const char* src, std::size_t count) {
    std::size_t n = 0;
    while (n < count && n + 1 < capacity && src[n] != '\0') {
        dest[n] = src[n];
        ++n;
    }
    dest[n] = '\0';
}

// toupper is undefined for negative char values, hence the cast.
static int UpperOf(char c) { return std::toupper(static_cast<unsigned char>(c)); }

bool NamesEqual(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (UpperOf(*a) != UpperOf(*b)) return false;
        // Both characters match here, so one zero ends both names.
        if (*a == '\0') return true;
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
