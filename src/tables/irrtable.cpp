#include "tables/irrtable.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "frame/calendar.h"
#include "frame/ctlcopy.h"
#include "frame/ctlrow.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/modobj.h"
#include "tables/blocktext.h"
#include "tables/ctlline.h"
#include "tables/uniqueentries.h"

namespace {
constexpr double kDemandPsiDry = 20.0;
// Irrigation amounts of one event, mm/day: a thousand millimetres a day is far
// beyond any irrigation; 1e308 would make the soil's water infinite.
constexpr ValueRange kIrrigationAmounts = ValueRange::NonNegative().UpTo(1000.0);
// Most repetitions of a schedule: each is a date kept in memory, and 2^31 of
// them would not fit it.
constexpr int64_t kMaxScheduleRepeats = 100000;
constexpr double kDemandPsiWet = 3.45;
constexpr int kDaysPerYear = 365;
// Without a month table the schedules step through the months of a year that
// is not a leap year.
constexpr int64_t kCommonYear = 1;

// The words of a schedule.
constexpr const char* kStarting = "starting";
constexpr const char* kFrom = "from";
constexpr const char* kWith = "with";
constexpr const char* kMillimetres = "mm";
constexpr const char* kTo = "to";
constexpr const char* kTimes = "times";
constexpr const char* kEvery = "every";
constexpr const char* kDay = "day";
constexpr const char* kDays = "days";
constexpr char kSchemeSeparator = ';';
constexpr char kListComma = ',';

// The length of a name as a message gives it: a word longer than a control
// file's line is said to be that.
std::string NameLengthText(const std::string& word) {
    const size_t kept = static_cast<size_t>(kMaxControlLine) + 1;
    return word.size() >= kept ? "more than " + std::to_string(kMaxControlLine)
                               : std::to_string(word.size());
}

// Where rule position is read: the control file, the line of the word last
// read, the section and the rule.
ValueSource RuleSource(const char* controlPath, FILE* file, int position) {
    return EntrySource(TableSource(controlPath, "[irrigation_table]", kIrrigationTableError,
                                   ControlFileLine(controlPath, file)),
                       "rule " + std::to_string(position));
}

// Ends the run with the rule's message, followed by the place it names.
[[noreturn]] void FailRule(cDiagStream* diag, const ValueSource& place, int position,
                           const std::string& what) {
    std::ostringstream m;
    m << "FATAL: for irrigation code " << position << what << "(" << place.where << ")";
    FailWithMessage(diag, m.str(), kIrrigationTableError);
}

// A date of a schedule: month, day and its amount.
struct ScheduleDate {
    int64_t month;
    int64_t day;
    double amount;
};

class Calendar {
public:
    explicit Calendar(const int32_t* table) : monthDays(table) {}
    int Length(int64_t month) const {
        return monthDays ? monthDays[month] : DaysInMonth(kCommonYear, month);
    }
    // Limits a month to 1..12 and then the day to 1..length.
    void Limit(long& month, long& day) const {
        if (month < 1) month = 1;
        if (month > 12) month = 12;
        if (day < 1) day = 1;
        if (day > Length(month)) day = Length(month);
    }
    // Adds z days, moving on through the months (12 is followed by 1).
    void Advance(int64_t& month, int64_t& day, int64_t z) const {
        day += z;
        while (day > Length(month)) {
            day -= Length(month);
            month = month == 12 ? 1 : month + 1;
        }
    }
    // Days from (m1, d1) forward to (m2, d2), wrapping over the year end.
    int64_t DaysBetween(int64_t m1, int64_t d1, int64_t m2, int64_t d2) const {
        int64_t span = DayIndex(m2, d2) - DayIndex(m1, d1);
        if (span < 0) span += kDaysPerYear;
        return span;
    }

private:
    int64_t DayIndex(int64_t month, int64_t day) const {
        int64_t d = day;
        for (int64_t m = 1; m < month; ++m) d += Length(m);
        return d;
    }
    const int32_t* monthDays;
};

// The words of a schedule: the line's words with every ";" between schemes
// a word of its own ("days;" is "days" and ";").
std::vector<std::string> ScheduleWords(const std::string& line) {
    std::vector<std::string> words;
    for (const std::string& word : LineWords(line)) {
        size_t from = 0;
        for (size_t at = word.find(kSchemeSeparator); at != std::string::npos;
             at = word.find(kSchemeSeparator, from)) {
            if (at > from) words.push_back(word.substr(from, at - from));
            words.push_back(std::string(1, kSchemeSeparator));
            from = at + 1;
        }
        if (from < word.size()) words.push_back(word.substr(from));
        // a comma after a word ("mm,") separates, as a blank does
        while (!words.empty() && words.back().size() > 1 && words.back().back() == kListComma)
            words.back().pop_back();
        if (!words.empty() && words.back() == std::string(1, kListComma)) words.pop_back();
    }
    return words;
}

// Reads a schedule word by word.  Each keyword is a whole word at its place
// in the scheme; a number must be a number to its end (one that is not is
// reported, naming the value, before the schedule's own message).
class ScheduleCursor {
public:
    ScheduleCursor(cDiagStream* d, const ValueSource& s, std::vector<std::string> w)
        : diag(d), source(s), words(std::move(w)) {}
    bool AtEnd() const { return at >= words.size(); }
    // True, and past it, when the next word is the keyword.
    bool Take(const char* keyword) {
        if (AtEnd() || words[at] != keyword) return false;
        ++at;
        return true;
    }
    bool Integer(long& value, const char* what) {
        if (AtEnd()) return false;
        int64_t read = 0;
        bool overflow = false;
        if (!ParseIntegerWord(words[at], read, overflow)) {
            ReportWord(diag, source, what, words[at], true);
            return false;
        }
        value = static_cast<long>(CheckInteger(diag, source, what, read, IntegerRange::Int32(),
                                               overflow));
        ++at;
        return true;
    }
    bool Number(double& value, const char* what) {
        if (AtEnd()) return false;
        if (!ParseNumberWord(words[at], value)) {
            ReportWord(diag, source, what, words[at], false);
            return false;
        }
        ++at;
        return std::isfinite(value);
    }
    // Takes the unit of an amount: a word that begins with "mm" ("mm",
    // "mm/d", "mm/day").
    void TakeUnit(const char* unit) {
        if (!AtEnd() && words[at].compare(0, std::strlen(unit), unit) == 0) ++at;
    }
    // True when the next word is the keyword (not taken).
    bool AtWord(const char* keyword) const { return !AtEnd() && words[at] == keyword; }
    // True when the next word is a number word (a repeat counter).
    bool AtNumber() const { return !AtEnd() && BeginsLikeNumber(words[at]); }

private:
    cDiagStream* diag;
    ValueSource source;
    std::vector<std::string> words;
    size_t at = 0;
};

void StoreDates(irrigation_rule& rule, const std::vector<ScheduleDate>& dates) {
    rule.tabcnt = static_cast<int32_t>(dates.size());
    delete[] rule.month;
    delete[] rule.day;
    delete[] rule.amount;
    const size_t size = dates.size() + 1 < 2 ? 2 : dates.size() + 1;
    rule.month = new int64_t[size]();
    rule.day = new int64_t[size]();
    rule.amount = new double[size]();
    for (size_t k = 0; k < dates.size(); ++k) {
        rule.month[k + 1] = dates[k].month;
        rule.day[k + 1] = dates[k].day;
        rule.amount[k + 1] = dates[k].amount;
    }
}
}  // namespace

void IrrigationDescriptionError(cDiagStream* diag, int position) {
    std::ostringstream m;
    m << "FATAL: irrigation description for irrigation type " << position << " is wrong "
      << "there are 4 possible ways to define irrigation rules:\ntwo schedule variants:\n"
         "1.: \"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n"
         "2.: \"starting from MM DD with XX mm AA times every ZZ days\"\n"
         " where MM and DD are Month and day, XX is the first irrigation amount \n"
         " per irrigation event in mm/day, ZZ is the time step (e.g. every 4 days..),\n"
         " YY is the last irrigation amount in mm/day (it is linearly interpolated)\n"
         " and AA is a repeat counter (only in the secound format).\n"
         " The model recognises both formats by the different formats by analysing the\n"
         " key-words \"starting from\", \"to\" and \"times\"\n"
         " note: there may be defined multiple irrigation schemes in one row,\n"
         " but they have to be of the same type (1. or 2.) \n"
         " and they have to be seperated by a semicolon (;)\n"
         " 3.: irrigation control by demand (1): suction (psi) for start and end of irrigation must be provided\n"
         " 4.: irrigation control by demand (2): ratio between ETR and ETP for irrigation start must be provided\n";
    FailWithMessage(diag, m.str(), kIrrigationTableError);
}

void ExpandIrrigationSchedules(cDiagStream* diag, irrigation_rule& rule, int position,
                               const std::string& line, const int32_t* monthDays,
                               const ValueSource& source) {
    // A schedule is one scheme or more, separated by ";", each of the form
    //   starting from M1 D1 with A1 mm to M2 D2 with A2 mm every Z days   (1)
    //   starting from M1 D1 with A1 mm R times every Z days               (2)
    // read word by word; the units "mm" (or "mm/d") and "day(s)" may be left
    // out, and a comma after a word separates as a blank does.  Whatever follows the last scheme (a word
    // other than "starting" after it, or after its ";") is the line's note:
    // it never adds a date or changes one.
    const Calendar calendar(monthDays);
    ScheduleCursor words(diag, source, ScheduleWords(line));
    auto wrong = [&] { IrrigationDescriptionError(diag, position); };
    std::vector<ScheduleDate> dates;
    for (bool another = true; another;) {
        // 1. First date and amount.
        if (!words.Take(kStarting) || !words.Take(kFrom)) wrong();
        long first[2];
        if (!words.Integer(first[0], "first date (MM DD)") ||
            !words.Integer(first[1], "first date (MM DD)"))
            wrong();
        double a1 = 0;
        if (!words.Take(kWith) || !words.Number(a1, "first amount (XX)")) wrong();
        words.TakeUnit(kMillimetres);
        calendar.Limit(first[0], first[1]);

        // 2. Form 1 ("to") or form 2 ("times").
        const bool form1 = words.Take(kTo);
        long last[2] = {0, 0};
        long repeats = 0, interval = 0;
        double a2 = a1;
        if (form1) {
            if (!words.Integer(last[0], "last date (MM DD)") ||
                !words.Integer(last[1], "last date (MM DD)"))
                wrong();
            calendar.Limit(last[0], last[1]);
            if (!words.Take(kWith) || !words.Number(a2, "last amount (YY)")) wrong();
            words.TakeUnit(kMillimetres);
        } else {
            if (!words.AtNumber()) {
                Report(diag, "FATAL: none of the keywords \"to\" or \"times\" could be found!\n");
                wrong();
            }
            if (!words.Integer(repeats, "repeat counter (AA)") || !words.Take(kTimes)) wrong();
        }
        if (!words.Take(kEvery) || !words.Integer(interval, "interval (ZZ)")) wrong();
        if (!words.Take(kDays)) words.Take(kDay);
        // 2a. amounts 0..1000 mm a day; at most 100000 repeats (each one a
        //     date kept in memory; more could never be applied in a run)
        CheckValue(diag, source, "first amount (XX)", a1, kIrrigationAmounts);
        CheckValue(diag, source, "last amount (YY)", a2, kIrrigationAmounts);
        if (!form1) CheckInteger(diag, source, "repeat counter (AA)", repeats,
                                 IntegerRange::Int32().UpTo(kMaxScheduleRepeats));
        if (interval < 1 || (!form1 && repeats < 1)) {
            std::ostringstream m;
            m << "FATAL: irrigation type " << position
              << ": the interval (every ZZ days) and the repeat counter (AA times) must be 1 or more";
            Report(diag, m.str());
            wrong();
        }

        // 3./4. The scheme's dates.
        const size_t f = dates.size();
        int64_t month = first[0], day = first[1];
        if (form1) {
            const bool pastAtOnce = first[0] == last[0] && first[1] > last[1];
            if (!pastAtOnce) {
                const int64_t span = calendar.DaysBetween(month, day, last[0], last[1]);
                dates.push_back({month, day, a1});
                for (int64_t elapsed = interval; elapsed <= span; elapsed += interval) {
                    calendar.Advance(month, day, interval);
                    dates.push_back({month, day, a1});
                }
            }
        } else {
            dates.push_back({month, day, a1});
            for (long r = 1; r < repeats; ++r) {
                calendar.Advance(month, day, interval);
                dates.push_back({month, day, a1});
            }
        }
        // 5. Amounts: A2 at the last date, linear in between.
        if (dates.size() > f) {
            const size_t l = dates.size() - 1;
            if (l == f) dates[f].amount = a2;
            for (size_t j = f; l > f && j <= l; ++j)
                dates[j].amount = ((j - f) * a2 + (l - j) * a1) / static_cast<double>(l - f);
        }
        // 6. Next scheme: "starting" right after this one or after its ";";
        //    anything else is the note.
        const std::string separator(1, kSchemeSeparator);
        words.Take(separator.c_str());
        another = words.AtWord(kStarting);
    }
    StoreDates(rule, dates);
}

namespace {

// The numbers of one rule, read one word at a time from its row, each
// checked as read: the word must be wholly a number, an integer must fit its
// type, a floating value must be finite and in its range.  A value that fails
// ends the run with the table's code, naming the rule, the value's name and
// the value (the word as written when it is no number).
class RuleNumbers {
public:
    RuleNumbers(cDiagStream* d, ControlRow& r, const char* path, FILE* f, int rule)
        : diag(d), row(r), controlPath(path), file(f), position(rule) {}
    // The place of the word last read.
    ValueSource Source() const { return RuleSource(controlPath, file, position); }
    // Ends the run with the rule's message what, naming the place.
    [[noreturn]] void Fail(const std::string& what) const {
        FailRule(diag, Source(), position, what);
    }
    // False when the row ends before the value or its word is no integer
    // (reported before the caller's own message).
    bool Integer(const char* what, int64_t& value, const IntegerRange& range) {
        std::string word;
        bool overflow = false;
        if (!row.Next(word)) return false;
        if (!ParseIntegerWord(word, value, overflow)) {
            ReportWord(diag, Source(), what, word, true);
            return false;
        }
        value = CheckInteger(diag, Source(), what, value, range, overflow);
        return true;
    }
    bool Int32(const char* what, int32_t& value, const IntegerRange& range = IntegerRange::Int32()) {
        int64_t v = 0;
        if (!Integer(what, v, range)) return false;
        value = static_cast<int32_t>(v);
        return true;
    }
    // False when the row ends before the value or its word is no number.
    bool Number(const std::string& what, double& value, const ValueRange& range) {
        std::string word;
        if (!row.Next(word)) return false;
        if (!ParseNumberWord(word, value)) {
            ReportWord(diag, Source(), what, word, false);
            return false;
        }
        value = CheckValue(diag, Source(), what, value, range);
        return true;
    }

private:
    cDiagStream* diag;
    ControlRow& row;
    const char* controlPath;
    FILE* file;
    int position;
};

// The text of a schedule: the words of the rule's line after its suctions,
// joined by single blanks.
std::string ScheduleText(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// What a missing rule's refusal adds when the rule before it went on with a
// number on its line: a second rule written there was taken for comment.
std::string RuleOnThePreviousLine(const std::vector<std::string>& previousComment) {
    if (previousComment.empty() || !IsSpeltNumber(previousComment[0])) return "";
    return "(the rule before it ends in \"" + ScheduleText(previousComment) +
           "\", which is read as a comment: each rule begins on a line of its own)\n";
}

}  // namespace

irrigation_rule* ReadIrrigationTableBody(cDiagStream* diag, FILE* file, const int32_t* monthDays,
                                         const char* source) {
    // 2. Count.
    const int n = ReadEntryCount(diag, file, "irrigation table", "irrigation rules",
                                 "[irrigation_table]", kIrrigationTableError);
    UniqueEntries codes(TableSource(source, "[irrigation_table]", kIrrigationTableError));
    irrigation_rule* table = new irrigation_rule[n + 1]();
    try {
        // 3. Codes preset to the positions.
        for (int i = 1; i <= n; ++i) table[i].code = i;
        table[0].code = n;
        // 4. Rules, each a row of the control file: it begins on a line of
        //    its own, its dates may go on over lines, and what follows its
        //    last value on its line is comment (a schedule's text, method 2)
        std::vector<std::string> previousComment;
        for (int i = 1; i <= n; ++i) {
            irrigation_rule& r = table[i];
            ControlRow row(file);
            RuleNumbers numbers(diag, row, source, file, i);
            const std::string unread =
                ": code, name, method, or origin could not be read correctly\n";
            if (!numbers.Int32("code", r.code))
                numbers.Fail(unread + RuleOnThePreviousLine(previousComment));
            const int64_t codeLine = ControlFileLine(source, file);
            // the name is one word of any length: a long one is refused as
            // the name, not read on as the method
            std::string name;
            if (!row.Next(name)) numbers.Fail(unread);
            if (name.size() >= kIrrigationNameSize)
                numbers.Fail(": the name \"" + name.substr(0, kIrrigationNameSize - 1) +
                             "...\" has " + NameLengthText(name) +
                             " characters, but a name holds at most " +
                             std::to_string(kIrrigationNameSize - 1) + "\n");
            if (!numbers.Int32("method", r.method) || !numbers.Int32("origin", r.origin))
                numbers.Fail(unread);
            std::memcpy(r.name, name.c_str(), name.size() + 1);
            codes.Note(diag, "irrigation code " + std::to_string(r.code),
                       "rule " + std::to_string(i), codeLine);
            if (r.method < kIrrigationFixedDates || r.method > kIrrigationByEtRatio)
                numbers.Fail(": method must be 1, 2, 3 or 4\n");
            if (r.method == kIrrigationByEtRatio) {
                // a ratio of real to potential evapotranspiration
                if (!numbers.Number("min(ETR/ETP)", r.min_etr_etp, ValueRange::Share()))
                    numbers.Fail(": min(ETR/ETP) could not be read correctly\n");
                r.psi_dry = kDemandPsiDry;
                r.psi_wet = kDemandPsiWet;
            } else if (!numbers.Number("psi_dry", r.psi_dry, ValueRange::Finite()) ||
                       !numbers.Number("psi_wet", r.psi_wet, ValueRange::Finite())) {
                numbers.Fail(": psi_dry or psi_wet could not be read correctly\n");
            }
            if (r.method == kIrrigationFixedDates) {
                // every date takes a character at least, on the rule's line
                // (a word each) or after it: a larger count is a typing
                // error, not an amount of dates to allocate
                const long datesRoom = BytesLeft(file) + static_cast<long>(row.Comment().size());
                if (!numbers.Int32("tabcnt", r.tabcnt,
                                   IntegerRange::AtLeast(INT32_MIN).UpTo(datesRoom)) ||
                    r.tabcnt < 0)
                    numbers.Fail(": tabcnt could not be read correctly\n");
                r.month = new int64_t[r.tabcnt + 1]();
                r.day = new int64_t[r.tabcnt + 1]();
                r.amount = new double[r.tabcnt + 1]();
                for (int k = 1; k <= r.tabcnt; ++k) {
                    int64_t m = 0, d = 0;
                    const std::string index = "[" + std::to_string(k) + "]";
                    if (!numbers.Integer(("month" + index).c_str(), m, IntegerRange::Int32()) ||
                        !numbers.Integer(("day" + index).c_str(), d, IntegerRange::Int32()) ||
                        !numbers.Number("amount" + index, r.amount[k],
                                        kIrrigationAmounts))
                        numbers.Fail(" month" + index + " or day" + index + " or amount" + index +
                                     " could not be read\n");
                    r.month[k] = m;
                    r.day[k] = d;
                }
            } else if (r.method == kIrrigationSchedules) {
                const std::string schedule = ScheduleText(row.Comment());
                if (schedule.size() > static_cast<size_t>(kMaxControlLine))
                    numbers.Fail(": the schedule line is longer than 1199 characters\n");
                ExpandIrrigationSchedules(diag, r, i, schedule, monthDays, numbers.Source());
            }
            previousComment = row.Comment();
        }
    } catch (...) {
        FreeIrrigationTable(table);
        throw;
    }
    return table;
}

irrigation_rule* ReadIrrigationTable(modelobject& owner, int32_t modelVariant,
                                     int32_t& irrigationSwitch, const int32_t* monthDays) {
    if (modelVariant <= 1) return nullptr;
    owner.FindSection("[irrigation]", true);
    owner.ReadValue(owner.controlFile, "%d", &irrigationSwitch, "irrigation switch",
                    owner.lineBufferA);
    if (irrigationSwitch == 0) return nullptr;
    owner.FindSection("[irrigation_table]", true);
    return ReadIrrigationTableBody(owner.diag, owner.controlFile, monthDays,
                                   owner.controlFilePath);
}

void FreeIrrigationTable(irrigation_rule*& table) {
    if (!table) return;
    const int n = table[0].code;
    for (int i = 0; i <= n; ++i) {
        delete[] table[i].month;
        delete[] table[i].day;
        delete[] table[i].amount;
    }
    delete[] table;
    table = nullptr;
}
