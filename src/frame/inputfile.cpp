#include "frame/inputfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Room for the working folder's name; getcwd needs a buffer of its own size.
constexpr size_t kWorkingFolderCapacity = 4096;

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
    std::string text = std::string(": ") + std::strerror(error != 0 ? error : EIO);
    if (IsRelative(path))
        text += " (relative paths are taken from the working folder " + WorkingFolder() + ")";
    return text;
}

FILE* OpenInputFile(const char* path, const char* mode, std::string& failure) {
    const std::string name = path ? path : "";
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
    return file;
}
