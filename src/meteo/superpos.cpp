// RegionalSuperposition and cSuperposition: region-weighted superposition of
// grids.
#include "meteo/superpos.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "frame/blockkeys.h"
#include "frame/ctlwords.h"
#include "frame/ctlcopy.h"
#include "frame/diagstrm.h"
#include "frame/parallel.h"
#include "frame/strops.h"
#include "frame/zonestat.h"

namespace {

// Closes each message streamed to the diagnostic stream here; a text sent without it would not be
// marked as finished.
constexpr const char* kEnd = "[end-entry]";
constexpr const char* kEntitiesKey = "NumberOfEntities";
constexpr const char* kItemKey = "entityinputgrid";
constexpr const char* kRegionsKey = "regions";
constexpr const char* kWeightsKey = "weights";
constexpr const char* kOutputGridKey = "outputgrid";
constexpr const char* kWriteCodeKey = "writecode";
constexpr const char* kOutputTableKey = "outputtable";
constexpr const char* kStatCodeKey = "statcode";
// Separators of the region and weight lists.
constexpr const char* kListSeparators = "\n\t ;,";
// Characters that end a word of a value.
constexpr const char* kWordEnd = " \t\r\n;";
constexpr const char* kBlank = " \t\r\n";

// The first word of a block value: it ends at a blank, a line end or ";".
std::string ValueWord(const std::string& text) {
    // Leading blanks are skipped, then the word runs up to a blank, a line end or ";": "  3
    // entities" gives "3". A text of blanks, or one whose first other character is ";", gives an
    // empty string, which callers pass on to their own checks.
    const size_t start = text.find_first_not_of(kBlank);
    if (start == std::string::npos) return "";
    const size_t end = text.find_first_of(kWordEnd, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The classic locale keeps the decimal point a "." whatever locale the program runs in. The
// stream's default precision applies, so a sum appears in a message with at most six significant
// digits.
std::string NumberText(double v) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

// The value of key in a block body from position from on: the text between
// its "=" and the next ";".  pos moves behind the value, so that the next key
// is looked for after it, and keyAt, when given, receives where the key
// stands.  False when the key stands nowhere after from.
bool NextKeyValue(const std::string& body, const char* key, size_t& pos, std::string& value,
                  size_t* keyAt = nullptr) {
    // On failure pos, value and keyAt keep what they held. ParseBlock relies on this: it presets
    // the position to the item's own key, so a message about a missing list still names a useful
    // line, and the next search starts from the same place.
    BlockKey found;
    if (!FindBlockKey(body, key, pos, KeyOccurrence::First, found)) return false;
    value = found.Value(body);
    pos = found.end;
    if (keyAt) *keyAt = found.key;
    return true;
}

}  // namespace

// ===========================================================================
// RegionalSuperposition
// ===========================================================================

RegionalSuperposition::RegionalSuperposition(
    int32_t&, cDiagStream* diagStream, statregistryrecord* statRegistryIn,
    int32_t statRegistryCount, const char* sectionName, double latitudeDeg, double longitudeDeg,
    double referenceMeridianDeg, double minToIntEnd, double xll, double yll, double cellSize,
    double nodataValue, const char* controlFileCopy, int32_t reportHours, int32_t outputListCount,
    int32_t* outputList, memorygrid* memoryGridTable, int32_t* zoneIndexOfCode,
    zonerecord* zoneRecords, columnrange* validColumns, int32_t zoneCount, int32_t largestZoneCode,
    int32_t regionCountIn, int32_t largestRegionCodeIn, int32_t* regionRankOfCode, int32_t gridCols,
    int32_t gridRows, int32_t bandFirstRow, int32_t bandLastRow, int64_t refHourValue,
    int64_t refDayValue, int64_t refMonthValue, int64_t refYearValue, double timeShiftHours,
    landuse_class* landuse, soil_class* soil, multilayer_landuse_class* multilayerLanduse,
    bool writeAscii, bool writeDouble, const char* initialStateDirectory,
    const char* defaultOutputDirectory, uint64_t* decompCounts, processlist* decompFirst,
    processlist* decompSecond, int32_t spinUp, HRU* hrus)
    : teilmodellklasse(diagStream, sectionName, controlFileCopy, 0, reportHours, latitudeDeg,
                       longitudeDeg, referenceMeridianDeg, minToIntEnd, xll, yll, cellSize,
                       nodataValue, outputListCount, outputList, memoryGridTable, zoneIndexOfCode,
                       zoneRecords, validColumns, zoneCount, largestZoneCode, gridCols, gridRows,
                       bandFirstRow, bandLastRow, refHourValue, refDayValue, refMonthValue,
                       refYearValue, timeShiftHours, landuse, soil, multilayerLanduse, writeAscii,
                       writeDouble, initialStateDirectory, defaultOutputDirectory, decompCounts,
                       decompFirst, decompSecond, spinUp, hrus, 1, true) {
    // These members must be set before ReadSection runs, because the entities built there read
    // them through their parent pointer. regionRank is held as a pointer to the caller's table, so
    // that table has to outlive the module.
    statRegistry = statRegistryIn;
    statRegistrySize = statRegistryCount;
    regionCount = regionCountIn;
    largestRegionCode = largestRegionCodeIn;
    regionRank = regionRankOfCode;
    // 1. with switch 0 the base has read all there is
    if (controlSwitch == 0) return;
    *diag << "file superpos, compiled at " << __DATE__ << ", " << __TIME__ << kEnd;
    // An exception leaving a constructor means that this class's destructor does not run. The
    // control file and the entities finished so far are therefore released here, and the exception
    // goes on unchanged to whoever creates the module.
    try {
        ReadSection();
    } catch (...) {
        if (controlFile) std::fclose(controlFile);
        controlFile = nullptr;
        for (cSuperposition* e : entities) {
            e->DeleteEntity();
            delete e;
        }
        entities.clear();
        throw;
    }
    if (controlFile) std::fclose(controlFile);
    controlFile = nullptr;
}

// After DeleteModule the list is empty and nothing happens here. Otherwise the entities are freed
// now, while the base part still exists, since DeleteEntity gives back the grid through the
// parent's functions.
RegionalSuperposition::~RegionalSuperposition() {
    for (cSuperposition* e : entities) {
        e->DeleteEntity();
        delete e;
    }
}

// Does not return. A text that already starts with "FATAL: " goes out as it is; one such as
// "\nerror reading regions ..." gets the prefix in front, so the level word stands at the very
// start in both cases.
void RegionalSuperposition::Fail(const std::string& message, int32_t code) {
    // Every fault of the section ends the run, so its message goes out at
    // FATAL level; the level word is recognised only at the start of a text.
    static const std::string kFatalPrefix = "FATAL: ";
    *diag << (message.compare(0, kFatalPrefix.size(), kFatalPrefix) == 0 ? message
                                                                         : kFatalPrefix + message)
          << kEnd;
    // The code travels as a plain int. The handlers in both constructors catch everything and
    // rethrow, so it arrives outside with its value kept.
    throw static_cast<int>(code);
}

// Reads the entity count, then alternates between collecting one block's text and constructing its
// entity. The constructor parses the block and registers the result grid before the next block is
// read, so entities claim grid records and later compute in control-file order.
void RegionalSuperposition::ReadSection() {
    // 2. the number of entities
    //    (empty lines before its line skipped; a word after its value is
    //    comment)
    std::string text;
    // An empty text stands for the end of the file from here on; the message below uses it to
    // choose between "the file ends before it" and quoting the line that was found instead.
    if (!ReadWordLine(controlFile, text)) text.clear();
    BlockKey entitiesKey;
    if (!FindBlockKey(text, kEntitiesKey, 0, KeyOccurrence::First, entitiesKey)) {
        // the line read in its place, or the end of the file
        const std::string found =
            text.empty() ? "error in " + SectionWhere() + ": the file ends before it"
                         : "error in " + ControlFilePlace(controlFilePath, controlFile) + ", [" +
                               name + "]: the line reads \"" + LineOfWords(text) + "\"";
        Fail(std::string("FATAL: could not read \"") + kEntitiesKey + "\" keyword in section [" +
                 name + "]\n\n(" + found + ")",
             kSuperposKeywordError);
    }
    const std::string number = entitiesKey.Value(text);
    // Zero is accepted: the loop below then does not run and the section has no entities.
    // ValueWord cuts off a trailing comment before the check, so "2 blocks" counts as 2.
    entityCount = ReadSectionInteger(
        ValueWord(number), kEntitiesKey, IntegerRange::AtLeast(0),
        {ControlFilePlace(controlFilePath, controlFile) + ", [" + name + "]", kSuperposKeywordError});

    // 3. the blocks
    for (int32_t k = 1; k <= entityCount; k++) {
        bool complete = false;
        // complete is false when the file or the section ended before a "}". Such a block is
        // refused here and does not reach ParseBlock, which takes a whole block for granted.
        const ControlText blockLines = ReadBlockText(complete);
        const std::string& block = blockLines.Text();
        if (!complete) {
            // The section ended inside the block: its region list is not there.
            const SuperpositionBlock partial = [&] {
                // Only the entity name and the first input grid are picked out, as far as they
                // were read, to fill the message. With no "{" in the text, find gives npos and
                // substr hands over the whole text, whose first word serves as the name.
                SuperpositionBlock b;
                const size_t brace = block.find('{');
                b.entityName = ValueWord(block.substr(0, brace));
                size_t pos = 0;
                std::string value;
                if (NextKeyValue(block, kItemKey, pos, value))
                    b.items.push_back({ValueWord(value), {}, {}, nullptr});
                return b;
            }();
            Fail("\nerror reading regions in " + std::string(name) +
                     " entity: " + partial.entityName + ", inputgrid " +
                     (partial.items.empty() ? std::string() : partial.items[0].gridName) +
                     "\nThe number of regions here (0) does not equal the number of"
                     "\nregions in the regiongrid (" +
                     std::to_string(regionCount) + ")\n(" +
                     BlockWhere(blockLines, std::string::npos, partial.entityName) +
                     ": the block's closing \"}\" is missing)\n",
                 kSuperposRegionsError);
        }
        // If the constructor throws, the entity is not in the list and has already released what
        // it held; the handler around ReadSection then frees the earlier ones.
        entities.push_back(new cSuperposition(this, blockLines));
    }
}

namespace {

// The value text without the blanks around it: one word that must be a
// number to its end (a second word is no comment here, it is refused).
std::string Trimmed(const std::string& text) {
    // Unlike ValueWord this keeps inner blanks: " 12 abc " becomes "12 abc" and goes to the number
    // check whole. Callers that allow a comment after a value must apply ValueWord first.
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// For the case where reading has hit the end of the file, so the place is given without passing
// the open file.
std::string RegionalSuperposition::SectionWhere() const {
    return ControlFilePlace(controlFilePath) + ", [" + name + "]";
}

int64_t RegionalSuperposition::ReadSectionInteger(const std::string& text, const char* key,
                                                  const IntegerRange& range,
                                                  const ValueSource& source) {
    return IntegerOfWord(diag, source, key, Trimmed(text), range);
}

double RegionalSuperposition::ReadSectionNumber(const std::string& text, const char* key,
                                                const ValueRange& range,
                                                const ValueSource& source) {
    return CheckedNumberOfWord(diag, source, key, Trimmed(text), range);
}

ControlText RegionalSuperposition::ReadBlockText(bool& complete) {
    // The block's lines up to the one that holds its "}"; the block's own
    // syntax reads the text.  The file's end or the next section's header
    // before that "}" leaves the block incomplete.
    ControlText text;
    std::string line;
    complete = false;
    for (;;) {
        // The line holding "}" is appended whole, including anything behind the brace; ParseBlock
        // later cuts the body at the brace. Each line is stored with its number in the control
        // file, which lets BlockWhere turn an offset in the joined text back into a line.
        const ListLine kind = ReadListLine(controlFile, line);
        if (kind == ListLine::End || kind == ListLine::Header) return text;
        text.AppendLine(line, ControlFileLine(controlFilePath, controlFile));
        if (line.find('}') != std::string::npos) {
            complete = true;
            return text;
        }
    }
}

std::string RegionalSuperposition::BlockWhere(const ControlText& block, size_t at,
                                              const std::string& entity) const {
    // at is an offset into block.Text(), not into the body between the braces; npos stands for the
    // block as a whole.
    const std::string lines = block.LinesText(at);
    return "control file " + ControlFileName(controlFilePath) +
           (lines.empty() ? "" : " " + lines) + ", [" + name + "], entity " + entity;
}

// Works in three passes: the items with their region and weight lists, the weight sums over all
// items, then the output keys. It looks up no grids; itemGrid is filled in by the entity's
// constructor. On return each item has regionCount + 1 codes and weights, with entry 0 unused. Any
// fault leaves by an exception.
SuperpositionBlock RegionalSuperposition::ParseBlock(const ControlText& block) {
    const std::string& blockText = block.Text();
    SuperpositionBlock b;
    // The entity name and the body between "{" and "}".
    const size_t start = blockText.find_first_not_of(" \t");
    const size_t open = blockText.find('{');
    // The name is taken only from text before "{". A block that starts directly with the brace
    // keeps an empty name, so that the brace or the body is not mistaken for it.
    if (start != std::string::npos && (open == std::string::npos || start < open))
        b.entityName = ValueWord(
            blockText.substr(start, open == std::string::npos ? std::string::npos : open - start));
    std::string body;
    // Keys are found at offsets within body, while line numbers belong to offsets within the
    // block. With "{" at offset 5, bodyStart is 6, and a key at body offset 10 stands at block
    // offset 16.
    const size_t bodyStart = open == std::string::npos ? 0 : open + 1;
    // where a key of the body stands (npos: the block), and a message of the
    // block that names it
    const auto where = [&](size_t at) {
        return BlockWhere(block, at == std::string::npos ? at : bodyStart + at, b.entityName);
    };
    const auto placed = [&](const std::string& message, size_t at) {
        return message + "(" + where(at) + ")\n";
    };
    // Without "{" the body stays empty and no item is found. The block is then refused further
    // down, by the weight sum of 0 for region 1 or, with no regions at all, by the first missing
    // output key.
    if (open != std::string::npos) {
        const size_t close = blockText.find('}', open);
        body = blockText.substr(open + 1,
                                close == std::string::npos ? std::string::npos : close - open - 1);
    }
    const std::string module(name);
    const auto regionsError = [&](const std::string& grid) {
        return "\nerror reading regions in " + module + " entity: " + b.entityName +
               ", inputgrid " + grid;
    };

    // The code of every rank, for the messages.
    std::vector<int32_t> codeOfRank(static_cast<size_t>(std::max(regionCount, 0)) + 1, 0);
    // Inverts regionRank. If the region codes 3, 7 and 12 have ranks 1, 2 and 3, codeOfRank[2]
    // becomes 7. Codes with a rank outside 1 to regionCount are passed over, which keeps the index
    // within the vector.
    for (int32_t code = 1; regionRank && code <= largestRegionCode; code++) {
        const int32_t rank = regionRank[code];
        if (rank >= 1 && rank <= regionCount) codeOfRank[rank] = code;
    }

    // The items.
    size_t pos = 0;
    std::string value;
    BlockKey itemKey;
    while (FindBlockKey(body, kItemKey, pos, KeyOccurrence::First, itemKey)) {
        SuperpositionItem item;
        item.gridName = ValueWord(itemKey.Value(body));
        // The item's keys stand before the next item's: a key written
        // without "=" is missing here, never the next item's value.
        BlockKey nextItem;
        // The text is cut only at its end and still begins at offset 0 of the body. Offsets found
        // in itemText are therefore valid in body too, which pos, regionsAt and weightsAt depend
        // on.
        const std::string itemText =
            body.substr(0, FindBlockKey(body, kItemKey, itemKey.end, KeyOccurrence::First, nextItem)
                               ? nextItem.key
                               : body.size());
        pos = itemKey.end;

        // The region codes: all of them, in ascending order.  A message
        // names the line of the key, or of the item without it.
        std::vector<std::string> tokens;
        size_t regionsAt = itemKey.key;
        if (NextKeyValue(itemText, kRegionsKey, pos, value, &regionsAt))
            Tokenize(value, kListSeparators, tokens);
        // A missing "regions" key leaves tokens empty and is reported as a count of 0. With
        // regionCount 0 an absent or empty list passes.
        if (static_cast<int32_t>(tokens.size()) != regionCount) {
            Fail(placed(regionsError(item.gridName) + "\nThe number of regions here (" +
                            std::to_string(tokens.size()) + ") does not equal the number of" +
                            "\nregions in the regiongrid (" + std::to_string(regionCount) +
                            ")\n",
                        regionsAt),
                 kSuperposRegionsError);
        }
        // Entry 0 is a filler, so that a rank from 1 to regionCount can be used directly as the
        // index.
        item.regionCodes.assign(1, 0);
        for (int32_t p = 1; p <= regionCount; p++) {
            // A code must be an integer word ("12abc" is no 12); one beyond 64
            // bits never wraps round to a valid code.
            const int64_t code =
                IntegerOfWord(diag, {where(regionsAt), kSuperposRegionsError}, kRegionsKey,
                              tokens[p - 1], IntegerRange{INT64_MIN, INT64_MAX});
            // The code is compared with the table's bounds before it is used as an index. A code
            // outside them gets rank 0 and is reported as unknown, just like one inside the bounds
            // without a rank.
            const int32_t rank =
                (regionRank && code >= 1 && code <= largestRegionCode) ? regionRank[code] : 0;
            if (rank < 1) {
                Fail(placed(regionsError(item.gridName) + "\nregion on position " +
                                std::to_string(p) + " was read as " + std::to_string(code) +
                                "\nThere is now region with this code in the region grid\n" +
                                "\nOnly the region codes from the region grid must be listet in "
                                "ascending order here\n" +
                                "regardless of their actual weight for this superposition "
                                "instance\n",
                            regionsAt),
                     kSuperposRegionsError);
            }
            // Position and rank must agree, because the weight at position p is later fetched as
            // regionWeights[rank]. With codes 3, 7 and 12, the list "3, 12, 7" stops at position
            // 2: 12 has rank 3, and the message asks for 7. A repeated code fails the same way.
            if (rank != p) {
                Fail(placed(regionsError(item.gridName) + "\nregion on position " +
                                std::to_string(p) + " in the region list should have value " +
                                std::to_string(codeOfRank[p]) + "\nbut was read as " +
                                std::to_string(code) +
                                "\nAll regions must be listet in ascending order here\n" +
                                "regardless of their actual weight for this superposition "
                                "instance\n",
                            regionsAt),
                     kSuperposRegionsError);
            }
            item.regionCodes.push_back(static_cast<int32_t>(code));
        }

        // One weight per region.
        tokens.clear();
        // The search goes on from behind the region list, so within an item "weights" has to
        // follow "regions". Standing before it, the key is not found and the item is refused with
        // a weight count of 0, unless there are no regions.
        size_t weightsAt = itemKey.key;
        if (NextKeyValue(itemText, kWeightsKey, pos, value, &weightsAt))
            Tokenize(value, kListSeparators, tokens);
        if (static_cast<int32_t>(tokens.size()) != regionCount) {
            Fail(placed("\nerror reading weights for regions in " + module + " entity: " +
                            b.entityName + ", inputgrid " + item.gridName +
                            "\nThe number of regions (" + std::to_string(regionCount) +
                            ") does not equal the number of weights (" +
                            std::to_string(tokens.size()) + ")\n",
                        weightsAt),
                 kSuperposWeightsError);
        }
        // Every weight a finite number: a NaN weight would pass the test of
        // the sum below, since no comparison with NaN holds.
        item.regionWeights.assign(1, 0.0);
        const ValueSource weightSource{where(weightsAt), kSuperposWeightsError};
        for (const std::string& t : tokens)
            item.regionWeights.push_back(
                ReadSectionNumber(t, kWeightsKey, ValueRange::Finite(), weightSource));
        b.items.push_back(item);
    }

    // The weights of every region add up to 1 over the items.
    for (int32_t r = 1; r <= regionCount; r++) {
        // Each region is summed separately: weights 0.7 and 0.3 of two items pass, and so do 1.5
        // and -0.5, since single weights need only be finite. With regions but no items the sum is
        // 0 and the block is refused.
        double sum = 0.0;
        for (const SuperpositionItem& item : b.items) sum += item.regionWeights[r];
        // Written as a negated "<=" so that a sum that became NaN is refused too; a plain ">"
        // would let it through.
        if (!(std::fabs(sum - 1.0) <= kSuperposWeightTolerance)) {
            Fail(placed("\nerror reading weights for regions in " + module + "\nentity: " +
                            b.entityName + "\nregion " + std::to_string(r) +
                            ": The sum of all weights is not 1.0 but " + NumberText(sum) + " \n",
                        std::string::npos),
                 kSuperposWeightsError);
        }
    }

    // The output keys, after the last item, in any order.
    const size_t afterItems = pos;
    // Shared by the keyWord calls: each successful call overwrites it with the place of its own
    // key. A value must therefore be checked with where(keyAt) before the next keyWord call, or
    // the message would name another key's line.
    size_t keyAt = 0;
    const auto keyWord = [&](const char* key) {
        // A fresh copy of the start for each key. Advancing one common position instead would
        // force the four output keys into a fixed order.
        size_t from = afterItems;
        if (!NextKeyValue(body, key, from, value, &keyAt)) {
            *diag << "FATAL: error in control file, key \"" << key << " = ...;\" not found in "
                  << "entity " << b.entityName.c_str() << " of [" << name << "] ("
                  << where(std::string::npos) << ")" << kEnd;
            throw static_cast<int>(kCodeControlFile);
        }
        return ValueWord(value);
    };
    b.outputGridName = keyWord(kOutputGridKey);
    const std::string writeCode = keyWord(kWriteCodeKey);
    b.writeCode = static_cast<int32_t>(ReadSectionInteger(
        writeCode, kWriteCodeKey, IntegerRange::Int32(), {where(keyAt), kCodeControlFile}));
    b.outputTableName = keyWord(kOutputTableKey);
    const std::string statCode = keyWord(kStatCodeKey);
    b.statCode = static_cast<int32_t>(ReadSectionInteger(
        statCode, kStatCodeKey, IntegerRange::Int32(), {where(keyAt), kCodeControlFile}));
    return b;
}

// The date is stored even with switch 0. The entities run in control-file order, so if an input
// grid is the result grid of an earlier block, it already holds this step's values.
void RegionalSuperposition::RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    hour = h;
    day = d;
    month = m;
    year = y;
    if (controlSwitch == 0) return;
    for (cSuperposition* e : entities) e->ComputeSuperposition(h, d, m, y);
}

// Belongs after RunTimeStep of the same step: the grids hold that call's results, and the
// statistics are finished with the date each entity stored there.
void RegionalSuperposition::WriteResultGrids() {
    if (controlSwitch == 0) return;
    for (cSuperposition* e : entities) e->WriteResultGrid();
}

void RegionalSuperposition::FlushStatistics() {
    if (controlSwitch == 0) return;
    for (cSuperposition* e : entities) e->FlushStatistics();
}

// The flag lets a second call skip the entities. They go before the base class's own clean-up
// because they release their grids through its functions, and clearing the list leaves nothing for
// the destructor to free again.
void RegionalSuperposition::DeleteModule() {
    if (!deleted) {
        deleted = true;
        for (cSuperposition* e : entities) {
            e->DeleteEntity();
            delete e;
        }
        entities.clear();
    }
    teilmodellklasse::DeleteModule();
}

// ===========================================================================
// cSuperposition
// ===========================================================================

cSuperposition::cSuperposition(RegionalSuperposition* owner, const ControlText& blockLines)
    : parent(owner) {
    // Parsing the block and looking up the input grids come first, before anything is allocated
    // that needs explicit release. From the try block on, DeleteEntity undoes whatever part was
    // finished.
    RegionalSuperposition& p = *parent;
    regionCount = p.regionCount;

    // The block, then its input grids.
    SuperpositionBlock block = p.ParseBlock(blockLines);
    entityName = block.entityName;
    items = std::move(block.items);
    outputGridName = block.outputGridName;
    writeCode = block.writeCode;
    outputTableName = block.outputTableName;
    statCode = block.statCode;
    // The data pointer is fetched once and used in every time step, so the input grid's storage
    // must stay in place as long as the entity computes. The entity does not own it.
    for (SuperpositionItem& item : items)
        item.itemGrid = p.memoryGrids[p.RequireGrid(item.gridName.c_str())].data;

    // 1. the process regions
    mpiRegions = p.memoryGrids[p.RequireGrid("MPIRegions")].data;

    // A failure from here on frees what the entity holds already.
    try {
        // 2. the result grid in the first free record
        int32_t index = 0;
        // A record without a name is free. Record 0 is left out, so an index of 0 can mean that
        // none was found.
        for (int32_t i = 1; i < kMemoryGridFull && index == 0; i++)
            if (!p.memoryGrids[i].name) index = i;
        if (index == 0) {
            p.Fail("no free grid anymore, allowed number of grids is " +
                       std::to_string(kMemoryGridFull) + "!",
                   kCodeNoFreeGrid);
        }
        // Only the rows of this process's band are allocated, with rows counted from firstRow and
        // columns from 1. DeleteEntity must pass the same bounds when it frees the matrix.
        outputGrid = p.matrix(p.firstRow, p.lastRow, 1, p.ncols, p.nrows);
        // Set before registering: an index above 0 is what makes DeleteEntity release the record.
        gridIndex = index;
        p.RegisterGrid(gridIndex, outputGridName.c_str(), outputGrid, nullptr, 1,
                       entityName.c_str(), writeCode, p.firstRow, p.lastRow);

        // 3. the zone accumulators
        zoneSums = new zonestatrecord[p.zoneCount + 1];
        for (int32_t z = 0; z <= p.zoneCount; z++) {
            zoneSums[z].count = 0.0;
            zoneSums[z].sum = 0.0;
            zoneSums[z].code = p.zoneRecords[z].zoneCode;
            zoneSums[z].share = p.zoneRecords[z].zoneShare;
            zoneSums[z].area = 0.0;
        }

        // 4. the zone statistic
        char table[kPathBufferSize] = "";
        std::snprintf(table, sizeof table, "%s", outputTableName.c_str());
        int32_t result = 0;
        zoneStatistic = new zonalstatistic(
            result, p.diag, p.statRegistry, p.statRegistrySize, p.relCellArea, p.nrows, p.ncols,
            zoneSums, p.zoneCount, statCode, kSuperposStatPrecision, table,
            p.DefaultOutputDirectory, p.outputListCount, p.outputList);
        // The constructor reports failure through result rather than by an exception. Resetting
        // the pointer keeps DeleteEntity, called by the handler below, from touching the deleted
        // object.
        if (result != 0) {
            delete zoneStatistic;
            zoneStatistic = nullptr;
            throw static_cast<int>(result);
        }
        // The entity keeps the name as it stands in the buffer after the statistic was
        // constructed, not the text from the block.
        outputTableName = table;
        zoneStatistic->WriteStatHeader(entityName.c_str(), p.name, p.statRegistry,
                                       p.statRegistrySize);

        // 5. the region layers
        if (p.regionRank) {
            const char* const regions[] = {nullptr, "regression_regions", "regression_regions2",
                                           "regression_regions3"};
            const char* const weights[] = {nullptr, "regression_weights1", "regression_weights2",
                                           "regression_weights3"};
            // Layer l uses the l-th name of both lists, so kSuperposLayers must not exceed 3
            // without longer lists. With two regions only layers 1 and 2 are looked up. A grid
            // that is not found leaves a null pointer, and ComputeSuperposition skips that layer.
            for (int l = 1; l <= kSuperposLayers && l <= regionCount; l++) {
                const int32_t r = p.FindGrid(regions[l]);
                const int32_t w = p.FindGrid(weights[l]);
                regionLayers[l] = r > 0 ? p.memoryGrids[r].data : nullptr;
                weightLayers[l] = w > 0 ? p.memoryGrids[w].data : nullptr;
            }
        } else {
            // With no rank table there must be no layers: the count of 0 keeps
            // ComputeSuperposition from calling RankOf, which would read through the null pointer.
            regionCount = 0;
        }
    } catch (...) {
        DeleteEntity();
        throw;
    }
}

// Tests the zone grid first, then the process grid if there is one; without it every cell with a
// zone counts. Cells refused here are not written by ComputeSuperposition and add nothing to the
// zone statistics.
bool cSuperposition::InModelArea(int32_t row, int32_t col) const {
    if (parent->zoneGridData[row][col] == parent->nodata) return false;
    return !mpiRegions || mpiRegions[row][col] == processNumber;
}

int32_t cSuperposition::RankOf(double value) const {
    // Tested before the cast, since converting a double outside the integer's range is undefined.
    // The negated form also turns NaN into rank 0. With a largest code of 12, a value of 12.9 is
    // cut to 12, while 13.0 and anything below 1 give 0.
    if (!(value >= 1.0 && value < static_cast<double>(parent->largestRegionCode) + 1.0)) return 0;
    const int32_t rank = parent->regionRank[static_cast<int32_t>(value)];
    return rank >= 1 && rank <= regionCount ? rank : 0;
}

void cSuperposition::ComputeSuperposition(int64_t h, int64_t d, int64_t m, int64_t y) {
    hour = h;
    day = d;
    month = m;
    year = y;
    // Opens the statistic's step. The cell values are added and the step is finished in
    // WriteResultGrid, so the two calls belong together in this order.
    if (zoneStatistic) zoneStatistic->StartStatStep();

    const RegionalSuperposition& p = *parent;
    const double nodata = p.nodata;
    const int layers = std::min(regionCount, kSuperposLayers);
    const int64_t cells = static_cast<int64_t>(p.lastRow - p.firstRow + 1) * p.ncols;
    // Together with cells this is a rough measure of the work, used just to decide whether threads
    // pay off; it has no effect on the results. A layer count of 0 is taken as 1.
    const int64_t weight = static_cast<int64_t>(items.size()) * std::max(layers, 1);
#pragma omp parallel for schedule(static) if (WorthThreads(cells, weight))
    // Rows can be shared out among threads because each iteration writes only its own row of
    // outputGrid, and the running values are local to the cell.
    for (int32_t r = p.firstRow; r <= p.lastRow; r++) {
        for (int32_t c = p.validColumns[r].first; c <= p.validColumns[r].last; c++) {
            if (!InModelArea(r, c)) continue;
            double out = 0.0;
            bool missing = false;
            for (int l = 1; l <= layers && !missing; l++) {
                if (!regionLayers[l] || !weightLayers[l]) continue;
                const int32_t rank = RankOf(regionLayers[l][r][c]);
                if (rank < 1) continue;
                const double layerWeight = weightLayers[l][r][c];
                for (const SuperpositionItem& item : items) {
                    const double g = item.itemGrid[r][c];
                    const double w = item.regionWeights[rank];
                    // An input without a value where it counts leaves the
                    // cell without a value, never a weighted nodata.
                    if (g == nodata) {
                        // A missing input matters only if its product of weights is not 0: an item
                        // with weight 0 for this region may be nodata here. The break leaves the
                        // items, and the flag in the loop condition ends the layers.
                        if (w * layerWeight != 0.0) {
                            missing = true;
                            break;
                        }
                        continue;
                    }
                    // Take inputs 10 and 20, region weights 0.7 and 0.3 in layer 1, and 0.4 and
                    // 0.6 in layer 2. The layers give 13 and 16; layer weights 0.75 and 0.25 make
                    // 9.75 + 4 = 13.75. Nothing is divided by the sum of the layer weights, so
                    // they set the scale of the result.
                    out += g * w * layerWeight;
                }
            }
            // A cell to which no layer contributed gets 0.0; nodata is stored only when a needed
            // input was missing.
            outputGrid[r][c] = missing ? nodata : out;
        }
    }
}

void cSuperposition::WriteResultGrid() {
    RegionalSuperposition& p = *parent;
    // The grid is handled first and regardless of the statistic, so an inactive statistic does not
    // suppress it.
    p.WriteGridByCode(gridIndex);
    if (!zoneStatistic || !zoneStatistic->IsActive()) return;
    for (int32_t r = p.firstRow; r <= p.lastRow; r++) {
        for (int32_t c = p.validColumns[r].first; c <= p.validColumns[r].last; c++) {
            if (!InModelArea(r, c)) continue;
            // An exact comparison is enough for the test below, because ComputeSuperposition
            // stores the same nodata value unchanged.
            const double v = outputGrid[r][c];
            // Cells without a value stay out of the zone means.
            if (v == p.nodata) continue;
            // The zone code serves as a table index. InModelArea has already ruled out nodata
            // cells, which have no zone.
            const int32_t zone = p.zoneIndexOfCode[static_cast<int32_t>(p.zoneGridData[r][c])];
            zoneStatistic->AddZoneValue(r, c, zone, v, 1.0);
        }
    }
    zoneStatistic->FinishStatStep(year, month, day, hour);
}

void cSuperposition::FlushStatistics() {
    if (zoneStatistic) zoneStatistic->WriteStatBuffer();
}

// May be called repeatedly, since each pointer is cleared once its object is gone; this also lets
// it clean up a half-built entity. The grid record is released before its matrix is freed, so the
// table does not refer to freed memory, and the statistic goes before the zone records it was
// given. Input grids are left alone.
void cSuperposition::DeleteEntity() {
    RegionalSuperposition& p = *parent;
    if (outputGrid) {
        if (gridIndex > 0) p.ReleaseGrid(gridIndex);
        p.free_matrix(outputGrid, p.firstRow, p.lastRow, 1, p.ncols, p.nrows);
        outputGrid = nullptr;
        gridIndex = 0;
    }
    if (zoneStatistic) {
        zoneStatistic->DeleteStatistic();
        delete zoneStatistic;
        zoneStatistic = nullptr;
    }
    delete[] zoneSums;
    zoneSums = nullptr;
}
