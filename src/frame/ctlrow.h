#pragma once
// A row of values in the control file: a table's entry (an irrigation rule)
// or a block's row (the codes of the subbasins and a parameter per code).
//
// The row follows the line rule of every section (ctlwords.h) for rows whose
// length the values themselves give, which may be longer than a line:
//
//   - a row begins on a line of its own, the next line that holds a word;
//   - its values are read word by word; when its line ends before them they
//     go on on the next line that holds a word (a long row written over
//     lines), but never into the next section: a line whose first word opens
//     a header ends the row and is left unread for the section search;
//   - after the row's last value the rest of its line is comment, whatever
//     it holds (a number too): the next row begins on the next line.
//
// The row reads whole lines, so once its last value is read the file stands
// at the start of the line after the row, where every other reader of the
// control file goes on.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class ControlRow {
public:
    explicit ControlRow(FILE* file);

    // The row's next value word.  False when the file ends before it or the
    // next line that holds a word opens a header.
    bool Next(std::string& word);

    // The words of the row's last line after its last value: its comment.
    // Empty before the first value is read.
    std::vector<std::string> Comment() const;

private:
    FILE* file;
    std::vector<std::string> lineWords;   // the words of the row's current line
    size_t nextWord = 0;                  // the first of them not yet read
};
