/*
 * Checks the diagnostics stream from the outside, comparing the plain text it sends to the console
 * with the XML lines it leaves in its file. RunStream gives a callback a fresh stream and collects
 * both outputs. DiagMessageLines then cuts out the message elements for comparison, and
 * ExpectLayout checks the lines around them. The file is read back only after the stream has been
 * destroyed, because the checks expect the finish line and the closing element. Tests that need a
 * special file, a held file or another working directory build the stream themselves.
 */
#include "frame/diagstrm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/frame_test_util.h"

using frametest::DiagLine;
using frametest::DiagMessageLines;
using frametest::ReadFile;
using frametest::SplitLines;
using frametest::TempDir;

namespace {

// What a stream wrote to its console and its file.
struct StreamOutput {
    // Unescaped text with the level prefixes and end markers removed.
    std::string console;
    std::string xml;
    // Kept so that xmllint can be run on the file itself, so it is of use only while the caller's
    // TempDir exists.
    std::string path;
};

// Runs the messages on a stream with the given level whose console is
// redirected; the file is read after the stream has been destroyed.
StreamOutput RunStream(const TempDir& dir, int maxLevel,
                       const std::function<void(cDiagStream&)>& messages) {
    StreamOutput out;
    out.path = dir.File("diag.xml");
    // Declared outside the inner block so that it outlives the stream, which is given its address.
    std::ostringstream console;
    {
        cDiagStream diag(out.path, maxLevel);
        diag.SetConsole(&console);
        messages(diag);
    }
    out.console = console.str();
    out.xml = ReadFile(out.path);
    return out;
}

// Checks everything but the messages: four header lines, the start stamp, the finish stamp and the
// closing element. A failed ASSERT here leaves only this helper, so the calling test goes on.
void ExpectLayout(const StreamOutput& out) {
    const std::vector<std::string> lines = SplitLines(out.xml);
    const std::vector<std::string> header = frametest::DiagHeaderLines();
    // The smallest file has 4 + 3 = 7 lines: header, start, finish and closing element. The
    // assertion also guards the fixed indices and the back() calls below.
    ASSERT_GE(lines.size(), header.size() + 3) << out.xml;
    for (size_t i = 0; i < header.size(); ++i) EXPECT_EQ(lines[i], header[i]);
    EXPECT_TRUE(frametest::IsStampLine(lines[4], "Flumo start at ")) << lines[4];
    EXPECT_TRUE(frametest::IsStampLine(lines[lines.size() - 2], "Flumo finished at ")) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "</Diag>");
    // SplitLines drops the line ends, so the newline after the closing element has to be checked
    // on the raw text.
    EXPECT_EQ(out.xml.back(), '\n');
    // xmllint is optional: without it the line checks above still run.
    if (frametest::HaveXmllint()) {
        EXPECT_TRUE(frametest::XmlWellFormed(out.path)) << out.xml;
    }
}

}  // namespace

TEST(DiagStream, FileLayoutWithoutMessages) {
    TempDir dir;
    const StreamOutput out = RunStream(dir, kLevelDebug, [](cDiagStream&) {});
    // DiagMessageLines also returns an empty list for a file that is too short, so the layout
    // check is what gives the next expectation its meaning.
    ExpectLayout(out);
    EXPECT_TRUE(DiagMessageLines(out.xml).empty());
    EXPECT_EQ(out.console, "");
}

TEST(DiagStream, EmptyNameOpensDefaultFileInWorkingDirectory) {
    TempDir dir;
    char previous[4096];
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the temporary directory is removed. getcwd returns null if the path does not fit the buffer.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        cDiagStream diag("", kLevelDebug);
        EXPECT_EQ(diag.GetFileName(), "Flumo_Diag.xml");
    }
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(SplitLines(ReadFile(dir.File("Flumo_Diag.xml"))).back(), "</Diag>");
}

// Every level against every filter: the console shows each message without
// its prefix; the file holds it only up to the filter, never a SKIP prompt.
TEST(DiagStream, LevelFilterForEveryLevel) {
    struct Kind {
        const char* prefix;
        int level;
    };
    // Text without a prefix counts as level 4, the same as DEBUG.
    const std::vector<Kind> kinds = {{"FATAL: ", 0}, {"ERROR: ", 1}, {"WARNING: ", 2}, {"INFO: ", 3},
                                     {"DEBUG: ", 4}, {"", 4},        {"SKIP: ", 5}};
    for (int maxLevel = kLevelFatal; maxLevel <= kLevelDebug; ++maxLevel) {
        TempDir dir;
        const StreamOutput out = RunStream(dir, maxLevel, [&](cDiagStream& d) {
            // c_str() passes the joined text as a C string and not as a std::string, a type in
            // which the stream does not look for the end marker.
            for (const Kind& k : kinds) d << (std::string(k.prefix) + "message").c_str() << "[end-entry]";
            // A message may begin with a number; having no prefix, it too is expected at level 4.
            d << 7 << " first a number" << "[end-entry]";
        });
        std::string expectedConsole;
        std::vector<std::string> expectedFile;
        for (const Kind& k : kinds) {
            expectedConsole += "message\n";
            // With maxLevel 2 the file should hold levels 0, 1 and 2 only, while the console still
            // shows all eight messages.
            if (k.level <= maxLevel && k.level != kLevelSkip) expectedFile.push_back(DiagLine(k.level, "message"));
        }
        expectedConsole += "7 first a number\n";
        if (maxLevel >= kLevelDebug) expectedFile.push_back(DiagLine(4, "7 first a number"));
        EXPECT_EQ(out.console, expectedConsole) << "maxLevel " << maxLevel;
        EXPECT_EQ(DiagMessageLines(out.xml), expectedFile) << "maxLevel " << maxLevel;
        ExpectLayout(out);
    }
}

// Message chains as callers write them, with the console and file forms each
// must produce (file filter at DEBUG).
TEST(DiagStream, MessageTable) {
    struct Case {
        const char* name;
        std::function<void(cDiagStream&)> write;
        std::string console;
        std::vector<std::string> file;
    };
    // The console text is what was written, less prefixes and end markers; the file text is
    // escaped and cleaned. In the dash case the runs of three and five become two, while single
    // and double dashes stay. In the last case the bytes 01 and FF each become a question mark and
    // the valid pair C3 A4 stays; its literals are split because b and c are hex digits and would
    // extend the escapes before them.
    const std::vector<Case> cases = {
        {"entities",
         [](cDiagStream& d) { d << "ERROR: a & b < c > d 'e' \"f\"" << "[end-entry]"; },
         "a & b < c > d 'e' \"f\"\n",
         {DiagLine(1, "a &amp; b &lt; c &gt; d &apos;e&apos; &quot;f&quot;")}},
        {"entity text is escaped once",
         [](cDiagStream& d) { d << "&amp; &lt;" << "[end-entry]"; },
         "&amp; &lt;\n",
         {DiagLine(4, "&amp;amp; &amp;lt;")}},
        {"newline becomes semicolon",
         [](cDiagStream& d) { d << "INFO: line one\nline two" << "[end-entry]"; },
         "line one\nline two\n",
         {DiagLine(3, "line one;line two")}},
        {"dash runs shrink to two",
         [](cDiagStream& d) { d << "a-b--c---d-----e" << "[end-entry]"; },
         "a-b--c---d-----e\n",
         {DiagLine(4, "a-b--c--d--e")}},
        {"chain of string, int, long and double",
         [](cDiagStream& d) {
             // Numbers use the default stream format of six significant digits, so 1.0 / 3.0
             // appears as 0.333333.
             d << "WARNING: file " << std::string("x<1>.asc") << " row " << 12 << " of " << 300L
               << " value " << 0.125 << " third " << 1.0 / 3.0 << "[end-entry]";
         },
         "file x<1>.asc row 12 of 300 value 0.125 third 0.333333\n",
         {DiagLine(2, "file x&lt;1&gt;.asc row 12 of 300 value 0.125 third 0.333333")}},
        {"field width applies to the next value on both sides",
         [](cDiagStream& d) { d << "n=" << std::setw(5) << 42 << "|" << 42 << "[end-entry]"; },
         "n=   42|42\n",
         {DiagLine(4, "n=   42|42")}},
        {"level word not at position 0",
         [](cDiagStream& d) { d << " ERROR: shifted" << "[end-entry]"; },
         " ERROR: shifted\n",
         {DiagLine(4, " ERROR: shifted")}},
        {"prefix of a later text opens a new message",
         [](cDiagStream& d) { d << "ERROR: first" << "WARNING: second" << "[end-entry]"; },
         "firstsecond\n",
         {DiagLine(1, "first"), DiagLine(2, "second")}},
        {"SKIP prompt stays out of the file and closes what was open",
         [](cDiagStream& d) {
             // This message gets no end marker; the SKIP prefix closes it in the file. The line
             // break after "open" on the console is the one that begins the prompt's own text,
             // since a prefix alone adds none, as the "firstsecond" case shows.
             d << "INFO: open";
             d << "SKIP: \nchoose 0 or 1: " << "[end-entry]";
             d << "after" << "[end-entry]";
         },
         "open\nchoose 0 or 1: \nafter\n",
         {DiagLine(3, "open"), DiagLine(4, "after")}},
        {"text after a SKIP prompt in the same message stays out",
         [](cDiagStream& d) { d << "SKIP: path " << std::string("a.txt") << 3 << "[end-entry]"; },
         "path a.txt3\n",
         {}},
        {"empty message",
         [](cDiagStream& d) { d << "[end-entry]"; },
         "\n",
         {DiagLine(4, "")}},
        {"prefix only",
         [](cDiagStream& d) { d << "FATAL: " << "[end-entry]"; },
         "\n",
         {DiagLine(0, "")}},
        {"end marker inside a string does not end the message",
         [](cDiagStream& d) { d << "INFO: " << std::string("x[end-entry]") << "y" << "[end-entry]"; },
         "x[end-entry]y\n",
         {DiagLine(3, "x[end-entry]y")}},
        {"single characters are escaped",
         [](cDiagStream& d) { d << "c=" << '<' << '"' << "[end-entry]"; },
         "c=<\"\n",
         {DiagLine(4, "c=&lt;&quot;")}},
        {"bytes XML cannot carry",
         [](cDiagStream& d) { d << "a\x01" "b\xff" "c \xc3\xa4" << "[end-entry]"; },
         "a\x01" "b\xff" "c \xc3\xa4\n",
         {DiagLine(4, "a?b?c \xc3\xa4")}},
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps one case's file from being taken for the next one's.
        TempDir dir;
        const StreamOutput out = RunStream(dir, kLevelDebug, c.write);
        EXPECT_EQ(out.console, c.console) << c.name;
        EXPECT_EQ(DiagMessageLines(out.xml), c.file) << c.name;
        ExpectLayout(out);
    }
}

TEST(DiagStream, DestructorClosesAnOpenMessage) {
    for (int maxLevel : {kLevelWarning, kLevelDebug}) {
        TempDir dir;
        const StreamOutput out = RunStream(dir, maxLevel, [](cDiagStream& d) {
            // The DEBUG prefix ends this message, so only the second one is still open when the
            // destructor runs. At the WARNING filter that second message must leave no trace in
            // the file.
            d << "WARNING: never ended " << 5;
            d << "DEBUG: also never ended";
        });
        std::vector<std::string> expected = {DiagLine(2, "never ended 5")};
        if (maxLevel == kLevelDebug) expected.push_back(DiagLine(4, "also never ended"));
        EXPECT_EQ(DiagMessageLines(out.xml), expected) << "maxLevel " << maxLevel;
        ExpectLayout(out);
    }
}

// A file that accepts no data: the console goes on, nothing is thrown.
TEST(DiagStream, FailingFileKeepsTheConsoleGoing) {
    // On Linux /dev/full can be opened, but writing to it fails for lack of space.
    if (!frametest::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    std::ostringstream console;
    {
        cDiagStream diag("/dev/full", kLevelDebug);
        diag.SetConsole(&console);
        for (int i = 0; i < 3; ++i) diag << "ERROR: message " << i << "[end-entry]";
    }
    EXPECT_EQ(console.str(), "message 0\nmessage 1\nmessage 2\n");
}

// A held file is not touched until it is opened: then it receives every
// message from the start, the one left open too, as if it had been open all
// along.  A file given up is never touched, and the console has everything.
TEST(DiagStream, HeldFileIsWrittenOnlyOnceOpened) {
    // The second message is left open on purpose, so that opening or dropping the file happens in
    // the middle of a message.
    const auto messages = [](cDiagStream& d) {
        d << "INFO: before <the> lock" << kEndEntry;
        d << "DEBUG: still held";
    };
    // The first text has no prefix and so continues the open DEBUG message: "still held" and " &
    // after" must end up in one line element.
    const auto after = [](cDiagStream& d) { d << " & after" << kEndEntry << "WARNING: end" << kEndEntry; };
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "opened" : "given up");
        TempDir dir;
        StreamOutput out;
        out.path = dir.File("diag.xml");
        // Known content set beforehand shows whether the stream touched the file: it must survive
        // while the file is held, and to the end if it is given up.
        const std::string othersFile = "another run's messages\n";
        frametest::WriteFile(out.path, othersFile);
        std::ostringstream console;
        {
            cDiagStream diag(out.path, kLevelDebug, true);
            diag.SetConsole(&console);
            messages(diag);
            EXPECT_TRUE(diag.FileHeld());
            EXPECT_EQ(ReadFile(out.path), othersFile);
            if (open) {
                diag.OpenHeldFile();
            } else {
                diag.DropHeldFile();
            }
            EXPECT_FALSE(diag.FileHeld());
            after(diag);
        }
        out.xml = ReadFile(out.path);
        // The console text is the same in both rounds, as holding, opening or dropping the file
        // must not affect it.
        EXPECT_EQ(console.str(), "before <the> lock\nstill held & after\nend\n");
        if (!open) {
            EXPECT_EQ(out.xml, othersFile);
            continue;
        }
        EXPECT_EQ(DiagMessageLines(out.xml),
                  (std::vector<std::string>{DiagLine(3, "before &lt;the&gt; lock"),
                                            DiagLine(4, "still held &amp; after"),
                                            DiagLine(2, "end")}));
        ExpectLayout(out);
    }
}

// Invalid UTF-8 costs one question mark per byte, not per sequence: the three bytes of the encoded
// surrogate give three, the lone continuation byte one.
TEST(DiagStream, EscapeXml) {
    EXPECT_EQ(cDiagStream::EscapeXml("--- ----"), "-- --");
    // Tab is a control character XML allows and it stays; the carriage return is replaced.
    EXPECT_EQ(cDiagStream::EscapeXml("tab\tkept\r"), "tab\tkept?");
    // overlong encoding of '/', a lone continuation byte, a cut sequence, a surrogate
    EXPECT_EQ(cDiagStream::EscapeXml("\xc0\xaf|\x80|\xe2\x82|\xed\xa0\x80"), "??|?|??|???");
    // Well-formed sequences of three and four bytes pass unchanged.
    EXPECT_EQ(cDiagStream::EscapeXml("\xe2\x82\xac \xf0\x9f\x8c\x8a"), "\xe2\x82\xac \xf0\x9f\x8c\x8a");
}
