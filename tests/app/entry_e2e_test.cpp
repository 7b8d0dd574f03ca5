// End-to-end tests of the program entry: they run the built program with
// command lines and check its console, its diagnostics file and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame/frame_test_util.h"

using frametest::DiagLine;
using frametest::DiagMessageLines;
using frametest::FileExists;
using frametest::ReadFile;
using frametest::SplitLines;
using frametest::TempDir;

namespace {

struct RunResult {
    int status = -1;   // exit status, -1 when the program did not exit normally
    std::string console;
};

// Runs flumo with the arguments in the working directory cwd and collects its
// standard output.  With removeCwd the directory is removed after the program
// has changed into it, so that no file can be created in its working directory.
RunResult RunFlumo(const std::vector<std::string>& args, const std::string& cwd,
                   bool removeCwd = false) {
    const std::string outPath = cwd + ".stdout";
    RunResult result;
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        if (removeCwd && rmdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(FLUMO_BIN));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(FLUMO_BIN, argv.data());
        _exit(125);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.console = ReadFile(outPath);
    unlink(outPath.c_str());
    return result;
}

const std::string kUsageLines =
    "usage: flumo <1-st cntrl-file> [<2-nd cntrl-file> ... [n-th cntrl-file]] "
    "[-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] "
    "[-dumpmode [-closeAfterDump]]\n"
    "       flumo -h | --help   (this text)\n";

const std::string kTheEnd = "exitcode 0\no.k.\n\nthe end.\n";

// The console's end after the command-line check has refused an argument.
std::string RefusedEnd(const std::string& reason, int code) {
    const std::string c = std::to_string(code);
    return reason + "\nException " + c + " caught at top level!\nProgram aborted with exit code " +
           c + "\n";
}

// The banner's first lines on the console; the version text is the build's own.
void ExpectBanner(const std::string& console) {
    const std::string start = std::string(76, '-') +
                              "\nFlumo-KPX (OpenMP) \n64-bit Version on Linux \nVersion: ";
    EXPECT_EQ(console.compare(0, start.size(), start), 0) << console;
    EXPECT_NE(console.find("\n" + std::string(75, '-') + "\n"), std::string::npos) << console;
    EXPECT_EQ(console.find(std::string(77, '-')), std::string::npos);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Checks that the file is a complete diagnostics file: header, start line,
// finish line, "</Diag>", well-formed.
void ExpectCompleteDiagFile(const std::string& path) {
    ASSERT_TRUE(FileExists(path)) << path;
    const std::string xml = ReadFile(path);
    const std::vector<std::string> lines = SplitLines(xml);
    const std::vector<std::string> header = frametest::DiagHeaderLines();
    ASSERT_GE(lines.size(), 7u) << xml;
    for (size_t i = 0; i < header.size(); ++i) EXPECT_EQ(lines[i], header[i]);
    EXPECT_TRUE(frametest::IsStampLine(lines[4], "Flumo start at ")) << lines[4];
    EXPECT_TRUE(frametest::IsStampLine(lines[lines.size() - 2], "Flumo finished at "))
        << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "</Diag>");
    if (frametest::HaveXmllint()) {
        EXPECT_TRUE(frametest::XmlWellFormed(path)) << xml;
    }
}

}  // namespace

TEST(ProgramEntry, NoArgumentsPrintsUsageAndEndsWithStatus2) {
    TempDir dir;
    const RunResult run = RunFlumo({}, dir.path());
    EXPECT_EQ(run.status, 2);
    ExpectBanner(run.console);
    EXPECT_TRUE(EndsWith(run.console, std::string(75, '-') + "\n\n" + kUsageLines + "\n" +
                                          "Exception 2 caught at top level!\n"
                                          "Program aborted with exit code 2\n"))
        << run.console;
    const std::string diagPath = dir.File("Flumo_Diag.xml");
    ExpectCompleteDiagFile(diagPath);
    const std::vector<std::string> messages = DiagMessageLines(ReadFile(diagPath));
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[messages.size() - 2], DiagLine(0, "Exception 2 caught at top level!"));
    EXPECT_EQ(messages.back(), DiagLine(0, "Program aborted with exit code 2"));
    EXPECT_EQ(messages[messages.size() - 3],
              DiagLine(0, ";usage: flumo &lt;1-st cntrl-file&gt; [&lt;2-nd "
                          "cntrl-file&gt; ... [n-th cntrl-file]] [-diagfile:&lt;diagnostics_file&gt; "
                          "[-diaglevel:&lt;FATAL|ERROR|WARNING|INFO|DEBUG&gt;]] [-dumpmode "
                          "[-closeAfterDump]];       flumo -h | --help   (this text);"));
}

TEST(ProgramEntry, OnlyADiagFileOptionRunsNothingAndEndsWell) {
    TempDir dir;
    const RunResult run = RunFlumo({"-diagfile:d.xml"}, dir.path());
    EXPECT_EQ(run.status, 0);
    ExpectBanner(run.console);
    EXPECT_TRUE(EndsWith(run.console, std::string(75, '-') + "\n" + kTheEnd)) << run.console;
    ExpectCompleteDiagFile(dir.File("d.xml"));
    EXPECT_FALSE(FileExists(dir.File("Flumo_Diag.xml")));
    const std::vector<std::string> messages = DiagMessageLines(ReadFile(dir.File("d.xml")));
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], DiagLine(4, "--"));   // the 76 dashes, shortened
    EXPECT_EQ(messages[1], DiagLine(4, "Flumo-KPX (OpenMP) "));
    EXPECT_EQ(messages[messages.size() - 2], DiagLine(4, "exitcode 0"));
    EXPECT_EQ(messages.back(), DiagLine(4, "o.k.;;the end."));
}

// A path of exactly length characters below dir, made of folders of at most
// 200 characters, so that it can exist; the folders are created.
std::string LongExistingPath(const std::string& dir, size_t length) {
    std::string relative;
    while (length - relative.size() > 201) {
        relative += std::string(200, 'd') + "/";
        mkdir((dir + "/" + relative).c_str(), 0700);
    }
    relative += std::string(length - relative.size(), 'c');
    return relative;
}

// Command lines: options in every form, repeated options and control files.
// Every control file named is checked before the first run starts: an
// argument that begins with "-" and is no option, a path too long for the
// set-up, or a file that cannot be read ends the program before any run.
// files are created (empty) in the working directory before the run; an
// empty control file ends its run in the set-up with code 17, which shows
// that its path was taken as a control file.
TEST(ProgramEntry, CommandLineTable) {
    const std::string longPath(1201, 'x');
    const std::string exact1200 = "exact1200";   // marker: replaced by an existing 1200-character path
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> files;  // created empty before the run
        int status;
        std::string diagFile;          // the file that must exist
        std::vector<std::string> absentFiles;
        bool debugLinesInFile;         // banner lines (level 4) in the file
        std::string consoleEnd;
    };
    const std::string emptyControlFileEnd =
        "exceptions in ModellApplication::init() caught!\nException 17 caught at top level!\n"
        "Program aborted with exit code 17\n";
    const std::vector<Case> cases = {
        {"last diagfile counts", {"-diagfile:a.xml", "-diagfile:b.xml"}, {}, 0, "b.xml", {"a.xml"}, true, kTheEnd},
        {"empty diagfile name means the default", {"-diagfile:"}, {}, 0, "Flumo_Diag.xml", {}, true, kTheEnd},
        {"lower-case level word", {"-diagfile:d.xml", "-diaglevel:warning"}, {}, 0, "d.xml", {}, false, kTheEnd},
        {"last diaglevel counts", {"-diaglevel:fatal", "-diaglevel:Info", "-diagfile:d.xml"}, {}, 0, "d.xml", {}, false, kTheEnd},
        {"DEBUG is a level word", {"-diaglevel:debug", "-diagfile:d.xml"}, {}, 0, "d.xml", {}, true,
         std::string(75, '-') + "\n" + kTheEnd},
        {"dump options are not control files",
         {"-dumpmode", "-closeAfterDump", "-diagfile:d.xml"}, {}, 0, "d.xml", {}, true, kTheEnd},
        {"control files are run",
         {"-diagfile:d.xml", "first.ctl", "second.ctl", "-dumpmode"}, {"first.ctl", "second.ctl"}, 17,
         "d.xml", {"second.ctl_0.$$$"}, true, emptyControlFileEnd},
        {"a missing control file is refused before the first run",
         {"-diagfile:d.xml", "first.ctl", "nosuch.ini"}, {"first.ctl"}, 28, "d.xml",
         {"first.ctl_0.$$$"}, true,
         RefusedEnd("FATAL: error opening control file nosuch.ini: No such file or directory", 28)},
        {"a folder is no control file", {"-diagfile:d.xml", "."}, {}, 28, "d.xml", {}, true,
         RefusedEnd("FATAL: error opening control file .: Is a directory", 28)},
        {"an unknown option after a control file is refused before its run",
         {"first.ctl", "-foo", "-diagfile:d.xml"}, {"first.ctl"}, 2, "d.xml", {"first.ctl_0.$$$"}, true,
         RefusedEnd("FATAL: unknown option -foo (flumo --help lists the options)", 2)},
        {"the first fault from the left counts",
         {"-diagfile:d.xml", "nosuch.ini", "-foo"}, {}, 28, "d.xml", {}, true,
         RefusedEnd("FATAL: error opening control file nosuch.ini: No such file or directory", 28)},
        {"options without colon are unknown options",
         {"-diagfile:d.xml", "-diagfile", "-diaglevel"}, {}, 2, "d.xml", {}, true,
         RefusedEnd("FATAL: unknown option -diagfile (flumo --help lists the options)", 2)},
        {"an argument that merely starts with -dumpmode is an unknown option",
         {"-diagfile:d.xml", "-dumpmodes"}, {}, 2, "d.xml", {}, true,
         RefusedEnd("FATAL: unknown option -dumpmodes (flumo --help lists the options)", 2)},
        // taken by the entry; the model object holds paths of at most 1199 characters
        {"a control-file path of 1200 characters is taken",
         {exact1200, "-diagfile:d.xml"}, {exact1200}, 17, "d.xml", {}, true,
         "exceptions in ModellApplication::init() caught!\nException 17 caught at top level!\n"
         "Program aborted with exit code 17\n"},
        {"a control-file path above 1200 characters is rejected",
         {"-diagfile:d.xml", "first.ctl", longPath}, {"first.ctl"}, 2, "d.xml", {"first.ctl_0.$$$"}, true,
         RefusedEnd("FATAL: path of control file no. 3 has 1201 characters, more than the 1200 allowed", 2)},
        {"a long level word is an option", {"-diaglevel:" + longPath, "-diagfile:d.xml"}, {}, 0, "d.xml", {}, true, kTheEnd},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == exact1200) a = LongExistingPath(dir.path(), 1200);
        for (const std::string& f : c.files)
            frametest::WriteFile(dir.File(f == exact1200 ? LongExistingPath(dir.path(), 1200) : f), "");
        const RunResult run = RunFlumo(args, dir.path());
        EXPECT_EQ(run.status, c.status) << c.name;
        // The first FATAL line's prefix is removed on the console.
        std::string consoleEnd = c.consoleEnd;
        if (consoleEnd.compare(0, 7, "FATAL: ") == 0) consoleEnd.erase(0, 7);
        EXPECT_TRUE(EndsWith(run.console, consoleEnd)) << c.name << "\n" << run.console;
        ExpectCompleteDiagFile(dir.File(c.diagFile));
        for (const std::string& absent : c.absentFiles)
            EXPECT_FALSE(FileExists(dir.File(absent))) << c.name << ": " << absent;
        const std::string xml = ReadFile(dir.File(c.diagFile));
        EXPECT_EQ(xml.find("level=\"4\"") != std::string::npos, c.debugLinesInFile) << c.name;
        if (c.consoleEnd.compare(0, 7, "FATAL: ") == 0) {
            const std::vector<std::string> messages = DiagMessageLines(xml);
            ASSERT_GE(messages.size(), 3u) << c.name;
            EXPECT_EQ(messages[messages.size() - 3],
                      DiagLine(0, c.consoleEnd.substr(7, c.consoleEnd.find('\n') - 7)))
                << c.name;
        }
    }
}

// "-h" and "--help" anywhere on the line: the usage text and nothing else,
// status 0; no run, and no diagnostics file is written.
TEST(ProgramEntry, HelpPrintsTheUsageTextOnly) {
    const std::vector<std::vector<std::string>> lines = {
        {"--help"}, {"-h"}, {"first.ctl", "-foo", "-diagfile:d.xml", "-h"}};
    for (const std::vector<std::string>& args : lines) {
        TempDir dir;
        frametest::WriteFile(dir.File("first.ctl"), "");
        const RunResult run = RunFlumo(args, dir.path());
        EXPECT_EQ(run.status, 0) << args.back();
        EXPECT_EQ(run.console, kUsageLines) << args.back();
        EXPECT_FALSE(FileExists(dir.File("Flumo_Diag.xml"))) << args.back();
        EXPECT_FALSE(FileExists(dir.File("d.xml"))) << args.back();
        EXPECT_FALSE(FileExists(dir.File("first.ctl_0.$$$"))) << args.back();
    }
}

// A level word that names no level means DEBUG; one WARNING line says so,
// on the console and in the diagnostics file, which receives DEBUG lines.
TEST(ProgramEntry, UnknownLevelWordIsReportedAndMeansDebug) {
    struct Case {
        std::vector<std::string> args;
        std::string word;   // as given on the command line
    };
    const std::vector<Case> cases = {
        {{"-diaglevel:LOUD", "-diagfile:d.xml"}, "LOUD"},
        {{"-diaglevel:info", "-diagfile:d.xml", "-diaglevel:"}, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const RunResult run = RunFlumo(c.args, dir.path());
        EXPECT_EQ(run.status, 0) << c.word;
        const std::string warning =
            "-diaglevel:" + c.word + " names no level (FATAL, ERROR, WARNING, INFO, DEBUG); DEBUG is used";
        EXPECT_TRUE(EndsWith(run.console, std::string(75, '-') + "\n" + warning + "\n" + kTheEnd))
            << run.console;
        const std::vector<std::string> messages = DiagMessageLines(ReadFile(dir.File("d.xml")));
        ASSERT_GE(messages.size(), 3u);
        EXPECT_EQ(messages[messages.size() - 3], DiagLine(2, warning));
        EXPECT_EQ(messages.back(), DiagLine(4, "o.k.;;the end."));
    }
}

TEST(ProgramEntry, UnopenableDiagFileFallsBackToDefaultName) {
    TempDir dir;
    const RunResult run = RunFlumo({"-diagfile:missing_dir/d.xml"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console.rfind(
                  "\n ----- Warning -----\n error opening diagnostics output file missing_dir/d.xml\n"
                  "\nusing default name Flumo_Diag.xml in actual working directory\n"
                  " -------------------\n\n\n" + std::string(76, '-') + "\n",
                  0),
              0u)
        << run.console;
    EXPECT_TRUE(EndsWith(run.console, kTheEnd));
    ExpectCompleteDiagFile(dir.File("Flumo_Diag.xml"));
}

// The working directory is removed after the program has entered it, so not
// even the default file can be created (this holds for the superuser too).
TEST(ProgramEntry, NoDiagFileAtAllEndsWithStatus64) {
    TempDir dir;
    const std::string cwd = dir.File("gone");
    ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
    const RunResult run = RunFlumo({"-diagfile:missing_dir/d.xml", "run.ctl"}, cwd, true);
    EXPECT_EQ(run.status, 320 % 256);
    EXPECT_TRUE(EndsWith(run.console, "\nusing default name Flumo_Diag.xml in actual working directory\n"
                                      " -------------------\n\n\n"
                                      "Error opening diagnostics output file Flumo_Diag.xml\n"))
        << run.console;
    EXPECT_EQ(run.console.find("Exception"), std::string::npos);
}
