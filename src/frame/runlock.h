#pragma once
// The run lock: a file in the output folder that marks the folder as written
// by a running model, so that a second run started in the same folder refuses
// to start instead of writing every statistic table a second time.  The file
// holds the process number of its run; a lock whose process no longer exists
// (a run that was killed) is stale and is taken over.
#include <string>

// Code of a run that finds its output folder in use by another run.
constexpr int kCodeOutputFolderInUse = 105;
// Name of the lock file in the output folder.
constexpr const char* kRunLockFileName = "flumo_run.lock";
// A lock file without a process number (its run died between creating and
// writing it) counts as stale after this many seconds.
constexpr long kEmptyLockSeconds = 10;

enum class RunLock {
    Taken,         // this process holds the folder's lock now
    Busy,          // another run holds it
    Unavailable,   // no lock file can be made (folder missing or not writable)
};

// Takes the lock of the output folder: the folder part of the output prefix
// (the default output directory, which may end in a name prefix as in
// "out/run1_"; without a "/" the working directory).  Taking a lock this
// process already holds succeeds.  path receives the lock file's path,
// holder the process number of the run that holds a busy lock (0 when its
// file holds none yet).
RunLock TakeRunLock(const std::string& outputPrefix, std::string& path, long& holder);

// Removes the lock file this process holds; nothing when it holds none.  Safe
// in a signal handler and when called more than once.
void ReleaseRunLock();
