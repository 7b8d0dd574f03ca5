// The state set of a run: a manifest written last.  The members are written
// aside and flushed, the description written aside and flushed, the members
// renamed into place and the description renamed last: that rename is the
// commit point.  A run reads the description before any member.
#include "frame/stateset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frame/calendar.h"
#include "frame/diagstrm.h"
#include "frame/modobj.h"
#include "frame/outfile.h"

const char kAsideSuffix[] = ".writing";
const char kSetDescriptionName[] = "flumo_state_set.txt";
const char kStorageFileHeader[] = "[storage_content_file]";
const char kStorageFileEnd[] = "[end_of_storage_content_file]";
const char kSpinUpStateOption[] = "-spinupstate";

namespace {

constexpr char kStepWords[] = " state after the step of ";
constexpr char kRunWords[] = ", where the run from ";
constexpr char kStoppedWords[] = " was stopped";
constexpr char kToWords[] = " to ";
constexpr char kNoStepWords[] = " state of no dated step";
// The lines of a description: its first line names the step, then the run's
// period and how it ended, then one line a member (size in bytes, checksum
// in hexadecimal, name), then the last line.
constexpr char kDescriptionHeader[] = "[state_set]";
constexpr char kPeriodWord[] = "period ";
constexpr char kEndedWord[] = " ended";
constexpr char kStoppedWord[] = " stopped";
constexpr char kMemberWord[] = "member ";
constexpr char kDescriptionEnd[] = "[end_of_state_set]";
// The redo record an earlier version put beside its set while renaming it
// into place, and its first line; the paths of its files follow it.
constexpr char kEarlierRecordName[] = "state_set.commit";
constexpr char kEarlierRecordHeader[] = "[state_set_being_put_in_place]";
constexpr uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;
constexpr size_t kReadPiece = 1 << 16;
constexpr int kMinutesPerHour = 60;

// Reads "yyyy-mm-dd hh:00" at text; false when it does not stand there.
bool ReadStep(const std::string& text, size_t at, StateStep& step) {
    int y = 0, m = 0, d = 0, h = 0;
    if (at > text.size() ||
        std::sscanf(text.c_str() + at, "%d-%d-%d %d:00", &y, &m, &d, &h) != 4)
        return false;
    step = {y, m, d, h, true};
    return true;
}

// "FATAL: error writing <path>: <what> failed: <reason>" and code 18.
[[noreturn]] void FailWriting(const std::string& path, const std::string& what, int reason,
                              cDiagStream* diag) {
    *diag << ("FATAL: error writing " + path + ": " + what + " failed: " + std::strerror(reason))
                 .c_str()
          << "[end-entry]";
    throw kWriteErrorCode;
}

// Size and checksum of the file at path, read through; with flush, the
// file is also flushed to the disk.  False (errno kept) when it cannot be
// opened, read or flushed.
bool SizeAndChecksum(const std::string& path, bool flush, uint64_t& size, uint64_t& checksum) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<unsigned char> piece(kReadPiece);
    uint64_t hash = kFnvOffset, bytes = 0;
    for (;;) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int reason = errno;
            ::close(fd);
            errno = reason;
            return false;
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got; i++) hash = (hash ^ piece[i]) * kFnvPrime;
        bytes += static_cast<uint64_t>(got);
    }
    if (flush && ::fsync(fd) != 0) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return false;
    }
    ::close(fd);
    size = bytes;
    checksum = hash;
    return true;
}

// Writes text to path, flushed to the disk; a failure ends the run (18).
void WriteFlushed(const std::string& path, const std::string& text, cDiagStream* diag) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) FailWriting(path, "opening it", errno, diag);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            const int reason = put < 0 ? errno : ENOSPC;
            ::close(fd);
            FailWriting(path, "writing it", reason, diag);
        }
        done += static_cast<size_t>(put);
    }
    if (::fsync(fd) != 0) {
        const int reason = errno;
        ::close(fd);
        FailWriting(path, "flushing it to the disk", reason, diag);
    }
    if (::close(fd) != 0) FailWriting(path, "closing it", errno, diag);
}

// Renames aside to path; a failure ends the run (code 18) naming both.
void PutInPlace(const std::string& aside, const std::string& path, cDiagStream* diag) {
    if (StateFileSet::renameCall(aside.c_str(), path.c_str()) == 0) return;
    FailWriting(path, "renaming " + aside + " to it", errno, diag);
}

// The folder of path ("." for a name without one).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes a folder's entries (the renames in it) to the disk.
void FlushFolder(const std::string& folder, cDiagStream* diag) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailWriting(folder, "opening the folder to flush it", errno, diag);
    if (::fsync(fd) != 0) {
        const int reason = errno;
        ::close(fd);
        FailWriting(folder, "flushing the folder to the disk", reason, diag);
    }
    ::close(fd);
}

bool FileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The lines of a file; false when it cannot be opened.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    std::string line;
    bool ended = true;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
        ended = c == '\n';
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!ended) lines.push_back(line);
    std::fclose(f);
    return true;
}

std::string StepText(const StateStep& step) {
    return step.known ? step.Text() : std::string("no dated step");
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

int64_t StateStep::Hours() const { return HoursSinceEpoch({year, month, day, hour}); }

StateStep StateStep::HoursBefore(int64_t hours) const {
    const CalendarDate date = DateAfterHours({year, month, day, hour}, -hours, true);
    return {static_cast<int32_t>(date.year), static_cast<int32_t>(date.month),
            static_cast<int32_t>(date.day), static_cast<int32_t>(date.hour), known};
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

uint64_t MemberChecksum(const std::string& bytes) {
    uint64_t hash = kFnvOffset;
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
    return hash;
}

StateFileSet::RenameCall StateFileSet::renameCall = std::rename;

StateFileSet& StateFileSet::Current() {
    static StateFileSet set;
    return set;
}

void StateFileSet::Begin(const StateStep& firstStep, const StateStep& lastStep,
                         const std::string& outputPrefixValue,
                         const std::string& statePrefixValue) {
    first = firstStep;
    last = lastStep;
    outputPrefix = outputPrefixValue;
    statePrefix = statePrefixValue;
    stateStep = StateStep();
    stopped = false;
    active = true;
    grids.clear();
    storageFiles.clear();
    startChecked = false;
    startStep = StateStep();
    startStepSource.clear();
}

void StateFileSet::SetStep(const StateStep& step) {
    stateStep = step;
    stopped = step.known && last.known && step.Hours() < last.Hours();
}

std::string StateFileSet::DescriptionPath(const std::string& prefix) {
    return prefix + kSetDescriptionName;
}

// ---------------------------------------------------------------------------
// reading the start set
// ---------------------------------------------------------------------------

bool StateFileSet::ReadDescription(const std::string& path, Description& description) {
    description = Description();
    std::vector<std::string> lines;
    if (!ReadLines(path, lines) || lines.size() < 3 || lines.back() != kDescriptionEnd)
        return false;
    const std::string& head = lines[0];
    if (head.rfind(kDescriptionHeader, 0) != 0) return false;
    const size_t step = head.find(kStepWords);
    if (step != std::string::npos)
        ReadStep(head, step + std::strlen(kStepWords), description.step);
    const std::string& period = lines[1];
    if (period.rfind(kPeriodWord, 0) == 0) {
        const size_t to = period.find(kToWords);
        ReadStep(period, std::strlen(kPeriodWord), description.runFirst);
        if (to != std::string::npos)
            ReadStep(period, to + std::strlen(kToWords), description.runLast);
        description.stopped = period.find(kStoppedWord) != std::string::npos;
    }
    for (size_t i = 2; i + 1 < lines.size(); i++) {
        Member member;
        unsigned long long size = 0, checksum = 0;
        int used = 0;
        if (lines[i].rfind(kMemberWord, 0) != 0 ||
            std::sscanf(lines[i].c_str() + std::strlen(kMemberWord), "%llu %llx %n", &size,
                        &checksum, &used) != 2)
            return false;
        member.size = size;
        member.checksum = checksum;
        member.name = lines[i].substr(std::strlen(kMemberWord) + static_cast<size_t>(used));
        if (member.name.empty()) return false;
        description.members.push_back(member);
    }
    return true;
}

std::string StateFileSet::MemberPath(const std::string& name) const {
    return !name.empty() && name[0] == '/' ? name : statePrefix + name;
}

bool StateFileSet::IsMember(const Description& description, const std::string& path) const {
    struct stat read;
    const bool readKnown = ::stat(path.c_str(), &read) == 0;
    for (const Member& member : description.members) {
        const std::string memberPath = MemberPath(member.name);
        if (memberPath == path) return true;
        struct stat info;
        if (readKnown && ::stat(memberPath.c_str(), &info) == 0 && info.st_dev == read.st_dev &&
            info.st_ino == read.st_ino)
            return true;
    }
    return false;
}

void StateFileSet::Refuse(const std::string& file, const std::string& fault,
                          cDiagStream* diag) const {
    *diag << ("FATAL: error in " + file + ": " + fault).c_str() << "[end-entry]";
    throw static_cast<int>(kCodeStateSet);
}

void StateFileSet::RefuseEarlierHalfDoneSet(const std::string& path, cDiagStream* diag) const {
    // the record stands in the folder of the set's files
    const std::string record = FolderOf(statePrefix + "x") + "/" + kEarlierRecordName;
    std::vector<std::string> lines;
    if (!ReadLines(record, lines) || lines.empty() || lines.front() != kEarlierRecordHeader) return;
    struct stat read;
    if (::stat(path.c_str(), &read) != 0) return;
    for (size_t i = 1; i < lines.size(); i++) {
        struct stat listed;
        if (::stat(lines[i].c_str(), &listed) != 0 || listed.st_dev != read.st_dev ||
            listed.st_ino != read.st_ino)
            continue;
        Refuse("state set " + record,
               "an earlier version of the program ended while it put this set in place, so "
               "its files are half old and half new; put back the start state this run starts "
               "from and remove " + record + ", or make the start state anew with this version",
               diag);
    }
}

void StateFileSet::BeforeReading(const std::string& path, cDiagStream* diag) {
    if (!active || startChecked) return;
    RefuseEarlierHalfDoneSet(path, diag);
    const std::string described = DescriptionPath(statePrefix);
    Description current, pending;
    const bool hasCurrent = ReadDescription(described, current);
    const bool hasPending = ReadDescription(described + kAsideSuffix, pending);
    if (!(hasCurrent && IsMember(current, path)) && !(hasPending && IsMember(pending, path)))
        return;
    startChecked = true;

    // 1. a commit left half done: its description still aside, and a member
    //    renamed into place (its aside file gone); before the first rename
    //    the start set is whole and the aside files are a killed run's
    //    leftovers
    if (hasPending) {
        size_t renamed = 0;
        for (const Member& member : pending.members)
            if (!FileExists(MemberPath(member.name) + kAsideSuffix)) ++renamed;
        if (renamed > 0)
            Refuse("state set " + described + kAsideSuffix,
                   "a run ended while it put its state of the step of " + StepText(pending.step) +
                       " in place: " + std::to_string(renamed) + " of its " +
                       std::to_string(pending.members.size()) +
                       " files are in place, the others still wait under their names with \"" +
                       kAsideSuffix + "\", so the start state is half old and half new; put "
                       "back the start state this run starts from and remove " + described +
                       kAsideSuffix + ", or, to go on from the step of " +
                       StepText(pending.step) + ", rename every file it lists that still has \"" +
                       kAsideSuffix + "\" to its name and then " + described + kAsideSuffix +
                       " to " + described,
                   diag);
    }
    if (!hasCurrent) return;

    // 2. every member as the description names it
    const std::string source = "state set " + described;
    for (const Member& member : current.members) {
        const std::string memberPath = MemberPath(member.name);
        uint64_t size = 0, checksum = 0;
        const std::string fix =
            ": the set's files were changed or mixed with others after the run that ended with "
            "the step of " + StepText(current.step) + " wrote them; put back the whole set, or "
            "make the start state anew";
        if (!SizeAndChecksum(memberPath, false, size, checksum))
            Refuse(source, memberPath + " cannot be read (" + std::strerror(errno) + ")" + fix,
                   diag);
        if (size != member.size)
            Refuse(source, memberPath + " holds " + std::to_string(size) +
                               " bytes where the set names " + std::to_string(member.size) + fix,
                   diag);
        if (checksum != member.checksum)
            Refuse(source, memberPath + " is not the file of the set (another checksum)" + fix,
                   diag);
    }
    startStep = current.step;
    startStepSource = source;
}

void StateFileSet::NoteHeaderStep(const StateStep& step, const std::string& path) {
    // a set's description names the step for all of its members
    if (!active || startChecked || startStep.known || !step.known) return;
    startStep = step;
    startStepSource = "storage content file " + path;
}

void StateFileSet::CheckStartStep(int32_t stepMinutes, cDiagStream* diag) {
    if (!active || !startStep.known || !first.known || stepMinutes <= 0) return;
    // the rows are dated in whole hours: a step of less than an hour cannot
    // be told from the one before it
    const int64_t stepHours = std::max<int64_t>(1, stepMinutes / kMinutesPerHour);
    const StateStep before = first.HoursBefore(stepHours);
    const int64_t stateHours = startStep.Hours(), beforeHours = before.Hours();
    if (stateHours == beforeHours) return;
    const std::string steps = "the start state belongs to the step of " + startStep.Text() +
                              ", but this run begins with the step of " + first.Text() +
                              " and must start from the state of the step before it, " +
                              before.Text();
    if (anyStartStep) {
        *diag << ("WARNING: in " + startStepSource + ": " + steps + "; it is taken as the start "
                  "on purpose (" + kSpinUpStateOption + ", a spin-up)")
                     .c_str()
              << "[end-entry]";
        return;
    }
    const std::string spinUp = std::string("; to start from it on purpose (a spin-up), give ") +
                               kSpinUpStateOption;
    if (stateHours > beforeHours)
        Refuse(startStepSource,
               steps + ": the state is of a step inside this run's period or after it (the run "
               "was made already, or a stopped run went on past it), and its steps would be "
               "counted twice; go on with a run that begins with the step after " +
                   startStep.Text() + ", or put back the state of " + before.Text() + spinUp,
               diag);
    Refuse(startStepSource,
           steps + ": the steps after " + startStep.Text() + " up to " + before.Text() +
               " were never computed (a period skipped); run them first, or begin this run "
               "with the step after " + startStep.Text() + spinUp,
           diag);
}

// ---------------------------------------------------------------------------
// writing the end set
// ---------------------------------------------------------------------------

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
    std::vector<std::string> files = grids;
    files.insert(files.end(), storageFiles.begin(), storageFiles.end());
    grids.clear();
    if (!active || files.empty()) {
        storageFiles.clear();
        active = false;
        return;
    }
    active = false;
    // 0. every storage content file ends with its last line
    for (const std::string& path : storageFiles) {
        cOutputFile file;
        if (!file.Open(path + kAsideSuffix, "a")) file.Fail(diag);
        file.Print("%s\n", kStorageFileEnd);
        file.CloseOrFail(diag);
    }
    storageFiles.clear();

    // 1. every member on the disk, with its size and checksum
    const std::string described = DescriptionPath(outputPrefix);
    std::string text = kDescriptionHeader;
    text += stateStep.known ? kStepWords + stateStep.Text() : std::string(kNoStepWords);
    text += "\n";
    text += std::string(kPeriodWord) + StepText(first) + kToWords + StepText(last) +
            (stopped ? kStoppedWord : kEndedWord) + "\n";
    std::vector<std::string> folders = {FolderOf(described)};
    for (const std::string& path : files) {
        const std::string aside = path + kAsideSuffix;
        uint64_t size = 0, checksum = 0;
        if (!SizeAndChecksum(aside, true, size, checksum))
            FailWriting(aside, "flushing it to the disk", errno, diag);
        const bool underPrefix = !outputPrefix.empty() && path.rfind(outputPrefix, 0) == 0;
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%" PRIu64 " %016" PRIx64 " ", size, checksum);
        text += std::string(kMemberWord) + numbers +
                (underPrefix ? path.substr(outputPrefix.size()) : path) + "\n";
        const std::string folder = FolderOf(path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    text += std::string(kDescriptionEnd) + "\n";

    // 2. the description aside, on the disk
    WriteFlushed(described + kAsideSuffix, text, diag);
    // 3. the members into place
    for (const std::string& path : files) PutInPlace(path + kAsideSuffix, path, diag);
    // 4. the commit point: the description into place, and the renames on
    //    the disk
    PutInPlace(described + kAsideSuffix, described, diag);
    for (const std::string& folder : folders) FlushFolder(folder, diag);
}
