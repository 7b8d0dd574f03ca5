#pragma once
// A run in legs is one run: the same set-up run at once and in legs, each
// leg continuing from the storage content file and the state grids the one
// before left, must leave the same files.  The legs run one after the other
// in one folder, so their last leg leaves its files over the earlier ones':
// a grid, a stack, a storage content file or a file a part appends to is the
// run at once's byte for byte; a table that the last leg begins anew holds
// the run at once's lines without its step rows up to the last split.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "frame/stateset.h"

namespace legs {

// The date of a step row of a table (year, month, day and hour as its first
// four columns) as one number yyyymmddhh, or -1 for any other line.
inline long long RowDate(const std::string& line) {
    int y = 0, m = 0, d = 0, h = 0, used = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %d%n", &y, &m, &d, &h, &used) != 4) return -1;
    if (m < 1 || m > 12 || d < 1 || d > 31 || h < 0 || h > 24) return -1;
    if (used < static_cast<int>(line.size()) && !std::isspace(static_cast<unsigned char>(line[used])))
        return -1;
    return ((static_cast<long long>(y) * 100 + m) * 100 + d) * 100 + h;
}

inline long long DateOf(int y, int m, int d, int h) {
    return ((static_cast<long long>(y) * 100 + m) * 100 + d) * 100 + h;
}

// The text without its step rows dated up to through.
inline std::string WithoutRowsThrough(const std::string& text, long long through) {
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        const long long date = RowDate(line);
        if (date < 0 || date > through) kept += line;
        at = end;
    }
    return kept;
}

// The names of the files of a folder, sorted.
inline std::vector<std::string> FilesOf(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_type == DT_REG) names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The run's own records, which say how it was run, not what it computed:
// its control file and the copy it works from, console, diagnostics, logs,
// and the description of its state set (which names the run's period).
inline bool RunRecord(const std::string& name) {
    auto endsWith = [&](const std::string& end) {
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    return endsWith(".log") || endsWith(".$$$") || name == "model.ctl" || name == "stdout.txt" ||
           name == "stdin.txt" || name == "diag.xml" || endsWith(kSetDescriptionName);
}

// The output format of the grids.  State a leg hands on must keep every
// digit in each, binary floats (neither option given) among them.
struct GridFormat {
    const char* label;
    const char* option;   // option line of [output_interval], or none
};
constexpr GridFormat kFloatGrids = {"Floats", ""};
constexpr GridFormat kTextGrids = {"Text", "WriteAsciiGrids = 1\n"};
constexpr GridFormat kDoubleGrids = {"Doubles", "WriteDoubleGrids = 1\n"};

// Gives [output_interval] (its four values kept) the option of the format.
inline void SetGridFormat(apptest::AppModel& model, const GridFormat& format) {
    for (auto& section : model.sections) {
        if (section.first != "output_interval") continue;
        size_t at = 0;
        for (int line = 0; line < 4 && at < section.second.size(); line++) {
            const size_t end = section.second.find('\n', at);
            at = end == std::string::npos ? section.second.size() : end + 1;
        }
        section.second = section.second.substr(0, at) + format.option + "\n";
        return;
    }
    ADD_FAILURE() << "no [output_interval] to give the grid format";
}

// The first line where two texts differ, for the message.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    const auto la = apptest::SplitLines(a), lb = apptest::SplitLines(b);
    for (size_t i = 0; i < std::max(la.size(), lb.size()); i++) {
        const std::string x = i < la.size() ? la[i] : "(none)";
        const std::string y = i < lb.size() ? lb[i] : "(none)";
        if (x != y) return "line " + std::to_string(i + 1) + ":\n  at once: " + x + "\n  legs:    " + y;
    }
    return "(binary or line ends)";
}

// Every file the run at once left in its folder is in the legs' folder with
// the same bytes, or, for a table, with the same bytes once the run at
// once's step rows up to lastSplit (the last step before the last leg) are
// left out.  The files read by the set-ups are the same in both folders.
inline void ExpectLegsAreTheRunAtOnce(const apptest::AppModel& once, const apptest::AppModel& legs,
                                      long long lastSplit) {
    const std::vector<std::string> files = FilesOf(once.dir.path());
    ASSERT_FALSE(files.empty());
    for (const std::string& name : files) {
        if (RunRecord(name)) continue;
        SCOPED_TRACE(name);
        ASSERT_TRUE(apptest::FileExists(legs.Path(name))) << "the legs did not write " << name;
        const std::string whole = apptest::ReadFile(once.Path(name));
        const std::string inLegs = apptest::ReadFile(legs.Path(name));
        if (inLegs == whole) continue;
        const std::string lastLeg = WithoutRowsThrough(whole, lastSplit);
        EXPECT_TRUE(inLegs == lastLeg) << name << " differs, " << FirstDifference(lastLeg, inLegs);
    }
}

// The members of a state set as its description lists them, in the order
// of the commit's renames.
inline std::vector<std::string> MembersOf(const std::string& description) {
    const std::string word = "member ";
    std::vector<std::string> members;
    for (const std::string& line : apptest::SplitLines(description)) {
        if (line.rfind(word, 0) != 0) continue;
        // "member <size> <checksum> <name>"
        const size_t size = line.find(' ', word.size());
        members.push_back(line.substr(line.find(' ', size + 1) + 1));
    }
    return members;
}

// Copies every file of the folder from into the folder to.
inline void CopyFiles(const std::string& from, const std::string& to) {
    for (const std::string& name : FilesOf(from))
        apptest::WriteText(to + "/" + name, apptest::ReadFile(from + "/" + name));
}

// Rewrites every binary grid and stack of a folder written as doubles (a
// header of 12 values whose sixth, the nodata value, is -9999, then the
// cells) as floats, as earlier versions wrote binary state: each double
// becomes the float nearest it.  Returns the names of the files rewritten.
inline std::vector<std::string> DoublesToFloats(const std::string& folder) {
    constexpr size_t kHeaderValues = 12, kNodataIndex = 5;
    constexpr double kNodata = -9999;
    std::vector<std::string> rewritten;
    for (const std::string& name : FilesOf(folder)) {
        const std::string path = folder + "/" + name;
        const std::string bytes = apptest::ReadFile(path);
        if (bytes.size() < kHeaderValues * sizeof(double) || bytes.size() % sizeof(double) != 0)
            continue;
        double nodata = 0;
        std::memcpy(&nodata, bytes.data() + kNodataIndex * sizeof(double), sizeof nodata);
        if (nodata != kNodata) continue;
        std::string floats;
        for (size_t at = 0; at < bytes.size(); at += sizeof(double)) {
            double d = 0;
            std::memcpy(&d, bytes.data() + at, sizeof d);
            const float f = static_cast<float>(d);
            floats.append(reinterpret_cast<const char*>(&f), sizeof f);
        }
        apptest::WriteText(path, floats);
        rewritten.push_back(name);
    }
    return rewritten;
}

// The white-space separated words of a text.
inline std::vector<std::string> WordsOf(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos) return words;
        const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
}

// Two texts that hold the same words, where a number may differ from the
// other's by relative (of the larger magnitude) or by absolute, whichever
// is more.
inline void ExpectNumbersClose(const std::string& label, const std::string& a,
                               const std::string& b, double relative, double absolute) {
    const std::vector<std::string> wa = WordsOf(a), wb = WordsOf(b);
    ASSERT_EQ(wa.size(), wb.size()) << label;
    for (size_t i = 0; i < wa.size(); i++) {
        if (wa[i] == wb[i]) continue;
        char* endA = nullptr;
        char* endB = nullptr;
        const double x = std::strtod(wa[i].c_str(), &endA), y = std::strtod(wb[i].c_str(), &endB);
        ASSERT_TRUE(*endA == '\0' && *endB == '\0')
            << label << ", word " << i << ": " << wa[i] << " against " << wb[i];
        const double allowed = std::max(absolute, relative * std::max(std::fabs(x), std::fabs(y)));
        ASSERT_LE(std::fabs(x - y), allowed)
            << label << ", word " << i << ": " << wa[i] << " against " << wb[i];
    }
}

}  // namespace legs
