/*
 * Reads the control file line by line into the caller's buffer and takes text apart into words.
 * ReadControlLine tells by its result how the reading of a line ended, and the buffer is a
 * terminated string in each case, so it can go on to IsBlankText or CopyWord.
 */
#include "tables/ctlline.h"

#include <cstring>

ControlLine ReadControlLine(FILE* file, char* buffer) {
    // One character at a time: fgets cannot tell a NUL byte from the end of
    // its text.
    size_t length = 0;
    int c = std::fgetc(file);
    if (c == EOF) {
        buffer[0] = '\0';
        return ControlLine::EndOfFile;
    }
    for (; c != EOF && c != '\n'; c = std::fgetc(file)) {
        if (c == '\0') {
            buffer[length] = '\0';
            return ControlLine::NulByte;
        }
        // Reached with one character more than fits: a line of exactly 1199 characters is still
        // Read, and the 1200th makes it TooLong.
        if (length == static_cast<size_t>(kMaxControlLine)) {
            // The line is too long: its rest is consumed up to its end.
            while (c != '\n' && c != EOF && c != '\0') c = std::fgetc(file);
            buffer[0] = '\0';
            return c == '\0' ? ControlLine::NulByte : ControlLine::TooLong;
        }
        buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = '\0';
    return ControlLine::Read;
}

long BytesLeft(FILE* file) {
    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    std::fseek(file, start, SEEK_SET);
    return end > start ? end - start : 0;
}

bool IsBlankText(const char* text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t') return false;
    return true;
}

namespace {
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

int CopyWord(const char* text, char* word, int maxLength, const char** rest) {
    word[0] = '\0';
    while (*text && IsWhite(*text)) ++text;
    const char* start = text;
    while (*text && !IsWhite(*text)) ++text;
    if (rest) *rest = text;
    const long length = text - start;
    // The word stays empty here, but rest already points behind it, so a caller can go on with the
    // next word.
    if (length > maxLength) return -1;
    std::memcpy(word, start, static_cast<size_t>(length));
    word[length] = '\0';
    return static_cast<int>(length);
}
