#include "routing/routdesc.h"

#include <cstdlib>
#include <cstring>

namespace {
const char* const kRoutingKeywords[] = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
}  // namespace

int32_t CountSubstring(const std::string& text, const char* pattern) {
    if (!pattern || !*pattern) return 0;
    int32_t count = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
        count++;
    return count;
}

bool HasRoutingKeyword(const std::string& line) {
    for (const char* keyword : kRoutingKeywords)
        if (line.find(keyword) != std::string::npos) return true;
    return false;
}

bool routingdescription::FindKeyword(const char* keyword) {
    const size_t at = text.find(keyword, position);
    if (at == std::string::npos) return false;
    position = at + std::strlen(keyword);
    return true;
}

void routingdescription::SkipBlanks() {
    while (position < text.size() && IsBlank(text[position])) position++;
}

bool routingdescription::ReadInt(int64_t& value, const std::string& what,
                                 const IntegerRange& range) {
    SkipBlanks();
    const char* start = text.c_str() + position;
    const char* end = nullptr;
    int64_t read = 0;
    bool overflow = false;
    if (!ParseInteger(start, read, overflow, &end)) return false;
    value = CheckInteger(diag, source, what, read, range, overflow);
    position += static_cast<size_t>(end - start);
    return true;
}

bool routingdescription::ReadDouble(double& value, const std::string& what,
                                    const ValueRange& range) {
    SkipBlanks();
    const char* start = text.c_str() + position;
    char* end = nullptr;
    const double read = std::strtod(start, &end);
    if (end == start) return false;
    value = CheckValue(diag, source, what, read, range);
    position += static_cast<size_t>(end - start);
    return true;
}

bool routingdescription::ReadWord(std::string& word, size_t maxLength) {
    SkipBlanks();
    word.clear();
    while (position < text.size() && !IsBlank(text[position]) && word.size() < maxLength)
        word.push_back(text[position++]);
    return !word.empty();
}

bool routingdescription::ReadWordBefore(std::string& word, size_t maxLength, char stop) {
    SkipBlanks();
    word.clear();
    while (position < text.size() && !IsBlank(text[position]) && text[position] != stop &&
           word.size() < maxLength)
        word.push_back(text[position++]);
    return !word.empty();
}

bool routingdescription::ReadValueAfterEquals(double& value, const std::string& what,
                                              const ValueRange& range) {
    const size_t at = text.find('=', position);
    if (at == std::string::npos) return false;
    position = at + 1;
    return ReadDouble(value, what, range);
}
