#include "tables/blocktext.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frame/diagstrm.h"
#include "frame/strops.h"

ControlLine ReadTableLine(FILE* file, std::string& line) {
    char buffer[kMaxControlLine + 1];
    const ControlLine status = ReadControlLine(file, buffer);
    line = buffer;
    if (status == ControlLine::Read) line.push_back('\n');
    return status;
}

ControlLine CollectBlock(FILE* file, std::string& text) {
    std::string line;
    while (text.find('}') == std::string::npos) {
        const ControlLine status = ReadTableLine(file, line);
        if (status != ControlLine::Read) return status;
        text += line;
    }
    return ControlLine::Read;
}

bool ReadCountLine(FILE* file, int64_t& count) {
    std::string word;
    bool overflow = false;
    if (!ReadFileWord(file, word) || !ParseInteger(word.c_str(), count, overflow)) return false;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
    return true;
}

int ReadEntryCount(cDiagStream* diag, FILE* file, const char* tableName, const char* entries,
                   const char* section, int code) {
    int64_t count = 0;
    if (!ReadCountLine(file, count) || count < 0)
        FailWithMessage(diag,
                        std::string("FATAL: ") + tableName + ": the number of " + entries +
                            " could not be read (a count of 0 or more must follow \"" + section +
                            "\")",
                        code);
    // Every entry takes a character at least: a larger count is a typing
    // error, and the table would be allocated for it before its entries are
    // missed.
    const long bytes = BytesLeft(file);
    if (count > bytes || count > INT32_MAX)
        FailWithMessage(diag,
                        std::string("FATAL: ") + tableName + ": the number of " + entries + " (" +
                            std::to_string(count) + ") after \"" + section +
                            "\" is larger than the rest of the control file can hold (" +
                            std::to_string(bytes) + " bytes)",
                        code);
    return static_cast<int>(count);
}

namespace {
// Characters that may belong to a key name: a match must not be preceded or
// followed by one of them.
bool IsKeyChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '*' || c == '-' ||
           c == '.';
}

// Position just after the "=" of a whole-key match at pos, or npos.
size_t EqualsAfterKey(const std::string& text, size_t pos, size_t keyLength) {
    if (pos > 0 && IsKeyChar(text[pos - 1])) return std::string::npos;
    size_t p = pos + keyLength;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' ||
                               text[p] == '\n'))
        ++p;
    if (p < text.size() && text[p] == '=') return p + 1;
    return std::string::npos;
}
}  // namespace

KeyStatus FindKeyValue(const std::string& text, const char* key, KeyOccurrence which,
                       std::string& value) {
    const size_t keyLength = std::strlen(key);
    size_t valueStart = std::string::npos;
    size_t pos = text.find(key);
    while (pos != std::string::npos) {
        const size_t start = EqualsAfterKey(text, pos, keyLength);
        if (start != std::string::npos) {
            valueStart = start;
            if (which == KeyOccurrence::First) break;
        }
        pos = text.find(key, pos + 1);
    }
    if (valueStart == std::string::npos) return KeyStatus::Missing;
    const size_t end = text.find(';', valueStart);
    if (end == std::string::npos) return KeyStatus::NoValue;
    value = text.substr(valueStart, end - valueStart);
    return KeyStatus::Found;
}

double LeadingNumber(const std::string& text) {
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    return end == s ? 0.0 : v;
}

int32_t LeadingInteger(cDiagStream* diag, const ValueSource& source, const char* key,
                       const std::string& text, const IntegerRange& range) {
    int64_t v = 0;
    bool overflow = false;
    if (!ParseInteger(text.c_str(), v, overflow)) return 0;
    return CheckInt32(diag, source, key, v, range, overflow);
}

std::vector<double> NumberList(const std::string& text) {
    std::vector<double> values;
    const char* s = text.c_str();
    for (;;) {
        while (*s == ' ' || *s == '\t' || *s == ',' || *s == '\r' || *s == '\n') ++s;
        if (*s == '\0') break;
        char* end = nullptr;
        const double v = std::strtod(s, &end);
        if (end == s) break;
        values.push_back(v);
        s = end;
    }
    return values;
}

int ItemCount(const std::string& text) {
    std::vector<std::string> items;
    return Tokenize(text, "\t ;,\r\n", items);
}

std::string FromOpeningBrace(const std::string& text) {
    const size_t brace = text.find('{');
    return brace == std::string::npos ? text : text.substr(brace);
}

bool ReadCodeAndName(const std::string& text, int& code, char* name, size_t maxWordLength) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    code = static_cast<int>(v);
    s = end;
    while (*s == ' ' || *s == '\t') ++s;
    size_t n = 0;
    while (s[n] != '\0' && !std::isspace(static_cast<unsigned char>(s[n]))) ++n;
    if (n == 0 || n > maxWordLength) return false;
    std::memcpy(name, s, n);
    name[n] = '\0';
    return true;
}

void TextCursor::SkipBlanks() {
    while (*pos != '\0' && std::isspace(static_cast<unsigned char>(*pos))) ++pos;
}

bool TextCursor::Integer(long& value) {
    SkipBlanks();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(pos, &end, 10);
    if (end == pos || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    value = v;
    pos = end;
    return true;
}

bool TextCursor::Number(double& value) {
    SkipBlanks();
    char* end = nullptr;
    const double v = std::strtod(pos, &end);
    if (end == pos) return false;
    value = v;
    pos = end;
    return true;
}

bool TextCursor::Word(char* buffer, size_t maxLength) {
    SkipBlanks();
    size_t n = 0;
    while (pos[n] != '\0' && !std::isspace(static_cast<unsigned char>(pos[n]))) ++n;
    if (n == 0 || n > maxLength) return false;
    std::memcpy(buffer, pos, n);
    buffer[n] = '\0';
    pos += n;
    return true;
}

void Report(cDiagStream* diag, const std::string& message) {
    if (diag) *diag << message.c_str() << "[end-entry]";
}

void FailWithMessage(cDiagStream* diag, const std::string& message, int code) {
    Report(diag, message);
    throw code;
}
