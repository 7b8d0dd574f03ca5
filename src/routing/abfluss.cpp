#include "routing/abfluss.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/ctlcopy.h"
#include "frame/ctlwords.h"
#include "frame/strops.h"
#include "frame/diagstrm.h"
#include "tables/ctlline.h"

namespace {

// Shortest line of a column descriptor: two one-digit numbers, a blank and
// the line end.
constexpr long kDescriptorLineBytes = 4;
// Longest inflow modus word and inflow file name.
constexpr size_t kModusChars = 19;
constexpr size_t kInflowFileChars = 299;
// Limits of the waterlevel-discharge tables and of the sub-intervals.
constexpr double kMaxTableIntervals = 100000;
constexpr int32_t kMaxSubIntervals = 100000;
// Specific discharges of the waterlevel-discharge tables (l/s/km²): the
// smallest keeps the logarithmic row step and the flow velocities finite
// (31.5 l a year from a km²), the largest is a thousand m³/s from a km², far
// above any flood.
constexpr double kMinSpecificDischarge = 1e-6;
constexpr double kMaxSpecificDischarge = 1e6;
// Areas (km²) of targets and channels: from one square metre to more than
// the surface of the Earth.
constexpr double kMinArea = 1e-6;
constexpr double kMaxArea = 1e9;
// The target's second value divides the routed discharge.
constexpr double kMinTargetDivisor = 1e-6;
constexpr double kMaxTargetDivisor = 1e6;
// Channel widths (m), from a millimetre to a thousand kilometres: narrower
// channels give no finite water depth.
constexpr double kMinChannelWidth = 1e-3;
constexpr double kMaxChannelWidth = 1e6;
// Strickler values (m^(1/3)/s): natural channels lie between 10 and 100; a
// value below 0.1 or above 1000 is a typing error and below it the velocity
// iteration leaves the range of finite numbers.
constexpr double kMinStrickler = 0.1;
constexpr double kMaxStrickler = 1000;
// Slopes (1/1): one centimetre per thousand kilometres keeps the travel
// times finite; steeper than vertical a hundred times over is a typing error.
constexpr double kMinSlope = 1e-8;
constexpr double kMaxSlope = 100;
// Largest constant inflow (m³/s): fifty times the mean flow of the Amazon.
constexpr double kMaxConstantInflow = 1e7;
// Channel length (m): ten thousand kilometres is longer than any river on
// Earth; a longer channel would be cut into so many sub-channels that the
// first routing step never ends.
constexpr double kMaxChannelLength = 1e7;
// Positions of the ten channel values and the range of each where it is
// above 0 (0 or below takes the value's default).
constexpr int32_t kChannelValues = 10;
// The labels the channel values are written with.  Other labels are free,
// but one a letter away from its value's label of two letters or more
// (another case aside) is that label misspelt, or the label of the value
// beside it ("kf" where "km" stands).
constexpr const char* kChannelLabels[kChannelValues] = {"km",   "kf",   "bm", "bf", "H",
                                                        "kstm", "kstf", "I",  "L",  "A"};
constexpr size_t kLabelMissDistance = 1;
constexpr const char* kChannelValueNames[kChannelValues] = {
    "storage constant of the main channel", "storage constant of the flood plain",
    "width of the main channel",            "width of the flood plains",
    "depth of the main channel",            "Strickler value of the main channel",
    "Strickler value of the flood plains",  "slope",
    "channel length",                       "catchment area"};
constexpr ValueRange kChannelValueRanges[kChannelValues] = {
    ValueRange::Finite(),
    ValueRange::Finite(),
    ValueRange::Between(kMinChannelWidth, kMaxChannelWidth),
    ValueRange::Between(kMinChannelWidth, kMaxChannelWidth),
    ValueRange::Finite(),
    ValueRange::Between(kMinStrickler, kMaxStrickler),
    ValueRange::Between(kMinStrickler, kMaxStrickler),
    ValueRange::Between(kMinSlope, kMaxSlope),
    ValueRange::Finite().UpTo(kMaxChannelLength),
    ValueRange::Between(kMinArea, kMaxArea)};
// Routing switch with which observed discharges replace channel inflows.
constexpr int32_t kSwitchObservedInflow = 2;
// Values of the head's line of the waterlevel-discharge tables: min. and max.
// specific discharge, intervals and time sub-intervals.
constexpr size_t kHeadValues = 4;
// Lines of "[output_interval]" before the unit of the routed discharges.
constexpr int32_t kOutputIntervalLinesBeforeUnit = 2;

// Skips the next line that holds a value, with the empty lines before it:
// the values of a section are counted, not its lines.  False at the end of
// the file.
bool SkipValueLine(std::FILE* file) {
    std::string line;
    return ReadWordLine(file, line);
}

std::string BuildLine(const char* file, const char* date) {
    const char* slash = std::strrchr(file, '/');
    return std::string("file ") + (slash ? slash + 1 : file) + ", compiled at " + date;
}

}  // namespace

abflussmodellklasse::abflussmodellklasse(FLUMO_PART_PARAMS_HEAD, int32_t tracerCount,
                                         tracer_info_table tracerTable, FLUMO_PART_PARAMS_TAIL,
                                         int32_t readgrid, const CalendarDate& periodEnd)
    : FLUMO_PART_BASE(1, true), periodEnd(periodEnd) {
    error = 0;
    // 1. every array starts empty; readStateFlag with the soil model's readgrid
    readStateFlag = readgrid;
    registry = statRegistry;
    registryCount = statRegistryCount;
    tracerCountArg = tracerCount;
    tracerTableArg = tracerTable;
    // 2. switched off: nothing more
    if (controlSwitch == 0) return;
    try {
        Configure();
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
    if (error != 0 && controlFile) {
        std::fclose(controlFile);
        controlFile = nullptr;
    }
}

int32_t abflussmodellklasse::SubbasinIndex(int64_t code) const {
    if (code < 0 || code > largestZoneCode || !zoneIndexOfCode) return 0;
    const int32_t index = zoneIndexOfCode[code];
    return index >= 1 && index <= zoneCount ? index : 0;
}

void abflussmodellklasse::Configure() {
    *diag << BuildLine(__FILE__, __DATE__) << ", " << __TIME__ << kEndEntry;
    const int32_t N = zoneCount;

    // 3. arrays of the subbasins
    memberList.assign(kMaxJoinedSubbasins + 1, 0);
    for (auto& row : abfrelRows) row.assign(static_cast<size_t>(N) + 1, 0.0);
    for (int32_t i = 1; i <= N; i++) abfrelRows[0][i] = zoneRecords[i].zoneShare;
    abfrelRows[0][0] = N > 0 ? zoneRecords[0].zoneShare : 0.0;
    for (double& value : abfrelRows[1]) value = 1.0;
    abfrel[0] = abfrelRows[0].data();
    abfrel[1] = abfrelRows[1].data();
    targetRows[0].assign(2 * static_cast<size_t>(N) + 1, 0);
    targetRows[1].assign(static_cast<size_t>(N) + 1, 0);
    targetRows[2].assign(static_cast<size_t>(N) + 1, 0);
    target = {targetRows[0].data(), targetRows[1].data(), targetRows[2].data()};
    observedColumn.assign(static_cast<size_t>(N) + 1, 0);

    // 4. the head of the section
    ReadHead();

    // 5. first pass: count the descriptions and their entries; the second
    //    pass starts where the head ended (empty lines may stand among its
    //    values, so its lines are not counted)
    descriptionsStart = std::ftell(controlFile);
    CountDescriptions();

    // 6. tracers (their statistics)
    int32_t tracerError = 0;
    InitTracers(tracerError, tracerCountArg, tracerTableArg, registry, registryCount);
    if (tracerError != 0) throw static_cast<int>(tracerError);

    // 7. irrigation supply and the elements
    const size_t rows = static_cast<size_t>(tracerCount) + 1;
    maxirrigRows.assign(rows, std::vector<double>(static_cast<size_t>(N) + 1, 0.0));
    maxirrigFromReservoirsRows = maxirrigRows;
    maxirrig.clear();
    maxirrigFromReservoirs.clear();
    for (size_t k = 0; k < rows; k++) {
        maxirrig.push_back(maxirrigRows[k].data());
        maxirrigFromReservoirs.push_back(maxirrigFromReservoirsRows[k].data());
    }
    routingElements.assign(static_cast<size_t>(descriptionCount) + 1, nullptr);

    // 8. the routing's values of "[lake_model]"
    ReadLakeModel("[lake_model]");

    // 9. "PrecOnLakes"
    RegisterPrecOnLakes();

    // 10. second pass: every routing description
    shared.diag = diag;
    shared.controlFilePath = controlFilePath;
    shared.subbasins = N;
    shared.dt = timeStepMinutes;
    shared.tracers = tracerCount;
    shared.tracerTable = tracerInfo;
    shared.grids = memoryGrids;
    shared.zones = zoneRecords;
    shared.indexOfCode = zoneIndexOfCode;
    shared.largestCode = largestZoneCode;
    shared.abfrel = abfrel;
    shared.maxirrig = maxirrig.data();
    shared.maxirrigFromReservoirs = maxirrigFromReservoirs.data();
    shared.lakeSwitch = lakeSwitch;
    shared.readStateFlag = readStateFlag;
    shared.initialStateDirectory = InitialStateDirectory;
    shared.outputDirectory = DefaultOutputDirectory;
    shared.nrows = nrows;
    shared.ncols = ncols;
    shared.cellSize = cellsize;
    shared.nodata = nodata;
    shared.validColumns = validColumns;
    shared.startYear = refYear;
    shared.startMonth = refMonth;
    shared.startDay = refDay;
    shared.startHour = refHour;
    ReadDescriptions();
    CheckNetwork();

    // 11. rule sections, then partial areas and table files of every element
    for (int32_t k = 1; k <= descriptionCount; k++) {
        routingElements[k]->InitReservoirs(controlFile);
        routingElements[k]->ReadAbstractionRules(controlFile);
    }
    for (int32_t k = 1; k <= descriptionCount; k++) {
        routingElements[k]->ComputePartialAreas();
        routingElements[k]->WriteWQTables();
    }

    // 12., 13. the routed-discharge statistic in the unit of "[output_interval]"
    CreateDischargeStatistic();
    ReadOutputUnit();
    const char* const title = outputUnit == 0   ? "routed discharge [mm per subbasin] "
                              : outputUnit == 1 ? "routed discharge [ m3 per sec ] "
                                                : "routed discharge (unknown measure)";
    observedRegistrySlot = dischargeStat->WriteStatHeader(title, name, registry, registryCount);

    // 14. the flow arrays
    AllocateFlows();

    // 15. the observed discharges
    OpenObservedTable();

    // 16. done with the control file
    efficiencyStepCount = 0;
    CloseControlFileOrThrow(std::string("FATAL: error closing ") + controlFilePath);
}

void abflussmodellklasse::ReadHead() {
    const std::string header(sectionName);
    // line 3: the waterlevel-discharge tables and the sub-intervals, the
    // line's first four words; the rest of the line is comment
    // the sub-interval count is read as 64 bits: 2^32 + 1 must not pass as 1
    // each value one word that must be a number to its end
    std::string line;
    const bool found = ReadWordLine(controlFile, line);
    const std::vector<std::string> words = LineWords(line);
    if (!found || words.size() < kHeadValues ||
        !std::all_of(words.begin(), words.begin() + kHeadValues, BeginsLikeNumber)) {
        *diag << "FATAL: values for min/max specific discharge and/or discharge and time "
                 "interval splitting   \nnot found in control file"
              << kEndEntry;
        throw kCodeControlFile;
    }
    const ValueSource source = ControlFileSource();
    minSpecDischarge = NumberOfWord(diag, source, "min. specific discharge", words[0]);
    maxSpecDischarge = NumberOfWord(diag, source, "max. specific discharge", words[1]);
    wqIntervals = NumberOfWord(diag, source, "number of intervals", words[2]);
    const int64_t subIntervals =
        IntegerOfWord(diag, source, "number of time sub-intervals", words[3],
                      IntegerRange{std::numeric_limits<int64_t>::min(),
                                   std::numeric_limits<int64_t>::max()});
    // Tables need 0 < q_min < q_max, a whole number of intervals and at least
    // one sub-interval: anything else gives no table rows or undefined steps.
    auto headError = [&](const std::string& what) {
        *diag << "FATAL: error in " << source.where.c_str() << ": " << what << kEndEntry;
        throw kCodeControlFile;
    };
    if (!(minSpecDischarge > 0))
        headError("the min. specific discharge of the waterlevel-discharge tables must be above 0");
    CheckControlValue("min. specific discharge of the waterlevel-discharge tables",
                      minSpecDischarge,
                      ValueRange::Between(kMinSpecificDischarge, kMaxSpecificDischarge));
    if (!(maxSpecDischarge > minSpecDischarge) || !std::isfinite(maxSpecDischarge))
        headError(
            "the max. specific discharge of the waterlevel-discharge tables must be above "
            "the min. specific discharge");
    CheckControlValue("max. specific discharge of the waterlevel-discharge tables",
                      maxSpecDischarge,
                      ValueRange::Between(kMinSpecificDischarge, kMaxSpecificDischarge));
    if (!(wqIntervals >= 1) || wqIntervals != std::floor(wqIntervals) ||
        wqIntervals > kMaxTableIntervals)
        headError(
            "the number of intervals of the waterlevel-discharge tables must be a whole "
            "number from 1 to 100000");
    if (subIntervals < 1 || subIntervals > kMaxSubIntervals)
        headError("the number of time sub-intervals must be from 1 to 100000");
    timeSubIntervals = static_cast<int32_t>(subIntervals);

    // line 4: discharge statistic; line 5: observed table
    char nameBuffer[kPathBufferSize] = {0};
    ReadTwoValues(controlFile, "%1200s%d", nameBuffer, &dischargeStatCode,
                  ("name of the Qstatfiles for " + header).c_str(), restOfLine);
    dischargeStatName = nameBuffer;
    ReadValue(controlFile, "%1200s", nameBuffer,
              ("name of spec.discharge files for " + header).c_str(), restOfLine);
    observedFileName = nameBuffer;

    // line 6 and the descriptors: subbasin code and value column
    ReadValue(controlFile, "%d", &descriptorCount,
              ("number column descriptors for" + header).c_str(), restOfLine);
    if (descriptorCount < 0) headError("the number of column descriptors must not be negative");
    // each descriptor is a line of two numbers, at least four characters:
    // a larger count than the rest of the file can hold is a typing error
    const long here = std::ftell(controlFile);
    if (here >= 0 && std::fseek(controlFile, 0, SEEK_END) == 0) {
        const long end = std::ftell(controlFile);
        std::fseek(controlFile, here, SEEK_SET);
        if (end >= here)
            CheckControlInteger(("number column descriptors for" + header).c_str(),
                                descriptorCount,
                                IntegerRange::Between(0, (end - here) / kDescriptorLineBytes));
    }
    // one descriptor value as 64 bits, refused when it does not fit an int
    auto wordInt32 = [&](const std::vector<std::string>& words, size_t k, int& target,
                         const char* what) {
        if (k >= words.size() || !BeginsLikeNumber(words[k])) return false;
        target = static_cast<int>(
            IntegerOfWord(diag, ControlFileSource(), what, words[k], IntegerRange::Int32()));
        return true;
    };
    // one descriptor a line: its first two words; the rest is comment
    for (int32_t d = 0; d < descriptorCount; d++) {
        int code = 0, column = 0;
        std::string descriptorLine;
        ReadWordLine(controlFile, descriptorLine);
        const std::vector<std::string> pair = LineWords(descriptorLine);
        if (!wordInt32(pair, 0, code, "subbasin code of a column descriptor")) {
            *diag << "FATAL: error reading a subbasin index for column indexing in routing model"
                  << kEndEntry;
            throw kCodeControlFile;
        }
        if (!wordInt32(pair, 1, column, "column of a column descriptor")) {
            *diag << "FATAL: error reading a column number for column indexing in routing model"
                  << kEndEntry;
            throw kCodeControlFile;
        }
        const int32_t index = SubbasinIndex(code);
        if (index == 0) {
            *diag << "FATAL: there is no subbasin with code " << code << " (column descriptor "
                  << d + 1 << " in " << header << ")" << kEndEntry;
            throw kCodeRoutingSubbasin;
        }
        if (column < 0) headError("a column number of the column descriptors is negative");
        observedColumn[index] = column;
    }

    // line 7+c: efficiency offset
    // a number of steps left out of the efficiency sums
    ReadInteger(controlFile, efficiencyOffset,
                ("Zeitoffset fuer Beginn der R-square-Berechnung fuer " + header).c_str(),
                IntegerRange::AtLeast(0), restOfLine);
}

ListLine abflussmodellklasse::ReadDescriptionLine(std::string& line) {
    const ListLine kind = ReadListLine(controlFile, line);
    if (line.size() >= static_cast<size_t>(kRoutingLineChars)) {
        *diag << "FATAL: string is too long (max. " << kRoutingLineChars << " chars):\n"
              << line.substr(0, kRoutingLineChars) << kEndEntry;
        throw kCodeRoutingLineTooLong;
    }
    return kind;
}

void abflussmodellklasse::CountDescriptions() {
    // Every line up to the first one without an entry belongs to the
    // descriptions; the counts are those of the entries, whose kind words
    // stand as whole words where an entry begins (never in a note).
    std::string line;
    ListLine kind;
    for (;;) {
        kind = ReadDescriptionLine(line);
        if (kind == ListLine::End) {
            *diag << "FATAL: error reading a routing description from control file! (eof reached)."
                  << kEndEntry;
            throw kCodeRoutingEof;
        }
        if (kind != ListLine::Words) break;
        const DescriptionEntries read = ReadDescriptionEntries(line);
        if (read.entries.empty()) break;
        CheckTargetEntry(read, line);
        for (const RoutingEntry& entry : read.entries) {
            if (entry.kind == "TG") descriptionCount++;
            if (entry.kind == "OL") totals.OL++;
            if (entry.kind == "SUMTRIB") totals.SUMTRIB++;
            if (entry.kind == "ZL") totals.ZL++;
            if (entry.kind == "AL") totals.AL++;
            if (entry.kind == "SP") totals.SP++;
        }
        totals.joined += CountSubstring(line.substr(0, read.noteAt), "&");
    }
    CheckDescriptionsEnd(line, kind, ControlFileLine(controlFilePath, controlFile));
    *diag << "number inbetween areas (routings)    : " << descriptionCount << kEndEntry;
    *diag << "number tributaries  total      (OL)  : " << totals.OL + totals.joined + totals.SUMTRIB
          << kEndEntry;
    *diag << " - flowing into another at the end   : " << totals.OL << kEndEntry;
    *diag << " - flowing into another at the start : " << totals.joined + totals.SUMTRIB
          << kEndEntry;
    *diag << "so the total of routingchannels is   : " << totals.OL + totals.SUMTRIB << kEndEntry;
    *diag << "number of inflows              (ZL)  : " << totals.ZL << kEndEntry;
    *diag << "number of abstractions         (AL)  : " << totals.AL << kEndEntry;
    *diag << "number reservoirs              (SP)  : " << totals.SP << kEndEntry;
}

void abflussmodellklasse::CheckTargetEntry(const DescriptionEntries& read,
                                           const std::string& line) {
    // A target begins its description: a TG after another entry of its line
    // would cut the line into two descriptions.
    for (size_t e = 1; e < read.entries.size(); ++e) {
        if (read.entries[e].kind != "TG") continue;
        *diag << "FATAL: error in " << ControlFilePlace(controlFilePath, controlFile) << ", "
              << sectionName
              << ": the line \"" << LineOfWords(line)
              << "\" holds TG after another entry; a target subbasin (TG) begins its "
                 "description on a line of its own"
              << kEndEntry;
        throw kCodeControlFile;
    }
}

void abflussmodellklasse::CheckDescriptionsEnd(const std::string& endText, ListLine endKind,
                                               int64_t endLine) {
    // The descriptions end at the first line without a keyword: an empty
    // line, free text or the next section.  A description written after that
    // line, up to the next section, would not be read (its subbasins would
    // stay unrouted): it is refused, as is a keyword not in capitals, which
    // ends the descriptions itself.
    const std::string file = ControlFileName(controlFilePath);
    // a line of the control file, when it is known
    auto lineText = [](int64_t at) { return at > 0 ? " " + std::to_string(at) : std::string(); };
    auto refuse = [&](int64_t at, const std::string& what) {
        *diag << "FATAL: error in control file " << file << (at > 0 ? " at line" : "")
              << lineText(at) << ", " << sectionName << ": " << what << kEndEntry;
        throw kCodeControlFile;
    };
    auto trimmed = [](std::string text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        return text;
    };
    const std::string ending = LeadingRoutingKeyword(endText);
    if (!ending.empty())
        refuse(endLine, "the line \"" + trimmed(endText) + "\" starts with \"" + ending +
                            "\", which is no keyword: the keywords TG, OL, SUMTRIB, ZL, AL and SP "
                            "are written in capitals");
    if (endKind == ListLine::Header) return;   // the next section ends them
    const std::string endName =
        endKind == ListLine::Empty ? "the empty line" : "the line without a keyword";
    std::string line;
    for (ListLine kind = ReadDescriptionLine(line); kind != ListLine::Header && kind != ListLine::End;
         kind = ReadDescriptionLine(line)) {
        if (LeadingRoutingKeyword(line).empty()) continue;
        refuse(ControlFileLine(controlFilePath, controlFile),
               "the routing description \"" + trimmed(line) + "\" stands after " + endName +
                   lineText(endLine) +
                   ", which ends the routing descriptions: it would not be read; remove that "
                   "line");
    }
}

void abflussmodellklasse::ReadDescriptions() {
    // find the section again and go back to where its head ended
    FindSection(sectionName, true);
    if (descriptionsStart < 0 || std::fseek(controlFile, descriptionsStart, SEEK_SET) != 0) {
        *diag << "FATAL: error searching the second time for routing descriptions\nthe first "
                 "run was ok., but not the second"
              << kEndEntry;
        throw kCodeRoutingEof;
    }
    std::string line;
    if (ReadDescriptionLine(line) == ListLine::End) {
        *diag << "FATAL: rerror reading routing description \n2nd run, (1st run: o.k.)"
              << kEndEntry;
        throw kCodeRoutingEof;
    }
    for (int32_t k = 1; k <= descriptionCount; k++) {
        // a description: its TG line and the following lines with entries
        // but no TG, each without its note
        DescriptionEntries read = ReadDescriptionEntries(line);
        if (read.entries.empty() || read.entries.front().kind != "TG")
            DescriptionError(
                k, "the description does not start with its target subbasin (TG): " + line,
                kCodeRoutingEof);
        std::string joined = line.substr(0, read.noteAt);
        std::vector<RoutingEntry> entries = read.entries;
        std::vector<size_t> lineStarts;
        std::vector<int64_t> lineNumbers = {ControlFileLine(controlFilePath, controlFile)};
        for (;;) {
            const ListLine kind = ReadDescriptionLine(line);
            if (kind == ListLine::End) {
                *diag << "FATAL: unexpected end of control file reached reading routing "
                         "descriptions"
                      << kEndEntry;
                throw kCodeRoutingEof;
            }
            if (kind != ListLine::Words) break;
            read = ReadDescriptionEntries(line);
            if (read.entries.empty() || read.entries.front().kind == "TG") break;
            lineStarts.push_back(joined.size());
            lineNumbers.push_back(ControlFileLine(controlFilePath, controlFile));
            for (const RoutingEntry& entry : read.entries)
                entries.push_back({entry.kind, joined.size() + entry.at});
            joined += line.substr(0, read.noteAt);
        }
        *diag << "reading routing description " << k << kEndEntry;
        routingdescription text(joined);
        for (const RoutingEntry& entry : entries) text.NoteEntry(entry.kind, entry.at);
        text.NoteControlLine(0, lineNumbers[0]);
        for (size_t s = 0; s < lineStarts.size(); ++s) {
            text.MarkLineStart(lineStarts[s]);
            text.NoteControlLine(lineStarts[s], lineNumbers[s + 1]);
        }
        ValueSource source = ControlFileSectionSource();
        source.where += ", routing description " + std::to_string(k);
        text.SetSource(diag, source);
        text.SetFilePlaceLength(ControlFilePlace(controlFilePath).size());
        ReadDescription(k, text);
    }
}

void abflussmodellklasse::DescriptionError(int32_t k, const std::string& what, int32_t code) {
    *diag << "FATAL: error reading routing description " << k << " of " << sectionName << ": "
          << what << kEndEntry;
    throw code;
}

void abflussmodellklasse::ReadDescription(int32_t k, routingdescription& text) {
    // the six counts of this description
    routingcounts counts;
    counts.OL = text.CountEntries("OL");
    counts.SUMTRIB = text.CountEntries("SUMTRIB");
    counts.joined = CountSubstring(text.Text(), "&");
    counts.ZL = text.CountEntries("ZL");
    counts.AL = text.CountEntries("AL");
    counts.SP = text.CountEntries("SP");

    // 1. the target
    int64_t code = 0;
    double area = 0, value2 = 0;
    if (!text.FindEntry("TG") || !text.ReadInt(code, "TG code", IntegerRange::Int32()))
        DescriptionError(k, "no code of the target subbasin behind TG", kCodeControlFile);
    const int32_t index = SubbasinIndex(code);
    if (index == 0) {
        *diag << "FATAL: there is no subbasin with code " << code << kEndEntry;
        throw kCodeRoutingSubbasin;
    }
    const std::string of = " of target subbasin " + std::to_string(code);
    if (!text.ReadValueAfterEquals(area, "the area" + of, ValueRange::Between(kMinArea, kMaxArea)) ||
        !text.ReadValueAfterEquals(value2, "the second value" + of, ValueRange::Finite()))
        DescriptionError(k,
                         "the area and the second value of target subbasin " +
                             std::to_string(code) + " must each follow a \"=\"",
                         kCodeControlFile);
    // One description per target: a second one would overwrite the routed
    // outflow of the first.
    const int32_t earlier = target.description[index];
    if (earlier != 0) {
        *diag << "FATAL: subbasin " << code << " is the target (TG) of routing descriptions "
              << earlier << " and " << k << ": a subbasin can be the target of one description only"
              << kEndEntry;
        throw kCodeRoutingSubbasin;
    }
    if (!(value2 > 0))
        DescriptionError(k,
                         "the second value of target subbasin " + std::to_string(code) +
                             " must be above 0 (it divides the routed discharge)",
                         kCodeControlFile);
    CheckValue(diag, text.Source(), "the second value" + of, value2,
               ValueRange::Between(kMinTargetDivisor, kMaxTargetDivisor));
    int32_t error = 0;
    auto* element =
        new routingclass(error, shared, counts, static_cast<int32_t>(code), area, value2);
    routingElements[k] = element;
    if (error != 0) throw static_cast<int>(error);
    target.description[index] = k;

    // 2.-4. the channels, each kind searched from the start of the text
    // (OL from behind the target's values)
    int32_t ordinal = 0;
    if (inflowDescription.empty())
        inflowDescription.assign(static_cast<size_t>(totals.ZL) + 1, 0);
    ReadTributaries(k, text, ordinal);
    text.Rewind();
    ReadSummedTributaries(k, text, ordinal);
    text.Rewind();
    ReadInflows(k, text, ordinal);
    // 5., 6. abstractions and reservoirs, each kind from the start of the text
    text.Rewind();
    for (int32_t i = 1; i <= counts.AL; i++) element->SetAblaufModus(++ordinal, text);
    text.Rewind();
    for (int32_t i = 1; i <= counts.SP; i++) element->SetSpeicherParams(++ordinal, text);
}

void abflussmodellklasse::CheckTributary(int32_t k, int32_t ordinal, int64_t code, bool summed) {
    const routingclass& element = *routingElements[k];
    const int32_t index = SubbasinIndex(code);
    if (index == 0) {
        *diag << "FATAL: there cant be a tributary with code " << code
              << " for no subbasin (according to zones)" << (summed ? "" : "\n") << kEndEntry;
        throw kCodeRoutingSubbasin;
    }
    if (code == element.targetCode) {
        *diag << "FATAL: subbasin " << element.targetCode << ": code of tributary "
              << ordinal << " (" << code
              << ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a "
                 "subbasin back into \nthe same subbasin. Use a reservoir instead."
              << (summed ? "" : "\n") << kEndEntry;
        throw kCodeRoutingSubbasin;
    }
    // A subbasin flows into one outlet only: as the tributary of two
    // descriptions its water would be counted twice.
    const int32_t downstream = target.downstream[index];
    if (downstream != 0) {
        *diag << "FATAL: subbasin " << code << " is a tributary of subbasin "
              << static_cast<int64_t>(zoneRecords[downstream].zoneCode) << " and again of subbasin "
              << element.targetCode << " (routing description " << k
              << "): a subbasin can flow into one outlet only" << kEndEntry;
        throw kCodeRoutingSubbasin;
    }
    // the first free entry of the tributary list
    int32_t* tributaries = target.tributaries;
    size_t p = 1;
    while (p < targetRows[0].size() && tributaries[p] > 0) p++;
    if (p < targetRows[0].size()) tributaries[p] = index;
    target.downstream[index] = SubbasinIndex(element.targetCode);
}

void abflussmodellklasse::ReadChannelValues(int32_t k, routingdescription& text,
                                            const char* keyword, int32_t code, double values[10]) {
    for (int32_t v = 0; v < kChannelValues; v++) {
        // a value of 0 or below takes its default; a positive one must lie
        // in its range
        const std::string what = std::string(kChannelValueNames[v]) + " of " + keyword + " " +
                                 std::to_string(code);
        const std::string label = text.LabelBeforeEquals();
        const std::string meant = kChannelLabels[v];
        if (label.size() > 1 && meant.size() > 1 &&
            NameDistance(label, meant) == kLabelMissDistance)
            DescriptionError(k,
                             "the label \"" + label + "\" of value " + std::to_string(v + 1) +
                                 " of " + keyword + " " + std::to_string(code) +
                                 " is a near miss of " + meant + " (did you mean " + meant +
                                 "?) (error in " + text.SourceAt(text.Position()).where + ")",
                             kCodeControlFile);
        const bool found = text.ReadValueAfterEquals(values[v], what, ValueRange::Finite());
        if (found && values[v] > 0) CheckValue(diag, text.Source(), what, values[v],
                                               kChannelValueRanges[v]);
        if (!found)
            DescriptionError(k,
                             std::string("value ") + std::to_string(v + 1) +
                                 " of the ten "
                                 "channel values of " +
                                 keyword + " " + std::to_string(code) +
                                 " not found (each value follows a \"=\")",
                             kCodeControlFile);
    }
}

void abflussmodellklasse::ReadTributaries(int32_t k, routingdescription& text, int32_t& ordinal) {
    routingclass& element = *routingElements[k];
    for (int32_t i = 1; i <= element.counts.OL; i++) {
        ordinal++;
        memberList.assign(kMaxJoinedSubbasins + 1, 0);
        int64_t code = 0;
        if (!text.FindEntry("OL") || !text.ReadInt(code, "OL code", IntegerRange::Int32()))
            DescriptionError(k, "no subbasin code behind OL number " + std::to_string(i),
                             kCodeControlFile);
        CheckTributary(k, ordinal, code, false);
        double values[10];
        ReadChannelValues(k, text, "OL", static_cast<int32_t>(code), values);
        element.BuildWQTable(ordinal, static_cast<int32_t>(code), memberList.data(),
                             timeSubIntervals, controlSwitch == kSwitchObservedInflow, values,
                             minSpecDischarge, maxSpecDischarge, wqIntervals);
    }
}

void abflussmodellklasse::ReadSummedTributaries(int32_t k, routingdescription& text,
                                                int32_t& ordinal) {
    routingclass& element = *routingElements[k];
    for (int32_t i = 1; i <= element.counts.SUMTRIB; i++) {
        ordinal++;
        memberList.assign(kMaxJoinedSubbasins + 1, 0);
        int64_t code = 0;
        if (!text.FindEntry("SUMTRIB") ||
            !text.ReadInt(code, "SUMTRIB code", IntegerRange::Int32()))
            DescriptionError(k, "no subbasin code behind SUMTRIB number " + std::to_string(i),
                             kCodeControlFile);
        CheckTributary(k, ordinal, code, true);
        // the codes joined by "&", written without blanks
        while (text.Peek() == '&') {
            text.Skip();
            int64_t joinedCode = 0;
            if (!text.ReadInt(joinedCode, "joined code", IntegerRange::Int32()))
                DescriptionError(k,
                                 "no subbasin code behind \"&\" in SUMTRIB " + std::to_string(code),
                                 kCodeControlFile);
            if (memberList[0] >= kMaxJoinedSubbasins) {
                *diag << "FATAL: subbasin " << element.targetCode << ": SUMTRIB " << code
                      << " joins more than " << kMaxJoinedSubbasins << " subbasins to its first one"
                      << kEndEntry;
                throw kCodeRoutingSubbasin;
            }
            CheckTributary(k, ordinal, joinedCode, true);
            memberList[static_cast<size_t>(++memberList[0])] = static_cast<int32_t>(joinedCode);
        }
        double values[10];
        ReadChannelValues(k, text, "SUMTRIB", static_cast<int32_t>(code), values);
        element.BuildWQTable(ordinal, static_cast<int32_t>(code), memberList.data(),
                             timeSubIntervals, controlSwitch == kSwitchObservedInflow, values,
                             minSpecDischarge, maxSpecDischarge, wqIntervals);
    }
}

void abflussmodellklasse::ReadInflows(int32_t k, routingdescription& text, int32_t& ordinal) {
    routingclass& element = *routingElements[k];
    for (int32_t i = 1; i <= element.counts.ZL; i++) {
        ordinal++;
        memberList.assign(kMaxJoinedSubbasins + 1, 0);
        int64_t number = 0;
        if (!text.FindEntry("ZL") ||
            !text.ReadInt(number, "inflow number", IntegerRange::Int32()))
            DescriptionError(k, "no inflow number behind ZL number " + std::to_string(i),
                             kCodeControlFile);
        if (number > totals.ZL) {
            *diag << "FATAL: there is/are only " << totals.ZL
                  << " inflow(s) for the entire basin,\n but the codes ranges from 1 to at least "
                  << number << "! in " << name << kEndEntry;
            throw kCodeRoutingInflow;
        }
        // Inflows are numbered 1..Z; each number is one column of the flow
        // arrays, so it is given once.
        if (number < 1) {
            *diag << "FATAL: inflow number " << number << " in routing description " << k
                  << ": the inflows are numbered from 1 to " << totals.ZL << kEndEntry;
            throw kCodeRoutingInflow;
        }
        // Two descriptions with one number would share its flow column.
        const int32_t earlier = inflowDescription[number];
        if (earlier == k) {
            *diag << "FATAL: inflow number " << number << " is given twice (routing description "
                  << k << "): each inflow number is used once" << kEndEntry;
            throw kCodeRoutingInflow;
        }
        if (earlier != 0) {
            *diag << "FATAL: inflow number " << number << " is given in routing description "
                  << earlier << " (TG " << routingElements[earlier]->targetCode
                  << ") and again in routing description " << k << " (TG " << element.targetCode
                  << "): each inflow number is used once" << kEndEntry;
            throw kCodeRoutingInflow;
        }
        inflowDescription[number] = k;

        // the modus after the next "=" and its values
        std::string modus, fileName;
        int64_t startRow = 0, column = 0;
        double constant = 0;
        int32_t modusCode = 0;
        if (!text.FindKeyword("=") || !text.ReadWord(modus, kModusChars))
            DescriptionError(k, "no modus for inflow " + std::to_string(number), kCodeControlFile);
        if (modus == "constant") {
            modusCode = kInflowConstant;
            if (!text.ReadDouble(constant, "constant of inflow " + std::to_string(number),
                                 ValueRange::NonNegative().UpTo(kMaxConstantInflow)))
                DescriptionError(
                    k, "no value behind \"constant\" for inflow " + std::to_string(number),
                    kCodeControlFile);
        } else if (modus == "extern") {
            modusCode = kInflowExtern;
            if (!text.ReadWord(fileName, kInflowFileChars) ||
                !text.ReadInt(startRow, "start row of inflow " + std::to_string(number),
                              IntegerRange{std::numeric_limits<int64_t>::min(),
                                           std::numeric_limits<int64_t>::max()}) ||
                !text.ReadInt(column, "column of inflow " + std::to_string(number),
                              IntegerRange::Int32()))
                DescriptionError(k,
                                 "file name, start row and column expected behind \"extern\" "
                                 "for inflow " +
                                     std::to_string(number),
                                 kCodeControlFile);
        } else if (modus == "intern") {
            modusCode = kInflowIntern;
        } else {
            *diag << "FATAL: the modus \"" << modus << "\" is not supported for inflow " << number
                  << kEndEntry;
            throw kCodeRoutingInflow;
        }
        element.SetInflow(ordinal, static_cast<int32_t>(number), modusCode, fileName.c_str(),
                          startRow, constant, static_cast<int32_t>(column));
        double values[10];
        ReadChannelValues(k, text, "ZL", static_cast<int32_t>(number), values);
        element.BuildWQTable(ordinal, static_cast<int32_t>(number), nullptr, timeSubIntervals,
                             controlSwitch == kSwitchObservedInflow, values, minSpecDischarge,
                             maxSpecDischarge, wqIntervals);
    }
}

void abflussmodellklasse::CheckNetwork() {
    // The elements are routed in the order of their descriptions and read the
    // routed outflow of an upstream target from the flow arrays: a tributary
    // that is the target of a later description would be read before it has
    // been routed.
    for (int32_t i = 1; i <= zoneCount; i++) {
        const int32_t into = target.downstream[i];
        const int32_t own = target.description[i];
        if (into == 0 || own == 0) continue;
        const int32_t receiving = target.description[into];
        if (own > receiving) {
            *diag << "FATAL: routing description " << receiving << " (TG "
                  << static_cast<int64_t>(zoneRecords[into].zoneCode)
                  << ") takes the outflow of subbasin "
                  << static_cast<int64_t>(zoneRecords[i].zoneCode)
                  << ", whose own routing description " << own
                  << " comes after it;\na routing description must come after the "
                     "descriptions of its tributaries"
                  << kEndEntry;
            throw kCodeRoutingSubbasin;
        }
    }
    // A subbasin that is neither a target nor a tributary adds nothing to
    // any routed discharge.
    for (int32_t i = 1; i <= zoneCount; i++) {
        if (target.downstream[i] == 0 && target.description[i] == 0)
            *diag << "WARNING: subbasin " << static_cast<int64_t>(zoneRecords[i].zoneCode)
                  << " is routed by no routing description (neither target TG nor tributary)"
                  << kEndEntry;
    }
}

void abflussmodellklasse::ReadOutputUnit() {
    FindSection("[output_interval]", true);
    for (int32_t l = 0; l < kOutputIntervalLinesBeforeUnit; l++) SkipValueLine(controlFile);
    ReadValue(controlFile, "%d", &outputUnit, "unit of the routed discharges in [output_interval]",
              restOfLine);
}

namespace {
// The name of the observed-discharge table that names none.
constexpr char kNoObservedTable[] = "none";
constexpr char kNoComparison[] =
    "\nRouting will be done without comparison to observed discharge data!";
}  // namespace

void abflussmodellklasse::OpenObservedTable() {
    observedTable = std::make_unique<cTimeSeriesFile>();
    observedTable->CheckValuesFinite(diag, kCodeObservedTable);
    // The window takes one row a step: a missing row within the period would
    // shift every later observation against the routed discharge.  The rows
    // before the start and after the end are not compared.
    observedTable->FollowModelStep(timeStepMinutes, {refYear, refMonth, refDay, refHour},
                                   periodEnd);
    // 0. "none": no table is named, and none is looked for
    if (observedFileName == kNoObservedTable) {
        *diag << "INFO: no table of observed discharge (" << kNoObservedTable << ")"
              << kNoComparison << kEndEntry;
        observedTable.reset();
        observedEndCount = kObservedEnded;
        return;
    }
    observedTable->OpenTable(observedFileName.c_str(), kObservedTableBytes);
    cTimeSeriesFile& table = *observedTable;

    // 1. no table: routing without comparison
    if (table.GetStatus() == kTableCannotOpen) {
        *diag << "INFO: error opening " << table.GetOpenFailure() << kNoComparison << kEndEntry;
        observedEndCount = kObservedEnded;
        return;
    }
    // 2. a table that cannot be read
    if (table.GetStatus() == kTableFormatError) {
        *diag << "FATAL: error analysing or reading " << observedFileName << " at row "
              << table.GetRowsInBlock()
              << " or before \n(e.g. due to wrong formatting or wrong number of columns or start "
                 "date not found)"
              << kEndEntry;
        throw kCodeObservedTable;
    }

    // 3. columns beyond the table are not compared
    const int32_t C = table.GetColumnCount();
    for (int32_t& column : observedColumn)
        if (column > C) column = 0;
    observedWindow.assign(kLagCount, std::vector<double>(static_cast<size_t>(C) + 1, 0.0));
    observedEndCount = 0;

    // the row of the model start date
    observedKeys.assign(kLagCount, -1);
    table.SetRow(-1);
    for (;;) {
        table.NextRow();
        if (table.GetStatus() == kTablePastEnd || table.GetStatus() == kTableFormatError) {
            observedEndCount++;
            observedExhausted = true;
            break;
        }
        int32_t y, m, d, h;
        table.GetRowDate(y, m, d, h);
        if (y < kShortYearLimit) y += kShortYearBase;
        if (y == refYear && m == refMonth && d == refDay && h == refHour) break;
    }
    table.GetRowDate(observedYear, observedMonth, observedDay, observedHour);
    if (observedYear < kShortYearLimit) observedYear += kShortYearBase;

    // lags 0..+10 from this row and the ten after it; the lags before the
    // start have no row yet
    for (int32_t k = kLagZero; k < kLagCount; k++) FillObservedEntry(k);
    for (int32_t k = 0; k < kLagZero; k++) observedWindow[k] = observedWindow[kLagZero];
}

void abflussmodellklasse::FillObservedEntry(int32_t k) {
    cTimeSeriesFile& table = *observedTable;
    std::vector<double>& entry = observedWindow[k];
    const int32_t C = static_cast<int32_t>(entry.size()) - 1;
    if (observedExhausted) {
        // past the end: the last row's values stay, but no date matches
        observedEndCount++;
        observedKeys[k] = -1;
        for (int32_t c = 1; c <= C; c++)
            entry[c] = observedEndCount > kObservedEnded - 1 ? 0.0 : table.GetColumnValue(c - 1);
        return;
    }
    int32_t y, m, d, h;
    table.GetRowDate(y, m, d, h);
    if (y < kShortYearLimit) y += kShortYearBase;
    observedKeys[k] = DateKey(y, m, d, h);
    for (int32_t c = 1; c <= C; c++) entry[c] = table.GetColumnValue(c - 1);
    table.NextRow();
    if (table.GetStatus() == kTablePastEnd || table.GetStatus() == kTableFormatError)
        observedExhausted = true;
    else {
        table.GetRowDate(observedYear, observedMonth, observedDay, observedHour);
        if (observedYear < kShortYearLimit) observedYear += kShortYearBase;
    }
}

void abflussmodellklasse::ReadLakeModel(const char* sectionHeader) {
    // 1. without lake cells the switches stay as they are
    if (FindGrid("lake_codes") == 0) {
        *diag << "INFO: no LAKE-grid was found in " << name
              << "\nLake modelling is switched off for " << name << ".\n"
              << kEndEntry;
        return;
    }
    // 2. the switch and, with lakes on, the read-state flag of line 5
    FindSection(sectionHeader, true);
    const std::string header(sectionHeader);
    ReadValue(controlFile, "%d", &lakeSwitch, ("flow control parameter for " + header).c_str(),
              restOfLine);
    if (hruList) {
        lakeSwitch = 0;
        readStateFlag = 0;
        return;
    }
    if (lakeSwitch == 0) {
        readStateFlag = 0;
        return;
    }
    for (int32_t l = 2; l <= 4; l++) SkipValueLine(controlFile);
    ReadValue(controlFile, "%d", &readStateFlag, ("readgrids for " + header).c_str(), restOfLine);
}

void abflussmodellklasse::RegisterPrecOnLakes() {
    precOnLakesRecord = RegisterLakeGrid("PrecOnLakes", 0.0, PrecOnLakes);
    if (lakeSwitch != 0)
        lakeOverflowRecord = RegisterLakeGrid("lake_overflow", nodata, LakeOverflow);
}

int32_t abflussmodellklasse::RegisterLakeGrid(const char* name, double fill, double**& grid) {
    int32_t record = 0;
    for (int32_t r = 1; r < kMemoryGridFull; r++) {
        if (!memoryGrids[r].name && !memoryGrids[r].data) {
            record = r;
            break;
        }
    }
    if (record == 0) {
        *diag << "FATAL: no more free grids in memory, (max. " << kMemoryGridFull << ")!"
              << kEndEntry;
        throw kCodeNoFreeGrid;
    }
    grid = matrix(1, nrows, 0, ncols, nrows);
    if (fill != 0.0)
        for (int32_t r = 1; r <= nrows; r++)
            for (int32_t c = 0; c <= ncols; c++) grid[r][c] = fill;
    RegisterGrid(record, name, grid, nullptr, 0, name, 0, 1, nrows);
    return record;
}

void abflussmodellklasse::CheckRunoffTimeStep(double producerMinutes, const char* producerName) {
    if (controlSwitch == 0 || producerMinutes == timeStepMinutes) return;
    *diag << "FATAL: the time step of " << sectionName << " (" << timeStepMinutes
          << " minutes) differs from the time step of " << producerName << " (" << producerMinutes
          << " minutes) whose runoff it routes" << kEndEntry;
    throw kCodeControlFile;
}
