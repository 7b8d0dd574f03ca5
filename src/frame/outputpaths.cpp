// The files of one run and the check that no two outputs, and no output and
// input, are one file.
#include "frame/outputpaths.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/exitcodes.h"

namespace {

// What identifies a file: device and inode when it exists, and always the
// canonical path (of the file, or of its folder followed by its name).
struct FileKey {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string canonical;
};

struct PlannedFile {
    std::string path;
    std::string owner;
    FileKey key;
    bool readBack = false;
    // who may read the file as its own state: the owner or the part it belongs to
    std::string part;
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
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        key.exists = true;
        key.device = status.st_dev;
        key.inode = status.st_ino;
        key.canonical = Canonical(path);
        if (!key.canonical.empty()) return key;
    }
    // A file still to be made: its folder's canonical path and its name.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string canonicalFolder = Canonical(folder);
    key.canonical = canonicalFolder.empty() ? path : canonicalFolder + "/" + name;
    return key;
}

bool SameKey(const FileKey& a, const FileKey& b) {
    if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
    return a.canonical == b.canonical;
}

[[noreturn]] void Refuse(const std::string& text) {
    PlannedFiles& files = Files();
    if (files.diag) *files.diag << "FATAL: " << text << kEndEntry;
    throw static_cast<int>(kCodeControlFile);
}

[[noreturn]] void TwoOutputs(const PlannedFile& first, const std::string& owner,
                             const std::string& path) {
    Refuse("two outputs are one file: " + first.owner + " (" + first.path + ") and " + owner +
           " (" + path + "); give one of them another name or folder");
}

[[noreturn]] void OutputOverInput(const std::string& outputOwner, const std::string& outputPath,
                                  const std::string& inputOwner, const std::string& inputPath) {
    Refuse("an output is one of the run's inputs: " + outputOwner + " (" + outputPath +
           ") would be written over " + inputOwner + " (" + inputPath +
           "); give the output another name or folder");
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

void MarkReadBack(const std::string& path) {
    PlannedFiles& files = Files();
    if (!files.open || path.empty()) return;
    const FileKey key = KeyOf(path);
    for (PlannedFile& output : files.outputs)
        if (SameKey(output.key, key)) output.readBack = true;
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
                if (output.part != input.owner && SameKey(output.key, input.key))
                    OutputOverInput(output.owner, output.path, input.owner, input.path);
        }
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

void PlanOutputFile(const std::string& path, const std::string& owner, bool readBack,
                    const std::string& part) {
    PlannedFiles& files = Files();
    if (!files.open || path.empty()) return;
    const FileKey key = KeyOf(path);
    for (const PlannedFile& output : files.outputs) {
        if (!SameKey(output.key, key)) continue;
        if (output.owner == owner) return;   // named again by its writer
        TwoOutputs(output, owner, path);
    }
    files.outputs.push_back({path, owner, key, readBack, part.empty() ? owner : part});
}

void NoteInputFile(const std::string& path, const std::string& owner) {
    PlannedFiles& files = Files();
    if (!files.open || path.empty()) return;
    const FileKey key = KeyOf(path);
    for (const PlannedFile& input : files.inputs)
        if (SameKey(input.key, key)) return;   // read again: once is enough
    files.inputs.push_back({path, owner, key, false, owner});
}

bool SameFile(const std::string& first, const std::string& second) {
    return SameKey(KeyOf(first), KeyOf(second));
}
