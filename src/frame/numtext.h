#pragma once
// Fast number text for grid and stack files: a buffered scanner that reads
// white-space separated numbers the way fscanf("%lf") does, and a buffered
// printer that formats numbers the way printf("%g") does.  Both work in the
// C locale whatever the process locale is, and neither calls the C library
// once per value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Parses one number at the start of [first, last) like strtod in the C locale
// (optional sign, decimal or hexadecimal digits, exponent, "inf", "nan").
// On success stores the value, sets next behind the number and returns true.
bool ParseNumber(const char* first, const char* last, double& value, const char*& next);

// Reads a text file through a large buffer.  Numbers may be spread over lines
// in any way; the scanner keeps each token whole across buffer refills.
class cTextScanner {
public:
    explicit cTextScanner(FILE* file, size_t bufferBytes = kDefaultBufferBytes);

    // Skips white space and one word (a keyword); false at the end of the file.
    bool SkipWord();
    // Skips white space and copies the next word without taking it; false at
    // the end of the file.
    bool PeekWord(std::string& word);
    // The line (from 1) of the text read so far: white space skipped before
    // a word counts its line ends.
    int64_t Line() const { return line; }
    // The offset in the file of the next byte not yet read over.
    int64_t Offset() const { return bufferStart + static_cast<int64_t>(pos); }
    // Skips white space and reads one number; false when none can be read.
    // A token must be one number as a whole: "5.5.5", "1e" or "12abc" are
    // not read (fscanf would take 5.5, 1 or 12 and leave the rest for the
    // next value, shifting every later value by one).
    bool ReadNumber(double& value);
    // True when nothing but white space is left up to the end of the file.
    bool AtEnd();
    // From now on numbers are parsed a buffer at a time by all threads and
    // handed out by ReadNumber in file order, with the same results as one
    // by one.  Call it after the last SkipWord.
    void ParseInBulk();

    static constexpr size_t kDefaultBufferBytes = size_t(1) << 20;
    // Buffer of the bulk mode, and the least text worth parsing on several
    // threads (smaller files are parsed by one thread: waking the others
    // would cost more than it saves).
    static constexpr size_t kBulkBufferBytes = size_t(4) << 20;
    static constexpr size_t kParallelParseBytes = size_t(1) << 20;
    // A single token longer than this is not a number of any grid file.
    static constexpr size_t kMaxTokenBytes = size_t(1) << 16;

private:
    bool Refill();              // moves the unread rest to the front and reads more
    bool SkipSpace();           // false at the end of the file
    bool TokenInBuffer(size_t& tokenEnd);   // the current token lies in the buffer
    bool ReadOneNumber(double& value);
    void ParseAhead();          // bulk mode: parses the buffered whole tokens

    FILE* file;
    std::vector<char> buffer;
    size_t pos = 0;
    size_t end = 0;
    int64_t bufferStart = 0;   // file offset of buffer[0]
    int64_t line = 1;
    bool atEof = false;
    // bulk mode: numbers parsed ahead, the next one to hand out, and whether
    // the text after the last of them is not a number
    bool bulk = false;
    std::vector<double> ahead;
    std::vector<std::vector<double>> segmentValues;   // per thread, kept between buffers
    size_t aheadPos = 0;
    bool aheadFailed = false;
};

// Buffered text output.  Put* append to the buffer; the buffer goes to the file
// in large writes.  A failed write is remembered: Flush() reports it.
class cTextPrinter {
public:
    explicit cTextPrinter(FILE* file, size_t bufferBytes = kDefaultBufferBytes);

    void PutText(const char* text);
    void PutBytes(const char* bytes, size_t count);
    void PutChar(char c);
    // As printf("%g") (also "%lg"): six significant digits.
    void PutG(double value);
    // The shortest text that reads back to exactly the same double.
    void PutExact(double value);
    void PutInt(int64_t value);
    // Writes the buffer to the file; false when any write so far failed.
    bool Flush();
    bool Ok() const { return !writeError; }
    // errno of the first failed write (0 when none failed).
    int FailureErrno() const { return errorNumber; }

    static constexpr size_t kDefaultBufferBytes = size_t(1) << 20;

private:
    void MakeRoom(size_t bytes);

    FILE* file;
    std::vector<char> buffer;
    size_t used = 0;
    bool writeError = false;
    int errorNumber = 0;
    void NoteWriteError();
};

// Formats into a fixed area as printf("%g") does; returns the characters
// written (at most kMaxNumberText).
constexpr size_t kMaxNumberText = 64;
size_t FormatG(double value, char* out);
size_t FormatExact(double value, char* out);
