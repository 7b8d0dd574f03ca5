// Reading and evaluating operation-rule sections.  The section is checked
// where a wrong table would give undefined amounts: the day line holds only
// numbers and rising days, the table has at least two rows with rising keys
// (and, indexed by the flow, volumes that do not fall), every row and
// setting line holds a value for every column.  Every number is a whole
// word, and a day of the year lies in 1..366.
#include "routing/resrules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "frame/calendar.h"
#include "frame/ctlcopy.h"
#include "frame/ctlwords.h"
#include "frame/exitcodes.h"
#include "frame/diagstrm.h"
#include "frame/strops.h"
#include "frame/valuecheck.h"
#include "tables/ctlline.h"

namespace {

constexpr int32_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr const char* kBlanks = " \t\r\n";
constexpr int32_t kMinRows = 2;
// Every row holds a key and one value per column, each at least one character
// and one blank or line end: a row count the rest of the file cannot hold is a
// typing error, not an amount to allocate.
constexpr int64_t kMinCharsPerRowEntry = 2;
constexpr int32_t kLastHour = 23;
constexpr int64_t kDaysPerLeapYear = 366;
constexpr int32_t kDaysPerWeek = 7;
// 1 January 1970 was a Thursday: day 0 of the day count is weekday 4.
constexpr int32_t kThursdayOffset = 3;
constexpr double kMinutesPerHour = 60.0;
constexpr double kSecondsPerHour = 3600.0;

[[noreturn]] void SectionError(cDiagStream* diag, const std::string& name,
                               const std::string& what, const std::string& place = "") {
    *diag << "FATAL: error in section " << name << " of the control file: " << what
          << (place.empty() ? std::string() : " (error in " + place + ")") << kEndEntry;
    throw kCodeRuleSectionInvalid;
}

// A whole word as an integer of 64 bits.
bool ParseInteger(const std::string& word, int64_t& value) {
    bool overflow = false;
    return ParseIntegerWord(word, value, overflow) && !overflow;
}

// Where the numbers of a rule section come from, for the checked reading.
ValueSource RuleSource(const std::string& name, const std::string& place) {
    return {place.empty() ? "section " + name + " of the control file" : place,
            kCodeRuleSectionInvalid};
}

// The control file, the line last read and the section.
std::string RulePlace(const std::string& name, std::FILE* file, const char* controlFilePath) {
    if (!controlFilePath) return std::string();
    return ControlFilePlace(controlFilePath, file) + ", " + name;
}

// The next line of the section that holds a word: the head and the rows of
// the table are counted, and empty lines may stand among them.  False when
// the file ends or the next section begins first.
bool ReadTableRow(std::FILE* file, std::string& line) {
    return ReadWordLine(file, line) && !OpensHeader(FirstWord(line));
}

// The m values of a setting, one for each column.
const std::vector<std::string>& SettingValues(const KeyPair& setting, int32_t m,
                                              cDiagStream* diag, const std::string& name,
                                              const std::string& place) {
    if (static_cast<int32_t>(setting.values.size()) < m)
        SectionError(diag, name,
                     "\"" + setting.key + "\" needs one value for each of the " +
                         std::to_string(m) + " columns",
                     place);
    return setting.values;
}

// The first setting line that restricts the days or hours of operation.
void KeepScheduleLine(ruletable& table, const std::string& line) {
    if (!table.scheduleLine.empty()) return;
    std::string text(line);
    text.erase(text.find_last_not_of(kBlanks) + 1);
    table.scheduleLine = text.substr(text.find_first_not_of(kBlanks));
}

void CheckRowsRise(const ruletable& table, const std::string& name, cDiagStream* diag) {
    for (int32_t j = 2; j <= table.r; j++)
        if (!(table.key[j] > table.key[j - 1]))
            SectionError(diag, name,
                         "the keys of the rows must rise (row " + std::to_string(j) + " holds " +
                             ValueText(table.key[j]) + " after " + ValueText(table.key[j - 1]) +
                             ")");
    if (!table.flow) return;
    for (int32_t c = 1; c <= table.m; c++)
        for (int32_t j = 2; j <= table.r; j++)
            if (table.values[c][j] < table.values[c][j - 1])
                SectionError(diag, name,
                             "the volumes of a table indexed by the flow must not fall (value " +
                                 std::to_string(c) + " of row " + std::to_string(j) + " is " +
                                 ValueText(table.values[c][j]) + " after " +
                                 ValueText(table.values[c][j - 1]) + ")");
}

constexpr const char* kTableIndexKey = "TableIndex";
constexpr const char* kFlowIndex = "Flow";

// The keys of the setting lines, as written: each takes one value for every
// column, but TableIndex, whose one value names the index.
std::vector<KnownKey> SettingKeys(int32_t m) {
    const size_t columns = static_cast<size_t>(m);
    return {{"TargetCap", columns}, {"WeekDays", columns}, {"start_hour", columns},
            {"stop_hour", columns}, {kTableIndexKey, 1}};
}

// The settings of a setting line: "key = values" pairs with the section's
// keys.  Any other line ("Start_Hour = 22", "start hour = 22", a row beyond
// the count of rows) is refused: passed over, its columns would operate
// with the defaults.
std::vector<KeyPair> SettingsOfLine(const std::string& line, int32_t m, const std::string& name,
                                    cDiagStream* diag, std::FILE* file,
                                    const char* controlFilePath) {
    const std::vector<KnownKey> known = SettingKeys(m);
    const std::vector<std::string> keys = KeyNames(known);
    const KeyedWords keyed = KeyPairsOf(LineWords(line), 0, known, kCloseKeyDistance);
    // the key that is none, as written: a near miss, or the text before the
    // line's "=" when no pair opens the line
    std::string wrongKey;
    bool noPair = keyed.pairs.empty();
    for (const KeyPair& pair : keyed.pairs)
        if (std::find(keys.begin(), keys.end(), pair.key) == keys.end()) {
            wrongKey = pair.key;
            break;
        }
    if (!noPair && wrongKey.empty()) return keyed.pairs;
    const size_t equals = line.find(kKeyValueSign);
    if (noPair && equals != std::string::npos) wrongKey = LineOfWords(line.substr(0, equals));
    const std::string close = CloseName(wrongKey, keys, kCloseKeyDistance);
    *diag << "FATAL: error in " << ControlFilePlace(controlFilePath, file) << ", " << name << ": "
          << (noPair && equals == std::string::npos
                  ? "the line \"" + LineOfWords(line) + "\" is no setting"
                  : "\"" + wrongKey + "\" is no setting")
          << (close.empty() ? std::string() : " (did you mean " + close + "?)")
          << "; the lines after the table are written key = values with the keys TargetCap, "
             "WeekDays, start_hour, stop_hour and TableIndex, as written here"
          << kEndEntry;
    throw kCodeControlFile;
}

}  // namespace

void FindRuleSection(std::FILE* file, const std::string& name, cDiagStream* diag,
                     const char* controlFilePath) {
    if (controlFilePath) NoteSearchedSection(controlFilePath, name);
    std::rewind(file);
    // the next line whose first word is name; false at the end of the file
    const auto findNext = [&]() {
        std::string line;
        while (ReadWordLine(file, line))
            if (FirstWord(line) == name) return true;
        return false;
    };
    if (findNext()) {
        // A second section of the name would never be read: refused as a
        // section given twice is elsewhere.
        const long sectionStart = std::ftell(file);
        const int64_t firstLine = ControlFileLine(controlFilePath, file);
        if (findNext()) {
            const std::string written = ControlFileName(controlFilePath);
            *diag << "FATAL: error in control file" << (written.empty() ? "" : " " + written)
                  << ": the section " << name << " is given twice, at line " << firstLine
                  << " and at line " << ControlFileLine(controlFilePath, file)
                  << "; only the first would be read: remove or rename one of them" << kEndEntry;
            throw kCodeControlFile;
        }
        std::clearerr(file);
        if (sectionStart >= 0 && std::fseek(file, sectionStart, SEEK_SET) == 0) return;
        *diag << "FATAL: error in control file: cannot return to the section " << name
              << " after searching the file" << kEndEntry;
        throw kCodeControlFile;
    }
    // a header written in another case is named
    // with its line
    std::rewind(file);
    std::string line, hint;
    while (hint.empty() && ReadWordLine(file, line)) {
        const std::string first = FirstWord(line);
        if (OpensHeader(first) && !CloseName(first, {name}, 0).empty())
            hint = " (" + ControlFilePlace(controlFilePath, file) + " holds the header " + first +
                   ": did you mean " + name + "?)";
    }
    *diag << "FATAL: section " << name << " not found in control file" << hint << kEndEntry;
    throw kCodeRuleSectionMissing;
}

void ReadRuleSection(std::FILE* file, const std::string& name, ruletable& table,
                     cDiagStream* diag, const char* controlFilePath) {
    // 1. the section
    FindRuleSection(file, name, diag, controlFilePath);
    std::string line;
    // every refusal names the control file, the line last read and the section
    const auto place = [&] { return RulePlace(name, file, controlFilePath); };
    const auto fail = [&](const std::string& what) { SectionError(diag, name, what, place()); };

    // 2. rows and the day of every column
    if (!ReadTableRow(file, line)) fail("the line with rows and days is missing");
    // the numbers of the line, up to the free text of its comment
    std::vector<std::string> head = LineWords(line);
    size_t numbers = 0;
    for (double number = 0; numbers < head.size() && (ParseNumberWord(head[numbers], number) ||
                                                      IsSpeltNumber(head[numbers]));)
        ++numbers;
    head.resize(std::min(head.size(), std::max<size_t>(numbers, 1)));
    if (head.empty()) fail("the number of rows is missing");
    int64_t rows = 0;
    bool overflow = false;
    if (!ParseIntegerWord(head[0], rows, overflow))
        RefuseWord(diag, RuleSource(name, place()), "the number of rows", head[0], true);
    if (rows < kMinRows) fail("a rule table needs at least two rows");
    table.m = head.size() > 1 ? static_cast<int32_t>(head.size()) - 1 : 1;
    const int64_t rowChars = kMinCharsPerRowEntry * (static_cast<int64_t>(table.m) + 1);
    const int64_t mostRows = std::clamp<int64_t>(BytesLeft(file) / rowChars, kMinRows,
                                                 std::numeric_limits<int32_t>::max());
    table.r = CheckInt32(diag, RuleSource(name, place()), "the number of rows", rows,
                         IntegerRange::AtLeast(kMinRows).UpTo(mostRows), overflow);
    const int32_t r = table.r, m = table.m;
    // Every day given is a day of the year; the days of several columns rise
    // strictly (equal days would divide the blend by 0, falling ones reverse it).
    table.day.assign(static_cast<size_t>(m) + 1, 1);
    for (size_t c = 1; c < head.size(); c++) {
        const std::string what = "day " + std::to_string(c);
        const int32_t day = static_cast<int32_t>(IntegerOfWord(
            diag, RuleSource(name, place()), what, head[c], IntegerRange::Between(1, kDaysPerLeapYear)));
        if (m == 1) break;
        table.day[c] = day;
        if (c > 1 && table.day[c] <= table.day[c - 1])
            fail("the days of the columns must rise (day " + std::to_string(day) +
                             " after day " + std::to_string(table.day[c - 1]) + ")");
    }

    // 3., 4. the table
    table.key.assign(static_cast<size_t>(r) + 1, 0.0);
    table.values.assign(static_cast<size_t>(m) + 1, std::vector<double>(table.key.size(), 0.0));
    table.slopes = table.values;
    for (int32_t j = 1; j <= r; j++) {
        if (!ReadTableRow(file, line))
            fail("row " + std::to_string(j) + " of the table is missing");
        const std::vector<std::string> words = LineWords(line);
        if (static_cast<int32_t>(words.size()) < m + 1)
            fail("row " + std::to_string(j) + " needs a key and " + std::to_string(m) + " values");
        const std::string ofRow = " of row " + std::to_string(j);
        table.key[j] = CheckedNumberOfWord(diag, RuleSource(name, place()), "the key" + ofRow, words[0],
                                           ValueRange::Finite());
        for (int32_t c = 1; c <= m; c++)
            table.values[c][j] =
                CheckedNumberOfWord(diag, RuleSource(name, place()), "value " + std::to_string(c) + ofRow,
                                    words[c], ValueRange::Finite());
    }

    // 5., 6. the settings of every column
    table.targetCap.assign(static_cast<size_t>(m) + 1, kRuleUnset);
    table.weekDays.assign(static_cast<size_t>(m) + 1, kRuleUnset);
    table.startHour.assign(static_cast<size_t>(m) + 1, kRuleUnset);
    table.stopHour.assign(static_cast<size_t>(m) + 1, kRuleUnset);
    table.flow = false;
    table.scheduleLine.clear();
    // The setting lines go on to the next section's header: empty lines may
    // stand among them, and a "[" in a line's comment ends nothing.
    for (ListLine kind = ReadListLine(file, line);
         kind != ListLine::End && kind != ListLine::Header; kind = ReadListLine(file, line)) {
        if (kind == ListLine::Empty) continue;
        for (const KeyPair& setting : SettingsOfLine(line, m, name, diag, file, controlFilePath)) {
            const std::string& key = setting.key;
            if (key == "TargetCap") {
                const auto& values = SettingValues(setting, m, diag, name, place());
                for (int32_t c = 1; c <= m; c++)
                    table.targetCap[c] = CheckedNumberOfWord(diag, RuleSource(name, place()),
                                                             "TargetCap " + std::to_string(c),
                                                             values[c - 1], ValueRange::Finite());
            } else if (key == "WeekDays") {
                const auto& values = SettingValues(setting, m, diag, name, place());
                for (int32_t c = 1; c <= m; c++) {
                    const std::string& w = values[c - 1];
                    const bool every = w == "-1";
                    if (!every && (w.find_first_not_of("1234567") != std::string::npos ||
                                   !ParseInteger(w, table.weekDays[c])))
                        fail("WeekDays \"" + w + "\" (digits 1 to 7, or -1)");
                    if (every) table.weekDays[c] = kRuleUnset;
                    if (!every) KeepScheduleLine(table, line);
                }
            } else if (key == "start_hour" || key == "stop_hour") {
                const bool start = key == "start_hour";
                const auto& values = SettingValues(setting, m, diag, name, place());
                std::vector<int32_t>& hours = start ? table.startHour : table.stopHour;
                for (int32_t c = 1; c <= m; c++) {
                    int64_t hour = 0;
                    if (!ParseInteger(values[c - 1], hour) || hour < kRuleUnset ||
                        hour > kLastHour)
                        fail(key + " \"" + values[c - 1] + "\" (0 to 23, or -1)");
                    hours[c] = static_cast<int32_t>(hour);
                    if (hours[c] != kRuleUnset) KeepScheduleLine(table, line);
                }
            } else {
                // TableIndex: the table is keyed by the flow when its value
                // says so
                table.flow = !setting.values.empty() &&
                             setting.values[0].find(kFlowIndex) != std::string::npos;
            }
        }
    }

    // The rows are read from the top down, so the table is a function only
    // when its lookup axis rises: the keys strictly (equal keys would hold
    // two amounts for one argument, falling ones reverse every segment), and
    // in a flow-keyed table also the volumes of every column (equal ones
    // give a flat segment).
    CheckRowsRise(table, name, diag);

    // 7. slopes of the segments
    for (int32_t c = 1; c <= m; c++) {
        for (int32_t j = 1; j < r; j++) {
            const double dk = table.key[j + 1] - table.key[j];
            const double dv = table.values[c][j + 1] - table.values[c][j];
            if (table.flow)
                table.slopes[c][j] = dv != 0 ? dk / dv : 0.0;
            else
                table.slopes[c][j] = dk != 0 ? dv / dk : 0.0;
        }
        table.slopes[c][r] = 0;
    }
}

void WarnHoursWithoutWeekDays(const ruletable& table, const std::string& name,
                              cDiagStream* diag) {
    // Hours are looked at only on the weekdays given: a column with hours
    // but without weekdays operates in every hour, which the user who wrote
    // the hours is told.
    for (int32_t c = 1; c <= table.m; c++) {
        if (table.weekDays[c] != kRuleUnset ||
            (table.startHour[c] == kRuleUnset && table.stopHour[c] == kRuleUnset))
            continue;
        *diag << "WARNING: section " << name << ", column " << c << " (day " << table.day[c]
              << "): start_hour " << table.startHour[c] << " and stop_hour "
              << table.stopHour[c]
              << " are not looked at without WeekDays; the rule operates in every hour of "
                 "every day (give WeekDays = 1234567 to keep to these hours)"
              << kEndEntry;
    }
}

int32_t RuleDayOfYear(int32_t month, int32_t day) {
    int32_t D = day;
    for (int32_t mo = 1; mo < month && mo <= 12; mo++) D += kMonthLengths[mo - 1];
    return D;
}

rulecolumn RuleColumn(const ruletable& table, int32_t D) {
    rulecolumn c;
    if (table.m <= 1 || D <= table.day[1]) return c;
    c.k = table.m;
    for (int32_t j = 2; j <= table.m; j++)
        if (D <= table.day[j]) {
            c.k = j;
            break;
        }
    const double span = table.day[c.k] - table.day[c.k - 1];
    // after the last rule day the last column holds; no extrapolation
    c.f = std::clamp((D - table.day[c.k - 1]) / span, 0.0, 1.0);
    return c;
}

int32_t RuleWeekDay(int32_t year, int32_t month, int32_t day, int32_t hour) {
    int64_t days = DaysSinceEpoch(year, month, day);
    // the hour before: hour 0 is the last hour of the day before
    if (hour - 1 < 0) days -= 1;
    return static_cast<int32_t>(((days + kThursdayOffset) % kDaysPerWeek + kDaysPerWeek) %
                                kDaysPerWeek) +
           1;
}

bool RuleOperates(const ruletable& table, int32_t k, int32_t year, int32_t month, int32_t day,
                  int32_t hour) {
    if (month < 1) return false;
    const int64_t days = table.weekDays[k];
    if (days == kRuleUnset) return true;
    const char weekday = static_cast<char>('0' + RuleWeekDay(year, month, day, hour));
    if (std::to_string(days).find(weekday) == std::string::npos) return false;
    // an hour bound that is not given leaves that side open; a start after
    // the stop runs across midnight (22 to 6: the hours 22, 23 and 0 to 6)
    const int32_t start = table.startHour[k], stop = table.stopHour[k];
    const bool afterStart = start == kRuleUnset || start <= hour;
    const bool beforeStop = stop == kRuleUnset || hour <= stop;
    if (start != kRuleUnset && stop != kRuleUnset && start > stop) return afterStart || beforeStop;
    return afterStart && beforeStop;
}

void ruleschedule::ForStep(const ruletable& table, int32_t k, int32_t year, int32_t month,
                           int32_t day, int32_t hour, double stepMinutes, double shiftHours) {
    column = k;
    date[0] = year, date[1] = month, date[2] = day, date[3] = hour;
    const double stepHours = stepMinutes / kMinutesPerHour;
    operates.clear();
    always = month >= 1 && table.weekDays[k] == kRuleUnset;
    if (always || month < 1) return;
    // 1. the real time of the step, in hours from 0 h of the stamp's day:
    //    it ends shiftHours after its stamp
    const double end = hour + shiftHours;
    const double start = end - stepHours;
    // 2. the hours it touches, each dated by its end (the hour dated n runs
    //    from n - 1 to n), and where the step starts in the first of them
    const int64_t first = static_cast<int64_t>(std::floor(start)) + 1;
    const int64_t last = std::max(first, static_cast<int64_t>(std::ceil(end)));
    startInFirstHour = start - static_cast<double>(first - 1);
    // 3. each hour as a step of its own
    const CalendarDate midnight{year, month, day, 0};
    for (int64_t n = first; n <= last; n++) {
        const CalendarDate at = DateAfterHours(midnight, n, false);
        operates.push_back(RuleOperates(table, k, static_cast<int32_t>(at.year),
                                        static_cast<int32_t>(at.month),
                                        static_cast<int32_t>(at.day),
                                        static_cast<int32_t>(at.hour)));
    }
}

double ruleschedule::Share(double from, double to) const {
    if (always) return 1.0;
    if (operates.empty() || !(to > from)) return 0.0;
    // hour i of the schedule runs from i to i + 1 on this scale
    const double a = startInFirstHour + from / kSecondsPerHour;
    const double b = startInFirstHour + to / kSecondsPerHour;
    double on = 0;
    for (size_t i = 0; i < operates.size(); i++) {
        if (!operates[i]) continue;
        const double lo = std::max(a, static_cast<double>(i));
        const double hi = std::min(b, static_cast<double>(i + 1));
        if (hi > lo) on += hi - lo;
    }
    // a sub-step inside one hour takes that hour's operation whole
    if (on >= b - a) return 1.0;
    return on / (b - a);
}

double RuleBlend(const std::vector<std::vector<double>>& q, const rulecolumn& c, int32_t j) {
    if (c.k <= 1) return q[1][j];
    return c.f * q[c.k][j] + (1 - c.f) * q[c.k - 1][j];
}

double RuleTableLookup(const ruletable& table, const rulecolumn& c, double x) {
    for (int32_t j = table.r - 1; j >= 1; j--) {
        if (!table.flow) {
            if (x > table.key[j])
                return RuleBlend(table.values, c, j) +
                       RuleBlend(table.slopes, c, j) * (x - table.key[j]);
        } else {
            const double v = RuleBlend(table.values, c, j);
            if (x > v) return table.key[j] + RuleBlend(table.slopes, c, j) * (x - v);
        }
    }
    return 0;
}
