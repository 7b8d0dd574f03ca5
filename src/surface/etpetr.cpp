// verdunstungsmodellklasse: set-up from "[evapotranspiration]", the input and
// output grids, the zone statistics, "[lake_model]", flush and teardown.
#include "surface/etpetr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/numtext.h"
#include "setup/hru.h"
#include "surface/penmon.h"
#include "tables/multilayer.h"

namespace {

// Closes each entry written to diag here: the build stamp, the failures and the lake notice are
// all followed by it.
const char kEnd[] = "[end-entry]";
constexpr int32_t kBufferSite = 1;
// Time steps (minutes): the methods 2 to 4 need whole days; the table of
// sun elevations covers one day of daylight sub-intervals; Penman-Monteith
// splits longer steps into day and night temperatures.
constexpr double kMinutesPerDay = 1440;
// Checks of the radiation coefficients.
constexpr double kMinDiffuseShare = 0.05;
constexpr double kMaxDiffuseShare = 0.5;
constexpr double kCoefficientSumTolerance = 0.01;
// Ranges of the section's numbers.  The monthly HAMON and HAUDE factors and
// the WENDLING coast factor scale the potential evaporation: never negative,
// and a factor of 100 already gives more evaporation than any climate has.
constexpr double kMaxEtFactor = 100;
constexpr ValueRange kMonthlyFactorRange = ValueRange::NonNegative().UpTo(kMaxEtFactor);
constexpr ValueRange kCoastFactorRange = ValueRange::NonNegative().UpTo(kMaxEtFactor);
// The coefficients of the radiation and sunshine polynomials weight shares
// (0..1) whose results are shares again; beyond 1000 they are typing errors.
constexpr double kMaxPolynomialCoefficient = 1000;
constexpr ValueRange kPolynomialCoefficientRange =
    ValueRange::Between(-kMaxPolynomialCoefficient, kMaxPolynomialCoefficient);
// The clear-sky transmissivity (mean +- seasonal amplitude) is a share.
constexpr ValueRange kTransmissivityTermRange = ValueRange::Between(-1, 1);
// A daily temperature amplitude (K) is not negative and on no place of the
// earth reaches 100 K.
constexpr double kMaxTemperatureAmplitude = 100;
constexpr ValueRange kTemperatureAmplitudeRange =
    ValueRange::NonNegative().UpTo(kMaxTemperatureAmplitude);
// The annual variation moves the day share of the amplitude (0..1) by at
// most a share.
constexpr ValueRange kAnnualVariationRange = ValueRange::Between(-1, 1);
// Precisions of the statistic tables.
constexpr int32_t kWaterPrecision = 5;
constexpr int32_t kRadiationPrecision = 2;

const char kRule[] =
    "\n\n-----------------------------------------------------------------------\n";
const char kModelHead[] =
    "FATAL: \n---------------------- error in evapotranspiration model ------------------- \n";

// The text becomes part of the title of the potential transpiration statistics: layer 1 with HAMON
// gives "pot_transpiration1(HAMON)_". A number without a case gets the default text and does not
// fail here.
const char* MethodSuffix(int32_t method) {
    switch (method) {
        case kEtPenmanMonteith: return "(Penman/Monteith)_";
        case kEtHamon: return "(HAMON)_";
        case kEtWendling: return "(WENDLING)_";
        case kEtHaude: return "(HAUDE)_";
        default: return "(unknown_method)_";
    }
}

// Parses count numbers from the first words of line, each a number to its
// end (a word among them fails); the words after them are comment.  When
// exact, a number right after them fails too: a thirteenth monthly value is
// a typing error, not a note.
bool ParseNumbers(const std::string& line, double* values, int count, bool exact) {
    // Works on whole words, so the spacing between the numbers does not matter. On failure values
    // may already hold the numbers before the bad word; callers have to leave them unused when the
    // result is false.
    const std::vector<std::string> words = LineWords(line);
    if (words.size() < static_cast<size_t>(count)) return false;
    auto isNumber = [](const std::string& word, double& value) {
        const char* next = nullptr;
        // Two conditions are needed because ParseNumber also accepts a number followed by other
        // characters. For "12mm" next stops at the first m, short of the word's end, and the word
        // is refused.
        return ParseNumber(word.data(), word.data() + word.size(), value, next) &&
               next == word.data() + word.size();
    };
    for (int i = 0; i < count; i++)
        if (!isNumber(words[static_cast<size_t>(i)], values[i])) return false;
    double further = 0;
    // The size is compared before the word after the numbers is read, so the index stays inside
    // the list. With count 12 and exact set, twelve numbers alone pass, twelve and "mm" pass,
    // twelve and "5" fail, and twelve and "5x" pass because "5x" is no number to its end.
    return !exact || words.size() == static_cast<size_t>(count) ||
           !isNumber(words[static_cast<size_t>(count)], further);
}

}  // namespace

// ---------------------------------------------------------------------------
// construction
// ---------------------------------------------------------------------------

verdunstungsmodellklasse::verdunstungsmodellklasse(FLUMO_PART_PARAMS_HEAD,
                                                   FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    // Set-up runs in a fixed order: the layer count and buffers, then the section, then the checks
    // that use its values, then the inputs chosen by Method, and last the outputs named by the
    // section. Success leaves error at 0; a failure replaces it in one of the two handlers below.
    error = 0;
    StatRegistry = statRegistry;
    // The registry and its count are kept as members because MakeStatistic passes them on. They
    // have to be stored before RegisterOutputGrids runs.
    StatRegistryCount = statRegistryCount;
    try {
        // 1. nothing is held yet (initialisers); the glacier snow grids are
        //    looked for at the first snow-evaporation step
        GlacierSnowGridsPending = true;
        // A switched-off module ends here with error 0 and without grids, section values or name
        // buffers. FlushStatistics and the grid setters test the same switch.
        if (controlSwitch == 0) return;

        // 2. build stamp
        *diag << "file etpetr, compiled at " << __DATE__ << ", " << __TIME__ << kEnd;

        // 3. layers and name buffers
        Layers = multilayerTable && multilayerTable[0].code > 0 ? multilayerTable[1].layer_count
                                                                : 1;
        // Without a usable table, or with a count below 1, the module works with one layer. The
        // per-layer vectors get Layers + 1 elements, so index 1 exists in every case.
        if (Layers < 1) Layers = 1;
        // The counterpart is FreeNameBuffers at the end of ReleaseAll, which both the normal
        // teardown and the destructor reach.
        AllocateNameBuffers(*this, NameBuffers(), kBufferSite);

        // 4. the section, its checks, and the file closed
        ReadSection();
        // Has to follow ReadSection, whose numbers it compares, and also derives the night share
        // of the temperature amplitude. The file is still open here, but nothing more is read from
        // it.
        CheckCoefficients();
        // Reduces the four CS coefficients to one value of the relative sunshine between 0 and 1,
        // or ends set-up when they give none.
        DetermineSunshineThreshold();
        CloseControlFileOrThrow(std::string("FATAL: error closing ") + controlFilePath);

        // 5., 6. inputs
        FindInputGrids();

        // 7., 8. output grids and statistics
        RegisterOutputGrids();

        // 9. glacier fraction and response units (the sun table is a member)
        GlacierFraction = GlacierFractionGrid();
        // Only a run with response units needs the two unit grids; without hruList their absence
        // is no error.
        if (hruList) FindResponseUnits();
        // Grid indices above 0 mean that the grid was found. This grid is optional, so its absence
        // gives a null pointer and not a failure, and users of processGrid1 have to test it.
        const int32_t regions = FindGrid("MPIRegions");
        processGrid1 = regions > 0 ? memoryGrids[regions].data : nullptr;

        // 10. constant of the Penman-Monteith model
        StefanBoltzmannStep = 5.67e-8 * timeStepMinutes / 60.0;
    } catch (int code) {
        // The exception stops here so that the constructor completes. If it left the constructor,
        // C++ would not run this class's destructor, and neither it nor DeleteModule could release
        // what set-up had already built.
        error = AbandonSetUp(code);
    } catch (...) {
        // Takes what is not thrown as an int, such as std::bad_alloc from the vectors and strings,
        // and gives it one common code.
        error = AbandonSetUp(kCodeOtherFailure);
    }
}

// The owner calls DeleteModule first; the destructor frees only what a
// teardown that never ran left behind, without touching the shared tables.
verdunstungsmodellklasse::~verdunstungsmodellklasse() {
    // DeleteModule sets deleted, so this branch is left to objects for which it was never called.
    // The argument false is what keeps the shared records out of the release.
    if (!deleted) ReleaseAll(false);
}

// Ends the running step by writing the message and throwing the code; it does not return. Code
// after a call to it may therefore rely on the tested condition.
void verdunstungsmodellklasse::Fail(int32_t code, const char* message) {
    *diag << message << kEnd;
    // Handlers are chosen by exact type, without number conversions. The cast guarantees the int
    // that the handlers of the constructor and of ReadLakeModel wait for, whatever type int32_t
    // stands for.
    throw static_cast<int>(code);
}

// ---------------------------------------------------------------------------
// the section
// ---------------------------------------------------------------------------

void verdunstungsmodellklasse::ReadSection() {
    // Reading is by position: each step takes the next value or line from controlFile, so the
    // steps have to keep the order of the section's lines. Moving one step shifts every value
    // after it.
    const std::string section(sectionName);
    // Returns a temporary string. The c_str() of such a prompt is valid only until the end of the
    // full call it is written in and must not be kept in a variable.
    auto prompt = [&](const char* text) { return std::string(text) + section; };

    // 1. method, and what the methods allow
    ReadValue(controlFile, "%d", &Method, prompt("Methode fuer ").c_str(), restOfLine);
    // The comparison relies on Penman-Monteith having the lowest number of the four methods. A new
    // method with a higher number would fall under this limit and the next one as well.
    if (Method > kEtPenmanMonteith && Layers > 1) {
        std::ostringstream m;
        m << kModelHead
          << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
             "for unlayered Vegetation. Actual parameters: method: "
          << Method << ", number of layers: " << Layers << kRule;
        Fail(kEtMethodError, m.str().c_str());
    }
    // A step of exactly 1440 minutes passes; 720 minutes with HAMON ends set-up.
    if (Method > kEtPenmanMonteith && timeStepMinutes < kMinutesPerDay) {
        std::ostringstream m;
        m << kModelHead
          << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
             "for daily time steps or larger. The actual time step is less than 1440 min.\n"
             "actual parameters: method: "
          << Method << ", timestep: " << timeStepMinutes << " minutes" << kRule;
        Fail(kEtMethodError, m.str().c_str());
    }
    // The radiation of methods 1 and 3 is summed over daylight sub-intervals
    // of at most one day.
    if ((Method == kEtPenmanMonteith || Method == kEtWendling) &&
        timeStepMinutes > kMinutesPerDay) {
        // Together with the test before it this leaves WENDLING exactly one step, 1440 minutes:
        // shorter ones fail there and longer ones here. Penman-Monteith may take any step up to a
        // day, while HAMON and HAUDE may take longer ones.
        std::ostringstream m;
        m << kModelHead
          << "\nModelling evapotranspiration after Penman-Monteith or WENDLING is only possible\n"
             "for time steps up to one day. The actual time step is longer than 1440 min.\n"
             "actual parameters: method: "
          << Method << ", timestep: " << timeStepMinutes << " minutes" << kRule;
        Fail(kEtMethodError, m.str().c_str());
    }

    // 2., 3. monthly factors
    ReadMonthlyLine(PEC, "PEC", "HAMON");
    // Both monthly lines are read and checked whatever Method is, so a HAMON run still needs a
    // valid line for HAUDE.
    ReadMonthlyLine(fh, "fh", "HAUDE");

    // 4.-23. coast factor, grid names, writecodes, statistics
    ReadNumber(controlFile, fk, prompt("fk - Coastfactor (WENDLING) for").c_str(),
               kCoastFactorRange, restOfLine);
    // Describes one output: where its grid name, writecode, statistic name and statcode go, with
    // the prompt for each read. The pointers lead to members, so the loop below fills the object
    // directly.
    struct GridEntry {
        char* gridName;
        const char* namePrompt;
        int32_t* writecode;
        const char* writePrompt;
        char* statName;
        int32_t* statcode;
        const char* statPrompt;
    };
    // The order of the entries is the order of the blocks in the control file: ETP, ETR, EVAP,
    // EVAR, EVRS, EIP. The prompts do not steer the reading, so a swapped entry would take the
    // values of another output without any notice here.
    const GridEntry entries[] = {
        {EtpGridName, "Name of the ETP-Grids for ", &EtpWrite, "Writegrid ETP for ", EtpStatName,
         &EtpStat, "Name of ETP-stat.file for "},
        {EtrGridName, "Name of the ETR-Grids for ", &EtrWrite, "Writegrid ETR for    ",
         EtrStatName, &EtrStat, "Name of the ETR-stat.file for "},
        {EvapGridName, "Name of the evaporation_potential-grid for ", &EvapWrite,
         "Writegrid EVAP for    ", EvapStatName, &EvapStat,
         "Name of the evaporation_potential-stat.files for "},
        {EvarGridName, "Name of the evaporation_real grid for ", &EvarWrite,
         "Writegrid evaporation real for    ", EvarStatName, &EvarStat,
         "Name of the evaporation_real-stat.files for "},
        {EvrsGridName, "Name of the snow evaporation grid for ", &EvrsWrite,
         "Writegrid snow evaporation for    ", EvrsStatName, &EvrsStat,
         "Name of the snow evaporation-stat.file for "},
        {EipGridName, "Name of the EIP-Grids for ", &EipWrite, "Writegrid EIP for ", EipStatName,
         &EipStat, "Name of EIP-stat.file for "},
    };
    // Each pass consumes three items: the grid name, the writecode, and the statistic name
    // together with its code.
    for (const GridEntry& g : entries) {
        // The width of 1200 bounds the name, and the terminating zero comes on top. Each buffer in
        // the table therefore needs room for 1201 characters, and width and buffer size have to be
        // changed together.
        ReadValue(controlFile, "%1200s", g.gridName, prompt(g.namePrompt).c_str(), restOfLine);
        ReadValue(controlFile, "%d", g.writecode, prompt(g.writePrompt).c_str(), restOfLine);
        ReadTwoValues(controlFile, "%1200s%d", g.statName, g.statcode,
                      prompt(g.statPrompt).c_str(), restOfLine);
    }
    // This output has only a statistic in the section. Its grid gets a fixed name and writecode 0
    // in RegisterOutputGrids.
    ReadTwoValues(controlFile, "%1200s%d", RgexStatName, &RgexStat,
                  prompt("Name of the RGEX-stat.file for ").c_str(), restOfLine);

    // 24.-28. coefficients of radiation, sunshine, transmissivity and amplitude
    ReadNumberLine(RadiationCoefficients, 4, "the coefficients c0 c1 c2 c3 of the global radiation",
                   kPolynomialCoefficientRange);
    ReadNumberLine(CS, 4, "the coefficients CS[0]..CS[3] of the sunshine duration",
                   kPolynomialCoefficientRange);
    const char* const transmissivity = "the mean and amplitude of the transmissivity";
    // Both numbers are first held to -1..1, the range the amplitude needs, and the mean is then
    // narrowed to 0..1 by the next check. The line "0.6 -0.1" passes both; "-0.1 0.6" passes here
    // and fails there.
    ReadNumberLine(TransmissivityCoefficients, 2, transmissivity, kTransmissivityTermRange);
    CheckNumbers(TransmissivityCoefficients, 1, transmissivity, ValueRange::Share(),
                 kEtCoefficientError);
    // Where the scale is used, CheckCoefficients asks it to be above 0.
    ReadNumberLine(&AmplitudeHeightScale, 1, "the altitude scale of the temperature amplitude",
                   ValueRange::Finite());
    // The line number is kept because the scale is judged only in CheckCoefficients. By then more
    // lines have been read, and the current position would name the wrong one.
    AmplitudeHeightScaleLine = ControlFileLine(controlFilePath, controlFile);
    double amplitudes[12];
    ReadNumberLine(amplitudes, 12, "the 12 monthly temperature amplitudes",
                   kTemperatureAmplitudeRange);
    // The line counts from 0 and the table from 1: the first number goes to index 1 and the
    // twelfth to index 12.
    for (int m = 1; m <= 12; m++) MonthlyAmplitudes[m] = amplitudes[m - 1];
    // Index 0 repeats month 12 and index 13 repeats month 1, so month - 1 and month + 1 can be
    // looked up for every month without a special case at the turn of the year. Both copies need
    // the months filled first.
    MonthlyAmplitudes[0] = MonthlyAmplitudes[12];
    MonthlyAmplitudes[13] = MonthlyAmplitudes[1];

    // 29. day share of the temperature amplitude and its annual variation
    std::string line;
    double shares[2];
    // A missing line and a line with fewer than two numbers at its start end in the same message.
    // Words after the two numbers are comment, even when they are numbers.
    if (!ReadWordLine(controlFile, line) || !ParseNumbers(line, shares, 2, false))
        Fail(kEtCoefficientError,
             "FATAL: error reading fraction for temperature amplitude for day/night\n"
             "or the annual variability\n");
    // The day share itself is tested in CheckCoefficients, with its own message.
    CheckNumbers(shares + 1, 1, "the annual variation of the day share of the temperature amplitude",
                 kAnnualVariationRange, kEtCoefficientError);
    // The members are set only after the second number has passed its range. The first one is
    // still unchecked here and may lie outside 0..1 until CheckCoefficients has run.
    amplitude_fraction_day = shares[0];
    AmplitudeAnnualVariation = shares[1];

    // 30. cloudiness statistic: a name and its code on the next line that
    //     holds a word; without that line (the section or the file ends) the
    //     name is "cloudiness" and the code 0, no table
    std::strcpy(CloudStatName, "cloudiness");
    // Name and code are preset so that each early return below leaves a complete pair.
    CloudStat = 0;
    // The line is consumed even when it turns out to be the next section's header. That works only
    // because this is the last read of the section and the constructor closes the file afterwards;
    // a further item would have to be read before this step.
    if (!ReadWordLine(controlFile, line) || OpensHeader(FirstWord(line))) return;
    const std::vector<std::string> words = LineWords(line);
    const std::string what = "statcode of " + words[0] + " for " + section;
    // a name cut at a blank would leave its second part where the code stands
    if (words.size() > 1 && ReadsAsNameWithBlank(words[0], words[1]))
        RefuseNameWithBlank(diag, ControlFileSource(), "the cloudiness statistic name for " + section,
                            words[0], words[1]);
    // The name needs one more character for its terminating zero, so it has to be shorter than the
    // buffer. A longer one leaves the preset name and code 0, and the rest of the line is not
    // looked at.
    if (words[0].size() >= kPathBufferSize) return;
    std::strcpy(CloudStatName, words[0].c_str());
    // the code is optional: a word after the name that is no number begins
    // the comment, and the line gives code 0
    if (words.size() > 1 && IsSpeltNumber(words[1]))
        CloudStat = static_cast<int32_t>(
            IntegerOfWord(diag, ControlFileSource(), what, words[1], IntegerRange::Int32()));
}

void verdunstungsmodellklasse::ReadMonthlyLine(double* table, const char* parameter,
                                               const char* method) {
    // Exactly twelve numbers on one line; the next value is never taken from
    // the following line.
    std::string line;
    // The numbers wait here until all twelve have passed the count and the range, so a refused
    // line leaves the table as it was.
    double values[12];
    if (!ReadWordLine(controlFile, line) || !ParseNumbers(line, values, 12, true)) {
        std::ostringstream m;
        m << kModelHead << "there have to be 12 (monthly) values for the " << parameter
          << "-parameter for \n"
          << method << "-evaporation in the control file.\n(error in " << ControlFileSource().where
          << ": the line reads \"" << LineOfWords(line) << "\")" << kRule;
        Fail(kEtMonthlyValuesError, m.str().c_str());
    }
    CheckNumbers(values, 12,
                 (std::string("the monthly ") + parameter + "-parameter for " + method +
                  "-evaporation").c_str(),
                 kMonthlyFactorRange, kEtMonthlyValuesError);
    // Moves the values to indices 1 to 12. With 0.5 as the first number and 0.9 as the twelfth,
    // table[1] and table[13] become 0.5, and table[12] and table[0] become 0.9. The table
    // therefore needs 14 elements.
    for (int m = 1; m <= 12; m++) table[m] = values[m - 1];
    table[0] = table[12];
    table[13] = table[1];
}

// Less strict than ReadMonthlyLine: with count 4 the line "0.2 0.3 0.4 0.1 5" is accepted and the
// 5 passes as comment. The numbers go straight into the caller's array, which may be partly
// overwritten when the line is refused; the exception then ends set-up.
void verdunstungsmodellklasse::ReadNumberLine(double* values, int count, const char* what,
                                              const ValueRange& range) {
    std::string line;
    if (!ReadWordLine(controlFile, line) || !ParseNumbers(line, values, count, false)) {
        std::ostringstream m;
        m << "FATAL: error in " << ControlFilePlace(controlFilePath, controlFile) << ", "
          << sectionName << ": " << count
          << (count == 1 ? " number" : " numbers") << " expected for " << what
          << "\nread: " << line;
        Fail(kEtCoefficientError, m.str().c_str());
    }
    // The range is tested after the whole line has been parsed, and before another line is read,
    // because CheckNumbers takes the place for its message from the file's current position.
    CheckNumbers(values, count, what, range, kEtCoefficientError);
}

void verdunstungsmodellklasse::CheckNumbers(const double* values, int count, const char* what,
                                            const ValueRange& range, int32_t code) {
    // called right after the values' line was read: the place names that line
    const ValueSource source{ControlFilePlace(controlFilePath, controlFile) + ", " + sectionName,
                             code};
    // Positions in the message count from 1, as a reader counts them on the line: the element
    // values[2] is reported as value 3.
    for (int i = 0; i < count; i++)
        CheckValue(diag, source, "value " + std::to_string(i + 1) + " of " + what, values[i],
                   range);
}

void verdunstungsmodellklasse::CheckCoefficients() {
    // 1. day share of the temperature amplitude
    if (!(amplitude_fraction_day >= 0 && amplitude_fraction_day <= 1)) {
        std::ostringstream m;
        m << "FATAL: \n---------------------------- error in control file --------------------\n"
             "\nThe splitting of the temperature amplitude between day and night\nhas to be "
             "done in a way that the fraction for the bright day is between 0..1\nread: "
             "amplitude_fraction_day: "
          << amplitude_fraction_day << kRule;
        Fail(kEtCoefficientError, m.str().c_str());
    }
    // Reached only with a day share in 0..1, so the night share lies there too and both add up to
    // 1: 0.7 for the day leaves 0.3 for the night.
    amplitude_fraction_night = 1 - amplitude_fraction_day;

    // 2. diffuse share c0 and the sum of c0..c3
    const double* c = RadiationCoefficients;
    if (c[0] < kMinDiffuseShare) {
        std::ostringstream m;
        m << "FATAL: fraction of diffuse radiation is too small: " << c[0]
          << " (should be 0.05 ... 0.5)\n";
        Fail(kEtCoefficientError, m.str().c_str());
    }
    if (c[0] > kMaxDiffuseShare) {
        std::ostringstream m;
        m << "FATAL: fraction of diffuse radiation is too large: " << c[0]
          << " (should be 0.05 ... 0.5)\n";
        Fail(kEtCoefficientError, m.str().c_str());
    }
    const double sum = c[0] + c[1] + c[2] + c[3];
    // Written as a negated comparison so that a sum that is not a number is refused too, since
    // every comparison with NaN is false. The coefficients 0.2, 0.3, 0.3 and 0.195 sum to 0.995
    // and pass; with 0.18 as the last one the sum is 0.98 and set-up ends.
    if (!(std::fabs(sum - 1) <= kCoefficientSumTolerance)) {
        std::ostringstream m;
        m << "FATAL: die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in "
             "ihrer Summe 1 ergeben\n"
          << " derzeitige Summe: " << c[0] << " + " << c[1] << " + " << c[2] << " + " << c[3]
          << " = " << sum;
        Fail(kEtCoefficientError, m.str().c_str());
    }

    // 3. the daily Penman-Monteith amplitude divides the elevation by its scale
    if (Method == kEtPenmanMonteith && timeStepMinutes > kEtDayNightSplitMinutes &&
        !(AmplitudeHeightScale > 0)) {
        // Only Penman-Monteith with steps above kEtDayNightSplitMinutes comes here. Other methods
        // and shorter steps accept a scale of 0 or less, so code that divides by it has to stay
        // under the same condition.
        std::ostringstream m;
        m << "FATAL: error in " << ControlFilePlaceAtLine(controlFilePath, AmplitudeHeightScaleLine)
          << ", " << sectionName
          << ": the altitude scale of the daily temperature amplitude has to be greater than "
             "0 m\nread: "
          << AmplitudeHeightScale;
        Fail(kEtCoefficientError, m.str().c_str());
    }
}

int32_t verdunstungsmodellklasse::SolveQuadratic(double a, double b, double& smaller,
                                                 double& larger) {
    // Solves x*x + a*x + b = 0, with the factor of x*x already divided out by the caller. For a =
    // -1 and b = 0.21, d is 0.25 - 0.21 = 0.04, its root is 0.2, and the zeros are 0.5 - 0.2 = 0.3
    // and 0.5 + 0.2 = 0.7.
    const double d = a * a / 4 - b;
    if (d > 0) {
        smaller = -a / 2 - std::sqrt(d);
        larger = -a / 2 + std::sqrt(d);
        return 2;
    }
    // A double zero is recognised only when d is exactly 0; rounding can turn it into two close
    // zeros or none. Both outputs get the same value, so a caller may read either.
    if (d == 0) {
        smaller = larger = -a / 2;
        return 1;
    }
    // The outputs are set although there is no zero. As 0 lies inside the range the caller
    // accepts, the returned count has to be tested before the outputs are used.
    smaller = larger = 0;
    return 0;
}

void verdunstungsmodellklasse::DetermineSunshineThreshold() {
    // Both ends count as inside, so a threshold of exactly 0 or 1 is accepted.
    auto inUnitRange = [](double x) { return x >= 0 && x <= 1; };
    // The text is prepared in front because two different failures below quote all four
    // coefficients.
    std::ostringstream values;
    values << "CS[0]=" << CS[0] << ", CS[1]=" << CS[1] << ", CS[2]=" << CS[2]
           << ", CS[3]=" << CS[3];
    bool found = false;
    // The highest coefficient that is not 0 decides which case runs. The comparison is exact, so
    // even a very small CS[3] selects the cubic, and no later case is tried when the chosen one
    // finds nothing.
    if (CS[3] != 0) {
        // 1. the stationary points of the cubic
        const double p = 2 * CS[2] / (3 * CS[3]);
        // The derivative CS[1] + 2*CS[2]*x + 3*CS[3]*x*x is divided by 3*CS[3], which gives x*x +
        // p*x + q = 0. The division is possible because CS[3] is not 0 in this branch.
        const double q = CS[1] / (3 * CS[3]);
        const double D = p * p / 4 - q;
        if (D > 0) {
            // With the coefficients suggested in the message at the end, p is about -4.879, q
            // about 1.127 and D about 4.82. The two points are 2.439 + 2.196 = 4.64 and 2.439 -
            // 2.196 = 0.243; the larger is out of range, so 0.243 becomes the threshold.
            const double upper = -p / 2 + std::sqrt(D), lower = -p / 2 - std::sqrt(D);
            const double larger = std::max(upper, lower), smaller = std::min(upper, lower);
            // When both points lie in 0..1 the larger one wins; the smaller one is looked at only
            // when the larger is outside. The quadratic below keeps the same preference.
            if (inUnitRange(larger)) {
                SunshineThreshold = larger;
                found = true;
            } else if (inUnitRange(smaller)) {
                SunshineThreshold = smaller;
                found = true;
            }
        } else if (D == 0 && inUnitRange(-p / 2)) {
            SunshineThreshold = -p / 2;
            found = true;
        }
    } else if (CS[2] != 0) {
        // 2. the zeros of the quadratic
        double smaller = 0, larger = 0;
        // Dividing by CS[2] brings the polynomial to the form SolveQuadratic expects. CS[0] =
        // 0.21, CS[1] = -1 and CS[2] = 1 give the zeros 0.3 and 0.7, and the threshold becomes
        // 0.7.
        const int32_t roots = SolveQuadratic(CS[1] / CS[2], CS[0] / CS[2], smaller, larger);
        if (roots == 2 && inUnitRange(larger)) {
            SunshineThreshold = larger;
            found = true;
        } else if (roots == 2 && inUnitRange(smaller)) {
            SunshineThreshold = smaller;
            found = true;
        } else if (roots == 1 && inUnitRange(smaller)) {
            SunshineThreshold = smaller;
            found = true;
        }
    } else if (CS[1] != 0) {
        // 3. the zero of the line
        const double x = -CS[0] / CS[1];
        // CS[0] = -0.2 and CS[1] = 0.8 give x = 0.25, which is taken. With CS[0] = 0.2 the zero is
        // -0.25, and the step ends in the failure below.
        if (inUnitRange(x)) {
            SunshineThreshold = x;
            found = true;
        }
    } else {
        // 4. no relation at all
        const std::string m =
            "FATAL: The coefficients for sunshine duration modelling are wrong!\nThere must be "
            "at minimum a linear relationship\nbetween radiation and sunshine duration\n" +
            values.str() + "\n\n";
        // Here CS[1] to CS[3] are all 0, and whatever CS[0] holds, a constant cannot relate
        // radiation to sunshine.
        Fail(kEtCoefficientError, m.c_str());
    }
    // Catches a cubic without stationary points, a quadratic without real zeros, and solutions
    // that all lie outside 0..1. After this test SunshineThreshold holds a value in that range.
    if (!found) {
        const std::string m =
            "FATAL: \n----------------------------!! Error !! -----------------------\nThe "
            "coefficients for sunshine duration modelling are wrong!\nNo null point (root) was "
            "found between 0 and 1!\n" +
            values.str() +
            "\n\nuse e.g.: CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n"
            "----------------------------------------------------------------";
        Fail(kEtCoefficientError, m.c_str());
    }
}

// ---------------------------------------------------------------------------
// input grids
// ---------------------------------------------------------------------------

void verdunstungsmodellklasse::FindInputGrids() {
    // Asks without demanding: used for optional inputs, whose absence only leaves a bit unset. The
    // lambda data below goes through RequireGrid and serves the inputs the method cannot do
    // without.
    auto exists = [&](const char* gridName) { return FindGrid(gridName) > 0; };
    auto data = [&](const char* gridName) { return memoryGrids[RequireGrid(gridName)].data; };
    // Layer grids carry the layer number directly after the base name: "landuse" and 2 give
    // "landuse2".
    auto layerData = [&](const char* base, int k) {
        return data((std::string(base) + std::to_string(k)).c_str());
    };
    const bool haude = Method == kEtHaude;

    // 5. optional inputs
    AvailabilityMask = 0;
    // Both values start from 0 because the tests below only add bits and set the flag, and never
    // take one away.
    NetRadiationGiven = 0;
    if (Method == kEtPenmanMonteith) {
        if (exists("air_pressure")) AvailabilityMask |= kEtHasAirPressure;
        if (exists("air_humidity")) AvailabilityMask |= kEtHasHumidity;
        if (exists("vapor_pressure")) AvailabilityMask |= kEtHasVaporPressure;
    }
    // HAUDE uses the same two bits as Penman-Monteith but for the grids ending in "_14". The bit
    // alone does not tell which grid was found, so the names are chosen by haude again when the
    // pointers are fetched below.
    if (haude) {
        if (exists("air_humidity_14")) AvailabilityMask |= kEtHasHumidity;
        if (exists("vapor_pressure_14")) AvailabilityMask |= kEtHasVaporPressure;
    }
    if (Method == kEtPenmanMonteith || Method == kEtWendling) {
        // Net radiation has precedence: when both grids exist, the global one is not used. Both
        // set the same bit, and NetRadiationGiven tells which quantity Radiation points to.
        if (exists("net_radiation")) {
            NetRadiationGiven = 1;
            AvailabilityMask |= kEtHasRadiation;
        } else if (exists("global_radiation")) {
            AvailabilityMask |= kEtHasRadiation;
        }
        if (exists("sunshine_duration")) AvailabilityMask |= kEtHasSunshine;
    }
    // HAMON needs none of these inputs, and HAUDE is judged by the humidity test that follows.
    // Penman-Monteith and WENDLING are content with either radiation or sunshine, so code using
    // one of them has to test its bit.
    if (Method != kEtHamon && !haude &&
        !(AvailabilityMask & (kEtHasRadiation | kEtHasSunshine)))
        Fail(kEtMissingInputError,
             "FATAL: --------------------------- ERROR ----------------------------------------\n"
             "Evapotranspiration requires at least one of the following entities\n"
             "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n"
             "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n"
             "-------------------------------------------------------------------\n");
    // Either quantity is enough. Penman-Monteith has to pass both tests, WENDLING only the one
    // before, HAUDE only this one, and HAMON neither.
    if ((Method == kEtPenmanMonteith || haude) &&
        !(AvailabilityMask & (kEtHasHumidity | kEtHasVaporPressure)))
        Fail(kEtMissingInputError,
             "FATAL: ---------------------------- ERROR ---------------------------------------\n"
             "Evapotranspiration requires at least one of the following entities\n"
             "vapor pressure (e, in mbar) or relative air humidity (RLF, in 1/1).\n"
             "-------------------------------------------------------------------\n");

    // 6. required inputs
    Temperature = haude ? data("temperature_14")
                        : memoryGrids[RequireGridOf3("corr_temperature", "temperature",
                                                     "temperature")]
                              .data;
    Elevation = data("[elevation_model]");
    // The grid without a number is asked for only with several layers. The numbered grids, from
    // "landuse1" on, are needed in both cases.
    if (Layers > 1) LanduseMultilayer = data("landuse");
    // One element more than there are layers, so that the index equals the layer number. Element 0
    // stays null and must not be read; the output grids differ, as their index 0 is in use.
    Landuse.assign(Layers + 1, nullptr);
    for (int k = 1; k <= Layers; k++) Landuse[k] = layerData("landuse", k);
    // For the other methods these vectors are not filled here and the resistances are not looked
    // up, so only the Penman-Monteith calculation may index them.
    if (Method == kEtPenmanMonteith) {
        WindSpeed = data("wind_speed");
        LeafAreaIndex.assign(Layers + 1, nullptr);
        VegetationCover.assign(Layers + 1, nullptr);
        CanopyResistance.assign(Layers + 1, nullptr);
        InterceptionResistance.assign(Layers + 1, nullptr);
        RoughnessLength.assign(Layers + 1, nullptr);
        for (int k = 1; k <= Layers; k++) {
            LeafAreaIndex[k] = layerData("leaf_area_index", k);
            VegetationCover[k] = layerData("vegetation_coverage_degree", k);
            CanopyResistance[k] = layerData("SurfaceCanopyResistance", k);
            InterceptionResistance[k] = layerData("SurfaceIntercepResistance", k);
            RoughnessLength[k] = layerData("RoughnessLength", k);
        }
        EvaporationResistance = data("SurfaceEvaporationResistance");
    }
    if (Method == kEtPenmanMonteith || Method == kEtWendling) Albedo = data("albedo");
    // In all other cases both members point to the same grid, so day and night formulas can run
    // without a branch and see equal temperatures. The grid "temperature_night" is required only
    // where steps are split.
    NightTemperature = Method == kEtPenmanMonteith && timeStepMinutes > kEtDayNightSplitMinutes
                           ? data("temperature_night")
                           : Temperature;
    // From here on the mask decides: a pointer is fetched only when its bit is set. Users have to
    // test the same bit before they read the grid.
    if (AvailabilityMask & kEtHasRadiation)
        Radiation = data(NetRadiationGiven ? "net_radiation" : "global_radiation");
    if (AvailabilityMask & kEtHasSunshine) Sunshine = data("sunshine_duration");
    if (AvailabilityMask & kEtHasVaporPressure)
        VaporPressure = data(haude ? "vapor_pressure_14" : "vapor_pressure");
    if (AvailabilityMask & kEtHasHumidity)
        Humidity = data(haude ? "air_humidity_14" : "air_humidity");
    if (AvailabilityMask & kEtHasAirPressure) AirPressure = data("air_pressure");
}

void verdunstungsmodellklasse::FindResponseUnits() {
    // the base may hold the grids already
    HruGrid = memoryGrids[RequireGrid("HydrologicResponseUnits")].data;
    MasterHruGrid = memoryGrids[RequireGrid("MasterHydrologicResponseUnits")].data;
    // Takes the master grid fetched just before, and leaves out nodata cells by the value given.
    MapUnitMasterCells(MasterHruGrid, firstRow, lastRow, ncols, nodata, HruMasterRow, HruMasterCol);
}

// ---------------------------------------------------------------------------
// output grids and statistics
// ---------------------------------------------------------------------------

void verdunstungsmodellklasse::MakeStatistic(OutputGrid& grid, char* fileName, int32_t statcode,
                                             int32_t precision, const std::string& title,
                                             const char* partName) {
    // Adds the module, the registry and its count, which are the same for every statistic here, to
    // the arguments that differ.
    MakeSurfaceStatistic(*this, grid, fileName, statcode, precision, title, partName,
                         StatRegistry, StatRegistryCount);
}

void verdunstungsmodellklasse::RegisterOutputGrids() {
    // Index 0 is in use for the outputs, with layers 1 to Layers after it: two layers give three
    // grids of each kind.
    const int32_t n = Layers + 1;
    // All three vectors get their full length before the first grid is registered. ReleaseAll and
    // FlushStatistics run over all of them with the size of this one, so the lengths have to stay
    // equal even when registration breaks off midway.
    PotTranspiration.assign(n, OutputGrid());
    RealTranspiration.assign(n, OutputGrid());
    PotInterception.assign(n, OutputGrid());
    const std::string full = std::to_string(kMemoryGridFull);
    const std::string fullEtp = "FATAL: no free grid left" + full;
    const std::string fullEtr = "FATAL: no free grid left of " + full + "!\n";
    const std::string fullEip = "FATAL: no free ghrid left of " + full + "!\n";
    const std::string moduleName(name);

    // per layer: grid, then its statistic; layer k >= 1 names derived from layer 0's
    auto layerText = [](const char* base, int k) {
        return k == 0 ? std::string(base) : LayerFileName(base, k);
    };
    // MakeStatistic takes a writable char*, which a temporary string cannot give, so the names
    // pass through this buffer.
    char statFile[kPathBufferSize];
    auto statName = [&](const char* base, int k) {
        // Each call overwrites the previous name, so a result is good only until the next call,
        // and two calls must not appear in one argument list. The size given to snprintf cuts a
        // longer name and keeps the terminating zero.
        std::snprintf(statFile, sizeof statFile, "%s", layerText(base, k).c_str());
        return statFile;
    };
    for (int k = 0; k <= Layers; k++) {
        const std::string ks = std::to_string(k);
        PotTranspiration[k] = RegisterSurfaceGrid(*this, ("pot_transpiration" + ks).c_str(),
                                             layerText(EtpGridName, k).c_str(), EtpWrite, 0,
                                             fullEtp);
        // A statistic is made directly after its grid because it gets the registered OutputGrid as
        // its argument. The title carries the method, for example "pot_transpiration2(HAUDE)_".
        MakeStatistic(PotTranspiration[k], statName(EtpStatName, k), EtpStat, kWaterPrecision,
                      ("pot_transpiration" + ks + MethodSuffix(Method)).c_str(),
                      moduleName.c_str());
        RealTranspiration[k] = RegisterSurfaceGrid(*this, ("real_transpiration" + ks).c_str(),
                                              layerText(EtrGridName, k).c_str(), EtrWrite, 0,
                                              fullEtr);
        // At index 0 this grid stands for the total evapotranspiration and gets a title of its
        // own; from index 1 on it is the real transpiration of one layer.
        MakeStatistic(RealTranspiration[k], statName(EtrStatName, k), EtrStat, kWaterPrecision,
                      k == 0 ? "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_"
                             : ("real_transpiration" + ks).c_str(),
                      moduleName.c_str());
        PotInterception[k] = RegisterSurfaceGrid(*this, ("potential_InterceptionEvap" + ks).c_str(),
                                            layerText(EipGridName, k).c_str(), EipWrite, 0,
                                            fullEip);
        MakeStatistic(PotInterception[k], statName(EipStatName, k), EipStat, kWaterPrecision,
                      ("potential_InterceptionEvap" + ks).c_str(), moduleName.c_str());
    }

    // single grids, then their statistics
    auto single = [&](const char* gridName, const char* path, int32_t writecode,
                      double startValue = 0) {
        return RegisterSurfaceGrid(*this, gridName, path, writecode, startValue, "");
    };
    PotEvaporation = single("potential_evaporation", EvapGridName, EvapWrite);
    RealEvaporation = single("real_evaporation", EvarGridName, EvarWrite);
    SnowEvaporation = single("snow_evaporation", EvrsGridName, EvrsWrite);
    // This grid and the two after it have fixed names and writecode 0, since the section holds no
    // grid entries for them.
    CorrectedRadiation = single("AspectCorrectedGlobalRadiation", "correctedradiation", 0);
    Cloudiness = single("cloudiness", "cloudiness", 0);
    // Starts from kEtInitialRelativeSunshine and not from 0. It is the only one of these grids
    // without a statistic, which is why FlushStatistics leaves it out while ReleaseAll includes
    // it.
    SSDTemp = single("SSDTemp", "SSDTemp", 0, kEtInitialRelativeSunshine);
    MakeStatistic(PotEvaporation, EvapStatName, EvapStat, kWaterPrecision,
                  "potential_evaporation", "");
    MakeStatistic(RealEvaporation, EvarStatName, EvarStat, kWaterPrecision, "real_evaporation",
                  "");
    MakeStatistic(SnowEvaporation, EvrsStatName, EvrsStat, kWaterPrecision, "snow_evaporation",
                  "");
    // Radiation and cloudiness use the precision 2, the water quantities above use 5.
    MakeStatistic(CorrectedRadiation, RgexStatName, RgexStat, kRadiationPrecision,
                  "Global_Radiation_corrected_by_Exposition_", moduleName.c_str());
    MakeStatistic(Cloudiness, CloudStatName, CloudStat, kRadiationPrecision, "cloudiness",
                  moduleName.c_str());
}

// ---------------------------------------------------------------------------
// "[lake_model]"
// ---------------------------------------------------------------------------

void verdunstungsmodellklasse::ReadLakeModel(const char* lakeSection) {
    // 1. lakes need the lake grid
    if (FindGrid("lake_codes") <= 0) {
        *diag << "INFO: no LAKE-grid was found in " << name << "\n"
              << "Lake modelling is switched off for " << name << ".\n"
              << kEnd;
        // Leaves before the control file is opened; LakeSwitch and the other lake members keep the
        // values they had.
        return;
    }
    // 2. the section's switch
    const std::string section = lakeSection ? lakeSection : "";
    std::string failure;
    // The constructor has closed the file at the end of its own section, so it is opened anew here
    // and has to be closed again on each way out.
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) {
        *diag << "FATAL: error opening " << failure << kEnd;
        throw static_cast<int>(kCodeOpenControlFile);
    }
    // From here on the file is open. A failure reported by an int code passes through the handler
    // below, which closes the file before the code goes on to the caller.
    try {
        FindSection(section.c_str(), true);
        ReadValue(controlFile, "%d", &LakeSwitch,
                  ("flow control parameter for " + section).c_str(), restOfLine);
        // 3., 4. response units keep lakes off
        if (hruList) LakeSwitch = 0;
        // With the switch at 0 the remaining lines of the section are neither read nor checked,
        // and the lake pointers are not set.
        if (LakeSwitch != 0) {
            ReadValue(controlFile, "%d", &LakeInitMethod,
                      ("initialization method for " + section).c_str(), restOfLine);
            ReadNumber(controlFile, Albedo_OpenWater, ("Albedo_OpenWater for " + section).c_str(),
                       ValueRange::Share(), restOfLine);
            // Above 0 is asked below, with the section's own message.
            ReadValue(controlFile, "%lf", &z0_OpenWater, ("z0_OpenWater for " + section).c_str(),
                      restOfLine);
            // Noted directly after the read, while the file's position still belongs to this
            // value; the message that may need it comes only after the grid checks.
            const std::string z0Place = ControlFilePlace(controlFilePath, controlFile);
            // Open water gets neither leaf area, vegetation cover nor canopy resistance; these are
            // set here and not read from the section.
            OpenWaterLAI = OpenWaterVCF = OpenWaterRsc = 0;
            // The index needs no second test, as the method has already returned when this grid is
            // absent.
            LakeCodes = memoryGrids[FindGrid("lake_codes")].data;
            const int32_t pond = FindGrid("ponding_storage");
            const int32_t pondTop = FindGrid("ponding_storage_top");
            if (pond <= 0 && pondTop <= 0) {
                LakeCodes = nullptr;
                Fail(kCodeOpenControlFile,
                     "FATAL: \n=======================================\n!!!! ERROR !!!! \n\n"
                     "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
                     "\nboth grids as well as the MAXPOND grid must be present."
                     "\n\n=======================================\n");
            }
            // The plain ponding grid is preferred and the "_top" grid is the substitute. One of
            // them exists here, because the test above fails only when both are absent.
            PondingStorage = memoryGrids[pond > 0 ? pond : pondTop].data;
            // Checked only when lakes stay switched on, so any number may stand there while
            // response units are in use.
            if (LakeInitMethod != 1 && LakeInitMethod != 2) {
                const std::string m =
                    "FATAL: \n=======================================\n!!!! ERROR !!!! \n\n "
                    "Error in initialization method for " +
                    section +
                    ".\nAllowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, "
                    "DRAIN).\nIn either case, theta_soil will be set to saturated, if the cell "
                    "is marked as lake and POND is > 0."
                    "\n\n=======================================\n";
                Fail(kEtLakeInitMethodError, m.c_str());
            }
            // the aerodynamic resistance of open water takes ln(20 / z0)
            if (!(z0_OpenWater > 0)) {
                std::ostringstream m;
                m << "FATAL: error in " << z0Place << ", " << section
                  << ": z0_OpenWater has to be greater than 0 m\nread: " << z0_OpenWater;
                Fail(kEtCoefficientError, m.str().c_str());
            }
        }
    } catch (int) {
        // Uses plain fclose and not the throwing helper, so that the first failure remains the one
        // the caller sees.
        std::fclose(controlFile);
        controlFile = nullptr;
        // Both grid pointers are dropped, so a failed call leaves none of the pair behind. The
        // grids themselves belong to memoryGrids and are not freed.
        LakeCodes = PondingStorage = nullptr;
        // Passes the same code on. Unlike the constructor, this method does not store it in error,
        // so the caller has to catch it.
        throw;
    }
    // 5. close
    CloseControlFileOrThrow(std::string("FATAL: error closing ") + controlFilePath +
                            "after reading initialization method for " + section);
}

// ---------------------------------------------------------------------------
// wiring, flush, teardown
// ---------------------------------------------------------------------------

void verdunstungsmodellklasse::SetSubStepCount(int32_t count) { subStepCount = count; }

void verdunstungsmodellklasse::SetRadiationCorrectionGrid(double** grid) {
    // Only the pointer is stored, and ReleaseAll does not free it: the grid stays with its owner
    // and has to outlive its use here. A switched-off module ignores the call.
    if (controlSwitch != 0) RadiationCorrection = grid;
}

void verdunstungsmodellklasse::SetSolidSnowStorageGrid(double** grid) {
    // The same rule holds for this grid: it is borrowed, and taken only by a module that is
    // switched on.
    if (controlSwitch != 0) SolidSnowStorage = grid;
}

// Stored whatever the control switch is, unlike the two grid pointers above.
void verdunstungsmodellklasse::SetSnowMethod(int32_t snowMethod) { SnowMethod = snowMethod; }

void verdunstungsmodellklasse::InitTracers(int32_t& error, int32_t count,
                                           tracer_info_table table,
                                           statregistryrecord* registry,
                                           int32_t registryCount) {
    // The parameter error hides the member of the same name, so the outcome goes to the caller's
    // variable and not into the code left by set-up.
    teilmodellklasse::InitTracers(error, count, table, registry, registryCount);
}

void verdunstungsmodellklasse::ClearTracers() { teilmodellklasse::ClearTracers(); }

void verdunstungsmodellklasse::FlushStatistics() {
    if (controlSwitch == 0) return;
    auto flush = [](OutputGrid& g) {
        // A grid may have no statistic, for example after a set-up that broke off before making
        // it, so the pointer is tested each time.
        if (g.statistic) g.statistic->WriteStatBuffer();
    };
    // The size of one vector serves for all three because RegisterOutputGrids gives them the same
    // length. Index 0 is flushed as well.
    for (size_t k = 0; k < PotTranspiration.size(); k++) {
        flush(PotTranspiration[k]);
        flush(PotInterception[k]);
        flush(RealTranspiration[k]);
    }
    for (OutputGrid* g : {&CorrectedRadiation, &Cloudiness, &RealEvaporation, &PotEvaporation,
                          &SnowEvaporation})
        flush(*g);
}

// Common end of DeleteModule, which passes true, and of the destructor, which passes false. It
// also has to cope with grids that set-up never registered; those are still in their default
// state.
void verdunstungsmodellklasse::ReleaseAll(bool releaseRecords) {
    for (size_t k = 0; k < PotTranspiration.size(); k++) {
        ReleaseSurfaceGrid(*this, PotTranspiration[k], releaseRecords);
        ReleaseSurfaceGrid(*this, RealTranspiration[k], releaseRecords);
        ReleaseSurfaceGrid(*this, PotInterception[k], releaseRecords);
    }
    // Emptying the vectors after their grids are released means that another pass finds no layer
    // grids to release twice.
    PotTranspiration.clear();
    RealTranspiration.clear();
    PotInterception.clear();
    // All six single grids are listed here, including SSDTemp, which has no statistic but does own
    // a grid. A new single output has to be added to this list too.
    for (OutputGrid* g : {&PotEvaporation, &RealEvaporation, &SnowEvaporation,
                          &CorrectedRadiation, &Cloudiness, &SSDTemp})
        ReleaseSurfaceGrid(*this, *g, releaseRecords);
    FreeNameBuffers(NameBuffers());
}

void verdunstungsmodellklasse::DeleteModule() {
    // Makes a second call harmless, including the call to the base class at the end.
    if (deleted) return;
    // Set before anything is released, so that the destructor, which tests the same flag, does not
    // start a second release.
    deleted = true;
    // Whatever set-up built is released, also after a failed set-up or with
    // a negative switch that still ran the module.
    ReleaseAll(true);
    // The base class comes last, after this class has given back its own grids and name buffers.
    teilmodellklasse::DeleteModule();
}
