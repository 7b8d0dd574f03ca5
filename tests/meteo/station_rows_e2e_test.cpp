// A station row holds one value per station of its header, after the four
// date items.  A row whose values go on with further numbers (a quality
// flag after each value, a station added to the rows but not to the header)
// would shift or drop stations without a word: it is refused with 49,
// naming the file, the line and both counts.  Words after the values (a
// comment) stay allowed.  The example's precipitation file (two stations).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/example_basin.h"

namespace {

int RunExample(const frametest::TempDir& dir) {
    const std::string run = "cd '" + dir.path() + "' && OMP_NUM_THREADS=2 '" + FLUMO_BIN +
                            "' example.ini > console.txt 2>&1";
    const int status = std::system(run.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The example's precipitation file with each data row (from line 6 on)
// changed by change.
std::string ChangedRows(const std::string& text, std::string (*change)(const std::string&)) {
    std::string out;
    size_t start = 0;
    for (int line = 1; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string row = text.substr(start, end - start);
        out += (line >= 6 && !row.empty() ? change(row) : row) + "\n";
        start = end + 1;
    }
    return out;
}

// The words of a row, split at blanks and tabs.
std::vector<std::string> Words(const std::string& row) {
    std::vector<std::string> words;
    size_t at = row.find_first_not_of(" \t\r");
    while (at != std::string::npos) {
        const size_t end = row.find_first_of(" \t\r", at);
        words.push_back(row.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : row.find_first_not_of(" \t\r", end);
    }
    return words;
}

struct RowCase {
    const char* label;
    std::string (*change)(const std::string&);
    int status;
    const char* message;
};

}  // namespace

TEST(StationRows, FurtherNumbersAfterTheValuesAreRefused) {
    const RowCase cases[] = {
        {"a quality flag after each value",
         [](const std::string& row) {
             const std::vector<std::string> w = Words(row);
             return w[0] + " " + w[1] + " " + w[2] + " " + w[3] + " " + w[4] + " 1 " + w[5] + " 1";
         },
         49, "line 6: expected 2 values after 4 leading items, found 4"},
        {"a station more in the rows than in the header",
         [](const std::string& row) { return row + "\t0.4"; }, 49,
         "line 6: expected 2 values after 4 leading items, found 3"},
        {"a comment after the values", [](const std::string& row) { return row + "  checked 2x"; },
         0, nullptr},
    };
    const std::string ini = apptest::ShortExampleControlFile(2);
    ASSERT_FALSE(ini.empty());
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.label);
        frametest::TempDir dir;
        ASSERT_TRUE(apptest::MakeExampleBasin(dir, ini));
        const std::string file = dir.File("precipitation.txt");
        frametest::WriteFile(file, ChangedRows(frametest::ReadFile(file), c.change));
        ASSERT_EQ(RunExample(dir), c.status) << frametest::ReadFile(dir.File("console.txt"));
        if (!c.message) continue;
        const std::string console = frametest::ReadFile(dir.File("console.txt"));
        EXPECT_NE(console.find(std::string("error reading station file precipitation.txt, ") +
                               c.message),
                  std::string::npos)
            << console;
    }
}
