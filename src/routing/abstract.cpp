// Abstractions and transfers: the entry, the amount of every modus, the
// link to the receiving inflow and the abstraction file.
#include "routing/abstract.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "routing/routdesc.h"
#include "routing/routelem.h"

namespace {
constexpr size_t kWordChars = 1200;
// Table values at or below this count as missing, and TableRow turns them into 0, so a gap marked
// -9999 takes no water.
constexpr double kMissingAmount = -9998.0;
// Date places in front of the values of an output row.
constexpr size_t kDatePlaces = 4;
constexpr int64_t kDateBytes = 32;

// Works on its own copy of the word. "intern)" becomes "intern", and a word without a parenthesis
// comes back unchanged.
std::string CutAtParenthesis(std::string word) {
    const size_t at = word.find(')');
    if (at != std::string::npos) word.erase(at);
    return word;
}

// Searches for the unit anywhere in the word, in three spellings. ReadEntry leaves the amounts of
// any other unit unconverted, so they count as mm per step.
bool IsCubicMetresPerSecond(const std::string& unit) {
    return unit.find("m^3/s") != std::string::npos || unit.find("m3/s") != std::string::npos ||
           unit.find("m3s") != std::string::npos;
}
}  // namespace

// Has to run before ReadEntry, which already needs the area, the step length and the output
// directory set here. The state gets T + 1 places because tracers count from 1 and place 0 belongs
// to the water.
void AL_class::Init(cDiagStream* stream, tracer_info_table tracers, int32_t count, int32_t target,
                    double targetArea, double targetValue2, double minutes, const char* outputDir) {
    diag = stream;
    tracerTable = tracers;
    T = count;
    targetCode = target;
    A_TG = targetArea;
    v_TG = targetValue2;
    dt = minutes;
    outputDirectory = outputDir ? outputDir : "";
    state.assign(static_cast<size_t>(T) + 1, 0.0);
}

// The result depends on the area and the step length passed in, so an amount in mm holds for just
// that pair. RescaleArea exists because ReadEntry stores such amounts.
double AL_class::M3sToMm(double Q, double A, double minutes) const {
    return Q * kM3sToMmFactor * minutes / A;
}
double AL_class::MmToM3s(double x, double A, double minutes) const {
    return x * A * kMmToM3sFactor / minutes;
}

// Reads strictly forward through the description text, so the order of the reads below is the
// order of the entry. What follows the modus depends on it: a file name, a table with its column,
// flow limits, or nothing for the rule modi that stay internal.
void AL_class::ReadEntry(int32_t entryNumber, routingdescription& text, int32_t startYear,
                         int32_t startMonth, int32_t startDay, int32_t startHour) {
    number = entryNumber;
    // Ends in a throw, so code behind a call to it can rely on the reads having succeeded.
    auto missing = [&](const std::string& what) {
        *diag << "FATAL: abstraction " << number << ": " << what << kEndEntry;
        throw kCodeAbstractionEntry;
    };
    // 1. the modus behind the next "="
    std::string word;
    if (!text.FindKeyword("=") || !text.ReadWordBefore(word, kWordChars, ')'))
        missing("no modus found behind \"=\"");
    // The modus may stand directly before the closing parenthesis. Without the cut, "intern)"
    // would match none of the names compared below.
    word = CutAtParenthesis(word);
    std::string outputName;
    // 2. by the modus
    if (word == "intern") {
        modus = kModusIntern;
    } else if (word == "extern") {
        modus = kModusExtern;
        if (!text.ReadWordBefore(outputName, kWordChars, ')')) missing("no output file name");
    } else if (word == "from_file") {
        modus = kModusFromFile;
        double column = 0;
        if (!text.FindKeyword("input_file") || !text.FindKeyword("=") ||
            !text.ReadWordBefore(inputName, kWordChars, ')'))
            missing("no \"input_file =\" with a table name");
        // The limits of int32_t keep the cast below defined. Whether the column exists can't be
        // told until the table is open, so step 5 tests it there.
        if (!text.ReadValueAfterEquals(
                column, "the column of the input table of abstraction " + std::to_string(number),
                ValueRange::Between(std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max())))
            missing("no column of the input table");
        inputColumn = static_cast<int32_t>(column);
        if (!text.FindKeyword("=") || !text.ReadWordBefore(outputName, kWordChars, ')'))
            missing("no output file name");
    } else if (word == "intern_with_rule") {
        modus = kModusInternRule;
    } else if (word == "extern_with_rule") {
        modus = kModusExternRule;
        if (!text.ReadWordBefore(outputName, kWordChars, ')')) missing("no output file name");
    } else if (word == "intern_with_rule_from_reservoir") {
        modus = kModusReservoirRule;
    } else {
        *diag << "FATAL: the modus \"" << word << "\" is not supported for abstraction " << number
              << kEndEntry;
        throw kCodeAbstractionEntry;
    }
    // 3. names closed by ")"
    inputName = CutAtParenthesis(inputName);
    outputName = CutAtParenthesis(outputName);

    // 4. the residual-flow rule
    if (modus == kModusIntern || modus == kModusExtern) {
        std::string unit;
        const std::string of = " of abstraction " + std::to_string(number);
        // The order in the entry is residual flow, share, maximum, unit. The unit comes last, so
        // both flows are read first and converted afterwards; the share has no unit and stays as
        // read.
        if (!text.ReadDouble(Q_r, "the residual flow" + of, ValueRange::NonNegative()) ||
            !text.ReadDouble(p, "the share" + of, ValueRange::Share()) ||
            !text.ReadDouble(Q_x, "the maximum" + of, ValueRange::NonNegative()) ||
            !text.ReadWordBefore(unit, kWordChars, ')'))
            missing("residual flow, share, maximum and their unit expected behind the modus");
        unit = CutAtParenthesis(unit);
        if (IsCubicMetresPerSecond(unit)) {
            // Converted once, with the area known at set-up. If that area is corrected later,
            // RescaleArea must adjust both values.
            Q_r = M3sToMm(Q_r, ElementArea(), dt);
            Q_x = M3sToMm(Q_x, ElementArea(), dt);
        }
    }

    // 5. the input table on the model start date
    if (modus == kModusFromFile) {
        input = std::make_unique<cTimeSeriesFile>();
        // Requested before OpenTable so that the check is in place when the values are read.
        input->CheckValuesFinite(diag, kCodeAbstractionTable);
        input->OpenTable(inputName.c_str(), kAbstractionTableBytes);
        if (input->GetStatus() == kTableCannotOpen) {
            *diag << "FATAL: error opening " << input->GetOpenFailure() << " for abstraction "
                  << number << kEndEntry;
            throw kCodeAbstractionFile;
        }
        // Columns count from 0, so a table with 5 columns accepts 0 to 4. A negative number passes
        // the reading above and is refused here.
        if (input->GetStatus() == kTableFormatError || inputColumn < 0 ||
            inputColumn >= input->GetColumnCount()) {
            *diag << "FATAL: error analysing or reading " << inputName << " for abstraction "
                  << number << ": no value column " << inputColumn << " (counted from 0)"
                  << kEndEntry;
            throw kCodeAbstractionTable;
        }
        // The loop advances before it looks, so it has to start in front of the first row or that
        // row would be skipped.
        input->SetRow(-1);
        // Ends either on the row whose year, month, day and hour all match the start or with a
        // throw at the end of the table. The table stays on the matching row, which is the one
        // TableRow reads first.
        for (;;) {
            input->NextRow();
            if (input->GetStatus() == kTablePastEnd || input->GetStatus() == kTableFormatError) {
                *diag << "FATAL: starting date " << startDay << "." << startMonth << "."
                      << startYear << ", " << startHour << ". h in " << inputName << " not found."
                      << kEndEntry;
                throw kCodeAbstractionTable;
            }
            int32_t y, m, d, h;
            input->GetRowDate(y, m, d, h);
            // Years written in short form are raised to full years before the comparison; TableRow
            // does the same, and the two must agree.
            if (y < kShortYearLimit) y += kShortYearBase;
            if (y == startYear && m == startMonth && d == startDay && h == startHour) break;
        }
    }

    // 6. the abstraction file
    if (WritesFile()) {
        // WritesFile holds for exactly the modi that read an output name above, so the name is
        // filled in here.
        output.fileName = WithDirectory(outputDirectory, outputName);
        CreateFile();
        // A row holds the four date places, the water and T tracers. With T = 2 that is 4 + 3 = 7
        // places, and 3 * 8 + 32 = 56 bytes where a double has 8 bytes.
        output.Allocate((T + 1) * static_cast<int64_t>(sizeof(double)) + kDateBytes,
                        kDatePlaces + static_cast<size_t>(T) + 1);
    }
}

void AL_class::CreateFile() {
    // The column order must match the row filled in BufferOutputLine: date, water, then tracers 1
    // to T. A tracer without a name still gets its tab, so the columns stay aligned.
    std::string head = "YY\tMM\tDD\tHH\tm^3/s";
    for (int32_t t = 1; t <= T; t++)
        head += std::string("\t") + (tracerTable[t].name ? tracerTable[t].name : "");
    output.CreateWithHeader(diag, "abstraction", number, head, kCodeAbstractionFile);
}

void AL_class::ReadRuleSection(std::FILE* controlFile, const char* controlFilePath) {
    if (modus != kModusInternRule && modus != kModusExternRule && modus != kModusReservoirRule)
        return;
    // The section is found by the abstraction's number: number 3 reads
    // "[abstraction_rule_abstraction_3]".
    const std::string name = "[abstraction_rule_abstraction_" + std::to_string(number) + "]";
    ::ReadRuleSection(controlFile, name, rules, diag, controlFilePath);
    // A flow rule takes what its table gives for the flow at the outlet in
    // every step: days and hours of operation would be read and never
    // applied, so they are refused rather than silently ignored.
    if (modus != kModusReservoirRule && !rules.scheduleLine.empty()) {
        *diag << "FATAL: abstraction " << number << " ("
              << (modus == kModusInternRule ? "intern_with_rule" : "extern_with_rule")
              << "): the line \"" << rules.scheduleLine << "\" of section " << name
              << " sets days or hours of operation, but a flow rule has no schedule: it takes "
                 "what its table gives for the flow at the outlet in every step (WeekDays, "
                 "start_hour and stop_hour serve reservoirs and "
                 "intern_with_rule_from_reservoir)"
              << kEndEntry;
        throw kCodeRuleSectionInvalid;
    }
    WarnHoursWithoutWeekDays(rules, name, diag);
}

void AL_class::LinkInflow(int32_t targetIndex, int32_t channelCode, double A, double v,
                          double area) {
    // Until this is called the index stays at -1, which CapForReceiver takes as having no
    // receiver, so caps have no effect on an unlinked abstraction.
    linkTargetIndex = targetIndex;
    linkChannelCode = channelCode;
    linkA = A;
    linkV = v;
    linkArea = area;
}

void AL_class::RescaleArea(double newTargetArea) {
    // amounts in mm over the old area carry the same water over the new one
    const double factor = A_TG / newTargetArea;
    // From 10 to 20 area units the factor is 0.5, and a residual flow of 2 mm becomes 1 mm. The
    // share needs no change, and rule and table amounts are converted in each step with the area
    // then valid.
    Q_r *= factor;
    Q_x *= factor;
    A_TG = newTargetArea;
}

// May be called once per real step: it moves the table on after reading, so a second call for the
// same step would meet the next row and end the run with the date error. The table therefore needs
// a row for each step, without gaps.
double AL_class::TableRow(int32_t y, int32_t m, int32_t d, int32_t h) {
    // In the warm-up passes the start row is read again and again; a real
    // step must find its own date in the row.
    if (m > 0) {
        int32_t ry, rm, rd, rh;
        input->GetRowDate(ry, rm, rd, rh);
        if (ry < kShortYearLimit) ry += kShortYearBase;
        if (input->GetStatus() == kTablePastEnd || ry != y || rm != m || rd != d || rh != h) {
            *diag << "FATAL: error comparing dates in " << inputName << ":\n     read: " << ry
                  << "." << rm << "." << rd << ", " << rh << ". h,\nshould be: " << y << "." << m
                  << "." << d << ", " << h << ". h.\n"
                  << kEndEntry;
            throw kCodeAbstractionDate;
        }
    }
    double v = input->GetColumnValue(inputColumn);
    if (v <= kMissingAmount) v = 0;
    // Advances after the value has been taken. With m at 0 or below the row stays, which keeps the
    // start row in place for the first real step.
    if (m > 0) input->NextRow();
    return v;
}

// The abstractions of one outlet share sum, so their order decides who gets water when it is
// short. The amount left is floored at 0, which also keeps the bounds of the clamp below in order
// when sum already exceeds Av.
double AL_class::Abstract(const routingflows& flows, double& sum, double Av, int32_t y, int32_t m,
                          int32_t d, int32_t h) {
    // 1. the date
    date[0] = y, date[1] = m, date[2] = d, date[3] = h;
    // 2. by modus
    const double left = std::max(0.0, Av - sum);
    double A = 0;
    switch (modus) {
        case kModusIntern:
        case kModusExtern: {
            // The share applies to the whole flow above Q_r, not to what earlier abstractions
            // left. With Av = 10, Q_r = 3, p = 0.5 and Q_x = 4, a sum of 2 gives x = 8 and B =
            // 3.5, which is taken. A sum of 5 gives x = 5; taking 3.5 would leave 1.5, below Q_r,
            // so B drops to 2. If x is already below Q_r, B turns negative and the amount is 0.
            const double x = Av - sum;
            double B = x >= Q_r ? (Av - Q_r) * p : 0.0;
            if (x - B < Q_r) B = x - Q_r;
            A = std::min(Q_x, std::max(0.0, B));
            break;
        }
        case kModusFromFile:
            // The table gives m³/s. A value larger than what is left is cut by the clamp below,
            // and a negative one is raised to 0.
            A = M3sToMm(TableRow(y, m, d, h), ElementArea(), dt);
            break;
        case kModusInternRule:
        case kModusExternRule:
            // The rule is looked up with the full flow Av, not with the remainder, so earlier
            // abstractions don't shift the row; they limit the result through the clamp.
            A = RuleTableValue(flows, y, m, d, h, MmToM3s(Av, ElementArea(), dt));
            break;
        // kModusReservoirRule ends here with 0, because its amount comes from EvaluateRules during
        // the reservoir's sub-steps.
        default:
            A = 0;
    }
    // never more than is left, never water added
    A = std::clamp(A, 0.0, left);
    // 3.
    sum += A;
    return A;
}

double AL_class::ReceivingFlow(const routingflows& flows) const {
    // The receiving description is routed before this one (the set-up
    // refuses a cap otherwise): the flow at its outlet without transfers.
    const size_t index = static_cast<size_t>(linkTargetIndex);
    // An unlinked index of -1 becomes a huge size_t, fails this test and gives a flow of 0.
    return index < flows.untransferred.size() ? flows.untransferred[index] : 0.0;
}

bool AL_class::HasTargetCap() const {
    // Rule columns count from 1, so entry 0 is passed over; an empty list gives false.
    for (size_t k = 1; k < rules.targetCap.size(); k++)
        if (rules.targetCap[k] > 0) return true;
    return false;
}

double AL_class::CapForReceiver(const routingflows& flows, int32_t k, double Q) const {
    // a cap not above 0 is no cap
    if (linkTargetIndex <= 0 || !(rules.targetCap[k] > 0)) return Q;
    const double y = ReceivingFlow(flows);
    // With a cap of 10 and 7 already flowing at the receiver, a request for 5 is cut to 3. If the
    // receiver already carries 12, nothing is transferred.
    return Q + y > rules.targetCap[k] ? std::max(0.0, rules.targetCap[k] - y) : Q;
}

double AL_class::RuleTableValue(const routingflows& flows, int32_t y, int32_t m, int32_t d,
                                int32_t h, double q) {
    date[0] = y, date[1] = m, date[2] = d, date[3] = h;
    const rulecolumn c = RuleColumn(rules, RuleDayOfYear(m, d));
    // Unless rules.flow is set, a flow above the key of row rules.r takes that row's value
    // directly instead of going through the lookup.
    double Q = !rules.flow && q > rules.key[rules.r] ? rules.values[c.k][rules.r]
                                                     : RuleTableLookup(rules, c, q);
    // The cap is applied while the amount is still in m³/s; the conversion to mm has to come after
    // it.
    Q = CapForReceiver(flows, c.k, Q);
    return M3sToMm(Q, ElementArea(), dt);
}

// Returns m³/s where RuleTableValue returns mm, and doesn't limit the amount to the water in the
// reservoir, so the caller has to see to that.
double AL_class::EvaluateRules(const routingflows& flows, int32_t y, int32_t m, int32_t d,
                               int32_t h, double V, double from, double to) {
    date[0] = y, date[1] = m, date[2] = d, date[3] = h;
    const rulecolumn c = RuleColumn(rules, RuleDayOfYear(m, d));
    // Without a real date there are no hours of operation to evaluate, so steps with m below 1
    // take nothing.
    if (m < 1) return 0;
    // The hours are worked out again only when the rule column or the date differs from those
    // held, so the sub-steps of one step reuse them.
    if (!hours.Holds(c.k, y, m, d, h)) hours.ForStep(rules, c.k, y, m, d, h, dt, stepShift);
    const double share = hours.Share(from, to);
    if (!(share > 0)) return 0;
    double Q = !rules.flow && V > rules.key[rules.r] ? rules.values[c.k][rules.r]
                                                     : RuleTableLookup(rules, c, V);
    // The share comes before the cap. With share 0.5, Q = 8, a cap of 6 and 3 at the receiver, the
    // request is 4 and is cut to 3; capping first would give 1.5.
    return std::max(0.0, CapForReceiver(flows, c.k, share * Q));
}

void AL_class::BufferOutputLine(int64_t y, int64_t m, int64_t d, int64_t h, const double* Z) {
    if (!WritesFile()) return;
    // NextRow is handed the flush so that buffered rows can be written out when it needs the room.
    std::vector<double>& row = output.NextRow([&] { FlushOutput(1); });
    row[0] = static_cast<double>(y);
    row[1] = static_cast<double>(m);
    row[2] = static_cast<double>(d);
    row[3] = static_cast<double>(h);
    // Z must hold T + 1 values, the water in place 0 and the tracers behind it.
    for (int32_t t = 0; t <= T; t++) row[kDatePlaces + static_cast<size_t>(t)] = Z[t];
    output.valueCount = T + 1;
}

void AL_class::FlushOutput(int32_t flag) {
    // With nothing buffered it returns before the file is opened, so repeated calls do no harm.
    if (!WritesFile() || flag <= 0 || output.count == 0) return;
    if (!output.Append(diag)) {
        *diag << "FATAL: error opening abstraction file " << output.fileName
              << output.OpenFailureReason() << kEndEntry;
        throw kCodeOutputAppend;
    }
}
