#include "frame/storedvalue.h"

#include <cctype>
#include <cstring>

#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/inputfile.h"
#include "frame/stateset.h"

ValueRange RangeOf(StoredKind kind) {
    switch (kind) {
        case StoredKind::Water:
            return ValueRange::Between(0.0, kLargestStoredWater);
        case StoredKind::Concentration:
            return ValueRange::Between(0.0, kLargestStoredConcentration);
        case StoredKind::Share:
            return ValueRange::Share();
        case StoredKind::Value:
            break;
    }
    return ValueRange::Finite();
}

cStoredFile::cStoredFile(cDiagStream* diag_, const std::string& path_, int32_t code_)
    : diag(diag_), path(path_), code(code_) {
    file = OpenInputFile(path.c_str(), "rt", openFailure);
}

cStoredFile::~cStoredFile() {
    if (file) std::fclose(file);
}

int cStoredFile::Get() {
    const int c = std::getc(file);
    if (c == '\n') {
        ++line;
        lineStarted = false;
    } else if (c != EOF) {
        lineStarted = true;
    }
    return c;
}

namespace {

// The text without the white space around it.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A line that names a section (the header of a file of this version names
// none).
bool IsSectionLine(const std::string& line) {
    return !line.empty() && line[0] == '[' && line.rfind(kStorageFileHeader, 0) != 0;
}

const char kStoppedWhileWriting[] =
    "a run stopped while writing it, or a full disk, leaves it so; its state is lost with it: "
    "start from the files of the run before, or make the start state anew";

}  // namespace

void cStoredFile::RefuseFile(const std::string& where, const std::string& fault) const {
    *diag << ("FATAL: error in storage content file " + path + where + ": " + fault).c_str()
          << "[end-entry]";
    throw code;
}

void cStoredFile::RefuseBroken() {
    checked = true;
    // 0. the set the file belongs to is checked before the file is read
    StateFileSet::Current().BeforeReading(path, diag);
    // 1. the first and the last line that hold text, and the last section's
    //    name (a line that begins with "[") before the last line
    std::string first, last, lastSection, current;
    long lastLine = 0, lineNumber = 1;
    bool firstEnded = false;
    for (int c = std::getc(file);; c = std::getc(file)) {
        if (c != EOF && c != '\n') {
            if (current.size() < kSectionPiece) current.push_back(static_cast<char>(c));
            continue;
        }
        const std::string text = Trimmed(current);
        if (!text.empty()) {
            if (first.empty()) {
                first = text;
                firstEnded = c == '\n';
            }
            if (IsSectionLine(last)) lastSection = last;
            last = text;
            lastLine = lineNumber;
        }
        if (c == EOF) break;
        current.clear();
        ++lineNumber;
    }
    std::clearerr(file);
    std::rewind(file);
    // 2. nothing in it
    if (first.empty())
        RefuseFile("", std::string("the file is empty (") + kStoppedWhileWriting + ")");
    // 3. a file of this version: whole
    StorageHeader header;
    if (ReadStorageHeader(first, header)) {
        if (last != kStorageFileEnd) {
            if (IsSectionLine(last)) lastSection = last;
            RefuseFile(", line " + std::to_string(lastLine) +
                           (lastSection.empty() ? "" : ", section " + lastSection),
                       std::string("the file ends there without its last line \"") +
                           kStorageFileEnd + "\": it was cut short (" + kStoppedWhileWriting +
                           ")");
        }
        // the step it names is compared with the run's first step once
        // every part has read its state
        StateFileSet::Current().NoteHeaderStep(header.step, path);
        return;
    }
    // 4. a file of an earlier version begins with a section's whole name (an
    //    editor may have put a byte-order mark before it)
    first.erase(0, ByteOrderMarkLength(first.data(), first.size()));
    if (first.empty() || first[0] != '[' || first.back() != ']' || !firstEnded)
        RefuseFile(", line 1", "the file begins with \"" + first.substr(0, kMaxShownWord) +
                                   "\", which is neither the header of this version's files "
                                   "nor the name of a section: it was cut short (" +
                                   kStoppedWhileWriting + "), or it is no storage content file");
}

bool cStoredFile::FindSection(const char* name, const char* header) {
    if (!checked && file) RefuseBroken();
    section = header;
    std::string piece;
    for (int c = Get(); c != EOF; c = Get()) {
        if (c != '\n') piece.push_back(static_cast<char>(c));
        if (c != '\n' && piece.size() < kSectionPiece) continue;
        if (piece.find(name) != std::string::npos) {
            // the values begin on the next line
            if (c != '\n') SkipLine();
            return true;
        }
        piece.clear();
    }
    return piece.find(name) != std::string::npos;
}

void cStoredFile::RequireOpen(const std::string& part) const {
    if (IsOpen()) return;
    *diag << ("FATAL: in " + part + ": error opening storage content file " + openFailure +
              " (a continued run reads the state the run before it saved there)")
          << kEndEntry;
    throw kCodeStorageOpen;
}

bool cStoredFile::FindPartSection(const char* name, const char* header, const std::string& part,
                                  const std::string& startValues, const std::string& followUp) {
    const std::string warning = "WARNING: in " + part + ": ";
    if (!IsOpen())
        *diag << (warning + "error opening storage content file " + openFailure + startValues)
              << kEndEntry;
    else if (!FindSection(name, header))
        *diag << (warning + header + " not found in storage content file " + path + startValues)
              << kEndEntry;
    else
        return true;
    if (!followUp.empty()) *diag << followUp << kEndEntry;
    return false;
}

void cStoredFile::SkipLine() {
    int c = Get();
    while (c != EOF && c != '\n') c = Get();
}

bool cStoredFile::NextLineHolds(const std::string& text) {
    const long at = std::ftell(file);
    if (at < 0) return false;
    // the line of the next value: white space and line ends before it skipped
    int c = std::getc(file);
    while (c != EOF && std::isspace(c)) c = std::getc(file);
    std::string next;
    for (; c != EOF && c != '\n'; c = std::getc(file)) next.push_back(static_cast<char>(c));
    std::clearerr(file);
    std::fseek(file, at, SEEK_SET);
    return next.find(text) != std::string::npos;
}

bool cStoredFile::LaterLineHolds(const std::string& marker, const std::string& text) {
    const long at = std::ftell(file);
    if (at < 0) return false;
    bool holds = false;
    std::string next;
    for (int c = std::getc(file);; c = std::getc(file)) {
        if (c != EOF && c != '\n') {
            next.push_back(static_cast<char>(c));
            continue;
        }
        if (next.find(marker) != std::string::npos) {
            holds = next.find(text) != std::string::npos;
            break;
        }
        if (c == EOF) break;
        next.clear();
    }
    std::clearerr(file);
    std::fseek(file, at, SEEK_SET);
    return holds;
}

bool cStoredFile::MoreValues() {
    int c = Get();
    while (c != EOF && std::isspace(c)) c = Get();
    if (c == EOF) return false;
    std::ungetc(c, file);
    return c != '[';
}

ValueSource cStoredFile::Source() const {
    return {"storage content file " + path + ", line " + std::to_string(line) + ", section " +
                section,
            code};
}

void cStoredFile::RefuseOtherSetUp(const std::string& subject,
                                   const std::string& comparison) const {
    *diag << ("FATAL: error in " + Source().where + (subject.empty() ? "" : ", ") + subject +
              ": " + comparison + ": the saved state belongs to another set-up")
                 .c_str()
          << "[end-entry]";
    throw code;
}

void cStoredFile::RefuseEarlierVersion(const std::string& subject,
                                       const std::string& what) const {
    *diag << ("FATAL: error in " + Source().where + (subject.empty() ? "" : ", ") + subject +
              ": " + what +
              ": the file was written by an earlier version of the program; make the start "
              "state anew with this version")
                 .c_str()
          << "[end-entry]";
    throw code;
}

std::string cStoredFile::NextWord(const std::string& what) {
    // 1. white space, counted
    int c = Get();
    while (c != EOF && std::isspace(c)) c = Get();
    if (c == EOF) {
        // the last line of the file: the one the reading stands on, or the
        // one before when the file ends with its line break
        ValueSource source = Source();
        if (!lineStarted && line > 1)
            source.where = "storage content file " + path + ", line " + std::to_string(line - 1) +
                           ", section " + section;
        RefuseValue(diag, source, what, "missing", "the file ends there");
    }
    std::ungetc(c, file);
    // 2. the word; a word that runs into the end of the file may be the
    // first digits of a longer number (every value is followed by its
    // annotation or a line break)
    std::string word;
    ScanFileWord(file, word);
    // 3. the snow section writes its annotation right behind the value
    // ("1.500000(TG code and ...)"): the word ends where an annotation begins
    const size_t annotation = word.find('(');
    if (annotation != std::string::npos && annotation > 0 && word.size() < kMaxNumberWord) {
        const long end = std::ftell(file);
        if (end >= 0 &&
            std::fseek(file, end - static_cast<long>(word.size() - annotation), SEEK_SET) == 0) {
            word.resize(annotation);
            return word;
        }
    }
    if (std::feof(file))
        RefuseValue(diag, Source(), what, QuotedWord(word),
                    "and the file ends there: the number may be cut short");
    return word;
}

double cStoredFile::Number(const std::string& what, StoredKind kind) {
    const std::string word = NextWord(what);
    return CheckedNumberOfWord(diag, Source(), what, word, RangeOf(kind));
}

int64_t cStoredFile::Integer(const std::string& what, const IntegerRange& range) {
    const std::string word = NextWord(what);
    return IntegerOfWord(diag, Source(), what, word, range);
}

int32_t cStoredFile::Numbers(const std::string& what, StoredKind kind, double* values,
                             int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const std::string word = NextWord(what);
        if (word[0] == '(') return k;
        values[k] = CheckedNumberOfWord(diag, Source(), what, word, RangeOf(kind));
    }
    return count;
}
