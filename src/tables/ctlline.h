#pragma once
// Reading the control file one line at a time.  A line holds at most
// kMaxControlLine characters; its line end is not kept.  The table readers and
// the set-up both read control-file lines, so the reader lives here, in the
// lower of the two folders.
#include <cstdio>
#include <string>

// Longest line of the control file (the buffers hold kPathBufferSize bytes).
constexpr int kMaxControlLine = 1199;

enum class ControlLine { Read, EndOfFile, TooLong, NulByte };

// Reads the next line into buffer (at least kMaxControlLine + 1 bytes) without
// its line end.  A line longer than kMaxControlLine is not split: the result is
// TooLong and the rest of the line is consumed.  A NUL byte, which no text file
// holds, ends the reading at once with NulByte (the buffer keeps the text
// before it), so that a device of NUL bytes cannot give empty lines forever.
ControlLine ReadControlLine(FILE* file, char* buffer);

// Number of bytes from the current position to the end of the file; the
// position is kept.  Every entry of a list takes one character at least, so a
// count read from the file that is larger is a typing error, not an amount to
// allocate.
long BytesLeft(FILE* file);

// True when the text holds nothing but blanks and tabs.
bool IsBlankText(const char* text);

// Copies the first white-space delimited word of text that starts at or after
// text into word (maxLength characters at most).  Returns the word's length, 0
// when there is no word, or -1 when the word is longer than maxLength (word then
// holds nothing).  *rest, when given, points behind the word.
int CopyWord(const char* text, char* word, int maxLength, const char** rest = nullptr);
