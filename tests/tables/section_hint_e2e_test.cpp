// A section the program needs but cannot find: when the control file holds a
// header of a close name (one or two letters apart, or in another case), the
// message names it and the line of the control file where it stands.
#include <gtest/gtest.h>

#include <string>

#include "app/app_test_util.h"

using apptest::AppModel;
using apptest::RunResult;

namespace {

// The line of the control file at path on which text starts (counted from 1).
int LineOf(const std::string& path, const std::string& text) {
    const std::string file = frametest::ReadFile(path);
    const size_t at = file.find(text);
    if (at == std::string::npos) return 0;
    int line = 1;
    for (size_t k = 0; k < at; ++k) line += file[k] == '\n';
    return line;
}

}  // namespace

TEST(SectionHint, AMisspeltSectionIsNamedWithItsLine) {
    struct Case {
        const char* written;   // the header as the control file writes it
        bool hinted;
    };
    const Case cases[] = {
        {"[Snow_Model]", true},      // another case
        {"[snow_modle]", true},      // two letters swapped
        {"[snow_mdel]", true},       // one left out
        {"[snow-model]", true},      // one replaced
        {"[snowmodels]", true},      // one left out, one added
        {"[snow_modeling]", false},  // three letters added
        {"[snowpack]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        AppModel model;
        // comment lines vanish from the preprocessed copy: the line named is
        // the control file's own
        model.Set("output_list", "0\n# the selected zones\n# (none)\n");
        model.Remove("snow_model");
        const std::string name = std::string(c.written).substr(1, std::string(c.written).size() - 2);
        model.Set(name, "0\n1440\n");
        const RunResult run = model.Run();
        EXPECT_EQ(run.status, 17) << run.console;
        const std::string missing = "[snow_model]; (EOF)not found!";
        EXPECT_NE(run.console.find(missing), std::string::npos) << run.console;
        const int line = LineOf(model.Path("model.ctl"), c.written);
        ASSERT_GT(line, 3);
        const std::string hint = std::string(" ") + c.written +
                                 " found instead: did you mean [snow_model] at line " +
                                 std::to_string(line) + "?";
        if (c.hinted)
            EXPECT_NE(run.console.find(missing + hint), std::string::npos) << run.console;
        else
            EXPECT_EQ(run.console.find("did you mean"), std::string::npos) << run.console;
    }
}
