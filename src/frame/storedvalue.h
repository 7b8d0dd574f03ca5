#pragma once
// The storage content file as its readers see it: the state an earlier run
// left, read back at the start of a restarted run.  Every section is read
// through one cStoredFile, which reads the values word by word and counts the
// lines as it goes, so that a value that does not fit names the file, the
// line, the section, the key and what was found there:
//   FATAL: error in storage content file state.txt_0, line 31, section
//   [unsatzon_model]: the linear storage QIi is missing, the file ends there
// A file cut short (a full disk, a killed writer) or edited by hand never
// turns into a zero, a NaN or a storage beyond any basin.
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/valuecheck.h"

class cDiagStream;

// Code of a storage content file whose content does not fit the run.
constexpr int32_t kCodeStoredValue = 71;

// The read modes (the soil model's "readgrid") that ask for no stored state
// at all: such a run neither reads a part's section nor writes it.
constexpr int32_t kReadModeWithoutStateA = 2;
constexpr int32_t kReadModeWithoutStateB = 4;
inline bool ReadModeWithoutState(int32_t mode) {
    return mode == kReadModeWithoutStateA || mode == kReadModeWithoutStateB;
}

// Upper bounds of the stored quantities.  The storages are kept as their
// outflow per time step in mm over their area (contents are this times the
// storage constant); 100 m of water in one step lies far beyond any flood or
// melt (the largest rain ever measured is below 2 m a day), while 1e20 mm
// gave 1.7e17 m3/s at an outlet and 1e308 an infinite discharge.
constexpr double kLargestStoredWater = 1e5;
// Tracer concentrations: beyond any unit a tracer is given in (the same bound
// as for the tracers' start concentrations).
constexpr double kLargestStoredConcentration = 1e15;

// What a stored value is, and so the range it must lie in.
enum class StoredKind {
    Value,           // any finite value
    Water,           // the outflow or content of a storage, mm: 0..kLargestStoredWater
    Concentration,   // a tracer concentration: 0..kLargestStoredConcentration
    Share            // a share: 0..1
};
ValueRange RangeOf(StoredKind kind);

class cStoredFile {
  public:
    // Opens path for reading; IsOpen tells whether that worked, and
    // OpenFailure then gives the path with the system's reason.  code is the
    // exit code of a value that fails.
    cStoredFile(cDiagStream* diag, const std::string& path, int32_t code = kCodeStoredValue);
    ~cStoredFile();
    cStoredFile(const cStoredFile&) = delete;
    cStoredFile& operator=(const cStoredFile&) = delete;

    bool IsOpen() const { return file != nullptr; }
    // A part told to continue its saved state (read mode 1) cannot start
    // from its start values when the file is missing: the run would go on
    // with a part's water forgotten.  Ends the run (code 64) when the file
    // could not be opened:
    //   FATAL: in <part>: error opening storage content file <path>: <reason>
    //   (a continued run reads the state the run before it saved there)
    void RequireOpen(const std::string& part) const;
    const std::string& Path() const { return path; }
    const std::string& OpenFailure() const { return openFailure; }

    // Reads lines (in pieces of up to kSectionPiece characters) until one
    // holds name anywhere; the section's values follow that line.  The first
    // search of the file checks it whole first (RefuseBroken).  header is
    // the section as messages name it (e.g. "[unsatzon_model]").  False when
    // the file ends first.
    bool FindSection(const char* name, const char* header);
    // The section of a part's state at the start of a restarted run.  When
    // the file could not be opened, or holds no such section (a file of an
    // earlier version, or of a run without that state), the part starts from
    // its start values and says so:
    //   WARNING: in <part>: error opening storage content file <path>: <reason><startValues>
    //   WARNING: in <part>: <header> not found in storage content file <path><startValues>
    // followed by the entry followUp when it is not empty; false then.
    bool FindPartSection(const char* name, const char* header, const std::string& part,
                         const std::string& startValues, const std::string& followUp = "");

    // The next word, which must be a whole number in the kind's range.  The
    // end of the file, a word the end of the file cuts, a word that is no
    // number and a value outside the range end the run.
    double Number(const std::string& what, StoredKind kind);
    // The same for an integer (decimal digits only).
    int64_t Integer(const std::string& what, const IntegerRange& range = IntegerRange::Int32());
    // Up to count numbers of one value line into values; a word that begins
    // with "(" (the line's annotation) ends them early.  Returns how many
    // were read, so that the caller can report a line with fewer values.
    int32_t Numbers(const std::string& what, StoredKind kind, double* values, int32_t count);
    // Drops the rest of the current line (the annotation of its values).
    void SkipLine();
    // Whether the line of the next value holds text, which tells one kind of
    // record from another; the reading stays where it stands.
    bool NextLineHolds(const std::string& text);
    // Whether the first line from here on that holds marker also holds
    // text, which tells the records of one version of the file from those of
    // another; false when no line holds marker.  The reading stays where it
    // stands.
    bool LaterLineHolds(const std::string& marker, const std::string& text);
    // Whether a further value follows in the section: false when only white
    // space and the end of the file, or the next section, follow (the lines
    // a file of an earlier version does not have).
    bool MoreValues();

    // Where the reading stands, for the messages of the callers' own checks:
    // "storage content file <path>, line <n>, section <header>".
    ValueSource Source() const;
    long Line() const { return line; }

    // Ends the run (with the file's code) for a stored value that does not
    // fit the run's own set-up, e.g. subject "subbasin 2" and comparison
    // "kelsqd is 24 h in control file run.ctl, [unsatzon_model], but 12 h
    // in the storage file":
    //   FATAL: error in storage content file <path>, line <n>, section
    //   <header>, subbasin 2: kelsqd is ...: the saved state belongs to
    //   another set-up
    [[noreturn]] void RefuseOtherSetUp(const std::string& subject,
                                       const std::string& comparison) const;
    // Ends the run (with the file's code) for a record that an earlier
    // version of the program wrote in a layout this one cannot take over:
    //   FATAL: error in storage content file <path>, line <n>, section
    //   <header>, <subject>: <what>: the file was written by an earlier
    //   version of the program; make the start state anew with this version
    [[noreturn]] void RefuseEarlierVersion(const std::string& subject,
                                           const std::string& what) const;

    // Longest piece of a line searched for a section name at once.
    static constexpr size_t kSectionPiece = 1199;

  private:
    // A file of this version begins with the header that names the step of
    // its state and ends with its last line; a file of an earlier version
    // has neither and begins with a section's name.  Ends the run (with the
    // file's code) for a file that is empty, that begins with the header but
    // lacks the last line (it was cut short: the message names the line and
    // the section where it ends), or that begins with neither.  The set the
    // file belongs to is checked first (StateFileSet::BeforeReading), and
    // the step the header names is noted for the check of the start step:
    //   FATAL: error in storage content file <path>: the file is empty ...
    //   FATAL: error in storage content file <path>, line <n>, section
    //   <header>: the file ends there without its last line ...
    void RefuseBroken();
    [[noreturn]] void RefuseFile(const std::string& where, const std::string& fault) const;

    // Skips white space, counting lines; the next word, or the end of the run
    // when the file ends or ends inside the word.
    std::string NextWord(const std::string& what);
    int Get();

    cDiagStream* diag;
    std::string path;
    std::string openFailure;
    int32_t code;
    FILE* file = nullptr;
    std::string section;
    long line = 1;            // line of the next character
    bool lineStarted = false; // a character of the current line was read
    bool checked = false;     // RefuseBroken has seen the file
};
