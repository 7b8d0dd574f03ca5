/*
 * Splits description lines into entries and notes, and reads numbers, words and labels from the
 * joined text of a description. The free functions look at one line or text and keep no state,
 * while the class methods share one position in the joined text. Line starts, entries and the
 * source have to be noted before the reads that depend on them. Entry offsets found in a line
 * count from that line's start, whereas the class compares them with offsets in the joined text. A
 * failed search leaves the position alone, but a failed read has already passed the blanks.
 */
#include "routing/routdesc.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
// No keyword is the beginning of another, so the order of the list does not affect which one
// matches.
const char* const kRoutingKeywords[] = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};
// Characters that end a number word besides white space: the punctuation
// between the labelled values and the "&" that joins subbasin codes.
const char* const kNumberEnds = ",;()&";
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
}  // namespace

int32_t CountSubstring(const std::string& text, const char* pattern) {
    // An empty pattern would match at every offset, the end of the text included, so it counts as
    // 0 like a null one.
    if (!pattern || !*pattern) return 0;
    int32_t count = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
        count++;
    return count;
}

namespace {
constexpr char kGroupOpen = '(';
constexpr char kGroupClose = ')';

// The keyword that stands at position at of the line as a whole word, in
// capitals, or null: no letter, digit or "_" before it, no letter or "_"
// after it (a code may follow without a blank: "TG2").
const char* KindWordAt(const std::string& line, size_t at) {
    const auto isNameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    if (at > 0 && isNameChar(line[at - 1])) return nullptr;
    for (const char* keyword : kRoutingKeywords) {
        const size_t length = std::strlen(keyword);
        // compare clips the range at the end of the line, so a lone "T" is unequal to "TG" and
        // nothing is read past the end.
        if (line.compare(at, length, keyword) != 0) continue;
        const size_t end = at + length;
        if (end < line.size() &&
            (std::isalpha(static_cast<unsigned char>(line[end])) != 0 || line[end] == '_'))
            continue;
        return keyword;
    }
    return nullptr;
}

size_t NextWordAt(const std::string& line, size_t at) {
    while (at < line.size() && IsBlank(line[at])) at++;
    return at;
}
}  // namespace

DescriptionEntries ReadDescriptionEntries(const std::string& line) {
    DescriptionEntries read{{}, line.size()};
    size_t at = NextWordAt(line, 0);
    while (at < line.size()) {
        // 1. an entry's kind word where an entry may begin, or the note
        const char* kind = KindWordAt(line, at);
        if (!kind) {
            read.noteAt = at;
            break;
        }
        read.entries.push_back({kind, at});
        // 2. the entry runs to the ")" that closes its first "(", or to the
        //    end of the line
        size_t end = at + std::strlen(kind);
        // Only the outermost group closes an entry, so nested parentheses stay inside it, and a
        // ")" before any "(" is ignored because depth is still 0.
        int depth = 0;
        bool closed = false;
        for (; end < line.size() && !closed; ++end) {
            if (line[end] == kGroupOpen) depth++;
            if (line[end] == kGroupClose && depth > 0) closed = --depth == 0;
        }
        // The loop steps once more after the closing ")", so end is already behind it: in "TG 2
        // (1, 5) OL 3" the ")" is at 10, end is 11 and the next word begins at 12. An entry that
        // never closes takes the whole rest of the line, which then holds no note.
        at = closed ? NextWordAt(line, end) : line.size();
    }
    return read;
}

int32_t routingdescription::CountEntries(const std::string& kind) const {
    return static_cast<int32_t>(std::count_if(
        entries.begin(), entries.end(), [&](const RoutingEntry& e) { return e.kind == kind; }));
}

bool routingdescription::FindEntry(const char* kind) {
    for (const RoutingEntry& entry : entries) {
        // An entry that begins before the position is passed over, so repeated calls walk through
        // the entries of a kind in the order they were noted; Rewind starts again from the first.
        if (entry.at < position || entry.kind != kind) continue;
        position = entry.at + entry.kind.size();
        return true;
    }
    return false;
}

std::string LeadingRoutingKeyword(const std::string& line) {
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) start++;
    for (const char* keyword : kRoutingKeywords) {
        const size_t length = std::strlen(keyword);
        // start is at most the line's size, so this unsigned difference cannot wrap.
        if (line.size() - start < length) continue;
        bool same = true;
        for (size_t c = 0; c < length && same; c++)
            same = std::toupper(static_cast<unsigned char>(line[start + c])) == keyword[c];
        // the keyword must end there: "Alzette" or "Total" start no description
        const size_t end = start + length;
        if (same && (end == line.size() || !std::isalpha(static_cast<unsigned char>(line[end]))))
            return line.substr(start, length);
    }
    return std::string();
}

// A plain substring search: unlike FindEntry it also matches inside words, labels and notes.
bool routingdescription::FindKeyword(const char* keyword) {
    const size_t at = text.find(keyword, position);
    if (at == std::string::npos) return false;
    position = at + std::strlen(keyword);
    return true;
}

void routingdescription::SkipBlanks() {
    while (position < text.size() && IsBlank(text[position])) position++;
}

std::string routingdescription::NumberWord() {
    SkipBlanks();
    // A comma right before a digit is a decimal comma ("1,5"), kept in the
    // word so that it is refused; the commas between labelled values are
    // followed by a blank or a label.
    const auto endsWord = [&](size_t at) {
        const char c = text[at];
        if (IsBlank(c)) return true;
        if (c == ',' && at + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[at + 1])))
            return false;
        // A line start ends a word only behind its first character; otherwise a number that opens
        // an appended line would come out empty. With a line start at 3, "2.5AL" gives "2.5" from
        // position 0.
        return std::strchr(kNumberEnds, c) != nullptr ||
               (at > position &&
                std::find(lineStarts.begin(), lineStarts.end(), at) != lineStarts.end());
    };
    size_t end = position;
    while (end < text.size() && !endsWord(end)) end++;
    return text.substr(position, end - position);
}

bool routingdescription::ReadInt(int64_t& value, const std::string& what,
                                 const IntegerRange& range) {
    const std::string word = NumberWord();
    if (!BeginsLikeNumber(word)) return false;
    value = IntegerOfWord(diag, source, what, word, range);
    // The position moves only after the check, by the word alone, so the character that ended it
    // is the next one read.
    position += word.size();
    return true;
}

bool routingdescription::ReadDouble(double& value, const std::string& what,
                                    const ValueRange& range) {
    const std::string word = NumberWord();
    if (!BeginsLikeNumber(word)) return false;
    value = CheckedNumberOfWord(diag, source, what, word, range);
    position += word.size();
    return true;
}

ValueSource routingdescription::SourceAt(size_t at) const {
    int64_t line = 0;
    for (const ControlLine& start : controlLines)
        if (start.at <= at) line = start.line;
    // Without a known line or file place the source is returned unchanged; a place length beyond
    // the string would make insert throw.
    if (line <= 0 || filePlaceLength == 0 || filePlaceLength > source.where.size()) return source;
    ValueSource placed = source;
    placed.where.insert(filePlaceLength, " at line " + std::to_string(line));
    return placed;
}

bool routingdescription::ReadWord(std::string& word, size_t maxLength) {
    SkipBlanks();
    word.clear();
    // A word longer than maxLength is cut, and its remainder stays unread for the next call.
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

bool routingdescription::PeekWordBefore(std::string& word, char stop) {
    const size_t start = position;
    const bool found = ReadWordBefore(word, text.size(), stop);
    // Restoring the start also undoes the skipping of blanks.
    position = start;
    return found;
}

std::string routingdescription::LabelBeforeEquals() const {
    const size_t equals = text.find('=', position);
    if (equals == std::string::npos) return std::string();
    size_t end = equals;
    while (end > position && IsBlank(text[end - 1])) end--;
    size_t begin = end;
    // The label reaches back to a blank, a number-ending character or the position, so text
    // already read is never part of it: "(km=4," gives "km", and so does "(km =4,".
    while (begin > position && !IsBlank(text[begin - 1]) &&
           std::strchr(kNumberEnds, text[begin - 1]) == nullptr)
        begin--;
    return text.substr(begin, end - begin);
}

bool routingdescription::ReadValueAfterEquals(double& value, const std::string& what,
                                              const ValueRange& range) {
    const size_t at = text.find('=', position);
    if (at == std::string::npos) return false;
    // The position stays behind the "=" even when no number follows, so a repeated call looks for
    // the next "=".
    position = at + 1;
    return ReadDouble(value, what, range);
}
