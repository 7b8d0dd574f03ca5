#include "frame/runlock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The lock this process holds, kept in a fixed buffer so that a signal
// handler can remove it without touching the heap.
constexpr size_t kLockPathBytes = 4096;
char heldPath[kLockPathBytes] = "";
volatile sig_atomic_t holding = 0;
// Largest number of attempts to replace a stale lock (another run may take
// the folder between removing the stale file and creating the new one).
constexpr int kLockAttempts = 3;

// Process number written in the lock file; 0 when the file holds none.
long HolderOf(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    long pid = 0;
    if (std::fscanf(f, "%ld", &pid) != 1) pid = 0;
    std::fclose(f);
    return pid > 0 ? pid : 0;
}

// True when the lock file's run is gone: its process does not exist, or the
// file holds no process number and is older than kEmptyLockSeconds.
bool IsStale(const std::string& path, long holder) {
    if (holder > 0) return kill(static_cast<pid_t>(holder), 0) != 0 && errno == ESRCH;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return true;
    return std::time(nullptr) - info.st_mtime > kEmptyLockSeconds;
}

}  // namespace

RunLock TakeRunLock(const std::string& outputPrefix, std::string& path, long& holder) {
    // the folder part of the output prefix ("out/" or "out/run1_"; none:
    // the working directory)
    const size_t slash = outputPrefix.rfind('/');
    path = (slash == std::string::npos ? std::string() : outputPrefix.substr(0, slash + 1)) +
           kRunLockFileName;
    holder = 0;
    if (holding && path == heldPath) return RunLock::Taken;
    if (path.size() + 1 > kLockPathBytes) return RunLock::Unavailable;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // 1. create the file only when it does not exist
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            char text[32];
            const int length =
                std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
            const bool written = write(fd, text, static_cast<size_t>(length)) == length;
            close(fd);
            if (!written) {
                unlink(path.c_str());
                return RunLock::Unavailable;
            }
            std::strcpy(heldPath, path.c_str());
            holding = 1;
            return RunLock::Taken;
        }
        if (errno != EEXIST) return RunLock::Unavailable;
        // 2. another run's lock: busy unless that run is gone
        holder = HolderOf(path);
        if (!IsStale(path, holder)) return RunLock::Busy;
        unlink(path.c_str());
    }
    return RunLock::Busy;
}

void ReleaseRunLock() {
    if (!holding) return;
    holding = 0;
    unlink(heldPath);
}
