#pragma once
// Reading helpers shared by the control-file table readers (land use, soil,
// multilayer land use): line reading with the 1199-character limit, block
// collection up to "}", and the key "=" value ";" pairs of block entries.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/valuecheck.h"
#include "tables/ctlline.h"

class cDiagStream;

// Reads one line (at most kMaxControlLine characters, tables/ctlline.h) and
// keeps its line end in line.  EndOfFile when nothing could be read; TooLong
// when the line is longer (its rest is consumed).
ControlLine ReadTableLine(FILE* file, std::string& line);

// Appends lines to text until it contains "}".  Returns Read, or the status
// of the read that failed.
ControlLine CollectBlock(FILE* file, std::string& text);

// Reads a count at the current position (as 64 bits, saturated beyond) and
// discards the rest of that line.  False when no integer stands there.
bool ReadCountLine(FILE* file, int64_t& count);

// Reads a table's entry count as ReadCountLine does; a missing or negative
// count is fatal with code, the message naming the table, its entries and the
// section header the count must follow.
int ReadEntryCount(cDiagStream* diag, FILE* file, const char* tableName, const char* entries,
                   const char* section, int code);

// Where a key is looked up in a block text.
enum class KeyOccurrence { First, Last };

enum class KeyStatus { Missing, Found, NoValue };

// Finds key as a whole key (not part of a longer name) followed, after blanks,
// by "=", and returns the value text between that "=" and the next ";".
// NoValue when the key stands there but no ";" closes its value.
KeyStatus FindKeyValue(const std::string& text, const char* key, KeyOccurrence which,
                       std::string& value);

// The number at the start of text (leading blanks skipped); 0 when the text
// does not begin with a number.
double LeadingNumber(const std::string& text);
// The integer at the start of a key's value text, read as 64 bits; 0 when the
// text does not begin with one.  A value that does not fit the range (by
// default a 32-bit int) ends the run with the source's code and a message
// naming the source, the key and the value: it is never cut to 32 bits.
int32_t LeadingInteger(cDiagStream* diag, const ValueSource& source, const char* key,
                       const std::string& text,
                       const IntegerRange& range = IntegerRange::Int32());

// Numbers of a list separated by blanks, tabs or commas, read in order until
// the first item that is not a number.
std::vector<double> NumberList(const std::string& text);

// Count of non-empty items when text is split at tabs, blanks, ";" and ",".
int ItemCount(const std::string& text);

// The text from the first "{" on (the whole text when there is none).
std::string FromOpeningBrace(const std::string& text);

// Reads "<integer> <word>" from the start of a text.  False when either is
// missing or the word has more than maxWordLength characters.
bool ReadCodeAndName(const std::string& text, int& code, char* name, size_t maxWordLength);

// Reads white-space separated values one after another from a text.
class TextCursor {
public:
    // The text must outlive the cursor.
    explicit TextCursor(const std::string& text) : pos(text.c_str()) {}
    explicit TextCursor(std::string&&) = delete;
    bool Integer(long& value);
    bool Number(double& value);
    // One word of at most maxLength characters into buffer (maxLength+1 bytes).
    bool Word(char* buffer, size_t maxLength);
    const char* Rest() const { return pos; }

private:
    void SkipBlanks();
    const char* pos;
};

// Writes one FATAL message (closed by "[end-entry]") and throws code.
[[noreturn]] void FailWithMessage(cDiagStream* diag, const std::string& message, int code);
// Writes one message (closed by "[end-entry]"); a null stream is ignored.
void Report(cDiagStream* diag, const std::string& message);
