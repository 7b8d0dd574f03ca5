/*
 * Splits text into tokens, searches and cuts C strings, and measures how close two names are so
 * that a misspelt word can be matched to a known one. The functions keep no state between calls;
 * Tokenize appends to the caller's vector and cutsubstr rewrites the caller's buffer, while the
 * others only read their arguments. Tokenize asks IsEscapedQuote where a quoted token ends, and
 * CloseName compares candidates through NameDistance.
 */
#include "frame/strops.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
constexpr size_t kScratchSize = 1200;   // scratch buffer of cutsubstr

// A double quote at pos is escaped when exactly one backslash precedes it.
bool IsEscapedQuote(const std::string& text, size_t pos) {
    return pos >= 1 && text[pos - 1] == '\\' && !(pos >= 2 && text[pos - 2] == '\\');
}
}  // namespace

// A token that starts with a double quote keeps both quotes and the delimiters between them,
// unless the quote is itself a delimiter. Runs of delimiters count as one even with keepEmpty:
// "a,,b," split at a comma gives a and b, and keepEmpty adds one empty token for the trailing
// comma.
int Tokenize(const std::string& text, const std::string& delimiters,
             std::vector<std::string>& out, bool keepEmpty) {
    const size_t n = text.size();
    size_t pos = text.find_first_not_of(delimiters);
    if (pos == std::string::npos) {
        if (!keepEmpty) return static_cast<int>(out.size());
        pos = text.find_first_of(delimiters);
        if (pos == std::string::npos) pos = n;
    }
    const bool quotesAreDelimiters = delimiters.find('"') != std::string::npos;
    while (pos < n) {
        size_t end;   // one past the token's last character
        if (text[pos] == '"' && !quotesAreDelimiters) {
            size_t close = text.find('"', pos + 1);
            while (close != std::string::npos && IsEscapedQuote(text, close))
                close = text.find('"', close + 1);
            // Without a closing quote the rest of the text becomes one token, delimiters included.
            if (close == std::string::npos) {
                out.push_back(text.substr(pos));
                pos = n;
                break;
            }
            end = close + 1;
            out.push_back(text.substr(pos, end - pos));
            // The character right after the closing quote is skipped.
            end = end + 1;
        } else {
            end = text.find_first_of(delimiters, pos);
            if (end == std::string::npos) end = n;
            out.push_back(text.substr(pos, end - pos));
        }
        if (end >= n) { pos = n; break; }
        pos = text.find_first_not_of(delimiters, end);
        if (pos == std::string::npos) pos = n;
    }
    if (keepEmpty && (n == 0 || delimiters.find(text[n - 1]) != std::string::npos))
        out.emplace_back();
    return static_cast<int>(out.size());
}

long strpos(const char* text, const char* pattern) {
    const char* found = std::strstr(text, pattern);
    return found ? static_cast<long>(found - text) : 0;
}

// count is a distance, not a length: start 2 and count 3 on abcdefgh keep positions 2 to 5, cdef.
// At most kScratchSize characters are kept; a negative argument leaves text unchanged.
char* cutsubstr(char* text, long start, long count) {
    if (start < 0 || count < 0) return text;
    char scratch[kScratchSize + 1];
    const size_t length = std::strlen(text);
    const size_t last = static_cast<size_t>(start + count);   // last kept position
    if (static_cast<size_t>(start) >= length) {
        text[0] = '\0';
        return text;
    }
    size_t keep = (last < length ? last + 1 : length) - static_cast<size_t>(start);
    if (keep > kScratchSize) keep = kScratchSize;
    std::memcpy(scratch, text + start, keep);
    scratch[keep] = '\0';
    std::memcpy(text, scratch, keep + 1);
    return text;
}

size_t NameDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            current[j] = std::min(
                {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
        }
        // After the swap previous holds the row just finished, so the result is read from it, also
        // when a is empty and no row was computed.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::string CloseName(const std::string& word, const std::vector<std::string>& names,
                      size_t maxDistance) {
    for (const std::string& name : names)
        if (word == name) return std::string();
    std::string nearest;
    // One above the limit, so the strict comparison below enforces maxDistance and keeps the first
    // of equally near names.
    size_t nearestDistance = maxDistance + 1;
    for (const std::string& name : names) {
        const size_t distance = NameDistance(word, name);
        if (distance < nearestDistance) {
            nearest = name;
            nearestDistance = distance;
        }
    }
    return nearest;
}
