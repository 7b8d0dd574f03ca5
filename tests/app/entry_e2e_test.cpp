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

const std::string kUsage =
    "\nusage: vuziror[o]<32|64> <1-st cntrl-file> [<2-nd cntrl-file> ... [n-th cntrl-file]] "
    "[-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] "
    "[-dumpmode [-clsoeAfterDump]]\n";

const std::string kTheEnd = "exitcode 0\no.k.\n\nthe end.\n";
const std::string kMissingControlFileEnd =
    "exceptions in ModellApplication::init() caught!\nException 28 caught at top level!\n"
    "Program aborted with exit code 28\n";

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
    EXPECT_TRUE(EndsWith(run.console, std::string(75, '-') + "\n" + kUsage + "\n" +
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
              DiagLine(0, ";usage: vuziror[o]&lt;32|64&gt; &lt;1-st cntrl-file&gt; [&lt;2-nd "
                          "cntrl-file&gt; ... [n-th cntrl-file]] [-diagfile:&lt;diagnostics_file&gt; "
                          "[-diaglevel:&lt;FATAL|ERROR|WARNING|INFO|DEBUG&gt;]] [-dumpmode "
                          "[-clsoeAfterDump]];"));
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

// Command lines: options in every form, repeated options and control files.
// A control file that does not exist ends its run in the set-up with code 28,
// which shows that its path was taken as a control file.
TEST(ProgramEntry, CommandLineTable) {
    const std::string longPath(1201, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string diagFile;          // the file that must exist
        std::vector<std::string> absentFiles;
        bool debugLinesInFile;         // banner lines (level 4) in the file
        std::string consoleEnd;
    };
    const std::vector<Case> cases = {
        {"last diagfile counts", {"-diagfile:a.xml", "-diagfile:b.xml"}, 0, "b.xml", {"a.xml"}, true, kTheEnd},
        {"empty diagfile name means the default", {"-diagfile:"}, 0, "Flumo_Diag.xml", {}, true, kTheEnd},
        {"lower-case level word", {"-diagfile:d.xml", "-diaglevel:warning"}, 0, "d.xml", {}, false, kTheEnd},
        {"last diaglevel counts", {"-diaglevel:fatal", "-diaglevel:Info", "-diagfile:d.xml"}, 0, "d.xml", {}, false, kTheEnd},
        {"unknown level word means DEBUG", {"-diaglevel:loud", "-diagfile:d.xml"}, 0, "d.xml", {}, true, kTheEnd},
        {"empty level word means DEBUG", {"-diaglevel:", "-diagfile:d.xml"}, 0, "d.xml", {}, true, kTheEnd},
        {"dump options are not control files",
         {"-dumpmode", "-closeAfterDump", "-diagfile:d.xml"}, 0, "d.xml", {}, true, kTheEnd},
        {"control files are run",
         {"-diagfile:d.xml", "first.ctl", "second.ctl", "-dumpmode"}, 28, "d.xml", {}, true,
         kMissingControlFileEnd},
        // taken by the entry; the model object holds paths of at most 1199 characters
        {"a control-file path of 1200 characters is taken",
         {std::string(1200, 'c'), "-diagfile:d.xml"}, 17, "d.xml", {}, true,
         "exceptions in ModellApplication::init() caught!\nException 17 caught at top level!\n"
         "Program aborted with exit code 17\n"},
        {"an argument that merely starts with -dumpmode is a control file",
         {"-diagfile:d.xml", "-dumpmode" + longPath}, 2, "d.xml", {}, true,
         "FATAL: path of control file no. 2 has 1210 characters, more than the 1200 allowed\n"
         "Exception 2 caught at top level!\nProgram aborted with exit code 2\n"},
        {"a control-file path above 1200 characters is rejected",
         {"-diagfile:d.xml", "first.ctl", longPath}, 2, "d.xml", {}, true,
         "path of control file no. 3 has 1201 characters, more than the 1200 allowed\n"
         "Exception 2 caught at top level!\nProgram aborted with exit code 2\n"},
        {"options without colon are control files",
         {"-diagfile", "-diaglevel", "-diagfile:d.xml", "-diaglevel" + longPath}, 2, "d.xml", {}, true,
         "path of control file no. 4 has 1211 characters, more than the 1200 allowed\n"
         "Exception 2 caught at top level!\nProgram aborted with exit code 2\n"},
        {"a long level word is an option", {"-diaglevel:" + longPath, "-diagfile:d.xml"}, 0, "d.xml", {}, true, kTheEnd},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const RunResult run = RunFlumo(c.args, dir.path());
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
        if (c.status == 2) {
            EXPECT_NE(xml.find("more than the 1200 allowed\"/>"), std::string::npos) << c.name;
        }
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
