#pragma once
// Which storage content file a part's section goes to, and whether a part
// appends its section or creates the file anew.  The soil model names the
// file; without a soil model the parts that still keep a state (the glacier
// storages, the sunshine bookkeeping of the evapotranspiration, the land-use
// state) share a file of their own, so that their state survives a restart
// whatever other parts run.
#include <cstdint>
#include <string>
#include <vector>

// The file of the sections when no soil model names one: the name routing
// writes its own section to when it is given none, so that all share it.
extern const char kOwnStorageFile[];

// The file a part reads its section from and writes it to, and the read mode
// it reads with.
struct StorageFileChoice {
    const char* fileName;
    int32_t readMode;
};

// namedFile and namedReadMode: the soil model's file and read mode (namedFile
// null without a soil model).  Without a named file the section goes to
// kOwnStorageFile and is read back only when ownReadMode, the read mode of
// the part's own state grids, is 1 (any other value starts anew and writes
// the section at the end).
StorageFileChoice ChooseStorageFile(const char* namedFile, int32_t namedReadMode,
                                    int32_t ownReadMode);

// The files the parts have written sections to in this run.  A part appends
// to a file an earlier part wrote in this run and creates any other anew:
// appending to a file an earlier run left would pile its sections up, and
// the reader would find the oldest.
class StorageFileWrites {
public:
    // True when an earlier part wrote the file named fileName in this run.
    bool Appends(const std::string& fileName) const;
    // Notes that a part wrote the file named fileName (an empty name: none).
    void Note(const std::string& fileName);

private:
    std::vector<std::string> written;
};
