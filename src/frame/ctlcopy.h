#pragma once
// Where the lines of the preprocessed control file came from.  Every part of
// the model reads the preprocessed copy ("model.ctl_0.$$$"), which has no
// comment lines and no symbol definitions, but the user wrote the control
// file itself: messages about its content name that file and its line.  The
// preprocessor notes, for every line of the copy, where the line starts in
// the copy and which line of the control file it came from.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One line of the copy: its first byte in the copy and the line of the
// control file (counted from 1) that it came from.
struct CopyLineOrigin {
    int64_t copyOffset;
    int64_t controlFileLine;
};

// Notes the copy at copyPath as the preprocessed form of the control file at
// controlFilePath, with the origin of each of its lines in the order of the
// copy.  A later note for the same copy replaces the earlier one.
void NoteControlFileCopy(const std::string& copyPath, const std::string& controlFilePath,
                         std::vector<CopyLineOrigin> lines);

// The control file as the user wrote it: its path when path is a noted copy,
// else path itself.
std::string ControlFileName(const char* path);

// The line of the control file that holds the byte just before the position of
// file, an open stream of the noted copy at path; 0 when that is not known.
int64_t ControlFileLine(const char* path, FILE* file);

// "control file <name>" and, when the line is known, " at line <line>": the
// place a message about the control file names.
std::string ControlFilePlace(const char* path, FILE* file = nullptr);
// The same place for a line noted when its value was read (ControlFileLine),
// for a value refused after the stream has moved on; a line of 0 is not
// known and gives the file alone.
std::string ControlFilePlaceAtLine(const char* path, int64_t line);

// Notes that a part looked for the section header in the noted copy at path
// (found or not); ignored when path is no noted copy.
void NoteSearchedSection(const char* path, const std::string& header);

// The headers the parts looked for in the noted copy at path, in the order
// first looked for.
std::vector<std::string> SearchedSections(const char* path);
