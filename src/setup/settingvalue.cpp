// defaultini: checked reading of the numbers of the model-wide sections that
// are not read line by line through ReadValue (values scanned from the
// control file, options of a "key = value" line).
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/defltuzr.h"

namespace {

// Longest number word of the control file that is read; a longer word is no
// number of any section.
constexpr int kMaxNumberWord = 1200;

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the next white-space delimited word of the file into word (as
// fscanf "%1200s" would); false at the end of the file.
bool NextWord(FILE* file, std::string& word) {
    word.clear();
    int c = std::fgetc(file);
    while (c != EOF && IsBlank(c)) c = std::fgetc(file);
    while (c != EOF && !IsBlank(c)) {
        if (static_cast<int>(word.size()) < kMaxNumberWord) word.push_back(static_cast<char>(c));
        c = std::fgetc(file);
    }
    if (c != EOF) std::ungetc(c, file);
    return !word.empty();
}

}  // namespace

bool defaultini::TextInteger(const char* text, int32_t& target, const char* what,
                             const IntegerRange& range, const char** end) {
    int64_t value = 0;
    bool overflow = false;
    if (!text || !ParseInteger(text, value, overflow, end)) return false;
    target = static_cast<int32_t>(CheckControlInteger(what, value, range, overflow));
    return true;
}

bool defaultini::TextNumber(const char* text, double& target, const char* what,
                            const ValueRange& range, const char** end) {
    if (!text) return false;
    char* behind = nullptr;
    const double value = std::strtod(text, &behind);
    if (behind == text) return false;
    if (end) *end = behind;
    target = CheckControlValue(what, value, range);
    return true;
}

bool defaultini::ScanInteger(int32_t& target, const char* what, const IntegerRange& range) {
    std::string word;
    return controlFile && NextWord(controlFile, word) &&
           TextInteger(word.c_str(), target, what, range);
}

bool defaultini::ScanNumber(double& target, const char* what, const ValueRange& range) {
    std::string word;
    return controlFile && NextWord(controlFile, word) &&
           TextNumber(word.c_str(), target, what, range);
}
