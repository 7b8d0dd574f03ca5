#pragma once
// The state a continued run reads, written as one set: a shadow-file commit
// with a redo record (every file written aside under a temporary name; then
// a record listing them put in place, every file renamed into place, and the
// record removed).
//
// A run that ends in order (at its end, after SIGTERM or SIGHUP, or by the
// Ctrl-C choice 1) leaves the files a later run reads back as its start
// state: the storage content files and the state grids and stacks.  Each is
// written under its name with kAsideSuffix, beside it, and checked; only when
// the run has ended in order are they renamed into place, the grids first and
// the storage content files last.  A run that is killed, or ends with a FATAL,
// before the record is in place leaves the start state it read as it was:
// run again, it starts where it started.  Once the record is in place the
// new set is decided: a run killed while renaming leaves the record, and the
// next run in the same output folder completes the renames before it reads
// anything (CompleteInterruptedCommit), so no run ever reads a set of old
// and new files.  (A rename replaces a file whole, so every file in place is
// either the old one or the new one, never a part of either.)
//
// Every storage content file begins with kStorageFileHeader, which names the
// step its state belongs to, and ends with kStorageFileEnd.  A reader tells
// by them a whole file from an empty or cut one, a file of this version from
// a file of an earlier version (which has neither line), and a state of a
// step inside the run's own period (the set a run of this period left when
// it was stopped early) from a start state.
#include <cstdint>
#include <string>
#include <vector>

class cDiagStream;
class cOutputFile;

// The temporary name of a file of the set: the file's name with this suffix.
extern const char kAsideSuffix[];
// The redo record of a set being put in place, in the output folder.
extern const char kCommitRecordName[];
// The first word of a storage content file of this version; the step of its
// state follows: "[storage_content_file] state after the step of
// 2020-06-06 24:00"; after a run that was stopped early also its period:
// "... state after the step of 2020-06-05 12:00, where the run from
// 2020-06-04 01:00 to 2020-06-06 24:00 was stopped"; for a run that made no
// dated step "... state of no dated step".
extern const char kStorageFileHeader[];
// The last line of a whole storage content file of this version.
extern const char kStorageFileEnd[];

// A step of the model: its date and hour, or none.
struct StateStep {
    int32_t year = 0, month = 0, day = 0, hour = 0;
    bool known = false;

    // yyyymmddhh, to compare steps
    long long Key() const;
    // "2020-06-05 24:00"
    std::string Text() const;
};

// The header of a storage content file of this version: the step its state
// belongs to and, when the run that wrote it was stopped early, that run's
// period (else not known).
struct StorageHeader {
    StateStep step, runFirst, runLast;
    // The writer was stopped (SIGTERM, SIGHUP, Ctrl-C) before its last step.
    bool StoppedEarly() const;
};
// Whether line (the first line of a storage content file) is the header of
// this version; header then holds what it names.
bool ReadStorageHeader(const std::string& line, StorageHeader& header);


// The set of the run now going: the files written aside and the step their
// state belongs to.  One per process; each run begins it anew.
class StateFileSet {
public:
    static StateFileSet& Current();

    // A new run, whose first and last step are first and last and whose
    // output files begin with outputPrefix ("out/", "out/run1_"): no file
    // written yet.
    void Begin(const StateStep& first, const StateStep& last, const std::string& outputPrefix);
    const StateStep& FirstStep() const { return first; }
    const StateStep& LastStep() const { return last; }
    // The step the state written from now on belongs to; stoppedEarly: the
    // run was stopped before its last step (by SIGTERM, SIGHUP or Ctrl-C),
    // and a run of the same period must not take the state as its start
    // (the header then names the run's period).
    void SetStep(const StateStep& step, bool stoppedEarly);

    // The name a file of the set with the final name path is written to: the
    // aside name while a run is going (between Begin and Commit), else path
    // itself (a part's section written outside of a run).
    std::string WriteName(const std::string& path) const;
    // A state grid or stack whose final name is fullPath, written under
    // WriteName(fullPath); Commit puts it in place.
    void AddFile(const std::string& fullPath);
    // Opens the aside file of the storage content file fullPath for a part's
    // section: a new file (append false) begins with the header and the
    // step, a later section is appended.  False when it cannot be opened
    // (the file keeps the reason).
    bool OpenStorageSection(cOutputFile& file, const std::string& fullPath, bool append);

    // Ends every storage content file with kStorageFileEnd, puts the redo
    // record in place, renames every file of the set into place, the
    // storage content files last, and removes the record.  A file that
    // cannot be written or renamed ends the run (code 18) naming it.
    void Commit(cDiagStream* diag);

    // The path of the redo record for the output files beginning with
    // outputPrefix: kCommitRecordName in the prefix's folder.
    static std::string RecordPath(const std::string& outputPrefix);
    // Completes the commit a run killed while renaming left: every file the
    // record in outputPrefix's folder lists whose aside file is still there
    // is renamed into place, then the record is removed.  Nothing without a
    // record.  Returns the number of files put in place; a failed rename
    // ends the run (code 18) naming it.
    static int CompleteInterruptedCommit(const std::string& outputPrefix, cDiagStream* diag);

private:
    StateStep first, last, stateStep;
    bool stopped = false;
    bool active = false;   // a run is going
    std::string recordPath;
    std::vector<std::string> grids, storageFiles;
};
