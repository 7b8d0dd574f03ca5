// defaultini: the grid lists ([zone_grid], [elevation_model],
// [standard_grids], [variable_grids]), the header of the zone grid file and the
// loading of the listed grids (set-up steps 1, 6 and 8).
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/asciiheader.h"
#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/exitcodes.h"
#include "frame/inputfile.h"
#include "frame/numtext.h"
#include "frame/sigctl.h"
#include "frame/ctlwords.h"
#include "frame/strops.h"
#include "frame/valuecheck.h"
#include "tables/blocktext.h"
#include "tables/ctlline.h"
#include "tables/uniqueentries.h"
#include "setup/defltuzr.h"

namespace {
constexpr int32_t kSiteBuffers = 1;
constexpr int32_t kCodeOpenGrid = 21;
constexpr int32_t kCodeGridKind = 22;
constexpr int32_t kCodeCloseGrid = 23;
constexpr int32_t kZoneGridRecord = 1;
constexpr int32_t kElevationRecord = 2;
constexpr int32_t kFirstStandardRecord = 3;
constexpr int32_t kPeriodUnitSize = 100;
// "_YYYYMMDDHH" added to the path of a periodic grid.
constexpr size_t kPeriodicSuffixLength = 11;
constexpr int32_t kPeriodLast = 9999;
constexpr int kHeaderValues = 12;
constexpr double kBinaryNodata = -9999.0;
// Largest number of columns or rows: a side must fit a 32-bit int.
constexpr double kLargestGridSide = 2147483647.0;
// Largest magnitude of a grid's default value: no quantity a grid holds comes
// near it, and sums and products over a grid filled with it stay finite.
constexpr double kLargestGridDefault = 1e15;
constexpr ValueRange GridDefaultRange() {
    return ValueRange::Between(-kLargestGridDefault, kLargestGridDefault);
}
constexpr const char* kRiverLinks = "river_links";
constexpr const char* kSoilStorage = "soil_storage";


// The option keys of a standard-grid line, as written, and their value words.
const std::vector<KnownKey> kGridOptionKeys = {
    {"fillcode"}, {"readcode"}, {"defaultValue"}, {"writecode"}, {"outname"},
    {"statfile"}, {"statcode"}, {"periodicity", 3}, {"persistent", 2}};

std::string Formatted(const char* format, int32_t value) {
    char text[256];
    std::snprintf(text, sizeof text, format, static_cast<int>(value));
    return text;
}
}  // namespace

// ---------------------------------------------------------------------------
// [zone_grid], [elevation_model], [standard_grids]

void defaultini::ReadGridList() {
    // the next line of the list that holds a word, false when the file
    // ends or the next section begins first; a line too long is rejected
    std::string line;
    auto nextLine = [&](const char* what) -> bool {
        const EntryLine status = ReadEntryStartLine(controlFile, line);
        if (status == EntryLine::TooLong)
            ReportFatal(("FATAL: error in " + ControlFilePlace(controlFilePath, controlFile) + ": " +
                   what + ": line longer than " + std::to_string(kMaxControlLine) +
                   " characters").c_str(),
                  kCodeControlFile);
        return status == EntryLine::Read;
    };

    // 1. and 2. the zone grid and the elevation model, each a name whose
    //    line's other words are comment
    const char* singleSections[] = {"[zone_grid]", "[elevation_model]"};
    for (int32_t r = kZoneGridRecord; r <= kElevationRecord; ++r) {
        memorygrid& record = memoryGrids[r];
        FindSection(singleSections[r - 1], true);
        record.path = static_cast<char*>(alloc_buffer(kPathBufferSize, kSiteBuffers));
        if (!nextLine(singleSections[r - 1])) ControlFileError(" Name for ", name);
        const std::vector<std::string> words = LineWords(line);
        if (words.size() > 1 && ReadsAsNameWithBlank(words[0], words[1]))
            RefuseNameWithBlank(diag, ControlFileSource(), "the file name", words[0], words[1]);
        std::strcpy(record.path, words[0].c_str());
        record.name = static_cast<char*>(alloc_buffer(kNameBufferSize, kSiteBuffers));
        std::strcpy(record.name, singleSections[r - 1]);
    }

    // 3. the standard grids
    FindSection("[standard_grids]", true);
    int32_t count = 0;
    ReadValue(controlFile, "%d", &count, "couner/number of grids ", lineBufferA);
    if (count < 0) count = 0;
    if (count + kFirstStandardRecord > kMemoryGridFull)
        ReportFatal(("FATAL: too many standard grids (" + std::to_string(count) +
               ") for the memory-grid table, (max. " +
               std::to_string(kMemoryGridFull - kFirstStandardRecord) + ")!").c_str(),
              kCodeTableFull);
    UniqueEntries gridNames(
        {ControlFilePlace(controlFilePath) + ", [standard_grids]", kCodeControlFile});
    for (int32_t g = 1; g <= count; ++g) {
        memorygrid& record = memoryGrids[g + 2];
        record.path = static_cast<char*>(alloc_buffer(kPathBufferSize, kSiteBuffers));
        record.name = static_cast<char*>(alloc_buffer(kNameBufferSize, kSiteBuffers));
        standardGridCount = g;   // the teardown frees the records read so far

        // a. file name, identifier and, in the old style, the fillcode
        const std::string where = Formatted("\nerror reading a grid name or identifier %d in\n", g);
        if (!nextLine("standard grids")) ControlFileError(where.c_str(), name);
        const int64_t entryLine = ControlFileLine(controlFilePath, controlFile);
        const std::vector<std::string> words = LineWords(line);
        if (words.size() < 2) ControlFileError(where.c_str(), name);
        if (words[1].size() > static_cast<size_t>(kNameBufferSize - 1))
            ReportFatal(("FATAL: error in " + ControlFilePlaceAtLine(controlFilePath, entryLine) +
                   ": the identifier of standard grid " +
                   std::to_string(g) + " (" + words[0] + ") is longer than " +
                   std::to_string(kNameBufferSize - 1) + " characters").c_str(),
                  kCodeControlFile);
        std::strcpy(record.path, words[0].c_str());
        std::strcpy(record.name, words[1].c_str());
        // every part looks a grid up by this name: a second grid of the
        // same name would never be used
        gridNames.Note(diag, std::string("the grid name ") + record.name,
                       "standard grid " + std::to_string(g), entryLine);
        int32_t fillcode = 0;
        const std::string gridLabel = "standard grid " + std::to_string(g);
        const bool oldStyle =
            words.size() > 2 && TextInteger(words[2].c_str(), fillcode,
                                            ("fillcode of " + gridLabel).c_str(),
                                            IntegerRange::Int32());

        // b. and c. the options in the rest of the line, up to the comment
        //    after them; each key must be one of them, as written: a
        //    misspelt one would leave its default
        const size_t firstOption = oldStyle ? 3 : 2;
        const KeyedWords options =
            KeyPairsOf(words, firstOption, kGridOptionKeys, kCloseKeyDistance);
        const std::vector<std::string> optionNames = KeyNames(kGridOptionKeys);
        for (const KeyPair& option : options.pairs) {
            if (std::find(optionNames.begin(), optionNames.end(), option.key) !=
                optionNames.end())
                continue;
            const std::string close = CloseName(option.key, optionNames, kCloseKeyDistance);
            ReportFatal("FATAL: error in " + ControlFilePlaceAtLine(controlFilePath, entryLine) +
                            ", [standard_grids]: \"" +
                            option.key + "\" is no option of " + gridLabel +
                            (close.empty() ? std::string() : " (did you mean " + close + "?)") +
                            "; the options are written key=value with the keys fillcode, "
                            "readcode, defaultValue, writecode, outname, statfile, statcode, "
                            "periodicity and persistent, as written here",
                        kCodeControlFile);
        }
        auto optionError = [&](const char* key) {
            ControlFileError(
                (std::string("\nvalue of option ") + key + " of standard grid " +
                 std::to_string(g) + " in\n").c_str(),
                name);
        };
        // The value words of the option, or null when it is not given; a
        // missing value word is refused.
        auto optionValues = [&](const char* key) -> const std::vector<std::string>* {
            const KeyPair* option = options.Find(key);
            if (!option) return nullptr;
            const size_t needed = std::find_if(kGridOptionKeys.begin(), kGridOptionKeys.end(),
                                               [&](const KnownKey& k) { return k.name == key; })
                                      ->valueWords;
            if (option->values.size() < needed) optionError(key);
            return &option->values;
        };
        auto intOption = [&](const char* key, int32_t& target) -> bool {
            const std::vector<std::string>* values = optionValues(key);
            if (!values) return false;
            if (!TextInteger((*values)[0].c_str(), target,
                             (std::string(key) + " of " + gridLabel).c_str(),
                             IntegerRange::Int32()))
                optionError(key);
            return true;
        };
        // A name option is one word.  The word after it is another option
        // or a comment, unless the two read as one name holding a blank:
        // "outname=air temperature.asc" would write the grid as "air".
        auto wordOption = [&](const char* key) -> char* {
            const KeyPair* option = options.Find(key);
            if (!option) return nullptr;
            if (option->values.empty() || option->values[0].size() > size_t(kMaxControlLine))
                optionError(key);
            const std::string& value = option->values[0];
            if (option->after == options.commentWord && option->after < words.size() &&
                ReadsAsNameWithBlank(value, words[option->after]))
                RefuseNameWithBlank(diag,
                                    {ControlFilePlaceAtLine(controlFilePath, entryLine) +
                                         ", [standard_grids]",
                                     kCodeControlFile},
                                    std::string("the value of ") + key + " of " + gridLabel,
                                    value, words[option->after]);
            char* word = static_cast<char*>(alloc_buffer(kPathBufferSize, kSiteBuffers));
            std::strcpy(word, value.c_str());
            return word;
        };

        record.fillcode = fillcode;
        if (!intOption("fillcode", record.fillcode) && !oldStyle)
            ControlFileError(
                Formatted("\nerror reading the fillcode for standard grid %d (found neither in "
                          "old nor in new style standard grid definition) in\n", g).c_str(),
                name);
        record.readcode = 1;
        intOption("readcode", record.readcode);
        record.defaultValue = 0;
        if (const std::vector<std::string>* value = optionValues("defaultValue"))
            if (!TextNumber((*value)[0].c_str(), record.defaultValue, ("defaultValue of " + gridLabel).c_str(),
                            GridDefaultRange()))
                optionError("defaultValue");
        record.writecode = 0;
        intOption("writecode", record.writecode);
        record.outname = wordOption("outname");
        if (!record.outname) {
            record.outname = static_cast<char*>(alloc_buffer(kPathBufferSize, kSiteBuffers));
            std::strcpy(record.outname, record.path);
        }
        record.ownsoutname = 0;
        record.statfile = wordOption("statfile");
        // the statistic table puts the output directory in front of a relative name
        if (record.statfile && record.statfile[0] != '/' && record.statfile[0] != '~' &&
            DefaultOutputDirectory &&
            std::strlen(DefaultOutputDirectory) + std::strlen(record.statfile) >
                static_cast<size_t>(kMaxPathLength))
            ReportFatal(("FATAL: error in " + ControlFilePlaceAtLine(controlFilePath, entryLine) +
                   ": the statistic file of standard grid " +
                   std::to_string(g) + " is longer than " + std::to_string(kMaxPathLength) +
                   " characters with the output directory: " + record.statfile).c_str(),
                  kCodeControlFile);
        record.statcode = 0;
        intOption("statcode", record.statcode);
        record.periodicity = -1;
        record.periodvalue2 = -1;
        record.persistent = 1;
        if (const std::vector<std::string>* period = optionValues("periodicity")) {
            record.periodunit = static_cast<char*>(alloc_buffer(kPeriodUnitSize, kSiteBuffers));
            record.periodpath = static_cast<char*>(alloc_buffer(kPathBufferSize, kSiteBuffers));
            int32_t first = 0, second = 0;
            const std::string periodicity = "periodicity of " + gridLabel;
            const std::string& unit = (*period)[1];
            if (!TextInteger((*period)[0].c_str(), first, periodicity.c_str(),
                             IntegerRange::Int32()) ||
                unit.size() > size_t(kPeriodUnitSize - 1) ||
                !TextInteger((*period)[2].c_str(), second, periodicity.c_str(),
                             IntegerRange::Int32()))
                optionError("periodicity");
            std::strcpy(record.periodunit, unit.c_str());
            record.periodicity = first;
            record.periodvalue2 = second;
            // the dated file names, read from the input directory, must fit a path
            const size_t directoryLength =
                InitialStateDirectory ? std::strlen(InitialStateDirectory) : 0;
            if (directoryLength + std::strlen(record.path) + kPeriodicSuffixLength >
                static_cast<size_t>(kMaxPathLength))
                ReportFatal(("FATAL: error in " +
                             ControlFilePlaceAtLine(controlFilePath, entryLine) +
                             ": the path of the periodic standard grid " +
                       std::to_string(g) + " is too long to add the date (at most " +
                       std::to_string(kMaxPathLength - kPeriodicSuffixLength) +
                       " characters with the input directory): " + record.path).c_str(),
                      kCodeControlFile);
            if (const std::vector<std::string>* persist = optionValues("persistent")) {
                int32_t flag = 1, steps = 0;
                const std::string persistent = "persistent of " + gridLabel;
                if (!TextInteger((*persist)[0].c_str(), flag, persistent.c_str(),
                                 IntegerRange::Int32()) ||
                    !TextInteger((*persist)[1].c_str(), steps, persistent.c_str(),
                                 IntegerRange::Int32()))
                    optionError("persistent");
                record.persistent = flag != 0 ? 1 : 0;
                record.persiststeps = steps;
            }
        }

        // d. the period fields of every standard grid
        record.temporary = 0;
        record.periodcount = 0;
        record.periodsub = 0;
        record.periodlast = kPeriodLast;
    }
    standardGridCount = count;
}

std::string defaultini::GridOutputOwner(int32_t index) const {
    // the variable grids follow the entries of [standard_grids] and are counted with them
    const int32_t standardEntries = standardGridCount - variableGridCount;
    const char* gridName = memoryGrids[index].name;
    if (index >= kFirstStandardRecord && index < kFirstStandardRecord + standardEntries && gridName)
        return std::string("[standard_grids] ") + gridName;
    // entry v of [variable_grids] is the record behind the standard grids' v-th
    const int32_t variableEntry = index - (kFirstStandardRecord - 1) - standardEntries;
    if (variableEntry >= 1 && variableEntry <= variableGridEntries)
        return "[variable_grids] entry " + std::to_string(variableEntry);
    return modelobject::GridOutputOwner(index);
}

// ---------------------------------------------------------------------------
// geometry of the model from the header of the zone grid file

void defaultini::ReadGridHeader(int32_t& ncolsOut, int32_t& nrowsOut, double& xllOut,
                                double& yllOut, double& cellsizeOut, double& nodataOut) {
    ignore_sigint();
    const char* listed = memoryGrids[kZoneGridRecord].path;
    const size_t directoryLength = InitialStateDirectory ? std::strlen(InitialStateDirectory) : 0;
    if (std::strlen(listed) + directoryLength > static_cast<size_t>(kMaxControlLine))
        ReportFatal((std::string("FATAL: error opening ") + listed + ": the path with the input "
               "directory is longer than " + std::to_string(kMaxControlLine) + " characters")
                  .c_str(),
              kCodeOpenGrid);
    char path[kPathBufferSize];
    std::strcpy(path, listed);
    PrependDirectory(InitialStateDirectory, path);

    std::string failure;
    FILE* file = OpenInputFile(path, "rb", failure);
    if (!file) ReportFatal("FATAL: error opening " + failure, kCodeOpenGrid);
    auto fail = [&](const std::string& message) {
        std::fclose(file);
        ReportFatal(message.c_str(), kCodeGridKind);
    };

    // 1. the kind of the file
    enum class Kind { Ascii, Double, Float } kind;
    char probe[kHeaderValues * sizeof(double)] = {0};
    double doubles[kHeaderValues];
    float floats[kHeaderValues];
    if (IsAsciiGridStart(probe, std::fread(probe, 1, sizeof probe, file))) {
        kind = Kind::Ascii;
    } else if (std::fseek(file, 0, SEEK_SET) == 0 &&
               std::fread(doubles, sizeof(double), kHeaderValues, file) == kHeaderValues &&
               doubles[5] == kBinaryNodata) {
        kind = Kind::Double;
    } else if (std::fseek(file, 0, SEEK_SET) == 0 &&
               std::fread(floats, sizeof(float), 6, file) == 6 && floats[5] == kBinaryNodata) {
        kind = Kind::Float;
    } else {
        fail(std::string("FATAL: could not recognise file format (ascii, double or double) for ") +
             path);
    }

    // 2. the header
    std::fseek(file, 0, SEEK_SET);
    double header[kHeaderValues] = {0};
    long dataStart = kind == Kind::Double ? long(kHeaderValues * sizeof(double))
                                          : long(kHeaderValues * sizeof(float));
    if (kind == Kind::Ascii) {
        SkipByteOrderMark(file);
        cTextScanner text(file);
        const std::string fault = ReadAsciiGridHeader(text, header);
        if (!fault.empty()) fail(std::string("FATAL: error reading ascii grid ") + path + ", " + fault);
        dataStart = static_cast<long>(text.Offset());
    } else if (kind == Kind::Double) {
        if (std::fread(header, sizeof(double), kHeaderValues, file) != kHeaderValues)
            fail(std::string("FATAL: error reading double value from the header of ") + path);
    } else {
        for (int k = 0; k < kHeaderValues; ++k) {
            float value = 0;
            if (std::fread(&value, sizeof(float), 1, file) != 1)
                fail("FATAL: error reading double value #" + std::to_string(k + 1) +
                     " from the header of " + path);
            header[k] = value;
        }
    }
    // every later size, area and gradient is taken from this geometry: no
    // header value may be NaN or infinite
    for (int k = 0; k < kHeaderValues; ++k)
        if (!std::isfinite(header[k]))
            fail(std::string("FATAL: the header of ") + path + " gives no usable grid (value " +
                 std::to_string(k + 1) + " is " + ValueText(header[k]) + ")");
    if (!(std::floor(header[0]) >= 1) || !(std::floor(header[1]) >= 1) || !(header[4] > 0))
        fail(std::string("FATAL: the header of ") + path + " gives no usable grid (ncols " +
             std::to_string(header[0]) + ", nrows " + std::to_string(header[1]) +
             ", cellsize " + std::to_string(header[4]) + ")");
    // The file must hold the cells its header announces: a mistyped ncols or
    // nrows would otherwise size every grid of the model (and run out of
    // memory) before the first missing row is noticed.  An ASCII value takes
    // one character and a separator at least.
    const double cells = std::floor(header[0]) * std::floor(header[1]);
    long dataBytes = 0;
    if (dataStart >= 0 && std::fseek(file, 0, SEEK_END) == 0) dataBytes = std::ftell(file) - dataStart;
    const double bytesPerCell = kind == Kind::Ascii ? 2.0 : kind == Kind::Double ? 8.0 : 4.0;
    if (!(std::floor(header[0]) <= kLargestGridSide) || !(std::floor(header[1]) <= kLargestGridSide) ||
        cells * bytesPerCell > dataBytes + 1.0)
        fail(std::string("FATAL: the header of ") + path + " announces " +
             std::to_string(header[0]) + " columns and " + std::to_string(header[1]) +
             " rows, more cells than the file holds (" + std::to_string(dataBytes) +
             " bytes after the header)");
    std::memcpy(lastHeader, header, sizeof header);
    ncolsOut = static_cast<int32_t>(std::floor(header[0]));
    nrowsOut = static_cast<int32_t>(std::floor(header[1]));
    xllOut = header[2];
    yllOut = header[3];
    cellsizeOut = header[4];
    // The zone grid's nodata value marks its own missing cells only, which
    // the reader maps to the model's own nodata: a zone grid exported with
    // nodata 0 must not make every real 0 of another grid a missing cell.
    nodataOut = kNodata;

    if (std::fclose(file) != 0)
        ReportFatal((std::string("FATAL: error closing grid ") + path).c_str(), kCodeCloseGrid);
    disarm_sigint();
}

// ---------------------------------------------------------------------------
// [variable_grids]

int32_t defaultini::ReadVariableGrids() {
    OpenControlFileCopy();
    FindSection("[variable_grids]", true);
    int32_t count = 0;
    ReadValue(controlFile, "%d", &count, " number of variable grids ", lineBufferA);
    // Every entry takes a line of the file: a count the rest of the file
    // cannot hold is a typing error, not an amount to allocate.
    if (count > BytesLeft(controlFile))
        ReportFatal(("FATAL: error in " + ControlFilePlace(controlFilePath, controlFile) +
                     ", the number of variable grids in "
                     "[variable_grids] (" + std::to_string(count) +
                     ") is larger than the rest of the control file can hold").c_str(),
                    kCodeControlFile);
    variableGridEntries = count > 0 ? count : 0;
    if (count > 0) {
        // a. the first free record
        firstVariableRecord = FirstFreeRecord();
        if (firstVariableRecord == kMemoryGridFull) {
            std::fclose(controlFile);
            controlFile = nullptr;
            ReportFatal(("FATAL: no free grid found in memory (an Position " +
                   std::to_string(kMemoryGridFull) + ")\n").c_str(),
                  kCodeTableFull);
        }
        variableReadFlags = static_cast<int32_t*>(
            alloc_buffer(static_cast<int32_t>((count + 1) * sizeof(int32_t)), kSiteBuffers));
        std::string line;

        // b. one entry of three lines per grid
        for (int32_t v = 1; v <= count; ++v) {
            const int32_t r = standardGridCount + v + 2;
            if (r >= kMemoryGridFull)
                ReportFatal(("FATAL: no free grid found in memory (an Position " +
                       std::to_string(kMemoryGridFull) + ")\n").c_str(),
                      kCodeTableFull);
            const std::string where = Formatted(
                "\nfile for vargrid %d or the identifier or the fillcode or the defaultvalue "
                "(which is new in version 7.7) in ", v);
            // the grid's line, the next that holds a word; the file's end or
            // the next section's header misses it
            const EntryLine status = ReadEntryStartLine(controlFile, line);
            if (status == EntryLine::TooLong)
                ReportFatal(("FATAL: error in " + ControlFilePlace(controlFilePath, controlFile) +
                       ": the line of variable grid " +
                       std::to_string(v) + " is longer than " + std::to_string(kMaxControlLine) +
                       " characters").c_str(),
                      kCodeControlFile);
            if (status != EntryLine::Read) ControlFileError(where.c_str(), name);
            // file name, identifier, fillcode and default value; the words
            // after them are comment
            const std::vector<std::string> words = LineWords(line);
            if (words.size() > 1 && words[1].size() > static_cast<size_t>(kNameBufferSize - 1))
                ReportFatal(("FATAL: error in " + ControlFilePlace(controlFilePath, controlFile) +
                       ": the identifier of variable grid " +
                       std::to_string(v) + " (" + words[0] + ") is longer than " +
                       std::to_string(kNameBufferSize - 1) + " characters").c_str(),
                      kCodeControlFile);
            const std::string gridLabel = "variable grid " + std::to_string(v);
            int32_t fillcode = 0;
            double defaultValue = 0;
            if (words.size() < 4 ||
                !TextInteger(words[2].c_str(), fillcode, ("fillcode of " + gridLabel).c_str(),
                             IntegerRange::Int32()) ||
                !TextNumber(words[3].c_str(), defaultValue,
                            ("default value of " + gridLabel).c_str(), GridDefaultRange()))
                ControlFileError(where.c_str(), name);
            const std::string& fileName = words[0];
            const std::string& identifier = words[1];
            int32_t writegrid = 0;
            ReadValue(controlFile, "%d", &writegrid, "Writegrid for a variable grid ", lineBufferA);
            ReadValue(controlFile, "%d", &variableReadFlags[v], "Readgrid for a variable grid ",
                      lineBufferA);

            RegisterGrid(r, fileName.c_str(), nullptr, nullptr, 0, identifier.c_str(), writegrid, 1,
                         nrows);
            memorygrid& record = memoryGrids[r];
            record.fillcode = fillcode;
            record.defaultValue = defaultValue;
            if (variableReadFlags[v] == 1) {
                double** data = nullptr;
                ReadGrid(record.path, data, fillcode, true, true, 0, true, true);
                record.data = data;
            } else {
                double** data = matrix(1, nrows, 1, ncols, nrows);
                for (int32_t row = 1; row <= nrows; ++row)
                    for (int32_t col = 1; col <= ncols; ++col)
                        data[row][col] = zoneGridData[row][col] > nodata ? defaultValue : nodata;
                record.data = data;
            }
            if (identifier == kSoilStorage) soilStorageData = record.data;
        }
    }
    CloseControlFile();
    if (count > 0) {
        standardGridCount += count;
        variableGridCount = count;
    }
    return count > 0 ? count : 0;
}

// ---------------------------------------------------------------------------
// set-up steps 6 and 8: loading the listed grids

void defaultini::InitStepZoneGrid() {
    zoneGridData = nullptr;
    elevationData = nullptr;
    soilStorageData = nullptr;
    relCellAreaData = nullptr;
    cellSizeXData = cellSizeYData = coordXData = coordYData = nullptr;
    slopeAngleData = slopeAspectData = iceFirnData = nullptr;

    ReadGridHeader(ncols, nrows, xllcorner, yllcorner, cellsize, nodata);

    // the zone grid and, when listed, "river_links" over all rows
    auto loadWholeGrid = [&](int32_t index) {
        memorygrid& record = memoryGrids[index];
        const std::string path = record.path;
        const std::string gridName = record.name;
        double** data = nullptr;
        ReadGrid(path.c_str(), data, 0, true, true, 0, false, true);
        RegisterGrid(index, path.c_str(), data, nullptr, 0, gridName.c_str(), record.writecode, 1,
                     nrows);
        return data;
    };
    zoneGridData = loadWholeGrid(kZoneGridRecord);
    riverLinksIndex = FindGrid(kRiverLinks, true);
    if (riverLinksIndex > 0) loadWholeGrid(riverLinksIndex);

    int32_t bandFirst = 1, bandLast = 1;
    MakeMPIRegions(cellCountPerInstance, decompositionList1, decompositionList2, bandFirst,
                   bandLast);
    firstRow = bandFirst;
    lastRow = bandLast;
    processGrid1 = mpiRegionsData;
    processGrid2 = mpiHelperData;
}

void defaultini::InitStepRankZones() {
    RankZones(memoryGrids, relCellAreaData, ncols, nrows, nodata);
    CheckOutputListZones();
    ScatterGrid(kZoneGridRecord);
    ExchangeGridRows(kZoneGridRecord, zoneGridData);
    if (riverLinksIndex > 0) {
        ScatterGrid(riverLinksIndex);
        ExchangeGridRows(riverLinksIndex, memoryGrids[riverLinksIndex].data);
    }
}

void defaultini::InitStepLoadGrids() {
    for (int32_t r = kElevationRecord; r <= standardGridCount + 2 && r < kMemoryGridFull; ++r) {
        memorygrid& record = memoryGrids[r];
        if (record.data || r == riverLinksIndex || !record.path) continue;
        const std::string path = record.path;
        const std::string gridName = record.name;
        double** data = nullptr;
        if (record.readcode < 1) {
            // not read: the default value inside the model domain
            data = DomainFilledMatrix(record.defaultValue);
            RegisterGrid(r, gridName.c_str(), data, nullptr, 0, gridName.c_str(),
                         record.writecode, 1, nrows);
            ExchangeGridRows(r, data);
        } else {
            ReadGrid(path.c_str(), data, record.fillcode, true, true, record.defaultValue, true,
                     true);
            RegisterGrid(r, path.c_str(), data, nullptr, 0, gridName.c_str(), record.writecode, 1,
                         nrows);
        }
        if (!record.persistent) {
            record.savedgrid = matrix(1, nrows, 1, ncols, nrows);
            for (int32_t row = 1; row <= nrows; ++row)
                std::memcpy(&record.savedgrid[row][1], &data[row][1], ncols * sizeof(double));
        }
    }
    *diag << "before reading variable grids" << static_cast<int>(processNumber) << "[end-entry]";
    ReadVariableGrids();
    lastInputRecord = standardGridCount + 2;
}
