// Set-up, control-file section, grids, statistics, tracers and teardown of
// the silting-up model.
#include "surface/siltingup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "frame/ctlcopy.h"
#include "frame/ctlrow.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/valuecheck.h"
#include "surface/tracerrelease.h"
#include "tables/multilayer.h"

namespace {

constexpr const char* kSourceName = "siltingup.cpp";
constexpr const char* kGlacierMessage =
    "FATAL: error: Silting-Up module cannot be used when glacier model is active. Remove grids "
    "for glacier codes and glaciated cell fractions from the grid list";
constexpr const char* kErrorRule = "FATAL: \n-----------------error------------\n";
constexpr const char* kSubbasinHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the "
    "first AND the last subbasin code have\nto be specified with all their parameters like "
    "this:\n(if the smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n"
    "0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes ranging "
    "from 1 to 7 the \nparameters of subbasin 1 will be assigned!";
// Statistics of SDISP and QDSU: order of the section lines and titles.
constexpr int kSdispStat = 0;
constexpr int kQdsuStat = 1;
constexpr int32_t kStatPrecision = 4;
constexpr const char* kStatPrompts[2] = {
    "name of the statistics for silting disposition SDISP ",
    "name of the statistics for direct runoff from silting up model (QDSU) "};
constexpr const char* kStatTitles[2] = {"Silting_up_disposition_", "Direct_Discharge_Silting_Up"};
// Grid names, prompts of their file names and writecodes, in record order.
constexpr const char* kGridNames[siltingupclass::kResultGrids] = {
    "SiltingUpDisposition", "RainPause", "KineticEnergy", "TimeSinceLastSoilTillage",
    "DirectRunoffSiltingUp"};
constexpr const char* kGridPrompts[siltingupclass::kResultGrids] = {
    "name of the silting-up-disposition-grid, ", "name of the RAINPAUSE-grid, ",
    "name of the EKIN-grid, ", "name of the TSBB-grid, ", "name of the QDSU-grid, "};
constexpr const char* kWritecodePrompts[siltingupclass::kResultGrids] = {
    "Writegrid for silting-up-disposition-grid, ", "Writegrid for RAINPAUSE-grid, ",
    "Writegrid for EKIN-grid, ", "Writegrid for TSBB-grid, ", "Writegrid for QDSU-grid, "};
// Bounds of the parameters A to H: an infiltration capacity of 10 m an hour,
// a disposition factor and exponents far beyond any fitted value.
constexpr double kLargestInfiltrationCapacity = 1e4;   // mm/h
constexpr double kLargestDispositionFactor = 1e6;
constexpr double kLargestSiltingExponent = 10.0;
constexpr const char* kParameterPrompts[8] = {
    "parameter A for method 2 (I_0) ",   "parameter B for method 2 (I_inf) ",
    "parameter C for method 2 (I_inf) ", "parameter D for method 2 (I_inf) ",
    "parameter E for method 2 (C_v) ",   "parameter F for method 2 (C_v) ",
    "parameter G for method 2 (C_v) ",   "parameter H for method 2 (C_v) "};
// The order in which grids are released at teardown.
constexpr siltingupclass::ResultGrid kReleaseOrder[siltingupclass::kResultGrids] = {
    siltingupclass::kSdisp, siltingupclass::kRainPause, siltingupclass::kQdsu,
    siltingupclass::kEkin, siltingupclass::kTsbb};

// True when the first word of text is an integer word (the method); its
// value goes to value as 64 bits, overflow noted.
bool LeadingInteger(const char* text, int64_t& value, bool& overflow) {
    std::istringstream words(text);
    std::string first;
    return static_cast<bool>(words >> first) && ParseIntegerWord(first, value, overflow);
}

// A piece of the expression block without any white space.
std::string WithoutWhiteSpace(const std::string& piece) {
    std::string out;
    for (char c : piece)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

// A piece of the expression block as the user wrote it, for messages: its
// blanks kept, the line breaks and tabs as blanks, the ends trimmed.
std::string Trimmed(const std::string& piece) {
    std::string out;
    for (char c : piece) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

siltingupclass::siltingupclass(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL)
    : FLUMO_PART_BASE(1, true) {
    error = 0;
    method = kSiltingDefaultMethod;
    this->statRegistry = statRegistry;
    this->statRegistryCount = statRegistryCount;
    if (controlSwitch == 0) {
        CloseSectionFile(*this);
        return;
    }
    try {
        SetUp();
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
    if (error != 0) CloseSectionFile(*this);
}

void siltingupclass::SetUp() {
    // 1. Build line.
    *diag << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__
          << "[end-entry]";
    // 2. No silting-up on glaciers.
    if (GlacierGridsExist()) {
        *diag << kGlacierMessage << "[end-entry]";
        throw kSiltingGlacierCode;
    }
    // 3. Input grids.
    BindInputGrids();
    // 4.-5. The section, then the control file is closed.
    std::string gridFiles[kResultGrids];
    int32_t writecodes[kResultGrids] = {0, 0, 0, 0, 0};
    ReadSection(gridFiles, writecodes);
    if (std::fclose(controlFile) != 0) {
        controlFile = nullptr;
        *diag << "FATAL: error closing control file \"" << controlFilePath << "\"[end-entry]";
        throw kCodeCloseControlFile;
    }
    controlFile = nullptr;
    // 6. Statistics.
    MakeStatistics();
    // 7.-8. Result grids.
    MakeResultGrids(gridFiles, writecodes);
    // 9. Ready.
    SetInitialized(1);
}

void siltingupclass::BindInputGrids() {
    elevation = memoryGrids[2].data;
    landuseLayers = 1;
    if (multilayerTable && multilayerTable[0].code > 0)
        landuseLayers = multilayerTable[1].layer_count;
    landuseGrids.assign(landuseLayers + 1, nullptr);
    coverGrids.assign(landuseLayers + 1, nullptr);
    char text[kNameBufferSize];
    for (int32_t k = 1; k <= landuseLayers; ++k) {
        std::snprintf(text, sizeof text, "%s%d", "landuse", k);
        landuseGrids[k] = memoryGrids[RequireGrid(text)].data;
        std::snprintf(text, sizeof text, "%s%d", "vegetation_coverage_degree", k);
        coverGrids[k] = memoryGrids[RequireGrid(text)].data;
    }
    soilTypes = memoryGrids[RequireGrid("soil_types")].data;
    surfaceStorage = memoryGrids[RequireGrid("SurfStorSiltingUp")].data;
    if (hruList && FindGrid("MasterHydrologicResponseUnits") > 0) {
        hruGrid = memoryGrids[RequireGrid("HydrologicResponseUnits")].data;
        masterHruGrid = memoryGrids[RequireGrid("MasterHydrologicResponseUnits")].data;
        FindResponseUnits();
    }
    const int32_t regions = FindGrid("MPIRegions");
    if (regions > 0) processGrid1 = memoryGrids[regions].data;
}

void siltingupclass::FindResponseUnits() {
    // The master cell of every unit holds the unit's number in
    // "MasterHydrologicResponseUnits".
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        for (int32_t c = 1; c <= ncols; ++c) {
            const double unit = masterHruGrid[r][c];
            if (unit == nodata || unit < 1) continue;
            const size_t u = static_cast<size_t>(unit);
            if (u >= hruMasterRow.size()) {
                hruMasterRow.resize(u + 1, 0);
                hruMasterCol.resize(u + 1, 0);
            }
            hruMasterRow[u] = r;
            hruMasterCol[u] = c;
        }
    }
}

void siltingupclass::ReadSection(std::string gridFiles[kResultGrids],
                                 int32_t writecodes[kResultGrids]) {
    char file[kPathBufferSize];
    // 1.-2. Method (optional) and the SDISP statistic.
    ReadMethodAndFirstStatistic();
    // 3. QDSU statistic.
    ReadTwoValues(controlFile, "%1200s%d", file, &statcodes[kQdsuStat], kStatPrompts[kQdsuStat],
                  restOfLine);
    statFiles[kQdsuStat] = file;
    // 4.-13. Grid file names and writecodes.
    for (int g = 0; g < kResultGrids; ++g) {
        ReadValue(controlFile, "%1200s", file, kGridPrompts[g], restOfLine);
        gridFiles[g] = file;
        ReadValue(controlFile, "%d", &writecodes[g], kWritecodePrompts[g], restOfLine);
    }
    // 14.-15. Minimum rain pause per subbasin.
    ReadSubbasinRainPauses();
    // 16. How the state grids start.
    ReadValue(controlFile, "%d", &readInitialStates,
              "read control parameter for storage grids for ", restOfLine);
    // 17.-18. Parameters of method 2, expressions of method 3.
    if (method == kSiltingOwnParameters) ReadParameters();
    if (method == kSiltingExpressions) ReadExpressionBlock();
}

void siltingupclass::ReadMethodAndFirstStatistic() {
    char file[kPathBufferSize];
    // The first non-empty line: the method when it begins with an integer,
    // otherwise already the line of the SDISP statistic.
    std::string line;
    const bool gotLine = ReadWordLine(controlFile, line);
    int64_t value = 0;
    bool overflow = false;
    if (gotLine && LeadingInteger(line.c_str(), value, overflow)) {
        method = static_cast<int32_t>(
            CheckControlInteger("method of the silting-up model for ", value, IntegerRange::Int32(), overflow));
        ReadTwoValues(controlFile, "%1200s%d", file, &statcodes[kSdispStat],
                      kStatPrompts[kSdispStat], restOfLine);
    } else {
        // the statistic's file name and its code, a word that must be an integer
        const std::vector<std::string> words = LineWords(line);
        if (words.size() < 2 || words[0].size() >= sizeof file)
            ControlFileError(kStatPrompts[kSdispStat], name);
        std::strcpy(file, words[0].c_str());
        statcodes[kSdispStat] = static_cast<int32_t>(IntegerOfWord(
            diag, ControlFileSource(), kStatPrompts[kSdispStat], words[1], IntegerRange::Int32()));
    }
    statFiles[kSdispStat] = file;
}

void siltingupclass::SubbasinError(const std::string& text) {
    *diag << kErrorRule << text.c_str() << kSubbasinHelp << "[end-entry]";
    throw kSiltingSubbasinCode;
}

void siltingupclass::ReadSubbasinRainPauses() {
    const int32_t n = zoneCount;
    // Per zone position: the listed code, or -1 for a position that takes the
    // values of the one before it.
    std::vector<int32_t> listed(n + 1, -1);
    // Codes and rain pauses of the block end the run with the block's code.
    auto source = [&]() { return ValueSource{ControlFileSource().where, kSiltingSubbasinCode}; };
    // 1.-3. The codes row: codes in ascending order up to the largest zone
    // code, over lines if need be; what follows the largest code on its line
    // is comment.  Each code is read as 64 bits and must fit 32 bits, since
    // one beyond would be cut to another, known code.
    ControlRow codesRow(controlFile);
    int32_t code = 0;
    int32_t firstListed = 0;
    while (code != largestZoneCode) {
        std::string word;
        if (!codesRow.Next(word)) {
            std::ostringstream m;
            m << "error reading code[" << code << "] for " << name;
            SubbasinError(m.str());
        }
        code = static_cast<int32_t>(
            IntegerOfWord(diag, source(), "subbasin code", word, IntegerRange::Int32()));
        const int32_t position =
            (code > 0 && code <= largestZoneCode) ? zoneIndexOfCode[code] : 0;
        if (position < 1 || position > n) {
            std::ostringstream m;
            m << "error! there is no code " << code << " (from " << ControlFileName(controlFilePath)
              << ") for a subbasin in " << name;
            SubbasinError(m.str());
        }
        listed[position] = code;
        if (firstListed == 0 || position < firstListed) firstListed = position;
    }
    // 4.-5. The row of rain pauses: one value per listed position, in
    // ascending order, on a line of its own and over lines if need be; what
    // follows its last value on its line is comment.
    ControlRow pausesRow(controlFile);
    minRainPause.assign(n + 1, 0.0);
    for (int32_t position = 1; position <= n; ++position) {
        if (listed[position] < 0) continue;
        std::string word;
        if (!pausesRow.Next(word)) {
            std::ostringstream m;
            m << "error reading RainPause[" << listed[position] << "] for " << name
              << " (minimum rainpause)";
            SubbasinError(m.str());
        }
        // a pause in days: a negative one has no meaning
        minRainPause[position] =
            CheckedNumberOfWord(diag, source(), "RainPause[" + std::to_string(listed[position]) + "]",
                                word, ValueRange::NonNegative());
    }
    // Positions below the first listed code take its value; positions between
    // two listed codes the value of the one before them.
    for (int32_t position = 1; position < firstListed; ++position)
        minRainPause[position] = minRainPause[firstListed];
    for (int32_t position = firstListed + 1; position <= n; ++position)
        if (listed[position] < 0) minRainPause[position] = minRainPause[position - 1];
}

void siltingupclass::ReadParameters() {
    // A and B are infiltration capacities and E scales the disposition: none
    // is negative. The exponents C, D, F, G and H stay within
    // kLargestSiltingExponent of 0, so that the power laws stay finite over
    // every grain-size index, sand percentage and tillage age a soil can have.
    const ValueRange capacity = ValueRange::NonNegative().UpTo(kLargestInfiltrationCapacity);
    const ValueRange factor = ValueRange::NonNegative().UpTo(kLargestDispositionFactor);
    const ValueRange exponent =
        ValueRange::Between(-kLargestSiltingExponent, kLargestSiltingExponent);
    double* targets[8] = {&parameters.A, &parameters.B, &parameters.C, &parameters.D,
                          &parameters.E, &parameters.F, &parameters.G, &parameters.H};
    const ValueRange* ranges[8] = {&capacity, &capacity, &exponent, &exponent,
                                   &factor,   &exponent, &exponent, &exponent};
    for (int i = 0; i < 8; ++i)
        ReadNumber(controlFile, *targets[i], kParameterPrompts[i], *ranges[i], restOfLine);
}

void siltingupclass::ReadExpressionBlock() {
    const std::string path = ControlFileName(controlFilePath);
    auto fail = [&](int32_t code, const char* text) {
        *diag << text << path.c_str() << "\"[end-entry]";
        throw code;
    };
    const char* kOpenText =
        "FATAL: error looking for opening bracket \"{\" after \"SiltingUpExpressions\" in "
        "control file \"";
    const char* kCloseText =
        "FATAL: error looking for closing bracket \"}\" after \"SiltingUpExpressions\" in "
        "control file \"";
    const char* kNoneText =
        "FATAL: no SiltingUpExpressios found (at least X, Y and Z must be initialized) in "
        "control file \"";
    expressions.clear();
    writtenExpressions.clear();
    const std::string key = kSiltingExpressionKey;
    std::string line;
    while (true) {
        // 3. The end of the section or of the file, or an empty line, ends
        //    the search; the block's line is the one whose first word begins
        //    with the keyword, however it is indented.
        const ListLine kind = ReadListLine(controlFile, line);
        if (kind != ListLine::Words) fail(kSiltingNoExpressionsCode, kNoneText);
        if (FirstWord(line).compare(0, key.size(), key) != 0) continue;
        // 1. The opening brace on the keyword's line or on the next line
        //    that holds a word.
        const std::string rest = line.substr(line.find(key) + key.size());
        std::string block;
        if (rest.find('{') != std::string::npos) {
            block = rest;
        } else {
            if (!LineWords(rest).empty()) fail(kSiltingOpenBracketCode, kOpenText);
            std::string next;
            if (!ReadWordLine(controlFile, next) || next.find('{') == std::string::npos)
                fail(kSiltingOpenBracketCode, kOpenText);
            block = next;
        }
        // Lines up to the one holding the closing brace, never into the
        // next section.
        const size_t open = block.find('{');
        while (block.find('}', open) == std::string::npos) {
            std::string more;
            const ListLine moreKind = ReadListLine(controlFile, more);
            if (moreKind == ListLine::End || moreKind == ListLine::Header)
                fail(kSiltingCloseBracketCode, kCloseText);
            block += "\n" + more;
        }
        // 2. The expressions between the braces, each ended by ";".
        const size_t close = block.find('}', open);
        const std::string inner = block.substr(open + 1, close - open - 1);
        size_t start = 0;
        for (size_t semi = inner.find(';'); semi != std::string::npos;
             semi = inner.find(';', start)) {
            const std::string written = inner.substr(start, semi - start);
            expressions.push_back(WithoutWhiteSpace(written));
            writtenExpressions.push_back(Trimmed(written));
            start = semi + 1;
        }
        if (!expressions.empty()) return;
    }
}

void siltingupclass::MakeStatistics() {
    for (int s = 0; s < 2; ++s) {
        statZones[s] = new zonestatrecord[zoneCount + 1];
        for (int32_t z = 0; z <= zoneCount; ++z) {
            statZones[s][z].count = 0.0;
            statZones[s][z].sum = 0.0;
            statZones[s][z].code = zoneRecords ? zoneRecords[z].zoneCode : 0.0;
            statZones[s][z].share = zoneRecords ? zoneRecords[z].zoneShare : 0.0;
            statZones[s][z].area = 0.0;
        }
        char file[kPathBufferSize];
        std::snprintf(file, sizeof file, "%s", statFiles[s].c_str());
        int32_t result = 0;
        statistics[s] = new zonalstatistic(result, diag, statRegistry, statRegistryCount,
                                           relCellArea, nrows, ncols, statZones[s], zoneCount,
                                           statcodes[s], kStatPrecision, file,
                                           DefaultOutputDirectory, outputListCount, outputList);
        if (result != 0) throw static_cast<int>(result);
        statistics[s]->WriteStatHeader(kStatTitles[s], name, statRegistry, statRegistryCount);
    }
}

void siltingupclass::MakeResultGrids(const std::string gridFiles[kResultGrids],
                                     const int32_t writecodes[kResultGrids]) {
    // 7. The first free record; the five grids take it and the four after it.
    int32_t first = 0;
    for (int32_t j = 1; j < kMemoryGridFull; ++j) {
        if (!memoryGrids[j].name || memoryGrids[j].name[0] == '\0') {
            first = j;
            break;
        }
    }
    if (first == 0 || first + kResultGrids - 1 >= kMemoryGridFull) {
        *diag << "FATAL: no free grid left, allowed number of grids is (contact the author)"
              << kMemoryGridFull << "!" << "[end-entry]";
        throw kCodeNoFreeGrid;
    }
    // 8. State grids from files or 0 in the model area; QDSU always 0.
    for (int g = 0; g < kResultGrids; ++g) {
        char path[kPathBufferSize];
        std::snprintf(path, sizeof path, "%s", gridFiles[g].c_str());
        if (readInitialStates == 1 && g != kQdsu) {
            ReadGrid(path, grids[g], 1, true, true, 0.0, true, true);
        } else {
            // Every column, so that cells beyond a row's valid range are nodata too.
            grids[g] = matrix(1, nrows, 1, ncols, nrows);
            for (int32_t r = firstRow; r <= lastRow; ++r)
                for (int32_t c = 1; c <= ncols; ++c)
                    grids[g][r][c] = zoneGridData[r][c] != nodata ? 0.0 : nodata;
        }
        gridRecords[g] = first + g;
        RegisterGrid(gridRecords[g], path, grids[g], nullptr, 1, kGridNames[g], writecodes[g], 1,
                     nrows);
        if (g != kQdsu) MarkRestartState(gridRecords[g]);
    }
}

void siltingupclass::SelectInputGrid(bool interceptionFirstFlag) {
    if (controlSwitch != 0) SetInputGrid(interceptionFirstFlag);
}

void siltingupclass::SetInputGrid(bool interceptionFirstFlag) {
    interceptionFirst = interceptionFirstFlag;
    if (waterInput) return;
    char throughfall[kNameBufferSize];
    std::snprintf(throughfall, sizeof throughfall, "%s%d", "throughfall", 0);
    const int32_t index =
        interceptionFirst ? RequireGridOf3("snowcover_outflow", throughfall, "precipitation")
                          : RequireGridOf3(throughfall, "snowcover_outflow", "precipitation");
    waterInput = memoryGrids[index].data;
}

void siltingupclass::InitTracers(int32_t& error, int32_t count, tracer_info_table table,
                                 statregistryrecord* registry, int32_t registryCount) {
    error = 0;
    if (controlSwitch == 0) return;
    try {
        teilmodellklasse::InitTracers(error, count, table, registry, registryCount);
        if (error != 0) throw static_cast<int>(error);
        tracerInput.assign(tracerCount + 1, nullptr);
        char names[4][kNameBufferSize];
        const char* const parts[4] = {"interception_model", "snow_model", "irrigation", "input"};
        for (int32_t t = 1; t <= tracerCount; ++t) {
            for (int i = 0; i < 4; ++i)
                std::snprintf(names[i], kNameBufferSize, "concflux_tracer_%1d_%s", t, parts[i]);
            tracerInput[t] =
                memoryGrids[RequireGridOf4(names[0], names[1], names[2], names[3])].data;
        }
    } catch (int code) {
        error = code;
    } catch (...) {
        error = kCodeOtherFailure;
    }
}

void siltingupclass::ClearTracers() {
    if (controlSwitch == 0) return;
    teilmodellklasse::ClearTracers();
    ReleaseTracerRecords(*this);
    tracerInput.clear();
}

void siltingupclass::FlushStatistics() {
    if (controlSwitch == 0) return;
    for (zonalstatistic* s : statistics)
        if (s) s->WriteStatBuffer();
    for (int32_t t = 1; tracerRecords && t <= tracerCount; ++t)
        if (tracerRecords[t].statistic) tracerRecords[t].statistic->WriteStatBuffer();
}

void siltingupclass::DeleteModule() {
    // Set-up ran for any switch other than 0 (a negative one too): so does
    // the release.
    if (controlSwitch != 0) {
        minRainPause.clear();
        for (int s = 0; s < 2; ++s) {
            if (statistics[s]) {
                statistics[s]->DeleteStatistic();
                delete statistics[s];
                statistics[s] = nullptr;
            }
            delete[] statZones[s];
            statZones[s] = nullptr;
        }
        for (ResultGrid g : kReleaseOrder) {
            if (!grids[g]) continue;
            free_matrix(grids[g], 1, nrows, 1, ncols, nrows);
            grids[g] = nullptr;
            if (gridRecords[g] > 0) ReleaseGrid(gridRecords[g]);
            gridRecords[g] = 0;
        }
        landuseGrids.clear();
        coverGrids.clear();
        expressions.clear();
        writtenExpressions.clear();
    }
    teilmodellklasse::DeleteModule();
}
