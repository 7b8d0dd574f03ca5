#pragma once
// modelobject: base of every object that reads its own part of the control
// file and works on grids (set-up, tracer list, meteorological inputs,
// routing elements and, through teilmodellklasse, the sub-models).
//
// The implementation is spread over several files by topic:
//   modobj.cpp     construction, control-file primitives, statistics, dates, log
//   memgrid.cpp    memory-grid table (register, find, require, release)
//   gridfile.cpp   grid files (read, write, masked write)
//   stackfile.cpp  stack files
//   writecode.cpp  output by writecode (dated grids, aggregates, min/max)
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/memgrid.h"
#include "frame/memhand.h"
#include "frame/valuecheck.h"

class soil_class;
class landuse_class;
class multilayer_landuse_class;
struct HRU;
struct processlist;   // a list of the process decomposition (setup/defltuzr.h)

// One zone of the zone table: area, cell count, code, share of the total area
// and weight.  Record 0's zoneShare holds the total area in km².
struct zonerecord {
    double zoneArea;
    double zoneCells;
    double zoneCode;
    double zoneShare;
    double zoneWeight;
};

// Valid column range of a row: first and last column inside the model area
// (a row without valid cells has first > last).
struct columnrange {
    int32_t first;
    int32_t last;
};

// Date-key multipliers: year*93000 + month*7750 + day*250 + hour orders dates.
constexpr int64_t kDateKeyYear = 93000;
constexpr int64_t kDateKeyMonth = 7750;
constexpr int64_t kDateKeyDay = 250;
constexpr int64_t kDateKeyHour = 1;

// Largest zone code of the zone grid and of "zonegrid_soilmodel".
constexpr int32_t kMaxZoneCode = 32767;

// Nodata value of binary grids, empty statistics and point values outside the grid.
constexpr double kNodata = -9999.0;

// Digits of the values of an ASCII grid or stack file: six significant ones
// ("%g"), or as many as the value needs to read back exactly (the state a
// later run continues from).
enum class GridDigits { Short, Exact };

// Codes thrown by the control-file primitives and the error reports.
constexpr int kControlFileErrorCode = 17;
constexpr int kWriteErrorCode = 18;
constexpr int kReadErrorCode = 19;
// Site code of the constructor's and the table's allocations.
constexpr int kModelObjectAllocSite = 1;
// Longest path held by a path buffer (kPathBufferSize bytes).
constexpr int kMaxPathLength = kPathBufferSize - 2;
// Longest token shown after a value that could not be read.
constexpr int kMaxReportedTokenLength = 999;
// Log file of the common log operation, formatted with the process number.
constexpr const char* kLogFileFormat = "modell_%d.log";

inline int64_t DateKey(int64_t year, int64_t month, int64_t day, int64_t hour) {
    return year * kDateKeyYear + month * kDateKeyMonth + day * kDateKeyDay + hour * kDateKeyHour;
}

class modelobject : public memory_handling {
public:
    modelobject(cDiagStream* diag, const char* controlFilePath, int64_t ignored,
                bool writeAsciiGrids, bool writeDoubleGrids,
                const char* initialStateDirectory, const char* defaultOutputDirectory,
                uint64_t* decompCellCounts, processlist* decompList1, processlist* decompList2,
                int32_t spinUpSwitch, HRU* hruList);

    // ---- virtual operations, in slot order ----
    virtual void WriteLog(int64_t ignored, const char* message);
    virtual void SetReferenceDate(int64_t year, int64_t month, int64_t day, int64_t hour);
    virtual void SetReportInterval(int32_t hours);
    virtual int32_t GetReportInterval();
    virtual double GetTimeStep();
    virtual int32_t FindGrid(const char* gridName, bool allRecords = false);
    virtual int32_t RequireGrid(const char* gridName);
    virtual int32_t RequireGridOf3(const char* name1, const char* name2, const char* name3);
    virtual int32_t RequireGridOf4(const char* name1, const char* name2, const char* name3,
                                   const char* name4);
    [[noreturn]] virtual void ControlFileError(const char* what, const char* where);
    // "FATAL: write error <file> ! (<site>): <reason>", the reason taken
    // from errno: call it right after the write that failed.
    [[noreturn]] virtual void WriteError(const char* fileName, int32_t site);
    [[noreturn]] virtual void ReadError(const char* fileName, int32_t site);
    // Read the value (the two values) of the next control-file line that
    // holds a word, empty lines before it skipped: its first word (words), as
    // the format converts it ("%d", "%ld", "%lf", "%1200s", " %c" ...).  Every
    // word after them is comment, kept in lineBuffer (or line buffer A).  A
    // value missing or no value of its conversion ends the run with code 17.
    virtual int ReadValue(FILE* file, const char* format, void* target,
                          const char* description, char* lineBuffer);
    virtual int ReadTwoValues(FILE* file, const char* format, void* target1, void* target2,
                              const char* description, char* lineBuffer);
    virtual bool FindSection(const char* header, bool mandatory);
    // Refuses a section header in the open control file (the noted copy at
    // the object's path) that no part looked for and that is a near miss of
    // one a part looked for; called once every part is built.
    void RefuseMisspeltSections(FILE* file);
    virtual void ResetStatistics(double threshold);
    virtual void AddToStatistics(double value, double weight);
    virtual void GetStatistics(double& weightSum, double& minimum, double& maximum,
                               double& sum, double& mean, double& stddev);
    virtual int64_t ReadStack(const char* path, double***& stack, bool wholeGrid);
    virtual void ReadGrid(const char* path, double**& grid, int32_t fillMode, bool allocate,
                          bool report, double fillValue, bool neighbourFill,
                          bool wholeGrid = true, int32_t ignored = 0, bool widenBand = false);
    virtual void WriteStack(const char* path, double*** stack, int64_t nlevels,
                            bool asciiFlag, bool doubleFlag);
    virtual void WriteGrid(const char* path, double** grid, bool asciiFlag, bool doubleFlag,
                           int32_t ignored = 0);
    virtual void WriteGridMasked(const char* path, double** grid, bool asciiFlag,
                                 bool doubleFlag, int32_t ignored = 0);
    virtual void WriteStackByCode(int32_t index);
    virtual void WriteGridByCode(int32_t index, int32_t ownRegion = 1, int32_t skipDerived = 0);
    virtual void RegisterGrid(int32_t index, const char* path, double** data, double*** stack,
                              int32_t levels, const char* gridName, int32_t writecode,
                              int64_t firstrow, int64_t lastrow);
    virtual void ReleaseGrid(int32_t index);
    virtual double InterpolateLinear(double x1, double y1, double x2, double y2, double x);
    virtual void SetInitialized(int32_t flag);
    virtual void DeleteModule();
    // Who writes the output files of the grid record index, as the check of
    // a run's files names it: "the grid" of its name and part by default; a
    // part whose grids are separate entries of a list names the entry.  Two
    // grids given one file are refused, of one part too.
    virtual std::string GridOutputOwner(int32_t index) const;
    // Names every file that the output by writecode of the record will write
    // (the grid itself, its dated names, aggregates, minimum, maximum and
    // vegetation-period grids, the stack's files) in the run's files.
    void PlanFilesByCode(int32_t index, const std::string& owner, const std::string& part);

    // Frees the buffers that DeleteModule has not freed yet.
    ~modelobject() override;

    // ---- non-virtual helpers ----
    // Copies text into the object's name; names longer than kMaxNameLength
    // characters end the run with code 17.
    void SetName(const char* text);
    // Appends text to the log file of the process ("modell_0.log" in the
    // working directory) in one write under the lock shared by every log
    // writer; false when the file cannot be opened (the caller decides
    // whether that matters).  A failed write or close ends the run (code 18)
    // with a FATAL that names the file and the system's reason, so only the
    // main thread may meet it: worker threads may append as long as the
    // writes succeed.
    bool AppendToLog(const std::string& text, int32_t processNumber = 0);
    // Puts the directory in front of a relative path (not starting with '/' or '~').
    void PrependDirectory(const char* directory, char* path);
    void SetGifGeoreference(double** mask, double ix, double iy, double ics);
    void CopyGridWhereValid(int32_t source, int32_t mask, void* ignored, double** target);
    int64_t DateKeyOf(int64_t year, int64_t month, int64_t day, int64_t hour) const {
        return year * dateKeyMult[0] + month * dateKeyMult[1] + day * dateKeyMult[2] +
               hour * dateKeyMult[3];
    }

    // Writes a grid or stack that a later run reads back as its start state
    // with every digit, whatever the output format: an ASCII file holds every
    // value with the digits it needs to read back exactly, and a binary file
    // is always one of doubles (a float would turn a saturated 0.4 into
    // 0.40000000596, above the saturation it came from).
    void WriteStateGrid(const char* path, double** grid, bool asciiFlag);
    void WriteStateStack(const char* path, double*** stack, int64_t nlevels, bool asciiFlag);
    // Marks the memory grid as a state that a later run reads back: writecode
    // output then writes it through WriteStateGrid or WriteStateStack.
    void MarkRestartState(int32_t index);

    // Reads one number of the control file as ReadValue does and checks it
    // against the range its meaning allows (valuecheck.h); a value outside
    // ends the run (code 17) with a message naming the control file, the
    // section, the prompt and the value.  Every control-file number goes
    // through these or through ReadValue, which refuses non-finite values and
    // integers that do not fit their type.
    double ReadNumber(FILE* file, double& target, const char* description,
                      const ValueRange& range, char* lineBuffer = nullptr);
    int32_t ReadInteger(FILE* file, int32_t& target, const char* description,
                        const IntegerRange& range = IntegerRange::Int32(),
                        char* lineBuffer = nullptr);
    // The same test for a control-file value read some other way (a line of
    // several values, a "key = value" entry).  The message names the line
    // last read from controlFile, or line for a value whose line was noted
    // when it was read (ControlFileLine) and that is checked later.
    static constexpr int64_t kLineLastRead = -1;
    double CheckControlValue(const char* description, double value, const ValueRange& range,
                             int64_t line = kLineLastRead);
    int64_t CheckControlInteger(const char* description, int64_t value, const IntegerRange& range,
                                bool overflow = false, int64_t line = kLineLastRead);
    // Where the control-file value just read comes from: the control file as
    // the user wrote it, the line of the value (the line of the last byte
    // read from controlFile) and the section last found.
    ValueSource ControlFileSource() const;
    // The same for a value whose line was noted when it was read (0: the
    // line is not known, and the file alone is named; kLineLastRead: the
    // line last read).
    ValueSource ControlFileSourceAtLine(int64_t line) const;
    // The same without a line, for a source kept while several values are
    // read or for a value that was read some time before.
    ValueSource ControlFileSectionSource() const;


    // Process-region hooks: with the one process of this program they do nothing.
    void ScatterGrid(int32_t, double** = nullptr) {}
    void GatherGrid(int32_t) {}
    void SyncProcesses() {}
    void BroadcastGrid(int32_t) {}
    void ExchangeGridRows(int32_t, double**) {}
    void SyncGridIndex(int64_t) {}
    void SyncBuffer(void*, int64_t, int64_t) {}
    void SyncLakeCells(int64_t, int64_t) {}

    // ---- members ----
    int32_t outputListCount = 0;
    int32_t* outputList = nullptr;        // non-owning; [0] holds the count
    double min_to_int_end = 0.0;
    double stepShift = 0.0;               // hours from a date's hour stamp to its interval end
    int32_t monthLength[13] = {0};
    char* lineBufferA = nullptr;          // owned, kPathBufferSize bytes
    char* restOfLine = nullptr;           // second pointer to line buffer A
    char* lineBufferB = nullptr;          // owned, kPathBufferSize bytes
    char* sectionName = nullptr;          // second pointer to line buffer B
    char* controlFilePath = nullptr;      // owned, kPathBufferSize bytes
    FILE* controlFile = nullptr;
    std::string foundSection;             // header of the section last found
    // statistics accumulator
    double statWeightSum = 0, statMin = 0, statMax = 0, statSum = 0, statSumSq = 0,
           statThreshold = 0;
    int64_t statValueCount = 0;           // values counted since the last reset
    int32_t ncols = 0, nrows = 0;
    int32_t firstRow = 0, lastRow = 0;    // row band of this object
    double xllcorner = 0, yllcorner = 0, cellsize = 0, nodata = kNodata;
    double** relCellArea = nullptr;       // data of "RelCellArea" when present
    // GIF georeference and value mapping (see gifread.h)
    double gifIx = 0, gifIy = 0, gifIcs = 0;
    double** gifMask = nullptr;
    double gifF1 = 0, gifX1 = 0, gifF2 = 0, gifX2 = 0;
    int32_t gifThreshold = 0;
    double lastHeader[12] = {0};          // header of the last grid or stack file
    zonerecord* zoneRecords = nullptr;    // non-owning, from the zone table
    int32_t* zoneIndexOfCode = nullptr;   // non-owning
    columnrange* validColumns = nullptr;  // non-owning, indexed by row 1..nrows
    int32_t zoneCount = 0, largestZoneCode = 0;
    int64_t hour = 0, day = 0, month = 0, year = 0;                  // current date
    int64_t refHour = 0, refDay = 0, refMonth = 0, refYear = 0;      // reference date
    int64_t dateKeyMult[4] = {kDateKeyYear, kDateKeyMonth, kDateKeyDay, kDateKeyHour};
    int64_t referenceKey = 0;
    multilayer_landuse_class* multilayerTable = nullptr;
    landuse_class* landuseTable = nullptr;
    soil_class* soilTable = nullptr;
    bool WriteAsciiGrids = false, WriteDoubleGrids = false;
    const char* DefaultOutputDirectory = nullptr;
    const char* InitialStateDirectory = nullptr;
    memorygrid* memoryGrids = nullptr;    // shared memory-grid table
    double** processGrid1 = nullptr;      // "MPIRegions" data when present
    double** processGrid2 = nullptr;      // "MPIHelper" data when present
    int32_t processNumber = 0;
    int32_t processCount = 1;
    uint64_t* decompCellCounts = nullptr;
    processlist* decompList1 = nullptr;
    processlist* decompList2 = nullptr;
    int32_t spinUpSwitch = 0;
    HRU* hruList = nullptr;
    int32_t reportInterval = 0;

private:
    void WriteStackFile(const char* path, double*** stack, int64_t nlevels, bool asciiFlag,
                        bool doubleFlag, GridDigits digits);
    // Ends the run (code 17) when a line after the found header, at the
    // file's position, starts with the same header, naming both lines; the
    // position is kept otherwise.
    void RefuseRepeatedSection(const char* header);
    // Keeps the text of the value line after its first valueWords words, the
    // comment, in lineBuffer (or line buffer A), with the line end when it
    // fits; a rest longer than kPathBufferSize - 2 characters ends the run
    // with code 17.
    void KeepRestOfLine(FILE* file, const std::string& line, size_t valueWords,
                        char* lineBuffer, const char* description);
    // Reads count conversions of format from the words of a value line, one
    // word each: integers as 64 bits checked against their type, floating
    // values checked to be finite, texts checked against their width.  False
    // when a word is missing or no value of its conversion.
    bool ConvertWords(const std::vector<std::string>& words, const char* format,
                      void* const* targets, int count, const char* description);
    // Index of the first record 1..999 whose name equals gridName, 0 when none;
    // with requireData only records that hold data count.  Empty records are
    // skipped, so a released record hides nothing behind it.
    int32_t SearchGrid(const char* gridName, bool requireData) const;
    // Frees the table-owned grids and paths derived from a record's writecode.
    void FreeDerivedGrids(memorygrid& record);
    // Copies text into a path buffer of kPathBufferSize bytes, allocating it
    // when needed; longer texts end the run with code 17.
    void CopyPath(char*& buffer, const char* text, const char* what);
};
