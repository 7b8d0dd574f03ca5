// Reservoirs: the SP entry, the balance file, the rules' outflow in
// sub-steps and the balance of one step.
#include "routing/reservoir.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/ctlwords.h"
#include "frame/strops.h"
#include "frame/outfile.h"
#include "frame/outputpaths.h"
#include "frame/modobj.h"
#include "routing/abstract.h"
#include "routing/routdesc.h"
#include "routing/routelem.h"

namespace {
constexpr size_t kWordChars = 1200;
// The keys of a reservoir's entry, as written.
constexpr int32_t kEntryConcentrations = 9;
const std::vector<KnownKey> kEntryKeys = {
    {"file"}, {"V0"}, {"C0", kEntryConcentrations}, {"dTmin"}};
// Characters that separate the words of an entry as blanks do.
constexpr const char* kEntrySeparators = "(,;";
// A key this many letters from an entry key's (or only in another case) is
// named as that key misspelt: closer than elsewhere, since the entry's keys
// are as short as "V0" and "C0".
constexpr size_t kCloseEntryKey = 2;
constexpr double kSecondsPerMinute = 60;
constexpr double kMinutesPerDay = 1440;
constexpr double kMeanLifePerHalfLife = 1.442695041111;
constexpr double kLitresPerCubicMetre = 1000;
constexpr double kMillimetresPerMetre = 1000;
// Tops of one lake may differ by this much, m.
constexpr double kLakeTopTolerance = 0.01;
// Below this a groundwater flux counts as none, m/s.
constexpr double kNoGroundwaterFlux = 1e-10;
// A lake this far above the top of its rule table passes at least its inflow, m.
constexpr double kLakeSpillHeight = 0.5;
// Places of a balance row: date, W, A, V, nine terms of three values, tracers.
constexpr size_t kDatePlaces = 4;
constexpr int32_t kBalanceValues = 30;
constexpr int32_t kRowPlacesBesidesTracers = 35;
// Largest start volume (m³): ten times the Caspian Sea; no reservoir or lake
// holds more.
constexpr double kMaxReservoirVolume = 1e15;
// Most sub-steps in one routing step: more than any run could compute (a
// daily step with sub-steps of 0.1 s has 864000).
constexpr double kMaxReservoirSubSteps = 1e6;
// A remainder of the step below this share of it is rounding, not a
// sub-step of its own.
constexpr double kSubStepRounding = 1e-9;
const char* const kHeader =
    "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\tQout[m3s]"
    "\tIrrig[m3]\tIrrig[mm]\tIrrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\tETR[mm]\tETR[m3s]"
    "\tPREC[m3]\tPREC[mm]\tPREC[m3s]\tdV[m3]\tdV[mm]\tdV[m3s]\tAbstr[m3]\tAbstr[mm]\tAbstr[m3s]"
    "\tErr[m3]\tErr[mm]\tErr[m3s]";
// Column order of the terms in a balance row.
constexpr balanceterm kRowOrder[] = {kQin, kQout, kIrrig, kQgw, kEtr, kPrec, kDV, kAbstr, kErr};
}  // namespace

void SP_class::Init(cDiagStream* stream, tracer_info_table tracers, int32_t count, int32_t target,
                    int32_t index, int32_t lakeFlag, double minutes, const char* outputDir) {
    diag = stream;
    tracerTable = tracers;
    T = count;
    targetCode = target;
    targetIndex = index;
    lake = lakeFlag;
    dt = minutes;
    outputDirectory = outputDir ? outputDir : "";
    S.assign(static_cast<size_t>(T) + 1, 0.0);
    previous = S;
}

double SP_class::MixConcentration(double c1, double c2, double x1, double x2) {
    const double w = std::fabs(x1) + std::fabs(x2);
    return w > 0 ? (c1 * std::fabs(x1) + c2 * std::fabs(x2)) / w : 0.0;
}

double SP_class::LevelFromVolume(double V) const {
    return lake != 0 && table.Rows() > 0 ? LakeLevelFromVolume(table, V) : 0.0;
}

double SP_class::FullVolume() const { return table.Rows() > 0 ? table.volume[0] : 0.0; }

double SP_class::VolumeFromLevel(double h) const {
    return lake != 0 && table.Rows() > 0 ? LakeVolumeFromLevel(table, h) : 0.0;
}

// Calls visit(row, column) for every lake cell in the box, row by row.
template <class Visit>
void ForEachLakeCell(const lakegrids& g, const int32_t box[4], int32_t number, Visit visit) {
    for (int32_t r = box[1]; r <= box[3]; r++)
        for (int32_t c = box[0]; c <= box[2]; c++)
            if (g.codes[r][c] == number) visit(r, c);
}

void SP_class::InitLake() {
    if (lake == 0) return;
    lakegrids& g = cells;
    // 1. the box of the lake's cells, and their checks
    box[0] = g.columns + 1, box[1] = g.rows + 1, box[2] = 0, box[3] = 0;
    bool first = true;
    double top = 0;
    std::vector<double> elevations;
    const int32_t targetIndex =
        targetCode >= 0 && targetCode <= g.largestCode ? g.indexOfCode[targetCode] : 0;
    for (int32_t r = 1; r <= g.rows; r++) {
        const int32_t c0 = g.validColumns ? g.validColumns[r].first : 1;
        const int32_t c1 = g.validColumns ? g.validColumns[r].last : g.columns;
        for (int32_t c = c0; c <= c1; c++) {
            if (g.zones[r][c] == g.nodata || g.codes[r][c] != number) continue;
            const double cellTop = g.maxPonding[r][c] / kMillimetresPerMetre + g.elevation[r][c];
            if (first) {
                top = cellTop;
                first = false;
            } else if (std::fabs(cellTop - top) > kLakeTopTolerance) {
                *diag
                    << "FATAL: \n============== ERROR ====================\n"
                    << "Error in initialization for lake " << number << "."
                    << "All Cells for a lake must have the same Altitude value for DEM + MAXPOND\n"
                    << "Value at row " << r << ", col " << c << " is " << cellTop << "\n"
                    << "but first value of dhm for this lake was " << top << "\n"
                    << "\n\n=======================================\n"
                    << kEndEntry;
                throw kCodeLakeTop;
            }
            const int64_t code = static_cast<int64_t>(std::lround(g.zones[r][c]));
            const int32_t index = code >= 0 && code <= g.largestCode ? g.indexOfCode[code] : 0;
            if (index != targetIndex) {
                *diag << "FATAL:  error in routing description or LAKE grid:\n"
                      << " Lake " << number << " must be located completely within subbasin "
                      << targetCode << "." << kEndEntry;
                throw kCodeLakeSubbasin;
            }
            box[0] = std::min(box[0], c), box[1] = std::min(box[1], r);
            box[2] = std::max(box[2], c), box[3] = std::max(box[3], r);
            elevations.push_back(g.elevation[r][c]);
            top = std::max(top, cellTop);
        }
    }
    // 2. the table; a lake without cells or without any depth has none, and
    // the range from its lowest cell to the top sets the table's row count
    if (!elevations.empty()) {
        const double lowest = *std::min_element(elevations.begin(), elevations.end());
        CheckValue(diag,
                   {"the cells of lake " + std::to_string(number) + " (DEM + MAXPOND)",
                    kCodeLakeTableFlat},
                   "the depth from the lowest cell to the common top", top - lowest,
                   ValueRange::Finite().UpTo(kMaxLakeDepth));
    }
    table = BuildLevelVolumeTable(elevations, top, g.cellSize * g.cellSize);
    // the pond overflow of the lake's cells leaves at its outlet
    if (g.overflow)
        ForEachLakeCell(g, box, number, [&](int32_t r, int32_t c) { g.overflow[r][c] = 0; });
    if (elevations.empty() || table.Rows() < 2 || !(table.volume[0] > 0)) {
        *diag << "FATAL: lake " << number << ": "
              << (elevations.empty() ? "no cell of \"lake_codes\" carries its number"
                                     : "its cells hold no water below their common top, so its "
                                       "waterlevel-volume table is flat")
              << kEndEntry;
        throw kCodeLakeTableFlat;
    }
    char name[32];
    std::snprintf(name, sizeof name, "W_V_Table_%02d.dat", number);
    // the table's file is made once every file of the run is checked
    PlanOutputFile(name, "[routing_model] waterlevel-volume table of lake " +
                             std::to_string(number));
    WriteWhenChecked([diag = diag, fileName = std::string(name), number = number, table = table] {
        cOutputFile file;
        if (!file.Open(fileName, "w")) {
            *diag << "FATAL: error opening " << fileName
                  << " for writing the waterlevel-volume-relation to disk" << file.ReasonText()
                  << kEndEntry;
            throw kCodeLakeTableFile;
        }
        WriteLevelVolumeTable(table, number, file);
        file.CloseOrFail(diag);
    });
}

void SP_class::LakeStateFromCells(std::vector<double>& out) const {
    if (lake == 0) return;
    const double cellArea = cells.cellSize * cells.cellSize;
    for (double& v : out) v = 0;
    ForEachLakeCell(cells, box, number, [&](int32_t r, int32_t c) {
        if (!(cells.ponding[r][c] > 0)) return;
        const double v = cells.ponding[r][c] / kMillimetresPerMetre * cellArea;
        out[0] += v;
        for (int32_t t = 1; t <= T; t++) out[t] += v * cells.tracers[t][r][c][0];
    });
    for (int32_t t = 1; t <= T; t++) out[t] = out[0] > 0 ? out[t] / out[0] : 0.0;
}

double SP_class::TakeOverflow() {
    if (lake == 0 || !cells.overflow) return 0.0;
    const double cellArea = cells.cellSize * cells.cellSize;
    double volume = 0;
    ForEachLakeCell(cells, box, number, [&](int32_t r, int32_t c) {
        volume += cells.overflow[r][c] / kMillimetresPerMetre * cellArea;
        cells.overflow[r][c] = 0;
    });
    return volume;
}

double SP_class::VolumeForAbstractions() const {
    if (lake == 0) return S[0];
    std::vector<double> held(S.size(), 0.0);
    LakeStateFromCells(held);
    return std::min(S[0], held[0]);
}

void SP_class::LakeLevelToCells(double V) {
    if (lake == 0) return;
    const double h = LevelFromVolume(V);
    ForEachLakeCell(cells, box, number, [&](int32_t r, int32_t c) {
        const bool wet = h > cells.elevation[r][c];
        cells.ponding[r][c] = wet ? (h - cells.elevation[r][c]) * kMillimetresPerMetre : 0.0;
        for (int32_t t = 1; t <= T; t++) cells.tracers[t][r][c][0] = wet ? S[t] : 0.0;
    });
}

void SP_class::LakeStateFromLevel() {
    if (lake == 0) return;
    for (double& v : S) v = 0;
    for (int32_t r = box[1]; r <= box[3]; r++)
        for (int32_t c = box[0]; c <= box[2]; c++) {
            if (cells.codes[r][c] != number || !(cells.ponding[r][c] > 0)) continue;
            S[0] =
                VolumeFromLevel(cells.ponding[r][c] / kMillimetresPerMetre + cells.elevation[r][c]);
            for (int32_t t = 1; t <= T; t++) S[t] = cells.tracers[t][r][c][0];
            return;
        }
}

void SP_class::RefuseEntry(const routingdescription& text, const std::string& what) const {
    *diag << "FATAL: error in " << text.SourceAt(text.Position()).where << ", reservoir "
          << number << ": " << what << kEndEntry;
    throw kCodeControlFile;
}

void SP_class::ReadEntry(int32_t entryNumber, routingdescription& text) {
    // 1. the number
    number = entryNumber;
    auto fail = [&](const std::string& what) {
        *diag << "FATAL: for reservoir " << number << ": " << what << kEndEntry;
        throw kCodeReservoirEntry;
    };
    // 1b. the entry's words up to its ")": "(", "," and ";" separate them as
    //     blanks do, so that "file = res.txt," names res.txt (a comma
    //     before a digit excepted: "1,5" is refused as no number).  Its keys are
    //     file, V0, C0 and dTmin as written: a misspelt one ("dtmin") would
    //     leave its default; free text after the last pair is comment.
    const size_t entryEnd = text.Text().find(')', text.Position());
    std::string entry = text.Text().substr(
        text.Position(),
        entryEnd == std::string::npos ? std::string::npos : entryEnd - text.Position());
    for (size_t at = 0; at < entry.size(); ++at) {
        // a comma before a digit is a decimal comma, refused with its number
        const bool decimalComma = entry[at] == ',' && at + 1 < entry.size() &&
                                  std::isdigit(static_cast<unsigned char>(entry[at + 1]));
        if (std::strchr(kEntrySeparators, entry[at]) && !decimalComma) entry[at] = ' ';
    }
    const std::vector<std::string> words = LineWords(entry);
    const KeyedWords keyed = KeyPairsOf(words, 0, kEntryKeys, kCloseEntryKey);
    const std::vector<std::string> keys = KeyNames(kEntryKeys);
    for (const KeyPair& pair : keyed.pairs) {
        if (std::find(keys.begin(), keys.end(), pair.key) != keys.end()) continue;
        RefuseEntry(text, "\"" + pair.key + "\" is no key (did you mean " +
                              CloseName(pair.key, keys, kCloseEntryKey) +
                              "?); a reservoir is written with the keys file, V0, C0 and dTmin, "
                              "as written here");
    }
    const ValueSource source = text.SourceAt(text.Position());
    const std::string ofReservoir = " of reservoir " + std::to_string(number);
    // 2. the balance file: one word, a name with a blank cannot be given
    const KeyPair* file = keyed.Find("file");
    if (!file || file->values.empty() || file->values[0].size() > kWordChars)
        fail("no \"file =\" found!");
    const std::string& name = file->values[0];
    if (file->after == keyed.commentWord && file->after < words.size() &&
        ReadsAsNameWithBlank(name, words[file->after]))
        RefuseEntry(text, "the balance file \"" + name + "\" is followed by \"" +
                              words[file->after] +
                              "\"; a file name is one word (a name holding a blank cannot be "
                              "given)");
    output.fileName = WithDirectory(outputDirectory, name);
    // 3. the start volume
    const KeyPair* v0 = keyed.Find("V0");
    if (!v0) fail("no \"V0 =\" found!");
    if (v0->values.empty() || !BeginsLikeNumber(v0->values[0]))
        fail("no number behind \"V0 =\"");
    S[0] = CheckedNumberOfWord(diag, source, "V0" + ofReservoir, v0->values[0],
                               ValueRange::NonNegative().UpTo(kMaxReservoirVolume));
    // 4. nine start concentrations, the first T used
    const KeyPair* c0 = keyed.Find("C0");
    if (!c0) fail("no \"C0 =\" found!");
    if (c0->values.empty()) fail("no number behind \"C0 =\"");
    for (int32_t t = 1; t <= kEntryConcentrations; t++) {
        const size_t at = static_cast<size_t>(t - 1);
        if (at >= c0->values.size() || !BeginsLikeNumber(c0->values[at]))
            fail("\"C0 =\" needs nine concentrations");
        const double c =
            CheckedNumberOfWord(diag, source, "C0 " + std::to_string(t) + ofReservoir,
                                c0->values[at], ValueRange::NonNegative());
        if (t <= T) S[t] = c;
    }
    // 5. the sub-step: at least one in a routing step
    dTmin = kDefaultSubStepSeconds;
    if (const KeyPair* step = keyed.Find("dTmin")) {
        if (step->values.empty() || !BeginsLikeNumber(step->values[0]))
            fail("no number behind \"dTmin =\"");
        dTmin = CheckedNumberOfWord(diag, source, "dTmin" + ofReservoir, step->values[0],
                                    ValueRange::Finite());
    }
    const double s = kSecondsPerMinute * dt;
    if (!(dTmin > 0) || dTmin > s)
        fail("dTmin must be above 0 and not above the time step of " + std::to_string(s) +
             " s (dTmin = " + std::to_string(dTmin) + ")");
    // every routing step runs s / dTmin sub-steps
    if (s / dTmin > kMaxReservoirSubSteps)
        fail("the time step of " + ValueText(s) + " s needs more than " +
             ValueText(kMaxReservoirSubSteps) + " sub-steps of dTmin = " + ValueText(dTmin) +
             " s");
    // 6. the row buffer
    output.Allocate((T + kRowPlacesBesidesTracers) * static_cast<int64_t>(sizeof(double)),
                    static_cast<size_t>(T + kRowPlacesBesidesTracers));
    previous = S;
    // the description goes on behind the entry
    while (text.Position() < std::min(entryEnd, text.Text().size())) text.Skip();
}

void SP_class::WriteHeader() {
    std::string head = kHeader;
    for (int32_t t = 1; t <= T; t++)
        head += std::string("\t") + (tracerTable[t].name ? tracerTable[t].name : "");
    output.CreateWithHeader(diag, "reservoir", number, head, kCodeReservoirFile);
}

void SP_class::ReadRuleSection(std::FILE* controlFile, const char* controlFilePath) {
    const std::string name = "[abstraction_rule_reservoir_" + std::to_string(number) + "]";
    ::ReadRuleSection(controlFile, name, rules, diag, controlFilePath);
    WarnHoursWithoutWeekDays(rules, name, diag);
}

double SP_class::EvaluateRules(const routingflows& flows, std::vector<AL_class>& abstractions,
                               int32_t y, int32_t m, int32_t d, int32_t h, double Q_in) {
    // 1.-3. the date, its day of the year and rule column
    date[0] = y, date[1] = m, date[2] = d, date[3] = h;
    const rulecolumn c = RuleColumn(rules, RuleDayOfYear(m, d));
    const int32_t k = c.k, r = rules.r;
    // 4. sub-steps of dTmin; what remains of the step beyond the last whole
    //    one is a shorter last sub-step, so that the sub-steps take all of
    //    the step's inflow
    const double s = kSecondsPerMinute * dt;
    const int32_t whole = static_cast<int32_t>(s / dTmin);
    const double rest = s - whole * dTmin;
    const int32_t N = whole + (rest > kSubStepRounding * s ? 1 : 0);
    // 5. operation by weekday and hour, sub-step by sub-step
    ruleschedule hours;
    hours.ForStep(rules, k, y, m, d, h, dt, stepShift);
    // 6. the sub-steps, each releasing at most what it holds
    double V = S[0];
    double released = 0;
    std::vector<double> taken(abstractions.size(), 0.0);
    for (int32_t i = 1; i <= N; i++) {
        const double from = (i - 1) * dTmin;
        const double length = i <= whole ? dTmin : rest;
        const double to = from + length;
        const double w = V + Q_in * length;
        double Q = 0;
        if (!rules.flow && lake == 0) {
            Q = ReservoirRelease(c, hours.Share(from, to), w, length);
        } else if (!rules.flow && w > rules.key[r]) {
            // a lake extends the table's last segment, and once it stands
            // well above the level of the table's top it passes at least
            // its inflow
            Q = RuleBlend(rules.values, c, r) +
                RuleBlend(rules.slopes, c, r - 1) * (w - rules.key[r]);
            if (LevelFromVolume(w) > LevelFromVolume(rules.key[r]) + kLakeSpillHeight &&
                Q_in > Q)
                Q = Q_in;
            if (rules.targetCap[k] > 0) Q = std::min(Q, rules.targetCap[k]);
        } else {
            const double share = hours.Share(from, to);
            if (share > 0) Q = share * RuleTableLookup(rules, c, w);
            if (rules.targetCap[k] > 0) Q = std::min(Q, rules.targetCap[k]);
        }
        Q = std::max(Q, 0.0);
        V = w - Q * length;
        if (V < 0) {
            Q += V / length;
            V = 0;
        }
        released += Q * length;
        for (size_t a = 1; a < abstractions.size(); a++) {
            AL_class& al = abstractions[a];
            if (al.modus != kModusReservoirRule) continue;
            double A = al.EvaluateRules(flows, y, m, d, h, V, from, to) * length;
            A = std::min(A, V);
            V -= A;
            taken[a] += A;
        }
    }
    // 7. the abstractions' flows of the step
    for (size_t a = 1; a < abstractions.size(); a++)
        if (abstractions[a].modus == kModusReservoirRule) abstractions[a].state[0] = taken[a] / s;
    return N > 0 ? released / s : 0.0;
}

double SP_class::ReservoirRelease(const rulecolumn& c, double share, double w,
                                  double length) const {
    const int32_t k = c.k, r = rules.r;
    const double top = rules.key[r];
    // 1. the rule's release at the volume the reservoir would hold with the
    //    sub-step's inflow, read no higher than the table's top, where the
    //    last row holds
    double Q = 0;
    if (share > 0)
        Q = share * (w > top ? RuleBlend(rules.values, c, r) : RuleTableLookup(rules, c, w));
    if (rules.targetCap[k] > 0) Q = std::min(Q, rules.targetCap[k]);
    Q = std::max(Q, 0.0);
    // 2. the reservoir fills at its inflow less that release; what would
    //    then stand above the top spills over in the same sub-step, whatever
    //    the cap (a full reservoir passes its inflow, or releases more
    //    where the rule asks more at the top)
    const double above = w - Q * length - top;
    if (above > 0) Q += above / length;
    return Q;
}

void SP_class::ReportIrrigationDeficit() const {
    if (!irrigationShortSteps.Any()) return;
    *diag << "WARNING: reservoir " << number << ": irrigation asked for "
          << irrigationShortSteps.Figure() << " m3 more than the reservoir held, "
          << irrigationShortSteps.When() << "; the irrigated fields gave that water back"
          << kEndEntry;
}

void SP_class::Balance(const routingflows& flows, std::vector<AL_class>& abstractions, double Z0,
                       double V_irr, double V_abs, int32_t y, int32_t m, int32_t d, int32_t h) {
    const double s = kSecondsPerMinute * dt;
    // 1. the terms of the step
    for (balancevalue& term : terms) term = balancevalue{};
    area = 0;
    terms[kQin].m3 = Z0 * s;
    terms[kQin].m3s = terms[kQin].m3 / s;
    previous = S;
    // 2. a lake takes its volume from its cells, where the other model
    // parts have acted on it since the last step; what the soil model ran
    // over their largest ponding (the rain on a full lake) is no longer on
    // them and leaves at the outlet
    const double overflow = TakeOverflow();
    if (lake != 0) {
        const double cellArea = cells.cellSize * cells.cellSize;
        ForEachLakeCell(cells, box, number, [&](int32_t r, int32_t c) {
            if (!(cells.ponding[r][c] > 0)) return;
            terms[kEtr].m3 += cells.transpiration[r][c] * cellArea / kMillimetresPerMetre;
            if (cells.qDownExt && cells.baseflow) {
                const double q = cells.qDownExt[r][c];
                if (std::fabs(q) > kNoGroundwaterFlux)
                    terms[kQgw].m3 += q * cellArea * s;
                else
                    terms[kQgw].m3 -= cells.baseflow[r][c] / kMillimetresPerMetre * cellArea;
            }
            terms[kPrec].m3 += cells.precipitation[r][c] * cellArea / kMillimetresPerMetre;
        });
        std::vector<double> held(S.size(), 0.0);
        LakeStateFromCells(held);
        LakeLevelToCells(held[0]);
        int32_t wet = 0;
        ForEachLakeCell(cells, box, number, [&](int32_t r, int32_t c) {
            if (cells.ponding[r][c] > 0) wet++;
        });
        area = cellArea * wet;
        S = held;
    }
    // 3. irrigation gets at most what is stored, then the abstractions
    const double irrigation = std::clamp(V_irr, 0.0, std::max(0.0, S[0]));
    if (irrigation < V_irr) {
        irrigationDeficit += V_irr - irrigation;
        irrigationShortSteps.Add(V_irr - irrigation, y, m, d, h);
    }
    terms[kIrrig].m3 = irrigation;
    S[0] -= irrigation;
    S[0] = std::max(0.0, S[0] - V_abs);
    // 4. the date
    date[0] = y, date[1] = m, date[2] = d, date[3] = h;
    // 5. decay and mixing with the inflow (not in the warm-up)
    const bool real = y > 0;
    double V_in = 0;
    if (real) {
        for (int32_t t = 1; t <= T; t++) {
            const tracer_info& tracer = tracerTable[t];
            if (tracer.radioactive != 1) continue;
            S[t] *=
                tracer.half_time > 0
                    ? std::exp(-(dt / kMinutesPerDay) / (tracer.half_time * kMeanLifePerHalfLife))
                    : 0.0;
        }
        const size_t col = static_cast<size_t>(targetIndex);
        for (int32_t t = 1; t <= T; t++)
            S[t] = MixConcentration(S[t], flows.subbasin[t][col], S[0], terms[kQin].m3);
        V_in = terms[kQin].m3;
    }
    // 6. the rules
    double Q_out = EvaluateRules(flows, abstractions, y, m, d, h, Z0);
    // 7. the abstractions drawing on the reservoir by rule, never more than
    // the reservoir holds with the step's inflow
    if (real) {
        for (size_t a = 1; a < abstractions.size(); a++) {
            AL_class& al = abstractions[a];
            if (al.modus != kModusReservoirRule) continue;
            const double E = std::clamp(al.state[0] * s, 0.0, std::max(0.0, S[0] + V_in));
            al.state[0] = E / s;
            S[0] -= E;
            V_abs += E;
        }
    }
    // 8., 9. the inflow; the outflow takes at most the volume
    S[0] += V_in;
    const bool emptied = Q_out * s >= S[0];
    if (Q_out * s > S[0]) Q_out = S[0] / kSecondsPerMinute / dt;
    Q_out = std::max(0.0, Q_out);
    // 10. the release; a lake spreads the rest over its cells
    if (real) {
        S[0] -= Q_out * s;
        // a release of all the water leaves none, not a rounding below 0
        if (emptied || S[0] < 0) S[0] = 0;
        // nor does the sub-steps' spill leave a rounding above the top
        if (lake == 0 && !rules.flow && rules.r > 0 && S[0] > rules.key[rules.r]) {
            Q_out += (S[0] - rules.key[rules.r]) / s;
            S[0] = rules.key[rules.r];
        }
        // What lies above a lake's full level (the common top of its cells)
        // leaves at its outlet in this step: on the cells it would stand
        // above their largest ponding and run off into the lake again.
        if (lake != 0 && S[0] > FullVolume()) {
            Q_out += (S[0] - FullVolume()) / s;
            S[0] = FullVolume();
        }
    }
    Q_out += overflow / s;
    outflow = Q_out;
    LakeLevelToCells(S[0]);
    // 11., 12.
    terms[kQout].m3 = Q_out * s;
    terms[kQout].m3s = Q_out;
    if (lake != 0) {
        terms[kDV].m3 = terms[kQin].m3 + terms[kQgw].m3 + terms[kPrec].m3 - terms[kEtr].m3 -
                        terms[kIrrig].m3 - V_abs - terms[kQout].m3;
        terms[kErr].m3 = S[0] - previous[0] - terms[kDV].m3;
    }
    terms[kAbstr].m3 = V_abs;
    // 13. the units
    for (balanceterm t : {kIrrig, kAbstr, kQgw, kEtr, kPrec, kDV, kErr})
        terms[t].m3s = terms[t].m3 / s;
    for (balancevalue& term : terms)
        term.mm = area > 0 ? term.m3 / area * kLitresPerCubicMetre : 0.0;
}

void SP_class::BufferOutputLine(int64_t y, int64_t m, int64_t d, int64_t h) {
    std::vector<double>& row = output.NextRow([&] { FlushOutput(1); });
    row[0] = static_cast<double>(y);
    row[1] = static_cast<double>(m);
    row[2] = static_cast<double>(d);
    row[3] = static_cast<double>(h);
    size_t p = kDatePlaces;
    row[p++] = LevelFromVolume(S[0]);
    row[p++] = area;
    row[p++] = S[0];
    for (balanceterm t : kRowOrder) {
        row[p++] = terms[t].m3;
        row[p++] = terms[t].mm;
        row[p++] = terms[t].m3s;
    }
    for (int32_t t = 1; t <= T; t++) row[p++] = S[t];
    output.valueCount = kBalanceValues + T;
}

void SP_class::FlushOutput(int32_t flag) {
    if (flag <= 0 || output.count == 0) return;
    if (!output.Append(diag)) {
        *diag << "FATAL: error opening reservoir file " << output.fileName
              << output.OpenFailureReason() << kEndEntry;
        throw kCodeOutputAppend;
    }
}
