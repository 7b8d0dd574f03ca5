#pragma once
// The text of one routing description of "[routing_model]" and the reading
// primitives the routing model uses on it: its entries (kind words as whole
// words, the notes after them left out), the search of an entry from a
// position, numbers right behind the position and numbers behind the next
// equals sign.  Labels, parentheses and commas between the values are
// never read: every value of a channel is written as a free label, "=" and
// the value.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/exitcodes.h"
#include "frame/valuecheck.h"

class cDiagStream;

// Occurrences of pattern in text; the search goes on one character after the
// start of every match, so overlapping matches count.  Case-sensitive.
int32_t CountSubstring(const std::string& text, const char* pattern);

// An entry of a routing description line: its kind word (one of the
// keywords, in capitals) and the position where the word stands.
struct RoutingEntry {
    std::string kind;
    size_t at;
};

// The entries of a description line and where its note begins.
struct DescriptionEntries {
    std::vector<RoutingEntry> entries;
    size_t noteAt;   // the line's size when it holds no note
};

// Reads a description line as entries: a keyword as a whole word ("OL 3",
// "TG2"; not "NATURAL", "TOTAL" or "SP_lake") begins an entry when it is
// the line's first word or the first word after the ")" that closes the
// entry before it.  Any other word there begins the line's note, and a
// keyword inside a note ("below the TG 2 junction"), a label or a file
// name is no entry.  A line whose first word is no keyword holds no entry.
DescriptionEntries ReadDescriptionEntries(const std::string& line);

// The keyword a line starts with as a description line does, in any case
// ("OL 3 (...)", "ol 3 (...)", "TG2"), as written; "" for any other line.
// A line after the end of the descriptions that starts so was meant as one.
std::string LeadingRoutingKeyword(const std::string& line);

class routingdescription {
public:
    explicit routingdescription(std::string joinedText) : text(std::move(joinedText)) {}
    // The lines of a description are joined without a separator; the
    // position where a line was appended ends a number word all the same
    // ("2.5" at the end of a line is not read as "2.5AL" with the next one).
    void MarkLineStart(size_t at) { lineStarts.push_back(at); }
    // The control-file line of the text from offset at on (the first line
    // at 0), for messages that name the line of a word.
    void NoteControlLine(size_t at, int64_t line) { controlLines.push_back({at, line}); }

    // An entry of the text: its kind word stands at offset at.
    void NoteEntry(const std::string& kind, size_t at) { entries.push_back({kind, at}); }
    // The number of entries of a kind.
    int32_t CountEntries(const std::string& kind) const;

    const std::string& Text() const { return text; }
    // Where the numbers of the description come from: every number read
    // below is checked against the range the caller names, and a number
    // outside ends the run with a message naming this source and the value.
    void SetSource(cDiagStream* diagnostics, ValueSource where) {
        diag = diagnostics;
        source = std::move(where);
    }
    const ValueSource& Source() const { return source; }
    // The source with the control-file line of the text at offset at: the
    // first placeLength characters of the source's place name the file, and
    // " at line <n>" follows them.
    void SetFilePlaceLength(size_t placeLength) { filePlaceLength = placeLength; }
    ValueSource SourceAt(size_t at) const;
    void Rewind() { position = 0; }
    size_t Position() const { return position; }
    // The word at the position (after blanks), up to white space or stop,
    // without moving the position; false when there is none.
    bool PeekWordBefore(std::string& word, char stop);
    // Places the position behind the kind word of the next entry of the
    // kind after the position; false when there is none.
    bool FindEntry(const char* kind);
    // Places the position behind the next occurrence of a text ("=", a
    // key); false when there is none after the position.
    bool FindKeyword(const char* keyword);
    // Numbers that start right at the position (after blanks); false when
    // no number stands there.  what names the value in the message.  A
    // number is one word, ended by white space, ",", ";", "(", ")", "&" or
    // the end of a line, and it must be a number to its end: "0x10", "1,5"
    // (a comma before a digit is a decimal comma) or "12abc" end the run
    // with the source's code, naming the word.
    bool ReadInt(int64_t& value, const std::string& what, const IntegerRange& range);
    bool ReadDouble(double& value, const std::string& what, const ValueRange& range);
    // The word at the position (after blanks), at most maxLength characters.
    bool ReadWord(std::string& word, size_t maxLength);
    // The same, ending also before the first stop character, which is left
    // unread: the lines of a description are joined without a separator, so
    // a word closed by ")" must not swallow the keyword of the next line.
    bool ReadWordBefore(std::string& word, size_t maxLength, char stop);
    // The label right before the next "=" ("km" of "(km=4,"), "" when none.
    std::string LabelBeforeEquals() const;
    // The number behind the next "=".
    bool ReadValueAfterEquals(double& value, const std::string& what, const ValueRange& range);
    // The character at the position, 0 at the end.
    char Peek() const { return position < text.size() ? text[position] : '\0'; }
    void Skip() {
        if (position < text.size()) position++;
    }

private:
    void SkipBlanks();
    // The number word at the position (after blanks), not yet consumed.
    std::string NumberWord();
    std::vector<size_t> lineStarts;
    std::vector<RoutingEntry> entries;
    struct ControlLine {
        size_t at;
        int64_t line;
    };
    std::vector<ControlLine> controlLines;
    size_t filePlaceLength = 0;
    std::string text;
    size_t position = 0;
    cDiagStream* diag = nullptr;
    ValueSource source{"control file, [routing_model]", kCodeControlFile};
};
