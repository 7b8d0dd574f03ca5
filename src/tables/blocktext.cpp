/*
 * Turns the lines of control-file tables into checked counts, block texts, key values, lists and
 * numbers. Entry lines pass through ReadEntryLine, whose status goes back to the caller;
 * FailEntryLine turns a failed status into the fatal message. A text gathered by CollectBlock can
 * then be searched with FindKeyValue and its value converted by NumberOfValue, IntegerOfValue or
 * NumberList. TextCursor instead walks a text in place, each call continuing where the last one
 * stopped. Fatal errors raised here end in FailWithMessage, which throws the code as an int after
 * the message is written.
 */
#include "tables/blocktext.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frame/ctlcopy.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/strops.h"

namespace {
// Reads the next line through the control file's line reader and says what
// it is to a table entry; an entry's line keeps its line end.
EntryLine ReadEntryLine(FILE* file, std::string& line, ListLine& kind) {
    kind = ReadListLine(file, line);
    if (kind == ListLine::End) return EntryLine::FileEnds;
    if (kind == ListLine::Header) return EntryLine::SectionEnds;
    // The length is checked before the line end is appended, so a line of exactly kMaxControlLine
    // characters still passes. A line that fails here, or a section header, comes back without an
    // added line end.
    if (line.size() > static_cast<size_t>(kMaxControlLine)) return EntryLine::TooLong;
    line.push_back('\n');
    return EntryLine::Read;
}
}  // namespace

EntryLine ReadEntryStartLine(FILE* file, std::string& line) {
    ListLine kind = ListLine::Empty;
    EntryLine status = ReadEntryLine(file, line, kind);
    // An empty line has status Read and is told apart by its kind alone, so both are tested: a
    // file end, a new section or an overlong line leaves the loop at once and reaches the caller.
    while (status == EntryLine::Read && kind == ListLine::Empty)
        status = ReadEntryLine(file, line, kind);
    return status;
}

EntryLine CollectBlock(FILE* file, std::string& text, std::string& line) {
    ListLine kind = ListLine::Empty;
    // The caller's start line is already in text, so an entry written on one line, such as "7 {a =
    // 1;}", reads nothing more. The line holding the brace is appended whole, with whatever
    // follows the brace; a line that fails is not appended.
    while (text.find('}') == std::string::npos) {
        const EntryLine status = ReadEntryLine(file, line, kind);
        if (status != EntryLine::Read) return status;
        text += line;
    }
    return EntryLine::Read;
}

std::string RowValuesText(const std::string& line, size_t count) {
    // The remainder after the words is measured and cut off the end, which keeps the original
    // spacing that joining the words again would lose.
    return line.substr(0, line.size() - TextAfterWords(line, count).size());
}

void FailEntryLine(cDiagStream* diag, EntryLine status, const std::string& line,
                   const char* tableName, const std::string& entry, int count, const char* source,
                   FILE* file, int code) {
    // A null and an empty source both count as unknown.
    const bool placeKnown = source != nullptr && *source != '\0';
    const std::string place = placeKnown ? ControlFilePlace(source, file) : "the next line";
    // The last branch takes every status other than TooLong and SectionEnds, so this must be
    // called with a failed status: Read would be reported as the end of the file.
    std::string message = std::string("FATAL: ") + tableName + ": ";
    if (status == EntryLine::TooLong)
        message += "a line of " + entry + " is longer than " + std::to_string(kMaxControlLine) +
                   " characters" + (placeKnown ? " (" + place + ")" : "");
    else if (status == EntryLine::SectionEnds)
        message += "the section ends within " + entry + " of " + std::to_string(count) +
                   " (missing entry or closing \"}\"): " + place + " begins " + FirstWord(line);
    else
        message += "the control file ends within " + entry + " of " + std::to_string(count) +
                   " (missing entry or closing \"}\")";
    FailWithMessage(diag, message, code);
}

bool ReadCountLine(FILE* file, int64_t& count, std::string* word) {
    std::string line;
    // When no line with a word is left, read stays empty; word is then emptied too, which lets
    // ReadEntryCount tell a missing count from a word that is no integer.
    const std::string read = ReadWordLine(file, line) ? FirstWord(line) : std::string();
    if (word) *word = read;
    bool overflow = false;
    // Overflow is not a failure here: a number too large for 64 bits returns true with a saturated
    // count, and the caller has to check the range, as ReadEntryCount does.
    return !read.empty() && ParseIntegerWord(read, count, overflow);
}

int ReadEntryCount(cDiagStream* diag, FILE* file, const char* tableName, const char* entries,
                   const char* section, int code) {
    int64_t count = 0;
    std::string word;
    const bool read = ReadCountLine(file, count, &word);
    // RefuseWord throws, so the next check meets a failed read only when no word was found at all.
    if (!read && !word.empty())
        RefuseWord(diag, {tableName, code}, std::string("the number of ") + entries, word, true);
    if (!read || count < 0)
        FailWithMessage(diag,
                        std::string("FATAL: ") + tableName + ": the number of " + entries +
                            " could not be read (a count of 0 or more must follow \"" + section +
                            "\")",
                        code);
    // Every entry takes a character at least: a larger count is a typing
    // error, and the table would be allocated for it before its entries are
    // missed.
    const long bytes = BytesLeft(file);
    // With 120 bytes left, a count of 500 is refused before anything is allocated for it. The
    // INT32_MAX limit matters for files larger than that and keeps the cast below from cutting the
    // count.
    if (count > bytes || count > INT32_MAX)
        FailWithMessage(diag,
                        std::string("FATAL: ") + tableName + ": the number of " + entries + " (" +
                            std::to_string(count) + ") after \"" + section +
                            "\" is larger than the rest of the control file can hold (" +
                            std::to_string(bytes) + " bytes)",
                        code);
    return static_cast<int>(count);
}

KeyStatus FindKeyValue(const std::string& text, const char* key, KeyOccurrence which,
                       std::string& value) {
    BlockKey found;
    if (!FindBlockKey(text, key, 0, which, found)) return KeyStatus::Missing;
    // On Missing and NoValue the caller's value is left as it was, so the status must be looked at
    // before value is used.
    if (!found.closed) return KeyStatus::NoValue;
    value = found.Value(text);
    return KeyStatus::Found;
}

std::string RequiredKeyText(const std::string& text, const char* key) {
    std::string value;
    // Meant for a key that has already failed: whatever is not Missing, even a value that was
    // found, is described as unreadable.
    if (FindKeyValue(text, key, KeyOccurrence::First, value) != KeyStatus::Missing)
        return std::string("the value of ") + key + " cannot be read";
    // the keys written: the word right before each "="
    std::vector<std::string> written;
    for (size_t sign = text.find(kKeyValueSign); sign != std::string::npos;
         sign = text.find(kKeyValueSign, sign + 1)) {
        // Walks back from the sign, first over blanks, then over the word. In "{ksatt = 5;" the
        // sign is at 7, end becomes 6 and begin stops at 1 behind the brace, giving "ksatt". A
        // sign with no word before it adds nothing.
        size_t end = sign;
        while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
        size_t begin = end;
        while (begin > 0 && !std::isspace(static_cast<unsigned char>(text[begin - 1])) &&
               text[begin - 1] != ';' && text[begin - 1] != '{')
            --begin;
        if (end > begin) written.push_back(text.substr(begin, end - begin));
    }
    // Each written word is compared alone and in text order, so the first one close enough to the
    // key is suggested, not the closest.
    for (const std::string& word : written)
        if (!CloseName(key, {word}, kCloseKeyDistance).empty())
            return std::string("the key ") + key + " is missing; \"" + word +
                   "\" is written: did you mean " + key + "?";
    return std::string("the key ") + key + " is missing";
}

ValueSource TableSource(const char* controlFile, const char* section, int code, int64_t line) {
    if (controlFile == nullptr || *controlFile == '\0') return {section, code};
    return {ControlFilePlaceAtLine(controlFile, line) + ", " + section, code};
}

ValueSource EntrySource(const ValueSource& table, const std::string& entry) {
    return {table.where + ", " + entry, table.code};
}

namespace {
// The cast is needed because isspace is undefined for negative values, which a plain char can hold
// for bytes above 127, such as umlauts.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The words of text, split at white space and at the extra separators.
std::vector<std::string> Words(const std::string& text, const char* separators) {
    // Runs of separators produce no empty words, so ListItems may call back() on each word without
    // a check.
    std::vector<std::string> words;
    size_t p = 0;
    for (;;) {
        while (p < text.size() && (IsBlank(text[p]) || std::strchr(separators, text[p]))) ++p;
        if (p >= text.size()) break;
        const size_t start = p;
        while (p < text.size() && !IsBlank(text[p]) && !std::strchr(separators, text[p])) ++p;
        words.push_back(text.substr(start, p - start));
    }
    return words;
}

}  // namespace

double NumberOfValue(cDiagStream* diag, const ValueSource& source, const std::string& key,
                     const std::string& text) {
    return NumberOfWord(diag, source, key, FirstWord(text));
}

int32_t IntegerOfValue(cDiagStream* diag, const ValueSource& source, const std::string& key,
                       const std::string& text, const IntegerRange& range) {
    // The cast loses nothing while the range lies within 32 bits, as the default does; a caller
    // passing its own range must keep to that.
    return static_cast<int32_t>(IntegerOfWord(diag, source, key, FirstWord(text), range));
}

std::vector<std::string> ListItems(const std::string& text) {
    std::vector<std::string> items;
    for (std::string word : Words(text, "")) {
        // One trailing comma is removed: "1, 2 , 3" gives the words "1,", "2", "," and "3", and
        // the lone comma becomes empty and is dropped, leaving three items.
        if (word.back() == ',') word.pop_back();
        if (!word.empty()) items.push_back(word);
    }
    return items;
}

std::vector<double> NumberList(cDiagStream* diag, const ValueSource& source, const std::string& key,
                               const std::string& text) {
    std::vector<double> values;
    for (const std::string& word : ListItems(text)) {
        // The position counts from 1 and is taken before the value is added, so a bad third word
        // is named as item 3.
        const std::string what = key + " item " + std::to_string(values.size() + 1);
        values.push_back(NumberOfWord(diag, source, what, word));
    }
    return values;
}

std::string FromOpeningBrace(const std::string& text) {
    const size_t brace = text.find('{');
    return brace == std::string::npos ? text : text.substr(brace);
}

bool ReadCodeAndName(cDiagStream* diag, const ValueSource& source, const std::string& text,
                     int& code, char* name, size_t maxWordLength) {
    TextCursor cursor(diag, source, text);
    long value = 0;
    // The comma expression stores the code and yields true, so that a code of 0 does not break the
    // chain. The code is therefore set even when the name after it is missing or too long.
    return cursor.Integer(value, "code") && (code = static_cast<int>(value), true) &&
           cursor.Word(name, maxWordLength);
}

// The end of the text must be tested first: strchr also finds the terminating zero of delimiters,
// and without the test the loop would run past the text.
void TextCursor::SkipBlanks() {
    while (*pos != '\0' && (IsBlank(*pos) || std::strchr(delimiters, *pos))) ++pos;
}

bool TextCursor::NextWord(std::string& word) {
    SkipBlanks();
    size_t n = 0;
    while (pos[n] != '\0' && !IsBlank(pos[n]) && !std::strchr(delimiters, pos[n])) ++n;
    if (n == 0) return false;
    word.assign(pos, n);
    pos += n;
    return true;
}

bool TextCursor::Integer(long& value, const std::string& what, const IntegerRange& range) {
    std::string word;
    if (!NextWord(word)) return false;
    int64_t v = 0;
    bool overflow = false;
    // A word of digits too large for 64 bits is still an integer word; its overflow flag goes on
    // to CheckInteger, which judges it against the range.
    if (!ParseIntegerWord(word, v, overflow)) {
        ReportWord(diag, source, what, word, true);
        // The refused word has been consumed, and the flag is not reset by later reads, so
        // Refused() tells of any bad word so far.
        refused = true;
        return false;
    }
    value = static_cast<long>(CheckInteger(diag, source, what, v, range, overflow));
    return true;
}

bool TextCursor::Number(double& value, const std::string& what) {
    std::string word;
    if (!NextWord(word)) return false;
    if (!ParseNumberWord(word, value)) {
        ReportWord(diag, source, what, word, false);
        refused = true;
        return false;
    }
    return true;
}

bool TextCursor::Word(char* buffer, size_t maxLength) {
    SkipBlanks();
    size_t n = 0;
    while (pos[n] != '\0' && !IsBlank(pos[n])) ++n;
    // A word that is too long is not cut: the buffer stays untouched and the cursor remains at the
    // word's start.
    if (n == 0 || n > maxLength) return false;
    std::memcpy(buffer, pos, n);
    buffer[n] = '\0';
    pos += n;
    return true;
}

void ReportWord(cDiagStream* diag, const ValueSource& source, const std::string& what,
                const std::string& word, bool integer) {
    // RefuseWord writes the message and throws the source's code; the caller
    // ends the run itself.
    try {
        RefuseWord(diag, source, what, word, integer);
    } catch (int) {
    }
}

void Report(cDiagStream* diag, const std::string& message) {
    if (diag) *diag << message.c_str() << "[end-entry]";
}

void FailWithMessage(cDiagStream* diag, const std::string& message, int code) {
    // A null stream loses the message, but the code is still thrown.
    Report(diag, message);
    throw code;
}
