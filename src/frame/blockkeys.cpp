#include "frame/blockkeys.h"

#include <cctype>

#include "frame/ctlwords.h"

namespace {

// Characters that may belong to a key's name: a match must not follow one.
bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '*' || c == '-' ||
           c == '.';
}

bool IsBlankOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr char kValueEnd = ';';

// Position just after the "=" of a whole-key match at pos, or npos.
size_t EqualsAfterKey(const std::string& text, size_t pos, size_t keyLength) {
    if (pos > 0 && IsNameCharacter(text[pos - 1])) return std::string::npos;
    size_t p = pos + keyLength;
    while (p < text.size() && IsBlankOrLineEnd(text[p])) ++p;
    if (p < text.size() && text[p] == kKeyValueSign) return p + 1;
    return std::string::npos;
}

}  // namespace

std::string BlockKey::Value(const std::string& text) const {
    return text.substr(value, end - value);
}

bool FindBlockKey(const std::string& text, const std::string& key, size_t from,
                  KeyOccurrence which, BlockKey& found) {
    if (key.empty()) return false;
    // 1. the whole-key matches from the position on: the first, or the last
    bool any = false;
    for (size_t pos = text.find(key, from); pos != std::string::npos;
         pos = text.find(key, pos + 1)) {
        const size_t value = EqualsAfterKey(text, pos, key.size());
        if (value == std::string::npos) continue;
        found.key = pos;
        found.value = value;
        any = true;
        if (which == KeyOccurrence::First) break;
    }
    if (!any) return false;
    // 2. its value up to the next ";", or to the end of the text
    const size_t semicolon = text.find(kValueEnd, found.value);
    found.closed = semicolon != std::string::npos;
    found.end = found.closed ? semicolon : text.size();
    return true;
}
