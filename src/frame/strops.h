#pragma once
// Small string operations shared by the table readers, the set-up and the
// output code.
#include <string>
#include <vector>

// Splits text at any of the delimiter characters and appends the tokens to out;
// returns out's size after the call.
int Tokenize(const std::string& text, const std::string& delimiters,
             std::vector<std::string>& out, bool keepEmpty = false);

// Offset of the first occurrence of pattern in text, 0 when it does not occur.
long strpos(const char* text, const char* pattern);

// Keeps characters start..start+count of text, moved to the front; returns text.
char* cutsubstr(char* text, long start, long count);

// The edit distance of two names (letters inserted, left out or replaced),
// letters compared regardless of case: how far a misspelt key or header is
// from the one meant.
size_t NameDistance(const std::string& a, const std::string& b);

// The name that word most likely means: the nearest of those at most
// maxDistance letters from it (another case counts as no distance; the first
// of equally near ones), else "".  A word
// equal to one of the names is no misspelling of another: "" too.
std::string CloseName(const std::string& word, const std::vector<std::string>& names,
                      size_t maxDistance);
