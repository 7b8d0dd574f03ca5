#pragma once
// The operation-rule tables of reservoirs ("[abstraction_rule_reservoir_%d]")
// and of abstractions ("[abstraction_rule_abstraction_%d]"): a table of rows
// (key, one value per column) with one column per day of the year, and per
// column a cap, the weekdays and the hours of operation.  Both owners read
// the same section layout and evaluate it with the same calendar and lookup,
// collected here.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class cDiagStream;

// Codes of the rule sections.
constexpr int32_t kCodeRuleSectionMissing = 34;
constexpr int32_t kCodeRuleSectionInvalid = 17;

// A per-column setting that was not given.
constexpr int32_t kRuleUnset = -1;

struct ruletable {
    int32_t r = 0;                             // rows
    int32_t m = 0;                             // columns
    std::vector<int32_t> day;                  // 1..m, rising
    std::vector<double> key;                   // 1..r
    std::vector<std::vector<double>> values;   // [column 1..m][row 1..r]
    std::vector<std::vector<double>> slopes;   // [column][row], place r is 0
    std::vector<double> targetCap;             // 1..m, -1 none
    std::vector<int64_t> weekDays;             // 1..m, digits 1 Monday .. 7 Sunday, -1 every day
    std::vector<int32_t> startHour, stopHour;  // 1..m, -1 not given
    bool flow = false;  // key is the outflow (abstraction), values the volume (flow)
    // The first WeekDays, start_hour or stop_hour line that restricts the
    // operation (a value other than -1), as written; empty when none does.
    std::string scheduleLine;
};

// The column of a date and its weight: a quantity q of the table is read as
// f x q[k] + (1 - f) x q[k-1], or q[1] alone when k is 1.
struct rulecolumn {
    int32_t k = 1;
    double f = 1;
};

// Positions the file behind the line whose first word is name; throws 34,
// or 17 when a second section of that name follows.  controlFilePath, when
// given, is the path of the open control file: the messages name the file
// as the user wrote it and the line.
void FindRuleSection(std::FILE* file, const std::string& name, cDiagStream* diag,
                     const char* controlFilePath = nullptr);
// Finds and reads the section into table; throws 34 or 17.  Every setting
// line after the table holds one of the keys TargetCap, WeekDays,
// start_hour, stop_hour and TableIndex, as written, before its "=".
void ReadRuleSection(std::FILE* file, const std::string& name, ruletable& table, cDiagStream* diag,
                     const char* controlFilePath = nullptr);
// Warns of every column that gives hours of operation but no weekdays: its
// rule operates in every hour of every day.
void WarnHoursWithoutWeekDays(const ruletable& table, const std::string& name,
                              cDiagStream* diag);

// Day of the year without a leap day: 29 February and 1 March are both 60.
int32_t RuleDayOfYear(int32_t month, int32_t day);
// Column and weight for day of the year D; the weight stays within [0, 1].
rulecolumn RuleColumn(const ruletable& table, int32_t D);
// Weekday 1 Monday .. 7 Sunday of the hour before the given one (hour 0
// belongs to the day before), from the Gregorian calendar.
int32_t RuleWeekDay(int32_t year, int32_t month, int32_t day, int32_t hour);
// Whether column k lets the rules operate in the hour dated y.m.d h, the
// hour that ends at h o'clock (never in the warm-up passes, month below 1).
// The hours of operation run from start_hour to stop_hour; a start_hour
// after the stop_hour runs across midnight (22 to 6: the hours 22, 23 and
// 0 to 6).  Each hour is tested on its own weekday, that of the day it
// begins on.
bool RuleOperates(const ruletable& table, int32_t k, int32_t year, int32_t month, int32_t day,
                  int32_t hour);
// The hours of one step in which column k of a table lets the rules
// operate.  A step stamped y.m.d h of stepMinutes ends shiftHours after its
// stamp (the model's min_to_int_end / 60: 0 when the stamp is the step's
// end, the step's length when it is its start) and covers the hours before
// that end; each hour operates as a step of one hour dated by its end would
// (RuleOperates), hour 24 being hour 0 of the next day.  A daily step thus
// stands for its whole day: the hours 0 to 23 operate in all of it, the
// hours 8 to 17 in ten of its 24 hours.
class ruleschedule {
public:
    void ForStep(const ruletable& table, int32_t k, int32_t year, int32_t month, int32_t day,
                 int32_t hour, double stepMinutes, double shiftHours);
    // Share (0..1) of the time from `from` to `to` seconds after the step's
    // start in which the rules operate.
    double Share(double from, double to) const;
    // Whether the schedule was made for this column and step.
    bool Holds(int32_t k, int32_t year, int32_t month, int32_t day, int32_t hour) const {
        return k == column && year == date[0] && month == date[1] && day == date[2] &&
               hour == date[3];
    }

private:
    int32_t column = 0;
    int32_t date[4] = {0, 0, 0, 0};
    double startInFirstHour = 0;  // hours from the start of the first hour to the step's
    bool always = false;          // no weekday setting: every hour operates
    std::vector<char> operates;   // per hour the step touches, from its first
};

// Blended table quantity q at row j.
double RuleBlend(const std::vector<std::vector<double>>& q, const rulecolumn& c, int32_t j);
// The table's amount for x below the top of a key-indexed table, or for a
// flow-indexed table: the segment below x, extended along its slope; 0 below
// the first row.
double RuleTableLookup(const ruletable& table, const rulecolumn& c, double x);
