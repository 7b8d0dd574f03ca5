// defaultini: checked reading of the numbers of the model-wide sections that
// are not read through ReadValue (a value line's first word, the words of a
// line read before, options of a "key = value" line).
#include <cstring>
#include <string>

#include "frame/ctlwords.h"
#include "setup/defltuzr.h"
#include "tables/ctlline.h"

namespace {
// The white-space separated word at the start of text, when it begins like
// a number; *end, when given, then points behind it.  Empty otherwise (also
// when it is longer than any number), end left as it is.
std::string NumberWordAt(const char* text, const char** end) {
    char word[kMaxNumberWord + 1];
    const char* behind = text;
    if (CopyWord(text, word, static_cast<int>(kMaxNumberWord), &behind) <= 0 ||
        !BeginsLikeNumber(word))
        return "";
    if (end) *end = behind;
    return word;
}
}  // namespace

bool defaultini::TextInteger(const char* text, int32_t& target, const char* what,
                             const IntegerRange& range, const char** end) {
    if (!text) return false;
    const std::string word = NumberWordAt(text, end);
    if (word.empty()) return false;
    target = static_cast<int32_t>(IntegerOfWord(diag, ControlFileSource(), what, word, range));
    return true;
}

bool defaultini::TextNumber(const char* text, double& target, const char* what,
                            const ValueRange& range, const char** end) {
    if (!text) return false;
    const std::string word = NumberWordAt(text, end);
    if (word.empty()) return false;
    target = CheckControlValue(what, NumberOfWord(diag, ControlFileSource(), what, word), range);
    return true;
}

bool defaultini::LineInteger(int32_t& target, const char* what, const IntegerRange& range) {
    std::string line;
    return controlFile && ReadWordLine(controlFile, line) &&
           TextInteger(line.c_str(), target, what, range);
}

bool defaultini::LineNumber(double& target, const char* what, const ValueRange& range) {
    std::string line;
    return controlFile && ReadWordLine(controlFile, line) &&
           TextNumber(line.c_str(), target, what, range);
}
