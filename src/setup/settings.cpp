// defaultini: the model-wide sections of the control file: output control and
// options, output list, coordinates, meteorological input names, model time,
// radiation-correction switch and sub-step count.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frame/ctlwords.h"
#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/calendar.h"
#include "frame/exitcodes.h"
#include "frame/inputfile.h"
#include "frame/strops.h"
#include "frame/teilmod.h"
#include "tables/ctlline.h"
#include "tables/uniqueentries.h"
#include "setup/defltuzr.h"

namespace {
constexpr int32_t kSiteDirectory = 1001;
constexpr int32_t kSiteNames = 1;
constexpr int32_t kCodeOutputListOrder = 97;
// Years up to this value are taken as years of the 1900s.
constexpr int64_t kLastShortYear = 999;
constexpr int64_t kShortYearBase = 1900;
// Largest hour, day, month or year of [model_time], by amount.
constexpr long kLargestDateValue = 2147483647;
// The values of [model_time] in their order, and their names in warnings.
constexpr int kModelTimeValues = 8;
enum ModelTimeValue { kStartHour, kStartDay, kStartMonth, kStartYear,
                      kEndHour,   kEndDay,   kEndMonth,   kEndYear };
constexpr const char* kModelTimeNames[kModelTimeValues] = {
    "the starting hour", "the starting day", "the starting month", "the starting year",
    "the end hour",      "the end day",      "the end month",      "the end year"};
constexpr int64_t kMonthsPerYear = 12;
// Bounds of [coordinates]: degrees of latitude, degrees of longitude (east or
// west, also counted 0..360) and the hours between the data and the local clock.
constexpr double kMaxLatitude = 90.0;
constexpr double kMaxLongitude = 360.0;
constexpr double kMaxTimeShiftHours = 24.0;
// Most sub-steps of soil, surface and groundwater in one step: one per
// second of a day; every sub-step runs the three models over every cell, so
// far more keep a run in its first step for hours.
constexpr int64_t kMaxSubsteps = 86400;

// The option keys of [output_interval].
enum OutputOption { kWriteAscii, kWriteDouble, kInitialStateDir, kDefaultOutputDir, kNoOption };
constexpr const char* kOutputOptionKeys[] = {"WriteAsciiGrids", "WriteDoubleGrids",
                                             "InitialStateDirectory", "DefaultOutputDirectory"};

// Blanks within a line; a carriage return of a Windows line end among them.
bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// How an option line of [output_interval] stands: the key (the line's first
// word, up to a blank or "="), whether "=" follows it, and the text after "=".
struct OptionLine {
    std::string key;
    bool assigns = false;
    const char* value = nullptr;
};

OptionLine SplitOptionLine(const char* text) {
    OptionLine option;
    const char* end = text;
    while (*end && *end != '=' && !IsBlankChar(*end)) ++end;
    option.key.assign(text, end);
    while (IsBlankChar(*end)) ++end;
    option.assigns = *end == '=';
    if (option.assigns) option.value = end + 1;
    return option;
}

// The option a key names, exactly as written; kNoOption for any other word.
int OptionOfKey(const std::string& key) {
    for (int k = kWriteAscii; k < kNoOption; ++k)
        if (key == kOutputOptionKeys[k]) return k;
    return kNoOption;
}

// The option keys, each taking one value word.
const std::vector<KnownKey>& OptionKeys() {
    static const std::vector<KnownKey> keys = {
        {kOutputOptionKeys[kWriteAscii], 1}, {kOutputOptionKeys[kWriteDouble], 1},
        {kOutputOptionKeys[kInitialStateDir], 1}, {kOutputOptionKeys[kDefaultOutputDir], 1}};
    return keys;
}

// The refusal of a key that is no option, with the option it likely means.
std::string NoOptionText(const std::string& key, const std::string& close) {
    return "\"" + key + "\" is no option" +
           (close.empty() ? std::string() : " (did you mean " + close + "?)") +
           "; the option lines are written key = value with the keys WriteAsciiGrids, "
           "WriteDoubleGrids, InitialStateDirectory and DefaultOutputDirectory, as "
           "written here, and end at the first empty line";
}

// The option a misspelt key most likely means (another case, a letter or
// two apart), or "".
std::string CloseOptionKey(const std::string& key) {
    return CloseName(key, {std::begin(kOutputOptionKeys), std::end(kOutputOptionKeys)},
                     kCloseKeyDistance);
}

// The lines from the position of file on, up to the next section's header,
// whose first word is a number, at most limit of them; the position is kept.
int64_t NumberLinesAhead(FILE* file, int64_t limit) {
    const long start = std::ftell(file);
    int64_t count = 0;
    std::string line;
    while (count < limit && ReadWordLine(file, line) && !OpensHeader(FirstWord(line)) &&
           IsSpeltNumber(FirstWord(line)))
        ++count;
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    return count;
}

}  // namespace

void defaultini::ReadGeneralSettings(const char* path, int32_t& reportIntervalOut,
                                     int32_t& searchWarningsOut,
                                     int32_t& routedDischargeUnitOut, double& minToIntEndOut,
                                     int32_t& meteoInputCountOut, double& latitudeOut,
                                     double& longitudeOut, double& referenceMeridianOut,
                                     double& timeShiftOut, char**& meteoNamesOut,
                                     int32_t& outputListCountOut, int32_t*& outputListOut) {
    controlFile = OpenControlText(path);
    if (!controlFile) ReportFatal((std::string("FATAL: Error opening ") + path).c_str(), kCodeOpen);

    // 1. output control
    FindSection("[output_interval]", true);
    searchWarningsOut = 0;
    if (!LineInteger(reportIntervalOut, "report interval (first value of [output_interval])"))
        ControlFileError("output control", "");
    if (reportIntervalOut <= 0)
        ReportFatal(("FATAL: error in " + ControlFilePlace(path, controlFile) +
               ", the report interval (first value of "
               "[output_interval]) has to be above 0 hours, but it is " +
               std::to_string(reportIntervalOut)).c_str(),
              kCodeControlFile);
    if (!LineInteger(searchWarningsOut, "search-warnings switch (second value of [output_interval])"))
        ControlFileError("search-warnings switch (second value of [output_interval])", "");
    if (searchWarningsOut != 0 && searchWarningsOut != 1) searchWarningsOut = 1;
    if (!LineInteger(routedDischargeUnitOut,
                     "unit switch of the routed discharge (third value of [output_interval])"))
        ControlFileError("unit switch of the routed discharge (third value of [output_interval])",
                         "");
    if (routedDischargeUnitOut != 0 && routedDischargeUnitOut != 1) routedDischargeUnitOut = 0;
    // The shift from the data hour to the step end cannot exceed a time step
    // (the sub-models refuse that), and NaN would shift every date by NaN.
    if (!LineNumber(minToIntEndOut, "min_to_int_end (fourth value of [output_interval])",
                    ValueRange::Finite().UpTo(kMaxTimeStepMinutes)))
        ControlFileError("min_to_int_end (fourth value of [output_interval])", "");
    if (minToIntEndOut < 0) minToIntEndOut = 0;

    // 2. option lines, up to the first empty line
    ReadOutputOptions(path);

    // 3. output list
    FindSection("[output_list]", true);
    // The count's line: the count, and the first code may stand after it;
    // any other word after the count is comment.
    std::string countLine;
    const bool countFound = ReadWordLine(controlFile, countLine);
    const std::vector<std::string> countWords = LineWords(countLine);
    if (!countFound || !TextInteger(countWords[0].c_str(), outputListCountOut,
                                    "number of subbasins in output list", IntegerRange::Int32()))
        ControlFileError("number of subbasins in output list", "");
    // A number after the count is the first code only when the lines after
    // the count hold one code fewer than it counts; otherwise it is comment
    // ("2   2 subbasins").
    const bool codeAfterCount = countWords.size() > 1 && IsSpeltNumber(countWords[1]) &&
                                countFound && NumberLinesAhead(controlFile, outputListCountOut) <
                                                  static_cast<int64_t>(outputListCountOut);
    outputListOut = nullptr;
    // A count the rest of the file cannot hold is a typing error, not an
    // amount to allocate.
    if (outputListCountOut > BytesLeft(controlFile) + (codeAfterCount ? 1 : 0))
        ReportFatal(("FATAL: error in " + ControlFilePlace(path, controlFile) +
               ", the number of subbasins in [output_list] (" +
               std::to_string(outputListCountOut) +
               ") is larger than the rest of the control file can hold").c_str(),
              kCodeControlFile);
    if (outputListCountOut > 0) {
        outputListOut = static_cast<int32_t*>(
            alloc_buffer(static_cast<int32_t>((outputListCountOut + 1) * sizeof(int32_t)),
                         kSiteNames));
        // Every entry must be a code a zone can have; whether the zone grid
        // has it is known once the zones are ranked (CheckOutputListZones).
        int32_t first = 1;
        const IntegerRange zoneCode = IntegerRange::Between(0, kMaxZoneCode);
        // the line of every code, for the refusal of codes out of order
        std::vector<int64_t> codeLines(static_cast<size_t>(outputListCountOut) + 1,
                                       ControlFileLine(path, controlFile));
        if (codeAfterCount) {
            if (!TextInteger(countWords[1].c_str(), outputListOut[1], "code 1 in output-list",
                             zoneCode))
                ControlFileError("codes in output-list", "");
            first = 2;
        }
        for (int32_t k = first; k <= outputListCountOut; ++k) {
            const std::string entry = "code " + std::to_string(k) + " in output-list";
            if (!LineInteger(outputListOut[k], entry.c_str(), zoneCode))
                ControlFileError("codes in output-list", "");
            codeLines[static_cast<size_t>(k)] = ControlFileLine(path, controlFile);
        }
        for (int32_t k = 1; k < outputListCountOut; ++k)
            if (outputListOut[k] >= outputListOut[k + 1])
                ReportFatal(std::string("FATAL: \nError in control file: order of subbasin codes "
                                        "in output_list!\n"
                                        "if output should be written for a specified set of "
                                        "subbasins,\n"
                                        "(specified by a statcode of 5 for averaging in time or 6 "
                                        "for summing in time)\nthan the codes has to be arranged "
                                        "in ascendend order\n.look in [output_list]\n") +
                                "(error in " +
                                ControlFilePlaceAtLine(path, codeLines[static_cast<size_t>(k) + 1]) +
                                ", [output_list]: code " + std::to_string(outputListOut[k + 1]) +
                                " follows code " + std::to_string(outputListOut[k]) + ")\n",
                            kCodeOutputListOrder);
    }

    // 4. coordinates
    FindSection("[coordinates]", true);
    double* coordinates[] = {&latitudeOut, &longitudeOut, &referenceMeridianOut, &timeShiftOut};
    const char* coordinateNames[] = {"geographic latitude", "geographic longitude",
                                     "reference meridian",
                                     "time shift of data time to lokal time"};
    // Angles on the globe, and a shift of less than a day between the data
    // clock and the local clock; the sun's position follows from them.
    const ValueRange coordinateRanges[] = {
        ValueRange::Between(-kMaxLatitude, kMaxLatitude),
        ValueRange::Between(-kMaxLongitude, kMaxLongitude),
        ValueRange::Between(-kMaxLongitude, kMaxLongitude),
        ValueRange::Between(-kMaxTimeShiftHours, kMaxTimeShiftHours)};
    for (int k = 0; k < 4; ++k) {
        if (!LineNumber(*coordinates[k], coordinateNames[k], coordinateRanges[k]))
            ControlFileError(coordinateNames[k], "");
    }

    // 5. meteorological inputs
    FindSection("[meteo_data_count]", true);
    if (!LineInteger(meteoInputCountOut, "number of meteorological variables"))
        ControlFileError("number of meteorological variables", "");
    // the count is checked again once [meteo_names] is found: its line is
    // noted now
    const int64_t meteoCountLine = ControlFileLine(path, controlFile);
    if (meteoInputCountOut < 0)
        ReportFatal(("FATAL: error in " + ControlFilePlaceAtLine(path, meteoCountLine) +
               ", the number of meteorological variables in "
               "[meteo_data_count] must not be negative, but it is " +
               std::to_string(meteoInputCountOut)).c_str(),
              kCodeControlFile);
    FindSection("[meteo_names]", true);
    // A count the rest of the file cannot hold is a typing error.
    if (meteoInputCountOut > BytesLeft(controlFile))
        ReportFatal(("FATAL: error in " + ControlFilePlaceAtLine(path, meteoCountLine) +
               ", the number of meteorological variables in "
               "[meteo_data_count] (" + std::to_string(meteoInputCountOut) +
               ") is larger than the rest of the control file after [meteo_names] can hold").c_str(),
              kCodeControlFile);
    meteoNamesOut = static_cast<char**>(alloc_buffer(
        static_cast<int32_t>((meteoInputCountOut + 1) * sizeof(char*)), kSiteNames));
    // each input reads the section of its name and gives a grid of that name
    UniqueEntries inputNames({ControlFilePlace(path) + ", [meteo_names]", kCodeControlFile});
    for (int32_t k = 1; k <= meteoInputCountOut; ++k) {
        meteoNamesOut[k] = static_cast<char*>(std::calloc(kMeteoNameLength + 1, 1));
        if (!meteoNamesOut[k]) memory_error(kSiteNames);
        // the name is the first word of the next line that holds one
        std::string line;
        const std::string name = ReadWordLine(controlFile, line) ? FirstWord(line) : "";
        if (name.size() > static_cast<size_t>(kMeteoNameLength))
            ReportFatal(("FATAL: error in " + ControlFilePlace(path, controlFile) +
                   ", meteorological name " + std::to_string(k) +
                   " in [meteo_names] is longer than " + std::to_string(kMeteoNameLength) +
                   " characters").c_str(),
                  kCodeControlFile);
        std::memcpy(meteoNamesOut[k], name.c_str(), name.size() + 1);
        if (!name.empty())
            inputNames.Note(diag, "the input " + name, "name " + std::to_string(k),
                            ControlFileLine(path, controlFile));
    }

    FILE* file = controlFile;
    controlFile = nullptr;
    if (std::fclose(file) != 0)
        ReportFatal((std::string("FATAL: error closing ") + path).c_str(), kCodeClose);
}

void defaultini::ReadOutputOptions(const char* path) {
    // The option lines follow the fourth value and end at the first empty
    // line or at the end of the file.  A line holds one option or more
    // ("WriteAsciiGrids = 0   WriteDoubleGrids = 1"), and every one is
    // taken; the first word that is no "key = value" pair begins its comment.
    // A key that is none of the four (misspelt, another case) is refused
    // naming the key meant.  A section header among them (no empty line before the
    // next section) lets them run on into that section, where a line with
    // one of the four keys is still taken and the section's own lines are
    // passed over.  After the empty line an option line of [output_interval]
    // would not be read: it is refused.
    const std::string file = ControlFileName(path);
    auto refuse = [&](const std::string& what) {
        ReportFatal("FATAL: error in control file " + file + " at line " +
                        std::to_string(ControlFileLine(path, controlFile)) +
                        ", [output_interval]: " + what,
                    kCodeControlFile);
    };
    bool inOtherSection = false;
    int64_t emptyLine = 0;
    std::string line;
    for (;;) {
        // 1. the next line and what it is to the list
        const ListLine kind = ReadListLine(controlFile, line);
        if (kind == ListLine::End) break;
        if (line.size() > static_cast<size_t>(kMaxControlLine))
            ReportFatal(("FATAL: error in " + ControlFilePlace(path, controlFile) +
                   ": an option line of [output_interval] is longer than " +
                   std::to_string(kMaxControlLine) + " characters").c_str(),
                  kCodeControlFile);
        if (kind == ListLine::Empty) {
            if (emptyLine != 0) continue;
            if (inOtherSection) break;
            emptyLine = ControlFileLine(path, controlFile);
            continue;
        }
        if (kind == ListLine::Header) {
            inOtherSection = true;
            if (emptyLine != 0) break;
            continue;
        }
        // 2. an option line, or free text: its first word decides
        const std::vector<std::string> words = LineWords(line);
        const std::string text = words[0] + TextAfterWords(line, 1);
        const OptionLine option = SplitOptionLine(text.c_str());
        const int known = OptionOfKey(option.key);
        if (inOtherSection && known == kNoOption) continue;
        const std::string close = known == kNoOption ? CloseOptionKey(option.key) : "";
        if (emptyLine != 0) {
            // free text after the options stays allowed
            if (!option.assigns && close.empty()) continue;
            std::string written(text);
            while (!written.empty() && IsBlankChar(written.back())) written.pop_back();
            refuse("the option line \"" + written + "\" stands after the empty line " +
                   std::to_string(emptyLine) +
                   ", which ends the option lines: it would not be read; remove the empty line");
        }
        if (known == kNoOption) refuse(NoOptionText(option.key, close));
        if (!option.assigns) refuse(option.key + " is written without \"=\" and a value");
        // 3. every option of the line, up to its comment
        const KeyedWords keyed = KeyPairsOf(words, 0, OptionKeys(), kCloseKeyDistance);
        for (size_t p = 0; p < keyed.pairs.size(); ++p) {
            const KeyPair& pair = keyed.pairs[p];
            const int pairOption = OptionOfKey(pair.key);
            if (pairOption == kNoOption) refuse(NoOptionText(pair.key, CloseOptionKey(pair.key)));
            for (size_t q = 0; q < p; ++q)
                if (keyed.pairs[q].key == pair.key)
                    refuse(pair.key + " is given twice on the line; give each option once");
            if (pair.values.empty()) ControlFileError(kOutputOptionKeys[pairOption], "");
            // the word after the line's last value begins its comment
            const bool last = p + 1 == keyed.pairs.size();
            const std::string after =
                last && keyed.commentWord < words.size() ? words[keyed.commentWord] : "";
            TakeOutputOption(pairOption, pair.values[0], after, refuse);
        }
    }
}

void defaultini::TakeOutputOption(int option, const std::string& value,
                                  const std::string& nextWord,
                                  const std::function<void(const std::string&)>& refuse) {
    const char* key = kOutputOptionKeys[option];
    if (value.size() > static_cast<size_t>(kMaxControlLine)) ControlFileError(key, "");
    // 1. a folder and the word after it that read as one name holding a
    //    blank ("run 1/") are refused, or the folder would be cut to "run"
    const bool folder = option != kWriteAscii && option != kWriteDouble;
    if (folder && ReadsAsNameWithBlank(value, nextWord))
        refuse("the value of " + std::string(key) + " is \"" + value + "\" followed by \"" +
               nextWord + "\"; a value is one word (a folder whose name holds a "
               "blank cannot be given)");
    // 2. a flag or a folder; a backslash is no separator here: "out\" would
    //    put every output beside the control file, named "out\..."
    if (!folder) {
        int flag = 0;
        if (!TextInteger(value.c_str(), flag, key, IntegerRange::Int32())) ControlFileError(key, "");
        (option == kWriteAscii ? WriteAsciiGrids : WriteDoubleGrids) = flag != 0;
        return;
    }
    if (value.back() == '\\')
        refuse("the value of " + std::string(key) + ", \"" + value +
               "\", ends in a backslash, which is no folder separator here: the files would be "
               "named \"" + value + "...\" beside the control file; end the folder with /");
    char* word = static_cast<char*>(alloc_buffer(kPathBufferSize, kSiteDirectory));
    std::memcpy(word, value.c_str(), value.size() + 1);
    const char*& member =
        option == kInitialStateDir ? InitialStateDirectory : DefaultOutputDirectory;
    std::free(const_cast<char*>(member));
    member = word;
}

void defaultini::ReadModelTime() {
    // 1. The eight values.
    FindSection("[model_time]", true);
    int64_t* targets[kModelTimeValues] = {&startHour, &startDay, &startMonth, &startYear,
                                          &endHour,   &endDay,   &endMonth,   &endYear};
    const char* descriptions[kModelTimeValues] = {
        "starting hour in ", "starting day in ", "starting month in ", "starting year in ",
        "end hour in ",      "and day in ",      "end month in ",      "end year in "};
    int64_t lines[kModelTimeValues] = {};
    for (int k = 0; k < kModelTimeValues; ++k) {
        long value = 0;
        ReadValue(controlFile, "%ld", &value, descriptions[k], lineBufferA);
        lines[k] = ControlFileLine(controlFilePath, controlFile);
        // Far larger values are typing errors, and their date keys would not
        // fit into 64 bits.
        if (value > kLargestDateValue || value < -kLargestDateValue)
            ReportFatal(("FATAL: error in " + ControlFilePlace(controlFilePath, controlFile) +
                         ", [model_time]: the " +
                         std::string(descriptions[k]) + "[model_time] is " + std::to_string(value) +
                         ", which is not an integer between -" + std::to_string(kLargestDateValue) +
                         " and " + std::to_string(kLargestDateValue))
                            .c_str(),
                        kCodeControlFile);
        *targets[k] = value;
    }
    // Each correction is named with the value written and the value used.
    // The values stand on several lines: the section is named, not a line.
    const std::string where = ControlFileSectionSource().where;
    auto correct = [&](int k, int64_t used, const char* reason) {
        if (*targets[k] == used) return;
        *diag << ("WARNING: in " + where + ": " + kModelTimeNames[k] + " is " +
                  std::to_string(*targets[k]) + ", which is taken as " + std::to_string(used) +
                  " (" + reason + ")")
                     .c_str()
              << "[end-entry]";
        *targets[k] = used;
    };
    // 2. Years up to 999 are years of the 1900s.
    for (int k : {kStartYear, kEndYear})
        if (*targets[k] <= kLastShortYear)
            correct(k, *targets[k] + kShortYearBase, "a year up to 999 gets 1900 added");
    // 3. Months into 1..12.
    for (int k : {kStartMonth, kEndMonth})
        correct(k, std::clamp<int64_t>(*targets[k], 1, kMonthsPerYear), "a month lies in 1..12");
    // 4. The month table of this object follows the end year.
    monthLength[2] = DaysInMonth(endYear, 2);
    // 5. Each day into its month in its own year, the end day first.
    correct(kEndDay, std::clamp<int64_t>(endDay, 1, DaysInMonth(endYear, endMonth)),
            "a day lies within its month");
    correct(kStartDay, std::clamp<int64_t>(startDay, 1, DaysInMonth(startYear, startMonth)),
            "a day lies within its month");
    // 6. The period must not end before it starts.
    const int64_t start[] = {startYear, startMonth, startDay, startHour};
    const int64_t end[] = {endYear, endMonth, endDay, endHour};
    if (std::lexicographical_compare(std::begin(end), std::end(end), std::begin(start),
                                     std::end(start))) {
        const CalendarDate first{startYear, startMonth, startDay, startHour};
        const CalendarDate last{endYear, endMonth, endDay, endHour};
        // the lines of the two dates, when known
        auto linesOf = [&](int from, int to) {
            return lines[from] > 0 && lines[to] > 0 ? " (lines " + std::to_string(lines[from]) +
                                                          " to " + std::to_string(lines[to]) + ")"
                                                    : std::string();
        };
        ReportFatal(("FATAL: error in " + where + ": the end " + CalendarDateText(last) +
                     linesOf(kEndHour, kEndYear) + " lies before the start " +
                     CalendarDateText(first) + linesOf(kStartHour, kStartYear))
                        .c_str(),
                    kCodeControlFile);
    }
    // 7. Aggregate grids are named by the year modulo 100, which a run over
    //    more than a century repeats: such a run names them by the whole year,
    //    so that none is written over the same month of a century before.
    const bool fullYears = RepeatsAfterCentury({startYear, startMonth, startDay, startHour},
                                               {endYear, endMonth, endDay, endHour});
    if (memoryGrids) memoryGrids[kTableSettingsRecord].fullyearnames = fullYears ? 1 : 0;
    if (fullYears)
        *diag << ("WARNING: in " + where + ": the model time from " +
                  CalendarDateText({startYear, startMonth, startDay, startHour}) + " to " +
                  CalendarDateText({endYear, endMonth, endDay, endHour}) +
                  " spans more than 100 years: the sums and means of years, months, days and "
                  "vegetation periods are named with the four-digit year (e.g. _205001.sum for "
                  "January 2050, _205000.sum for the year 2050, _2050_vegper.sum), not with the "
                  "year modulo 100")
                     .c_str()
              << "[end-entry]";
}

void defaultini::ReadRadiationCorrection() {
    FindSection("[radiation_correction]", true);
    if (!LineInteger(radiationCorrectionSwitch, "switch of [radiation_correction]"))
        radiationCorrectionSwitch = 0;
}

int32_t defaultini::GetGroundwaterSubsteps() {
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile)
        ReportFatal(("FATAL: Error opening " + failure).c_str(), kCodeOpen);
    int32_t count = 1;
    if (FindSection("[soil_surface_groundwater_substeps]", false)) {
        if (!LineInteger(count, "sub step counter of [soil_surface_groundwater_substeps]",
                         IntegerRange::Int32().UpTo(kMaxSubsteps)))
            ControlFileError(
                "sub step counter from [soil_surface_groundwater_substeps] not found", "");
        if (count < 1)
            ReportFatal(("FATAL: error in " + ControlFilePlace(controlFilePath, controlFile) +
                   ", the sub step counter in "
                   "[soil_surface_groundwater_substeps] has to be at least 1, but it is " +
                   std::to_string(count)).c_str(),
                  kCodeControlFile);
    }
    FILE* file = controlFile;
    controlFile = nullptr;
    if (std::fclose(file) != 0)
        ReportFatal((std::string("FATAL: error closing ") + controlFilePath).c_str(), kCodeClose);
    groundwaterSubsteps = count;
    return count;
}
