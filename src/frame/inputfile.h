#pragma once
// Opening of input files.  Every reader opens its files through
// OpenInputFile, so that a file that cannot be read is reported the same way
// everywhere: with the path as it was looked up and the system's reason.
#include <cstdio>
#include <string>

// Opens path for reading with the given fopen mode ("r", "rb", "rt").  A text
// mode (no "b") reads over a UTF-8 byte-order mark at the start.  A
// directory is refused (fopen opens one on Linux; reading it fails later with
// a misleading message).  On failure returns nullptr and sets failure to
// InputFailureText of the path and the reason; on success failure is left as
// it is.
FILE* OpenInputFile(const char* path, const char* mode, std::string& failure);

// "<path>: <reason>" for a path that could not be read, error being an errno
// value.  A relative path is looked up from the working folder: its text adds
// " (relative paths are taken from the working folder <folder>)", so that a
// user who started the program elsewhere sees why.
std::string InputFailureText(const std::string& path, int error);

// The part of such a text after the path: ": <reason>" and, for a relative
// path, the working-folder note.  Every file the program fails to open, read,
// write or close is reported with it, inputs and outputs alike.
std::string FileFailureReason(const std::string& path, int error);

// At the start of a file: reads over the UTF-8 byte-order mark that some
// editors put in front of text, which is no part of the text; without one the
// position stays at the start.  True when there was one.
bool SkipByteOrderMark(FILE* file);

// The length of the byte-order mark at the start of bytes (the first count
// bytes of a file): 3 when they begin with one, else 0.
size_t ByteOrderMarkLength(const void* bytes, size_t count);
