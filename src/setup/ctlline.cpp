/*
 * Reads control-file text into fixed-size buffers: one function fetches a line and tells end of
 * file from an overlong line, the others test for blank text and cut off the next word.
 */
#include "setup/ctlline.h"

#include <cstring>

ControlLine ReadControlLine(FILE* file, char* buffer) {
    buffer[0] = '\0';
    if (!std::fgets(buffer, kMaxControlLine + 1, file)) return ControlLine::EndOfFile;
    size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[length - 1] = '\0';
        return ControlLine::Read;
    }
    if (length < static_cast<size_t>(kMaxControlLine)) return ControlLine::Read;   // last line
    // kMaxControlLine characters without a line end: either the line end follows
    // right away, or the line is too long.
    int next = std::fgetc(file);
    if (next == '\n' || next == EOF) return ControlLine::Read;
    while (next != '\n' && next != EOF) next = std::fgetc(file);
    // The rest of the overlong line has been consumed, so the next call starts on a fresh line;
    // the cut-off text is dropped.
    buffer[0] = '\0';
    return ControlLine::TooLong;
}

bool IsBlankText(const char* text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t') return false;
    return true;
}

namespace {
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

// Returns the word's length, 0 if only white space is left, or -1 if it exceeds maxLength; word is
// then empty, yet rest already points past it. word needs maxLength + 1 bytes.
int CopyWord(const char* text, char* word, int maxLength, const char** rest) {
    word[0] = '\0';
    while (*text && IsWhite(*text)) ++text;
    const char* start = text;
    while (*text && !IsWhite(*text)) ++text;
    if (rest) *rest = text;
    const long length = text - start;
    if (length > maxLength) return -1;
    std::memcpy(word, start, static_cast<size_t>(length));
    word[length] = '\0';
    return static_cast<int>(length);
}
