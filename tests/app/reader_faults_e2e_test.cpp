// Broken input through the built program: values that are not one number,
// station headers that lose stations, transition distances that are not
// finite, files of endless NUL bytes and a point output that fails without
// a code of its own.  Each run ends within seconds with its status and a
// console line that names the file (and line or cell) or the section.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/reader_model.h"
#include "app/timed_run.h"

using apptest::Files;
using apptest::TimedResult;
using apptest::TimedRun;

namespace {

// Processor-time limit of one run (see child_limits.h).
constexpr double kRunLimitSeconds = 10.0;

// Replaces the first occurrence of from in text; the test fails when there is none.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

struct FaultCase {
    const char* title;
    std::function<void(Files&)> breakIt;
    std::string controlFile;   // as named on the command line
    int status;
    std::string console;       // a text of the console that names the cause
};

}  // namespace

TEST(ReaderFaults, EndWithStatusAndMessage) {
    const std::string nul(1, '\0');
    const FaultCase cases[] = {
        // grid values that are not one number as a whole
        {"grid value of two numbers",
         [](Files& f) { Replace(f["dem.asc"], "500\t510\t520", "500\t5.5.5\t520"); }, "model.ctl",
         22, "dem.asc in ASCII-Format in row 1, col 2"},
        {"grid value with an exponent without digits",
         [](Files& f) { Replace(f["regions.asc"], "\n1\t2\t-9999", "\n1e\t2\t-9999"); },
         "model.ctl", 22, "regions.asc in ASCII-Format in row 2, col 1"},
        {"grid value run into a word",
         [](Files& f) { Replace(f["zone.asc"], "\n1\t1\t2\n", "\n1\t12abc\t2\n"); }, "model.ctl",
         22, "zone.asc in ASCII-Format in row 1, col 2"},
        {"grid row duplicated",
         [](Files& f) { Replace(f["dem.asc"], "500\t510\t520\n", "500\t510\t520\n500\t510\t520\n"); },
         "model.ctl", 22, "dem.asc in ASCII-Format: more values than 3 columns x 2 rows"},
        // station headers that would lose stations
        {"word among the altitudes",
         [](Files& f) { Replace(f["stations.txt"], "\t500\t520", "\t500 abc 520"); }, "model.ctl",
         49, "stations.txt, line 2: \"abc\" stands among the station values"},
        {"altitude line without stations",
         [](Files& f) { Replace(f["stations.txt"], "HH\t500\t520", "HH"); }, "model.ctl", 49,
         "stations.txt, line 2: the line holds no station"},
        {"word among the x coordinates",
         [](Files& f) { Replace(f["stations.txt"], "\t600150\t600250", "\t600150 x 600250"); },
         "model.ctl", 49, "stations.txt, line 3: \"x\" stands among the station values"},
        {"station file of endless NUL bytes",
         [](Files& f) { Replace(f["model.ctl"], "stations.txt", "/dev/zero"); }, "model.ctl", 49,
         "/dev/zero, line 1: the line holds a NUL byte"},
        // transition distances
        {"transition distance nan",
         [](Files& f) { Replace(f["model.ctl"], "[region_transition_distance]\n150", "[region_transition_distance]\nnan"); },
         "model.ctl", 17, "[region_transition_distance]: transition distance (if or if not using a region grid) is nan, which is not a finite number"},
        {"transition distance inf",
         [](Files& f) { Replace(f["model.ctl"], "[region_transition_distance]\n150", "[region_transition_distance]\ninf"); },
         "model.ctl", 17, "[region_transition_distance]: transition distance (if or if not using a region grid) is inf, which is not a finite number"},
        {"transition distance far beyond the grid runs",
         [](Files& f) { Replace(f["model.ctl"], "[region_transition_distance]\n150", "[region_transition_distance]\n1e308"); },
         "model.ctl", 0, "reached end of simulation sucessfully"},
        // control files that are no text
        {"control file of endless NUL bytes", [](Files&) {}, "/dev/zero", 17,
         "error in control file /dev/zero at line 1: the line holds a NUL byte"},
        {"NUL byte in the control file",
         [&](Files& f) { Replace(f["model.ctl"], "[output_list]", "[output" + nul + "_list]"); },
         "model.ctl", 17, "model.ctl at line 8: the line holds a NUL byte"},
        // a failure without a code of its own
        {"point output with a negative switch and no file count",
         [](Files& f) {
             std::string& ctl = f["model.ctl"];
             const size_t body = ctl.find("[special_output]\n") + 17;
             ctl.replace(body, ctl.find("\n[", body) + 1 - body, "-1\n1440\n");
         },
         "model.ctl", 104,
         "Error in section [special_output]: key numfiles missing in control file model.ctl at line "},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.title);
        Files files = apptest::ReaderModel();
        c.breakIt(files);
        frametest::TempDir dir;
        apptest::WriteFiles(files, dir);
        TimedRun run(dir.path(), {c.controlFile}, kRunLimitSeconds);
        const TimedResult& r = run.Finish();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status) << r.console << r.errors;
        EXPECT_NE(r.console.find(c.console), std::string::npos) << r.console;
        if (c.status != 0) {
            EXPECT_NE(r.console.find("Program aborted with exit code " + std::to_string(c.status)),
                      std::string::npos)
                << r.console;
        }
    }
}
