/*
 * Splits control file lines into words, sorts a line just read into end, empty, header or words,
 * and judges single words as header, file name, number or key. KeyPairsOf builds on this: from a
 * given word on it gathers "key=value" pairs, matches their keys exactly or nearly with the
 * section's known keys, and stops at the first word that starts no such pair, where the comment
 * begins. Nothing is kept between calls; just the position of the stream moves on.
 */
#include "frame/ctlwords.h"

#include <algorithm>
#include <cctype>

#include "frame/strops.h"
#include "frame/valuecheck.h"

namespace {
// "\r" counts as a blank because ReadListLine drops only the "\n"; without it the last word of a
// CR LF line would carry the "\r".
constexpr const char* kWordBreaks = " \t\r\n";
constexpr char kHeaderOpening = '[';
constexpr const char* kNoFile = "none";
// Length of a file extension, without its ".".
constexpr size_t kShortestExtension = 2;
constexpr size_t kLongestExtension = 5;

// The cast matters: std::isalpha is undefined for a negative char, which a non-ASCII byte can be.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsLetterOrDigit(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::vector<std::string> LineWords(const std::string& line) {
    std::vector<std::string> words;
    size_t at = line.find_first_not_of(kWordBreaks);
    while (at != std::string::npos) {
        const size_t end = line.find_first_of(kWordBreaks, at);
        words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(kWordBreaks, end);
    }
    return words;
}

std::string LineOfWords(const std::string& line) {
    std::string text;
    for (const std::string& word : LineWords(line)) text += (text.empty() ? "" : " ") + word;
    return text;
}

std::string FirstWord(const std::string& line) {
    const std::vector<std::string> words = LineWords(line);
    return words.empty() ? std::string() : words.front();
}

// The rest keeps its leading blank and inner spacing: "a b  c" with count 1 gives " b  c". A count
// of 0 gives the whole line; too few words, or nothing after the last counted one, give "".
std::string TextAfterWords(const std::string& line, size_t count) {
    size_t at = 0;
    for (size_t w = 0; w < count; ++w) {
        const size_t begin = line.find_first_not_of(kWordBreaks, at);
        if (begin == std::string::npos) return std::string();
        at = line.find_first_of(kWordBreaks, begin);
        if (at == std::string::npos) return std::string();
    }
    return line.substr(at);
}

ListLine ReadListLine(FILE* file, std::string& line) {
    line.clear();
    int c = std::getc(file);
    // End means that not one byte was left. A last line without "\n" is still returned, and the
    // call after it gives End.
    if (c == EOF) return ListLine::End;
    while (c != EOF && c != '\n') {
        line += static_cast<char>(c);
        c = std::getc(file);
    }
    const size_t first = line.find_first_not_of(kWordBreaks);
    if (first == std::string::npos) return ListLine::Empty;
    return OpensHeader(line.substr(first)) ? ListLine::Header : ListLine::Words;
}

// A header line also returns true, so the caller has to test for it with OpensHeader.
bool ReadWordLine(FILE* file, std::string& line) {
    for (;;) {
        const ListLine kind = ReadListLine(file, line);
        if (kind == ListLine::End) return false;
        if (kind != ListLine::Empty) return true;
    }
}

bool OpensHeader(const std::string& word) { return !word.empty() && word[0] == kHeaderOpening; }

bool HasFileExtension(const std::string& name) {
    // 1. a "." after the first character of the last path part
    const size_t slash = name.rfind('/');
    const size_t partStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    // In "maps.v/soil" the last "." is at 4 and the last part starts at 7, so the folder's "."
    // gives no extension; nor does the one that opens ".cfg".
    if (dot == std::string::npos || dot <= partStart) return false;
    // 2. two to five letters and digits after it, the first a letter: a
    //    digit there makes a number with its unit ("1.5km") or a version
    //    ("v1.2b"), no extension
    const size_t length = name.size() - dot - 1;
    if (length < kShortestExtension || length > kLongestExtension) return false;
    if (!IsLetter(name[dot + 1])) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                       IsLetterOrDigit);
}

bool NamesNoFile(const std::string& word) { return word == kNoFile; }

namespace {
bool EndsAFolder(const std::string& name) { return !name.empty() && name.back() == '/'; }
}  // namespace

// "my grid.txt" split at its blank gives "my" and "grid.txt": the first looks unfinished and the
// second ends like a name, so true. "a.txt b.txt" are two names, so false.
bool ReadsAsNameWithBlank(const std::string& word, const std::string& next) {
    return !word.empty() && !next.empty() && !NamesNoFile(word) && !HasFileExtension(word) &&
           !EndsAFolder(word) && (HasFileExtension(next) || EndsAFolder(next));
}

const KeyPair* KeyedWords::Find(const std::string& key) const {
    // When a key is written twice, the first pair is the one returned.
    for (const KeyPair& pair : pairs)
        if (pair.key == key) return &pair;
    return nullptr;
}

std::vector<std::string> KeyNames(const std::vector<KnownKey>& keys) {
    std::vector<std::string> names;
    for (const KnownKey& key : keys) names.push_back(key.name);
    return names;
}

namespace {
// The known key that key is, or nearly is; null when none.
const KnownKey* KnownOrNear(const std::string& key, const std::vector<KnownKey>& knownKeys,
                            size_t closeDistance) {
    // KeyPairsOf passes an empty key for a word that has no pair form; null here ends its loop.
    if (key.empty()) return nullptr;
    for (const KnownKey& known : knownKeys)
        if (known.name == key) return &known;
    const std::string nearest = CloseName(key, KeyNames(knownKeys), closeDistance);
    for (const KnownKey& known : knownKeys)
        if (known.name == nearest) return &known;
    return nullptr;
}
}  // namespace

bool IsSpeltNumber(const std::string& word) {
    // a lone decimal point is a number left out, no comment
    return BeginsLikeNumber(word) &&
           (word == "." ||
            std::any_of(word.begin(), word.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }));
}

bool IsKnownOrNearKey(const std::string& key, const std::vector<KnownKey>& knownKeys,
                      size_t closeDistance) {
    return KnownOrNear(key, knownKeys, closeDistance) != nullptr;
}

KeyedWords KeyPairsOf(const std::vector<std::string>& words, size_t from,
                      const std::vector<KnownKey>& knownKeys, size_t closeDistance) {
    KeyedWords keyed{{}, words.size()};
    size_t w = from;
    while (w < words.size()) {
        // 1. the pair's key and where its "=" stands: in the key's word
        //    ("key=value", "key="), or opening the next word ("key =value",
        //    "key = value")
        const std::string& word = words[w];
        const size_t sign = word.find(kKeyValueSign);
        std::string key, first;
        size_t next = 0;
        // A word that begins with "=" has no key in front of it, so neither branch takes it and
        // key stays empty.
        if (sign != std::string::npos && sign > 0) {
            key = word.substr(0, sign);
            first = word.substr(sign + 1);
            next = w + 1;
        } else if (sign == std::string::npos && w + 1 < words.size() &&
                   words[w + 1][0] == kKeyValueSign) {
            key = word;
            first = words[w + 1].substr(1);
            next = w + 2;
        }
        // 2. free text begins at a word that is no pair of the section
        const KnownKey* known = KnownOrNear(key, knownKeys, closeDistance);
        if (!known) break;
        // 3. the value words: a "=" that ends its word takes the next word
        //    as the first
        KeyPair pair{key, {}, w, next};
        // With two value words, "size = 3 4 note" leaves first empty and next at 2; the loop takes
        // "3" and "4", and after becomes 4, the index of "note". The pair holds the key as
        // written, even when it only nearly matches a known one.
        if (!first.empty()) pair.values.push_back(first);
        // Values are taken by count alone, and a line that ends early leaves the pair with fewer
        // than valueWords.
        while (pair.values.size() < known->valueWords && next < words.size())
            pair.values.push_back(words[next++]);
        pair.after = next;
        keyed.pairs.push_back(pair);
        w = next;
    }
    // Within the loop w never passes the end; the limit is for a from that already lies beyond the
    // words.
    keyed.commentWord = std::min(w, words.size());
    return keyed;
}
