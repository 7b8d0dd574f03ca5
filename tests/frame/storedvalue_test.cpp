// The reader of the storage content file: a file cut short or a damaged
// value ends the run with a message that names the file, the line, the
// section, the key and what stands there, and no value is taken from a file
// that ends inside it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/storedvalue.h"

using frametest::CodeOf;

namespace {

// A section after another one, as the parts write it: a count, two storages
// of water and a share, each line with its annotation.
const std::string kFile =
    "[other_model]\n1 (x)\n\n"
    "[demo_model]\n"
    "2 (number of subbasins)\n"
    "0.5 1e-3 (storages)\n"
    "0.25 (share)\n"
    "\n";

struct DemoSection {
    int64_t count = 0;
    double storage[2] = {0, 0};
    double share = 0;
};

// Reads the section as a part's reader does.
DemoSection ReadDemo(cDiagStream* diag, const std::string& path) {
    DemoSection d;
    cStoredFile file(diag, path);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.FindSection("demo_model", "[demo_model]"));
    d.count = file.Integer("number of subbasins");
    file.SkipLine();
    for (double& s : d.storage) s = file.Number("a storage", StoredKind::Water);
    file.SkipLine();
    d.share = file.Number("a share", StoredKind::Share);
    file.SkipLine();
    return d;
}

class StoredFileTest : public ::testing::Test {
  protected:
    frametest::TempDir dir;
    std::ostringstream console;
    cDiagStream stream{dir.File("diag.xml"), 5};
    std::string path = dir.File("state.txt_0");
    void SetUp() override { stream.SetConsole(&console); }
    // Writes text as the file and reads it; the code it ends with (0 when
    // it is read).
    int Read(const std::string& text, DemoSection* read = nullptr) {
        frametest::WriteFile(path, text);
        console.str("");
        return CodeOf([&] {
            const DemoSection d = ReadDemo(&stream, path);
            if (read) *read = d;
        });
    }
    std::string Where(int line) const {
        return "error in storage content file " + path + ", line " + std::to_string(line) +
               ", section [demo_model]: ";
    }
};

}  // namespace

TEST_F(StoredFileTest, ASoundSectionIsReadAfterTheOthers) {
    DemoSection d;
    ASSERT_EQ(Read(kFile, &d), 0) << console.str();
    EXPECT_EQ(d.count, 2);
    EXPECT_EQ(d.storage[0], 0.5);
    EXPECT_EQ(d.storage[1], 1e-3);
    EXPECT_EQ(d.share, 0.25);
}

// A file cut short, as a full disk or a killed writer leaves it: where it
// ends before a value, the message says so and names the last line; where it
// ends inside a word, the word is refused as it stands.  Before, the reader
// took 0 or NaN, or the first digits of the number.
TEST_F(StoredFileTest, AFileCutShortNamesWhereItEnds) {
    const size_t section = kFile.find("[demo_model]\n") + std::string("[demo_model]\n").size();
    const struct {
        const char* cutAfter;   // the file ends behind this text of the section
        std::string says;
    } cases[] = {
        {"", Where(4) + "number of subbasins is missing, the file ends there"},
        {"2", Where(5) + "number of subbasins is \"2\", and the file ends there: the number may "
                         "be cut short"},
        {"2 (number of subbasins)\n", Where(5) + "a storage is missing, the file ends there"},
        {"2 (number of subbasins)\n0.5 1e-",
         Where(6) + "a storage is \"1e-\", and the file ends there: the number may be cut short"},
        {"2 (number of subbasins)\n0.5 1e-3",
         Where(6) + "a storage is \"1e-3\", and the file ends there: the number may be cut short"},
        {"2 (number of subbasins)\n0.5 1e-3 (stor",
         Where(6) + "a share is missing, the file ends there"},
        {"2 (number of subbasins)\n0.5 1e-3 (storages)\n0.2",
         Where(7) + "a share is \"0.2\", and the file ends there: the number may be cut short"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.cutAfter);
        const std::string text = kFile.substr(0, section) + k.cutAfter;
        ASSERT_EQ(text, kFile.substr(0, text.size()));
        EXPECT_EQ(Read(text), kCodeStoredValue);
        EXPECT_NE(console.str().find(k.says), std::string::npos) << console.str();
    }
    // A cut anywhere before the end of the last value ends the run; a cut
    // behind it leaves every value whole.
    const size_t lastValueEnd = kFile.find("0.25") + 4;
    for (size_t n = section; n <= kFile.size(); n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Read(kFile.substr(0, n)), n <= lastValueEnd ? kCodeStoredValue : 0)
            << console.str();
    }
}

// A value must be a whole number in its meaning's range: a word, a decimal
// comma or a count that is no integer are refused as written, and a storage
// far beyond any basin's water as well as a share above 1.
TEST_F(StoredFileTest, AValueIsAWholeNumberInItsRange) {
    const struct {
        const char* from;
        const char* to;
        std::string says;
    } cases[] = {
        {"2 (number", "2.0 (number",
         Where(5) + "number of subbasins is \"2.0\", which is not an integer"},
        {"0.5 1e-3", "0,5 1e-3", Where(6) + "a storage is \"0,5\", which is not a number"},
        {"0.5 1e-3", "0.5 abc", Where(6) + "a storage is \"abc\", which is not a number"},
        {"0.5 1e-3", "0.5 -0.1", Where(6) + "a storage is -0.1, which is below 0"},
        {"0.5 1e-3", "1e20 1e-3", Where(6) + "a storage is 1e+20, which is above 100000"},
        {"0.5 1e-3", "0.5 1e308", Where(6) + "a storage is 1e+308, which is above 100000"},
        {"0.5 1e-3", "0.5 nan", Where(6) + "a storage is nan, which is not a finite number"},
        {"0.25 (share)", "1.5 (share)", Where(7) + "a share is 1.5, which is above 1"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.to);
        std::string text = kFile;
        text.replace(text.find(k.from), std::string(k.from).size(), k.to);
        EXPECT_EQ(Read(text), kCodeStoredValue);
        EXPECT_NE(console.str().find(k.says), std::string::npos) << console.str();
    }
    // the bounds themselves are values
    std::string text = kFile;
    text.replace(text.find("0.5 1e-3"), 8, "100000 0");
    DemoSection d;
    EXPECT_EQ(Read(text, &d), 0) << console.str();
    EXPECT_EQ(d.storage[0], kLargestStoredWater);
}

// A line with fewer values than asked stops at its annotation, so that the
// caller can name the count; the values before it are whole numbers.
TEST_F(StoredFileTest, NumbersOfALineStopAtItsAnnotation) {
    frametest::WriteFile(path, "[demo_model]\n1 2 3 (three of five)\n4 5 6 7 8 (five)\n"
                               "1\t1.500000(TG code and Qice_slr value)\n");
    cStoredFile file(&stream, path);
    ASSERT_TRUE(file.FindSection("demo_model", "[demo_model]"));
    double values[5] = {};
    EXPECT_EQ(file.Numbers("a zone value", StoredKind::Value, values, 5), 3);
    EXPECT_EQ(values[2], 3);
    file.SkipLine();
    EXPECT_EQ(file.Numbers("a zone value", StoredKind::Value, values, 5), 5);
    EXPECT_EQ(values[4], 8);
    EXPECT_EQ(file.Line(), 3);
    // an annotation written right behind its value ends the value's word
    file.SkipLine();
    EXPECT_EQ(file.Integer("subbasin code"), 1);
    EXPECT_EQ(file.Number("a glacier storage", StoredKind::Water), 1.5);
    EXPECT_EQ(file.Numbers("a zone value", StoredKind::Value, values, 5), 0);
}

TEST_F(StoredFileTest, ALookAtTheNextLineLeavesTheReadingWhereItStands) {
    // A reader tells a record by its annotation before reading it: the look
    // passes over the line ends before the next value, and the values and
    // line numbers read afterwards are those the look did not happen to.
    frametest::WriteFile(path, "[demo_model]\n1 2\n\n3 4 (river record)\n5 (next record)\n");
    cStoredFile file(&stream, path);
    ASSERT_TRUE(file.FindSection("demo_model", "[demo_model]"));
    EXPECT_EQ(file.Integer("a value"), 1);
    EXPECT_TRUE(file.NextLineHolds("2"));
    EXPECT_EQ(file.Integer("a value"), 2);
    file.SkipLine();
    EXPECT_TRUE(file.NextLineHolds("(river record)"));
    EXPECT_FALSE(file.NextLineHolds("(next record)"));
    EXPECT_EQ(file.Line(), 3);
    EXPECT_EQ(file.Integer("a value"), 3);
    EXPECT_EQ(file.Line(), 4);
    file.SkipLine();
    EXPECT_TRUE(file.NextLineHolds("(next record)"));
    EXPECT_EQ(file.Integer("a value"), 5);
    file.SkipLine();
    EXPECT_FALSE(file.NextLineHolds("record"));
}

TEST_F(StoredFileTest, ALookAheadTellsTheFirstMarkedLineAndLeavesTheReadingWhereItStands) {
    // The first line holding the marker decides, whatever later lines hold;
    // without such a line the answer is no.  The values read afterwards are
    // those the look did not happen to.
    frametest::WriteFile(path, "[demo_model]\n1 (a)\n2 (share, carried)\n3 (share)\n");
    cStoredFile file(&stream, path);
    ASSERT_TRUE(file.FindSection("demo_model", "[demo_model]"));
    EXPECT_TRUE(file.LaterLineHolds("(share", "carried"));
    EXPECT_FALSE(file.LaterLineHolds("(none", "carried"));
    EXPECT_EQ(file.Integer("a value"), 1);
    file.SkipLine();
    EXPECT_EQ(file.Integer("a value"), 2);
    file.SkipLine();
    EXPECT_FALSE(file.LaterLineHolds("(share", "carried"));
    EXPECT_EQ(file.Line(), 4);
    EXPECT_EQ(file.Integer("a value"), 3);
}
