// Point output: reading the section "[special_output]", sampling the grids at
// the points and writing the rows.
#include "frame/specialout.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "frame/blockkeys.h"
#include "frame/ctlcopy.h"
#include "frame/ctlwords.h"
#include "frame/diagstrm.h"
#include "frame/outfile.h"
#include "frame/outputpaths.h"
#include "frame/sigctl.h"
#include "frame/strops.h"
#include "frame/valuecheck.h"

namespace {

const char kPointOutputName[] = "special_output";
// Heads the first and the third header line; its order is that of the date fields FlushRows writes
// at the start of each row, so the two have to change together.
const char kDateLabels[] = "YY\tMM\tDD\tHH";
const char kSectionError[] = "FATAL: Error in section [special_output]: ";
// Delimiters of the coordinate and level lists.
const char kListDelimiters[] = "\t ;,";

// Grids that hold amounts per sub-step: their point values are summed over the
// sub-steps of a time step.
const char* const kSubStepFluxGrids[] = {
    "baseflow",           "irrigation_amounts",    "macropore_infiltration",
    "groundwater_recharge", "Capillar_Uprise",     "Percolation",
    "DirectRunoffSiltingUp", "directflow",         "interflow",
    "infiltration_excess", "total_infiltration",   "drainage_flow",
    "river_infiltration", "river_exfiltration",    "q_down",
    "SurfaceRoutingFluxes", "SurfaceRoutingTotalInput", "SurfaceRoutingQIn",
    "SurfaceRoutingQOut", "gw_flow_x_",           "gw_flow_y_",
    "gw_leakage_"};

// A key that must be present is missing: a failure that is not an int code;
// the constructor reports its text.
[[noreturn]] void MissingKey(const std::string& key) {
    // Thrown as std::runtime_error because the handlers in the constructor catch that type to add
    // the place in the control file. An int code would pass them unchanged.
    throw std::runtime_error("key " + key + " missing");
}

// The names match as case-sensitive substrings, so "interflow" also covers a grid called
// "interflow_2", while "percolation" does not match "Percolation". A new entry therefore affects
// every grid whose name contains it.
bool IsFluxGrid(const std::string& gridName) {
    for (const char* flux : kSubStepFluxGrids)
        if (gridName.find(flux) != std::string::npos) return true;
    return false;
}

// A value word, parsed to its end: "12abc" or "0x10" is no number, "0.5" no
// integer, and an integer must fit 32 bits.
bool ParseWord(const std::string& word, double& value) { return ParseNumberWord(word, value); }
bool ParseWord(const std::string& word, int32_t& value) {
    int64_t v = 0;
    bool overflow = false;
    // The range test runs on 64 bits, before the cast: 3000000000 parses without overflow there
    // but exceeds INT32_MAX and is refused instead of wrapping to a negative number.
    if (!ParseIntegerWord(word, v, overflow) || overflow || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

// The value text of key in a block: between its "=" and the next ";" (the
// rest of the block without ";").  False when the key stands nowhere.
bool KeyValue(const std::string& text, const std::string& key, KeyOccurrence which,
              std::string& value) {
    BlockKey found;
    if (!FindBlockKey(text, key, 0, which, found)) return false;
    value = found.Value(text);
    return true;
}

// A list given more than once is taken from its last occurrence.
template <class T>
int32_t ParseList(const std::string& text, const std::string& key, std::vector<T>& list) {
    std::string value;
    // An absent list is no error: 0 is returned and the list stays as it was. This is what makes
    // "Level" optional, and an entity without coordinates simply gets no points.
    if (!KeyValue(text, key, KeyOccurrence::Last, value)) return 0;
    std::vector<std::string> tokens;
    Tokenize(value, kListDelimiters, tokens);
    for (const std::string& token : tokens) {
        T value{};
        // One bad word fails the whole list, since skipping it would shift later values against
        // the other lists, which are matched by index. With "10;" the value ends before the ";",
        // but in "10 }" without a ";" the brace becomes a word of its own and is refused.
        if (!ParseWord(token, value)) MissingKey(key + " (value " + token + " is not a number)");
        list.push_back(value);
    }
    return static_cast<int32_t>(list.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// key readers
// ---------------------------------------------------------------------------

void SpecialOutputClass::ParseIntKey(const std::string& text, const std::string& key,
                                     int32_t& value) {
    std::string valueText;
    // Single values are taken from the first occurrence of the key, unlike lists, which are taken
    // from the last.
    if (!KeyValue(text, key, KeyOccurrence::First, valueText)) MissingKey(key);
    std::istringstream in(valueText);
    std::string word;
    // Only the first word of the value counts; a value of nothing but blanks is treated like a
    // missing key.
    if (!(in >> word)) MissingKey(key);
    if (!ParseWord(word, value)) MissingKey(key + " (value " + word + " is not an integer)");
}

void SpecialOutputClass::ParseStringKey(const std::string& text, const std::string& key,
                                        std::string& value) {
    std::string valueText;
    if (!KeyValue(text, key, KeyOccurrence::First, valueText)) MissingKey(key);
    std::istringstream in(valueText);
    // Reading stops at the first blank, so a file name "my points.txt" would arrive as "my".
    if (!(in >> value)) MissingKey(key);
}

int32_t SpecialOutputClass::ParseDoubleList(const std::string& text, const std::string& key,
                                            std::vector<double>& list) {
    return ParseList(text, key, list);
}

int32_t SpecialOutputClass::ParseIntList(const std::string& text, const std::string& key,
                                         std::vector<int32_t>& list) {
    return ParseList(text, key, list);
}

// Cuts one block off the front of text, so repeated calls walk through the blocks. Nested braces
// are not matched: the block ends at the first "}" whatever was opened before it.
std::string SpecialOutputClass::NextBlock(std::string& text) {
    const size_t open = text.find('{');
    if (open == std::string::npos) {
        // Emptying text here matters to the loop in Setup: with the "entity" word left in place,
        // it would find the same word again and never end.
        text.clear();
        return std::string();
    }
    const size_t close = text.find('}', open + 1);
    if (close == std::string::npos) {
        std::string block = text.substr(open + 1);
        text.clear();
        return block;
    }
    // The length close - open takes in the "}" itself. For "{ab}" open is 0 and close is 3, so
    // three characters from index 1 are taken: "ab}".
    std::string block = text.substr(open + 1, close - open);
    text.erase(0, close + 1);
    return block;
}

// ---------------------------------------------------------------------------
// construction
// ---------------------------------------------------------------------------

SpecialOutputClass::SpecialOutputClass(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL,
                                       int32_t subSteps)
    : FLUMO_PART_BASE(1, false) {
    (void)sectionName;
    // 1. the sub-step count of the soil, surface and groundwater models
    pointSubSteps = subSteps;
    // A constructor failure is not thrown on to the caller: the handlers below turn it into this
    // member, and 0 means that none occurred. As the object is then fully constructed, its
    // destructor still runs and frees the files read so far.
    error = 0;
    try {
        // 2. off: nothing more to read
        if (controlSwitch == 0) return;

        // 3. the process grids
        if (!processGrid1) {
            // Record 0 stands for "not found", hence the test for > 0. Without this grid
            // processGrid1 stays null and PointValue leaves out its test of the process number.
            const int32_t regions = FindGrid("MPIRegions");
            processGrid1 = regions > 0 ? memoryGrids[regions].data : nullptr;
        }
        if (!processGrid2) {
            const int32_t helper = FindGrid("MPIHelper");
            processGrid2 = helper > 0 ? memoryGrids[helper].data : nullptr;
        }

        // 4. build stamp
        *diag << "file teilmod, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";

        // 5. number of file blocks, on the next line that holds a word:
        //    empty lines may stand before it, as among every section's values
        //    (a failure of a key names the control file's line that should
        //    hold it)
        std::string line;
        try {
            // numfiles has to stand on this very line, because only this one line is handed to
            // ParseIntKey.
            if (!ReadWordLine(controlFile, line)) MissingKey("numfiles");
            ParseIntKey(line, "numfiles", numfiles);
        } catch (const std::runtime_error& failure) {
            throw std::runtime_error(std::string(failure.what()) + " in " +
                                     ControlFilePlace(controlFilePath, controlFile));
        }

        // 6. the file blocks
        for (int32_t f = 0; f < numfiles; f++) {
            // Read outside the inner try: a block that cannot be collected already names its place
            // in the control file, so its message goes straight to the outer handler without the
            // block number being added.
            const ControlText block = ReadFileBlock();
            specialoutputfile* outputFile = new specialoutputfile();
            // Entered in the list before Setup runs, so that ClearFiles also frees a file whose
            // set-up fails halfway.
            files.push_back(outputFile);
            try {
                outputFile->Setup(this, diag, block.Text(), memoryGrids, ncols, xllcorner,
                                  yllcorner, cellsize, nrows, firstRow, lastRow,
                                  DefaultOutputDirectory, pointSubSteps);
            } catch (const std::runtime_error& failure) {
                // Only text failures get the block number and its lines added here. Int codes,
                // such as the one for a point outside the grid, have written their message already
                // and go on to the outer handler.
                const std::string lines = block.LinesText();
                throw std::runtime_error(std::string(failure.what()) + " in file block " +
                                         std::to_string(f + 1) + ", control file " +
                                         ControlFileName(controlFilePath) +
                                         (lines.empty() ? "" : " " + lines));
            }
            // Has to follow Setup, which is where filename gets its value, directory included.
            PlanOutputFile(outputFile->filename, "[special_output] file " + std::to_string(f + 1));
        }
        CloseSectionFile(*this);
    } catch (int code) {
        // 7. the run ends with the code
        CloseSectionFile(*this);
        // No message is written here: the int codes thrown in this file are preceded by their own
        // diagnostic text at the place of the throw.
        error = code;
    } catch (const std::exception& failure) {
        // 7. a failure without a code of its own: its text names the cause
        CloseSectionFile(*this);
        *diag << kSectionError << failure.what() << " (switch " << controlSwitch << ")"
              << "[end-entry]";
        error = kPointOutputOtherFailure;
    } catch (...) {
        CloseSectionFile(*this);
        *diag << kSectionError << "unexpected failure" << "[end-entry]";
        error = kPointOutputOtherFailure;
    }
}

SpecialOutputClass::~SpecialOutputClass() { ClearFiles(); }

// Collects whole lines until the brace depth falls below 1. For the lines "{", "entity {", "}",
// "}" the depth runs 1, 2, 1, 0 and the fourth line ends the block. Text after the closing brace
// on that line stays with this block, so the next block must begin on a new line.
ControlText SpecialOutputClass::ReadFileBlock() {
    // The block's first line (empty lines before it are skipped) opens it even
    // without a "{"; every line then adds its opening and subtracts its
    // closing braces, the first line too, so a block written on one line
    // closes on that line.  The block's own syntax (";" after each value)
    // reads the collected text; the line reader only gives its lines.
    ControlText text;
    std::string line;
    int depth = 0;
    bool firstLine = true;
    for (;;) {
        const ListLine kind = ReadListLine(controlFile, line);
        if (kind == ListLine::End) throw std::runtime_error("the control file ends inside a file block");
        // empty lines before a block belong to no block
        if (firstLine && kind == ListLine::Empty) continue;
        // a header ends the section, whatever braces are still open
        if (kind == ListLine::Header)
            throw std::runtime_error(
                "the next section " + FirstWord(line) + " begins in " +
                ControlFilePlace(controlFilePath, controlFile) +
                (firstLine ? " where a file block stands (numfiles counts more blocks than are "
                             "given)"
                           : " inside a file block: its closing \"}\" is missing"));
        // Empty lines inside the block are kept too; only those before its first line are dropped.
        // The line's place is stored with it for the messages about this block.
        text.AppendLine(line, ControlFileLine(controlFilePath, controlFile));
        int opened = 0, closed = 0;
        for (char c : line) {
            if (c == '{') opened++;
            if (c == '}') closed++;
        }
        // Counts the missing "{" as given. A first line "header = x;" sets the depth to 1, and a
        // later single "}" brings it to 0; without this the depth would be 0 at once.
        if (firstLine && opened == 0) depth = 1;
        depth += opened - closed;
        firstLine = false;
        if (text.Text().find('}') != std::string::npos && depth < 1) return text;
    }
}

// ---------------------------------------------------------------------------
// file set-up
// ---------------------------------------------------------------------------

void specialoutputfile::PrependDirectory(const char* directory, char* path) {
    owner->PrependDirectory(directory, path);
}

void specialoutputfile::Setup(SpecialOutputClass* ownerPart, cDiagStream* diagStream,
                              std::string block, memorygrid* table, int32_t ncols, double xll,
                              double yll, double cellsize, int32_t nrows, int32_t firstRow,
                              int32_t lastRow, const char* directory, int32_t subSteps) {
    // The back pointer is needed before anything else in the set-up: PrependDirectory and, through
    // the file, ParseEntity's grid lookup both go through owner.
    owner = ownerPart;
    diag = diagStream;
    memoryGrids = table;
    subStepCount = subSteps;
    // 1. no row yet
    newRow = true;
    rowsUsed = 0;

    // 2. header word and file name
    SpecialOutputClass::ParseStringKey(block, "header", header);
    std::string name;
    SpecialOutputClass::ParseStringKey(block, "filename", name);
    // A writable character buffer is used because PrependDirectory changes the path in place; the
    // result is read back into filename afterwards. The length test must come before the copy into
    // this buffer.
    std::vector<char> path(kPathBufferSize, '\0');
    if (name.size() > static_cast<size_t>(kMaxPathLength)) {
        *diag << "FATAL: path longer than " << kMaxPathLength << " characters: " << name
              << "[end-entry]";
        throw kControlFileErrorCode;
    }
    std::memcpy(path.data(), name.c_str(), name.size() + 1);
    PrependDirectory(directory, path.data());
    filename = path.data();

    // 3. the entities
    BlockKey entityKey;
    // Each pass removes the text up to an entity's "}", so the search can start at 0 every time.
    // header and filename have to be read before this loop, because the first pass takes the text
    // in front of the first entity out of block.
    while (FindBlockKey(block, "entity", 0, KeyOccurrence::First, entityKey)) {
        // If the file block begins with its own "{", the first call starts at that brace. The
        // first entity's text then also holds the header and filename keys, which ParseEntity does
        // not ask for.
        const std::string entityText = SpecialOutputClass::NextBlock(block);
        specialoutputentity* entity = new specialoutputentity();
        // The file owns the entity from here on, so its destructor frees it even if ParseEntity
        // throws.
        entities.push_back(entity);
        SpecialOutputClass::ParseEntity(entity, this, diag, entityText, table, ncols, xll, yll,
                                        cellsize, nrows, firstRow, lastRow, subSteps);
    }

    // 4. the row buffer
    columnCount = 0;
    // One column per point, entity after entity. WriteHeaderLines and SampleStep walk the entities
    // in this same order, which is what keeps labels and values together.
    for (const specialoutputentity* entity : entities) columnCount += entity->pointCount;
    // The divisor is the size of one row, counting the unused value 0. With 3 columns it is 8 * 4
    // + 32 = 64 bytes, so 2097152 / 64 = 32768 rows fit.
    capacity = kPointBufferBytes /
               (static_cast<int64_t>(sizeof(double)) * (columnCount + 1) + kPointRowOverheadBytes);
    // A row larger than the whole buffer would give 0; at least one row is needed, and the file is
    // then written after every step.
    if (capacity < 1) capacity = 1;
    // Rows and values both count from 1, hence one extra entry in each.
    rows.resize(static_cast<size_t>(capacity) + 1);
    for (int64_t r = 1; r <= capacity; r++)
        rows[static_cast<size_t>(r)].values.assign(static_cast<size_t>(columnCount) + 1, 0.0);

    // 5. the file with its header lines, made once every file of the run
    //    is checked
    WriteWhenChecked([this] { WriteHeaderLines(); });
}

// Writes three lines: labels by grid cell, the header text, and labels by coordinate. A point in
// column 12, row 7, level 3 of symbol S becomes "S/12/7/3" in the first. Mode "wt" empties an
// existing file, so this must run before the first FlushRows, which appends.
void specialoutputfile::WriteHeaderLines() {
    cOutputFile file;
    if (!file.Open(filename, "wt")) {
        *diag << "FATAL: error opening file for special output of file\n" << filename
              << file.ReasonText() << "\n-> check file name, disk space or user rights"
              << "[end-entry]";
        throw kPointFileCreateCode;
    }
    file.Put(kDateLabels);
    for (const specialoutputentity* e : entities) {
        for (int32_t p = 0; p < e->pointCount; p++) {
            file.Print("\t%s/%d/%d", e->Symbol.c_str(), e->columns[p], e->rows[p]);
            if (!e->Level.empty()) file.Print("/%d", e->Level[p]);
        }
    }
    file.Print("\n%s\n%s", header.c_str(), kDateLabels);
    for (const specialoutputentity* e : entities) {
        for (int32_t p = 0; p < e->pointCount; p++) {
            file.Print("\t%s/%lg/%lg", e->Symbol.c_str(), e->Xcoords[p], e->Ycoords[p]);
            if (!e->Level.empty()) file.Print("/%d", e->Level[p]);
        }
    }
    file.Put("\n");
    file.CloseOrFail(diag);
}

// The entities belong to the file alone; the grids and the owner it points to do not and are left
// untouched.
specialoutputfile::~specialoutputfile() {
    for (specialoutputentity* entity : entities) delete entity;
    entities.clear();
}

// ---------------------------------------------------------------------------
// entities
// ---------------------------------------------------------------------------

void SpecialOutputClass::ParseEntity(specialoutputentity* entity, specialoutputfile* file,
                                     cDiagStream* diag, const std::string& text,
                                     memorygrid* table, int32_t ncols, double xll, double yll,
                                     double cellsize, int32_t nrows, int32_t, int32_t,
                                     int32_t subSteps) {
    // 1. geometry
    entity->diag = diag;
    entity->file = file;
    entity->memoryGrids = table;
    entity->ncols = ncols;
    entity->nrows = nrows;
    entity->xllcorner = xll;
    entity->yllcorner = yll;
    entity->cellsize = cellsize;
    entity->subStepCount = subSteps;
    entity->sumOverSubSteps = false;

    // 2. keys
    ParseStringKey(text, "ID", entity->ID);
    ParseStringKey(text, "Symbol", entity->Symbol);
    // Xcoords, Ycoords and Level are parallel lists: index i in each describes the same point,
    // which is why their lengths are compared below.
    ParseDoubleList(text, "Xcoords", entity->Xcoords);
    ParseDoubleList(text, "Ycoords", entity->Ycoords);
    ParseIntList(text, "Level", entity->Level);

    // 3., 4. counts
    if (entity->Xcoords.size() != entity->Ycoords.size()) {
        *diag << kSectionError
              << "count of X coordinates dos not match the number of Y coordinates for entity "
              << entity->ID << "[end-entry]";
        throw kPointCountMismatchCode;
    }
    if (!entity->Level.empty() && entity->Level.size() != entity->Xcoords.size()) {
        *diag << kSectionError
              << "number of levels dos not match the number of X and Y coordinates for entity "
              << entity->ID << ". EIther each point has a level or none has." << "[end-entry]";
        throw kPointLevelMismatchCode;
    }

    // 5. grid cells of the points: x on a cell's left edge belongs to the cell
    //    to the left, y on a cell's lower edge to the cell itself
    const size_t points = entity->Xcoords.size();
    for (size_t i = 0; i < points; i++) {
        const double x = entity->Xcoords[i];
        // With xll = 0 and cellsize = 100, x = 100 gives column 1 and x = 100.5 gives column 2. An
        // x equal to xll gives 0 and is refused.
        const double column = std::ceil((x - xll) / cellsize);
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // too. The test is made on the double because casting a value outside int32_t would be
        // undefined.
        if (!(column >= 1 && column <= ncols)) {
            *diag << kSectionError << "x-coordinate " << x << ", defined as point "
                  << static_cast<long>(i) << " for entity " << entity->ID
                  << ", is located outside the actual grid." << "[end-entry]";
            throw kPointOutsideGridCode;
        }
        entity->columns.push_back(static_cast<int32_t>(column));
    }
    for (size_t i = 0; i < points; i++) {
        const double y = entity->Ycoords[i];
        // Rows count from the top while y grows upwards. With 10 rows, yll = 0 and cellsize = 100,
        // y = 0 gives row 10, y = 100 gives row 9, and y = 1000 on the upper edge gives 0 and is
        // refused.
        const double row = nrows - std::floor((y - yll) / cellsize);
        if (!(row >= 1 && row <= nrows)) {
            *diag << kSectionError << "y-coordinate " << y << ", defined as point "
                  << static_cast<long>(i) << " for entity " << entity->ID
                  << ", is located outside the actual grid." << "[end-entry]";
            throw kPointOutsideGridCode;
        }
        entity->rows.push_back(static_cast<int32_t>(row));
    }

    // 6. point count and grid
    entity->pointCount = static_cast<int32_t>(points);
    // A record of 0 does not stop the set-up here: PointValue then returns kNodata for all points
    // of the entity and the columns stay in the file.
    entity->gridRecord = file->owner->FindGrid(entity->ID.c_str(), true);

    // 7. grids of amounts per sub-step
    if (subSteps > 1 && IsFluxGrid(entity->ID)) entity->sumOverSubSteps = true;
}

// ---------------------------------------------------------------------------
// sampling
// ---------------------------------------------------------------------------

double SpecialOutputClass::PointValue(const specialoutputentity& entity, size_t point) const {
    // Each test below must precede the access it guards. A point this process does not hold is an
    // ordinary case and yields kNodata, not an error.
    if (entity.gridRecord <= 0) return kNodata;
    const int32_t r = entity.rows[point];
    const int32_t c = entity.columns[point];
    if (r < firstRow || r > lastRow || c < 1 || c > ncols) return kNodata;
    if (processGrid1) {
        // The process grid may lack this row; -1 then stands in as the process number.
        const double process = processGrid1[r] ? std::floor(processGrid1[r][c]) : -1.0;
        if (process != processNumber) return kNodata;
    }
    const memorygrid& grid = memoryGrids[entity.gridRecord];
    // Levels count only for a grid that has a stack. A stack grid without given levels, or levels
    // given for a plain grid, falls through to the two-dimensional data.
    if (grid.stack && !entity.Level.empty()) {
        const int32_t level = entity.Level[point];
        // The upper bound is inclusive, as grid.levels is the highest level index: with levels = 3
        // the indices 0 to 3 are accepted.
        if (level < 0 || level > grid.levels || !grid.stack[r]) return kNodata;
        return grid.stack[r][c][level];
    }
    if (!grid.data || !grid.data[r]) return kNodata;
    return grid.data[r][c];
}

void SpecialOutputClass::SampleStep(int64_t h, int64_t d, int64_t m, int64_t y,
                                    bool subStepCall, int32_t s) {
    if (controlSwitch == 0) return;
    for (specialoutputfile* file : files) {
        // 1. start the step's row
        if (file->newRow) {
            // The first call of a step opens the row, sub-step or not, so the row keeps the date
            // of that call. Counting up before use gives row 1 after a flush has set the count to
            // 0.
            file->rowsUsed++;
            specialoutputfile::row& started = file->rows[static_cast<size_t>(file->rowsUsed)];
            started.year = y;
            started.month = m;
            started.day = d;
            started.hour = h;
            file->newRow = false;
        }
        std::vector<double>& values = file->rows[static_cast<size_t>(file->rowsUsed)].values;

        // 2. the points of every entity, in column order
        size_t column = 1;
        for (const specialoutputentity* entity : file->entities) {
            // During sub-steps only summed grids are sampled, and at the end of the step only the
            // others. Each column is thus filled by one kind of call.
            const bool skip = subStepCall && !entity->sumOverSubSteps;
            const bool summing = entity->sumOverSubSteps;
            for (size_t p = 0; p < static_cast<size_t>(entity->pointCount); p++, column++) {
                // The loop still advances column for skipped points; leaving the entity earlier
                // would shift all values after it.
                if (skip) continue;
                if (summing && !subStepCall) continue;   // the sum is complete
                const double value = PointValue(*entity, p);
                // Sub-step 1 overwrites what an earlier step left in the reused buffer. Samples 2,
                // 3, 4 give 2, 5, 9. kNodata is never added to: a kNodata sample replaces the sum,
                // and the next real value starts it again.
                if (!summing || s <= 1 || value == kNodata || values[column] == kNodata)
                    values[column] = value;
                else
                    values[column] += value;
            }
        }

        // 3. end of the step: close the row, flush a full buffer
        if (!subStepCall) {
            // Checked only once the row is complete. Flushing as soon as the count reaches
            // capacity keeps the next row's index within the buffer.
            if (file->rowsUsed >= file->capacity && file->rowsUsed > 0) file->FlushRows();
            file->newRow = true;
        }
    }
}

// ---------------------------------------------------------------------------
// writing
// ---------------------------------------------------------------------------

void specialoutputfile::FlushRows() {
    // Ctrl-C is held off so that an interrupt cannot leave a half-written row in the file; it is
    // armed again once the rows are out.
    ignore_sigint();
    *diag << "write " << filename << "[end-entry]";
    cOutputFile file;
    // Append mode keeps the header lines and the rows of earlier flushes.
    if (!file.Open(filename, "a+")) {
        *diag << "FATAL: \nerror opening file " << filename << file.ReasonText() << "[end-entry]";
        throw kPointFileAppendCode;
    }
    for (int64_t r = 1; r <= rowsUsed; r++) {
        const row& out = rows[static_cast<size_t>(r)];
        file.Print("%ld\t%ld\t%ld\t%ld", static_cast<long>(out.year),
                   static_cast<long>(out.month), static_cast<long>(out.day),
                   static_cast<long>(out.hour));
        for (int32_t c = 1; c <= columnCount; c++)
            file.Print("\t%g", out.values[static_cast<size_t>(c)]);
        file.Put("\n");
    }
    // Closing is checked because buffered output may fail only at this point, for instance on a
    // full disk.
    if (!file.Close()) {
        arm_sigint();
        file.Fail(diag);
    }
    // Counts the value columns and the date only. With 3 columns and 10 rows this is (24 + 32) *
    // 10 = 560 bytes.
    const int64_t bytes =
        (static_cast<int64_t>(sizeof(double)) * columnCount + kPointRowOverheadBytes) * rowsUsed;
    *diag << "(" << static_cast<long long>(bytes) << " of "
          << static_cast<long long>(kPointBufferBytes) << " buffer-bytes)" << "[end-entry]";
    // Reset only after a successful close. The values stay in memory and are overwritten as the
    // rows are used again.
    rowsUsed = 0;
    arm_sigint();
}

// Meant for the time between two steps: an open row would be written as it stands, and the count
// would drop to 0 while newRow is still false. Files without buffered rows are not opened.
void SpecialOutputClass::FlushAll() {
    for (specialoutputfile* file : files)
        if (file->rowsUsed > 0) file->FlushRows();
}

// Deletes without flushing, so FlushAll has to come first if the rows are to be kept. Emptying the
// list lets the destructor run after DeleteModule without deleting a file twice.
void SpecialOutputClass::ClearFiles() {
    for (specialoutputfile* file : files) delete file;
    files.clear();
}

void SpecialOutputClass::DeleteModule() { ClearFiles(); }
