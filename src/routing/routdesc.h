#pragma once
// The text of one routing description of "[routing_model]" and the reading
// primitives the routing model uses on it: keyword counting, keyword search
// from a position, numbers right behind the position and numbers behind the
// next equals sign.  Labels, parentheses and commas between the values are
// never read: every value of a channel is written as a free label, "=" and
// the value.
#include <cstdint>
#include <string>

// Occurrences of pattern in text; the search goes on one character after the
// start of every match, so overlapping matches count.  Case-sensitive.
int32_t CountSubstring(const std::string& text, const char* pattern);

// True when the line holds at least one of the keywords of a routing description.
bool HasRoutingKeyword(const std::string& line);

class routingdescription {
public:
    explicit routingdescription(std::string joinedText) : text(std::move(joinedText)) {}

    const std::string& Text() const { return text; }
    void Rewind() { position = 0; }
    // Places the position behind the next occurrence of keyword; false when
    // there is none after the position.
    bool FindKeyword(const char* keyword);
    // Numbers that start right at the position (after blanks).
    bool ReadInt(int64_t& value);
    bool ReadDouble(double& value);
    // The word at the position (after blanks), at most maxLength characters.
    bool ReadWord(std::string& word, size_t maxLength);
    // The same, ending also before the first stop character, which is left
    // unread: the lines of a description are joined without a separator, so
    // a word closed by ")" must not swallow the keyword of the next line.
    bool ReadWordBefore(std::string& word, size_t maxLength, char stop);
    // The number behind the next "=".
    bool ReadValueAfterEquals(double& value);
    // The character at the position, 0 at the end.
    char Peek() const { return position < text.size() ? text[position] : '\0'; }
    void Skip() {
        if (position < text.size()) position++;
    }

private:
    void SkipBlanks();
    std::string text;
    size_t position = 0;
};
