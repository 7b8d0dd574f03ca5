// unsatzonmodellklasse: reading "[unsatzon_model]" with its per-subbasin
// block, "[heat_transfer]", "[unsatzon_tuning]" and the soil model's entry of
// "[permafrost]".
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/ctlcopy.h"
#include "frame/ctlrow.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/inputfile.h"
#include "frame/memgrid.h"
#include "frame/outputpaths.h"
#include "frame/strops.h"
#include "soil/unsatzon.h"
#include "tables/ctlline.h"
#include "tables/soiltab.h"

namespace {

// File names are read with a width so that no name overruns its buffer.
constexpr const char* kNameFormat = "%1200s";
constexpr const char* kNameCodeFormat = "%1200s%d";

// Smallest recession constant in hours that is taken as given; smaller values
// become kSmallestRecessionMinutes.
constexpr double kSmallestRecessionHours = 0.001;
constexpr double kSmallestRecessionMinutes = 0.06;
constexpr double kMinutesPerHour = 60.0;
// Longest recession constant of a linear storage in hours (about 114
// years): a storage that slow holds its water for the whole of any run, and
// the minutes must stay finite.
constexpr double kLargestRecessionHours = 1e6;
// Shortest base-flow recession constant kelsqlat (m of groundwater distance):
// its inverse multiplies the groundwater distance inside exp(), which must
// stay finite for every table a cell can have (kLargestGroundwaterDistance in
// soilgrids.cpp, 1e4 m, over 1e-3 m gives exp(-1e7) = 0, never inf or NaN).
constexpr double kSmallestBaseflowRecession = 1e-3;
// Largest density of the channel network and largest maximum base flow: no
// basin comes near them; they only keep the products finite.
constexpr double kLargestNetworkDensity = 1e6;
constexpr double kLargestBaseflow = 1e6;

// Bounds of the "[heat_transfer]" constants.  Material constants of soil,
// water and ice (J/(kg K), kg/m3, W/(m K), J/kg) stay far below 1e9; a lower
// boundary warmer or colder than 100 degrees C, a lapse rate of a degree per
// metre or an n-factor of 100 belong to no basin; a heat sub-step longer than
// a year ends no step.
constexpr double kLargestMaterialConstant = 1e9;
constexpr double kLargestBoundaryTemperature = 100;
constexpr double kLargestLapseRate = 1;
constexpr double kLargestNFactor = 100;
constexpr double kLongestHeatStepSeconds = 366.0 * 24 * 3600;

// Saturated conductivities (m/s): coarse gravel stays below 1 m/s.
constexpr double kLargestSaturatedConductivity = 10;
// Iterations of the soil-water iteration in one sub-step: a run needing more
// than a million per cell and sub-step would not finish.
constexpr double kMostSoilIterations = 1e6;

// Statistic entries 8..23.
constexpr const char* kStatPrompts[kSoilStatEntries] = {
    "name of the QDRAINstatfiles in ", "name of the GWSTANDstatfiles in ",
    "name of the GWNstatfiles in ",    "name of the SB_1_statfiles in ",
    "name of the SB_2_statfiles in ",  "name of the ROOTstatfiles in ",
    "name of the INFEXstatfiles in ",  "name of the PONDstatfiles in ",
    "name of the QDstatfiles in ",     "name of the QIstatfiles in ",
    "name of the QBstatfiles in ",     "name of the Qgstatfiles in ",
    "name of the GWINstatfiles in ",   "name of the GWEXstatfiles in ",
    "name of the MACROstatfiles in ",  "name of the INFILTstatfiles in "};

// Grid entries 24..47: file-name prompt and writecode prompt.
constexpr const char* kGridPrompts[kSoilGridEntries][2] = {
    {"name of the SB05-Grids in ", "Writegrid SB05-Grid in   "},
    {"name of the SB1_-Grids in ", "Writegrid SB1_-Grid in   "},
    {"name of the WURZ-Grids in ", "Writegrid WURZ-Grid in   "},
    {"name of the Theta_stacks in ", "Writecode Theta in "},
    {"name of the hh-stacks in ", "Writecode hh in "},
    {"name of the hgeo-stacks in ", "Writecode hgeo  in "},
    {"name of the q_unten-stacks in ", "Writecode qunten in "},
    {"name of the GWSTAND-Grids in ", "Writegrid GWSTAND-Grid in   "},
    {"name of the GWtheta-Grids in ", "Writegrid GWtheta-Grid in   "},
    {"name of the GWN-Grids in ", "Writegrid GWN-Grid in   "},
    {"name of the GWLEVEL-Grids in ", "Writegrid GWLEVEL-Grid in   "},
    {"name of the QDRAIN-Grids in ", "Writegrid QDRAIN-Grid in   "},
    {"name of the saturation grid in ", "Writegrid Satt-Merker in "},
    {"name of the infiltration excess grid in ", "Writegrid INFEX in "},
    {"name of the QD-Grids in ", "Writegrid QD-Grid in   "},
    {"name of the QI-Grids in ", "Writegrid QI-Grid in   "},
    {"name of the DELTAGW-Grids in ", "Writegrid DELTAGW-Grid in   "},
    {"name of the GWIN-Grids in ", "Writegrid GWIN-Grid in   "},
    {"name of the GWEX-Grids in ", "Writegrid GWEX-Grid in   "},
    {"name of the POND-Grids in ", "Writegrid POND-Grid in   "},
    {"name of the GWN-Uprise-Grids in ", "Writegrid GWN-Uprise-Grid in   "},
    {"name of the GWN-PERCOL-Grids in ", "Writegrid GWN-PERCOL-Grid in   "},
    {"name of MACROPORE-Infiltration-Grids for ", "Writegrid MACROPORE-Infiltration-Grid in   "},
    {"name of the IRRIG-Grids in ", "Writegrid IRRIG-Grid in   "}};

// Control-point files, entries 49..54.
constexpr const char* kPointPrompts[kSoilPointFiles] = {
    "Name of the Qbottom-file in ", "Name of the Theta-file in ", "Name of the hhyd-file in ",
    "Name of the Otherdata file in ", "Name of the etr-detail file in ",
    "Name of the interflow file in "};

const char kBlockHead[] = "FATAL: \n-----------------error------------\n";

const char kBlockHint[] =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the "
    "first AND the last subbasin code have\nto be specified with all their parameters like "
    "this:\n(if the smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n"
    "0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes "
    "ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";

// True when a word of the codes row begins as a code does, with a digit or
// a sign: it must then be an integer to its end ("12abc" is no code 12).
// Any other word (a label, a note) ends the row before its largest code.
bool BeginsLikeCode(const std::string& word) {
    return !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) ||
                             word[0] == '+' || word[0] == '-');
}

// A value of the block in the form the messages print it.
std::string CodeText(double code) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", code);
    return text;
}

// Recession constant in hours to minutes, with the smallest value kept.
double RecessionMinutes(double hours) {
    return hours >= kSmallestRecessionHours ? hours * kMinutesPerHour : kSmallestRecessionMinutes;
}

}  // namespace

// ---------------------------------------------------------------------------
// "[unsatzon_model]"
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::ReadModelSection() {
    FILE* f = controlFile;
    // 1. process options, entries 1..7
    ReadValue(f, "%d", &methode, " methode of ", restOfLine);
    ReadValue(f, "%d", &surface_water_interaction, " surface water interaction parameter of ",
              restOfLine);
    // Ponding is on (1) or off (0): the lakes and the ponding grid test the
    // flag for each of the two, so a third value would leave a lake without
    // its ponding grid.
    ReadInteger(f, pond_parameter, " pond parameter of ", IntegerRange::Between(0, 1),
                restOfLine);
    ReadValue(f, "%d", &drainage_parameter, " drainage parameter of ", restOfLine);
    ReadValue(f, "%d", &clay_parameter, " clay parameter ", restOfLine);
    ReadNumber(f, k_sat_clay, " k_sat. for clay  ",
               ValueRange::NonNegative().UpTo(kLargestSaturatedConductivity), restOfLine);
    // The start profile, the one user of ini_gw_level, asks it to exceed 1.
    ReadNumber(f, ini_gw_level, " ini_gw_level  ", ValueRange::Finite(), restOfLine);

    // 2. statistic tables, entries 8..23
    for (int i = 0; i < kSoilStatEntries; i++)
        ReadTwoValues(f, kNameCodeFormat, statFile[i], &statCode[i], kStatPrompts[i], restOfLine);

    // 3. output grids and stacks, entries 24..47
    for (int i = 0; i < kSoilGridEntries; i++) {
        ReadValue(f, kNameFormat, gridFile[i], kGridPrompts[i][0], restOfLine);
        ReadValue(f, "%d", &gridCode[i], kGridPrompts[i][1], restOfLine);
    }

    // 4. control point, entries 48..54
    ReadTwoValues(f, "%d%d", &control_row, &control_column,
                  "control_row/column for control point in ", restOfLine);
    for (int i = 0; i < kSoilPointFiles; i++) {
        ReadValue(f, kNameFormat, pointFile[i], kPointPrompts[i], restOfLine);
        PrependDirectory(DefaultOutputDirectory, pointFile[i]);
    }

    // 5. checks before the per-subbasin block
    if (control_row < 0 || control_row > nrows) {
        *diag << "FATAL: in modul " << name << ":\n" << "row index (" << control_row
              << ") for output-cell must be between " << 1 << " and " << nrows
              << " (Input as row col) or 0 0 " << "[end-entry]";
        throw kSoilCodeControlRow;
    }
    if (control_column < 0 || control_column > ncols) {
        *diag << "FATAL: in modul " << name << ":\n" << "column index (" << control_column
              << ") for output-cell must be between " << 1 << " and " << ncols
              << " (Input as row col) " << "[end-entry]";
        throw kSoilCodeControlColumn;
    }
    if (methode != 2 && methode != 3) {
        *diag << "FATAL: in modul " << name << ":\n" << "invalid method (" << methode << ")\n"
              << "possible values are:\n 2 for Finite Differences with fixed timestep\n 3 for "
                 "Finite Differences with dynamically calculated timestep\n"
              << "[end-entry]";
        throw kSoilCodeMethod;
    }

    // 6. per-subbasin block, entry 55
    ReadSubbasinBlock();

    // 7. saved state and storage content file, entries 56 and 57
    ReadValue(f, "%d", &readgrid, "read control parameter for storage grids for ", restOfLine);
    char storageName[kPathBufferSize] = {0};
    ReadValue(f, kNameFormat, storageName, "name of the storage content file ", restOfLine);
    std::snprintf(storageFileName, sizeof storageFileName, "%.1190s_%d", storageName,
                  processNumber);
    // The file is written at the end of the run; a restart chain may read it
    // from the same place at the start, but no other output may be it.
    char storagePath[kPathBufferSize];
    std::snprintf(storagePath, sizeof storagePath, "%s", storageFileName);
    PrependDirectory(DefaultOutputDirectory, storagePath);
    PlanOutputFile(storagePath, "[unsatzon_model] storage content file", true);

    // 8. entries 58..60 of the dynamic sub-step method
    if (methode == 3) {
        // CheckStepBounds asks the step to be above 0, with its own message.
        ReadValue(f, "%lf", &dParameterMinStep, "minimum dynamic time step in secounds ",
                  restOfLine);
        ReadTwoValues(f, kNameCodeFormat, substepStatFile, &substepStatCode,
                      "name of the SUBSTEPSstatfiles in ", restOfLine);
        ReadValue(f, kNameFormat, substepGridFile, "name of SUBSTEPS-Grids for ", restOfLine);
        ReadValue(f, "%d", &substepGridCode, "Writegrid SUBSTEPS-Grid in   ", restOfLine);
    }
}

// ---------------------------------------------------------------------------
// per-subbasin block
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::ReadSubbasinBlock() {
    FILE* f = controlFile;
    const int32_t n = subbasinCount;
    const int32_t firstCode = static_cast<int32_t>(std::lround(subbasinRecords[1].zoneCode));
    const int32_t cmax = largestSubbasinCode;
    std::vector<double> code(static_cast<size_t>(n) + 1, 0.0);
    const int32_t subbasinGrid = FindGrid("zonegrid_soilmodel");
    const char* subbasinGridPath =
        subbasinGrid > 0 && memoryGrids[subbasinGrid].path ? memoryGrids[subbasinGrid].path : "";

    // A fault of the codes row names the control file, its line and the
    // rule the row follows.
    auto failCodes = [&](const std::string& text) {
        std::string message = "FATAL: error in " + ControlFileSource().where + ": " + text +
                              "; the codes row names the smallest subbasin code " +
                              std::to_string(firstCode) + ", then in ascending order every "
                              "code with values of its own, up to the largest code " +
                              std::to_string(cmax) +
                              " (a subbasin not named takes the values of the next smaller "
                              "code named)";
        if (firstCode == 0) message += "; the smallest code is " + ZoneZeroNote(subbasinGridPath);
        *diag << message << "[end-entry]";
        throw kSoilCodeSubbasinBlock;
    };

    // 1. codes row: strictly ascending, from the smallest to the largest code;
    // a listed code gives its subbasin its own values, the subbasins between
    // two listed codes copy the lower one.  The row may go on over lines; a
    // word that does not begin as a code and the next section's header end
    // it early, and what follows the largest code on its line is comment.
    // A code is read as 64 bits and must fit 32 bits: one beyond would be cut
    // to another, known code.  Values of the block end the run with its code.
    ControlRow codesRow(f);
    int32_t previous = 0;
    bool first = true;
    for (;;) {
        std::string word;
        if (!codesRow.Next(word) || !BeginsLikeCode(word))
            failCodes(first ? std::string("the codes row does not start with a code")
                            : "the codes row ends after code " + std::to_string(previous) +
                                  " before the largest code " + std::to_string(cmax));
        const ValueSource source{ControlFileSource().where, kSoilCodeSubbasinBlock};
        const int32_t c = static_cast<int32_t>(
            IntegerOfWord(diag, source, "subbasin code", word, IntegerRange::Int32()));
        const bool known = c > 0 && c <= cmax && subbasinIndexOfCode[c] > 0;
        if (!known)
            failCodes("there is no subbasin of code " + std::to_string(c) + " in the zone grid " +
                      subbasinGridPath);
        if ((first && c != firstCode) || (!first && c <= previous))
            failCodes("the subbasin codes must ascend from the smallest code " +
                      std::to_string(firstCode) + " to the largest code " + std::to_string(cmax) +
                      ", but code " + std::to_string(c) +
                      (first ? std::string(" comes first") : " follows " + std::to_string(previous)));
        code[static_cast<size_t>(subbasinIndexOfCode[c])] = c;
        first = false;
        previous = c;
        if (c >= cmax) break;
    }

    // 2. the six parameter rows
    // A recession constant below 0.001 h becomes the shortest one and a
    // negative kelsqlat switches base flow off (both as documented), so only
    // the upper bounds and the positive kelsqlat values need a range.
    struct blockrow {
        std::vector<double>* values;
        const char* prefix;
        const char* name;
        ValueRange range;
    };
    const ValueRange anyUpTo = ValueRange::Finite();
    const blockrow rows[] = {
        {&kelsqd, "error reading kelsqd[", "kelsqd", anyUpTo.UpTo(kLargestRecessionHours)},
        {&kelsqi, "error reading kelsqi[", "kelsqi", anyUpTo.UpTo(kLargestRecessionHours)},
        {&flussdichte, "error reading channel network density[", "channel network density",
         ValueRange::NonNegative().UpTo(kLargestNetworkDensity)},
        {&kelsqlat, "error reading kelsqlat[", "kelsqlat", anyUpTo.UpTo(kLargestRecessionHours)},
        {&Q0, "error reading QB-Red.Faktor[", "QB-Red.Faktor",
         ValueRange::NonNegative().UpTo(kLargestBaseflow)},
        {&SR_Anteil, "error reading SnowRunoff_fraction[", "SnowRunoff_fraction",
         ValueRange::Share()},
    };
    // Each row begins on a line of its own and may go on over lines; what
    // follows its last value on its line is comment, a number among it too.
    for (const blockrow& row : rows) {
        std::vector<double>& v = *row.values;
        v.assign(static_cast<size_t>(n) + 1, 0.0);
        ControlRow valuesRow(f);
        for (int32_t r = 1; r <= n; r++) {
            if (code[static_cast<size_t>(r)] <= 0) {
                v[static_cast<size_t>(r)] = v[static_cast<size_t>(r) - 1];
                continue;
            }
            // one word that must be a number to its end ("1,5" is no 1)
            std::string word;
            const std::string what =
                std::string(row.name) + "[" + CodeText(code[static_cast<size_t>(r)]) + "]";
            double value = 0;
            const bool read = valuesRow.Next(word);
            const ValueSource source{ControlFileSource().where, kSoilCodeSubbasinBlock};
            if (!read || !BeginsLikeNumber(word) ||
                !std::isfinite(value = NumberOfWord(diag, source, what, word))) {
                const std::string tail = row.values == &Q0 ? "\n" : "";
                *diag << kBlockHead << row.prefix << CodeText(code[static_cast<size_t>(r)])
                      << "] for " << name << kBlockHint << tail << "[end-entry]";
                throw kSoilCodeSubbasinBlock;
            }
            // 3. the range of the row's meaning, then the conversions on reading
            CheckValue(diag, source, what, value, row.range);
            if (row.values == &kelsqd || row.values == &kelsqi) {
                value = RecessionMinutes(value);
            } else if (row.values == &kelsqlat) {
                // A recession constant of 0 has no inverse: base flow would
                // become infinite where the table reaches the surface.
                if (value == 0.0) {
                    *diag << kBlockHead << "kelsqlat[" << CodeText(code[static_cast<size_t>(r)])
                          << "] for " << name
                          << " is 0: the recession constant of base flow must not be 0 "
                             "(a negative value switches base flow off)"
                          << "[end-entry]";
                    throw kSoilCodeSubbasinBlock;
                }
                if (value > 0)
                    CheckValue(diag, source,
                               "kelsqlat[" + CodeText(code[static_cast<size_t>(r)]) + "]", value,
                               ValueRange::AtLeast(kSmallestBaseflowRecession));
                value = value > 0 ? 1.0 / value : 0.0;
            }
            v[static_cast<size_t>(r)] = value;
        }
    }

    // 4. the codes of all subbasins in rank order
    subbasinCodes.assign(static_cast<size_t>(n) + 1, 0.0);
    for (int32_t r = 1; r <= n; r++) subbasinCodes[static_cast<size_t>(r)] = subbasinRecords[r].zoneCode;
}

// ---------------------------------------------------------------------------
// "[heat_transfer]", "[unsatzon_tuning]", "[permafrost]"
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::ReadHeatSection() {
    if (!FindSection("[heat_transfer]", false)) return;
    FILE* f = controlFile;
    // 1. switch; nothing more unless it is above 0
    ReadValue(f, "%d", &heat_transfer_switch, "", restOfLine);
    if (heat_transfer_switch <= 0) return;
    // 2. method and two values that are not used
    ReadValue(f, "%d", &heat_transfer_method, " method of heat transfer modelling ", restOfLine);
    int32_t unused = 0;
    ReadValue(f, "%d", &unused, "", restOfLine);
    ReadValue(f, "%d", &unused, "", restOfLine);
    // 3. the nineteen constants, each prompted by its own name
    // Material constants are above 0 (they divide or scale the heat flow);
    // the upper bounds lie far beyond any soil, water or ice and only keep
    // the products finite.
    struct constant {
        double* target;
        const char* prompt;
        ValueRange range;
    };
    const ValueRange material = ValueRange::Positive().UpTo(kLargestMaterialConstant);
    const ValueRange temperature =
        ValueRange::Between(-kLargestBoundaryTemperature, kLargestBoundaryTemperature);
    // (CheckStepBounds refuses steps that are not above 0, with its own message)
    const ValueRange step = ValueRange::Finite().UpTo(kLongestHeatStepSeconds);
    const ValueRange nFactor = ValueRange::NonNegative().UpTo(kLargestNFactor);
    const constant constants[] = {
        {&dTModLowBoundBase, " dTModLowBoundBase ", temperature},
        {&dTModLapseRate, " dTModLapseRate ",
         ValueRange::Between(-kLargestLapseRate, kLargestLapseRate)},
        {&dTModCDrySoil, " dTModCDrySoil ", material},
        {&dTModRhoDrySoil, " dTModRhoDrySoil ", material},
        {&dTModLamDrySoil, " dTModLamDrySoil ", material},
        {&dTModKmin, " dTModKmin ", material},
        {&dTModLamWat, " dTModLamWat ", material},
        {&dTModLamIce, " dTModLamIce ", material},
        {&dTModCWater, " dTModCWater ", material},
        {&dTModCIce20, " dTModCIce20 ", material},
        {&dTModCIce0, " dTModCIce0 ", material},
        {&dTModLatHeat, " dTModLatHeat ", material},
        {&dTModRhoWater, " dTModRhoWater ", material},
        {&dTModFactor, " dTModFactor ", material},
        {&dTModSEForStat, " dTModSEForStat ", ValueRange::Share()},
        {&dTModShortestStep, " dTModShortestStep ", step},
        {&dTModLongestStep, " dTModLongestStep ", step},
        {&dTModNFactorFreezing, " dTModNFactorFreezing ", nFactor},
        {&dTModNFactorThawing, " dTModNFactorThawing ", nFactor}};
    for (const constant& k : constants) ReadNumber(f, *k.target, k.prompt, k.range, restOfLine);
    // 4. outputs
    ReadValue(f, kNameFormat, temperaturePointFile, "Name of the temperature-file in ", restOfLine);
    PrependDirectory(DefaultOutputDirectory, temperaturePointFile);
    ReadTwoValues(f, kNameCodeFormat, thawStatFile, &thawStatCode,
                  "name of the temperstatfiles in ", restOfLine);
    ReadValue(f, kNameFormat, temperatureStackFile, "name of the temper-stacks in ", restOfLine);
    ReadValue(f, "%d", &temperatureStackCode, "Writecode temper in ", restOfLine);
    ReadValue(f, kNameFormat, thawGridFile, "name of the thawdepth-grid (heat-tr.mod.) in ",
              restOfLine);
    ReadValue(f, "%d", &thawGridCode, "Writecode thawdepth (heat-tr.mod.) in ", restOfLine);
}

namespace {
// The keys of "[unsatzon_tuning]".
const std::vector<KnownKey> kTuningKeys = {{"max_error"}, {"max_iterations"}};
}  // namespace

void unsatzonmodellklasse::ReadTuningSection() {
    const std::string header = std::string("[") + "unsatzon" + "_tuning" + "]";
    if (!FindSection(header.c_str(), false)) return;
    auto refuse = [&](const std::string& what) {
        *diag << "FATAL: error in " << ControlFilePlace(controlFilePath, controlFile) << ", "
              << header << ": " << what << "[end-entry]";
        throw kCodeControlFile;
    };
    // The section is a list of "key = value" lines up to the first empty
    // line after its first line (or the next section); a line that begins
    // with free text is comment.  A key line after that empty line would not
    // be read: it is refused naming both lines.
    bool started = false, ended = false;
    int64_t emptyLine = 0;   // its line in the control file, when known
    std::string line;
    for (;;) {
        // 1. the next line and what it is to the list
        const ListLine kind = ReadListLine(controlFile, line);
        if (kind == ListLine::End || kind == ListLine::Header) break;
        if (kind == ListLine::Empty) {
            if (started && !ended) {
                emptyLine = ControlFileLine(controlFilePath, controlFile);
                ended = true;
            }
            continue;
        }
        started = true;
        // 2. its key = value pairs; free text ends them
        const KeyedWords keyed =
            KeyPairsOf(LineWords(line), 0, kTuningKeys, kCloseKeyDistance);
        if (keyed.pairs.empty()) {
            if (ended) break;
            continue;
        }
        if (ended)
            refuse("the line \"" + LineOfWords(line) + "\" stands after the empty line" +
                   (emptyLine > 0 ? " " + std::to_string(emptyLine) : std::string()) +
                   ", which ends the section: it would not be read; remove the empty line");
        // 3. each pair's value, one word that must be a number to its end
        // Both must be above 0: CheckStepBounds asks it with its own message.
        for (const KeyPair& pair : keyed.pairs) {
            double* target = nullptr;
            ValueRange range = ValueRange::Finite();
            if (pair.key == "max_error") {
                target = &max_error;
            } else if (pair.key == "max_iterations") {
                target = &max_iterations;
                range = range.UpTo(kMostSoilIterations);
            } else {
                refuse("\"" + pair.key + "\" is no key (did you mean " +
                       CloseName(pair.key, KeyNames(kTuningKeys), kCloseKeyDistance) + "?)");
            }
            const std::string word = pair.values.empty() ? std::string() : pair.values[0];
            *target = CheckControlValue(pair.key.c_str(),
                                        NumberOfWord(diag, ControlFileSource(), pair.key, word),
                                        range);
        }
    }
}

void unsatzonmodellklasse::ReadPermafrostSection() {
    FindSection("[permafrost]", true);
    FILE* f = controlFile;
    // The first four entries belong to the snow model.
    int32_t skippedMethod = 0, skippedCode = 0;
    double skippedValue = 0;
    char skippedName[kPathBufferSize] = {0};
    ReadValue(f, "%d", &skippedMethod, "", restOfLine);
    ReadValue(f, "%lf", &skippedValue, "", restOfLine);
    ReadValue(f, "%lf", &skippedValue, "", restOfLine);
    ReadTwoValues(f, kNameCodeFormat, skippedName, &skippedCode, "", restOfLine);
    ReadNumber(f, reduced_k_sat, "reduced k_sat (in m/s)",
               ValueRange::NonNegative().UpTo(kLargestSaturatedConductivity), restOfLine);
}

// Step lengths and iteration bounds must be positive: a step of 0 would make
// the solvers' step counts infinite.
void unsatzonmodellklasse::CheckStepBounds() {
    struct bound {
        const char* label;
        double value;
        bool used;
        double smallest;
    };
    const bound bounds[] = {
        {"dParameterMinStep", dParameterMinStep, methode == 3, 0.0},
        {"dTModShortestStep", dTModShortestStep, heatOn(), 0.0},
        {"dTModLongestStep", dTModLongestStep, heatOn(), 0.0},
        {"max_error", max_error, true, 0.0},
        {"max_iterations", max_iterations, true, 0.0},
    };
    for (const bound& b : bounds) {
        if (!b.used || (std::isfinite(b.value) && b.value > b.smallest)) continue;
        *diag << "FATAL: in modul " << name << ":\n" << b.label << " must be greater than 0 (read "
              << b.value << ")" << "[end-entry]";
        throw kSoilCodeSubbasinBlock;
    }
    if (heatOn() && dTModShortestStep > dTModLongestStep) {
        *diag << "FATAL: in modul " << name << ":\n"
              << "dTModShortestStep (" << dTModShortestStep
              << ") must not be longer than dTModLongestStep (" << dTModLongestStep << ")"
              << "[end-entry]";
        throw kSoilCodeSubbasinBlock;
    }
}

// ---------------------------------------------------------------------------
// control file between the sections
// ---------------------------------------------------------------------------

void unsatzonmodellklasse::CloseControlFile() {
    FILE* file = controlFile;
    controlFile = nullptr;
    if (file && std::fclose(file) != 0) {
        *diag << "FATAL: control file " << "\"" << controlFilePath << "\"" << " cannot be closed"
              << "[end-entry]";
        throw kCodeCloseControlFile;
    }
}

void unsatzonmodellklasse::ReopenControlFile() {
    CloseControlFile();
    std::string failure;
    controlFile = OpenInputFile(controlFilePath, "rt", failure);
    if (!controlFile) {
        *diag << "FATAL: error opening " << failure << "[end-entry]";
        throw kCodeOpenControlFile;
    }
}

// With heat transfer on every soil entry gets the section's defaults where it
// gives no thermal value, and its freezing tables.
void unsatzonmodellklasse::CompleteHeatValues() {
    if (!heatOn() || !soilTable) return;
    const int32_t entries = soilTable[0].code;
    for (int32_t e = 1; e <= entries; e++) {
        soil_class& s = soilTable[e];
        for (int32_t j = 1; j <= s.layer_count; j++) {
            if (s.DryHeatCapacity && s.DryHeatCapacity[j] < 0) s.DryHeatCapacity[j] = dTModCDrySoil;
            if (s.DryDensity && s.DryDensity[j] < 0) s.DryDensity[j] = dTModRhoDrySoil;
            if (s.DryThermalConduct && s.DryThermalConduct[j] < 0)
                s.DryThermalConduct[j] = dTModLamDrySoil;
        }
        if (s.KMinFrozenSoil < 0) s.KMinFrozenSoil = dTModKmin;
        for (int32_t j = 1; j <= s.layer_count; j++) s.BuildFreezingTables(j, dTModFactor);
    }
}
