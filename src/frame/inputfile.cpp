/*
 * Opens input files and words the reason when one cannot be read. OpenInputFile notes the path,
 * opens it, refuses directories and, in text modes, hands the new stream to SkipByteOrderMark
 * while it still stands at the start. Its failures pass through InputFailureText to
 * FileFailureReason, which adds the working folder for relative paths.
 */
#include "frame/inputfile.h"

#include "frame/outputpaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Room for the working folder's name; getcwd needs a buffer of its own size.
constexpr size_t kWorkingFolderCapacity = 4096;

// The UTF-8 byte-order mark.
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// An empty path counts as relative, so a null path given to OpenInputFile also gets the
// working-folder note.
bool IsRelative(const std::string& path) { return path.empty() || path[0] != '/'; }

std::string WorkingFolder() {
    std::vector<char> buffer(kWorkingFolderCapacity);
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return std::string("(unknown: ") + std::strerror(errno) + ")";
    return buffer.data();
}

}  // namespace

std::string InputFailureText(const std::string& path, int error) {
    return path + FileFailureReason(path, error);
}

std::string FileFailureReason(const std::string& path, int error) {
    // Error 0 means no reason was recorded; EIO then stands in, as strerror(0) would describe a
    // success.
    std::string text = std::string(": ") + std::strerror(error != 0 ? error : EIO);
    if (IsRelative(path))
        text += " (relative paths are taken from the working folder " + WorkingFolder() + ")";
    return text;
}

FILE* OpenInputFile(const char* path, const char* mode, std::string& failure) {
    const std::string name = path ? path : "";
    NoteInputFile(name, "input file");
    // Cleared so that a value left by an earlier call cannot pass for the reason of this failure.
    errno = 0;
    FILE* file = std::fopen(name.c_str(), mode);
    if (file == nullptr) {
        failure = InputFailureText(name, errno);
        return nullptr;
    }
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        failure = InputFailureText(name, EISDIR);
        return nullptr;
    }
    if (std::strchr(mode, 'b') == nullptr) SkipByteOrderMark(file);
    return file;
}

bool SkipByteOrderMark(FILE* file) {
    // 1. The usual case costs one character: most text starts otherwise.
    const int first = std::fgetc(file);
    if (first == EOF) {
        std::clearerr(file);
        return false;
    }
    if (first != kByteOrderMark[0]) {
        std::ungetc(first, file);
        return false;
    }
    // 2. The rest of the mark; a text that only starts like it is read from
    //    its start.
    unsigned char rest[2] = {0, 0};
    // A text starting EF BB 41 gets here and fails on the third byte; ungetc guarantees only one
    // character of pushback, hence the seek.
    const size_t got = std::fread(rest, 1, sizeof rest, file);
    if (got == sizeof rest && rest[0] == kByteOrderMark[1] && rest[1] == kByteOrderMark[2]) return true;
    std::clearerr(file);
    std::fseek(file, 0, SEEK_SET);
    return false;
}

size_t ByteOrderMarkLength(const void* bytes, size_t count) {
    // Fewer than three bytes cannot hold the mark, and memcmp would read past them.
    if (count < sizeof kByteOrderMark) return 0;
    return std::memcmp(bytes, kByteOrderMark, sizeof kByteOrderMark) == 0 ? sizeof kByteOrderMark : 0;
}
