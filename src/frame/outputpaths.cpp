// The files of one run and the check that no two outputs, and no output and
// input, are one file.
#include "frame/outputpaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/gridhelp.h"

namespace {

// What identifies a file: device and inode when it exists, and always the
// canonical path (of the file, or of its folder followed by its name).  A
// family of files has its folder's canonical path followed by the marked
// name, and the ranges of the name's numbers.
struct FileKey {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string canonical;
    // the canonical folder followed by the name as given (a link not resolved)
    std::string named;
    std::vector<NameField> fields;
};

// Numbers of a marked name: the first number's digits carry kFirstMark, the
// next kFirstMark + 1, and so on round kMarkKinds marks, so that two numbers
// side by side stay apart.
constexpr char kFirstMark = '\x01';
constexpr int kMarkKinds = 8;
bool IsMark(char c) { return c >= kFirstMark && c < kFirstMark + kMarkKinds; }

struct PlannedFile {
    std::string path;
    std::string owner;
    FileKey key;
    bool readBack = false;
    // who may read the file as its own state: the owner or the part it belongs to
    std::string part;
    // the diagnostics stream's own file
    bool streamFile = false;
};

struct PlannedFiles {
    cDiagStream* diag = nullptr;
    bool open = false;
    std::vector<PlannedFile> outputs;
    std::vector<PlannedFile> inputs;
    std::vector<std::function<void()>> waitingWrites;
};

PlannedFiles& Files() {
    static PlannedFiles files;
    return files;
}

// realpath of path, or "" when it cannot be resolved.
std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return "";
    return resolved;
}

FileKey KeyOf(const std::string& given) {
    // "output/" and "output" are one folder
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    FileKey key;
    // The folder's canonical path and the name.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string canonicalFolder = Canonical(folder);
    key.named = canonicalFolder.empty() ? path : canonicalFolder + "/" + name;
    key.canonical = key.named;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        key.exists = true;
        key.device = status.st_dev;
        key.inode = status.st_ino;
        const std::string canonical = Canonical(path);
        if (!canonical.empty()) key.canonical = canonical;
    }
    return key;
}

// A run of marks in a marked name: where a number stands.
struct NumberSpan {
    size_t start;
    size_t length;
};

// The spans of the numbers of a marked name, in order.
std::vector<NumberSpan> NumberSpans(const std::string& name) {
    std::vector<NumberSpan> spans;
    for (size_t i = 0; i < name.size();) {
        if (!IsMark(name[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < name.size() && name[end] == name[i]) ++end;
        spans.push_back({i, end - i});
        i = end;
    }
    return spans;
}

// For every character of a marked name, the number it belongs to (-1: text).
std::vector<int> NumberAt(const std::string& name, const std::vector<NumberSpan>& spans) {
    std::vector<int> at(name.size(), -1);
    for (size_t k = 0; k < spans.size(); ++k)
        for (size_t i = spans[k].start; i < spans[k].start + spans[k].length; ++i)
            at[i] = static_cast<int>(k);
    return at;
}

// One side of two names of equal length.
struct MarkedName {
    const std::string& text;
    const std::vector<NameField>& fields;
    std::vector<NumberSpan> spans;
    std::vector<int> numberAt;
    MarkedName(const std::string& t, const std::vector<NameField>& f)
        : text(t), fields(f), spans(NumberSpans(t)), numberAt(NumberAt(t, spans)) {}
    NameField Field(size_t k) const {
        return k < fields.size() ? fields[k] : NameField{0, LONG_MAX};
    }
};

// Whether the number k of one name can be what the other name holds there:
// digits of text in its range, or a number of the other name in the same
// place whose range meets its own.  A number that lies partly under one of
// the other name's numbers is taken to meet it.
bool NumberMeets(const MarkedName& one, size_t k, const MarkedName& other) {
    const NumberSpan span = one.spans[k];
    bool allText = true;
    for (size_t i = span.start; i < span.start + span.length; ++i) {
        if (other.numberAt[i] >= 0)
            allText = false;
        else if (!std::isdigit(static_cast<unsigned char>(other.text[i])))
            return false;
    }
    const NameField range = one.Field(k);
    if (allText) {
        const std::string digits = other.text.substr(span.start, span.length);
        const long value = std::strtol(digits.c_str(), nullptr, 10);
        return value >= range.first && value <= range.last;
    }
    const int g = other.numberAt[span.start];
    if (g < 0 || other.spans[g].start != span.start || other.spans[g].length != span.length)
        return true;
    const NameField otherRange = other.Field(static_cast<size_t>(g));
    return range.first <= otherRange.last && otherRange.first <= range.last;
}

// Whether one name of each family (or a file's name) can be the same name.
bool NamesMeet(const std::string& a, const std::vector<NameField>& aFields, const std::string& b,
               const std::vector<NameField>& bFields) {
    if (a.size() != b.size()) return false;
    const MarkedName first(a, aFields), second(b, bFields);
    // 1. text against text
    for (size_t i = 0; i < a.size(); ++i)
        if (first.numberAt[i] < 0 && second.numberAt[i] < 0 && a[i] != b[i]) return false;
    // 2. every number against what the other name holds there
    for (size_t k = 0; k < first.spans.size(); ++k)
        if (!NumberMeets(first, k, second)) return false;
    for (size_t k = 0; k < second.spans.size(); ++k)
        if (!NumberMeets(second, k, first)) return false;
    return true;
}

bool SameKey(const FileKey& a, const FileKey& b) {
    const bool aFamily = !a.fields.empty(), bFamily = !b.fields.empty();
    if (!aFamily && !bFamily) {
        if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
        return a.canonical == b.canonical;
    }
    // a family: in one folder, and a name of it can be the other's name
    // (a file's name as given, or of the file a link leads to)
    const auto folderLength = [](const std::string& path) {
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? 0 : slash + 1;
    };
    for (const std::string* aPath : {&a.named, &a.canonical}) {
        for (const std::string* bPath : {&b.named, &b.canonical}) {
            const size_t aFolder = folderLength(*aPath), bFolder = folderLength(*bPath);
            if (aPath->compare(0, aFolder, *bPath, 0, bFolder) != 0) continue;
            if (NamesMeet(aPath->substr(aFolder), a.fields, bPath->substr(bFolder), b.fields))
                return true;
        }
    }
    return false;
}

[[noreturn]] void Refuse(const std::string& text) {
    PlannedFiles& files = Files();
    if (files.diag) *files.diag << "FATAL: " << text << kEndEntry;
    throw static_cast<int>(kCodeControlFile);
}

// The diagnostics file is the file of another owner: the stream gives it up
// untouched, so that the FATAL and what follows reach the console only.
[[noreturn]] void RefuseDiagnosticsFile(const PlannedFile& diagnostics, const std::string& what,
                                        const std::string& owner, const std::string& path,
                                        const std::string& harm) {
    PlannedFiles& files = Files();
    if (files.diag) files.diag->DropHeldFile();
    Refuse("the diagnostics file " + diagnostics.path + " is " + what + ": " + owner + " (" +
           path + "); writing it would " + harm +
           ": name another diagnostics file (-diagfile:<file.xml>)");
}

[[noreturn]] void TwoOutputs(const PlannedFile& first, const std::string& owner,
                             const std::string& path) {
    if (first.streamFile)
        RefuseDiagnosticsFile(first, "an output of the run as well", owner, path,
                              "mix the messages into that output");
    Refuse("two outputs are one file: " + first.owner + " (" + first.path + ") and " + owner +
           " (" + path + "); give one of them another name or folder");
}

[[noreturn]] void DiagnosticsOverInput(const PlannedFile& diagnostics, const PlannedFile& input) {
    RefuseDiagnosticsFile(diagnostics, "one of the run's inputs", input.owner, input.path,
                          "replace that input");
}

[[noreturn]] void OutputOverInput(const std::string& outputOwner, const std::string& outputPath,
                                  const std::string& inputOwner, const std::string& inputPath) {
    Refuse("an output is one of the run's inputs: " + outputOwner + " (" + outputPath +
           ") would be written over " + inputOwner + " (" + inputPath +
           "); give the output another name or folder");
}

// The folder an output is written into must exist and take new files: a
// typo in its name is found now, before the first step, not when the file
// is first due (for sums of the whole period: after the last step).
void CheckOutputFolder(const PlannedFile& output) {
    std::string path = output.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat status {};
    int error = 0;
    if (::stat(folder.c_str(), &status) != 0)
        error = errno;
    else if (!S_ISDIR(status.st_mode))
        error = ENOTDIR;
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        error = errno;
    if (error == 0) return;
    PlannedFiles& files = Files();
    if (files.diag)
        *files.diag << "FATAL: the folder of an output cannot be written: " << output.owner
                    << " (" << output.path << ") goes into the folder " << folder << ": "
                    << std::strerror(error) << "; make the folder or correct the path"
                    << kEndEntry;
    throw static_cast<int>(kFileCreateCode);
}

}  // namespace

void BeginPlannedFiles(cDiagStream* diag) {
    PlannedFiles& files = Files();
    files.diag = diag;
    files.open = true;
    files.outputs.clear();
    files.inputs.clear();
    files.waitingWrites.clear();
}

void MarkReadBack(const std::string& path, const std::string& part) {
    PlannedFiles& files = Files();
    if (!files.open || path.empty()) return;
    const FileKey key = KeyOf(path);
    for (PlannedFile& output : files.outputs)
        if (output.part == part && SameKey(output.key, key)) output.readBack = true;
}

void EndPlannedFiles() {
    PlannedFiles& files = Files();
    // An output over an input is found only now: a part marks the state it
    // reads at the start and writes anew at the end after naming its file.
    if (files.open) {
        for (const PlannedFile& output : files.outputs) {
            if (output.readBack) continue;
            for (const PlannedFile& input : files.inputs)
                // a part that reads and writes its own grid carries its state
                if (output.part != input.owner && SameKey(output.key, input.key)) {
                    if (output.streamFile) DiagnosticsOverInput(output, input);
                    OutputOverInput(output.owner, output.path, input.owner, input.path);
                }
        }
        for (const PlannedFile& output : files.outputs)
            if (!output.streamFile) CheckOutputFolder(output);
    }
    files.open = false;
    files.outputs.clear();
    files.inputs.clear();
    files.outputs.shrink_to_fit();
    files.inputs.shrink_to_fit();
}

bool PlanningFiles() { return Files().open; }

void WriteWhenChecked(std::function<void()> write) {
    PlannedFiles& files = Files();
    if (files.open)
        files.waitingWrites.push_back(std::move(write));
    else
        write();
}

void WriteWaitingFiles() {
    // taken out first: a write that fails throws, and the next run starts
    // with none waiting
    std::vector<std::function<void()>> writes;
    writes.swap(Files().waitingWrites);
    for (std::function<void()>& write : writes) write();
}

namespace {

// The planned output (a file, or a family when its key has fields).
void PlanOutput(PlannedFile planned) {
    PlannedFiles& files = Files();
    if (planned.part.empty()) planned.part = planned.owner;
    for (const PlannedFile& output : files.outputs) {
        if (output.owner == planned.owner) continue;   // named again by its writer
        if (!SameKey(output.key, planned.key)) continue;
        if (planned.streamFile)
            RefuseDiagnosticsFile(planned, "an output of the run as well", output.owner,
                                  output.path, "mix the messages into that output");
        TwoOutputs(output, planned.owner, planned.path);
    }
    files.outputs.push_back(std::move(planned));
}

// The name of a family as the messages show it: every number as "#".
std::string ShownName(const std::string& markedPath) {
    std::string shown = markedPath;
    for (char& c : shown)
        if (IsMark(c)) c = '#';
    return shown;
}

}  // namespace

void PlanOutputFile(const std::string& path, const std::string& owner, bool readBack,
                    const std::string& part) {
    if (!Files().open || path.empty()) return;
    PlanOutput({path, owner, KeyOf(path), readBack, part});
}

void PlanOutputFamily(const std::string& markedPath, const std::vector<NameField>& fields,
                      const std::string& owner, const std::string& part) {
    if (!Files().open || markedPath.empty()) return;
    FileKey key = KeyOf(markedPath);
    key.fields = fields;
    PlanOutput({ShownName(markedPath), owner, key, false, part});
}

std::string FieldMarkedFormat(const char* format) {
    std::string marked;
    int number = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            marked += *p;
            continue;
        }
        // one conversion: flags, width, precision, length, conversion letter
        const char* start = p++;
        while (*p != '\0' && std::strchr("-+ #0", *p)) ++p;
        long width = 0, precision = 0;
        if (*p == '*') {
            ++p;
        } else {
            width = std::strtol(p, const_cast<char**>(&p), 10);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*')
                ++p;
            else
                precision = std::strtol(p, const_cast<char**>(&p), 10);
        }
        while (*p != '\0' && std::strchr("hlLqjzt", *p)) ++p;
        if (*p == '\0') break;
        if (std::strchr("diu", *p)) {
            const long digits = width > precision ? width : precision;
            marked.append(static_cast<size_t>(digits > 0 ? digits : 1),
                          static_cast<char>(kFirstMark + number++ % kMarkKinds));
        } else {
            marked.append(start, static_cast<size_t>(p - start + 1));
        }
    }
    return marked;
}

void NoteInputFile(const std::string& path, const std::string& owner) {
    PlannedFiles& files = Files();
    if (!files.open || path.empty()) return;
    const FileKey key = KeyOf(path);
    for (const PlannedFile& input : files.inputs)
        if (SameKey(input.key, key)) return;   // read again: once is enough
    files.inputs.push_back({path, owner, key, false, owner});
    // the diagnostics file is refused at once: a run that fails later in
    // its set-up writes the file it holds
    for (const PlannedFile& output : files.outputs)
        if (output.streamFile && SameKey(output.key, key))
            DiagnosticsOverInput(output, files.inputs.back());
}

void PlanDiagnosticsFile(const std::string& path) {
    PlannedFiles& files = Files();
    if (!files.open || path.empty()) return;
    PlanOutput({path, "diagnostics file", KeyOf(path), false, "", true});
    const PlannedFile& diagnostics = files.outputs.back();
    for (const PlannedFile& input : files.inputs)
        if (SameKey(diagnostics.key, input.key)) DiagnosticsOverInput(diagnostics, input);
}

bool SameFile(const std::string& first, const std::string& second) {
    return SameKey(KeyOf(first), KeyOf(second));
}
