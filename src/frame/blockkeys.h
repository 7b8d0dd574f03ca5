#pragma once
// The "key = value;" pairs of the control file's brace blocks, read in one
// place for every section that writes them: the point output
// ("{ filename = points.txt; header = soil; ... }"), the regional
// superposition and the land-use, soil and multilayer tables.
//
// A key is found as a whole key: no character of a name (a letter, a digit,
// "_", "*", "-" or ".") stands right before it, and, after blanks or line
// ends, a "=" follows it.  So the key's name inside a longer name
// ("outputgrid_stats.txt", "regression_weights") or a word of free text
// that no "=" follows ("the weights of the upper regions") is no key.  The
// value is the text between that "=" and the next ";", or the rest of the
// text when no ";" follows; each block decides whether it allows that.
#include <cstddef>
#include <string>

// Where a key is looked up when it may stand more than once.
enum class KeyOccurrence { First, Last };

// A key found in a block text: positions in that text.
struct BlockKey {
    size_t key = 0;        // the first character of the key's name
    size_t value = 0;      // the first character after its "="
    size_t end = 0;        // its closing ";", or the text's size without one
    bool closed = false;   // a ";" closes the value
    // The value's text, without its "=" and ";".
    std::string Value(const std::string& text) const;
};

// Finds key as a whole key in text from position from on.  False when it
// stands nowhere there.
bool FindBlockKey(const std::string& text, const std::string& key, size_t from,
                  KeyOccurrence which, BlockKey& found);
