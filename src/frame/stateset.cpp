// The state set of a run: files written aside and renamed into place once
// the run has ended in order.
#include "frame/stateset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/diagstrm.h"
#include "frame/modobj.h"
#include "frame/outfile.h"

const char kAsideSuffix[] = ".writing";
const char kCommitRecordName[] = "state_set.commit";
const char kStorageFileHeader[] = "[storage_content_file]";
const char kStorageFileEnd[] = "[end_of_storage_content_file]";

namespace {

constexpr char kStepWords[] = " state after the step of ";
constexpr char kRunWords[] = ", where the run from ";
constexpr char kStoppedWords[] = " was stopped";
constexpr char kToWords[] = " to ";
constexpr char kNoStepWords[] = " state of no dated step";
// The first and last line of the redo record; the full paths of the set's
// files stand between them, one a line, in the order they are renamed.
constexpr char kRecordHeader[] = "[state_set_being_put_in_place]";
constexpr char kRecordEnd[] = "[end_of_state_set]";

// Reads "yyyy-mm-dd hh:00" at text; false when it does not stand there.
bool ReadStep(const std::string& text, size_t at, StateStep& step) {
    int y = 0, m = 0, d = 0, h = 0;
    if (at > text.size() ||
        std::sscanf(text.c_str() + at, "%d-%d-%d %d:00", &y, &m, &d, &h) != 4)
        return false;
    step = {y, m, d, h, true};
    return true;
}

// Renames aside to path; a failure ends the run (code 18) naming both.
void PutInPlace(const std::string& aside, const std::string& path, cDiagStream* diag) {
    if (std::rename(aside.c_str(), path.c_str()) == 0) return;
    const int reason = errno;
    *diag << ("FATAL: error writing " + path + ": renaming " + aside + " to it failed: " +
              std::strerror(reason))
                 .c_str()
          << "[end-entry]";
    throw kWriteErrorCode;
}

// Removes the record; a failure ends the run (code 18) naming it.
void RemoveRecord(const std::string& record, cDiagStream* diag) {
    if (std::remove(record.c_str()) == 0) return;
    const int reason = errno;
    *diag << ("FATAL: error writing " + record + ": removing it failed: " +
              std::strerror(reason))
                 .c_str()
          << "[end-entry]";
    throw kWriteErrorCode;
}

// The files a whole record lists; false when there is no record or it lacks
// its first or last line (a record is put in place only whole).
bool ReadRecord(const std::string& record, std::vector<std::string>& files) {
    files.clear();
    std::FILE* f = std::fopen(record.c_str(), "r");
    if (f == nullptr) return false;
    std::vector<std::string> lines;
    std::string line;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    std::fclose(f);
    if (lines.size() < 2 || lines.front() != kRecordHeader || lines.back() != kRecordEnd)
        return false;
    files.assign(lines.begin() + 1, lines.end() - 1);
    return true;
}

}  // namespace

long long StateStep::Key() const {
    return ((static_cast<long long>(year) * 100 + month) * 100 + day) * 100 + hour;
}

std::string StateStep::Text() const {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:00", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour));
    return text;
}

bool StorageHeader::StoppedEarly() const {
    return step.known && runLast.known && step.Key() < runLast.Key();
}

bool ReadStorageHeader(const std::string& line, StorageHeader& header) {
    header = StorageHeader();
    const std::string mark = kStorageFileHeader;
    if (line.compare(0, mark.size(), mark) != 0) return false;
    // the step; after a stopped run its period: "<step>, where the run from
    // <first> to <last> was stopped"
    const size_t step = line.find(kStepWords, mark.size());
    if (step == std::string::npos || !ReadStep(line, step + std::strlen(kStepWords), header.step))
        return true;
    const size_t run = line.find(kRunWords, step);
    const size_t to = run == std::string::npos ? run : line.find(kToWords, run + 1);
    if (run == std::string::npos || to == std::string::npos ||
        !ReadStep(line, run + std::strlen(kRunWords), header.runFirst) ||
        !ReadStep(line, to + std::strlen(kToWords), header.runLast)) {
        header.runFirst = header.runLast = StateStep();
    }
    return true;
}

StateFileSet& StateFileSet::Current() {
    static StateFileSet set;
    return set;
}

void StateFileSet::Begin(const StateStep& firstStep, const StateStep& lastStep,
                         const std::string& outputPrefix) {
    recordPath = RecordPath(outputPrefix);
    first = firstStep;
    last = lastStep;
    stateStep = StateStep();
    stopped = false;
    active = true;
    grids.clear();
    storageFiles.clear();
}

void StateFileSet::SetStep(const StateStep& step, bool stoppedEarly) {
    stateStep = step;
    stopped = stoppedEarly;
}

std::string StateFileSet::WriteName(const std::string& path) const {
    return active ? path + kAsideSuffix : path;
}

void StateFileSet::AddFile(const std::string& fullPath) {
    if (std::find(grids.begin(), grids.end(), fullPath) == grids.end()) grids.push_back(fullPath);
}

bool StateFileSet::OpenStorageSection(cOutputFile& file, const std::string& fullPath,
                                      bool append) {
    const bool known =
        std::find(storageFiles.begin(), storageFiles.end(), fullPath) != storageFiles.end();
    // outside of a run (a part's section written on its own) the file is
    // written as asked, without the lines of a run's set
    if (!active) return file.Open(fullPath, append ? "a" : "w");
    // a part that appends to a file no part created in this run begins it
    // (its sections would otherwise lack the header)
    const bool begins = !append || !known;
    if (!file.Open(WriteName(fullPath), begins ? "w" : "a")) return false;
    if (!known) storageFiles.push_back(fullPath);
    if (begins) {
        file.Put(kStorageFileHeader);
        // a run that ended at its end writes the step alone, so that legs
        // and the run at once write the same file
        if (!stateStep.known)
            file.Print("%s\n", kNoStepWords);
        else if (stopped && first.known && last.known)
            file.Print("%s%s%s%s%s%s%s\n", kStepWords, stateStep.Text().c_str(), kRunWords,
                       first.Text().c_str(), kToWords, last.Text().c_str(), kStoppedWords);
        else
            file.Print("%s%s\n", kStepWords, stateStep.Text().c_str());
    }
    return true;
}

void StateFileSet::Commit(cDiagStream* diag) {
    // 1. every storage content file ends with its last line
    for (const std::string& path : storageFiles) {
        cOutputFile file;
        if (!file.Open(WriteName(path), "a")) file.Fail(diag);
        file.Print("%s\n", kStorageFileEnd);
        file.CloseOrFail(diag);
    }
    std::vector<std::string> files = grids;
    files.insert(files.end(), storageFiles.begin(), storageFiles.end());
    if (active && !files.empty()) {
        // 2. the redo record, written aside and put in place whole: from
        //    now on the new set is decided, whenever the run is killed
        const std::string aside = recordPath + kAsideSuffix;
        cOutputFile record;
        if (!record.Open(aside, "w")) record.Fail(diag);
        record.Print("%s\n", kRecordHeader);
        for (const std::string& path : files) record.Print("%s\n", path.c_str());
        record.Print("%s\n", kRecordEnd);
        record.CloseOrFail(diag);
        PutInPlace(aside, recordPath, diag);
        // 3. the grids and stacks, then the storage content files, into
        //    place, and the record removed
        for (const std::string& path : files) PutInPlace(WriteName(path), path, diag);
        RemoveRecord(recordPath, diag);
    }
    grids.clear();
    storageFiles.clear();
    active = false;
}

std::string StateFileSet::RecordPath(const std::string& outputPrefix) {
    // the folder part of the prefix ("out/" of "out/run1_"; none: the
    // working directory)
    const size_t slash = outputPrefix.rfind('/');
    return (slash == std::string::npos ? std::string() : outputPrefix.substr(0, slash + 1)) +
           kCommitRecordName;
}

int StateFileSet::CompleteInterruptedCommit(const std::string& outputPrefix, cDiagStream* diag) {
    const std::string record = RecordPath(outputPrefix);
    std::vector<std::string> files;
    if (!ReadRecord(record, files)) return 0;
    // the files renamed before the kill are in place already; the others
    // still wait under their aside names
    int completed = 0;
    for (const std::string& path : files) {
        const std::string aside = path + kAsideSuffix;
        if (std::FILE* f = std::fopen(aside.c_str(), "r")) {
            std::fclose(f);
            PutInPlace(aside, path, diag);
            ++completed;
        }
    }
    RemoveRecord(record, diag);
    return completed;
}
