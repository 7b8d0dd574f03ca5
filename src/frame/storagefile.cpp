// The choice of a section's storage content file and the order of writing.
#include "frame/storagefile.h"

#include <algorithm>

const char kOwnStorageFile[] = "storage.ftz";

StorageFileChoice ChooseStorageFile(const char* namedFile, int32_t namedReadMode,
                                    int32_t ownReadMode) {
    // Only null falls through; an empty name is still taken, with its read mode unchanged.
    if (namedFile) return {namedFile, namedReadMode};
    return {kOwnStorageFile, ownReadMode == 1 ? 1 : 0};
}

bool StorageFileWrites::Appends(const std::string& fileName) const {
    // Names are compared as spelled: "a.txt" and "./a.txt" count as two files.
    return !fileName.empty() &&
           std::find(written.begin(), written.end(), fileName) != written.end();
}

void StorageFileWrites::Note(const std::string& fileName) {
    // A writer must ask Appends before this call, which turns its answer to true.
    if (!fileName.empty() && !Appends(fileName)) written.push_back(fileName);
}
