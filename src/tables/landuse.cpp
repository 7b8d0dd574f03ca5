/*
 * Turns the text of "[landuse_table]" into an array of landuse_class records, with record 0 as a
 * header and the entries at 1..n. ReadLanduseTable finds the section, and ReadLanduseTableBody
 * reads the count and decides from the first line of an entry whether ReadLanduseLine (one row of
 * values) or ReadLanduseEntry (a block of keys) parses it. Both fill the same lists, whose index 0
 * repeats the last point so that the year closes on itself. Each filled entry then passes
 * RefuseImpossibleValues before its code is noted. Failures are thrown, and the half-built table
 * is released on the way out.
 */
#include "tables/landuse.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/modobj.h"
#include "tables/blocktext.h"
#include "tables/uniqueentries.h"

namespace {
constexpr int kSingleLineFixPoints = 4;
constexpr int kMonthlyValues = 14;            // months 1..12 plus the two repeats
constexpr double kDefaultRsInterception = 20.0;
constexpr double kDefaultRsEvaporation = 200.0;
constexpr double kDefaultSurfaceRoughness = 0.01;
constexpr double kDefaultNFactor = -1.0;
// Stands in the single element of SoilTillage when an entry has no tillage days; SoilTillage_count
// is 0 then.
constexpr int kNoSoilTillage = -9999;
constexpr double kDefaultOffset1 = -3.4;
constexpr double kDefaultOffset2 = 12.0;
// The coefficients sit at 1..3, where GetSR_rough_coeff1 and GetSR_rough_coeff2 read them; index 0
// is only a filler.
constexpr double kRoughCoefficients[4] = {0.0, 0.0198, 0.712, 0.142};
// Index 0 equals index 4, which keeps the rule that element 0 repeats the last fix point.
constexpr double kSingleLineAltDep[5] = {-0.025, 0.025, 0.025, -0.025, -0.025};
constexpr double kSingleLineTReduWet = 0.95;
// A fix-point day is a day of the year; in the methods with a start fix
// point that point is marked by a negative day.
constexpr int kFirstDay = 1;
constexpr int kLastDay = 366;
constexpr IntegerRange kDayOfYear = IntegerRange::Between(kFirstDay, kLastDay);
// This range also lets 0 through, which is neither a day nor a mark, so ReadJulDays refuses 0 in a
// separate step.
constexpr IntegerRange kDayOrStartMark = IntegerRange::Between(-kLastDay, kLastDay);

// The values of a single-line entry: code, name and albedo, twelve monthly
// canopy resistances, and the fix-point days with four lists (LAI, Z0, VCF,
// root depth) of a value per fix point; model variant 2 adds the root
// distribution and the dry reduction.  Words after them are comment.
constexpr int32_t kVariantWithRootValues = 2;
// With four fix points this is 3 + 12 + 5 * 4 = 35 words, and 37 with the two root values.
// BlockMethod cuts a line at this length, so a value added to the row format must be counted here
// too.
constexpr size_t kSingleLineValues = 3 + 12 + (1 + 4) * kSingleLineFixPoints;
constexpr size_t kSingleLineRootValues = 2;

// The order is binding: MethodOfName adds the index to kMethodVariableDayCount, so the method
// constants must be consecutive and follow this order. No name is part of another, so the
// substring search in BlockMethod gives the same result in any order.
const char* const kMethodNames[] = {"VariableDayCount", "DynamicPhenology_1",
                                    "DynamicPhenology_2", "DynamicPhenology_3",
                                    "DynamicPhenology_4"};

// The caller owns the list. The lists of an entry are released with delete[] in its destructor, so
// they must come from new[] as here.
double* NewList(int count, double fill) {
    double* list = new double[count];
    for (int i = 0; i < count; ++i) list[i] = fill;
    return list;
}

// Failure of a block entry: the general message after the step's own one,
// naming the control file, the entry's first line and the section (where).
[[noreturn]] void FailEntry(cDiagStream* diag, int code, const std::string& text,
                            const std::string& where = "") {
    // An empty where leaves out the place in the file. The call at the end does not return, so
    // callers need no code after a failure.
    std::ostringstream m;
    m << "FATAL: landuse table code " << code << ": some values could not be read";
    if (!where.empty()) m << " (error in " << where << ", land use " << code << ")";
    m << "\n" << FromOpeningBrace(text);
    FailWithMessage(diag, m.str(), kLanduseTableError);
}

// The specific reason is reported first, because FailEntry throws and nothing after it would reach
// the log.
[[noreturn]] void FailEntryWith(cDiagStream* diag, const std::string& own, int code,
                                const std::string& text, const std::string& where = "") {
    Report(diag, own);
    FailEntry(diag, code, text, where);
}

std::string MissingKeyMessage(const char* key, int code) {
    std::ostringstream m;
    m << "FATAL: parameter \"" << key << "\" not found for land use " << code;
    return m.str();
}

// Reader of the key "=" value ";" pairs of one block entry.
class BlockKeys {
public:
    // The code of the entry must be read before a BlockKeys is built, since the source text copies
    // it here. The entry and the whole text are kept as references and must outlive this object.
    BlockKeys(const landuse_class& e, cDiagStream* d, const ValueSource& table,
              const std::string& whole)
        : entry(e), diag(d), source(EntrySource(table, "land use " + std::to_string(e.code))),
          where(table.where), text(whole), body(FromOpeningBrace(whole)) {}

    // Value text of key; false when missing.  A key without closing ";" fails.
    bool Value(const char* key, std::string& value) const {
        // The first occurrence counts when a key is given twice. A key that is there without its
        // ";" is kept apart from a missing key; otherwise an optional key with a typing error
        // would silently take its default.
        const KeyStatus s = FindKeyValue(body, key, KeyOccurrence::First, value);
        if (s == KeyStatus::NoValue) {
            std::ostringstream m;
            m << "FATAL: parameter \"" << key << "\" of land use " << entry.code
              << " has no closing \";\"";
            FailEntryWith(diag, m.str(), entry.code, text, where);
        }
        return s == KeyStatus::Found;
    }
    void Required(const char* key, std::string& value) const {
        if (!Value(key, value))
            FailEntryWith(diag,
                          "FATAL: land use " + std::to_string(entry.code) + ": " +
                              RequiredKeyText(body, key),
                          entry.code, text, where);
    }
    void RequiredNumber(const char* key, double& target) const {
        std::string v;
        Required(key, v);
        target = NumberOfValue(diag, source, key, v);
    }
    // The fallback stands only for a missing key. A key that is present goes through NumberOfValue
    // even when its text is no number.
    void OptionalNumber(const char* key, double& target, double fallback) const {
        std::string v;
        target = Value(key, v) ? NumberOfValue(diag, source, key, v) : fallback;
    }
    void OptionalInteger(const char* key, int32_t& target, int32_t fallback) const {
        std::string v;
        target = Value(key, v) ? IntegerOfValue(diag, source, key, v) : fallback;
    }
    // Keys of the dynamic-phenology methods: missing is fatal with its own message.
    void PhenologyNumber(const char* key, double& target) const {
        std::string v;
        if (!Value(key, v))
            FailEntryWith(diag, MissingKeyMessage(key, entry.code) + ": " + RequiredKeyText(body, key),
                          entry.code, text, where);
        target = NumberOfValue(diag, source, key, v);
    }
    // Without a range argument the whole int32 range is accepted; callers that read a day of the
    // year pass kDayOfYear.
    void PhenologyInteger(const char* key, int32_t& target,
                          const IntegerRange& range = IntegerRange::Int32()) const {
        std::string v;
        if (!Value(key, v))
            FailEntryWith(diag, MissingKeyMessage(key, entry.code) + ": " + RequiredKeyText(body, key),
                          entry.code, text, where);
        target = IntegerOfValue(diag, source, key, v, range);
    }
    // Differs from OptionalNumber in that taking the default is reported as an INFO message, so
    // the log shows which offset the run uses.
    void OffsetWithDefault(const char* key, double& target, double fallback) const {
        std::string v;
        if (Value(key, v)) {
            target = NumberOfValue(diag, source, key, v);
            return;
        }
        std::ostringstream m;
        m << "INFO: parameter \"" << key << "\" not found for land use " << entry.code
          << "; Using default of " << fallback;
        Report(diag, m.str());
        target = fallback;
    }

    const landuse_class& entry;
    cDiagStream* diag;
    // Where the values of this entry are read, for the message of one that
    // is not a number or does not fit its type.
    ValueSource source;
    std::string where;   // the control file, the entry's first line, the section
    // Failure messages get this whole text, while the keys are looked up in body.
    const std::string& text;
    std::string body;
};

// The comparison is exact, and 0 means unknown, so no method constant may be 0.
// "DynamicPhenology_2" has index 2 and gives kMethodVariableDayCount + 2.
int MethodOfName(const char* methodName) {
    for (int k = 0; k < 5; ++k)
        if (std::strcmp(methodName, kMethodNames[k]) == 0) return kMethodVariableDayCount + k;
    return 0;
}

}  // namespace

// The first character is the highest of eight bits: "11111111" gives 255, "10100000" gives 128 +
// 32 = 160, and the short text "01" gives 64. A character other than '1' leaves its bit at 0, and
// characters after the eighth are ignored.
int32_t ParameterMaskOf(const std::string& text) {
    int32_t mask = 0;
    for (size_t k = 0; k < 8 && k < text.size(); ++k)
        if (text[k] == '1') mask += 128 >> k;
    return mask;
}

// The name is zeroed in full, so it is a valid empty string before an entry is read.
landuse_class::landuse_class() { std::memset(name, 0, sizeof(name)); }

landuse_class::landuse_class(int32_t c) : landuse_class() { code = c; }

// An entry may be destroyed half read, and ForcingThreshold exists for DynamicPhenology_3 only.
// Deleting null does nothing, so a list that was not allocated must be null here, and a new list
// member needs its own line.
landuse_class::~landuse_class() {
    delete[] JulDays;
    delete[] rsc;
    delete[] rs_interception;
    delete[] rs_evaporation;
    delete[] Albedo;
    delete[] LAI;
    delete[] Z0;
    delete[] VCF;
    delete[] RootDepth;
    delete[] AltDep;
    delete[] ForcingThreshold;
    delete[] SoilTillage;
    delete[] SR_rough_coeff1;
    delete[] SR_rough_coeff2;
    delete[] SR_StemDiameter;
    delete[] SR_ResidCovrg;
    delete[] n_factor;
}

// Gives zeros when the entry has no list, as for the header record or an entry not yet read.
void landuse_class::GetSR_rough_coeff1(double& a, double& b, double& c) const {
    a = SR_rough_coeff1 ? SR_rough_coeff1[1] : 0;
    b = SR_rough_coeff1 ? SR_rough_coeff1[2] : 0;
    c = SR_rough_coeff1 ? SR_rough_coeff1[3] : 0;
}

void landuse_class::GetSR_rough_coeff2(double& a, double& b, double& c) const {
    a = SR_rough_coeff2 ? SR_rough_coeff2[1] : 0;
    b = SR_rough_coeff2 ? SR_rough_coeff2[2] : 0;
    c = SR_rough_coeff2 ? SR_rough_coeff2[3] : 0;
}

// ---------------------------------------------------------------------------
// Single-line format
// ---------------------------------------------------------------------------

void landuse_class::ReadLanduseLine(landuse_class& e, cDiagStream* diag, const ValueSource& table,
                                    int entry, const std::string& line, int32_t modelVariant) {
    // Captures by reference, so the message shows the code that e holds at the moment of the
    // failure, not the one at the start of the method.
    auto fail = [&]() {
        std::ostringstream m;
        m << "FATAL: landuse table code " << e.code << ": some values could not be read (error in "
          << table.where << ")\n" << line;
        FailWithMessage(diag, m.str(), kLanduseTableError);
    };
    const int n = kSingleLineFixPoints;
    // 1. Method, fix points and lists.
    e.method = kMethodSingleLine;
    // RefuseImpossibleValues and other users of the lists take their length from this count, so it
    // must match the n + 1 elements allocated below.
    e.fixpoint_count = n;
    e.JulDays = new int32_t[n + 1]();
    // The three resistance lists are monthly in this format, with 14 elements; in a block entry
    // they have one value per fix point instead. Code that indexes them must look at the method
    // first.
    e.rsc = NewList(kMonthlyValues, 0);
    e.rs_interception = NewList(kMonthlyValues, 0);
    e.rs_evaporation = NewList(kMonthlyValues, 0);
    e.Albedo = NewList(n + 1, 0);
    e.LAI = NewList(n + 1, 0);
    e.Z0 = NewList(n + 1, 0);
    e.VCF = NewList(n + 1, 0);
    e.RootDepth = NewList(n + 1, 0);
    e.AltDep = NewList(n + 1, 0);

    // 2./3. Code, name and the albedo of every fix point.
    long code = 0;
    // The code is read once on its own, because the messages for all later values name the land
    // use by it.
    if (!TextCursor(diag, EntrySource(table, "entry " + std::to_string(entry)), line)
             .Integer(code, "code"))
        fail();
    e.code = static_cast<int32_t>(code);
    // The second cursor starts again at the beginning of the line, so the code has to be read over
    // once more before the name.
    TextCursor cur(diag, EntrySource(table, "land use " + std::to_string(e.code)), line);
    cur.Integer(code, "code");
    double albedo = 0;
    // One character less than the array size leaves room for the terminating zero.
    if (!cur.Word(e.name, kLanduseNameSize - 1) || !cur.Number(albedo, "albedo")) fail();
    // The row holds a single albedo, which is repeated for index 0 and the four fix points, so it
    // stays constant through the year.
    for (int i = 0; i <= n; ++i) e.Albedo[i] = albedo;

    // 4. Monthly canopy resistances; evaporation the same, interception 20.
    for (int m = 1; m <= 12; ++m) {
        if (!cur.Number(e.rsc[m], "rsc of month " + std::to_string(m))) fail();
        e.rs_evaporation[m] = e.rsc[m];
        e.rs_interception[m] = kDefaultRsInterception;
    }
    // January gets December as its predecessor at index 0 and December gets January as its
    // successor at 13. Neighbouring months can then be read at m - 1 and m + 1 without a special
    // case. The twelve months must be complete before this step.
    for (double* list : {e.rsc, e.rs_interception, e.rs_evaporation}) {
        list[0] = list[12];
        list[13] = list[1];
    }

    // 5. Fix-point days.
    for (int i = 1; i <= n; ++i) {
        long day = 0;
        if (!cur.Integer(day, "day of fix point " + std::to_string(i), kDayOfYear)) fail();
        e.JulDays[i] = static_cast<int32_t>(day);
    }
    // Places the last fix point of the year before in front of the first one. With a last day of
    // 300 this gives -66, so a day early in January lies between index 0 and index 1.
    e.JulDays[0] = e.JulDays[n] - 366;

    // 6. Leaf area index, roughness, covered fraction and root depth.
    const struct { const char* key; double* list; } lists[] = {
        {"LAI", e.LAI}, {"Z0", e.Z0}, {"VCF", e.VCF}, {"RootDepth", e.RootDepth}};
    // The row holds all four values of one list before the next list begins, so the order of this
    // array is the order of the words in the file. Index 0 takes the last value, matching
    // JulDays[0].
    for (const auto& l : lists) {
        for (int i = 1; i <= n; ++i)
            if (!cur.Number(l.list[i], std::string(l.key) + " at fix point " + std::to_string(i)))
                fail();
        l.list[0] = l.list[n];
    }
    // In other variants both members keep the values they had, and any words at this place count
    // as comment.
    if (modelVariant == kVariantWithRootValues) {
        if (!cur.Number(e.RootDist, "RootDist") || !cur.Number(e.HReduDry, "HReduDry")) fail();
    }

    // 7. Values this format does not carry.
    e.TReduWet = kSingleLineTReduWet;
    e.LimitReduWet = 0;
    for (int i = 0; i <= n; ++i) e.AltDep[i] = kSingleLineAltDep[i];
    e.n_factor = NewList(n + 1, kDefaultNFactor);
    e.nf_freezing = kDefaultNFactor;
    e.nf_thawing = kDefaultNFactor;
    // The list is allocated even with a count of 0, so its element 0 can be read in either format.
    e.SoilTillage_count = 0;
    e.SoilTillage = new int32_t[1]{kNoSoilTillage};
    e.SR_StemDiameter = NewList(n + 1, kDefaultSurfaceRoughness);
    e.SR_ResidCovrg = NewList(n + 1, kDefaultSurfaceRoughness);
    e.SR_rough_coeff1 = new double[4];
    e.SR_rough_coeff2 = new double[4];
    for (int i = 0; i < 4; ++i) e.SR_rough_coeff1[i] = e.SR_rough_coeff2[i] = kRoughCoefficients[i];
}

// ---------------------------------------------------------------------------
// Block format
// ---------------------------------------------------------------------------

namespace {
// Integer list of a key: the days at 1..count, index 0 = last day - 366.
// Returns false when the list holds no day or more than kMaxFixPoints; an
// item that is not an integer word or lies outside the range ends the run.
bool ReadDayList(cDiagStream* diag, const ValueSource& source, const char* key,
                 const std::string& value, const IntegerRange& range, int32_t*& target,
                 int32_t& count) {
    // Items are converted into a local vector first. If one of them ends the run, target and count
    // are still untouched and nothing is left unowned.
    const std::vector<std::string> items = ListItems(value);
    const int n = static_cast<int>(items.size());
    // Too few or too many days is left to the caller, which knows the limits to put in its
    // message. The outputs are not changed in this case.
    if (n < 1 || n > kMaxFixPoints) return false;
    std::vector<int32_t> days(n);
    for (int i = 1; i <= n; ++i)
        days[i - 1] = static_cast<int32_t>(IntegerOfWord(
            diag, source, std::string(key) + " item " + std::to_string(i), items[i - 1], range));
    count = n;
    target = new int32_t[n + 1];
    for (int i = 1; i <= n; ++i) target[i] = days[i - 1];
    // The days "1 100 280 366" give 366 - 366 = 0 here, and a last day of 300 gives -66.
    target[0] = target[n] - kLastDay;
    return true;
}
}  // namespace

// Needs e.method and e.code, and sets fixpoint_count, so it must run after the method and the code
// are known and before any list with a value per fix point is allocated.
void landuse_class::ReadJulDays(landuse_class& e, cDiagStream* diag, const ValueSource& table,
                                const std::string& text) {
    BlockKeys keys(e, diag, table, text);
    std::string value;
    keys.Required("JulDays", value);
    // A negative day marks the start fix point of the methods that have one.
    const bool startMark = UsesStartFixPoint(e.method);
    if (!ReadDayList(diag, keys.source, "JulDays", value, startMark ? kDayOrStartMark : kDayOfYear,
                     e.JulDays, e.fixpoint_count)) {
        std::ostringstream m;
        m << "FATAL: landuse table code " << e.code << ": \"JulDays\" must hold 1 to "
          << kMaxFixPoints << " days separated by blanks";
        FailEntryWith(diag, m.str(), e.code, text, table.where);
    }
    // Catches the 0 that lies inside the range used for signed days. With kDayOfYear a 0 has
    // already been refused while reading.
    for (int i = 1; i <= e.fixpoint_count; ++i)
        if (e.JulDays[i] == 0)
            RefuseValue(diag, keys.source, "JulDays item " + std::to_string(i), "0",
                        "which is no day of the year (1 to 366; -1 to -366 mark the start "
                        "fix point)");
    // This method needs samples that span the whole year. The two checks together also demand at
    // least two days, since a single day cannot be both 1 and 366. JulDays[0] is then 0.
    if (e.method == kMethodDynamicPhenology3) {
        const int n = e.fixpoint_count;
        if (e.JulDays[1] != 1) {
            std::ostringstream m;
            m << "FATAL: Error in Landuse Table (Code: " << e.code
              << "): for Method DynamicPhenology_3 the first sample day (JulDay) must be 1 and not "
              << e.JulDays[1];
            FailEntryWith(diag, m.str(), e.code, text, table.where);
        }
        if (e.JulDays[n] != 366) {
            std::ostringstream m;
            m << "FATAL: Error in Landuse Table (Code: " << e.code
              << "): for Method DynamicPhenology_3 the last sample day (JulDay) must be 366 and not "
              << e.JulDays[n];
            FailEntryWith(diag, m.str(), e.code, text, table.where);
        }
    }
}

// A missing key means no tillage, but a key with an empty list is an error.
void landuse_class::ReadSoilTillage(landuse_class& e, cDiagStream* diag, const ValueSource& table,
                                    const std::string& text) {
    BlockKeys keys(e, diag, table, text);
    std::string value;
    if (!keys.Value("SoilTillage", value)) {
        e.SoilTillage_count = 0;
        e.SoilTillage = new int32_t[1]{kNoSoilTillage};
        return;
    }
    if (!ReadDayList(diag, keys.source, "SoilTillage", value, kDayOfYear, e.SoilTillage,
                     e.SoilTillage_count)) {
        std::ostringstream m;
        m << "FATAL: landuse table code " << e.code
          << ": \"SoilTillage\" must hold days separated by blanks";
        FailEntryWith(diag, m.str(), e.code, text, table.where);
    }
}

// The target must have count + 1 elements. Its contents are replaced completely, including any
// default it was filled with.
void landuse_class::ReadFixPointValues(landuse_class& e, cDiagStream* diag,
                                       const ValueSource& table, const std::string& text,
                                       const char* key, double* target, int count) {
    BlockKeys keys(e, diag, table, text);
    std::string value;
    keys.Required(key, value);
    const std::vector<double> numbers = NumberList(diag, keys.source, key, value);
    // Too few values are fatal, while values beyond count are ignored.
    if (static_cast<int>(numbers.size()) < count) {
        std::ostringstream m;
        m << "FATAL: landuse table code " << e.code << ": parameter \"" << key << "\" holds "
          << numbers.size() << " values, but " << count << " are needed";
        FailEntryWith(diag, m.str(), e.code, text, table.where);
    }
    // The values "0.02 0.7 0.1" with a count of 3 go to indexes 1, 2 and 3, and index 0 becomes
    // 0.1.
    for (int i = 1; i <= count; ++i) target[i] = numbers[i - 1];
    target[0] = target[count];
}

// The order of the steps matters: the method decides which keys are required, the code is needed
// for every message about a key, and the days give the length of the lists. The entry owns each
// list as soon as it is allocated, so a failure at any step can simply throw.
void landuse_class::ReadLanduseEntry(landuse_class& e, cDiagStream* diag, const ValueSource& table,
                                     int entry, const std::string& text, const char* methodName) {
    // 1. Method.
    e.method = MethodOfName(methodName);
    // The message carries the entry text because the code has not been read yet.
    if (e.method == 0) {
        FailWithMessage(diag, std::string("FATAL: landuse table method unknown ") + text,
                        kLanduseTableError);
    }
    // 2. Working values of the phenology.
    e.TStart_fixed = false;
    e.TStart = -1;
    // 3. Code and name.
    if (!ReadCodeAndName(diag, EntrySource(table, "entry " + std::to_string(entry)), text, e.code,
                         e.name, kLanduseNameSize - 1)) {
        std::ostringstream m;
        m << "FATAL: landuse table entry: code and name (one word of at most "
          << kLanduseNameSize - 1 << " characters) could not be read";
        FailEntryWith(diag, m.str(), e.code, text, table.where);
    }
    // Built only now because its source text takes over the code read in step 3.
    const BlockKeys keys(e, diag, table, text);
    std::string v;

    // 4. Keys in reading order.
    keys.RequiredNumber("RootDist", e.RootDist);
    keys.RequiredNumber("TReduWet", e.TReduWet);
    // Anything in front of the first 0 or 1 is dropped, so " 10100000" is read as "10100000". A
    // value without either digit is refused, and a missing key switches on all eight parameters.
    if (keys.Value("useInternalParameters", v)) {
        const size_t first = v.find_first_of("01");
        if (first == std::string::npos) FailEntry(diag, e.code, text, table.where);
        e.useInternalParameters = v.substr(first);
    } else {
        e.useInternalParameters = "11111111";
    }
    e.parameter_mask = ParameterMaskOf(e.useInternalParameters);
    keys.OptionalNumber("LimitReduWet", e.LimitReduWet, 0);
    keys.RequiredNumber("HReduDry", e.HReduDry);
    keys.OptionalInteger("StartVegetationPeriodForBalance", e.StartVegetationPeriodForBalance, 0);
    keys.OptionalInteger("StopVegetationPeriodForBalance", e.StopVegetationPeriodForBalance, 0);
    // The fallback of -1 in this key and the next marks the day as not given: FirstAtLeastOne
    // passes over it when the header days are chosen.
    keys.OptionalInteger("JDVegetationResetForBalance", e.JDVegetationResetForBalance, -1);
    keys.OptionalInteger("JDVegetationWriteForBalance", e.JDVegetationWriteForBalance, -1);
    keys.OptionalNumber("IntercepCap", e.IntercepCap, -1);
    keys.OptionalNumber("StressFactorDynPhen", e.StressFactorDynPhen, 0);
    // From here on n is valid. The lists below are sized by it, so they cannot be read earlier.
    ReadJulDays(e, diag, table, text);
    const int n = e.fixpoint_count;

    const bool dp = IsDynamicPhenologyMethod(e.method);
    // DynamicPhenology_3 has no single F*; it reads a ForcingThreshold for each fix point further
    // down.
    if (e.method == kMethodDynamicPhenology1 || e.method == kMethodDynamicPhenology2 ||
        e.method == kMethodDynamicPhenology4)
        keys.PhenologyNumber("F*", e.FStar);
    if (dp) {
        keys.PhenologyInteger("DP1_t1_dorm", e.DP1_t1_dorm, kDayOfYear);
        keys.PhenologyNumber("DP1_T_Bf", e.DP1_T_Bf);
        keys.PhenologyInteger("JDReset_TStart", e.JDReset_TStart, kDayOfYear);
        keys.PhenologyInteger("maxStartJDforDP1", e.maxStartJDforDP1, kDayOfYear);
        // 5. Start fix point.
        if (e.method != kMethodDynamicPhenology3) {
            // The first negative day among points 1..n-1 is the start fix point, and -1 remains
            // when there is none. The days "1 -110 150 366" give index 2. The day keeps its
            // negative sign in JulDays.
            e.TStart_index = -1;
            for (int i = 1; i <= n - 1; ++i)
                if (e.JulDays[i] < 0) {
                    e.TStart_index = i;
                    break;
                }
        }
    }
    if (e.method == kMethodDynamicPhenology2) {
        keys.PhenologyInteger("DP2_t0_dorm", e.DP2_t0_dorm, kDayOfYear);
        keys.PhenologyInteger("DP2_t1_dorm", e.DP2_t1_dorm, kDayOfYear);
        keys.PhenologyNumber("DP2_T_Bf", e.DP2_T_Bf);
        keys.PhenologyNumber("DP2_T_Bc", e.DP2_T_Bc);
        keys.PhenologyNumber("DP2_Par_a", e.DP2_Par_a);
        keys.PhenologyNumber("DP2_Par_b", e.DP2_Par_b);
        keys.OffsetWithDefault("DP2_Offset_1", e.DP2_Offset_1, kDefaultOffset1);
        keys.OffsetWithDefault("DP2_Offset_2", e.DP2_Offset_2, kDefaultOffset2);
    }
    if (e.method == kMethodDynamicPhenology4) {
        keys.PhenologyInteger("DP4_t0_dorm", e.DP4_t0_dorm, kDayOfYear);
        keys.PhenologyInteger("DP4_t1_dorm", e.DP4_t1_dorm, kDayOfYear);
        keys.PhenologyNumber("DP4_T0", e.DP4_T0);
        keys.PhenologyNumber("DP4_T1", e.DP4_T1);
        keys.PhenologyNumber("DP4_Par_a", e.DP4_Par_a);
        keys.PhenologyNumber("DP4_Par_b", e.DP4_Par_b);
        keys.PhenologyNumber("DP4_T_xylstop", e.DP4_T_xylstop);
        keys.PhenologyInteger("DP4_t_xs1", e.DP4_t_xs1, kDayOfYear);
        keys.PhenologyInteger("DP4_SPSLF", e.DP4_SPSLF);
        // Index 0 of the lists is only the repeat of the last point, so fix-point indexes begin at
        // 1. The number was read with the full integer range, which is why the lower limit is
        // tested here.
        if (e.DP4_SPSLF < 1) {
            std::ostringstream m;
            m << "FATAL: parameter \"DP4_SPSLF\" of land use " << e.code
              << " must be a fix-point index of 1 or more, not " << e.DP4_SPSLF;
            FailEntryWith(diag, m.str(), e.code, text, table.where);
        }
    }
    // The drought factor of the phenology divides by 150 - HReduDry.
    if (dp && e.StressFactorDynPhen > 0 && e.HReduDry == kDroughtReferenceTheta) {
        std::ostringstream m;
        m << "FATAL: parameter \"HReduDry\" of land use " << e.code
          << " must differ from 150 when \"StressFactorDynPhen\" is above 0"
             " (the drought factor of the dynamic phenology divides by 150 - HReduDry)";
        FailEntryWith(diag, m.str(), e.code, text, table.where);
    }

    // 6. Lists of n+1 values.
    if (e.method == kMethodDynamicPhenology3) {
        e.ForcingThreshold = NewList(n + 1, 0);
        ReadFixPointValues(e, diag, table, text, "ForcingThreshold", e.ForcingThreshold, n);
    }
    // A pointer to the member is stored, so the loop can put the new list into the entry itself.
    // The destructor then frees it even if reading its values fails.
    struct ListKey { const char* key; double** target; };
    const ListKey required[] = {{"Albedo", &e.Albedo}, {"rsc", &e.rsc},     {"LAI", &e.LAI},
                                {"Z0", &e.Z0},         {"VCF", &e.VCF},     {"RootDepth", &e.RootDepth},
                                {"AltDep", &e.AltDep}};
    // Each of these keys must be present with at least n values. That includes rsc, which here
    // goes by fix point and not by month.
    for (const ListKey& k : required) {
        *k.target = NewList(n + 1, 0);
        ReadFixPointValues(e, diag, table, text, k.key, *k.target, n);
    }
    struct OptionalListKey { const char* key; double** target; double fallback; };
    const OptionalListKey optionalFirst[] = {
        {"rs_interception", &e.rs_interception, kDefaultRsInterception},
        {"rs_evaporation", &e.rs_evaporation, kDefaultRsEvaporation}};
    // The list is filled with its default before the key is looked up, since ReadFixPointValues
    // treats a missing key as fatal and may be called only when the key exists.
    for (const OptionalListKey& k : optionalFirst) {
        *k.target = NewList(n + 1, k.fallback);
        if (keys.Value(k.key, v)) ReadFixPointValues(e, diag, table, text, k.key, *k.target, n);
    }
    ReadSoilTillage(e, diag, table, text);

    // The order of the tests counts: "nonconserving" contains "conserving", so it must be tested
    // first or it would be stored as 1 instead of 2. A missing key gives 3, the same as "other".
    if (keys.Value("SR_cultivation", v)) {
        if (v.find("other") != std::string::npos) e.SR_cultivation = 3;
        else if (v.find("nonconserving") != std::string::npos) e.SR_cultivation = 2;
        else if (v.find("conserving") != std::string::npos) e.SR_cultivation = 1;
        else {
            std::ostringstream m;
            m << "FATAL: no valid value for parameter \"SR_cultivation\" for land use " << e.code;
            FailEntryWith(diag, m.str(), e.code, text, table.where);
        }
    } else {
        e.SR_cultivation = 3;
    }
    keys.OptionalNumber("SR_CropDistX", e.SR_CropDistX, 0.3);
    keys.OptionalNumber("SR_CropDistY", e.SR_CropDistY, 0.3);
    keys.OptionalNumber("SR_K_ST", e.SR_K_ST, 10);
    keys.OptionalNumber("SR_C_WR", e.SR_C_WR, 1.5);
    const ListKey roughness[] = {{"SR_rough_coeff1", &e.SR_rough_coeff1},
                                 {"SR_rough_coeff2", &e.SR_rough_coeff2}};
    // These lists have three coefficients whatever the number of fix points. A key that is given
    // must supply all three, and it also replaces the filler at index 0 with the third one.
    for (const ListKey& k : roughness) {
        *k.target = new double[4];
        for (int i = 0; i < 4; ++i) (*k.target)[i] = kRoughCoefficients[i];
        if (keys.Value(k.key, v)) ReadFixPointValues(e, diag, table, text, k.key, *k.target, 3);
    }
    const OptionalListKey optionalLast[] = {
        {"SR_StemDiameter", &e.SR_StemDiameter, kDefaultSurfaceRoughness},
        {"SR_ResidCovrg", &e.SR_ResidCovrg, kDefaultSurfaceRoughness},
        {"n-factor", &e.n_factor, kDefaultNFactor}};
    for (const OptionalListKey& k : optionalLast) {
        *k.target = NewList(n + 1, k.fallback);
        if (keys.Value(k.key, v)) ReadFixPointValues(e, diag, table, text, k.key, *k.target, n);
    }
    keys.OptionalNumber("nf_freezing", e.nf_freezing, kDefaultNFactor);
    keys.OptionalNumber("nf_thawing", e.nf_thawing, kDefaultNFactor);
}

// Runs for both formats after an entry is filled, so later calculations can rely on finite values
// and on the limits below. The first value that breaks a rule ends the run.
void landuse_class::RefuseImpossibleValues(const landuse_class& e, cDiagStream* diag,
                                           const ValueSource& table) {
    // A point of 0 means a single value, and the message then names no fix point.
    auto refuse = [&](const char* key, int point, double value, const char* rule) {
        std::ostringstream m;
        m << "FATAL: error in " << table.where << ": land use " << e.code << ": " << key;
        if (point > 0) m << " at fix point " << point;
        m << " is " << value << ", but it must be " << rule;
        FailWithMessage(diag, m.str(), kLanduseTableError);
    };
    // 1. the lists: fix points 1..n, or months 1..12 for the resistances of
    // a single-line entry
    const int n = e.fixpoint_count;
    const int resistances = e.method == kMethodSingleLine ? 12 : n;
    const struct { const char* key; const double* values; int count; } lists[] = {
        {"Albedo", e.Albedo, n},          {"rsc", e.rsc, resistances},
        {"rs_interception", e.rs_interception, resistances},
        {"rs_evaporation", e.rs_evaporation, resistances},
        {"LAI", e.LAI, n},                {"Z0", e.Z0, n},
        {"VCF", e.VCF, n},                {"RootDepth", e.RootDepth, n},
        {"AltDep", e.AltDep, n},          {"ForcingThreshold", e.ForcingThreshold, n},
        {"SR_StemDiameter", e.SR_StemDiameter, n}, {"SR_ResidCovrg", e.SR_ResidCovrg, n},
        {"n-factor", e.n_factor, n},      {"SR_rough_coeff1", e.SR_rough_coeff1, 3},
        {"SR_rough_coeff2", e.SR_rough_coeff2, 3}};
    // Index 0 is not tested, as it only repeats a tested value or is a filler. Lists that the
    // method does not use are null and are skipped.
    for (const auto& list : lists) {
        if (!list.values) continue;
        for (int i = 1; i <= list.count; ++i)
            if (!std::isfinite(list.values[i]))
                refuse(list.key, i, list.values[i], "a finite number");
    }
    // 2. the albedo and the covered fraction are shares; resistances, leaf
    // area, roughness length and root depth are amounts (a negative canopy
    // resistance turns the Penman-Monteith denominator negative or zero)
    const struct { const char* key; const double* values; int count; bool share; } ranged[] = {
        {"Albedo", e.Albedo, n, true},
        {"VCF", e.VCF, n, true},
        {"rsc", e.rsc, resistances, false},
        {"rs_interception", e.rs_interception, resistances, false},
        {"rs_evaporation", e.rs_evaporation, resistances, false},
        {"LAI", e.LAI, n, false},
        {"Z0", e.Z0, n, false},
        {"RootDepth", e.RootDepth, n, false}};
    // AltDep and n-factor are left out because negative values are normal for them: their defaults
    // include -0.025 and -1.
    for (const auto& list : ranged) {
        if (!list.values) continue;
        for (int i = 1; i <= list.count; ++i) {
            const double v = list.values[i];
            // Written as a negated comparison, so a NaN would fail as well. Infinity was refused
            // above, so the amounts need only a lower limit.
            if (list.share && !(v >= 0 && v <= 1)) refuse(list.key, i, v, "between 0 and 1");
            if (!list.share && !(v >= 0)) refuse(list.key, i, v, "at least 0");
        }
    }
    // 3. single values
    const struct { const char* key; double value; } singles[] = {
        {"RootDist", e.RootDist},         {"TReduWet", e.TReduWet},
        {"LimitReduWet", e.LimitReduWet}, {"HReduDry", e.HReduDry},
        {"IntercepCap", e.IntercepCap},   {"StressFactorDynPhen", e.StressFactorDynPhen},
        {"F*", e.FStar},                  {"DP1_T_Bf", e.DP1_T_Bf},
        {"DP2_T_Bf", e.DP2_T_Bf},         {"DP2_T_Bc", e.DP2_T_Bc},
        {"DP2_Par_a", e.DP2_Par_a},       {"DP2_Par_b", e.DP2_Par_b},
        {"DP4_T0", e.DP4_T0},             {"DP4_T1", e.DP4_T1},
        {"DP4_Par_a", e.DP4_Par_a},       {"DP4_Par_b", e.DP4_Par_b},
        {"DP4_T_xylstop", e.DP4_T_xylstop}, {"SR_CropDistX", e.SR_CropDistX},
        {"SR_CropDistY", e.SR_CropDistY}, {"SR_K_ST", e.SR_K_ST},
        {"SR_C_WR", e.SR_C_WR},           {"nf_freezing", e.nf_freezing},
        {"nf_thawing", e.nf_thawing}};
    // All of these are tested whatever the method is, so a member that the method does not read
    // must hold a finite value from the start.
    for (const auto& single : singles)
        if (!std::isfinite(single.value)) refuse(single.key, 0, single.value, "a finite number");
}

// ---------------------------------------------------------------------------
// The section
// ---------------------------------------------------------------------------

namespace {
[[noreturn]] void FailTableRead(cDiagStream* diag, EntryLine status, const std::string& line,
                                int entry, int count, const char* source, FILE* file) {
    FailEntryLine(diag, status, line, "landuse table", "entry " + std::to_string(entry), count,
                  source, file, kLanduseTableError);
}

// The method of a block entry's first line, or null for a single-line entry:
// the line holds "method", a method name and the opening "{" among the words
// a single-line entry would hold as values (the words after them are a
// row's comment, which may hold any of them).
const char* BlockMethod(const std::string& line, int32_t modelVariant) {
    // Without this cut, a single-line row with a remark such as "see method DynamicPhenology_2 {"
    // after its values would be taken for a block.
    const std::string values = RowValuesText(
        line, kSingleLineValues +
                  (modelVariant == kVariantWithRootValues ? kSingleLineRootValues : 0));
    if (values.find("method") == std::string::npos || values.find('{') == std::string::npos)
        return nullptr;
    // The result points into kMethodNames and not into the line, so it stays valid when the caller
    // later changes the line.
    for (const char* m : kMethodNames)
        if (values.find(m) != std::string::npos) return m;
    return nullptr;
}

// Header days: the first entry value of at least 1, else the fallback.
int32_t FirstAtLeastOne(const landuse_class* table, int n, int32_t landuse_class::*field,
                        int32_t fallback) {
    // Takes the first usable day in table order, not the smallest: entries with -1, 0, 120 and 90
    // give 120.
    for (int i = 1; i <= n; ++i)
        if (table[i].*field >= 1) return table[i].*field;
    return fallback;
}
}  // namespace

// The file must stand just after the section name. The returned array belongs to the caller, who
// releases it with FreeLanduseTable.
landuse_class* ReadLanduseTableBody(cDiagStream* diag, FILE* file, int32_t modelVariant,
                                    const char* source) {
    // 2. Count.
    const int n = ReadEntryCount(diag, file, "landuse table", "land uses", "[landuse_table]",
                                 kLanduseTableError);
    UniqueEntries codes(TableSource(source, "[landuse_table]", kLanduseTableError));
    // 3. Entries and header.
    landuse_class* table = new landuse_class[n + 1];
    // Record 0 holds the count as its code, so users of the table get n from the array itself and
    // loop over 1..n.
    table[0].code = n;
    try {
        // 4. Entries, each named with the line it begins on.
        std::string line;
        for (int i = 1; i <= n; ++i) {
            EntryLine status = ReadEntryStartLine(file, line);
            if (status != EntryLine::Read) FailTableRead(diag, status, line, i, n, source, file);
            // Taken before CollectBlock reads on, because afterwards the file stands at the end of
            // the block and messages would name the wrong line.
            const int64_t firstLine = ControlFileLine(source, file);
            const ValueSource tableSource =
                TableSource(source, "[landuse_table]", kLanduseTableError, firstLine);
            if (const char* method = BlockMethod(line, modelVariant)) {
                std::string lastLine;
                // The block is gathered into line, which is then passed on as the text of the
                // entry; lastLine serves the failure message.
                status = CollectBlock(file, line, lastLine);
                if (status != EntryLine::Read)
                    FailTableRead(diag, status, lastLine, i, n, source, file);
                landuse_class::ReadLanduseEntry(table[i], diag, tableSource, i, line, method);
            } else {
                landuse_class::ReadLanduseLine(table[i], diag, tableSource, i, line, modelVariant);
            }
            landuse_class::RefuseImpossibleValues(table[i], diag, tableSource);
            // The code is known only after parsing, so it is noted here, together with the line on
            // which the entry began.
            codes.Note(diag, "land use " + std::to_string(table[i].code),
                       "entry " + std::to_string(i), firstLine);
        }
    } catch (...) {
        // The readers report failure by throwing, and the plain pointer would be lost. Deleting
        // the array also runs the destructors of entries that are only partly filled.
        delete[] table;
        throw;
    }
    // 5. Header days.
    table[0].JDVegetationResetForBalance =
        FirstAtLeastOne(table, n, &landuse_class::JDVegetationResetForBalance, 1);
    // If no entry gives a day of at least 1, the header holds day 1 for the reset and day 365 for
    // the write.
    table[0].JDVegetationWriteForBalance =
        FirstAtLeastOne(table, n, &landuse_class::JDVegetationWriteForBalance, 365);
    return table;
}

// The section must be found first, since the body reader takes the count from the current position
// of the control file.
landuse_class* ReadLanduseTable(modelobject& owner, int32_t modelVariant) {
    owner.FindSection("[landuse_table]", true);
    return ReadLanduseTableBody(owner.diag, owner.controlFile, modelVariant,
                                owner.controlFilePath);
}

// The pointer is set to null, so a second call does nothing and the caller keeps no dangling
// pointer.
void FreeLanduseTable(landuse_class*& table) {
    delete[] table;
    table = nullptr;
}
