// End-to-end tests of how the rows of a daily model are stamped.  A daily
// step is the day its row stands for and ends at hour 24 of it: the row's
// hour plus min_to_int_end / 60.  Rows stamped 24 take min_to_int_end 0,
// rows stamped 0 (the start of their day) take 1440; the other two pairs
// would put the step's end outside the day whose sun it uses (every step
// night, no evapotranspiration) and are refused at set-up.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/example_basin.h"
#include "frame/frame_test_util.h"

namespace {

// The example basin from 1 to 10 January 2012, its rows and [model_time]
// stamped with the given hour, and the given min_to_int_end; the console,
// and the exit status in status.
std::string RunStamped(const frametest::TempDir& dir, const std::string& hour,
                       const std::string& minToIntEnd, int& status) {
    status = -1;
    std::string ini = apptest::ShortExampleControlFile(10);
    for (const std::string key : {"      start hour\n", "      end hour\n"}) {
        const size_t at = ini.find("24" + key);
        if (at == std::string::npos) return "no " + key;
        ini.replace(at, 2, hour);
    }
    const std::string shift = "\n0     min_to_int_end";
    const size_t at = ini.find(shift);
    if (at == std::string::npos) return "no min_to_int_end";
    ini.replace(at, 2, "\n" + minToIntEnd);
    if (!apptest::MakeExampleBasin(dir, ini)) return "no copy";
    // the hour column of every data row (rows 6 on) of the station files
    for (const char* name : {"temperature.txt", "precipitation.txt", "wind_speed.txt"}) {
        std::istringstream in(frametest::ReadFile(dir.File(name)));
        std::string line, out;
        for (int n = 1; std::getline(in, line); ++n) {
            if (n > 5) {
                size_t field = 0;
                for (int tab = 0; tab < 3 && field != std::string::npos; ++tab)
                    field = line.find('\t', field) + 1;
                const size_t end = line.find('\t', field);
                if (line.compare(field, end - field, "24") == 0) line.replace(field, 2, hour);
            }
            out += line + "\n";
        }
        frametest::WriteFile(dir.File(name), out);
    }
    const std::string command = "cd '" + dir.path() + "' && '" + FLUMO_BIN +
                                "' example.ini -diagfile:diag.xml > console.txt 2>&1";
    const int result = std::system(command.c_str());
    status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return frametest::ReadFile(dir.File("console.txt"));
}

// The daily potential evapotranspiration of the basin, without the dates.
std::vector<std::string> EtValues(const frametest::TempDir& dir) {
    std::vector<std::string> values;
    for (const std::string& line : frametest::SplitLines(frametest::ReadFile(dir.File("output/etp.stat")))) {
        size_t at = 0;
        for (int tab = 0; tab < 4 && at != std::string::npos; ++tab) at = line.find('\t', at + 1);
        if (at != std::string::npos) values.push_back(line.substr(at));
    }
    return values;
}

TEST(DailyStamps, AStepEndingOutsideItsDayIsRefused) {
    struct Case {
        std::string hour, shift, end;
    };
    const Case cases[] = {{"0", "0", "0"}, {"24", "1440", "48"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("hour " + c.hour + ", min_to_int_end " + c.shift);
        frametest::TempDir dir;
        int status = 0;
        const std::string console = RunStamped(dir, c.hour, c.shift, status);
        EXPECT_EQ(status, 17) << console;
        EXPECT_NE(console.find("error in control file example.ini, [model_time]: the rows of the "
                               "daily step are stamped hour " + c.hour + " with min_to_int_end " +
                               c.shift +
                               " (fourth value of [output_interval]), so each step would end at "
                               "hour " + c.end +
                               ", outside the day it stands for; a daily step ends at hour 24 of "
                               "its day: rows stamped 24 (the end of the day) take "
                               "min_to_int_end 0, rows stamped 0 (its start) take min_to_int_end "
                               "1440"),
                  std::string::npos)
            << console;
        EXPECT_NE(console.find("Exception 17 caught at top level!"), std::string::npos) << console;
    }
}

TEST(DailyStamps, RowsStampedAtTheStartOfTheDayWithADayShiftRunAsAtItsEnd) {
    frametest::TempDir atEnd, atStart;
    int endStatus = -1, startStatus = -1;
    const std::string endConsole = RunStamped(atEnd, "24", "0", endStatus);
    const std::string startConsole = RunStamped(atStart, "0", "1440", startStatus);
    ASSERT_EQ(endStatus, 0) << endConsole;
    ASSERT_EQ(startStatus, 0) << startConsole;
    const std::vector<std::string> end = EtValues(atEnd), start = EtValues(atStart);
    // the header lines and ten days, the same evapotranspiration on each
    ASSERT_GE(end.size(), 10u);
    EXPECT_TRUE(end == start);
}

}  // namespace
