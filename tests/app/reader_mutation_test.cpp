// A mutation test of the readers: mutants of a small model's control file,
// grids and station file (lines deleted, duplicated or swapped, numbers
// replaced by huge, negative, NaN, empty or text values, files truncated,
// bytes flipped, file names replaced) are run through the built program.
// Whatever the input, a run must end with status 0, or with a FATAL message
// that names its cause; never by a signal, a sanitizer report or its time
// limit.  The mutants come from a fixed seed, so every run sees the same.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/process_models.h"
#include "app/reader_model.h"
#include "app/timed_run.h"

using apptest::TimedResult;
using apptest::TimedRun;

namespace {

// Processor-time limit of one run (see child_limits.h): a sound run of these
// models uses well under a second, a sanitizer build several times as much.
// A missing grid file is tried six times, 200 ms apart, which costs wall-clock
// time only.
constexpr double kRunLimitSeconds = 10.0;
// Runs going on at once.
constexpr size_t kParallelRuns = 4;

using apptest::Files;
using apptest::ReaderModel;

struct Mutant {
    std::string description;
    Files files;
};

// Mutations of one text, drawn from a generator with a fixed seed.  Only
// the generator's raw output is used, which the standard fixes, so the
// mutants are the same on every platform.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : rng_(seed) {}

    // Mutates text in one of the ways; returns what was done.
    std::string Mutate(std::string& text, bool withPaths) {
        // An empty text has nothing left to change but its emptiness.
        if (text.empty()) {
            text = "\n";
            return "empty text given a line end";
        }
        for (;;) {
            const uint32_t kind = Pick(withPaths ? 8 : 7);
            std::string done;
            switch (kind) {
            case 0: done = DeleteLine(text); break;
            case 1: done = DuplicateLine(text); break;
            case 2: done = SwapLines(text); break;
            case 3:
            case 4: done = ReplaceNumber(text); break;
            case 5: done = Truncate(text); break;
            case 6: done = FlipByte(text); break;
            case 7: done = ReplacePath(text); break;
            }
            if (!done.empty()) return done;
        }
    }

private:
    uint32_t Pick(size_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        size_t from = 0;
        for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
            lines.push_back(text.substr(from, nl - from + 1));
            from = nl + 1;
        }
        if (from < text.size()) lines.push_back(text.substr(from));
        return lines;
    }
    static std::string Join(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l;
        return text;
    }
    static std::string Shown(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (s.size() > 60) s = s.substr(0, 60) + "...";
        std::string shown;
        for (char c : s) {
            if (std::isprint(static_cast<unsigned char>(c))) {
                shown += c;
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                shown += hex;
            }
        }
        return "\"" + shown + "\"";
    }

    std::string DeleteLine(std::string& text) {
        std::vector<std::string> lines = Lines(text);
        if (lines.empty()) return "";
        const size_t i = Pick(lines.size());
        const std::string what = "line " + std::to_string(i + 1) + " " + Shown(lines[i]) + " deleted";
        lines.erase(lines.begin() + static_cast<long>(i));
        text = Join(lines);
        return what;
    }
    std::string DuplicateLine(std::string& text) {
        std::vector<std::string> lines = Lines(text);
        if (lines.empty()) return "";
        const size_t i = Pick(lines.size());
        std::string copy = lines[i];
        if (copy.empty() || copy.back() != '\n') copy += '\n';
        lines.insert(lines.begin() + static_cast<long>(i), copy);
        text = Join(lines);
        return "line " + std::to_string(i + 1) + " " + Shown(copy) + " duplicated";
    }
    std::string SwapLines(std::string& text) {
        std::vector<std::string> lines = Lines(text);
        if (lines.size() < 2) return "";
        const size_t i = Pick(lines.size()), j = Pick(lines.size());
        if (i == j || lines[i] == lines[j]) return "";
        for (size_t k : {i, j})
            if (lines[k].empty() || lines[k].back() != '\n') lines[k] += '\n';
        std::swap(lines[i], lines[j]);
        text = Join(lines);
        return "lines " + std::to_string(i + 1) + " and " + std::to_string(j + 1) + " swapped";
    }

    // Numbers: digits with an optional sign, point and exponent, not part of
    // a word (so "dem.asc" or "s1" hold none).
    static std::vector<std::pair<size_t, size_t>> Numbers(const std::string& text) {
        std::vector<std::pair<size_t, size_t>> found;
        auto word = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
        };
        for (size_t p = 0; p < text.size(); ++p) {
            const bool sign = text[p] == '-' && p + 1 < text.size() &&
                              std::isdigit(static_cast<unsigned char>(text[p + 1]));
            if (!(std::isdigit(static_cast<unsigned char>(text[p])) || sign)) continue;
            if (p > 0 && word(text[p - 1])) {
                while (p < text.size() && word(text[p])) ++p;
                continue;
            }
            size_t end = p + 1;
            while (end < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                    text[end] == 'e' || text[end] == 'E' ||
                    ((text[end] == '-' || text[end] == '+') &&
                     (text[end - 1] == 'e' || text[end - 1] == 'E'))))
                ++end;
            found.emplace_back(p, end - p);
            p = end;
        }
        return found;
    }
    std::string ReplaceNumber(std::string& text) {
        static const char* const kValues[] = {
            "1e308", "-1e308", "2147483648", "99999999999", "99999999999999999", "-2147483649",
            "-1",    "-7",     "0",          "0.0001",      "nan",               "inf",
            "-inf",  "",       "abc",        "12abc",       "5.5.5",             "1e",
            "-",     "1e-320"};
        const std::vector<std::pair<size_t, size_t>> numbers = Numbers(text);
        if (numbers.empty()) return "";
        const auto& n = numbers[Pick(numbers.size())];
        const std::string value = kValues[Pick(sizeof kValues / sizeof kValues[0])];
        const std::string what = "number " + Shown(text.substr(n.first, n.second)) +
                                 " at byte " + std::to_string(n.first) + " replaced by " +
                                 Shown(value);
        text.replace(n.first, n.second, value);
        return what;
    }
    std::string Truncate(std::string& text) {
        if (text.empty()) return "";
        const size_t at = Pick(text.size());
        text.resize(at);
        return "truncated to " + std::to_string(at) + " bytes";
    }
    std::string FlipByte(std::string& text) {
        if (text.empty()) return "";
        const size_t at = Pick(text.size());
        const unsigned char before = static_cast<unsigned char>(text[at]);
        const uint32_t how = Pick(10);
        unsigned char after = how == 0 ? 0 : how == 1 ? 0xff : before ^ (1u << Pick(8));
        text[at] = static_cast<char>(after);
        char what[80];
        std::snprintf(what, sizeof what, "byte %zu changed from 0x%02x to 0x%02x", at, before, after);
        return what;
    }
    std::string ReplacePath(std::string& text) {
        const std::vector<std::string> names = FileNames(), bad = BadFileNames();
        return ReplaceFileName(text, names[Pick(names.size())], bad[Pick(bad.size())]);
    }

    std::mt19937 rng_;

public:
    // The file names of the control file, and what replaces them: devices
    // (one of endless NUL bytes), directories, a missing file, a name far
    // too long.
    static std::vector<std::string> FileNames() {
        return {"zone.asc", "dem.asc", "regions.asc", "stations.txt", "temperature.asc", "points.txt"};
    }
    static std::vector<std::string> BadFileNames() {
        return {"/dev/zero", "/dev/null", ".", "/", "missing.txt", std::string(1300, 'a')};
    }
    static std::string ReplaceFileName(std::string& text, const std::string& name,
                                       const std::string& by) {
        const size_t at = text.find(name);
        if (at == std::string::npos) return "";
        text.replace(at, name.size(), by);
        return "file name " + name + " replaced by " + Shown(by);
    }
};

// count mutants of the files named in targets of the model base (one file
// each, drawn in turn).
std::vector<Mutant> MakeMutants(const Files& base, const std::vector<std::string>& targets,
                                size_t count, uint32_t seed) {
    Mutator mutator(seed);
    std::vector<Mutant> mutants;
    for (size_t k = 0; k < count; ++k) {
        const std::string& target = targets[k % targets.size()];
        Mutant m;
        m.files = base;
        m.description = target + ": " + mutator.Mutate(m.files[target], target == "model.ctl");
        mutants.push_back(std::move(m));
    }
    return mutants;
}

std::vector<Mutant> MakeMutants(const std::vector<std::string>& targets, size_t count,
                                uint32_t seed) {
    return MakeMutants(ReaderModel(), targets, count, seed);
}

// count mutants of the control file "model.ctl" of the model base, each
// changing the body of one of the sections (drawn in turn) only: the
// section's header and the rest of the file stay.
std::vector<Mutant> MakeSectionMutants(const Files& base, const std::vector<std::string>& sections,
                                       size_t count, uint32_t seed) {
    Mutator mutator(seed);
    std::vector<Mutant> mutants;
    for (size_t k = 0; k < count; ++k) {
        const std::string header = "[" + sections[k % sections.size()] + "]\n";
        Mutant m;
        m.files = base;
        std::string& text = m.files["model.ctl"];
        const size_t at = text.find(header);
        if (at == std::string::npos) {
            ADD_FAILURE() << header << " is not in the model";
            continue;
        }
        const size_t from = at + header.size();
        const size_t next = text.find("\n[", from);
        const size_t to = next == std::string::npos ? text.size() : next + 1;
        std::string body = text.substr(from, to - from);
        m.description = "model.ctl, " + header.substr(0, header.size() - 1) + ": " +
                        mutator.Mutate(body, false);
        text.replace(from, to - from, body);
        mutants.push_back(std::move(m));
    }
    return mutants;
}

// Every file name of the control file replaced by every bad name.
std::vector<Mutant> FileNameMutants() {
    const Files base = ReaderModel();
    std::vector<Mutant> mutants;
    for (const std::string& name : Mutator::FileNames()) {
        for (const std::string& bad : Mutator::BadFileNames()) {
            Mutant m;
            m.files = base;
            m.description = "model.ctl: " + Mutator::ReplaceFileName(m.files["model.ctl"], name, bad);
            mutants.push_back(std::move(m));
        }
    }
    return mutants;
}

// What is wrong with the end of a run; empty when it ended soundly.
std::string Fault(const TimedResult& r) {
    if (r.timedOut && r.wallGuard)
        return "still running after " + std::to_string(int(kRunLimitSeconds * apptest::kWallGuardFactor)) +
               " s wall-clock time, " + std::to_string(r.cpuSeconds) + " s processor time used";
    if (r.timedOut)
        return "used up its " + std::to_string(int(kRunLimitSeconds)) + " s of processor time";
    if (r.signal != 0) return "ended by signal " + std::to_string(r.signal);
    if (apptest::HasSanitizerReport(r.errors)) return "sanitizer report";
    if (r.status < 0) return "did not end normally";
    if (r.status != 0 && !apptest::HasCauseMessage(r.diag))
        return "status " + std::to_string(r.status) + " without a FATAL message naming its cause";
    return "";
}

// The first file the run wrote (not one of its inputs) that holds NaN or an
// infinity as a word ("nan", "-nan", "inf", "-inf" in any case); empty when
// none does.
std::string NonFiniteOutput(const std::string& folder, const Files& inputs) {
    static const std::regex kNonFinite("(^|[^A-Za-z0-9_.])-?(nan|inf)([^A-Za-z0-9_]|$)",
                                       std::regex::icase);
    for (const auto& f : apptest::FilesOfFolder(folder)) {
        // the inputs, the preprocessed copy of the control file and the
        // console files are no output
        if (inputs.count(f.first) || f.first.find(".$$$") != std::string::npos ||
            f.first == "stdout.txt" || f.first == "stderr.txt" || f.first == "diag.xml")
            continue;
        std::istringstream lines(f.second);
        std::string line;
        while (std::getline(lines, line))
            if (std::regex_search(line, kNonFinite)) return f.first + ": " + line.substr(0, 200);
    }
    return "";
}

std::string Tail(const std::string& text, size_t lines) {
    size_t pos = text.size();
    for (size_t n = 0; n <= lines && pos > 0; ++n) {
        const size_t nl = text.rfind('\n', pos - 1);
        if (nl == std::string::npos) return text;
        pos = nl;
    }
    return text.substr(pos);
}

// Runs every mutant, a few at a time, each in a directory of its own;
// reports every mutant whose run did not end soundly.
void RunMutants(const std::vector<Mutant>& mutants) {
    struct Running {
        const Mutant* mutant;
        std::unique_ptr<frametest::TempDir> dir;
        std::unique_ptr<TimedRun> run;
    };
    std::vector<Running> running;
    size_t next = 0, failures = 0, statusZero = 0;
    auto check = [&](Running& r) {
        const TimedResult& result = r.run->Result();
        if (result.status == 0) ++statusZero;
        std::string fault = Fault(result);
        if (fault.empty() && result.status == 0) {
            const std::string bad = NonFiniteOutput(r.dir->path(), r.mutant->files);
            if (!bad.empty()) fault = "status 0 with NaN or inf in " + bad;
        }
        if (fault.empty()) return;
        ++failures;
        ADD_FAILURE() << r.mutant->description << "\n  " << fault << "\n  console:"
                      << Tail(result.console, 6) << "\n  standard error:" << Tail(result.errors, 20);
    };
    while (next < mutants.size() || !running.empty()) {
        while (running.size() < kParallelRuns && next < mutants.size()) {
            Running r;
            r.mutant = &mutants[next++];
            r.dir.reset(new frametest::TempDir());
            apptest::WriteFiles(r.mutant->files, *r.dir);
            r.run.reset(new TimedRun(r.dir->path(), {"model.ctl"}, kRunLimitSeconds));
            running.push_back(std::move(r));
        }
        bool ended = false;
        for (size_t k = 0; k < running.size();) {
            if (running[k].run->Poll()) {
                check(running[k]);
                running.erase(running.begin() + static_cast<long>(k));
                ended = true;
            } else {
                ++k;
            }
        }
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::cout << mutants.size() << " mutants, " << statusZero << " ran to the end, " << failures
              << " faults\n";
}

}  // namespace

// The unchanged model runs, so that the mutants start from sound input.
TEST(ReaderMutation, BaseModelRuns) {
    frametest::TempDir dir;
    apptest::WriteFiles(ReaderModel(), dir);
    TimedRun run(dir.path(), {"model.ctl"}, kRunLimitSeconds);
    const TimedResult& r = run.Finish();
    ASSERT_EQ(r.status, 0) << r.console << r.errors;
    EXPECT_EQ(apptest::ReadAsciiGrid(dir.File("temperature_20200103.024")).size(), 2u);
    EXPECT_EQ(frametest::SplitLines(frametest::ReadFile(dir.File("points.txt"))).size(), 6u);
}

TEST(ReaderMutation, ControlFile) { RunMutants(MakeMutants({"model.ctl"}, 300, 20260101)); }

TEST(ReaderMutation, FileNames) { RunMutants(FileNameMutants()); }

TEST(ReaderMutation, Grids) {
    RunMutants(MakeMutants({"zone.asc", "dem.asc", "regions.asc"}, 150, 20260202));
}

TEST(ReaderMutation, StationFile) { RunMutants(MakeMutants({"stations.txt"}, 150, 20260303)); }

// ---------------------------------------------------------------- process models

namespace {

// The unchanged base model ends with status 0 and writes no NaN or inf.
void ExpectSoundBase(const Files& base) {
    ASSERT_FALSE(base.empty());
    frametest::TempDir dir;
    apptest::WriteFiles(base, dir);
    TimedRun run(dir.path(), {"model.ctl"}, kRunLimitSeconds);
    const TimedResult& r = run.Finish();
    ASSERT_EQ(r.status, 0) << r.console << r.errors;
    EXPECT_EQ(NonFiniteOutput(dir.path(), base), "");
}

const std::vector<std::string> kExampleSections = {
    "landuse_table",      "soil_table",         "evapotranspiration", "snow_model",
    "interception_model", "unsatzon_model",     "routing_model",      "radiation_correction",
    "substance_transport", "SiltingUpModel",    "SurfaceRoutingModel", "groundwater_flow",
    "abstraction_rule_reservoir_1"};

const std::vector<std::string> kSoilSections = {"unsatzon_model", "heat_transfer",
                                                "groundwater_flow", "soil_table",
                                                "landuse_table"};

}  // namespace

TEST(ProcessModelMutation, BaseModelsRunSoundly) {
    ExpectSoundBase(apptest::ExampleModel(1, 10));
    ExpectSoundBase(apptest::ExampleModel(1, 10, true));
    ExpectSoundBase(apptest::SoilHeatAndAquiferModel());
}

TEST(ProcessModelMutation, ExampleSections) {
    RunMutants(MakeSectionMutants(apptest::ExampleModel(1, 10), kExampleSections, 78, 20261212));
}

TEST(ProcessModelMutation, SoilHeatAndAquiferSections) {
    RunMutants(MakeSectionMutants(apptest::SoilHeatAndAquiferModel(), kSoilSections, 60, 20261213));
}

TEST(ProcessModelMutation, DatedTables) {
    RunMutants(MakeMutants(apptest::ExampleModel(1, 10, true),
                           {"inflow.txt", "precipitation.txt", "temperature.txt"}, 60, 20261214));
}

// The example is a restarted run: it reads its storage content file.
TEST(ProcessModelMutation, StorageContentFileOfARestartedRun) {
    RunMutants(MakeMutants(apptest::ExampleModel(1, 10), {"state.txt_0"}, 50, 20261215));
}
