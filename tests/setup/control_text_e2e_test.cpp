// The control file means what it says: texts a user plausibly writes into
// the example's control file are taken as written or refused at set-up with
// 17, naming the control file, the line and the word.  A refused option line
// writes nothing beside the inputs (a folder with a blank would otherwise
// put every output beside them, named "run<output>").
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/example_basin.h"

namespace {

namespace fs = std::filesystem;

// Files the run makes whatever its fate: its console, its diagnostics and
// the preprocessed copy of its control file (kept for the user to look at).
const std::set<std::string> kRunRecords = {"console.txt", "Flumo_Diag.xml", "example.ini_0.$$$"};

int RunExample(const frametest::TempDir& dir) {
    const std::string run = "cd '" + dir.path() + "' && OMP_NUM_THREADS=2 '" + FLUMO_BIN +
                            "' example.ini > console.txt 2>&1";
    const int status = std::system(run.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file below the folder, by its path relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        files.insert(fs::relative(entry.path(), folder).string());
    return files;
}

// The line (from 1) of the first occurrence of text in ini.
int LineOf(const std::string& ini, const std::string& text) {
    const size_t at = ini.find(text);
    if (at == std::string::npos) return 0;
    int line = 1;
    for (size_t i = 0; i < at; ++i)
        if (ini[i] == '\n') ++line;
    return line;
}

// ini with the first occurrence of from replaced by to.
std::string Replaced(std::string ini, const std::string& from, const std::string& to) {
    const size_t at = ini.find(from);
    if (at != std::string::npos) ini.replace(at, from.size(), to);
    return ini;
}

constexpr char kOutdirLine[] = "$set $outdir = output/";
constexpr char kOutputOption[] = "DefaultOutputDirectory = $outdir";
constexpr char kFirstOption[] = "WriteAsciiGrids = 1";

struct ControlText {
    const char* label;
    std::string ini;
    // the line the message names, and texts it holds
    std::string lineText;
    std::vector<std::string> words;
    // an option line: nothing at all is written beside the inputs
    bool optionLine;
};

}  // namespace

TEST(ControlText, EachLineIsTakenAsWrittenOrRefusedNamingIt) {
    const std::string ini = apptest::ShortExampleControlFile(2);
    ASSERT_FALSE(ini.empty());
    ASSERT_GT(LineOf(ini, kOutdirLine), 0);
    ASSERT_GT(LineOf(ini, kOutputOption), 0);
    const std::string modelTime = "[model_time]\n24\n1\n1\n2012\n24\n1\n1\n2012\n";
    // a section appended after an empty line
    ASSERT_EQ(ini.back(), '\n');
    const int appendedLine = static_cast<int>(std::count(ini.begin(), ini.end(), '\n')) + 2;

    const std::vector<ControlText> cases = {
        {"a folder with a blank in its symbol",
         Replaced(ini, kOutdirLine, "$set $outdir = run 1/"),
         "at line " + std::to_string(LineOf(ini, kOutdirLine)), {"$outdir", "\"1/\""}, true},
        {"a folder with a blank in its option line",
         Replaced(ini, kOutputOption, "DefaultOutputDirectory = run 1/"),
         "at line " + std::to_string(LineOf(ini, kOutputOption)), {"\"run\"", "\"1/\""}, true},
        {"an empty line before the options",
         Replaced(ini, kFirstOption, std::string("\n") + kFirstOption),
         "at line " + std::to_string(LineOf(ini, kFirstOption) + 1),
         {"after the empty line " + std::to_string(LineOf(ini, kFirstOption))}, true},
        {"WriteAsciiGrids misspelt", Replaced(ini, kFirstOption, "WriteAsciiGrid = 1"),
         "at line " + std::to_string(LineOf(ini, kFirstOption)), {"\"WriteAsciiGrid\""}, true},
        {"WriteDoubleGrids in lower case",
         Replaced(ini, "WriteDoubleGrids = 0", "writedoublegrids = 0"),
         "at line " + std::to_string(LineOf(ini, "WriteDoubleGrids")), {"\"writedoublegrids\""},
         true},
        {"DefaultOutputDirectory misspelt",
         Replaced(ini, kOutputOption, "DefaultOutputDirectoy = $outdir"),
         "at line " + std::to_string(LineOf(ini, kOutputOption)), {"\"DefaultOutputDirectoy\""},
         true},
        {"InitialStateDirectory misspelt",
         Replaced(ini, kOutputOption, std::string(kOutputOption) + "\nInitialStateDirectoy = st/"),
         "at line " + std::to_string(LineOf(ini, kOutputOption) + 1),
         {"\"InitialStateDirectoy\"", "did you mean InitialStateDirectory?"}, true},
        {"the symbol of the output folder defined twice",
         Replaced(ini, kOutdirLine, std::string(kOutdirLine) + "\n$set $outdir = run2/"),
         "at line " + std::to_string(LineOf(ini, kOutdirLine) + 1),
         {"the symbol $outdir is defined twice, at line " +
          std::to_string(LineOf(ini, kOutdirLine))}, true},
        {"[model_time] given twice", ini + "\n" + modelTime, "",
         {"the section [model_time] is given twice, at line " +
          std::to_string(LineOf(ini, "[model_time]")) + " and at line " +
          std::to_string(appendedLine)},
         false},
        {"[snow_model] given twice", ini + "\n[snow_model]\n0\n", "",
         {"the section [snow_model] is given twice, at line " +
          std::to_string(LineOf(ini, "[snow_model]")) + " and at line " +
          std::to_string(appendedLine)},
         false},
    };
    for (const ControlText& c : cases) {
        SCOPED_TRACE(c.label);
        frametest::TempDir dir;
        ASSERT_TRUE(apptest::MakeExampleBasin(dir, c.ini));
        const std::set<std::string> before = FilesBelow(dir.path());
        ASSERT_EQ(RunExample(dir), 17) << frametest::ReadFile(dir.File("console.txt"));
        const std::string console = frametest::ReadFile(dir.File("console.txt"));
        EXPECT_NE(console.find("error in control file example.ini" +
                               (c.lineText.empty() ? std::string() : " " + c.lineText)),
                  std::string::npos)
            << console;
        for (const std::string& word : c.words)
            EXPECT_NE(console.find(word), std::string::npos) << word << " not in:\n" << console;
        if (!c.optionLine) continue;
        for (const std::string& file : FilesBelow(dir.path()))
            EXPECT_TRUE(before.count(file) || kRunRecords.count(file)) << file << " was written";
    }
}

// A key is the first word of its line: a folder whose name holds another
// key is the output folder, and the outputs go there.
TEST(ControlText, AKeyInsideAValueIsPartOfTheValue) {
    const std::string ini = Replaced(apptest::ShortExampleControlFile(1), kOutdirLine,
                                     "$set $outdir = feb_InitialStateDirectory/");
    frametest::TempDir dir;
    ASSERT_TRUE(apptest::MakeExampleBasin(dir, ini));
    fs::create_directory(dir.File("feb_InitialStateDirectory"));
    ASSERT_EQ(RunExample(dir), 0) << frametest::ReadFile(dir.File("console.txt"));
    EXPECT_TRUE(fs::exists(dir.File("feb_InitialStateDirectory/routed_discharge.stat")));
    EXPECT_TRUE(fs::is_empty(dir.File("output")));
}
