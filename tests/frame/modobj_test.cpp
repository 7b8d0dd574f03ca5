/*
 * Checks a model object from outside: its construction and release, the reading of its control
 * file, its error reports, its statistics and grid helpers, and its log file. Diagnostics go to a
 * string stream and failures arrive as thrown int codes, so a test usually compares a code and
 * then the text. Control file tests first write and open a file, then search for a section, then
 * read values, because each read continues where the last one stopped. The object and its console
 * text live for one test, and tests with several cases clear the text between them. Log tests also
 * change the working folder of the whole process and must restore it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/frame_test_util.h"
#include "frame/modobj.h"

using frametest::CodeOf;

namespace {

// A model object whose messages go to a string stream.
class ModelObjectFixture : public ::testing::Test {
protected:
    ModelObjectFixture()
        : stream(::testing::TempDir() + "modobj_diag.xml", 5),
          object(&stream, "run.ctl_0.$$$", 0, true, false, "in/", "out/", nullptr, nullptr, nullptr,
                 2, nullptr) {
        // The console is attached after the object is built, so text written during construction
        // is not part of what the tests compare.
        stream.SetConsole(&console);
        // The name shows up in later messages: "snow_modelnot found!" and "deleting module
        // snow_model" both contain it, so changing it breaks the exact comparisons below.
        object.SetName("snow_model");
        // the object reads the preprocessed copy of run.ctl; messages name run.ctl
        NoteControlFileCopy("run.ctl_0.$$$", "run.ctl", {});
    }
    // DeleteModule leaves name null, which serves here as the sign that a test has already
    // released the object; without the check the release would run twice.
    ~ModelObjectFixture() override {
        if (object.name) object.DeleteModule();
    }

    // The order of these three members matters. They are built from top to bottom, so the stream
    // exists before its address goes to the object, and they are destroyed in reverse, so the
    // object is gone before the stream and the stream before its console.
    std::ostringstream console;
    cDiagStream stream;
    modelobject object;
};

}   // namespace

TEST_F(ModelObjectFixture, ConstructorSetsUpBuffersAndTables) {
    EXPECT_EQ(object.initialised, 0);
    EXPECT_EQ(object.diag, &stream);
    EXPECT_STREQ(object.controlFilePath, "run.ctl_0.$$$");
    // Pointers are compared here, not text: restOfLine and sectionName are second names for the
    // two line buffers and own no memory of their own. Writing to lineBufferA therefore changes
    // restOfLine as well.
    EXPECT_EQ(object.restOfLine, object.lineBufferA);
    EXPECT_EQ(object.sectionName, object.lineBufferB);
    // Months count from 1, so entry 0 is only a filler and the loop starts at January. February
    // has 28 days in this table.
    const int32_t expected[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(object.monthLength[m], expected[m]) << m;
    EXPECT_EQ(object.dateKeyMult[0], 93000);
    EXPECT_EQ(object.dateKeyMult[3], 1);
    EXPECT_TRUE(object.WriteAsciiGrids);
    EXPECT_FALSE(object.WriteDoubleGrids);
    EXPECT_STREQ(object.InitialStateDirectory, "in/");
    EXPECT_STREQ(object.DefaultOutputDirectory, "out/");
    EXPECT_EQ(object.spinUpSwitch, 2);
    EXPECT_EQ(object.processNumber, 0);
    EXPECT_EQ(object.processCount, 1);
    EXPECT_EQ(object.reportInterval, 0);
    EXPECT_EQ(object.controlFile, nullptr);
    EXPECT_EQ(object.memoryGrids, nullptr);
}

TEST_F(ModelObjectFixture, TooLongNamesAndPathsAreRejected) {
    // 101 characters are one too many. The refused call must leave the old name in place, which
    // the next line checks; 100 characters are then accepted.
    EXPECT_THROW(object.SetName(std::string(101, 'n').c_str()), int);
    EXPECT_STREQ(object.name, "snow_model");
    object.SetName(std::string(100, 'n').c_str());
    EXPECT_EQ(std::strlen(object.name), 100u);

    const std::string longPath(1200, 'p');
    try {
        // A path of 1200 characters is one above the limit. The exception leaves the constructor,
        // so no object comes into being and no destructor runs for it; the message still reaches
        // the console because the stream is handed in as an argument.
        modelobject other(&stream, longPath.c_str(), 0, false, false, nullptr, nullptr, nullptr,
                          nullptr, nullptr, 0, nullptr);
        FAIL() << "no failure";
    } catch (int code) {
        EXPECT_EQ(code, 17);
    }
    EXPECT_NE(console.str().find("control file path longer than 1199 characters"),
              std::string::npos);
}

TEST_F(ModelObjectFixture, DeleteModuleFreesBuffers) {
    object.DeleteModule();
    EXPECT_EQ(object.name, nullptr);
    EXPECT_EQ(object.controlFilePath, nullptr);
    EXPECT_EQ(object.lineBufferA, nullptr);
    // Since restOfLine points into lineBufferA, it has to be cleared together with that buffer, or
    // it would keep pointing at released memory.
    EXPECT_EQ(object.restOfLine, nullptr);
    EXPECT_EQ(console.str(), "deleting module snow_model\n");
}

namespace {

// A model object reading control files written into its own temporary folder.
class ControlFileFixture : public ModelObjectFixture {
protected:
    // The folder name joins the test's name and the process id, so tests run at the same time by
    // different processes do not overwrite each other's control.txt.
    ControlFileFixture() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder =
            ::testing::TempDir() + "modobj_" + info->name() + "_" + std::to_string(getpid()) + "/";
        mkdir(folder.c_str(), 0700);
    }
    // This destructor runs before that of the base class, so the file is closed while the object
    // still exists. rmdir removes only an empty folder, so a test that creates further files here,
    // such as a log, has to delete them itself.
    ~ControlFileFixture() override {
        if (object.controlFile) std::fclose(object.controlFile);
        std::remove((folder + "control.txt").c_str());
        rmdir(folder.c_str());
    }

    // Writes the text as the object's control file and opens it.
    FILE* Open(const std::string& text) {
        // Opening a new text closes the previous file, so a FILE* returned by an earlier call must
        // not be used any more. The returned pointer is the object's own controlFile and is closed
        // by the next call or by the destructor; a test that closes it itself must set controlFile
        // to null.
        if (object.controlFile) std::fclose(object.controlFile);
        const std::string path = folder + "control.txt";
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        object.controlFile = std::fopen(path.c_str(), "rt");
        return object.controlFile;
    }

    std::string folder;
};

struct SectionCase {
    std::string text;
    bool found;
};

}   // namespace

TEST_F(ControlFileFixture, FindSectionComparesFirstTokenOfEachLine) {
    // 3000 characters are far more than the 1199 a line rest may have, so such a line cannot be
    // taken in at once. A search that treated the later pieces as new lines could mistake text in
    // the middle for a header.
    const std::string longComment(3000, 'c');
    const std::vector<SectionCase> cases = {
        {"[meteo]\n1\n[snow_model]\n1 switch\n", true},
        {"[Snow_model]\n1\n", false},               // case matters
        {"   [snow_model]   comment\n1\n", true},   // leading blanks
        {"\n\n\t[snow_model]\n", true},             // blank lines skipped, line end after it
        {"[meteo]\n1\n[snow_model]", false},        // last line without line end
        {"", false},
        {"x [snow_model]\n1\n", false},   // not the first token
        {"[snow_model]x\n1\n", false},
        // Long lines are skipped whole: nothing inside them is taken for a header.
        {"# " + longComment + " [snow_model]\n1\n", false},
        {longComment + "[snow_model]\n1\n", false},
        {"# " + longComment + "\n[snow_model]\n1\n", true},
    };
    for (const auto& c : cases) {
        // Opening the text anew puts the search at the start of the file, so no case depends on
        // where the one before it stopped.
        Open(c.text);
        EXPECT_EQ(object.FindSection("[snow_model]", false), c.found) << c.text.substr(0, 60);
    }
    // With false as the second argument a missing section is an ordinary answer: the result is
    // false and nothing is printed. The next test passes true and gets code 17 with a message.
    EXPECT_TRUE(console.str().empty());
    Open("[snow_model]\n1\n");
    EXPECT_FALSE(object.FindSection("", false));   // an empty header names no section
}

TEST_F(ControlFileFixture, MissingMandatorySectionFailsWithCode17) {
    Open("[meteo]\n1\n[snow_model]");
    EXPECT_EQ(CodeOf([&] { object.FindSection("[snow_model]", true); }), 17);
    EXPECT_EQ(console.str(), "error in control file run.ctl, [snow_model]; (EOF)not found!\n");

    std::fclose(object.controlFile);
    // Setting the pointer to null also keeps the fixture's destructor from closing the same file a
    // second time.
    object.controlFile = nullptr;   // no open file: the section is missing as well
    EXPECT_FALSE(object.FindSection("[snow_model]", false));
}

TEST_F(ControlFileFixture, ReadValueKeepsRestOfLineAsComment) {
    FILE* f = Open("[snow_model]\n12.5 threshold in mm\n  7\t\n3 4 two values\n");
    // A successful search leaves the file just behind the header line, so the first value read is
    // 12.5.
    ASSERT_TRUE(object.FindSection("[snow_model]", true));
    double value = 0;
    EXPECT_EQ(object.ReadValue(f, "%lf", &value, "threshold", object.lineBufferA), 1);
    EXPECT_EQ(value, 12.5);
    // The rest begins directly after the value, so it keeps the leading blank and the line end.
    // Passing null for the buffer, as the next read does, means the caller does not want this
    // text.
    EXPECT_STREQ(object.lineBufferA, " threshold in mm\n");
    int whole = 0;
    EXPECT_EQ(object.ReadValue(f, "%d", &whole, "count", nullptr), 1);
    EXPECT_EQ(whole, 7);
    int a = 0, b = 0;
    EXPECT_EQ(object.ReadTwoValues(f, "%d%d", &a, &b, "pair", object.lineBufferB), 2);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_STREQ(object.lineBufferB, " two values\n");
}

TEST_F(ControlFileFixture, UnreadableValueReportsNextToken) {
    FILE* f = Open("abc def\n");
    double value = 0;
    // "abc" is no number, so nothing is converted and the report shows the word that stands in the
    // way. No section was searched for in this test, and the closing line names the object
    // instead.
    EXPECT_EQ(
        CodeOf([&] { object.ReadValue(f, "%lf", &value, "snow threshold", object.lineBufferA); }),
        17);
    EXPECT_EQ(console.str(),
              "--> In .\n  Next line in Flumo control file: \n"
              "abc\n"
              "error in control file run.ctl, snow threshold; snow_modelnot found!\n");

    console.str("");
    // The first conversion succeeds with 5 and the second fails at "only". One value out of two
    // counts as a failure too, but this report has no "Next line" part.
    f = Open("5 only one\n");
    int a = 0, b = 0;
    EXPECT_EQ(CodeOf([&] { object.ReadTwoValues(f, "%d%d", &a, &b, "pair", nullptr); }), 17);
    EXPECT_EQ(console.str(), "error in control file run.ctl, pair; snow_modelnot found!\n");

    console.str("");
    f = Open("");
    EXPECT_EQ(CodeOf([&] { object.ReadValue(f, "%d", &a, "count", nullptr); }), 17);
    EXPECT_NE(console.str().find("error in control file run.ctl, count; snow_modelnot found!"),
              std::string::npos);
}

// A floating value that is NaN or infinite is no parameter of any section:
// it ends the run where it is read, naming the section, the prompt (without
// its trailing " in ") and the value.  Huge finite values and whole numbers
// are read as before.
TEST_F(ControlFileFixture, NonFiniteFloatingValuesAreRefused) {
    // 1e999 is too large for a double and 1e39 too large for a float, whose limit is about 3.4e38,
    // so both turn into infinity on conversion. 1e308 still fits a double and passes.
    const struct {
        std::string text;
        const char* format;
        const char* says;   // empty: the value is read
    } cases[] = {
        {"nan lapse rate\n", "%lf", "[heat_transfer]: dTModLapseRate is nan, which is not a finite number"},
        {"-inf\n", "%lf", "[heat_transfer]: dTModLapseRate is -inf, which is not a finite number"},
        {"1e999\n", "%lf", "[heat_transfer]: dTModLapseRate is inf, which is not a finite number"},
        {"1e39\n", "%f", "[heat_transfer]: dTModLapseRate is inf, which is not a finite number"},
        {"1e308\n", "%lf", ""},
        {"-7\n", "%d", ""},
    };
    for (const auto& c : cases) {
        console.str("");
        FILE* f = Open("[heat_transfer]\n" + c.text);
        ASSERT_TRUE(object.FindSection("[heat_transfer]", true));
        double d = 0;
        float x = 0;
        int i = 0;
        // The letter after the percent sign selects the variable: 'l' of "%lf" the double, 'f' the
        // float, anything else the int. The pointer must match the format, because the read stores
        // through an untyped address.
        void* target = c.format[1] == 'l' ? static_cast<void*>(&d)
                                          : c.format[1] == 'f' ? static_cast<void*>(&x)
                                                               : static_cast<void*>(&i);
        const int code =
            CodeOf([&] { object.ReadValue(f, c.format, target, " dTModLapseRate in ", nullptr); });
        // CodeOf gives 0 when the call throws nothing, so an empty says expects 0 and any other
        // text expects 17. Searching for an empty text succeeds at once, so the next check has no
        // effect on the cases that pass.
        EXPECT_EQ(code, *c.says ? 17 : 0) << c.text;
        EXPECT_NE(console.str().find(c.says), std::string::npos) << console.str();
    }
    // the second value of a pair is checked by its own conversion
    console.str("");
    FILE* f = Open("[routing_model]\n3 inf pair\n");
    ASSERT_TRUE(object.FindSection("[routing_model]", true));
    int a = 0;
    double b = 0;
    EXPECT_EQ(CodeOf([&] { object.ReadTwoValues(f, "%d%lf", &a, &b, "rows and share in ", nullptr); }),
              17);
    EXPECT_NE(console.str().find("[routing_model]: rows and share is inf"), std::string::npos)
        << console.str();
}

// An integer of the control file is read as 64 bits and must fit its type:
// 4294967297 is never cut to 1, and 2147483648 never wraps to a negative
// count.  Ranges a section names are checked by ReadNumber and ReadInteger.
TEST_F(ControlFileFixture, NumbersMustFitTheirTypeAndRange) {
    // The bounds are tried from both sides: 2147483647 and -2147483648 are read, while one step
    // beyond either is refused by name. 4294967297 fails for "%d" but passes for "%ld", which has
    // 64 bits here. 1e-320 is tiny but still above 0, so the positive range accepts it.
    const struct {
        std::string text;
        char kind;          // 'd' ReadValue "%d", 'l' "%ld", 'p' ReadNumber (above 0), 'c' ReadInteger 2..1000
        const char* says;   // empty: the value is read
        double read;        // the value read when it passes
    } cases[] = {
        {"2147483647\n", 'd', "", 2147483647.0},
        {"-2147483648\n", 'd', "", -2147483648.0},
        {"2147483648\n", 'd', "[routing_model]: rows is 2147483648, which is above 2147483647", 0},
        {"4294967297 rows\n", 'd', "[routing_model]: rows is 4294967297, which is above 2147483647", 0},
        {"-2147483649\n", 'd', "[routing_model]: rows is -2147483649, which is below -2147483648", 0},
        {"99999999999999999999999\n", 'd', "which does not fit a 64-bit integer", 0},
        {"4294967297\n", 'l', "", 4294967297.0},
        // a number word is a number to its end
        {"+12abc\n", 'd', "[routing_model]: rows is \"+12abc\", which is not an integer", 0},
        {"0.5\n", 'd', "[routing_model]: rows is \"0.5\", which is not an integer", 0},
        {"1,5 mm\n", 'p', "[routing_model]: rows is \"1,5\", which is not a number", 0},
        {"0x10\n", 'p', "[routing_model]: rows is \"0x10\", which is not a number", 0},
        {"1e\n", 'p', "[routing_model]: rows is \"1e\", which is not a number", 0},
        {"-0 rows\n", 'd', "", 0.0},
        {"1e-320\n", 'p', "", 1e-320},
        {"0\n", 'p', "[routing_model]: rows is 0, which is not above 0", 0},
        {"nan\n", 'p', "[routing_model]: rows is nan, which is not a finite number", 0},
        {"1000\n", 'c', "", 1000},
        {"1001\n", 'c', "[routing_model]: rows is 1001, which is above 1000", 0},
        {"1\n", 'c', "[routing_model]: rows is 1, which is below 2", 0},
    };
    for (const auto& c : cases) {
        console.str("");
        FILE* f = Open("[routing_model]\n" + c.text);
        ASSERT_TRUE(object.FindSection("[routing_model]", true));
        int i = 0;
        long l = 0;
        double d = 0;
        int32_t n = 0;
        double read = 0;
        // A refused value throws before read is assigned, so read keeps its 0; for that reason it
        // is compared only in the cases that expect success.
        const int code = CodeOf([&] {
            switch (c.kind) {
            case 'd': object.ReadValue(f, "%d", &i, "rows in ", nullptr); read = i; break;
            case 'l': object.ReadValue(f, "%ld", &l, "rows in ", nullptr); read = double(l); break;
            case 'p': read = object.ReadNumber(f, d, "rows in ", ValueRange::Positive()); break;
            default: read = object.ReadInteger(f, n, "rows in ", IntegerRange::Between(2, 1000));
            }
        });
        EXPECT_EQ(code, *c.says ? 17 : 0) << c.text;
        EXPECT_NE(console.str().find(c.says), std::string::npos) << c.text << console.str();
        if (!*c.says) {
            EXPECT_EQ(read, c.read) << c.text;
        }
    }
    // a text and an integer on one line: the integer is checked as well
    console.str("");
    // The 32 bits of 4294967295 are those of -1 in an int, so a plain conversion could deliver a
    // believable negative number. "%63s" leaves room in name for the closing zero byte.
    FILE* f = Open("[routing_model]\nQ.txt 4294967295\n");
    ASSERT_TRUE(object.FindSection("[routing_model]", true));
    char name[64];
    int code = 0;
    EXPECT_EQ(CodeOf([&] { object.ReadTwoValues(f, "%63s%d", name, &code, "statistic in ", nullptr); }),
              17);
    EXPECT_NE(console.str().find("statistic is 4294967295, which is above 2147483647"),
              std::string::npos)
        << console.str();
}

namespace {

// Notes text as the object's preprocessed copy, line k of text coming from
// line k of run.ctl, so that messages name the line of a value.
void NoteCopyLines(const std::string& text) {
    std::vector<CopyLineOrigin> origins = {{0, 1}};
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n')
            origins.push_back({static_cast<int64_t>(i + 1), static_cast<int64_t>(origins.size() + 1)});
    NoteControlFileCopy("run.ctl_0.$$$", "run.ctl", origins);
}

}  // namespace

TEST_F(ControlFileFixture, OverlongLineAfterValueIsRejected) {
    // A rest of exactly 1199 characters fits; one more would spill into the next read.
    const std::string text =
        "1 " + std::string(1198, 'c') + "\n2 " + std::string(1199, 'c') + "\n3\n";
    FILE* f = Open(text);
    NoteCopyLines(text);
    int value = 0;
    EXPECT_EQ(object.ReadValue(f, "%d", &value, "first", nullptr), 1);
    // The rest lands in lineBufferA although null was passed for it. At full length the line end
    // is no longer stored, otherwise the count would be 1200.
    EXPECT_EQ(std::strlen(object.lineBufferA), 1199u);
    EXPECT_EQ(CodeOf([&] { object.ReadValue(f, "%d", &value, "second", nullptr); }), 17);
    // The number is stored before the rest of its line is checked, so the variable has already
    // changed when the call fails.
    EXPECT_EQ(value, 2);
    EXPECT_NE(console.str().find("error in control file run.ctl at line 2, line longer than 1199 "
                                 "characters after second in snow_model"),
              std::string::npos)
        << console.str();
}

// A value is read from the next line that holds a word: empty lines, lines of
// blanks and of a carriage return before it are passed over, tabs and a
// comment after it are the rest of its line, and a value refused names its
// own line, not one before it.
TEST_F(ControlFileFixture, ValueLinesAsPeopleWriteThem) {
    const std::string text =
        "[snow_model]\n"                                       // 1
        "\n"                                                   // 2
        " \t \n"                                               // 3
        "\t12.5\t-- threshold [mm]\n"                          // 4
        "\r\n"                                                 // 5
        "temperature.asc\ttemperature grid = input\r\n"        // 6
        "\n"                                                   // 7
        "  3\t4   row and column\n"                            // 8
        "\n"                                                   // 9
        "  -1\tdays\n";                                        // 10
    // The notes for line numbers must describe exactly the text in the file, so both calls get the
    // same string.
    FILE* f = Open(text);
    NoteCopyLines(text);
    ASSERT_TRUE(object.FindSection("[snow_model]", true));
    double threshold = 0;
    object.ReadValue(f, "%lf", &threshold, "threshold in ", object.lineBufferA);
    EXPECT_EQ(threshold, 12.5);
    EXPECT_STREQ(object.lineBufferA, "\t-- threshold [mm]\n");
    char name[64] = "";
    object.ReadValue(f, "%63s", name, "name of the grid in ", object.lineBufferA);
    EXPECT_STREQ(name, "temperature.asc");
    // A carriage return before the line end stays in the rest; a caller that compares or prints
    // this text has to expect it.
    EXPECT_STREQ(object.lineBufferA, "\ttemperature grid = input\r\n");
    int row = 0, column = 0;
    object.ReadTwoValues(f, "%d%d", &row, &column, "control point in ", object.lineBufferA);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 4);
    EXPECT_STREQ(object.lineBufferA, "   row and column\n");
    int32_t days = 0;
    EXPECT_EQ(CodeOf([&] { object.ReadInteger(f, days, "days in ", IntegerRange::AtLeast(0)); }),
              17);
    EXPECT_NE(console.str().find(
                  "control file run.ctl at line 10, [snow_model]: days is -1, which is below 0"),
              std::string::npos)
        << console.str();
}

// The values of a line are on that line: a pair split over two lines misses
// its second value, and a section header where a number stands is reported
// as the next line, not read as the value.
TEST_F(ControlFileFixture, AValueIsNeverTakenFromAnotherLine) {
    // Plain scanf conversions skip line ends like blanks and would take 4 as the second value. The
    // expected failure shows that reading stops at the end of the line.
    FILE* f = Open("3\n4\n");
    int a = 0, b = 0;
    EXPECT_EQ(CodeOf([&] { object.ReadTwoValues(f, "%d%d", &a, &b, "pair", nullptr); }), 17);
    EXPECT_EQ(console.str(), "error in control file run.ctl, pair; snow_modelnot found!\n");

    console.str("");
    f = Open("[snow_model]\n\n  [meteo]\n1\n");
    ASSERT_TRUE(object.FindSection("[snow_model]", true));
    EXPECT_EQ(CodeOf([&] { object.ReadValue(f, "%d", &a, "count", nullptr); }), 17);
    // The part in brackets appears because the word found in place of the number is itself a
    // section header, which tells the user that a value was left out.
    EXPECT_EQ(console.str(),
              "--> In .\n  Next line in Flumo control file: \n"
              "[meteo]\n"
              "error in control file run.ctl, count; snow_modelnot found! (control file "
              "run.ctl, [snow_model]: the value is left out: the line holds the next section's "
              "header [meteo])\n");
}

TEST_F(ModelObjectFixture, ErrorReports) {
    struct Case {
        std::function<void()> call;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] { object.ControlFileError("time step", "snow_model"); }, 17,
         "error in control file run.ctl, time step; snow_modelnot found!\n"},
        // the reason is that of the write just before (errno)
        {[&] {
             // errno is set inside the call, directly before WriteError, because library calls
             // made in between could change it. The relative path gets the working folder added to
             // its message; the absolute path in the next case does not.
             errno = ENOSPC;
             object.WriteError("out/x.asc", 3);
         },
         18,
         "write error out/x.asc ! (3): No space left on device (relative paths are taken from "
         "the working folder " + std::filesystem::current_path().string() + ")\n"},
        {[&] {
             errno = ENOENT;
             object.WriteError("/no/x.asc", 18);
         },
         18, "write error /no/x.asc ! (18): No such file or directory\n"},
        {[&] { object.ReadError("in/y.asc", 12); }, 19, "read error in/y.asc ! (12)\n"},
    };
    for (const auto& c : cases) {
        console.str("");
        try {
            c.call();
            // This records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (int code) {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(console.str(), c.message);
    }
}

TEST_F(ModelObjectFixture, StatisticsAccumulator) {
    double n, mn, mx, sum, mean, sd;
    // Values at or below threshold + 1 do not count.
    object.ResetStatistics(-9999);
    object.AddToStatistics(-9999, 1);
    object.AddToStatistics(-9998.5, 1);
    object.GetStatistics(n, mn, mx, sum, mean, sd);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(mean, -9999);
    EXPECT_EQ(sd, -9999);

    // 2, 4, 6: mean 4, sample variance ((2-4)^2 + 0 + (6-4)^2) / 2 = 4.
    for (double v : {2.0, 4.0, 6.0}) object.AddToStatistics(v, 1);
    object.GetStatistics(n, mn, mx, sum, mean, sd);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(mn, 2);
    EXPECT_EQ(mx, 6);
    EXPECT_EQ(sum, 12);
    EXPECT_EQ(mean, 4);
    EXPECT_DOUBLE_EQ(sd, 2);

    object.ResetStatistics(-9999);
    object.AddToStatistics(1, 1);
    object.AddToStatistics(3, 1);
    object.GetStatistics(n, mn, mx, sum, mean, sd);
    EXPECT_EQ(mean, 2);
    EXPECT_EQ(sd, -9999);   // two values are too few
}

TEST_F(ModelObjectFixture, StatisticsWithCellWeights) {
    double n, mn, mx, sum, mean, sd;
    // Weights that never sum to exactly 1: minimum and maximum still start
    // from the first value (positive values below a zero start included).
    object.ResetStatistics(-9999);
    for (double v : {5.0, 7.0, 6.0}) object.AddToStatistics(v, 0.5);
    object.GetStatistics(n, mn, mx, sum, mean, sd);
    // The count is the sum of the weights, 3 * 0.5 = 1.5, and the sum is weighted too: (5 + 7 + 6)
    // * 0.5 = 9. The mean is 9 / 1.5 = 6, the same as without weights.
    EXPECT_EQ(n, 1.5);
    EXPECT_EQ(mn, 5);
    EXPECT_EQ(mx, 7);
    EXPECT_EQ(sum, 9);
    EXPECT_EQ(mean, 6);

    object.ResetStatistics(-9999);
    // With only negative values, a maximum that started at 0 would stay 0 instead of becoming -1.
    for (double v : {-3.0, -1.0, -2.0}) object.AddToStatistics(v, 2.0);
    object.GetStatistics(n, mn, mx, sum, mean, sd);
    EXPECT_EQ(mn, -3);
    EXPECT_EQ(mx, -1);

    // Ten times 0.7: sum of squares minus sum²/n rounds to about -2e-16; the
    // deviation of equal values is 0, never negative.
    object.ResetStatistics(-9999);
    // The square root of a slightly negative variance would be NaN, which equals nothing and would
    // fail the check below.
    for (int i = 0; i < 10; ++i) object.AddToStatistics(0.7, 1.0);
    object.GetStatistics(n, mn, mx, sum, mean, sd);
    EXPECT_EQ(sd, 0.0);
}

TEST_F(ModelObjectFixture, InterpolateLinear) {
    // The arguments are two points and a position: x and y of the first, x and y of the second,
    // then x. Between (0, 10) and (10, 20) the slope is 1, so x = 5 gives 15.
    EXPECT_DOUBLE_EQ(object.InterpolateLinear(0, 10, 10, 20, 5), 15);
    EXPECT_DOUBLE_EQ(object.InterpolateLinear(0, 10, 10, 20, 20), 30);   // extrapolates
    EXPECT_DOUBLE_EQ(object.InterpolateLinear(0, 10, 10, 20, -10), 0);
    // Both points have x = 3, so the slope would divide by zero; the y of the first point is
    // returned instead.
    EXPECT_EQ(object.InterpolateLinear(3, 10, 3, 20, 5), 10);
}

TEST_F(ModelObjectFixture, DatesAndSettings) {
    object.SetReferenceDate(2001, 12, 31, 24);
    // The year contributes 2001 * 93000 = 186093000 and the hour 24 * 1; the remaining 100750 come
    // from month 12 and day 31.
    EXPECT_EQ(object.referenceKey, 186193774);
    EXPECT_EQ(object.refYear, 2001);
    EXPECT_EQ(object.refMonth, 12);
    EXPECT_EQ(object.refDay, 31);
    EXPECT_EQ(object.refHour, 24);
    EXPECT_EQ(DateKey(2001, 12, 31, 24), 186193774);
    // Keys order dates.
    EXPECT_LT(object.DateKeyOf(2001, 12, 31, 24), object.DateKeyOf(2002, 1, 1, 0));
    EXPECT_LT(object.DateKeyOf(2001, 1, 31, 24), object.DateKeyOf(2001, 2, 1, 0));

    object.SetReportInterval(24);
    EXPECT_EQ(object.GetReportInterval(), 24);
    object.stepShift = 0.5;
    EXPECT_EQ(object.GetTimeStep(), 0.5);
    object.SetInitialized(1);
    EXPECT_EQ(object.initialised, 1);
}

TEST_F(ModelObjectFixture, PrependDirectory) {
    struct Case {
        const char* directory;
        std::string path;
        std::string expected;
    };
    // Paths that start with '/' or '~' stay as they are, and so does any path when the directory
    // is null. No separator is added, so a directory has to bring its own trailing slash.
    const std::vector<Case> cases = {
        {"in/", "/data/x.grd", "/data/x.grd"},
        {"in/", "~/x.grd", "~/x.grd"},
        {"in/", "x.grd", "in/x.grd"},
        {nullptr, "x.grd", "x.grd"},
        {"in", "x.grd", "inx.grd"},   // plain concatenation
    };
    for (const auto& c : cases) {
        char buffer[kPathBufferSize];
        std::strcpy(buffer, c.path.c_str());
        object.PrependDirectory(c.directory, buffer);
        EXPECT_EQ(std::string(buffer), c.expected);
    }

    // The joined path must fit the 1201-byte buffer.
    char buffer[kPathBufferSize];
    // The path is changed in place: 1196 + 3 = 1199 characters fit. With 1198 the result would
    // have 1201 characters plus the closing zero byte, so the call fails and leaves the buffer as
    // it was.
    std::strcpy(buffer, std::string(1196, 'x').c_str());
    object.PrependDirectory("in/", buffer);
    EXPECT_EQ(std::strlen(buffer), 1199u);
    std::strcpy(buffer, std::string(1198, 'x').c_str());
    try {
        object.PrependDirectory("in/", buffer);
        FAIL() << "no failure";
    } catch (int code) {
        EXPECT_EQ(code, 17);
    }
    EXPECT_EQ(std::string(buffer), std::string(1198, 'x'));
    EXPECT_NE(console.str().find("path longer than 1200 characters"), std::string::npos);
}

TEST_F(ModelObjectFixture, CopyGridWhereValid) {
    // 2 rows of 3 columns; row 1 valid in columns 1..2, row 2 in 2..3.
    object.nrows = 2;
    object.ncols = 3;
    object.nodata = -9999;
    // Rows count from 1, so the first entry is a filler. Each pair holds the first and last valid
    // column of a row, both included.
    columnrange ranges[3] = {{0, 0}, {1, 2}, {2, 3}};
    object.validColumns = ranges;
    memorygrid* table = AllocateMemoryGridTable();
    object.memoryGrids = table;
    double** source = object.matrix(1, 2, 1, 3, 2);
    double** mask = object.matrix(1, 2, 1, 3, 2);
    double** target = object.matrix(1, 2, 1, 3, 2);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            // The source value spells its position, so 12 is row 1, column 2, and a copy to the
            // wrong cell would show. The -1 in the target marks cells that were not written.
            source[r][c] = 10 * r + c;
            target[r][c] = -1;
            mask[r][c] = 1;
        }
    mask[2][3] = -9999;   // nodata in the mask
    table[1].data = source;
    table[2].data = mask;

    object.CopyGridWhereValid(1, 2, nullptr, nullptr);   // no target: nothing happens
    object.CopyGridWhereValid(1, 2, nullptr, target);
    // Cell (1,3) and cell (2,1) lie outside their rows' valid columns, and (2,3) lies inside but
    // is nodata in the mask; all three keep -1.
    const double expected[3][4] = {{0}, {0, 11, 12, -1}, {0, -1, 22, -1}};
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(target[r][c], expected[r][c]) << r << "," << c;

    EXPECT_THROW(object.CopyGridWhereValid(3, 2, nullptr, target), int);   // record without data

    // The matrices are released with the same bounds they were allocated with. The table only
    // borrowed their pointers, so it is freed separately afterwards.
    for (double** m : {source, mask, target}) object.free_matrix(m, 1, 2, 1, 3, 2);
    FreeMemoryGridTable(table);
}

TEST_F(ControlFileFixture, WriteLogFromSeveralThreadsKeepsEntriesWhole) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The log is opened by its bare name in the working folder. That folder belongs to the whole
    // process, so the test moves into its own one and has to go back at the end.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    constexpr int kThreads = 8;
    constexpr int kEntries = 50;
#pragma omp parallel for num_threads(kThreads)
    for (int i = 0; i < kThreads * kEntries; ++i) {
        // The repeated letter follows from the number, for example 'b' for entry 27, so a line
        // mixed from two threads' entries no longer fits its own index.
        const std::string message =
            "entry " + std::to_string(i) + " " + std::string(200, 'a' + i % 26);
        object.WriteLog(0, message.c_str());
    }
    std::ifstream log("modell_0.log");
    std::string timeLine, messageLine;
    std::set<int> seen;
    while (std::getline(log, timeLine)) {
        // Each entry: the ctime text on its own line, then ": " and the message.
        ASSERT_EQ(timeLine.size(), 24u) << timeLine;
        ASSERT_TRUE(std::getline(log, messageLine));
        int index = -1;
        char rest[256] = "";
        ASSERT_EQ(std::sscanf(messageLine.c_str(), ": entry %d %255s", &index, rest), 2)
            << messageLine;
        EXPECT_EQ(std::string(rest), std::string(200, 'a' + index % 26));
        // The exact length also catches text appended to a complete entry: for index 7 it is 10 +
        // 200 = 210 characters.
        EXPECT_EQ(messageLine.size(),
                  std::string(": entry " + std::to_string(index) + " ").size() + 200);
        seen.insert(index);
    }
    // A set drops duplicates, so reaching 8 * 50 = 400 means that each index was found, with none
    // lost.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEntries));
    std::remove("modell_0.log");
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(ControlFileFixture, LogThatCannotBeOpenedIsSkipped) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // A folder of that name makes opening the log fail even for a user whom file permissions would
    // not stop.
    ASSERT_EQ(mkdir("modell_0.log", 0700), 0);   // a folder in place of the log file
    EXPECT_FALSE(object.AppendToLog("line\n"));
    object.WriteLog(0, "lost");
    EXPECT_TRUE(console.str().empty());
    rmdir("modell_0.log");

    // Once the folder is gone the same object can write again, so the earlier failure is not
    // remembered. AppendToLog writes its text as given, while WriteLog puts a time line and ": "
    // before the message.
    EXPECT_TRUE(object.AppendToLog("y: 3 x: 4\n"));
    object.WriteLog(0, "second");
    std::ifstream log("modell_0.log");
    std::string first, timeLine, message;
    std::getline(log, first);
    std::getline(log, timeLine);
    std::getline(log, message);
    EXPECT_EQ(first, "y: 3 x: 4");
    EXPECT_EQ(message, ": second");
    std::remove("modell_0.log");
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(ControlFileFixture, LogOnAFullDeviceEndsTheRunNamingTheLog) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // /dev/full can be opened, but writing to it fails with "No space left on device". Unlike a
    // log that cannot be opened, which is skipped, a log that loses text ends the run with an
    // exception.
    ASSERT_EQ(symlink("/dev/full", "modell_0.log"), 0);
    int code = 0;
    try {
        object.AppendToLog("soil water content at model-start: 0.3 m^3/m^2\n");
    } catch (int thrown) {
        code = thrown;
    }
    EXPECT_EQ(code, kWriteErrorCode);
    EXPECT_NE(console.str().find("error writing log file modell_0.log: No space left on device\n"),
              std::string::npos)
        << console.str();
    // This removes the link only, not the device it points to, and empties the folder for the
    // fixture's rmdir.
    std::remove("modell_0.log");
    ASSERT_EQ(chdir(previous), 0);
}
