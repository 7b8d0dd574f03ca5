// modelobject: construction, control-file primitives, statistics accumulator,
// dates, the log file and small grid helpers.
#include "frame/modobj.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/numtext.h"
#include "frame/ctlwords.h"
#include "frame/strops.h"
#include "frame/valuecheck.h"

namespace {

constexpr int32_t kMonthLengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Characters read at most per token or rest of line from the control file.
constexpr int kMaxLineChunk = kPathBufferSize - 2;
// Room for ctime_r's text (at least 26 bytes).
constexpr int kTimeTextSize = 64;

// Serialises the log writers: WriteLog may be called from worker threads.
std::mutex logMutex;

const char* OrEmpty(const char* text) { return text ? text : ""; }

// Reads the first word of the next line that holds one, the rest of the
// line read past, both at any length; false at the end of the file.
bool ReadFirstTokenOfLine(FILE* file, std::string& token) {
    std::string line;
    token = ReadWordLine(file, line) ? FirstWord(line) : std::string();
    return !token.empty();
}

// The length of a format's leading conversion of one word of text ("%s",
// "%1200s"), the way every name of the control file is read; 0 when the
// format does not begin with one.
size_t WordConversionLength(const char* format) {
    if (!format || format[0] != '%') return 0;
    size_t at = 1;
    while (std::isdigit(static_cast<unsigned char>(format[at]))) at++;
    return format[at] == 's' ? at + 1 : 0;
}

// True for a format that reads one word of text and nothing else.
bool IsWordFormat(const char* format) {
    const size_t length = WordConversionLength(format);
    return length > 0 && format[length] == '\0';
}

// True for a format that reads a word of text and then another value
// ("%1200s%d", "%1200s %d"): a name and its code.
bool IsWordAndNumberFormat(const char* format) {
    size_t at = WordConversionLength(format);
    if (at == 0) return false;
    while (format[at] == ' ') at++;
    return format[at] == '%';
}

// The "where" of a control-file error for a section that is not found.
constexpr const char* kSectionMissing = "(EOF)";

// A section header the user may have meant by a misspelt one: at most this
// many letters apart (inserted, left out or replaced), whatever their case.
constexpr size_t kCloseNameDistance = 2;

// The text of a control-file error: the control file as the user wrote it
// (not its preprocessed copy), what was looked for and where.
std::string ControlFileErrorText(const char* controlFilePath, const char* what, const char* where) {
    const std::string file = ControlFileName(controlFilePath);
    return std::string("FATAL: error in control file") + (file.empty() ? "" : " ") + file + ", " +
           OrEmpty(what) + "; " + OrEmpty(where) + "not found!";
}

// For a missing section header: " <word> found instead: did you mean <header>
// at line <n>?" when a line of the control file starts with a header-like
// word at most kCloseNameDistance letters from it (or in another case), else
// "".  Moves the file's position.
std::string CloseSectionHint(FILE* controlFile, const char* controlFilePath, const char* header) {
    if (!controlFile || !header) return std::string();
    // 1. The closest header-like first word of a line (one that holds a
    //    bracket); the first of equally close ones.
    std::rewind(controlFile);
    std::string token, closest;
    size_t closestDistance = kCloseNameDistance + 1;
    int64_t closestLine = 0;
    while (ReadFirstTokenOfLine(controlFile, token)) {
        // (a header at the very end of the file, with no line end, is
        // missing too, but no misspelling)
        if (token == header || token.find_first_of("[]") == std::string::npos) continue;
        const size_t distance = NameDistance(token, header);
        if (distance >= closestDistance) continue;
        closestDistance = distance;
        closest = token;
        closestLine = ControlFileLine(controlFilePath, controlFile);
    }
    if (closest.empty()) return std::string();
    // 2. The hint names the header as written and where it stands.
    return " " + closest + " found instead: did you mean " + header +
           (closestLine > 0 ? " at line " + std::to_string(closestLine) : std::string()) + "?";
}

// The place of a value that could not be read: the control file, the line
// read in its place and what it holds, and the section.
std::string LineInPlaceOfValue(FILE* controlFile, const char* controlFilePath,
                               const std::string& foundSection) {
    const std::string section = ", " + foundSection + ": ";
    if (std::feof(controlFile))
        return ControlFilePlace(controlFilePath) + section + "the file ends where the value should stand";
    // 1. the line just read ends before the position: find its start
    const long end = std::ftell(controlFile);
    long start = end - 1;
    while (start > 0) {
        if (std::fseek(controlFile, start - 1, SEEK_SET) != 0) break;
        if (std::fgetc(controlFile) == '\n') break;
        --start;
    }
    // 2. the line, and where it stands
    std::string line;
    if (start >= 0 && std::fseek(controlFile, start, SEEK_SET) == 0)
        for (int c = std::fgetc(controlFile); c != EOF && c != '\n'; c = std::fgetc(controlFile))
            line += static_cast<char>(c);
    const std::string place = ControlFilePlace(controlFilePath, controlFile) + section;
    const std::string first = FirstWord(line);
    if (OpensHeader(first))
        return place + "the value is left out: the line holds the next section's header " + first;
    return place + "the line reads \"" + LineOfWords(line) + "\"";
}

}   // namespace

modelobject::modelobject(cDiagStream* diagStream, const char* controlFilePathIn,
                         int64_t /*ignored*/, bool writeAsciiGrids, bool writeDoubleGrids,
                         const char* initialStateDirectory, const char* defaultOutputDirectory,
                         uint64_t* decompCellCountsIn, processlist* decompList1In,
                         processlist* decompList2In, int32_t spinUpSwitchIn, HRU* hruListIn) {
    initialised = 0;
    diag = diagStream;
    // The path is checked before anything is allocated.
    if (controlFilePathIn && std::strlen(controlFilePathIn) > static_cast<size_t>(kMaxPathLength))
        ReportFatal("FATAL: control file path longer than " + std::to_string(kMaxPathLength) +
                        " characters: " + controlFilePathIn,
                    kControlFileErrorCode);
    name = static_cast<char*>(alloc_buffer(kNameBufferSize, kModelObjectAllocSite));
    controlFilePath = static_cast<char*>(alloc_buffer(kPathBufferSize, kModelObjectAllocSite));
    lineBufferA = static_cast<char*>(alloc_buffer(kPathBufferSize, kModelObjectAllocSite));
    lineBufferB = static_cast<char*>(alloc_buffer(kPathBufferSize, kModelObjectAllocSite));
    restOfLine = lineBufferA;
    sectionName = lineBufferB;
    if (controlFilePathIn) std::strcpy(controlFilePath, controlFilePathIn);
    std::memcpy(monthLength, kMonthLengths, sizeof monthLength);
    dateKeyMult[0] = kDateKeyYear;
    dateKeyMult[1] = kDateKeyMonth;
    dateKeyMult[2] = kDateKeyDay;
    dateKeyMult[3] = kDateKeyHour;
    WriteAsciiGrids = writeAsciiGrids;
    WriteDoubleGrids = writeDoubleGrids;
    InitialStateDirectory = initialStateDirectory;
    DefaultOutputDirectory = defaultOutputDirectory;
    decompCellCounts = decompCellCountsIn;
    decompList1 = decompList1In;
    decompList2 = decompList2In;
    spinUpSwitch = spinUpSwitchIn;
    hruList = hruListIn;
    processNumber = 0;
    processCount = 1;
    reportInterval = 0;
}

modelobject::~modelobject() {
    std::free(name);
    std::free(controlFilePath);
    std::free(lineBufferA);
    std::free(lineBufferB);
}

void modelobject::SetName(const char* text) {
    if (std::strlen(OrEmpty(text)) > static_cast<size_t>(kMaxNameLength))
        ReportFatal(
            "FATAL: name longer than " + std::to_string(kMaxNameLength) + " characters: " + text,
            kControlFileErrorCode);
    if (!name) name = static_cast<char*>(alloc_buffer(kNameBufferSize, kModelObjectAllocSite));
    std::strcpy(name, OrEmpty(text));
}

// ---------------------------------------------------------------- log and dates

bool modelobject::AppendToLog(const std::string& text, int32_t processNumber) {
    char logName[32];
    std::snprintf(logName, sizeof logName, kLogFileFormat, processNumber);
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        FILE* log = std::fopen(logName, "a");
        if (!log) return false;
        // 1. the text and its flush
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), log) != text.size() || std::fflush(log) != 0)
            error = errno != 0 ? errno : EIO;
        // 2. the close, which may write what the flush left
        errno = 0;
        if (std::fclose(log) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    }
    // 3. the report, outside the lock
    if (error != 0)
        ReportFatal(std::string("FATAL: error writing log file ") + logName + ": " +
                        std::strerror(error),
                    kWriteErrorCode);
    return true;
}

void modelobject::WriteLog(int64_t /*ignored*/, const char* message) {
    if (processNumber != 0) return;
    // The entry: the time text (which ends with its own line break), ": ",
    // the message and a line break.
    char timeText[kTimeTextSize];
    const std::time_t now = std::time(nullptr);
    if (!ctime_r(&now, timeText)) std::strcpy(timeText, "\n");
    std::string entry = timeText;
    entry += ": ";
    entry += OrEmpty(message);
    entry += '\n';
    AppendToLog(entry, processNumber);   // a log that cannot be opened is skipped
}

void modelobject::SetReferenceDate(int64_t y, int64_t m, int64_t d, int64_t h) {
    refYear = y;
    refMonth = m;
    refDay = d;
    refHour = h;
    referenceKey = DateKeyOf(y, m, d, h);
}

void modelobject::SetReportInterval(int32_t hours) { reportInterval = hours; }
int32_t modelobject::GetReportInterval() { return reportInterval; }
double modelobject::GetTimeStep() { return stepShift; }
void modelobject::SetInitialized(int32_t flag) { initialised = flag; }

// ---------------------------------------------------------------- error reports

void modelobject::ControlFileError(const char* what, const char* where) {
    std::string text = ControlFileErrorText(controlFilePath, what, where);
    // A value of a section found: the place names the line read in the
    // value's place (the next section's header where the value was left
    // out, or the line that holds no such value) and the section.
    if (controlFile && !foundSection.empty() && std::strcmp(OrEmpty(where), kSectionMissing) != 0)
        text += " (" + LineInPlaceOfValue(controlFile, controlFilePath, foundSection) + ")";
    ReportFatal(text, kControlFileErrorCode);
}

void modelobject::WriteError(const char* fileName, int32_t site) {
    // the reason of the write that failed just before
    const int error = errno;
    ReportFatal(std::string("FATAL: write error ") + OrEmpty(fileName) + " ! (" +
                    std::to_string(site) + ")" + FileFailureReason(OrEmpty(fileName), error),
                kWriteErrorCode);
}

void modelobject::ReadError(const char* fileName, int32_t site) {
    ReportFatal(
        std::string("FATAL: read error ") + OrEmpty(fileName) + " ! (" + std::to_string(site) + ")",
        kReadErrorCode);
}

// ---------------------------------------------------------------- control file

bool modelobject::FindSection(const char* header, bool mandatory) {
    bool atEnd = true;
    if (controlFile && header && header[0] != '\0') {
        std::rewind(controlFile);
        // Only the first token of each line is compared with the header.
        std::string token;
        while (token != header) {
            if (std::feof(controlFile) || !ReadFirstTokenOfLine(controlFile, token)) break;
        }
        // A header without anything after it (not even a line end) counts as missing.
        atEnd = std::feof(controlFile) != 0;
    }
    if (header) NoteSearchedSection(controlFilePath, header);
    if (!atEnd) {
        RefuseRepeatedSection(header);
        foundSection = header;
        return true;
    }
    if (!mandatory) return false;
    const std::string hint = CloseSectionHint(controlFile, controlFilePath, header);
    if (hint.empty()) ControlFileError(header, kSectionMissing);
    ReportFatal(ControlFileErrorText(controlFilePath, header, kSectionMissing) + hint,
                kControlFileErrorCode);
}


void modelobject::RefuseMisspeltSections(FILE* file) {
    // A header no part looked for is read by none: when it is a near miss of
    // one a part looked for (another case, a letter or two), the section was
    // meant by it and would be passed over, its part running as if it were
    // absent.  Headers that differ only in their digits name other entries
    // of a numbered family ([abstraction_rule_reservoir_2]), no misspelling.
    const std::vector<std::string> searched = SearchedSections(controlFilePath);
    const auto withoutDigits = [](std::string text) {
        text.erase(std::remove_if(text.begin(), text.end(),
                                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }),
                   text.end());
        return text;
    };
    std::rewind(file);
    std::string token;
    while (ReadFirstTokenOfLine(file, token)) {
        if (token.empty() || token[0] != '[') continue;
        if (std::find(searched.begin(), searched.end(), token) != searched.end()) continue;
        for (const std::string& header : searched) {
            if (NameDistance(token, header) > kCloseNameDistance ||
                withoutDigits(token) == withoutDigits(header))
                continue;
            const std::string writtenName = ControlFileName(controlFilePath);
            ReportFatal("FATAL: error in control file" +
                            (writtenName.empty() ? std::string() : " " + writtenName) + " at line " +
                            std::to_string(ControlFileLine(controlFilePath, file)) +
                            ": the section " + token + " is read by no part: did you mean " +
                            header + "?",
                        kControlFileErrorCode);
        }
    }
}

void modelobject::RefuseRepeatedSection(const char* header) {
    // The section read is the first one: a second one of the same header
    // (a [model_time] appended to shorten a run) would be ignored without a
    // word.  The rest of the file is searched, and the position kept.
    const long sectionStart = std::ftell(controlFile);
    const int64_t firstLine = ControlFileLine(controlFilePath, controlFile);
    std::string token;
    while (ReadFirstTokenOfLine(controlFile, token)) {
        if (token != header) continue;
        const int64_t secondLine = ControlFileLine(controlFilePath, controlFile);
        const std::string file = ControlFileName(controlFilePath);
        ReportFatal("FATAL: error in control file" + (file.empty() ? std::string() : " " + file) +
                        ": the section " + header + " is given twice, at line " +
                        std::to_string(firstLine) + " and at line " +
                        std::to_string(secondLine) +
                        "; only the first would be read: remove or rename one of them",
                    kControlFileErrorCode);
    }
    std::clearerr(controlFile);
    if (sectionStart < 0 || std::fseek(controlFile, sectionStart, SEEK_SET) != 0)
        ReportFatal("FATAL: error in control file " + ControlFileName(controlFilePath) +
                        ": cannot return to the section " + header + " after searching the file",
                    kControlFileErrorCode);
}

void modelobject::KeepRestOfLine(FILE* file, const std::string& line, size_t valueWords,
                                 char* lineBuffer, const char* description) {
    // The text after the values, blanks before it included, and the line
    // end when it still fits the buffer.
    std::string rest = TextAfterWords(line, valueWords);
    if (rest.size() > static_cast<size_t>(kMaxLineChunk))
        ReportFatal("FATAL: error in " + ControlFilePlace(controlFilePath, file) +
                        ", line longer than " +
                        std::to_string(kMaxLineChunk) + " characters after " +
                        OrEmpty(description) + " in " + OrEmpty(name),
                    kControlFileErrorCode);
    if (!std::feof(file) && rest.size() < static_cast<size_t>(kMaxLineChunk)) rest += '\n';
    std::memcpy(lineBuffer ? lineBuffer : restOfLine, rest.c_str(), rest.size() + 1);
}

namespace {

// The prompt of a value without its trailing " in " or " for " and without
// surrounding blanks (the section follows in the message).
std::string PromptName(const char* description) {
    std::string what = OrEmpty(description);
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        while (!what.empty() && std::isspace(static_cast<unsigned char>(what.back()))) {
            what.pop_back();
            trimmed = true;
        }
        for (const char* tail : {" in", " for"}) {
            const size_t n = std::strlen(tail);
            if (what.size() >= n && what.compare(what.size() - n, n, tail) == 0) {
                what.erase(what.size() - n);
                trimmed = true;
            }
        }
    }
    while (!what.empty() && std::isspace(static_cast<unsigned char>(what.front()))) what.erase(0, 1);
    return what;
}

}  // namespace

ValueSource modelobject::ControlFileSource() const {
    // the control file as the user wrote it and the line of the value last read
    return ControlFileSourceAtLine(kLineLastRead);
}

ValueSource modelobject::ControlFileSourceAtLine(int64_t line) const {
    if (line == kLineLastRead) line = ControlFileLine(controlFilePath, controlFile);
    return {ControlFilePlaceAtLine(controlFilePath, line) + ", " + foundSection,
            kControlFileErrorCode};
}

ValueSource modelobject::ControlFileSectionSource() const {
    return {ControlFilePlace(controlFilePath) + ", " + foundSection, kControlFileErrorCode};
}

namespace {

// The conversions a control-file read may use: integers, floating values,
// a word of text and its first character.
constexpr const char* kConversionTypes = "diefgsc";

// One conversion of the formats that the control-file reads use: "%d",
// "%i", "%ld", "%f", "%lf", "%1200s", " %c".
struct Conversion {
    char type = '\0';
    bool isLong = false;
    size_t width = 0;   // longest text of "%<width>s"; 0: any length
};

// The first count conversions of format; false when it holds fewer or
// anything but blanks before one.
bool ParseConversions(const char* format, int count, std::vector<Conversion>& conversions) {
    const char* p = format ? format : "";
    for (int k = 0; k < count; ++k) {
        while (*p == ' ') ++p;
        if (*p != '%') return false;
        ++p;
        Conversion conversion;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            conversion.width = conversion.width * 10 + static_cast<size_t>(*p++ - '0');
        conversion.isLong = *p == 'l';
        if (conversion.isLong) ++p;
        if (*p == '\0' || !std::strchr(kConversionTypes, *p)) return false;
        conversion.type = *p++;
        conversions.push_back(conversion);
    }
    return true;
}

}  // namespace

bool modelobject::ConvertWords(const std::vector<std::string>& words, const char* format,
                               void* const* targets, int count, const char* description) {
    // Each conversion of the format takes the next word of the value line.
    // A number is a word that must be a number to its end (ParseNumberWord):
    // an integer must fit its type, a floating value must be finite.  A text
    // is the word as written, a character the word's first.
    std::vector<Conversion> conversions;
    if (!ParseConversions(format, count, conversions)) return false;
    const ValueSource source = ControlFileSource();
    const std::string what = PromptName(description);
    for (int k = 0; k < count; ++k) {
        // 1. the word of the conversion: a line that ends before it misses it
        if (static_cast<size_t>(k) >= words.size()) return false;
        const std::string& word = words[k];
        const Conversion& conversion = conversions[k];
        void* target = targets[k];
        // 2. a text, at most as long as its width (the control file's lines
        //    are shorter than any width; callers refuse a name that fills it)
        if (conversion.type == 's') {
            const std::string text =
                conversion.width > 0 ? word.substr(0, conversion.width) : word;
            std::memcpy(target, text.c_str(), text.size() + 1);
            continue;
        }
        if (conversion.type == 'c') {
            *static_cast<char*>(target) = word[0];
            continue;
        }
        // 3. a number.  A word that does not even begin like a number (a
        //    section header or a key where a value should stand) is a missing
        //    value, reported as such by the caller.
        if (!BeginsLikeNumber(word)) return false;
        if (conversion.type == 'd' || conversion.type == 'i') {
            // "%i" keeps the C rule of its base (0x hexadecimal, leading 0 octal).
            int64_t value = 0;
            bool overflow = false;
            const char* end = nullptr;
            const bool parsed = conversion.type == 'i'
                                    ? ParseInteger(word.c_str(), value, overflow, &end, 0) &&
                                          *end == '\0'
                                    : ParseIntegerWord(word, value, overflow);
            if (!parsed) RefuseWord(diag, source, what, word, true);
            const IntegerRange range = conversion.isLong ? IntegerRange{INT64_MIN, INT64_MAX}
                                                         : IntegerRange::Int32();
            const int64_t checked = CheckInteger(diag, source, what, value, range, overflow);
            if (conversion.isLong)
                *static_cast<long*>(target) = static_cast<long>(checked);
            else
                *static_cast<int*>(target) = static_cast<int>(checked);
        } else {
            // A float target is checked after the narrowing: 1e39 is no float.
            const double value = NumberOfWord(diag, source, what, word);
            if (conversion.isLong)
                *static_cast<double*>(target) =
                    CheckValue(diag, source, what, value, ValueRange::Finite());
            else
                *static_cast<float*>(target) = static_cast<float>(CheckValue(
                    diag, source, what, static_cast<float>(value), ValueRange::Finite()));
        }
    }
    return true;
}

int modelobject::ReadValue(FILE* file, const char* format, void* target, const char* description,
                           char* lineBuffer) {
    // 1. the value's line: the next line that holds a word, empty lines
    //    before it skipped
    std::string line;
    const bool found = file && ReadWordLine(file, line);
    const std::vector<std::string> words = LineWords(line);
    // 2. the value, the line's first word; a line that holds none (the end
    //    of the file, a section header where a number stands) is named
    void* targets[1] = {target};
    if (!found || !ConvertWords(words, format, targets, 1, description)) {
        ReportMessage("--> In .\n  Next line in Flumo control file: ");
        ReportMessage(words.empty() ? std::string()
                                    : words[0].substr(0, kMaxReportedTokenLength));
        ControlFileError(description, name);
    }
    // 3. every word after it is comment, kept for the caller
    KeepRestOfLine(file, line, 1, lineBuffer, description);
    // 4. a name and the word after it that read as one name holding a blank
    //    ("air temperature.asc") are refused naming the line, not cut at the
    //    blank
    if (IsWordFormat(format) && words.size() > 1 && ReadsAsNameWithBlank(words[0], words[1]))
        RefuseNameWithBlank(diag, ControlFileSource(), "the " + PromptName(description), words[0],
                            words[1]);
    return 1;
}

int modelobject::ReadTwoValues(FILE* file, const char* format, void* target1, void* target2,
                               const char* description, char* lineBuffer) {
    // 1. the values' line, as for one value
    std::string line;
    const bool found = file && ReadWordLine(file, line);
    const std::vector<std::string> words = LineWords(line);
    // 2. a name with its code: a name holding a blank would leave its second
    //    part where the code is read; it is refused as such, naming the line
    if (found && IsWordAndNumberFormat(format) && words.size() > 1 &&
        ReadsAsNameWithBlank(words[0], words[1]))
        RefuseNameWithBlank(diag, ControlFileSource(), "the " + PromptName(description), words[0],
                            words[1]);
    // 3. the two values, the line's first two words; the rest is comment
    void* targets[2] = {target1, target2};
    if (!found || !ConvertWords(words, format, targets, 2, description))
        ControlFileError(description, name);
    KeepRestOfLine(file, line, 2, lineBuffer, description);
    return 2;
}

double modelobject::ReadNumber(FILE* file, double& target, const char* description,
                               const ValueRange& range, char* lineBuffer) {
    ReadValue(file, "%lf", &target, description, lineBuffer);
    return CheckValue(diag, ControlFileSource(), PromptName(description), target, range);
}

int32_t modelobject::ReadInteger(FILE* file, int32_t& target, const char* description,
                                 const IntegerRange& range, char* lineBuffer) {
    int value = 0;
    ReadValue(file, "%d", &value, description, lineBuffer);
    target = CheckInt32(diag, ControlFileSource(), PromptName(description), value, range);
    return target;
}

double modelobject::CheckControlValue(const char* description, double value,
                                      const ValueRange& range, int64_t line) {
    return CheckValue(diag, ControlFileSourceAtLine(line), PromptName(description), value, range);
}

int64_t modelobject::CheckControlInteger(const char* description, int64_t value,
                                         const IntegerRange& range, bool overflow, int64_t line) {
    return CheckInteger(diag, ControlFileSourceAtLine(line), PromptName(description), value, range,
                        overflow);
}

// ---------------------------------------------------------------- statistics

void modelobject::ResetStatistics(double threshold) {
    statThreshold = threshold;
    statWeightSum = statMin = statMax = statSum = statSumSq = 0.0;
    statValueCount = 0;
}

void modelobject::AddToStatistics(double value, double weight) {
    if (!(value > statThreshold + 1.0)) return;
    statWeightSum += weight;
    statSum += value * weight;
    statSumSq += value * value * weight;
    // The first counted value starts minimum and maximum, whatever its weight.
    if (statValueCount == 0) {
        statMin = statMax = value;
    } else if (value < statMin) {
        statMin = value;
    } else if (value > statMax) {
        statMax = value;
    }
    ++statValueCount;
}

void modelobject::GetStatistics(double& weightSum, double& minimum, double& maximum, double& sum,
                                double& mean, double& stddev) {
    weightSum = statWeightSum;
    minimum = statMin;
    maximum = statMax;
    sum = statSum;
    mean = statWeightSum > 0.0 ? statSum / statWeightSum : kNodata;
    if (statWeightSum > 2.0) {
        const double variance =
            (statSumSq - statSum * statSum / statWeightSum) / (statWeightSum - 1.0);
        // Rounding can leave a tiny negative variance for equal values.
        stddev = variance > 0.0 ? std::sqrt(variance) : 0.0;
    } else {
        stddev = kNodata;
    }
}

// ---------------------------------------------------------------- helpers

double modelobject::InterpolateLinear(double x1, double y1, double x2, double y2, double x) {
    const double dx = x2 - x1;
    if (dx == 0.0) return y1;
    return (x - x1) / dx * y2 + (x2 - x) / dx * y1;
}

void modelobject::DeleteModule() {
    ReportMessage(std::string("DEBUG: deleting module ") + OrEmpty(name));
    std::free(name);
    std::free(controlFilePath);
    std::free(lineBufferA);
    std::free(lineBufferB);
    name = controlFilePath = lineBufferA = lineBufferB = nullptr;
    restOfLine = sectionName = nullptr;
}

void modelobject::PrependDirectory(const char* directory, char* path) {
    if (!directory || !path || path[0] == '/' || path[0] == '~') return;
    const size_t length = std::strlen(directory) + std::strlen(path);
    if (length > static_cast<size_t>(kPathBufferSize - 1)) {
        ReportFatal("FATAL: path longer than " + std::to_string(kPathBufferSize - 1) +
                        " characters: " + directory + path,
                    kControlFileErrorCode);
    }
    std::string joined = std::string(directory) + path;
    std::memcpy(path, joined.c_str(), joined.size() + 1);
}

void modelobject::SetGifGeoreference(double** mask, double ix, double iy, double ics) {
    gifMask = mask;
    gifIx = ix;
    gifIy = iy;
    gifIcs = ics;
}

void modelobject::CopyGridWhereValid(int32_t source, int32_t mask, void* /*ignored*/,
                                     double** target) {
    if (!target) return;
    const auto dataOf = [this](int32_t index) -> double** {
        if (!memoryGrids || index < 1 || index >= kMemoryGridFull || !memoryGrids[index].data) {
            ReportFatal("FATAL: grid record " + std::to_string(index) + " holds no grid data in " +
                            OrEmpty(name),
                        kRequiredGridMissingCode);
        }
        return memoryGrids[index].data;
    };
    double** from = dataOf(source);
    double** valid = dataOf(mask);
    for (int32_t row = 1; row <= nrows; ++row) {
        if (!from[row] || !valid[row] || !target[row]) continue;
        int32_t first = 1, last = ncols;
        if (validColumns) {
            first = validColumns[row].first > 1 ? validColumns[row].first : 1;
            last = validColumns[row].last < ncols ? validColumns[row].last : ncols;
        }
        for (int32_t col = first; col <= last; ++col)
            if (valid[row][col] > nodata) target[row][col] = from[row][col];
    }
}
