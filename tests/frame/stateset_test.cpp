// The state set put in place as one: a run killed at any moment of its
// commit leaves either the old set (before the redo record is in place) or,
// once the next run has completed the renames, the new one; never a mix.
#include "frame/stateset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame_test_util.h"

using frametest::FileExists;
using frametest::ReadFile;
using frametest::TempDir;

namespace {

// Three files of a set as a run puts them in place: two grids, then the
// storage content file.
const std::vector<std::string> kSetFiles = {"state_a.asc", "state_b.asc", "storage.txt_0"};

// The folder of a run killed after its record was in place and the first
// renamed files were renamed: those hold the new text, the others the old
// one with the new text waiting aside.
void KilledWhileRenaming(const TempDir& dir, size_t renamed) {
    std::string record = "[state_set_being_put_in_place]\n";
    for (size_t k = 0; k < kSetFiles.size(); ++k) {
        const std::string& name = kSetFiles[k];
        record += dir.File(name) + "\n";
        if (k < renamed) {
            dir.Write(name, "new " + name);
        } else {
            dir.Write(name, "old " + name);
            dir.Write(name + kAsideSuffix, "new " + name);
        }
    }
    dir.Write(kCommitRecordName, record + "[end_of_state_set]\n");
}

}  // namespace

TEST(StateSet, ARunKilledWhileRenamingIsCompletedByTheNext) {
    // killed right after the record was in place, after each rename, and
    // after the last rename before the record was removed
    for (size_t renamed = 0; renamed <= kSetFiles.size(); ++renamed) {
        SCOPED_TRACE("renamed before the kill: " + std::to_string(renamed));
        TempDir dir;
        cDiagStream diag(dir.File("diag.xml"), 3);
        KilledWhileRenaming(dir, renamed);
        EXPECT_EQ(StateFileSet::CompleteInterruptedCommit(dir.path() + "/run1_", &diag),
                  static_cast<int>(kSetFiles.size() - renamed));
        for (const std::string& name : kSetFiles) {
            EXPECT_EQ(ReadFile(dir.File(name)), "new " + name);
            EXPECT_FALSE(FileExists(dir.File(name) + kAsideSuffix));
        }
        EXPECT_FALSE(FileExists(dir.File(kCommitRecordName)));
    }
}

TEST(StateSet, FilesAsideWithoutAWholeRecordAreNoDecidedSet) {
    // killed before the record was in place: its aside copy only, or none;
    // the files in place are the start state and stay as they are
    for (const bool recordAside : {false, true}) {
        TempDir dir;
        cDiagStream diag(dir.File("diag.xml"), 3);
        for (const std::string& name : kSetFiles) {
            dir.Write(name, "old " + name);
            dir.Write(name + kAsideSuffix, "new " + name);
        }
        if (recordAside)
            dir.Write(std::string(kCommitRecordName) + kAsideSuffix,
                      "[state_set_being_put_in_place]\n" + dir.File(kSetFiles[0]) + "\n");
        EXPECT_EQ(StateFileSet::CompleteInterruptedCommit(dir.path() + "/", &diag), 0);
        for (const std::string& name : kSetFiles) EXPECT_EQ(ReadFile(dir.File(name)), "old " + name);
    }
}

TEST(StateSet, ACommitLeavesTheNewSetAndNoRecord) {
    TempDir dir;
    cDiagStream diag(dir.File("diag.xml"), 3);
    StateFileSet& set = StateFileSet::Current();
    set.Begin({2020, 1, 1, 1, true}, {2020, 1, 2, 24, true}, dir.path() + "/");
    set.SetStep({2020, 1, 2, 24, true}, false);
    for (const std::string& name : {kSetFiles[0], kSetFiles[1]}) {
        dir.Write(name, "old");
        dir.Write(set.WriteName(dir.File(name)).substr(dir.path().size() + 1), "new");
        set.AddFile(dir.File(name));
    }
    set.Commit(&diag);
    for (const std::string& name : {kSetFiles[0], kSetFiles[1]}) {
        EXPECT_EQ(ReadFile(dir.File(name)), "new");
        EXPECT_FALSE(FileExists(dir.File(name) + kAsideSuffix));
    }
    EXPECT_FALSE(FileExists(dir.File(kCommitRecordName)));
    EXPECT_FALSE(FileExists(dir.File(std::string(kCommitRecordName) + kAsideSuffix)));
}
