#pragma once
// Bounded text operations of the expression evaluator. Every text the
// evaluator keeps lives in a fixed-size buffer; these helpers never write past
// one and tell the caller when a text does not fit.
#include <cstddef>

// Copies src into dest, a buffer of capacity bytes, when src and its
// terminating zero fit; returns false and leaves dest unchanged otherwise.
bool CopyTextIfFits(char* dest, std::size_t capacity, const char* src);

// Copies at most count characters of src into dest, never more than the
// capacity bytes of dest hold with the terminating zero.
void CopyTextPrefix(char* dest, std::size_t capacity, const char* src, std::size_t count);

// Names are compared without regard to case: both are converted character by
// character to upper case (C locale) and then compared exactly.
bool NamesEqual(const char* a, const char* b);

// ASCII character classes of the tokenizer, independent of the locale.
bool IsBlank(char c);
bool IsDigit(char c);
bool IsNameStart(char c);
bool IsNameChar(char c);
