#pragma once
// The state a continued run reads, written as one set: a manifest written
// last (a shadow-file commit whose commit point is one atomic rename of the
// set's description).
//
// A run that ends in order (at its end, after SIGTERM, SIGHUP and the like,
// or by the Ctrl-C choice 1) leaves the files a later run reads back as its
// start state: the state grids and stacks and the storage content files, the
// members of the set.  The commit:
//   1. every member is written under its name with kAsideSuffix, beside it,
//      and flushed to the disk (fsync);
//   2. the description (kSetDescriptionName) is written aside and flushed:
//      the step the state belongs to, the run's period and every member with
//      its size and checksum;
//   3. every member is renamed into place;
//   4. the description is renamed into place (the commit point) and the
//      folder flushed.
// A run reads the description first, before any member (BeforeReading):
// a member missing, of another size or checksum, or a commit left half done
// (the description aside and a member renamed) is refused with
// kCodeStateSet naming the file; a commit killed before its first rename
// left the start set whole, and a commit past its commit point the whole end
// set.  The set's step must be the step right before the run's first step
// (CheckStartStep), unless the run takes a state of another step on purpose
// (a spin-up, AllowAnyStartStep).
//
// Every storage content file begins with kStorageFileHeader, which names the
// step its state belongs to, and ends with kStorageFileEnd, so that a file
// cut short is told from a whole one, and a set of an earlier version (no
// description) still names its step.  A file of a still earlier version has
// neither line.
#include <cstdint>
#include <string>
#include <vector>

class cDiagStream;
class cOutputFile;

// The temporary name of a file of the set: the file's name with this suffix.
extern const char kAsideSuffix[];
// The description of a set, after the output prefix of the run that wrote it
// (its folder, or the folder and the first part of every output name).
extern const char kSetDescriptionName[];
// The first word of a storage content file of this version; the step of its
// state follows: "[storage_content_file] state after the step of
// 2020-06-06 24:00"; after a run that was stopped early also its period:
// "... state after the step of 2020-06-05 12:00, where the run from
// 2020-06-04 01:00 to 2020-06-06 24:00 was stopped"; for a run that made no
// dated step "... state of no dated step".
extern const char kStorageFileHeader[];
// The last line of a whole storage content file of this version.
extern const char kStorageFileEnd[];
// The command-line option that takes a start state of another step than the
// one before the run's first step on purpose (a spin-up).
extern const char kSpinUpStateOption[];
// Code of a start state that is not the set this run must start from.
constexpr int32_t kCodeStateSet = 71;

// A step of the model: its date and hour, or none.
struct StateStep {
    int32_t year = 0, month = 0, day = 0, hour = 0;
    bool known = false;

    // yyyymmddhh, to compare steps
    long long Key() const;
    // "2020-06-05 24:00"
    std::string Text() const;
    // Hours since 1.1.1970 0 h, to compare steps of any hour count.
    int64_t Hours() const;
    // The step hours before this one; the turn of a day is hour 24 of the
    // day before.
    StateStep HoursBefore(int64_t hours) const;
};

// The header of a storage content file of this version: the step its state
// belongs to and, when the run that wrote it was stopped early, that run's
// period (else not known).
struct StorageHeader {
    StateStep step, runFirst, runLast;
};
// Whether line (the first line of a storage content file) is the header of
// this version; header then holds what it names.
bool ReadStorageHeader(const std::string& line, StorageHeader& header);

// FNV-1a, 64 bits, of a file's bytes: the checksum of a member.
uint64_t MemberChecksum(const std::string& bytes);

// The set of the run now going: the files written aside and the step their
// state belongs to; and the set it starts from.  One per process; each run
// begins it anew.
class StateFileSet {
public:
    static StateFileSet& Current();

    // A new run, whose first and last step are first and last, whose output
    // files begin with outputPrefix ("out/", "out/run1_") and whose start
    // state is read from names beginning with statePrefix: no file written
    // or read yet.  The run's step length is told later (CheckStartStep).
    void Begin(const StateStep& first, const StateStep& last, const std::string& outputPrefix,
               const std::string& statePrefix);
    const StateStep& FirstStep() const { return first; }
    const StateStep& LastStep() const { return last; }
    // The step the state written from now on belongs to.  A step before the
    // last of the period is a stopped run's (SIGTERM, Ctrl-C, data ending
    // early): the header and the description then name the period as
    // stopped.
    void SetStep(const StateStep& step);

    // A start state of another step than the one before the run's first is
    // taken, with a WARNING naming both (a spin-up).  Kept over runs.
    void AllowAnyStartStep(bool allow) { anyStartStep = allow; }

    // --- reading the start set ---

    // Called before path is read by a part: when path is a member of the set
    // described in the start state's folder, the description is read and
    // every member checked first, once a run.  A missing member, one of
    // another size or checksum, or a commit left half done ends the run
    // (kCodeStateSet) naming the file.
    void BeforeReading(const std::string& path, cDiagStream* diag);
    // The step named by the first line of a storage content file read at
    // path, for a set without a description (an earlier version's): checked
    // by CheckStartStep as a description's would be.
    void NoteHeaderStep(const StateStep& step, const std::string& path);
    // Once every part has read its start state: the step the state belongs
    // to must be the step right before the run's first, stepMinutes before
    // it (0: the step is not known and nothing is compared).  Otherwise the
    // run ends (kCodeStateSet) naming both steps and the fix, or, when a
    // spin-up is allowed, says so in a WARNING.
    void CheckStartStep(int32_t stepMinutes, cDiagStream* diag);

    // --- writing the end set ---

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

    // Ends every storage content file with kStorageFileEnd and commits the
    // set (steps 1 to 4 above).  A file that cannot be written, flushed or
    // renamed ends the run (code 18) naming it.
    void Commit(cDiagStream* diag);

    // The description of the set whose files begin with prefix.
    static std::string DescriptionPath(const std::string& prefix);

    // The rename the commit puts its files in place with (std::rename); a
    // test gives one that fails at a chosen call, which leaves the files as a
    // kill at that moment does.
    using RenameCall = int (*)(const char* from, const char* to);
    static RenameCall renameCall;

private:
    // The members a description at path lists; false when there is none or
    // it is not whole.
    struct Member {
        std::string name;   // after the prefix, or a full path
        uint64_t size = 0;
        uint64_t checksum = 0;
    };
    struct Description {
        StateStep step, runFirst, runLast;
        bool stopped = false;
        std::vector<Member> members;
    };
    static bool ReadDescription(const std::string& path, Description& description);
    std::string MemberPath(const std::string& name) const;
    bool IsMember(const Description& description, const std::string& path) const;
    // Ends the run (kCodeStateSet) when path is a file of a set an earlier
    // version left half put in place (its redo record still beside it).
    void RefuseEarlierHalfDoneSet(const std::string& path, cDiagStream* diag) const;
    [[noreturn]] void Refuse(const std::string& file, const std::string& fault,
                             cDiagStream* diag) const;

    StateStep first, last, stateStep;
    bool stopped = false;
    bool active = false;   // a run is going
    bool anyStartStep = false;
    std::string outputPrefix, statePrefix;
    std::vector<std::string> grids, storageFiles;
    // the start set
    bool startChecked = false;    // its description was read and checked
    StateStep startStep;          // the step the start state belongs to
    std::string startStepSource;  // the file that names it
};
