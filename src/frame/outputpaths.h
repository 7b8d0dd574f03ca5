#pragma once
// The files of one run: while a run is set up, every part names the files it
// will write (grids by writecode, statistic tables, the storage content file,
// the preprocessed copy, the diagnostics file, the log file, derived grids,
// tables and the files of time series) and the files it reads (the control
// file, grids, station and other input files).  Two outputs that are
// one file, or an output that is one of the run's inputs, end the run with a
// FATAL that names both owners and the path: one of them would be lost, or
// the next run would read a changed model.
//
// Files are compared as files, not by the spelling of their paths: two
// existing files by device and inode (so "../" and links count), a file that
// does not exist yet by its folder's canonical path and its name.
//
// The check is made once, at set-up: between BeginPlannedFiles and
// EndPlannedFiles.  Outside that span the calls do nothing, so a file read or
// written during the time steps costs nothing.
#include <functional>
#include <string>
#include <vector>

class cDiagStream;

// Starts the set-up of a run: forgets the files of the run before and
// reports collisions through diag.
void BeginPlannedFiles(cDiagStream* diag);
// Ends the set-up: checks every output against every input (an output
// that is an input throws kCodeControlFile after the FATAL); later calls are
// not checked.
void EndPlannedFiles();
// True between BeginPlannedFiles and EndPlannedFiles: a writer that would
// create its file now keeps the text until the set-up has checked every file.
bool PlanningFiles();

// A file a part creates while the run is set up (a derived grid, a table, the
// header of a time series): outside the set-up write runs at once; during it
// write waits until every file is checked (WriteWaitingFiles), so that a run
// refused at set-up has written nothing.  write must hold copies of what it
// writes, not pointers into parts that may move or change before then.
void WriteWhenChecked(std::function<void()> write);
// Runs the writes held back during the set-up, in the order they came.
void WriteWaitingFiles();

// path is a file the run will write, owner says who writes it (for example
// "[temperature] statistic file").  readBack marks a file the run writes and
// reads itself (the preprocessed copy of the control file) or reads at its
// start and writes anew at its end (the storage content file of a restart
// chain): it may be an input, but no second output.  Two outputs of one file
// throw kCodeControlFile after the FATAL at once.  The same path named again by the same
// owner is no collision.  part, when given, is the reader the owner belongs to
// (an owner that is one entry of a part's list): the part may read the file
// the entry writes (its own state), while two entries stay two owners.
void PlanOutputFile(const std::string& path, const std::string& owner, bool readBack = false,
                    const std::string& part = "");

// One number in the names of a family of files that a writer names by date:
// the range of its values (a year, a month, a day, an hour, a counter).
struct NameField {
    long first;
    long last;
};

// format with every number conversion ("%04ld", "%.02d", ...) replaced by as
// many marks as the number has digits (the marks of neighbouring numbers
// differ); text conversions stay.  A name printed with it shows where the
// numbers of the family's names stand.
std::string FieldMarkedFormat(const char* format);

// A family of files that one output writes as the run goes on, named by date
// (the dated grids, the sums of a year, a month or a day): markedPath is
// their name printed with a FieldMarkedFormat, fields the ranges of its
// numbers in order.  The family is one file with every output, file or
// family, that can be one of its files; otherwise as PlanOutputFile.
void PlanOutputFamily(const std::string& markedPath, const std::vector<NameField>& fields,
                      const std::string& owner, const std::string& part = "");

// path is the diagnostics file of the stream given to BeginPlannedFiles.
// The stream holds its file until the set-up's files are checked: a
// diagnostics file that is one of the run's inputs, or another output, ends
// the run at once with a FATAL that names both, and the stream gives the
// file up untouched (the messages reach the console only).
void PlanDiagnosticsFile(const std::string& path);

// path is a file the run reads; owner says who reads it.  An input that is
// one of the planned outputs (other than those read back) is refused by
// EndPlannedFiles.
void NoteInputFile(const std::string& path, const std::string& owner);

// The planned outputs of part that are the file path become read back: the
// part's state, read at the start and written anew at the end of a restart
// chain.  Only the part that reads a state may write it anew: another
// output of that file stays an output over an input.
void MarkReadBack(const std::string& path, const std::string& part);

// True when the two paths name one file (see above); for the command line's
// checks, which compare before any run is set up.
bool SameFile(const std::string& first, const std::string& second);
