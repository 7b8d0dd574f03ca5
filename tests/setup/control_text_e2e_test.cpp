// The control file means what it says: texts a user plausibly writes into
// the example's control file are taken as written or refused at set-up with
// 17, naming the control file, the line and the word.  A refused option line
// writes nothing beside the inputs (a folder with a blank would otherwise
// put every output beside them, named "run<output>").
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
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

    std::vector<ControlText> cases = {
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
        {"the rule section given twice",
         ini + "\n[abstraction_rule_reservoir_1]\n2 1\n0 1\n1 2\n", "",
         {"the section [abstraction_rule_reservoir_1] is given twice, at line " +
          std::to_string(LineOf(ini, "[abstraction_rule_reservoir_1]")) + " and at line " +
          std::to_string(appendedLine)},
         false},
        {"a folder ending in a backslash",
         Replaced(ini, kOutputOption, "DefaultOutputDirectory = out\\"),
         "at line " + std::to_string(LineOf(ini, kOutputOption)), {"\"out\\\", ends in a backslash"},
         true},
    };
    // Misspelt keys and headers of every section that reads keys: each is
    // refused naming its line (a reservoir its description) and the key meant.
    const std::string landuseGrid = "albedo fillcode=0 readcode=0 defaultValue=0.2";
    const std::string reservoir = "C0 = 0 0 0 0 0 0 0 0 0)";
    const std::string lastRuleRow = "60e6    3.0 3.0 4.0 4.0 3.0 3.0\n";
    const std::string weekDays = "WeekDays = 12345 12345 12345 12345 12345 12345\n";
    const int ruleLine = LineOf(ini, lastRuleRow) + 1;
    const struct {
        const char* label;
        std::string from, to;
        int line;   // 0: the line of from
        std::vector<std::string> words;
    } misspelt[] = {
        {"grid option writcode", landuseGrid, landuseGrid + " writcode=1", 0,
         {"[standard_grids]: \"writcode\"", "did you mean writecode?"}},
        {"grid option defaultvalue", landuseGrid, "albedo fillcode=0 readcode=0 defaultvalue=2.5",
         0, {"\"defaultvalue\"", "did you mean defaultValue?"}},
        {"grid option statfle", landuseGrid, landuseGrid + " statfle=albedo.stat", 0,
         {"\"statfle\"", "did you mean statfile?"}},
        {"grid option Outname", landuseGrid, landuseGrid + " Outname=a.asc", 0,
         {"\"Outname\"", "did you mean outname?"}},
        {"grid option readcod", landuseGrid, "albedo fillcode=0 readcod=0 defaultValue=0.2", 0,
         {"\"readcod\"", "did you mean readcode?"}},
        {"rule line Start_Hour", lastRuleRow,
         lastRuleRow + weekDays + "Start_Hour = 22 22 22 22 22 22\n", ruleLine + 1,
         {"[abstraction_rule_reservoir_1]: \"Start_Hour\"", "did you mean start_hour?"}},
        {"rule line starthour", lastRuleRow, lastRuleRow + weekDays + "starthour = 1 1 1 1 1 1\n",
         ruleLine + 1, {"\"starthour\"", "did you mean start_hour?"}},
        {"rule line start hour", lastRuleRow, lastRuleRow + weekDays + "start hour = 1 1 1 1 1 1\n",
         ruleLine + 1, {"\"start hour\"", "did you mean start_hour?"}},
        {"rule line weekdays", lastRuleRow,
         lastRuleRow + "weekdays = 12345 12345 12345 12345 12345 12345\n", ruleLine,
         {"\"weekdays\"", "did you mean WeekDays?"}},
        {"header [Heat_Transfer]", "[groundwater_flow]", "[Heat_Transfer]\n1\n\n[groundwater_flow]",
         0, {"the section [Heat_Transfer] is read by no part: did you mean [heat_transfer]?"}},
        {"header [multilayer_landus]", "[groundwater_flow]",
         "[multilayer_landus]\n0\n\n[groundwater_flow]", 0,
         {"did you mean [multilayer_landuse]?"}},
        {"header [soil_surface_groundwater_substep]", "[groundwater_flow]",
         "[soil_surface_groundwater_substep]\n2\n\n[groundwater_flow]", 0,
         {"did you mean [soil_surface_groundwater_substeps]?"}},
    };
    for (const auto& m : misspelt)
        cases.push_back({m.label, Replaced(ini, m.from, m.to),
                         "at line " + std::to_string(m.line ? m.line : LineOf(ini, m.from)),
                         m.words, false});
    // a reservoir's keys: the message names its routing description
    cases.push_back({"reservoir key dtmin", Replaced(ini, reservoir, "C0 = 0 0 0 0 0 0 0 0 0 dtmin=3600)"),
                     "", {"routing description 1, reservoir 1: \"dtmin\" is no key (did you mean dTmin?)"},
                     false});
    cases.push_back({"reservoir file with a blank",
                     Replaced(ini, "file = upper_sure_lake.txt", "file = upper sure_lake.txt"), "",
                     {"the balance file \"upper\" is followed by \"sure_lake.txt\""}, false});
    // Output names that read as one name holding a blank: each is refused
    // naming its line, the name and the word after it.
    const std::string resultGrid = "temperature.asc         result grid";
    const std::string statisticFile = "temperature.stat 2001";
    const std::string blankReason =
        "which reads as one name holding a blank: a name is one word and cannot hold a blank "
        "(write it as ";
    const struct {
        const char* label;
        std::string from, to, message;
    } blanks[] = {
        {"a result grid name with a blank", resultGrid, "air " + resultGrid,
         "[temperature]: the name of the result grid is \"air\" followed by "
         "\"temperature.asc\", " + blankReason + "\"air_temperature.asc\", for instance)"},
        {"a result grid path with a blank", resultGrid, "out/air temp.asc  result grid",
         "[temperature]: the name of the result grid is \"out/air\" followed by \"temp.asc\", " +
             blankReason + "\"out/air_temp.asc\", for instance)"},
        {"a statistic file name with a blank", statisticFile, "air " + statisticFile,
         "[temperature]: the name of the statistic result file is \"air\" followed by "
         "\"temperature.stat\", " + blankReason + "\"air_temperature.stat\", for instance)"},
        {"an evapotranspiration grid name with a blank",
         "etp.asc         potential transpiration grid", "pot etp.asc  potential transpiration",
         "[evapotranspiration]: the Name of the ETP-Grids for [evapotranspiration] is \"pot\" "
         "followed by \"etp.asc\", " + blankReason + "\"pot_etp.asc\", for instance)"},
        {"a routed discharge table name with a blank", "routed_discharge.stat 2001",
         "routed discharge.stat 2001", "[routing_model]: the name of the Qstatfiles for [routing_model] "
         "is \"routed\" followed by \"discharge.stat\", " + blankReason +
         "\"routed_discharge.stat\", for instance)"},
        {"a grid's outname with a blank", landuseGrid,
         landuseGrid + " writecode=1 outname=air temperature.asc",
         "[standard_grids]: the value of outname of standard grid 4 is \"air\" followed by "
         "\"temperature.asc\", " + blankReason + "\"air_temperature.asc\", for instance)"},
        {"a grid's statfile with a blank", landuseGrid,
         landuseGrid + " statfile=albedo stat.txt statcode=2001",
         "[standard_grids]: the value of statfile of standard grid 4 is \"albedo\" followed by "
         "\"stat.txt\", " + blankReason + "\"albedo_stat.txt\", for instance)"},
    };
    for (const auto& b : blanks) {
        const std::string at = "at line " + std::to_string(LineOf(ini, b.from));
        cases.push_back({b.label, Replaced(ini, b.from, b.to), at,
                         {"error in control file example.ini " + at + ", " + b.message + "\n"},
                         false});
    }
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

// A value refused for what it is (a count, a date, a time step, a weight, a
// scale) names the control file as written and the value's own line, counted
// with the comment lines the preprocessed copy drops: the example opens with
// six of them.
TEST(ControlText, EachRefusedValueNamesItsOwnLine) {
    const std::string ini = apptest::ShortExampleControlFile(2);
    ASSERT_FALSE(ini.empty());
    const std::string snowStep = "[snow_model]\n1       switched on\n1440    time step in minutes\n";
    const std::string groundwater = "[groundwater_flow]\n0       switched off\n1440    time step in minutes\n";
    const std::string etMethod = "2       method: 1 Penman-Monteith";
    const std::string heightScale = "1000                            altitude scale";
    for (const std::string& text :
         {std::string("24    report interval"), std::string("[output_list]\n2\n"),
          std::string("[meteo_data_count]\n4\n"), std::string("2012    start year"),
          std::string("0       no variable grids"), snowStep, groundwater, etMethod, heightScale,
          std::string("0.7 0.05                        clear-sky"),
          std::string("0.5 5000 100 1   min./max.")})
        ASSERT_GT(LineOf(ini, text), 0) << text;
    // a section appended after an empty line: its value is two lines on
    ASSERT_EQ(ini.back(), '\n');
    const int appendedValue = static_cast<int>(std::count(ini.begin(), ini.end(), '\n')) + 3;

    const struct {
        const char* label;
        std::string ini;
        int line;     // the line of the refused value in the file as written
        int status;
        std::string message;   // what follows the place
    } cases[] = {
        {"a report interval of 0", Replaced(ini, "24    report interval", "0    report interval"),
         LineOf(ini, "24    report interval"), 17,
         ", the report interval (first value of [output_interval]) has to be above 0 hours, but "
         "it is 0"},
        {"an output list of 2147483647 subbasins",
         Replaced(ini, "[output_list]\n2\n", "[output_list]\n2147483647\n"),
         LineOf(ini, "[output_list]") + 1, 17,
         ", the number of subbasins in [output_list] (2147483647) is larger than the rest of the "
         "control file can hold"},
        // refused once [meteo_names] is found, two sections on: the count's
        // line still, after a comment line of its own
        {"2147483647 meteorological inputs",
         Replaced(ini, "[meteo_data_count]\n4\n",
                  "[meteo_data_count]\n# the inputs listed in [meteo_names]\n2147483647   inputs\n"),
         LineOf(ini, "[meteo_data_count]") + 2, 17,
         ", the number of meteorological variables in [meteo_data_count] (2147483647) is larger "
         "than the rest of the control file after [meteo_names] can hold"},
        {"a start year of 3000000000",
         Replaced(ini, "2012    start year", "# the year the run starts\n3000000000    start year"),
         LineOf(ini, "2012    start year") + 1, 17,
         ", [model_time]: the starting year in [model_time] is 3000000000, which is not an "
         "integer between -2147483647 and 2147483647"},
        {"2147483647 variable grids",
         Replaced(ini, "0       no variable grids", "2147483647       no variable grids"),
         LineOf(ini, "0       no variable grids"), 17,
         ", the number of variable grids in [variable_grids] (2147483647) is larger than the rest "
         "of the control file can hold"},
        {"a snow model step of 90.5 minutes",
         Replaced(ini, snowStep, "[snow_model]\n1       switched on\n\n90.5    time step in minutes\n"),
         LineOf(ini, "[snow_model]") + 3, 17,
         ", time interval for [snow_model]: the time step must be a whole number of minutes from "
         "1 to 527040 (read 90.5)"},
        // method, maxiter, maxerror_allowed, then alpha, the sixth value
        {"a groundwater time weight of 0.3",
         Replaced(ini, groundwater,
                  "[groundwater_flow]\n1       switched on\n1440    time step in minutes\n"
                  "1       method\n200     maxiter\n1e-9    maxerror_allowed\n"
                  "0.3     alpha: time weight of the implicit scheme\n"),
         LineOf(ini, "[groundwater_flow]") + 6, 17,
         ", [groundwater_flow]: alpha (the time weight of the implicit scheme) is 0.3, but it must "
         "lie between 0.5 and 1 (below 0.5 the heads grow without bound)"},
        // the scale is checked once the whole section is read
        {"a daily Penman-Monteith altitude scale of 0",
         Replaced(Replaced(ini, etMethod, "1       method: 1 Penman-Monteith"), heightScale,
                  "0                               altitude scale"),
         LineOf(ini, heightScale), 10,
         ", [evapotranspiration]: the altitude scale of the daily temperature amplitude has to be "
         "greater than 0 m\nread: 0"},
        {"a mean transmissivity of 1.5",
         Replaced(ini, "0.7 0.05                        clear-sky",
                  "1.5 0.05                        clear-sky"),
         LineOf(ini, "0.7 0.05                        clear-sky"), 10,
         ", [evapotranspiration]: value 1 of the mean and amplitude of the transmissivity is 1.5, "
         "which is above 1"},
        {"2.5 rows of the waterlevel-discharge tables",
         Replaced(ini, "0.5 5000 100 1   min./max.", "0.5 5000 2.5 1   min./max."),
         LineOf(ini, "0.5 5000 100 1   min./max."), 17,
         ", [routing_model]: the number of intervals of the waterlevel-discharge tables must be a "
         "whole number from 1 to 100000"},
        {"0 sub steps", ini + "\n[soil_surface_groundwater_substeps]\n0   sub steps\n",
         appendedValue, 17,
         ", the sub step counter in [soil_surface_groundwater_substeps] has to be at least 1, but "
         "it is 0"},
        // values tested against their range once read with others on a line
        // or under a key: the line of the value too
        {"a fixed sor-parameter of 0.05",
         Replaced(ini, groundwater,
                  "[groundwater_flow]\n1       switched on\n1440    time step in minutes\n"
                  "1       method\n200     maxiter\n1e-9    maxerror_allowed\n"
                  "0.7     alpha\n# a fixed relaxation factor\n0.05    sor-parameter\n"),
         LineOf(ini, "[groundwater_flow]") + 8, 17,
         ", [groundwater_flow]: sor-parameter is 0.05, which is below 0.1"},
        {"a min. specific discharge of 1e-7",
         Replaced(ini, "0.5 5000 100 1   min./max.", "1e-7 5000 100 1   min./max."),
         LineOf(ini, "0.5 5000 100 1   min./max."), 17,
         ", [routing_model]: min. specific discharge of the waterlevel-discharge tables is 1e-07, "
         "which is below 1e-06"},
        {"2000000 soil iterations",
         ini + "\n[unsatzon_tuning]\nmax_iterations = 2000000\n", appendedValue, 17,
         ", [unsatzon_tuning]: max_iterations is 2e+06, which is above 1e+06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        frametest::TempDir dir;
        ASSERT_TRUE(apptest::MakeExampleBasin(dir, c.ini));
        ASSERT_EQ(RunExample(dir), c.status) << frametest::ReadFile(dir.File("console.txt"));
        const std::string console = frametest::ReadFile(dir.File("console.txt"));
        EXPECT_NE(console.find("\nerror in control file example.ini at line " +
                               std::to_string(c.line) + c.message + "\n"),
                  std::string::npos)
            << console;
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

namespace {

// The files of the output folder by name, with their contents.
std::map<std::string, std::string> Outputs(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().filename().string()] = frametest::ReadFile(e.path().string());
    return files;
}

// A run of a control file in one of the worker folders.
struct LineRun {
    int status = -1;
    std::string console;
    std::map<std::string, std::string> outputs;
};

LineRun RunIn(const frametest::TempDir& dir, const std::string& ini) {
    std::error_code error;
    fs::remove_all(dir.File("output"), error);
    fs::create_directory(dir.File("output"), error);
    frametest::WriteFile(dir.File("example.ini"), ini);
    const std::string run = "cd '" + dir.path() + "' && OMP_NUM_THREADS=1 '" + FLUMO_BIN +
                            "' example.ini > console.txt 2>&1";
    const int status = std::system(run.c_str());
    LineRun result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.console = frametest::ReadFile(dir.File("console.txt"));
    result.outputs = Outputs(dir.File("output"));
    return result;
}

// True when the text names the line: "line <n>" not followed by a digit.
bool NamesLine(const std::string& text, int line) {
    const std::string name = "line " + std::to_string(line);
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if (end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]))) return true;
    }
    return false;
}

// Runs the control files, four at a time, each in a folder of its own;
// done(k, run) takes the run of inis[k] on the worker's thread.
void RunEach(const std::vector<std::string>& inis,
             const std::function<void(size_t, const LineRun&)>& done) {
    constexpr size_t kWorkers = 4;
    std::vector<frametest::TempDir> dirs(kWorkers);
    for (const frametest::TempDir& dir : dirs)
        ASSERT_TRUE(apptest::MakeExampleBasin(dir, inis.front()));
    std::atomic<size_t> next{0};
    auto work = [&](const frametest::TempDir& dir) {
        for (size_t k = next++; k < inis.size(); k = next++) done(k, RunIn(dir, inis[k]));
    };
    std::vector<std::thread> workers;
    for (const frametest::TempDir& dir : dirs) workers.emplace_back(work, std::cref(dir));
    for (std::thread& worker : workers) worker.join();
}

// Every run of the control files, in their order.
std::vector<LineRun> RunAll(const std::vector<std::string>& inis) {
    std::vector<LineRun> runs(inis.size());
    RunEach(inis, [&](size_t k, const LineRun& run) { runs[k] = run; });
    return runs;
}

// The example's control file (one step) with the line put in before each of
// its lines in turn and after the last: each run either ends as the example
// does, with its outputs byte for byte, or is refused naming the line put in.
// The runs go four at a time, each in a folder of its own.
void EveryLineTakesOrNames(const std::string& inserted) {
    const std::string ini = apptest::ShortExampleControlFile(1);
    ASSERT_FALSE(ini.empty());
    const std::vector<LineRun> base = RunAll({ini});
    ASSERT_EQ(base.size(), 1u);
    ASSERT_EQ(base[0].status, 0) << base[0].console;
    ASSERT_FALSE(base[0].outputs.empty());
    // the line starts of ini, and its end
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < ini.size(); ++i)
        if (ini[i] == '\n') starts.push_back(i + 1);
    std::vector<std::string> inis;
    for (size_t start : starts) {
        std::string changed = ini;
        changed.insert(start, inserted + "\n");
        inis.push_back(changed);
    }
    std::vector<std::string> faults(inis.size());
    RunEach(inis, [&](size_t k, const LineRun& run) {
        const int line = static_cast<int>(k) + 1;
        if (run.status == 0 && run.outputs != base[0].outputs)
            faults[k] = "status 0 with other outputs";
        else if (run.status != 0 && !NamesLine(run.console, line))
            faults[k] = "status " + std::to_string(run.status) + " without naming the line:\n" +
                        run.console.substr(run.console.find("compiling symbols"));
    });
    for (size_t k = 0; k < faults.size(); ++k)
        EXPECT_TRUE(faults[k].empty()) << "\"" << inserted << "\" put in as line " << k + 1
                                       << ": " << faults[k];
}

// ini with the line that starts with start replaced by line.
std::string LineReplaced(std::string ini, const std::string& start, const std::string& line) {
    const size_t at = ini.find("\n" + start);
    if (at == std::string::npos) return std::string();
    ini.replace(at + 1, ini.find('\n', at + 1) - at - 1, line);
    return ini;
}

// ini with Windows line ends.
std::string WindowsLineEnds(const std::string& ini) {
    std::string text;
    for (char c : ini) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
}

}  // namespace

// A name value is the first word of its line and the rest of the line is
// comment: names followed by comments of many forms (with words that end in
// a file extension after a name that has one, or a word without one after a
// name without one) run as the names written alone do, with the same outputs,
// with Unix and with Windows line ends.
TEST(ControlText, NamesFollowedByCommentRunAsTheNamesAlone) {
    const std::string ini = apptest::ShortExampleControlFile(1);
    ASSERT_FALSE(ini.empty());
    const std::string landuse = "landuse.asc landuse fillcode=0 readcode=0 defaultValue=1";
    const std::string albedo = "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2";
    const struct {
        std::string start, commented, alone;
    } lines[] = {
        {"temperature.asc ", "temperature.asc  -- grid of T. in deg C.", "temperature.asc"},
        {"temperature.stat ", "temperature.stat 2001   # the air temperature.stat of the zones",
         "temperature.stat 2001"},
        {"precipitation.asc ", "precipitation   see notes", "precipitation"},
        {"temperature_night.asc ", "temperature_night.asc\tin deg.C", "temperature_night.asc"},
        {"wind_speed.asc ", "wind_speed.asc  air temperature.asc is another grid",
         "wind_speed.asc"},
        {"wind_speed.stat ", "wind_speed.stat 2001  air temperature.stat", "wind_speed.stat 2001"},
        {landuse, landuse + " writecode=1 outname=landuse_out.asc   land use map.asc",
         landuse + " writecode=1 outname=landuse_out.asc"},
        {albedo,
         albedo + " writecode=1 outname=albedo_out statfile=albedo.stat statcode = 2001 as written",
         albedo + " writecode=1 outname=albedo_out statfile=albedo.stat statcode=2001"},
    };
    std::string commented = ini, alone = ini;
    for (const auto& l : lines) {
        SCOPED_TRACE(l.start);
        commented = LineReplaced(commented, l.start, l.commented);
        alone = LineReplaced(alone, l.start, l.alone);
        ASSERT_FALSE(commented.empty() || alone.empty());
    }
    frametest::TempDir dir;
    ASSERT_TRUE(apptest::MakeExampleBasin(dir, alone));
    const LineRun base = RunIn(dir, alone);
    ASSERT_EQ(base.status, 0) << base.console;
    for (const char* name : {"precipitation", "landuse_out.asc", "albedo_out", "albedo.stat"})
        EXPECT_EQ(base.outputs.count(name), 1u) << name;
    for (const std::string& text : {commented, WindowsLineEnds(commented)}) {
        const LineRun run = RunIn(dir, text);
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_TRUE(run.outputs == base.outputs);
    }
}

// A comment line, however indented, is no line, and Windows line ends read
// as Unix ones: the example's control file (one step) with a comment line
// before every line and after the last, with Unix or Windows line ends, and
// with Windows line ends throughout (with and without a byte-order mark)
// runs as the example does.  (One run holds all the comment lines: a comment
// line is never refused, so no line need be told apart.)
TEST(ControlLines, CommentLinesEverywhereAndWindowsLineEnds) {
    const std::string ini = apptest::ShortExampleControlFile(1);
    ASSERT_FALSE(ini.empty());
    frametest::TempDir dir;
    ASSERT_TRUE(apptest::MakeExampleBasin(dir, ini));
    const LineRun base = RunIn(dir, ini);
    ASSERT_EQ(base.status, 0) << base.console;
    // ini with lineEnd for every line end and comment (when given) before
    // every line and after the last
    auto rewritten = [&](const std::string& comment, const std::string& lineEnd) {
        std::string text = comment.empty() ? "" : comment + lineEnd;
        for (char c : ini) {
            if (c != '\n') {
                text += c;
                continue;
            }
            text += lineEnd;
            if (!comment.empty()) text += comment + lineEnd;
        }
        return text;
    };
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"indented comments", rewritten("   # a remark", "\n")},
        {"tab-indented comments holding $set",
         rewritten("\t# a remark $set $outdir = elsewhere/", "\n")},
        {"indented comments, Windows line ends", rewritten("   # a remark", "\r\n")},
        {"Windows line ends", rewritten("", "\r\n")},
        {"Windows line ends after a byte-order mark", "\xEF\xBB\xBF" + rewritten("", "\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const LineRun run = RunIn(dir, c.text);
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_TRUE(run.outputs == base.outputs);
    }
}

// An empty line anywhere: the run is the example's, or it is refused naming
// the empty line (where it would end a list early).
TEST(ControlLines, AnEmptyLineAnywhere) { EveryLineTakesOrNames(""); }

namespace {

// The example's rule table and settings after it that cap the lake's
// release: without them the lake releases more.
const std::string kLastRuleRow = "60e6    3.0 3.0 4.0 4.0 3.0 3.0\n";
const std::string kCap = "TargetCap = 0.5 0.5 0.5 0.5 0.5 0.5";
const std::string kKeyedByVolume = "TableIndex = Volume";

}  // namespace

// Each text that one reader used to read otherwise than the others, written
// as people write it, runs as its plain form does, outputs byte for byte:
// rule settings after an empty line, a line of blanks or a line whose
// comment holds "[", free text after a name, a unit or version after a name,
// a comment holding "=" after a grid's options, a comment after the lapse
// rate, a comma after a reservoir's balance file, the cloudiness table's line
// after a line of blanks (read as no table), a rule row after empty lines.
TEST(ControlText, TextsReadTwoWaysRunAsTheirPlainForms) {
    const std::string ini = apptest::ShortExampleControlFile(2);
    ASSERT_FALSE(ini.empty());
    const std::string landuse = "landuse.asc landuse fillcode=0 readcode=0 defaultValue=1";
    const std::string reservoir = "SP 1 (file = upper_sure_lake.txt V0";
    // the cloudiness table kept, so that a reader that dropped its line shows
    const std::string cloudiness = "none 0                          cloudiness statistic";
    ASSERT_NE(ini.find(cloudiness), std::string::npos);
    const std::string kept = Replaced(ini, cloudiness, "cloudiness.stat 2001");
    const std::string plain =
        Replaced(kept, kLastRuleRow, kLastRuleRow + kKeyedByVolume + "\n" + kCap + "\n");
    const std::string uncapped =
        Replaced(kept, kLastRuleRow, kLastRuleRow + kKeyedByVolume + "\n");
    const struct {
        const char* label;
        std::string ini;
    } written[] = {
        {"rule settings after an empty line",
         Replaced(plain, kKeyedByVolume + "\n", kKeyedByVolume + "\n\n")},
        {"rule settings after a line of blanks",
         Replaced(plain, kKeyedByVolume + "\n", kKeyedByVolume + "\n  \t \n")},
        {"a rule setting whose comment holds [",
         Replaced(plain, kKeyedByVolume + "\n", kKeyedByVolume + "   keyed by the volume [m3]\n")},
        {"a rule setting with a comment after its values",
         Replaced(plain, kCap, kCap + "   end of the working day [h]")},
        {"none followed by a file name",
         LineReplaced(plain, "none    no observed", "none   prec_regression.txt is not used")},
        {"none followed by a version", LineReplaced(plain, "none    no observed", "none v1.2b")},
        {"a name followed by a unit",
         LineReplaced(plain, "dem.asc", "dem.asc\t1.5km cells, ca.5km across")},
        {"a comment holding = after a grid's options",
         Replaced(plain, landuse, landuse + "   code 1 = grassland")},
        {"a grid's options with tabs and blanks around =",
         Replaced(plain, landuse,
                  "landuse.asc\tlanduse\tfillcode = 0\treadcode =0 defaultValue= 1")},
        {"a lapse rate followed by its unit",
         LineReplaced(plain, "-0.0065                 lapse", "-0.0065   in K per metre")},
        {"a lapse rate followed by a dash comment",
         LineReplaced(plain, "-0.0065                 lapse", "-0.0065 -- lapse rate")},
        {"a reservoir's balance file followed by a comma",
         Replaced(plain, reservoir, "SP 1 (file = upper_sure_lake.txt, V0")},
        {"the cloudiness table after a line of blanks, with a comment",
         Replaced(plain, "cloudiness.stat 2001", "  \t \ncloudiness.stat 2001   -- daily means")},
        {"the rule table's rows after empty lines, with comments",
         Replaced(plain, kLastRuleRow, "\n  \n" + kLastRuleRow.substr(0, kLastRuleRow.size() - 1) +
                                           "   10 mm a day\n")},
    };
    std::vector<std::string> inis = {plain, uncapped};
    for (const auto& w : written) {
        ASSERT_NE(w.ini, plain) << w.label;
        inis.push_back(w.ini);
    }
    const std::vector<LineRun> runs = RunAll(inis);
    ASSERT_EQ(runs.size(), inis.size());
    ASSERT_EQ(runs[0].status, 0) << runs[0].console;
    ASSERT_EQ(runs[0].outputs.count("upper_sure_lake.txt"), 1u);
    ASSERT_EQ(runs[0].outputs.count("cloudiness.stat"), 1u);
    // the cap shows: a reader that dropped it would write other outputs
    ASSERT_EQ(runs[1].status, 0) << runs[1].console;
    EXPECT_NE(runs[1].outputs.at("upper_sure_lake.txt"), runs[0].outputs.at("upper_sure_lake.txt"));
    for (size_t k = 0; k < std::size(written); ++k) {
        SCOPED_TRACE(written[k].label);
        const LineRun& run = runs[k + 2];
        EXPECT_EQ(run.status, 0) << run.console;
        EXPECT_TRUE(run.outputs == runs[0].outputs);
    }
}

// The mistakes among such texts are refused with 17, naming the control
// file, the line, the section and the word: a station file name with a
// blank, a reservoir key misspelt, a reservoir's balance file with a blank.
TEST(ControlText, NamesWithABlankAndMisspeltKeysNameTheirLine) {
    const std::string ini = apptest::ShortExampleControlFile(1);
    ASSERT_FALSE(ini.empty());
    const std::string station = "wind_speed.txt AdditionalColumns=0";
    const std::string c0 = "C0 = 0 0 0 0 0 0 0 0 0)";
    const std::string file = "file = upper_sure_lake.txt";
    const struct {
        const char* label;
        std::string from, to, message;
    } cases[] = {
        {"a station file name with a blank", station, "wind speed.txt AdditionalColumns=0",
         ", [wind_speed]: the station data file name is \"wind\" followed by \"speed.txt\""},
        {"a reservoir key misspelt", c0, "C0 = 0 0 0 0 0 0 0 0 0 dtmin=3600)",
         ", [routing_model], routing description 1, reservoir 1: \"dtmin\" is no key (did you "
         "mean dTmin?)"},
        {"a reservoir's balance file with a blank", file, "file = upper sure_lake.txt",
         ", [routing_model], routing description 1, reservoir 1: the balance file \"upper\" is "
         "followed by \"sure_lake.txt\""},
    };
    std::vector<std::string> inis;
    for (const auto& c : cases) inis.push_back(Replaced(ini, c.from, c.to));
    const std::vector<LineRun> runs = RunAll(inis);
    ASSERT_EQ(runs.size(), inis.size());
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].label);
        EXPECT_EQ(runs[k].status, 17) << runs[k].console;
        const std::string expected = "error in control file example.ini at line " +
                                     std::to_string(LineOf(ini, cases[k].from)) +
                                     cases[k].message;
        EXPECT_NE(runs[k].console.find(expected), std::string::npos)
            << expected << "\nnot in:\n" << runs[k].console;
    }
}

namespace {

// The example's control file rewritten line by line: comment lines, headers,
// symbol definitions and empty lines are kept as they are; every other line
// is passed through rewrite.
std::string EveryValueLine(const std::string& ini,
                           const std::function<std::string(const std::string&)>& rewrite) {
    std::string text;
    size_t start = 0;
    while (start < ini.size()) {
        const size_t end = ini.find('\n', start);
        const std::string line = ini.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t");
        const bool kept = first == std::string::npos || line[first] == '#' ||
                          line[first] == '[' || line.compare(first, 4, "$set") == 0;
        text += (kept ? line : rewrite(line)) + "\n";
        start = end == std::string::npos ? ini.size() : end + 1;
    }
    return text;
}

// True for a line that an empty line before it would cut from its list: an
// option line of [output_interval], a routing description line.
bool ListLine(const std::string& line) {
    static const char* const kListStarts[] = {"WriteAsciiGrids", "WriteDoubleGrids",
                                              "DefaultOutputDirectory", "InitialStateDirectory",
                                              "TG ", "OL ", "SP ", "ZL ", "AL ", "SUMTRIB"};
    for (const char* start : kListStarts)
        if (line.compare(0, std::strlen(start), start) == 0) return true;
    return false;
}

}  // namespace

// The example's control file as people write it: blanks as tabs, a comment
// of free text after every value line (holding "=", "[" or "--"), an empty
// line before every line but those of the lists an empty line ends, and all
// of it at once: each runs as the example does, outputs byte for byte.
TEST(ControlLines, TabsCommentsAndEmptyLinesThroughout) {
    const std::string ini = apptest::ShortExampleControlFile(1);
    ASSERT_FALSE(ini.empty());
    auto tabs = [](std::string line) {
        std::string text;
        for (char c : line)
            if (c != ' ' || text.empty() || text.back() != '\t') text += c == ' ' ? '\t' : c;
        return text;
    };
    auto comment = [](const std::string& note) {
        return [note](const std::string& line) { return line + note; };
    };
    auto emptyBefore = [](const std::string& line) {
        return ListLine(line) ? line : "\n" + line;
    };
    const struct {
        const char* label;
        std::string ini;
    } written[] = {
        {"tabs", EveryValueLine(ini, tabs)},
        {"free text after every value line", EveryValueLine(ini, comment("   note on this line"))},
        {"a comment holding = and [", EveryValueLine(ini, comment("   code 1 = grassland [h]"))},
        {"a dash comment", EveryValueLine(ini, comment(" -- in K per metre"))},
        {"an empty line before every line", EveryValueLine(ini, emptyBefore)},
        {"all at once", EveryValueLine(ini,
                                       [&](const std::string& line) {
                                           const std::string text =
                                               tabs(line) + "\tcode 1 = grassland";
                                           return ListLine(line) ? text : "\n" + text;
                                       })},
    };
    std::vector<std::string> inis = {ini};
    for (const auto& w : written) inis.push_back(w.ini);
    const std::vector<LineRun> runs = RunAll(inis);
    ASSERT_EQ(runs.size(), inis.size());
    ASSERT_EQ(runs[0].status, 0) << runs[0].console;
    for (size_t k = 0; k < std::size(written); ++k) {
        SCOPED_TRACE(written[k].label);
        EXPECT_EQ(runs[k + 1].status, 0) << runs[k + 1].console;
        EXPECT_TRUE(runs[k + 1].outputs == runs[0].outputs);
    }
}
