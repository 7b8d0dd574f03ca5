// The example basin's control file (examples/, shortened to a few days) as
// people write it: a note after every line, glued to the value or after a
// blank, two options on one line, notes that hold kind words, keys and
// numbers.  Each form must write the plain file's outputs byte for byte.
// And a table of the refusals of a control file: each names the file, the
// line and the section, and a value left out is named as itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/example_basin.h"
#include "app/timed_run.h"
#include "frame/frame_test_util.h"

namespace {

namespace fs = std::filesystem;

// Processor time of one run of a few days.
constexpr double kRunLimitSeconds = 60.0;
// Days of the shortened example.
constexpr int kDays = 3;
// Runs going on at once.
constexpr size_t kParallelRuns = 4;
// Files of a run that are no output of the model: the control file and its
// preprocessed copy, the diagnostics file and what the test harness writes.
const std::set<std::string> kNoOutputs = {"example.ini", "example.ini_0.$$$", "diag.xml",
                                          "stdout.txt", "stderr.txt"};

// Replaces the first occurrence of from in text; "" when there is none.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) return std::string();
    return text.replace(at, from.size(), to);
}

// Every line that holds a word gets the note, put right after its last
// character.
std::string NoteAfterEveryLine(const std::string& ini, const std::string& note) {
    std::string out;
    for (const std::string& line : frametest::SplitLines(ini))
        out += line + (line.find_first_not_of(" \t") == std::string::npos ? "" : note) + "\n";
    return out;
}

// The content of every file below dir that is not in kNoOutputs, by its
// path relative to dir.
std::map<std::string, std::string> Outputs(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_regular_file() && !kNoOutputs.count(name))
            files[name] = frametest::ReadFile(e.path().string());
    }
    return files;
}

// One run of the example with a control file of its own.
struct ExampleRun {
    std::string label;
    std::string ini;
    std::unique_ptr<frametest::TempDir> dir;
    std::unique_ptr<apptest::TimedRun> run;
};

// Runs every control file, a few at a time; calls done with each run as it ends.
void RunAll(std::vector<ExampleRun>& runs,
            const std::function<void(ExampleRun&, const apptest::TimedResult&)>& done) {
    size_t next = 0, ended = 0;
    std::vector<ExampleRun*> running;
    while (ended < runs.size()) {
        while (running.size() < kParallelRuns && next < runs.size()) {
            ExampleRun& r = runs[next++];
            r.dir.reset(new frametest::TempDir());
            ASSERT_TRUE(apptest::MakeExampleBasin(*r.dir, r.ini)) << r.label;
            r.run.reset(new apptest::TimedRun(r.dir->path(), {"example.ini"}, kRunLimitSeconds));
            running.push_back(&r);
        }
        for (size_t k = 0; k < running.size();) {
            if (!running[k]->run->Poll()) {
                ++k;
                continue;
            }
            done(*running[k], running[k]->run->Result());
            running.erase(running.begin() + static_cast<long>(k));
            ++ended;
        }
        usleep(20000);
    }
}

}  // namespace

// Each written form of a sound control file writes the outputs of its plain
// form: a note glued to every line or after a blank, the texts of notes that
// used to be read as values, keywords or codes, and option pairs on one
// line against the same options on lines of their own.
TEST(ControlNotes, EveryWrittenFormWritesThePlainOutputs) {
    const std::string plain = apptest::ShortExampleControlFile(kDays);
    ASSERT_FALSE(plain.empty()) << "the example's end date changed";
    // the example with both output flags on lines of their own, switched
    // to binary doubles (a one-line form must give these, not the default)
    const std::string doubles =
        Replaced(Replaced(plain, "WriteAsciiGrids = 1", "WriteAsciiGrids = 0"),
                 "WriteDoubleGrids = 0", "WriteDoubleGrids = 1");
    ASSERT_FALSE(doubles.empty());
    struct Form {
        const char* label;
        const std::string* base;   // the plain form it must equal
        std::string ini;
    };
    const std::string ol1 = "OL 1 (km=4, kf=12, bm=8, bf=50, H=1.5, kstm=30, kstf=15, I=0.00868, "
                            "L=19314, A=105)";
    std::vector<Form> forms = {
        {"a note glued to every line", &plain, NoteAfterEveryLine(plain, "# note = 5 mm")},
        {"a note after a blank on every line", &plain, NoteAfterEveryLine(plain, "  # K/m, see [x]")},
        {"a note after a tab on every line", &plain, NoteAfterEveryLine(plain, "\t#")},
        {"a lapse rate with its unit glued", &plain,
         Replaced(plain, "-0.0065                 lapse rate per metre", "-0.0065# K/m")},
        {"a grid name with its note glued", &plain,
         Replaced(plain, "[elevation_model]\ndem.asc\n", "[elevation_model]\ndem.asc# elevation\n")},
        {"kind words in a routing note", &plain,
         Replaced(plain, ol1 + "\n", ol1 + "   NATURAL CHANNEL below the TG 2 junction\n")},
        {"a number after the output list's count", &plain,
         Replaced(plain, "[output_list]\n2\n", "[output_list]\n2   2 subbasins\n")},
        {"both output flags on one line", &doubles,
         Replaced(Replaced(plain, "WriteAsciiGrids = 1\n", "WriteAsciiGrids = 0   WriteDoubleGrids = 1\n"),
                  "WriteDoubleGrids = 0\n", "")},
        {"three options on one line", &doubles,
         Replaced(Replaced(Replaced(plain, "WriteAsciiGrids = 1\n", ""), "WriteDoubleGrids = 0\n", ""),
                  "DefaultOutputDirectory = $outdir",
                  "WriteDoubleGrids = 1 WriteAsciiGrids = 0 DefaultOutputDirectory = $outdir")},
    };
    std::vector<ExampleRun> runs;
    runs.push_back({"plain", plain, nullptr, nullptr});
    runs.push_back({"doubles", doubles, nullptr, nullptr});
    for (const Form& f : forms) {
        ASSERT_FALSE(f.ini.empty()) << f.label << ": the example's text changed";
        runs.push_back({f.label, f.ini, nullptr, nullptr});
    }
    std::map<std::string, std::map<std::string, std::string>> outputs;
    RunAll(runs, [&](ExampleRun& r, const apptest::TimedResult& result) {
        EXPECT_EQ(result.status, 0) << r.label << "\n" << result.console;
        outputs[r.label] = Outputs(r.dir->path());
    });
    ASSERT_GT(outputs["plain"].size(), 10u);
    // the binary doubles are written in the other format
    EXPECT_NE(outputs["plain"], outputs["doubles"]);
    for (const Form& f : forms) {
        SCOPED_TRACE(f.label);
        const auto& want = outputs[f.base == &plain ? "plain" : "doubles"];
        const auto& got = outputs[f.label];
        ASSERT_EQ(got.size(), want.size());
        for (const auto& file : want) {
            const auto it = got.find(file.first);
            ASSERT_NE(it, got.end()) << file.first;
            EXPECT_TRUE(it->second == file.second) << file.first << " differs";
        }
    }
}

// Every refusal of the control file names the file, the line and the
// section, and the value or key; a value left out is named as itself and
// the line that holds the next section's header.
TEST(ControlNotes, RefusalsNameFileLineAndSection) {
    const std::string plain = apptest::ShortExampleControlFile(kDays);
    ASSERT_FALSE(plain.empty()) << "the example's end date changed";
    struct Refusal {
        const char* label;
        std::string ini;
        int status;
        std::vector<std::string> console;   // texts the console shows, in this order
    };
    const auto lineOf = [](const std::string& ini, const std::string& text) {
        return "example.ini at line " + std::to_string(apptest::LineOfText(ini, text));
    };
    std::vector<Refusal> cases;
    const auto add = [&](const char* label, const std::string& ini, int status,
                         std::vector<std::string> console) {
        cases.push_back({label, ini, status, std::move(console)});
    };
    {
        const std::string ini = Replaced(plain, "1       end month\n2012    end year\n", "1       end month\n");
        add("the end year left out", ini, 17,
            {"end year in ; defaultsnot found!", "(control file " + lineOf(ini, "[zone_grid]"),
             ", [model_time]: the value is left out: the line holds the next section's header "
             "[zone_grid])"});
    }
    {
        const std::string ini = Replaced(plain, "1.0                     scaling factor\ntemperature.stat",
                                         "temperature.stat");
        add("a scaling factor left out", ini, 17,
            {"scaling factor for ; temperaturenot found!",
             lineOf(ini, "temperature.stat 2001") + ", [temperature]: the line reads "
                                                   "\"temperature.stat 2001"});
    }
    {
        const std::string ini = Replaced(plain, "  ksat = 1.0e-5", "  ksatt = 1.0e-5");
        add("a misspelt soil key", ini, 29,
            {"soil type 1: the key ksat is missing; \"ksatt\" is written: did you mean ksat?",
             "(error in control file " + lineOf(ini, "1 stony_loam_on_schist") +
                 ", [soil_table], soil type 1)"});
    }
    {
        const std::string row = "60e6    3.0 3.0 4.0 4.0 3.0 3.0\n";
        const std::string weekDays = Replaced(plain, row, row + "WeekDays = Mo-Fr 1 1 1 1 1\n");
        add("weekdays as names", weekDays, 17,
            {"WeekDays \"Mo-Fr\" (digits 1 to 7, or -1) (error in control file " +
             lineOf(weekDays, "WeekDays") + ", [abstraction_rule_reservoir_1])"});
        const std::string startHour = Replaced(plain, row, row + "start_hour = 08:00 8 8 8 8 8\n");
        add("an hour with its minutes", startHour, 17,
            {"start_hour \"08:00\" (0 to 23, or -1) (error in control file " +
             lineOf(startHour, "start_hour") + ", [abstraction_rule_reservoir_1])"});
        const std::string shortRow = Replaced(plain, row, "60e6    3.0 3.0 4.0 4.0 3.0\n");
        add("a short rule row", shortRow, 17,
            {"row 4 needs a key and 6 values (error in control file " +
             lineOf(shortRow, "60e6    3.0") + ", [abstraction_rule_reservoir_1])"});
    }
    {
        const std::string ini =
            Replaced(plain, "[abstraction_rule_reservoir_1]", "[Abstraction_rule_reservoir_1]");
        add("a rule section's header in another case", ini, 34,
            {"section [abstraction_rule_reservoir_1] not found in control file (control file " +
             lineOf(ini, "[Abstraction_rule") +
             " holds the header [Abstraction_rule_reservoir_1]: did you mean "
             "[abstraction_rule_reservoir_1]?)"});
    }
    {
        const std::string ini = Replaced(plain, "1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0   PEC",
                                         "1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0   PEC");
        add("a thirteenth monthly factor", ini, 45,
            {"there have to be 12 (monthly) values for the PEC-parameter",
             "(error in control file " + lineOf(ini, "1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0") +
                 ", [evapotranspiration]: the line reads \"1.0 1.0"});
    }
    {
        const std::string ini =
            Replaced(plain, "4       land use, soil, subbasins, albedo", "5       land use, soil, subbasins, albedo");
        add("more standard grids counted than listed", ini, 17,
            {"error reading a grid name or identifier 5 in",
             lineOf(ini, "[variable_grids]") +
                 ", [standard_grids]: the value is left out: the line holds the next section's "
                 "header [variable_grids])"});
    }
    {
        const std::string ini = Replaced(plain, "24    report interval in hours",
                                         "24    report interval in hours, at $5 a run");
        add("a $ word in a note without #", ini, 17,
            {"undefined symbol at line " + std::to_string(apptest::LineOfText(ini, "$5")),
             "(control file example.ini at line " + std::to_string(apptest::LineOfText(ini, "$5")) +
                 ": \"$5\" names no symbol defined with $set; a note after a value starts with #)"});
    }
    {
        const std::string ini = Replaced(plain, "2012    end year", "2011    end year");
        add("the end before the start", ini, 17,
            {"[model_time]: the end 3.1.2011 24 h (lines " +
             std::to_string(apptest::LineOfText(ini, "24      end hour")) + " to " +
             std::to_string(apptest::LineOfText(ini, "2011    end year")) + ") lies before the start"});
    }
    {
        const std::string ini =
            Replaced(plain, "WriteDoubleGrids = 0\n", "WriteDoubleGrids = 0 DefaultOutputDirectry = x/\n");
        add("a near miss of a second option", ini, 17,
            {lineOf(ini, "DefaultOutputDirectry") +
             ", [output_interval]: \"DefaultOutputDirectry\" is no option (did you mean "
             "DefaultOutputDirectory?)"});
    }
    {
        const std::string ini = Replaced(plain, "[output_list]\n2\n1\n3\n", "[output_list]\n2\n3\n1\n");
        // the count stands on the line after the header, the code 1 three after it
        add("output list codes out of order", ini, 97,
            {"order of subbasin codes in output_list!",
             "(error in control file example.ini at line " +
                 std::to_string(apptest::LineOfText(ini, "[output_list]") + 3) +
                 ", [output_list]: code 1 follows code 3)"});
    }
    for (const Refusal& c : cases) ASSERT_FALSE(c.ini.empty()) << c.label;
    std::vector<ExampleRun> runs;
    for (const Refusal& c : cases) runs.push_back({c.label, c.ini, nullptr, nullptr});
    RunAll(runs, [&](ExampleRun& r, const apptest::TimedResult& result) {
        for (const Refusal& c : cases) {
            if (r.label != c.label) continue;
            EXPECT_EQ(result.status, c.status) << c.label << "\n" << result.console;
            EXPECT_TRUE(apptest::InOrder(result.console, c.console))
                << c.label << "\n" << result.console;
        }
    });
}
