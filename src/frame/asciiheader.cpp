// The keyword header of ASCII grids.
#include "frame/asciiheader.h"

#include <cctype>
#include <cstring>

#include "frame/inputfile.h"
#include "frame/numtext.h"

namespace {

// Files have opened ASCII grids with these four letters since long before the
// keywords were read; any file that starts so is still taken as ASCII.
constexpr char kAsciiMark[] = "ncol";
constexpr size_t kAsciiMarkBytes = 4;

struct HeaderKeyword {
    const char* word;
    eAsciiHeaderValue value;
    bool centre;   // the value is the centre of the lower-left cell
};

constexpr HeaderKeyword kKeywords[] = {
    {"ncols", kHeaderNcols, false},         {"nrows", kHeaderNrows, false},
    {"xllcorner", kHeaderXll, false},       {"xllcenter", kHeaderXll, true},
    {"yllcorner", kHeaderYll, false},       {"yllcenter", kHeaderYll, true},
    {"cellsize", kHeaderCellsize, false},   {"nodata_value", kHeaderNodata, false},
};

// The name of each value in a message about a missing keyword.
constexpr const char* kRequiredNames[kAsciiHeaderValues] = {
    "ncols", "nrows", "xllcorner (or xllcenter)", "yllcorner (or yllcenter)", "cellsize",
    "nodata_value"};

bool SameLetters(const char* a, size_t n, const char* keyword) {
    if (std::strlen(keyword) != n) return false;
    for (size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != keyword[k]) return false;
    return true;
}

const HeaderKeyword* FindKeyword(const char* word, size_t n) {
    for (const HeaderKeyword& k : kKeywords)
        if (SameLetters(word, n, k.word)) return &k;
    return nullptr;
}

bool IsWholeNumber(const std::string& word, double& value) {
    const char* next = nullptr;
    const char* last = word.data() + word.size();
    return ParseNumber(word.data(), last, value, next) && next == last;
}

// A keyword starts with a letter; a word that starts otherwise ("12abc",
// "-5x") is a cell the grid reader refuses.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::string LineText(const cTextScanner& text) { return "line " + std::to_string(text.Line()) + ": "; }

}  // namespace

bool IsAsciiGridStart(const char* bytes, size_t count) {
    size_t p = ByteOrderMarkLength(bytes, count);
    while (p < count && std::isspace(static_cast<unsigned char>(bytes[p]))) ++p;
    size_t wordEnd = p;
    while (wordEnd < count && !std::isspace(static_cast<unsigned char>(bytes[wordEnd]))) ++wordEnd;
    if (FindKeyword(bytes + p, wordEnd - p)) return true;
    if (count - p < kAsciiMarkBytes) return false;
    for (size_t k = 0; k < kAsciiMarkBytes; ++k)
        if (std::tolower(static_cast<unsigned char>(bytes[p + k])) != kAsciiMark[k]) return false;
    return true;
}

std::string ReadAsciiGridHeader(cTextScanner& text, double* h) {
    bool given[kAsciiHeaderValues] = {};
    bool centre[kAsciiHeaderValues] = {};
    const char* givenAs[kAsciiHeaderValues] = {};
    std::string word;
    // 1. Keyword and number pairs, up to the first word that does not start
    //    with a letter or is a number ("nan"): the first cell; or the end of
    //    the file.
    for (;;) {
        double value = 0;
        if (!text.PeekWord(word) || !IsNameStart(word[0]) || IsWholeNumber(word, value)) break;
        const HeaderKeyword* keyword = FindKeyword(word.data(), word.size());
        if (!keyword) return LineText(text) + "unknown keyword \"" + word + "\"";
        const std::string keywordLine = LineText(text);
        if (given[keyword->value])
            return LineText(text) + "keyword \"" + word + "\" gives the value of \"" +
                   givenAs[keyword->value] + "\" again";
        const std::string keywordText = word;
        text.SkipWord();
        if (!text.PeekWord(word) || !IsWholeNumber(word, value))
            return keywordLine + "the value of " + keywordText + " is not a number (\"" + word + "\")";
        text.SkipWord();
        h[keyword->value] = value;
        given[keyword->value] = true;
        centre[keyword->value] = keyword->centre;
        givenAs[keyword->value] = keyword->word;
    }
    // 2. Every keyword but nodata_value is needed.
    for (int k = 0; k < kAsciiHeaderValues; ++k) {
        if (given[k]) continue;
        if (k == kHeaderNodata) {
            h[k] = kDefaultAsciiNodata;
            continue;
        }
        return LineText(text) + "keyword \"" + kRequiredNames[k] + "\" missing before the first value";
    }
    // 3. A centre becomes the corner half a cell below and left of it.
    for (int k : {kHeaderXll, kHeaderYll})
        if (centre[k]) h[k] -= h[kHeaderCellsize] / 2.0;
    return "";
}
