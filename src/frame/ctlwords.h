#pragma once
// The words of a control-file line and the one rule that says which of them
// a section reads and where the comment after them begins.
//
// Every section reads the preprocessed copy, which holds no comment line, no
// "#" comment and no symbol definition, and in which a line of blanks is an
// empty line.  What is left of a line is split at blanks, tabs and carriage
// returns into words, whatever its indentation.  A line holds, first, the
// words of its kind; every word after them is comment:
//
//   one value, a flag, a count:  the first word;
//   a table row:                 as many words as the row has values;
//   a name:                      the first word.  The word after it is
//                                comment (a unit, a number, a version,
//                                free text) unless the two read as one file
//                                name cut at a blank: the name has no file
//                                extension and the next word ends in one
//                                ("air temperature.asc"), which is refused.
//                                "none" names no file: all after it is
//                                comment;
//   key = value:                 from the line's first option on, pairs
//                                written "key = value", "key=value",
//                                "key= value" or "key =value" whose key the
//                                section knows (or nearly knows: another
//                                case, a letter or two, which the section
//                                refuses naming the key meant).  Free text
//                                begins at the first word that is no such
//                                pair, and every word from there on is
//                                comment, a "=" among them too.
//
// Empty lines are skipped wherever the section goes on; a section ends at
// the next line whose first word opens a header ("[").  Where a list ends at
// an empty line, its reader refuses a line after it that the list would have
// read, naming both lines.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The words of a line: runs of characters other than blanks, tabs, carriage
// returns and line ends.
std::vector<std::string> LineWords(const std::string& line);

// The first word of a line, or "" when it holds none: a name or one value
// that the rest of its line comments.
std::string FirstWord(const std::string& line);

// The words of a line joined by single blanks: the line as a refusal quotes
// it, without its indentation, tabs or line end.
std::string LineOfWords(const std::string& line);

// The text of a line after its first count words: what follows the values
// of a value line (its comment, with the blanks before it).  Empty when the
// line holds no more than count words.
std::string TextAfterWords(const std::string& line, size_t count);

// What a line of the control file is to a list that an empty line ends.
enum class ListLine {
    End,      // the file ends: no line was read
    Empty,    // a line without a word
    Header,   // a line whose first word opens a header: the next section
    Words,    // any other line: an entry of the list, or free text
};

// Reads the next line of the file, whatever it holds, into line without its
// line end, and says what it is.
ListLine ReadListLine(FILE* file, std::string& line);

// Reads the next line of the file that holds a word into line, without its
// line end: empty lines are skipped, as wherever a section goes on.  False
// at the end of the file.
bool ReadWordLine(FILE* file, std::string& line);

// True when the word opens a section header: a line whose first word it is
// begins the next section.
bool OpensHeader(const std::string& word);

// True when name ends in a file extension: a "." after the first character
// of the name's last path part, followed by two to five letters and digits,
// the first a letter ("asc", "txt", "h5"; not "5km", "2b", "5mm").
bool HasFileExtension(const std::string& name);

// True when word names no file: "none".
bool NamesNoFile(const std::string& word);

// True when word and the word after it on its line read as one file name
// holding a blank ("air temperature.asc", "run 1/"): word is a name without
// a file extension that does not end a folder, and next ends in a file
// extension or a folder's "/".  Any other word after a name is comment
// ("temperature.asc  result grid", "temperature  see notes", "dem 1.5km",
// "none  prec_regression.txt is not used").
bool ReadsAsNameWithBlank(const std::string& word, const std::string& next);

// The sign between a key and its value.
constexpr char kKeyValueSign = '=';

// A key this many letters (or only the case) away from a key the section
// knows is refused as that key misspelt, naming it.
constexpr size_t kCloseKeyDistance = 3;

// A key a section knows and the number of value words it takes
// ("periodicity = 1 M 15" takes three).
struct KnownKey {
    std::string name;
    size_t valueWords = 1;
};

// True when a word that stands where a line's optional numbers may go on is
// a number spelt wrong ("1,5", "2O12", "-1e", "."), not the first word of
// its comment: it begins as a number does and holds a digit, or is a lone
// decimal point.  "in", "--" or "K" begin a comment.
bool IsSpeltNumber(const std::string& word);

// One "key = value" pair of a line: the key as written, its value words
// (fewer than the key takes when the line ends before them), the index of
// its key's word and of the first word after its values.
struct KeyPair {
    std::string key;
    std::vector<std::string> values;
    size_t word;
    size_t after;
};

// The pairs of a key = value line and the first word of its comment.
struct KeyedWords {
    std::vector<KeyPair> pairs;
    size_t commentWord;   // words.size() when the line has no comment
    // The first pair of the key, or null.
    const KeyPair* Find(const std::string& key) const;
};

// The names of the keys.
std::vector<std::string> KeyNames(const std::vector<KnownKey>& keys);

// A key of the section, or a near miss of one that the section refuses
// naming the key meant: one within closeDistance letters of a known key
// (another case counts as no distance).
bool IsKnownOrNearKey(const std::string& key, const std::vector<KnownKey>& knownKeys,
                      size_t closeDistance);

// The pairs of words[from..] up to the first word that is no pair with a
// known or nearly known key (IsKnownOrNearKey); that word and every word
// after it are comment.
KeyedWords KeyPairsOf(const std::vector<std::string>& words, size_t from,
                      const std::vector<KnownKey>& knownKeys, size_t closeDistance);
