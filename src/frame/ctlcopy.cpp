#include "frame/ctlcopy.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace {

struct NotedCopy {
    std::string controlFilePath;
    std::vector<CopyLineOrigin> lines;   // in the order of the copy
    std::vector<std::string> searchedSections;
};

// The copies noted in this process, by the copy's path.  Written while a
// control file is preprocessed and, the headers looked for, while the parts
// are built (main thread).
std::map<std::string, NotedCopy>& NotedCopies() {
    static std::map<std::string, NotedCopy> copies;
    return copies;
}

NotedCopy* Find(const char* path) {
    if (path == nullptr) return nullptr;
    auto& copies = NotedCopies();
    const auto found = copies.find(path);
    return found == copies.end() ? nullptr : &found->second;
}

}  // namespace

void NoteControlFileCopy(const std::string& copyPath, const std::string& controlFilePath,
                         std::vector<CopyLineOrigin> lines) {
    NotedCopies()[copyPath] = NotedCopy{controlFilePath, std::move(lines), {}};
}

std::string ControlFileName(const char* path) {
    const NotedCopy* copy = Find(path);
    if (copy) return copy->controlFilePath;
    return path ? path : "";
}

int64_t ControlFileLine(const char* path, FILE* file) {
    const NotedCopy* copy = Find(path);
    if (copy == nullptr || file == nullptr || copy->lines.empty()) return 0;
    const long position = std::ftell(file);
    if (position <= 0) return 0;
    // The byte last read: a value's line even when its line end was read too.
    const int64_t lastRead = position - 1;
    const auto after = std::upper_bound(
        copy->lines.begin(), copy->lines.end(), lastRead,
        [](int64_t offset, const CopyLineOrigin& line) { return offset < line.copyOffset; });
    if (after == copy->lines.begin()) return 0;
    return std::prev(after)->controlFileLine;
}

std::string ControlFilePlace(const char* path, FILE* file) {
    return ControlFilePlaceAtLine(path, ControlFileLine(path, file));
}

std::string ControlFilePlaceAtLine(const char* path, int64_t line) {
    std::string place = "control file " + ControlFileName(path);
    if (line > 0) place += " at line " + std::to_string(line);
    return place;
}

void NoteSearchedSection(const char* path, const std::string& header) {
    NotedCopy* copy = Find(path);
    if (copy == nullptr) return;
    std::vector<std::string>& headers = copy->searchedSections;
    if (std::find(headers.begin(), headers.end(), header) == headers.end())
        headers.push_back(header);
}

std::vector<std::string> SearchedSections(const char* path) {
    const NotedCopy* copy = Find(path);
    return copy ? copy->searchedSections : std::vector<std::string>();
}
