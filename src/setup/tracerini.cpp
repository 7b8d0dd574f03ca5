// tracer_ini_class: the tracer list of "[substance_transport]".
#include "setup/tracerini.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/ctlwords.h"
#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/strops.h"
#include "frame/inputfile.h"
#include "frame/valuecheck.h"
#include "tables/ctlline.h"

namespace {

constexpr int32_t kCodeBadTracerLine = 56;
constexpr int32_t kCodeTooManyTracers = 58;
constexpr int32_t kCodeSameTracerName = 59;

constexpr int32_t kTracerNameBytes = 100;
constexpr int32_t kTracerNameLength = 3;
constexpr int32_t kLineCapacity = 1199;          // longest control-file line
constexpr int32_t kTracerTextCapacity = kTracerTextBytes - 1;
constexpr double kNotRadioactiveHalfTime = -9999.0;
// Largest start concentration in any unit a tracer may have (mg/l, Bq/l ...):
// the masses it gives over a basin's water stay finite.
constexpr double kLargestStartConcentration = 1e15;
constexpr const char* kAllowedConcUnits[] = {"mg/l", "g/l", "kg/kg", "Kg/Kg"};

constexpr const char* kDefaultConcUnit = "kg/kg";
constexpr const char* kHalfTimeUnit = "d";

// The flags of a tracer line: each pair, the first word and the other.
constexpr const char* kRadioactiveFlags[] = {"radioactive", "non_radioactive"};
constexpr const char* kEvaporatingFlags[] = {"evaporating", "non_evaporating"};

// The keys of a tracer line.  half_time and max_conc take the word after
// their number as its unit when it is no flag and no pair.
constexpr const char* kTracerKeys[] = {"half_time", "min_conc", "max_conc", "soilini",
                                       "gwini",     "statcode", "gridcode", "path",
                                       "statext",   "gridext"};
constexpr const char* kKeysWithUnit[] = {"half_time", "max_conc"};
// The keys whose missing "=" has a message of its own.
constexpr const char* kConcentrationKeys[] = {"min_conc", "max_conc", "soilini", "gwini"};

const std::vector<KnownKey>& TracerKeys() {
    static const std::vector<KnownKey> keys = [] {
        std::vector<KnownKey> known;
        for (const char* key : kTracerKeys) known.push_back({key, 1});
        return known;
    }();
    return keys;
}

bool IsTracerFlag(const std::string& word) {
    for (const char* const* flags : {kRadioactiveFlags, kEvaporatingFlags})
        if (word == flags[0] || word == flags[1]) return true;
    return false;
}

// The flags and pairs of a tracer line after its name.
struct TracerItems {
    std::set<std::string> flags;
    KeyedWords keyed;
};

// Reads the words after the name: flags and "key = value" pairs in any
// order.  Words before the first of them belong to the name ("Chloride
// (salt)"); after it, the first word that is neither begins the line's note.
TracerItems ReadTracerItems(const std::vector<std::string>& words) {
    TracerItems items{{}, {{}, words.size()}};
    // the pair that begins at word w, or none
    const auto pairAt = [&](size_t w) {
        const KeyedWords keyed = KeyPairsOf(words, w, TracerKeys(), kCloseKeyDistance);
        return keyed.pairs.empty() ? std::optional<KeyPair>() : keyed.pairs.front();
    };
    size_t w = 1;
    bool anyItem = false;
    while (w < words.size()) {
        if (IsTracerFlag(words[w])) {
            items.flags.insert(words[w++]);
            anyItem = true;
            continue;
        }
        std::optional<KeyPair> pair = pairAt(w);
        if (!pair) {
            if (anyItem) break;
            ++w;
            continue;
        }
        anyItem = true;
        w = pair->after;
        const bool takesUnit = std::find(std::begin(kKeysWithUnit), std::end(kKeysWithUnit),
                                         pair->key) != std::end(kKeysWithUnit);
        if (takesUnit && !pair->values.empty() && w < words.size() && !IsTracerFlag(words[w]) &&
            !pairAt(w))
            pair->values.push_back(words[w++]);
        pair->after = w;
        items.keyed.pairs.push_back(*pair);
    }
    items.keyed.commentWord = w;
    return items;
}

}  // namespace

tracer_ini_class::tracer_ini_class(int32_t& error, cDiagStream* diagStream,
                                   const char* controlFilePathText, int64_t ignored,
                                   int32_t& count, tracer_info_table& table, bool writeAscii,
                                   bool writeDouble, const char* initialStateDirectory,
                                   const char* defaultOutputDirectory, uint64_t* decompCounts,
                                   processlist* decompFirst, processlist* decompSecond,
                                   int32_t spinUp, HRU* hrus)
    // 1. the model-object part
    : modelobject(diagStream, controlFilePathText, ignored, writeAscii, writeDouble,
                  initialStateDirectory, defaultOutputDirectory, decompCounts, decompFirst,
                  decompSecond, spinUp, hrus) {
    error = 0;
    SetName("tracer_ini");
    try {
        // 2. the control file
        std::string failure;
        controlFile = OpenInputFile(controlFilePath, "rt", failure);
        if (!controlFile) {
            *diag << "FATAL: error opening " << failure << "[end-entry]";
            throw kCodeOpenControlFile;
        }
        // 3.-5. the section and its tracer lines
        ReadTracerList();
        // 6. close
        FILE* file = controlFile;
        controlFile = nullptr;
        if (std::fclose(file) != 0) {
            *diag << "FATAL: error closing " << controlFilePath << "[end-entry]";
            throw kCodeCloseControlFile;
        }
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
    if (error != 0) {
        if (controlFile) std::fclose(controlFile);
        controlFile = nullptr;
        FreeTable();
        tracerCount = 0;
        return;
    }
    // 7. hand out count and table
    count = tracerCount;
    table = tracerTable;
}

void tracer_ini_class::Fail(int32_t code) { throw static_cast<int>(code); }

void tracer_ini_class::ReadTracerList() {
    // 3. section and count ("%i": a leading 0 reads octal, 0x hexadecimal)
    FindSection("[substance_transport]", true);
    ReadValue(controlFile, "%i", &tracerCount, " number of tracers in ", restOfLine);

    // 4. the limit
    if (tracerCount > kMaxTracers) {
        *diag << "FATAL: not more than 9 tracer species are allowed at one time (they need a "
                 "very lot of memory!) (error in "
              << ControlFilePlace(controlFilePath, controlFile)
              << ", [substance_transport]: the number of tracers is " << tracerCount << ")"
              << "[end-entry]";
        Fail(kCodeTooManyTracers);
    }
    // A negative count is a typing error: the parts would size their tracer
    // rows by it.
    if (tracerCount < 0) {
        *diag << "FATAL: error in " << ControlFilePlace(controlFilePath)
              << ", [substance_transport]: the number of tracers is " << tracerCount
              << ", but it must lie between 0 and " << kMaxTracers << "[end-entry]";
        Fail(kCodeTooManyTracers);
    }
    if (tracerCount < 1) return;

    // 5. one line per tracer
    tracerTable = static_cast<tracer_info*>(
        std::calloc(static_cast<size_t>(tracerCount) + 1, sizeof(tracer_info)));
    if (!tracerTable) memory_error(1);
    for (int32_t i = 1; i <= tracerCount; i++) ReadTracerLine(i);
}

void tracer_ini_class::ReadTracerLine(int32_t i) {
    tracer_info& t = tracerTable[i];
    const int32_t n = tracerCount;

    // 1. report
    *diag << "reading parameters for tracer " << i << " ..." << "[end-entry]";

    // 2. name buffer and the next line (a missing line counts as an empty
    //    one; empty lines before it are skipped)
    t.name = static_cast<char*>(alloc_buffer(kTracerNameBytes, 3));
    std::string read;
    ReadWordLine(controlFile, read);
    const std::string place = ControlFilePlace(controlFilePath, controlFile);
    // Every refusal of the line ends naming it: the control file, the line,
    // the section and the line as written.
    const std::string where = " (error in " + place + ", [substance_transport], tracer " +
                              std::to_string(i) + ": the line reads \"" + LineOfWords(read) +
                              "\")";
    if (read.size() > static_cast<size_t>(kLineCapacity)) {
        *diag << "FATAL: error reading parameters for tracer " << i
              << ":\n the line is longer than " << kLineCapacity << " characters ("
              << place << ", [substance_transport])" << "[end-entry]";
        Fail(kCodeBadTracerLine);
    }
    const std::vector<std::string> words = LineWords(read);

    // 3. name: first three characters of the first word, lower case, padded with "_"
    const std::string firstWord = words.empty() ? std::string() : words[0];
    for (int32_t k = 0; k < kTracerNameLength; k++) {
        const char ch = static_cast<size_t>(k) < firstWord.size() ? firstWord[k] : '_';
        t.name[k] = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    t.name[kTracerNameLength] = '\0';

    // 4. names must differ in their three characters
    for (int32_t k = 1; k < i; k++) {
        if (std::strcmp(t.name, tracerTable[k].name) != 0) continue;
        *diag << "FATAL: \n----------- ERROR in substance_transport ---------\n\nsubstance #" << i
              << " and substance #" << k << " have the same\nfirst 3 chars (lowercase) in its name ("
              << t.name << " <-> " << tracerTable[k].name
              << ")\n\n--------------------------------------------------\n"
              << where << "[end-entry]";
        Fail(kCodeSameTracerName);
    }

    // The words after the name: flags and "key = value" pairs in any order,
    // up to the first word that is neither, where the line's note begins.
    // A key near one of the line's keys (another case, a letter or two) is
    // refused naming the key meant; a note never sets a flag or a value.
    const TracerItems items = ReadTracerItems(words);
    auto refuseLine = [&](const std::string& what) {
        *diag << "FATAL: error reading parameters for tracer " << i << ": " << what << where
              << "[end-entry]";
        Fail(kCodeBadTracerLine);
    };
    for (const KeyPair& pair : items.keyed.pairs) {
        if (std::find(std::begin(kTracerKeys), std::end(kTracerKeys), pair.key) ==
            std::end(kTracerKeys))
            refuseLine("\"" + pair.key + "\" is no key of a tracer line (did you mean " +
                       CloseName(pair.key, KeyNames(TracerKeys()), kCloseKeyDistance) + "?)");
        if (items.keyed.Find(pair.key) != &pair) refuseLine(pair.key + " is given twice");
    }
    for (const char* const* flags : {kRadioactiveFlags, kEvaporatingFlags})
        if (items.flags.count(flags[0]) != 0 && items.flags.count(flags[1]) != 0)
            refuseLine(std::string("the line is both \"") + flags[0] + "\" and \"" + flags[1] +
                       "\"");

    // A key's pair; a missing key is refused, as a key word without "=" when
    // the line holds its word.
    auto pairOf = [&](const char* key) -> const KeyPair* {
        const KeyPair* pair = items.keyed.Find(key);
        if (pair) return pair;
        const bool written = std::find(words.begin(), words.end(), key) != words.end();
        const bool listed =
            std::find_if(std::begin(kConcentrationKeys), std::end(kConcentrationKeys),
                         [&](const char* k) { return std::strcmp(k, key) == 0; }) !=
            std::end(kConcentrationKeys);
        if (listed && written)
            *diag << "FATAL: error reading " << key << " for tracer " << i << ": no \"" << key
                  << " =\" found!" << where << "[end-entry]";
        else if (listed)
            *diag << "FATAL: error reading parameters for tracer " << i << ":\nneed a key word \""
                  << key << " = xxxx\"" << where << "[end-entry]";
        else
            *diag << "FATAL: error reading " << key << " for tracer " << i << ":\nneed a key word \""
                  << key << " = xxxx\"" << where << "[end-entry]";
        Fail(kCodeBadTracerLine);
    };
    auto unreadable = [&](const char* key) {
        *diag << "FATAL: error reading " << key << " for tracer " << i << "!" << where
              << "[end-entry]";
        Fail(kCodeBadTracerLine);
    };
    // Every number of the line: the value word, which must be a number to
    // its end, checked against the range of its meaning (a failure names the
    // tracer, the key and the word or value; code of a bad tracer line).
    // False when the key has no value word or it does not begin like a number.
    const ValueSource source{place + ", [substance_transport], tracer " + std::to_string(i),
                             kCodeBadTracerLine};
    auto number = [&](const KeyPair* pair, double& target, const ValueRange& range) -> bool {
        if (pair->values.empty() || !BeginsLikeNumber(pair->values[0])) return false;
        if (pair->values[0].size() > kMaxNumberWord) return false;
        target = CheckedNumberOfWord(diag, source, pair->key, pair->values[0], range);
        return true;
    };
    auto integer = [&](const KeyPair* pair, int32_t& target) -> bool {
        if (pair->values.empty() || !BeginsLikeNumber(pair->values[0])) return false;
        target = static_cast<int32_t>(
            IntegerOfWord(diag, source, pair->key, pair->values[0], IntegerRange::Int32()));
        return true;
    };

    // 5./6. radioactive, with its half-life
    if (items.flags.count("non_radioactive") != 0) {
        t.radioactive = 0;
        t.half_time = kNotRadioactiveHalfTime;
    } else if (items.flags.count("radioactive") != 0) {
        t.radioactive = 1;
        const KeyPair* halfTime = items.keyed.Find("half_time");
        if (!halfTime) {
            *diag << "FATAL: error in tracer_info_table tracer " << i
                  << ": need a \"half_time = xxxx d\" sequence!" << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        // a half-life is finite; its lower bound has its own message below
        if (!number(halfTime, t.half_time, ValueRange::Finite()) || halfTime->values.size() < 2) {
            *diag << "FATAL: error reading " << "half_time" << " for tracer " << i
                  << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        if (halfTime->values[1] != kHalfTimeUnit) {
            *diag << "FATAL: error reading half_time for tracer " << i
                  << ": no \"d\" for measure found!" << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        if (!(t.half_time > 0)) {
            *diag << "FATAL: error in " << "half_time" << " for tracer " << i
                  << ": must be greater than 0!" << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
    } else {
        *diag << "FATAL: error reading parameters for tracer " << i
              << ":\n need a key word \"radioactive\" or \"non_radioactive\"\n(may be, the "
                 "number of tracers ("
              << n << ") is wrong?\n" << where << "[end-entry]";
        Fail(kCodeBadTracerLine);
    }

    // 7. evaporating
    if (items.flags.count("non_evaporating") != 0) {
        t.evaporating = 0;
    } else if (items.flags.count("evaporating") != 0) {
        t.evaporating = 1;
    } else {
        *diag << "FATAL: error reading parameters for tracer " << i
              << ":\n need a key word \"evaporating\" or \"non_evaporating\"\n(may be, the "
                 "number of tracers ("
              << n << ") is wrong?" << where << "[end-entry]";
        Fail(kCodeBadTracerLine);
    }

    // 8. min_conc
    if (!number(pairOf("min_conc"), t.min_conc, ValueRange::NonNegative())) {
        *diag << "FATAL: error reading " << "min_conc" << " for tracer " << i << where << "[end-entry]";
        Fail(kCodeBadTracerLine);
    }

    // 9. max_conc with an optional unit: the word after the number
    const KeyPair* maxConc = pairOf("max_conc");
    std::string unit = kDefaultConcUnit;
    if (number(maxConc, t.max_conc, ValueRange::NonNegative()) && maxConc->values.size() > 1)
        unit = maxConc->values[1];
    if (std::find(std::begin(kAllowedConcUnits), std::end(kAllowedConcUnits), unit) ==
        std::end(kAllowedConcUnits)) {
        *diag << "FATAL: error reading max_conc for tracer " << i
              << ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread "
                 "here: "
              << unit << where << "[end-entry]";
        Fail(kCodeBadTracerLine);
    }

    // 10. start concentrations: at least 0, and finite once spread over the
    // basin's water
    const ValueRange start = ValueRange::NonNegative().UpTo(kLargestStartConcentration);
    if (!number(pairOf("soilini"), t.soilini, start)) unreadable("soilini");
    if (!number(pairOf("gwini"), t.gwini, start)) unreadable("gwini");

    // 11. statistic and grid codes
    if (!integer(pairOf("statcode"), t.statcode)) unreadable("statcode");
    if (!integer(pairOf("gridcode"), t.gridcode)) unreadable("gridcode");

    // 12. directory and extensions: one word each, at most 299 characters
    struct { const char* key; char** target; } texts[] = {
        {"path", &t.path}, {"statext", &t.statext}, {"gridext", &t.gridext}};
    for (auto& entry : texts) {
        *entry.target = static_cast<char*>(alloc_buffer(kTracerTextBytes, 4));
        const KeyPair* pair = pairOf(entry.key);
        if (pair->values.empty()) unreadable(entry.key);
        const std::string& value = pair->values[0];
        if (value.size() > static_cast<size_t>(kTracerTextCapacity)) {
            *diag << "FATAL: error reading " << entry.key << " for tracer " << i
                  << ": the text is longer than " << kTracerTextCapacity << " characters!"
                  << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        std::memcpy(*entry.target, value.c_str(), value.size() + 1);
    }

    // 13. report
    *diag << "done." << "[end-entry]";
}

void tracer_ini_class::FreeTable() {
    if (!tracerTable) return;
    for (int32_t i = 1; i <= tracerCount; i++) {
        tracer_info& t = tracerTable[i];
        std::free(t.name);
        std::free(t.path);
        std::free(t.statext);
        std::free(t.gridext);
        t.name = t.path = t.statext = t.gridext = nullptr;
    }
    std::free(tracerTable);
    tracerTable = nullptr;
}

void tracer_ini_class::DeleteModule() {
    if (tracerCount > 0) FreeTable();
    modelobject::DeleteModule();
}
