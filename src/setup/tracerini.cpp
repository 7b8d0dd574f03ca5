// tracer_ini_class: the tracer list of "[substance_transport]".
#include "setup/tracerini.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/ctlwords.h"
#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/inputfile.h"
#include "frame/valuecheck.h"
#include "tables/ctlline.h"

namespace {

constexpr int32_t kCodeBadTracerLine = 56;
constexpr int32_t kCodeTooManyTracers = 58;
constexpr int32_t kCodeSameTracerName = 59;

constexpr int32_t kTracerNameBytes = 100;
constexpr int32_t kTracerNameLength = 3;
constexpr int32_t kWordBufferBytes = 1200;
constexpr int32_t kLineCapacity = 1199;          // longest control-file line
constexpr int32_t kTracerTextCapacity = kTracerTextBytes - 1;
constexpr double kNotRadioactiveHalfTime = -9999.0;
// Largest start concentration in any unit a tracer may have (mg/l, Bq/l ...):
// the masses it gives over a basin's water stay finite.
constexpr double kLargestStartConcentration = 1e15;
constexpr const char* kAllowedConcUnits[] = {"mg/l", "g/l", "kg/kg", "Kg/Kg"};

bool Contains(const char* line, const char* key) { return std::strstr(line, key) != nullptr; }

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
    char* word = static_cast<char*>(alloc_buffer(kWordBufferBytes, 2));
    try {
        for (int32_t i = 1; i <= tracerCount; i++) ReadTracerLine(i, word);
    } catch (...) {
        std::free(word);
        throw;
    }
    std::free(word);
}

void tracer_ini_class::ReadTracerLine(int32_t i, char* word) {
    tracer_info& t = tracerTable[i];
    const int32_t n = tracerCount;

    // 1. report
    *diag << "reading parameters for tracer " << i << " ..." << "[end-entry]";

    // 2. name buffer and the next line (a missing line counts as an empty one)
    t.name = static_cast<char*>(alloc_buffer(kTracerNameBytes, 3));
    //    (empty lines before it skipped).  Its words are joined by single
    //    blanks and every "=" stands as a word of its own, so that a key is
    //    found however it is written: "statcode = 2001", "statcode=2001" or
    //    with tabs.
    char* line = lineBufferA;
    line[0] = '\0';
    std::string read;
    if (ReadWordLine(controlFile, read)) {
        std::string spaced;
        for (const std::string& w : LineWords(read)) {
            size_t from = 0;
            for (size_t sign = w.find('='); sign != std::string::npos; sign = w.find('=', from)) {
                if (sign > from) spaced += w.substr(from, sign - from) + " ";
                spaced += "= ";
                from = sign + 1;
            }
            if (from < w.size()) spaced += w.substr(from) + " ";
        }
        if (read.size() > static_cast<size_t>(kLineCapacity) ||
            spaced.size() > static_cast<size_t>(kLineCapacity)) {
            *diag << "FATAL: error reading parameters for tracer " << i
                  << ":\n the line is longer than " << kLineCapacity << " characters ("
                  << ControlFilePlace(controlFilePath, controlFile)
                  << ", [substance_transport])" << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        std::strcpy(line, spaced.c_str());
    }
    const std::string place = ControlFilePlace(controlFilePath, controlFile);
    // Every refusal of the line ends naming it: the control file, the line,
    // the section and the line as written.
    const std::string where = " (error in " + place + ", [substance_transport], tracer " +
                              std::to_string(i) + ": the line reads \"" + LineOfWords(read) +
                              "\")";

    // 3. name: first three characters of the first word, lower case, padded with "_"
    const char* firstWord = line + std::strspn(line, " \t");
    const size_t wordLength = std::strcspn(firstWord, " \t\r\n\v\f");
    for (int32_t k = 0; k < kTracerNameLength; k++) {
        const char ch = static_cast<size_t>(k) < wordLength ? firstWord[k] : '_';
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

    // Value after the first "=" that follows a keyword.
    auto valueAfterEquals = [&](const char* key) -> const char* {
        const char* at = std::strstr(line, key);
        if (!at) {
            *diag << "FATAL: error reading parameters for tracer " << i << ":\nneed a key word \""
                  << key << " = xxxx\"" << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        const char* equals = std::strchr(at, '=');
        if (!equals) {
            *diag << "FATAL: error reading " << key << " for tracer " << i << ": no \"" << key
                  << " =\" found!" << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        return equals + 1;
    };
    // Text after "key =" (exactly one blank before the equals sign).
    auto textAfterKey = [&](const char* key) -> const char* {
        const std::string keyWithEquals = std::string(key) + " =";
        const char* at = std::strstr(line, keyWithEquals.c_str());
        if (!at) {
            *diag << "FATAL: error reading " << key << " for tracer " << i << ":\nneed a key word \""
                  << key << " = xxxx\"" << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        return at + keyWithEquals.size();
    };
    auto unreadable = [&](const char* key) {
        *diag << "FATAL: error reading " << key << " for tracer " << i << "!" << where
              << "[end-entry]";
        Fail(kCodeBadTracerLine);
    };
    // Every number of the line: the word at the text, which must be a number
    // to its end, checked against the range of its meaning (a failure names
    // the tracer, the key and the word or value; code of a bad tracer line).
    // False when no word stands there or it does not begin like a number.
    const ValueSource source{place + ", [substance_transport], tracer " + std::to_string(i),
                             kCodeBadTracerLine};
    char valueWord[kMaxNumberWord + 1];
    auto numberWord = [&](const char* text, const char** end) -> bool {
        return CopyWord(text, valueWord, static_cast<int>(kMaxNumberWord), end) > 0 &&
               BeginsLikeNumber(valueWord);
    };
    auto number = [&](const char* text, const char* key, double& target, const ValueRange& range,
                      const char** end = nullptr) -> bool {
        if (!numberWord(text, end)) return false;
        target = CheckedNumberOfWord(diag, source, key, valueWord, range);
        return true;
    };
    auto integer = [&](const char* text, const char* key, int32_t& target) -> bool {
        if (!numberWord(text, nullptr)) return false;
        target = static_cast<int32_t>(
            IntegerOfWord(diag, source, key, valueWord, IntegerRange::Int32()));
        return true;
    };
    // The first word of text into word (as "%1199s"); false when none.
    auto unitWord = [&](const char* text) -> bool {
        while (*text == ' ' || *text == '\t') text++;
        size_t length = 0;
        while (text[length] != '\0' && length < kWordBufferBytes - 1 &&
               !std::isspace(static_cast<unsigned char>(text[length])))
            length++;
        std::memcpy(word, text, length);
        word[length] = '\0';
        return length > 0;
    };

    // 5./6. radioactive, with its half-life
    if (Contains(line, "non_radioactive")) {
        t.radioactive = 0;
        t.half_time = kNotRadioactiveHalfTime;
    } else if (Contains(line, "radioactive")) {
        t.radioactive = 1;
        if (!Contains(line, "half_time")) {
            *diag << "FATAL: error in tracer_info_table tracer " << i
                  << ": need a \"half_time = xxxx d\" sequence!" << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        const char* value = valueAfterEquals("half_time");
        const char* unit = nullptr;
        // a half-life is finite; its lower bound has its own message below
        if (!number(value, "half_time", t.half_time, ValueRange::Finite(), &unit) ||
            !unitWord(unit)) {
            *diag << "FATAL: error reading " << "half_time" << " for tracer " << i
                  << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        if (std::strcmp(word, "d") != 0) {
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
    if (Contains(line, "non_evaporating")) {
        t.evaporating = 0;
    } else if (Contains(line, "evaporating")) {
        t.evaporating = 1;
    } else {
        *diag << "FATAL: error reading parameters for tracer " << i
              << ":\n need a key word \"evaporating\" or \"non_evaporating\"\n(may be, the "
                 "number of tracers ("
              << n << ") is wrong?" << where << "[end-entry]";
        Fail(kCodeBadTracerLine);
    }

    // 8. min_conc
    if (!number(valueAfterEquals("min_conc"), "min_conc", t.min_conc, ValueRange::NonNegative())) {
        *diag << "FATAL: error reading " << "min_conc" << " for tracer " << i << where << "[end-entry]";
        Fail(kCodeBadTracerLine);
    }

    // 9. max_conc with an optional unit
    const char* unit = nullptr;
    if (!number(valueAfterEquals("max_conc"), "max_conc", t.max_conc, ValueRange::NonNegative(),
                &unit) ||
        !unitWord(unit))
        std::strcpy(word, "kg/kg");
    bool unitAllowed = false;
    for (const char* unit : kAllowedConcUnits) unitAllowed |= std::strcmp(word, unit) == 0;
    if (!unitAllowed) {
        *diag << "FATAL: error reading max_conc for tracer " << i
              << ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread "
                 "here: "
              << word << where << "[end-entry]";
        Fail(kCodeBadTracerLine);
    }

    // 10. start concentrations: at least 0, and finite once spread over the
    // basin's water
    const ValueRange start = ValueRange::NonNegative().UpTo(kLargestStartConcentration);
    if (!number(valueAfterEquals("soilini"), "soilini", t.soilini, start))
        unreadable("soilini");
    if (!number(valueAfterEquals("gwini"), "gwini", t.gwini, start)) unreadable("gwini");

    // 11. statistic and grid codes
    if (!integer(textAfterKey("statcode"), "statcode", t.statcode)) unreadable("statcode");
    if (!integer(textAfterKey("gridcode"), "gridcode", t.gridcode)) unreadable("gridcode");

    // 12. directory and extensions: one word each, at most 299 characters
    struct { const char* key; char** target; } texts[] = {
        {"path", &t.path}, {"statext", &t.statext}, {"gridext", &t.gridext}};
    for (auto& entry : texts) {
        *entry.target = static_cast<char*>(alloc_buffer(kTracerTextBytes, 4));
        const char* value = textAfterKey(entry.key);
        while (*value == ' ' || *value == '\t') value++;
        size_t length = 0;
        while (value[length] != '\0' && !std::isspace(static_cast<unsigned char>(value[length])))
            length++;
        if (length == 0) unreadable(entry.key);
        if (length > static_cast<size_t>(kTracerTextCapacity)) {
            *diag << "FATAL: error reading " << entry.key << " for tracer " << i
                  << ": the text is longer than " << kTracerTextCapacity << " characters!"
                  << where << "[end-entry]";
            Fail(kCodeBadTracerLine);
        }
        std::memcpy(*entry.target, value, length);
        (*entry.target)[length] = '\0';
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
