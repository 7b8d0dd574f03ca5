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

// The first of the names that word most likely means: at most maxDistance
// letters from it (another case counts as no distance), else "".  A word
// equal to one of the names is no misspelling of another: "" too.
std::string CloseName(const std::string& word, const std::vector<std::string>& names,
                      size_t maxDistance);

// The words of a line that are keys ("key=value", "key = value", "key =value")
// and their offsets in the line, in order.  A word after the "=" is the key's
// value, even when it holds a "=" itself.
struct LineKey {
    std::string key;
    size_t offset;
};
std::vector<LineKey> KeysOfLine(const std::string& line);

// True when word and the word after it on its line read as one file name
// holding a blank ("air temperature.asc"): word has no file extension and
// next ends in one.  A file extension is a "." after the first character of
// the name's last path part, followed by two to five letters and digits, at
// least one of them a letter.  A name with an extension, or a next word
// without one, reads as a name and a comment ("temperature.asc  result
// grid", "temperature  see notes").
bool ReadsAsNameWithBlank(const std::string& word, const std::string& next);
