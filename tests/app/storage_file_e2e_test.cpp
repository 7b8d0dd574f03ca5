// The example restarted from a damaged storage content file: a file cut
// short (as a full disk or a killed writer leaves it) or a value that is no
// whole number or lies beyond any basin ends the set-up with code 71 and a
// message that names the file, the line, the section, the key and what was
// found.  Before, a cut file read as "value in storage file is: nan", and a
// number cut by the end of the file was taken as far as it went.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/process_models.h"

using apptest::Files;
using apptest::kExampleStateFile;
using apptest::TimedResult;

namespace {

// The stored text up to (not including) the line that holds annotation, and
// that line's number counted from 1.
struct LinesBefore {
    std::string text;
    size_t line = 0;
};
LinesBefore Before(const std::string& state, const std::string& annotation) {
    const std::vector<std::string> lines = frametest::SplitLines(state);
    LinesBefore b;
    for (const std::string& l : lines) {
        ++b.line;
        if (l.find(annotation) != std::string::npos) return b;
        b.text += l + "\n";
    }
    ADD_FAILURE() << annotation << " not in the storage content file";
    return b;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    apptest::ReplaceFirst(text, from, to);
    return text;
}

}  // namespace

TEST(DamagedStorageContentFile, EndsTheRestartNamingLineSectionKeyAndWhatWasFound) {
    const Files example = apptest::ExampleModel(1, 2);
    const std::string state = example.at(kExampleStateFile);
    const LinesBefore qdd = Before(state, "(QDd[0][9])");
    const LinesBefore qii = Before(state, "(QIi[0][9])");
    const LinesBefore qaus = Before(state, "(wqtab[local tributary 1].Qaus[subchannel 1][1..1])");
    // the channel storage's outflow as the file holds it, and with a comma
    const std::string qausLine = frametest::SplitLines(state)[qaus.line - 1];
    const std::string outflow = qausLine.substr(0, qausLine.find(' '));
    std::string withComma = outflow;
    withComma[withComma.find('.')] = ',';
    const struct {
        const char* label;
        std::string state;
        std::string says;
    } cases[] = {
        // 0.0014180606933626569 cut to 0.00141
        {"cut inside a number", qdd.text + "0.00141",
         ", line " + std::to_string(qdd.line) +
             ", section [unsatzon_model]: the linear storage QDd is \"0.00141\", and the file "
             "ends there: the number may be cut short"},
        {"cut at a line end", qii.text,
         ", line " + std::to_string(qii.line - 1) +
             ", section [unsatzon_model]: the linear storage QIi is missing, the file ends there"},
        {"a decimal comma", Replaced(state, outflow + "  (wqtab", withComma + "  (wqtab"),
         ", line " + std::to_string(qaus.line) +
             ", section [routing_model]: the outflow of a channel storage is \"" + withComma +
             "\", which is not a number"},
        {"a storage beyond any basin",
         Replaced(state, "0.0014180606933626569 (QDd[0][9])", "1e20 (QDd[0][9])"),
         ", line " + std::to_string(qdd.line) +
             ", section [unsatzon_model]: the linear storage QDd is 1e+20, which is above 100000"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        Files files = example;
        files[kExampleStateFile] = k.state;
        frametest::TempDir dir;
        const TimedResult r = apptest::RunModelFiles(files, dir);
        EXPECT_EQ(r.status, 71) << r.console;
        EXPECT_NE(r.console.find(std::string(kExampleStateFile) + k.says), std::string::npos)
            << r.console;
        EXPECT_NE(r.console.find("error in storage content file "), std::string::npos);
    }
}

// A storage content file of this version begins with the line that names
// the step of its state and ends with a line of its own.  Empty, cut where a
// section begins or inside one, it is refused naming the file and the
// section where it ends: before, a file cut at a section's start was taken
// for one of an earlier version, and the missing parts started from their
// start values with a WARNING and status 0.
TEST(DamagedStorageContentFile, OneOfThisVersionEmptyOrCutIsRefusedNamingWhereItEnds) {
    frametest::TempDir first;
    const TimedResult firstRun = apptest::RunModelFiles(apptest::ExampleModel(1, 2), first);
    ASSERT_EQ(firstRun.status, 0) << firstRun.console;
    const std::string state = frametest::ReadFile(first.File(std::string("out_") + kExampleStateFile));
    const std::vector<std::string> lines = frametest::SplitLines(state);
    ASSERT_EQ(lines.front().rfind("[storage_content_file] state after the step of 2012-01-02 24:00", 0), 0u);
    ASSERT_EQ(lines.back(), "[end_of_storage_content_file]");

    // where a cut text ends: the line of its last text and the section that
    // line belongs to (the header line is none)
    const auto endsAt = [](const std::string& text) {
        const std::vector<std::string> kept = frametest::SplitLines(text);
        size_t last = kept.size();
        while (last > 0 && kept[last - 1].find_first_not_of(" \t\r") == std::string::npos) --last;
        std::string section;
        for (size_t k = 1; k < last; ++k)
            if (kept[k].rfind("[", 0) == 0) section = kept[k];
        return ", line " + std::to_string(last) + (section.empty() ? "" : ", section " + section) +
               ": the file ends there without its last line \"[end_of_storage_content_file]\": "
               "it was cut short";
    };
    struct Cut {
        std::string label, text, says;
    };
    std::vector<Cut> cuts = {{"empty", "", ": the file is empty"}};
    // before every section's line and before the last line
    std::string kept;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k > 0 && lines[k].rfind("[", 0) == 0)
            cuts.push_back({"before " + lines[k], kept, endsAt(kept)});
        kept += lines[k] + "\n";
    }
    // inside the values, in the middle of a line
    const std::string inside = state.substr(0, state.size() / 2);
    cuts.push_back({"inside the values", inside, endsAt(inside)});
    ASSERT_GE(cuts.size(), 6u);   // empty, three sections, the last line, inside

    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.label);
        Files files = apptest::ExampleModel(3, 4);
        files[kExampleStateFile] = c.text;
        frametest::TempDir dir;
        const TimedResult r = apptest::RunModelFiles(files, dir);
        EXPECT_EQ(r.status, 71) << r.console;
        EXPECT_NE(r.console.find(std::string("error in storage content file ") + kExampleStateFile +
                                 c.says),
                  std::string::npos)
            << r.console;
        EXPECT_EQ(r.console.find("WARNING"), std::string::npos) << r.console;
    }
}
