#pragma once
// Reading helpers shared by the control-file table readers (land use, soil,
// multilayer land use) and the grid lists: the lines of an entry with the
// 1199-character limit, block collection up to "}", and the key "=" value ";"
// pairs of block entries.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/blockkeys.h"
#include "frame/valuecheck.h"
#include "tables/ctlline.h"

class cDiagStream;

// What reading a line of a table entry gave.  The lines come from the control
// file's line reader (ReadListLine): an entry never reads into the next
// section.
enum class EntryLine {
    Read,          // the entry's line
    FileEnds,      // the control file ends before it
    SectionEnds,   // the line opens the next section (it is in line)
    TooLong,       // the line holds more than kMaxControlLine characters
};

// Reads the first line of an entry of a table or list, passing over the empty
// lines before it: they may stand between the entries.  The line keeps its
// line end.
EntryLine ReadEntryStartLine(FILE* file, std::string& line);

// Appends the lines of a block entry to text, each with its line end, until
// text contains "}".  Empty lines belong to the block's text; the next
// section's header does not.  Returns Read, or the status of the line that
// failed; line receives the line read last (the header when the section
// ends), unchanged when text holds its "}" already.
EntryLine CollectBlock(FILE* file, std::string& text, std::string& line);

// The first count words of a line as written, blanks between them included:
// the values of a table row without the comment after them.  The whole line
// when it holds no more words.
std::string RowValuesText(const std::string& line, size_t count);

// Ends the run with code when reading a line of a table entry failed:
//   TooLong:     "FATAL: <table>: a line of <entry> is longer than 1199
//                characters" and, with a known source, " (<place>)";
//   FileEnds:    "FATAL: <table>: the control file ends within <entry> of
//                <count> (missing entry or closing "}")";
//   SectionEnds: "FATAL: <table>: the section ends within <entry> of <count>
//                (missing entry or closing "}"): <place> begins <header>".
// The place is the line last read of the control file source (its
// preprocessed copy's path), or "the next line" when it is not known.
[[noreturn]] void FailEntryLine(cDiagStream* diag, EntryLine status, const std::string& line,
                                const char* tableName, const std::string& entry, int count,
                                const char* source, FILE* file, int code);

// Reads a count, the first word of the next line that holds a word (as 64
// bits, saturated beyond); the rest of its line is comment.  False when no
// integer word stands there; word, when given, receives the word read.
bool ReadCountLine(FILE* file, int64_t& count, std::string* word = nullptr);

// Reads a table's entry count as ReadCountLine does; a missing or negative
// count is fatal with code, the message naming the table, its entries and the
// section header the count must follow; a word that is not an integer ends the
// run as RefuseWord does.
int ReadEntryCount(cDiagStream* diag, FILE* file, const char* tableName, const char* entries,
                   const char* section, int code);

enum class KeyStatus { Missing, Found, NoValue };

// Finds key as the block syntax finds it (FindBlockKey) and returns the value
// text between its "=" and the next ";".  NoValue when the key stands there
// but no ";" closes its value: a table's every value ends in ";".
KeyStatus FindKeyValue(const std::string& text, const char* key, KeyOccurrence which,
                       std::string& value);

// Why a required key of a block gives no value, for its refusal: the key is
// missing ("ksat is missing"; with the written key that nearly is it, "ksatt
// is written: did you mean ksat?"), or its value cannot be read.
std::string RequiredKeyText(const std::string& text, const char* key);

// Where the entries of a table are read: "control file <name>, <section>"
// (the section alone when the path is not known), with the table's code for
// values that fail.  The name is that of the control file as the user wrote
// it (controlFile may be its preprocessed copy); with a line above 0 the
// place reads "control file <name> at line <line>, <section>".  EntrySource
// adds the entry, e.g. ", land use 7".
ValueSource TableSource(const char* controlFile, const char* section, int code,
                        int64_t line = 0);
ValueSource EntrySource(const ValueSource& table, const std::string& entry);

// Number words of a table.  A key's value text holds one value word (words
// after it, separated by white space, are comment); a list holds one word per
// item.  Each word must be a number to its end: "1,5", "2O12", "12abc", "1e"
// or "0x10" end the run with the source's code, naming the key and the word
// as written (an empty value is no number either).
double NumberOfValue(cDiagStream* diag, const ValueSource& source, const std::string& key,
                     const std::string& text);
// The same for an integer, which must lie in the range (by default that of a
// 32-bit int: it is never cut to 32 bits).
int32_t IntegerOfValue(cDiagStream* diag, const ValueSource& source, const std::string& key,
                       const std::string& text, const IntegerRange& range = IntegerRange::Int32());

// The items of a list: words separated by white space, a comma at the end of
// a word separating it from the next ("1, 2" and "1 2" are two items).  A
// comma within a word stays part of it, so that the decimal comma of "1,5" is
// refused instead of splitting the value in two.
std::vector<std::string> ListItems(const std::string& text);
// The items of a list, each a number word (see above; the message names the
// key and the item's position).
std::vector<double> NumberList(cDiagStream* diag, const ValueSource& source, const std::string& key,
                               const std::string& text);

// The text from the first "{" on (the whole text when there is none).
std::string FromOpeningBrace(const std::string& text);

// Writes the message of RefuseWord ("... is "<word>", which is not a number")
// without ending the run, for readers that end it with their own message.
void ReportWord(cDiagStream* diag, const ValueSource& source, const std::string& what,
                const std::string& word, bool integer);

// Reads "<integer> <word>" from the start of a text.  False when either is
// missing, the code is not an integer word (reported as ReportWord does) or
// the word has more than maxWordLength characters.
bool ReadCodeAndName(cDiagStream* diag, const ValueSource& source, const std::string& text,
                     int& code, char* name, size_t maxWordLength);

// Reads white-space separated values one after another from a text.  A value
// word must be wholly a number: one that is not is reported as ReportWord
// does, naming the value by its "what", and read as missing, so that the
// reader ends the run with its own message after it.
class TextCursor {
public:
    // The text must outlive the cursor.  Words end at white space and at any
    // of the extra delimiters.
    TextCursor(cDiagStream* d, const ValueSource& s, const std::string& text,
               const char* extraDelimiters = "")
        : diag(d), source(s), pos(text.c_str()), delimiters(extraDelimiters) {}
    TextCursor(cDiagStream*, const ValueSource&, std::string&&, const char* = "") = delete;
    // False when the text holds no further word or the word is no number
    // (Refused() tells which).  An integer outside the range ends the run.
    bool Integer(long& value, const std::string& what,
                 const IntegerRange& range = IntegerRange::Int32());
    bool Number(double& value, const std::string& what);
    // One word of at most maxLength characters into buffer (maxLength+1 bytes).
    bool Word(char* buffer, size_t maxLength);
    const char* Rest() const { return pos; }
    bool Refused() const { return refused; }

private:
    void SkipBlanks();
    bool NextWord(std::string& word);
    cDiagStream* diag;
    ValueSource source;
    const char* pos;
    const char* delimiters;
    bool refused = false;
};

// Writes one FATAL message (closed by "[end-entry]") and throws code.
[[noreturn]] void FailWithMessage(cDiagStream* diag, const std::string& message, int code);
// Writes one message (closed by "[end-entry]"); a null stream is ignored.
void Report(cDiagStream* diag, const std::string& message);
