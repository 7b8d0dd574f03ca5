// defaultini: checked reading of the numbers of the model-wide sections that
// are not read line by line through ReadValue (values scanned from the
// control file, options of a "key = value" line).
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/defltuzr.h"
#include "tables/ctlline.h"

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
    return controlFile && ReadFileWord(controlFile, word) &&
           TextInteger(word.c_str(), target, what, range);
}

bool defaultini::ScanNumber(double& target, const char* what, const ValueRange& range) {
    std::string word;
    return controlFile && ReadFileWord(controlFile, word) &&
           TextNumber(word.c_str(), target, what, range);
}
