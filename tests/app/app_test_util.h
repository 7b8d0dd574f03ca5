#pragma once
// Helpers of the end-to-end tests of the application: a model directory with
// a control file assembled from sections, small grids, and runs of the built
// program, either to its end or interactively (signals and answers on
// standard input while it runs).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/child_limits.h"
#include "frame/frame_test_util.h"

namespace apptest {

using frametest::FileExists;
using frametest::ReadFile;
using frametest::SplitLines;

struct RunResult {
    int status = -1;   // exit status, -1 when the program did not exit normally
    std::string console;
};

inline void WriteText(const std::string& path, const std::string& text) {
    frametest::WriteFile(path, text);
}

// An ASCII grid; rows[0] is the top row.
inline std::string AsciiGrid(const std::vector<std::vector<double>>& rows, double xll,
                             double yll, double cellsize) {
    std::ostringstream s;
    s << "ncols " << rows[0].size() << "\nnrows " << rows.size() << "\nxllcorner " << xll
      << "\nyllcorner " << yll << "\ncellsize " << cellsize << "\nnodata_value -9999\n";
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); c++) s << (c ? "\t" : "") << row[c];
        s << "\n";
    }
    return s.str();
}

// The values of an ASCII grid file, rows[0] the top row; empty when unreadable.
inline std::vector<std::vector<double>> ReadAsciiGrid(const std::string& path) {
    std::istringstream in(ReadFile(path));
    std::string key;
    double ncols = 0, nrows = 0, value = 0;
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 6; i++) {
        if (!(in >> key >> value)) return rows;
        if (key == "ncols") ncols = value;
        if (key == "nrows") nrows = value;
    }
    for (int r = 0; r < static_cast<int>(nrows); r++) {
        std::vector<double> row;
        for (int c = 0; c < static_cast<int>(ncols) && in >> value; c++) row.push_back(value);
        rows.push_back(row);
    }
    return rows;
}

// Expects the ASCII grid file at path to hold the values expected (rows[0]
// the top row) within tolerance; context (the console, say) is shown when
// the grid's shape differs.
inline void ExpectAsciiGrid(const std::string& path,
                            const std::vector<std::vector<double>>& expected, double tolerance,
                            const std::string& context = "") {
    const std::vector<std::vector<double>> actual = ReadAsciiGrid(path);
    ASSERT_EQ(actual.size(), expected.size()) << path << "\n" << context;
    for (size_t r = 0; r < expected.size(); r++) {
        ASSERT_EQ(actual[r].size(), expected[r].size()) << path << " row " << r + 1;
        for (size_t c = 0; c < expected[r].size(); c++)
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance)
                << path << " row " << r + 1 << " column " << c + 1;
    }
}

// Position of needle in text at or after from, npos when missing.
inline size_t Find(const std::string& text, const std::string& needle, size_t from = 0) {
    return text.find(needle, from);
}

// The line, counted from 1, on which needle first stands in text (a control
// file as written); 0 when it stands nowhere.
inline long LineOfText(const std::string& text, const std::string& needle) {
    const size_t at = text.find(needle);
    if (at == std::string::npos) return 0;
    return 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// True when the texts occur in text in the given order.
inline bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
    size_t pos = 0;
    for (const std::string& part : parts) {
        pos = text.find(part, pos);
        if (pos == std::string::npos) return false;
        pos += part.size();
    }
    return true;
}

inline int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos;
         pos = text.find(needle, pos + needle.size()))
        n++;
    return n;
}

// With the environment variable FLUMO_KEEP_MODELS naming a folder, the model
// in directory dir is copied there before its run, as a folder named after
// the test ("Suite.Test.n", n counting the runs of the test), with the
// program's arguments, one a line, in its file "flumo.args".  The models the
// tests write are the input of tests/fuzz/sweep-numbers.sh.
inline void KeepModel(const std::string& dir, const std::vector<std::string>& args) {
    const char* keep = std::getenv("FLUMO_KEEP_MODELS");
    if (keep == nullptr || *keep == '\0') return;
    static std::string lastTest;
    static int runs = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "model";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
    if (name != lastTest) runs = 0;
    lastTest = name;
    const std::string target = std::string(keep) + "/" + name + "." + std::to_string(++runs);
    EXPECT_EQ(std::system(("mkdir -p \"" + target + "\" && cp -R \"" + dir + "\"/. \"" + target +
                           "\"/").c_str()),
              0);
    std::string lines;
    for (const std::string& a : args) lines += a + "\n";
    WriteText(target + "/flumo.args", lines);
}

// A model in its own temporary directory: a 3 x 2 grid (cell size 100, lower
// left corner 600000/200000) with five cells in two zones, and a control file
// with every section present and every sub-model switched off.
class AppModel {
public:
    static constexpr double kXll = 600000, kYll = 200000, kCellsize = 100;

    AppModel() {
        zone = {{1, 1, 2}, {1, 2, -9999}};
        dem = {{500, 510, 520}, {530, 540, -9999}};
        sections = {
            {"output_interval", "24\n0\n0\n0\n"},
            {"output_list", "0\n"},
            {"coordinates", "50.0\n8.0\n15.0\n1.0\n"},
            {"meteo_data_count", "0\n"},
            {"meteo_names", ""},
            {"zone_grid", "zone.asc\n"},
            {"elevation_model", "dem.asc\n"},
            {"standard_grids", "0\n"},
            {"variable_grids", "0\n"},
            {"model_time", "24\n1\n1\n2020\n24\n2\n1\n2020\n"},
            {"radiation_correction", "0\n1440\n"},
            {"precipitation_correction", "0\n0.0\n1.0\n0.0\n1.0\n0.0\n"},
            {"region_transition_distance", "5000\n"},
            {"substance_transport", "0\n"},
            {"landuse_table", "0\n"},
            {"soil_table", "0\n"},
            {"RegionalSuperposition", "0\n1440\n"},
            {"evapotranspiration", "0\n1440\n"},
            {"snow_model", "0\n1440\n"},
            {"interception_model", "0\n1440\n"},
            {"SiltingUpModel", "0\n1440\n"},
            {"unsatzon_model", "0\n1440\n"},
            {"SurfaceRoutingModel", "0\n1440\n"},
            {"irrigation", "0\n1440\n"},
            {"groundwater_flow", "0\n1440\n"},
            {"routing_model", "0\n1440\n"},
            {"special_output", "0\n1440\n"},
        };
    }

    std::string Path(const std::string& file) const { return dir.File(file); }

    // Replaces the body of a section, or appends the section.
    void Set(const std::string& name, const std::string& body) {
        for (auto& s : sections) {
            if (s.first == name) {
                s.second = body;
                return;
            }
        }
        sections.emplace_back(name, body);
    }
    void Remove(const std::string& name) {
        for (size_t i = 0; i < sections.size(); i++) {
            if (sections[i].first == name) {
                sections.erase(sections.begin() + static_cast<long>(i));
                return;
            }
        }
    }

    void WriteGrid(const std::string& file, const std::vector<std::vector<double>>& rows) const {
        WriteText(Path(file), AsciiGrid(rows, xll, yll, cellsize));
    }

    void WriteFiles() const {
        WriteGrid("zone.asc", zone);
        WriteGrid("dem.asc", dem);
        std::string text;
        for (const auto& s : sections) text += "[" + s.first + "]\n" + s.second;
        WriteText(Path("model.ctl"), text);
    }

    // Runs the program on the control file (written first) in the model's
    // directory, with stdinText on standard input.
    RunResult Run(const std::vector<std::string>& extraArgs = {},
                  const std::string& stdinText = "", bool writeFiles = true) const {
        if (writeFiles) WriteFiles();
        const std::string outPath = Path("stdout.txt");
        const std::string inPath = Path("stdin.txt");
        WriteText(inPath, stdinText);
        RunResult result;
        std::vector<std::string> args = {controlName};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        KeepModel(dir.path(), args);
        const pid_t child = fork();
        if (child == 0) {
            const int out = open(outPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            const int in = open(inPath.c_str(), O_RDONLY);
            if (out < 0 || in < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(in, STDIN_FILENO) < 0 ||
                chdir(dir.path().c_str()) != 0)
                _exit(127);
            for (const auto& e : environment) setenv(e.first.c_str(), e.second.c_str(), 1);
            args.insert(args.begin() + 1, "-diagfile:diag.xml");
            std::vector<char*> argv{const_cast<char*>(FLUMO_BIN)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(FLUMO_BIN, argv.data());
            _exit(125);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        result.console = ReadFile(outPath);
        return result;
    }

    frametest::TempDir dir;
    // geometry of every grid WriteGrid writes
    double xll = kXll, yll = kYll, cellsize = kCellsize;
    // variables set in the program's environment by Run
    std::vector<std::pair<std::string, std::string>> environment;
    std::string controlName = "model.ctl";   // the control file named on the command line
    std::vector<std::vector<double>> zone, dem;
    std::vector<std::pair<std::string, std::string>> sections;
};

// The body of an input's section: interpolation method, station line (the
// grid list for method 9), the method's own line ("none", a regression file,
// a lapse rate ...), result grid and its write code, scaling factor 1,
// statistic file and code; then the settings every test shares: station
// nodata 9998, IDW weight 2 and share 0, a search radius of 50 km, no
// anisotropy, results below -100 set to -100 and above upper to upper, and
// no scenarios.
inline std::string InputSectionText(int method, const std::string& stations,
                                    const std::string& own, const std::string& result,
                                    int writecode = 0, const std::string& statistic = "none 0",
                                    int upper = 100) {
    const std::string high = std::to_string(upper);
    return std::to_string(method) + "\n" + stations + "\n" + own + "\n" + result + "\n" +
           std::to_string(writecode) + "\n1.0\n" + statistic +
           "\n9998\n2.0\n0.0\n50000\n0.0\n1.0\n-100\n-100\n" + high + "\n" + high + "\n0\n";
}

// A fault put into a model: the case's label, how it changes the model, and
// the exit status and console texts (in this order) of the run that follows.
struct ModelFault {
    const char* label;
    void (*change)(AppModel&);
    int status;
    std::vector<std::string> messages;
};

// Builds a model with setUp, puts the fault into it and runs it; expects the
// fault's exit status and console texts and returns the run for further checks.
inline RunResult RunWithFault(const ModelFault& fault, void (*setUp)(AppModel&)) {
    AppModel model;
    setUp(model);
    fault.change(model);
    const RunResult run = model.Run();
    EXPECT_EQ(run.status, fault.status) << run.console;
    EXPECT_TRUE(InOrder(run.console, fault.messages)) << run.console;
    return run;
}

// Three daily steps (1. to 3.1.2020) of a temperature input interpolated
// (IDW) from one station at 500 m, 600150/200100; stationRows are the data
// lines of its file ("2020 1 1 24 5\n" ...).
inline void ThreeDailyTemperatureSteps(AppModel& model, const std::string& stationRows) {
    model.Set("meteo_data_count", "1\n");
    model.Set("meteo_names", "temperature\n");
    model.Set("model_time", "24\n1\n1\n2020\n24\n3\n1\n2020\n");
    model.Set("temperature", InputSectionText(1, "stations.txt", "none", "result_temperature.asc",
                                              0, "stat_temperature.txt 0"));
    WriteText(model.Path("stations.txt"),
              "one station\nYY MM DD HH 500\nYY MM DD HH 600150\nYY MM DD HH 200100\n"
              "free line\n" + stationRows);
}

// A run of the program whose standard input and output are pipes of the test:
// the test waits for texts on the console, sends signals and answers.  The
// run is limited to kCpuSeconds of processor time; a wait for a text ends
// at the latest after kWallGuardFactor times as much wall-clock time.
class LiveRun {
public:
    static constexpr double kCpuSeconds = 20;

    explicit LiveRun(const AppModel& model) {
        model.WriteFiles();
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            if (!LimitProcessorTime(kCpuSeconds)) _exit(126);
            // the signals the tests send start with their default actions,
            // even when this test process was started with them ignored
            for (int s : {SIGTERM, SIGHUP, SIGXCPU}) signal(s, SIG_DFL);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            if (chdir(model.dir.path().c_str()) != 0) _exit(127);
            std::vector<std::string> args = {"model.ctl", "-diagfile:diag.xml"};
            std::vector<char*> argv{const_cast<char*>(FLUMO_BIN)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(FLUMO_BIN, argv.data());
            _exit(125);
        }
        close(in[0]);
        close(out[1]);
        toChild = in[1];
        fromChild = out[0];
    }
    ~LiveRun() {
        if (pid > 0 && !finished) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (toChild >= 0) close(toChild);
        if (fromChild >= 0) close(fromChild);
    }
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    // Reads the console until text appears after position from (or the run
    // ends, or the timeout passes); returns the position after it, npos
    // otherwise.
    size_t WaitFor(const std::string& text, size_t from = 0,
                   int timeoutSeconds = static_cast<int>(kWallGuardFactor * kCpuSeconds)) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        for (;;) {
            const size_t pos = console.find(text, from);
            if (pos != std::string::npos) return pos + text.size();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return std::string::npos;
        }
    }
    void Send(const std::string& text) {
        if (write(toChild, text.data(), text.size()) < 0) {
        }
    }
    void Interrupt() { kill(pid, SIGINT); }
    void Signal(int signalNumber) { kill(pid, signalNumber); }
    // Waits for the end of the program; returns its exit status (-1 otherwise).
    int Finish() {
        close(toChild);
        toChild = -1;
        while (ReadSome(20000)) {
        }
        int status = 0;
        waitpid(pid, &status, 0);
        finished = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string console;

private:
    bool ReadSome(int timeoutMs) {
        pollfd p{fromChild, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(fromChild, buffer, sizeof buffer);
        if (n <= 0) return false;
        console.append(buffer, static_cast<size_t>(n));
        return true;
    }
    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
    bool finished = false;
};

}  // namespace apptest
