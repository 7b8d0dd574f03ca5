// The state set as a continued run sees it: a run ends by committing its
// set (members aside, the description aside, members renamed, the
// description renamed last), and the next run reads the description before
// any member.  A commit that fails or is killed at any rename leaves either
// the start set whole or a set that the next run refuses; a member changed
// after the commit is refused; and the set's step must be the step right
// before the next run's first.
#include "frame/stateset.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame_test_util.h"

using frametest::CodeOf;
using frametest::FileExists;
using frametest::ReadFile;
using frametest::TempDir;

namespace {

constexpr int32_t kDailyMinutes = 1440;
// Daily legs: January, then February.
const StateStep kJanuaryFirst{2020, 1, 1, 24, true}, kJanuaryLast{2020, 1, 31, 24, true};
const StateStep kFebruaryFirst{2020, 2, 1, 24, true}, kFebruaryLast{2020, 2, 29, 24, true};
// Two state grids and the storage content file: the commit renames them in
// this order, then the description.
const std::vector<std::string> kGrids = {"state_a.asc", "state_b.asc"};
const char kStorage[] = "storage.txt_0";
constexpr size_t kRenames = 4;

// The renames of a commit: the one numbered failAt (from 1) fails with EIO
// and leaves the files as a kill at that moment would.
int renamesDone = 0;
int failAt = 0;
int FailingRename(const char* from, const char* to) {
    if (++renamesDone == failAt) {
        errno = EIO;
        return -1;
    }
    return std::rename(from, to);
}

class StateSetTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::ostringstream console;
    cDiagStream diag{dir.File("diag.xml"), 5};
    StateFileSet& set = StateFileSet::Current();

    void SetUp() override { diag.SetConsole(&console); }
    void TearDown() override {
        StateFileSet::renameCall = std::rename;
        set.AllowAnyStartStep(false);
    }
    std::string Prefix() const { return dir.path() + "/"; }

    // A run of first..last that ends after step with members holding text
    // (the storage content file its section); the code it ends with.
    int WriteSet(const StateStep& first, const StateStep& last, const StateStep& step,
                 const std::string& text) {
        return CodeOf([&] {
            set.Begin(first, last, Prefix(), Prefix());
            set.SetStep(step);
            for (const std::string& grid : kGrids) {
                frametest::WriteFile(set.WriteName(dir.File(grid)), text + " " + grid);
                set.AddFile(dir.File(grid));
            }
            cOutputFile storage;
            ASSERT_TRUE(set.OpenStorageSection(storage, dir.File(kStorage), false));
            storage.Print("[demo]\n%s\n", text.c_str());
            storage.CloseOrFail(&diag);
            set.Commit(&diag);
        });
    }

    // The next run of first..last reading the set as its start: every member
    // read, then the step compared; the code it ends with.
    int ReadSet(const StateStep& first, const StateStep& last) {
        console.str("");
        return CodeOf([&] {
            set.Begin(first, last, Prefix(), Prefix());
            for (const std::string& grid : kGrids) set.BeforeReading(dir.File(grid), &diag);
            set.BeforeReading(dir.File(kStorage), &diag);
            set.CheckStartStep(kDailyMinutes, &diag);
        });
    }
    std::string Description() const { return ReadFile(dir.File(kSetDescriptionName)); }
    // Every file of a set and its aside file removed.
    void ClearFolder() const {
        for (const std::string& name : {kGrids[0], kGrids[1], std::string(kStorage),
                                        std::string(kSetDescriptionName)}) {
            std::remove(dir.File(name).c_str());
            std::remove((dir.File(name) + kAsideSuffix).c_str());
        }
    }
};

}  // namespace

TEST_F(StateSetTest, TheDescriptionNamesTheStepThePeriodAndEveryMember) {
    ASSERT_EQ(WriteSet(kJanuaryFirst, kJanuaryLast, kJanuaryLast, "january"), 0) << console.str();
    const std::string grid = "january state_a.asc";
    char member[128];
    std::snprintf(member, sizeof member, "member %zu %016llx state_a.asc\n", grid.size(),
                  static_cast<unsigned long long>(MemberChecksum(grid)));
    const std::string text = Description();
    EXPECT_EQ(text.rfind("[state_set] state after the step of 2020-01-31 24:00\n"
                         "period 2020-01-01 24:00 to 2020-01-31 24:00 ended\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(member), std::string::npos) << text;
    EXPECT_NE(text.find(" storage.txt_0\n[end_of_state_set]\n"), std::string::npos) << text;
    for (const std::string& name : {kGrids[0], kGrids[1], std::string(kStorage),
                                    std::string(kSetDescriptionName)})
        EXPECT_FALSE(FileExists(dir.File(name) + kAsideSuffix)) << name;
    EXPECT_EQ(ReadFile(dir.File(kStorage)),
              "[storage_content_file] state after the step of 2020-01-31 24:00\n[demo]\njanuary\n"
              "[end_of_storage_content_file]\n");
    // a stop before the period's last step is named a stopped run's
    ASSERT_EQ(WriteSet(kJanuaryFirst, kJanuaryLast, {2020, 1, 30, 24, true}, "stopped"), 0);
    EXPECT_NE(Description().find("period 2020-01-01 24:00 to 2020-01-31 24:00 stopped\n"),
              std::string::npos);
}

// The step of the state against the next run's first step: only the step
// right before it is a start; any other is refused naming both, or taken
// with a WARNING when the run asks for it (a spin-up).
TEST_F(StateSetTest, OnlyTheStateOfTheStepBeforeTheFirstStartsARun) {
    ASSERT_EQ(WriteSet(kJanuaryFirst, kJanuaryLast, kJanuaryLast, "january"), 0);
    const std::string january = "the start state belongs to the step of 2020-01-31 24:00";
    const struct {
        const char* label;
        StateStep first, last;
        int code;
        std::string says;
    } cases[] = {
        {"the next leg", kFebruaryFirst, kFebruaryLast, 0, ""},
        {"the leg run again", kJanuaryFirst, kJanuaryLast, kCodeStateSet,
         january + ", but this run begins with the step of 2020-01-01 24:00 and must start from "
                   "the state of the step before it, 2019-12-31 24:00: the state is of a step "
                   "inside this run's period or after it"},
        {"a late resume", {2020, 1, 20, 24, true}, kJanuaryLast, kCodeStateSet,
         "go on with a run that begins with the step after 2020-01-31 24:00, or put back the "
         "state of 2020-01-19 24:00; to start from it on purpose (a spin-up), give -spinupstate"},
        {"a period skipped", {2020, 3, 1, 24, true}, {2020, 3, 31, 24, true}, kCodeStateSet,
         "the steps after 2020-01-31 24:00 up to 2020-02-29 24:00 were never computed"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        EXPECT_EQ(ReadSet(k.first, k.last), k.code) << console.str();
        EXPECT_NE(console.str().find(k.says), std::string::npos) << console.str();
        if (k.code != 0) {
            EXPECT_NE(console.str().find("error in state set " + dir.File(kSetDescriptionName)),
                      std::string::npos);
        }
    }
    // the spin-up: January's end state for January itself
    set.AllowAnyStartStep(true);
    EXPECT_EQ(ReadSet(kJanuaryFirst, kJanuaryLast), 0);
    EXPECT_NE(console.str().find(january + ", but this run begins with the step of 2020-01-01 "
                                           "24:00"),
              std::string::npos);
    EXPECT_NE(console.str().find("it is taken as the start on purpose (-spinupstate, a spin-up)"),
              std::string::npos)
        << console.str();
}

// An hourly leg that ends at midnight: hour 24 of a day is hour 0 of the
// next, whichever way the rows count the hours.
TEST_F(StateSetTest, TheTurnOfADayIsOneStep) {
    ASSERT_EQ(WriteSet({2020, 1, 1, 1, true}, {2020, 1, 1, 24, true}, {2020, 1, 1, 24, true}, "a"),
              0);
    console.str("");
    EXPECT_EQ(CodeOf([&] {
                  set.Begin({2020, 1, 2, 1, true}, {2020, 1, 2, 24, true}, Prefix(), Prefix());
                  set.BeforeReading(dir.File(kStorage), &diag);
                  set.CheckStartStep(60, &diag);
              }),
              0)
        << console.str();
}

// A commit that fails at each of its renames (a kill there leaves the same
// files): before the first, the start set is whole and the next run starts
// from it; after it, the next run refuses the set half put in place, naming
// the description aside.  Once the description is in place the whole end set
// is the next run's start.
TEST_F(StateSetTest, ACommitEndedAtAnyRenameIsNeverReadHalfDone) {
    for (size_t failing = 1; failing <= kRenames + 1; failing++) {
        SCOPED_TRACE("failing rename " + std::to_string(failing));
        ClearFolder();
        ASSERT_EQ(WriteSet({2019, 12, 1, 24, true}, {2019, 12, 31, 24, true},
                           {2019, 12, 31, 24, true}, "december"),
                  0);
        renamesDone = 0;
        failAt = static_cast<int>(failing);
        StateFileSet::renameCall = FailingRename;
        const int ended = WriteSet(kJanuaryFirst, kJanuaryLast, kJanuaryLast, "january");
        StateFileSet::renameCall = std::rename;
        if (failing > kRenames) {
            // past the commit point: January's set, whole
            EXPECT_EQ(ended, 0);
            EXPECT_EQ(ReadSet(kFebruaryFirst, kFebruaryLast), 0) << console.str();
            continue;
        }
        EXPECT_EQ(ended, 18);
        EXPECT_NE(console.str().find("renaming"), std::string::npos);
        if (failing == 1) {
            // nothing renamed: the leg runs again from December's set
            EXPECT_EQ(ReadSet(kJanuaryFirst, kJanuaryLast), 0) << console.str();
            EXPECT_EQ(ReadFile(dir.File(kGrids[0])), "december state_a.asc");
            continue;
        }
        for (const auto& leg : {std::make_pair(kJanuaryFirst, kJanuaryLast),
                                std::make_pair(kFebruaryFirst, kFebruaryLast)}) {
            EXPECT_EQ(ReadSet(leg.first, leg.second), kCodeStateSet);
            const std::string says = console.str();
            EXPECT_NE(says.find("error in state set " + dir.File(kSetDescriptionName) +
                                kAsideSuffix + ": a run ended while it put its state of the "
                                               "step of 2020-01-31 24:00 in place: " +
                                std::to_string(failing - 1) + " of its 3 files are in place"),
                      std::string::npos)
                << says;
        }
    }
}

// A member missing, cut, or replaced by a file of the same size after the
// commit is refused naming it; a run that reads none of the set's files
// does not look at it.
TEST_F(StateSetTest, AChangedMemberIsRefusedNamingIt) {
    const std::string grid = dir.File(kGrids[1]);
    const struct {
        const char* label;
        std::string content;   // the member's new content; empty: removed
        std::string says;
    } cases[] = {
        {"missing", "", grid + " cannot be read (No such file or directory)"},
        {"cut short", "january", grid + " holds 7 bytes where the set names 19"},
        {"another of its size", "february state_b.as",
         grid + " is not the file of the set (another checksum)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        ASSERT_EQ(WriteSet(kJanuaryFirst, kJanuaryLast, kJanuaryLast, "january"), 0);
        if (k.content.empty())
            std::remove(grid.c_str());
        else
            frametest::WriteFile(grid, k.content);
        EXPECT_EQ(ReadSet(kFebruaryFirst, kFebruaryLast), kCodeStateSet);
        EXPECT_NE(console.str().find("error in state set " + dir.File(kSetDescriptionName) + ": " +
                                     k.says + ": the set's files were changed"),
                  std::string::npos)
            << console.str();
    }
    console.str("");
    EXPECT_EQ(CodeOf([&] {
                  set.Begin(kFebruaryFirst, kFebruaryLast, Prefix(), Prefix());
                  set.BeforeReading(dir.File("dem.asc"), &diag);
              }),
              0);
}

// A set without a description (an earlier version's): the first line of its
// storage content file names the step, compared as a description's.
TEST_F(StateSetTest, AStorageFileWithoutADescriptionNamesTheStep) {
    for (const bool sameLeg : {false, true}) {
        set.Begin(sameLeg ? kJanuaryFirst : kFebruaryFirst,
                  sameLeg ? kJanuaryLast : kFebruaryLast, Prefix(), Prefix());
        set.BeforeReading(dir.File(kStorage), &diag);
        set.NoteHeaderStep(kJanuaryLast, dir.File(kStorage));
        console.str("");
        EXPECT_EQ(CodeOf([&] { set.CheckStartStep(kDailyMinutes, &diag); }),
                  sameLeg ? kCodeStateSet : 0);
        if (sameLeg) {
            EXPECT_NE(console.str().find("error in storage content file " + dir.File(kStorage) +
                                         ": the start state belongs to the step of 2020-01-31"),
                      std::string::npos)
                << console.str();
        }
    }
}

// A set that an earlier version left half put in place (its redo record
// still beside it) is refused when one of the record's files is read, not
// completed into the run.
TEST_F(StateSetTest, AnEarlierVersionsSetHalfPutInPlaceIsRefused) {
    const std::string record = dir.File("state_set.commit");
    dir.Write("state_set.commit", "[state_set_being_put_in_place]\n" + dir.File(kStorage) +
                                      "\n[end_of_state_set]\n");
    dir.Write(kStorage, "[demo]\nold\n");
    dir.Write("dem.asc", "ncols 1\n");
    set.Begin(kFebruaryFirst, kFebruaryLast, Prefix(), Prefix());
    EXPECT_EQ(CodeOf([&] { set.BeforeReading(dir.File("dem.asc"), &diag); }), 0);
    EXPECT_EQ(CodeOf([&] { set.BeforeReading(dir.File(kStorage), &diag); }), kCodeStateSet);
    EXPECT_NE(console.str().find("error in state set " + record +
                                 ": an earlier version of the program ended while it put this "
                                 "set in place"),
              std::string::npos)
        << console.str();
}
