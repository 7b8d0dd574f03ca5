#include "frame/ctlrow.h"

#include "frame/ctlwords.h"

ControlRow::ControlRow(FILE* f) : file(f) {}

bool ControlRow::Next(std::string& word) {
    // 1. a word left on the current line
    if (nextWord < lineWords.size()) {
        word = lineWords[nextWord++];
        return true;
    }
    // 2. the next line that holds a word, empty lines passed over
    for (;;) {
        const long lineStart = std::ftell(file);
        std::string line;
        const ListLine kind = ReadListLine(file, line);
        if (kind == ListLine::End) return false;
        if (kind == ListLine::Empty) continue;
        // 3. a header ends the row; it goes back to the file unread, so that
        //    the next reader finds the section it opens
        if (kind == ListLine::Header) {
            if (lineStart >= 0) std::fseek(file, lineStart, SEEK_SET);
            return false;
        }
        lineWords = LineWords(line);
        word = lineWords[0];
        nextWord = 1;
        return true;
    }
}

std::vector<std::string> ControlRow::Comment() const {
    if (nextWord >= lineWords.size()) return {};
    return std::vector<std::string>(lineWords.begin() + static_cast<std::ptrdiff_t>(nextWord),
                                    lineWords.end());
}
