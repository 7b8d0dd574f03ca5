#pragma once
// SpecialOutputClass: point output.  Time series of grid values at chosen
// points, one text file per block of the section "[special_output]", one row
// per time step.  Values of grids that hold amounts per sub-step are summed
// over the sub-steps of a step; all others are taken at the end of the step.
//
//   SpecialOutputClass   the sub-model: reads the section, samples, flushes
//   specialoutputfile    one output file: its header, entities and row buffer
//   specialoutputentity  one grid and its points within a file
#include <cstdint>
#include <string>
#include <vector>

#include "frame/ctltext.h"
#include "frame/partargs.h"
#include "frame/teilmod.h"

class SpecialOutputClass;
class specialoutputfile;

// Bytes of the row buffer of one point-output file.
constexpr int64_t kPointBufferBytes = 2097152;
// Bytes of a buffered row besides its values (the date).
constexpr int64_t kPointRowOverheadBytes = 32;
// Code of a failure that is not an int code (missing key, block not closed).
constexpr int32_t kPointOutputOtherFailure = 104;
// Codes of the point output.
constexpr int32_t kPointCountMismatchCode = 1006;
constexpr int32_t kPointLevelMismatchCode = 1007;
constexpr int32_t kPointFileCreateCode = 1007;
constexpr int32_t kPointOutsideGridCode = 1008;
constexpr int32_t kPointFileAppendCode = 65;

// One grid and its points within a point-output file.
class specialoutputentity {
public:
    cDiagStream* diag = nullptr;
    int32_t pointCount = 0;
    int32_t gridRecord = 0;   // memory-grid record named ID; 0 when there is none
    double xllcorner = 0, yllcorner = 0, cellsize = 0;
    int32_t ncols = 0, nrows = 0;
    std::string ID;
    std::string Symbol;
    std::vector<double> Xcoords, Ycoords;
    std::vector<int32_t> Level;     // empty, or one stack level per point
    std::vector<int32_t> columns;   // 1..ncols
    std::vector<int32_t> rows;      // 1..nrows, row 1 at the top
    memorygrid* memoryGrids = nullptr;
    specialoutputfile* file = nullptr;
    bool sumOverSubSteps = false;
    int32_t subStepCount = 1;
};

// One point-output file with its entities and its row buffer.
class specialoutputfile {
public:
    struct row {
        int64_t year, month, day, hour;
        std::vector<double> values;   // columns 1..column count
    };

    // Reads the block text; the file with its three header lines is made once
    // every file of the run is checked.
    void Setup(SpecialOutputClass* owner, cDiagStream* diag, std::string block,
               memorygrid* table, int32_t ncols, double xll, double yll, double cellsize,
               int32_t nrows, int32_t firstRow, int32_t lastRow, const char* directory,
               int32_t subSteps);
    // Appends the buffered rows to the file.
    void FlushRows();
    void PrependDirectory(const char* directory, char* path);

    ~specialoutputfile();

    cDiagStream* diag = nullptr;
    int32_t columnCount = 0;
    std::vector<row> rows;        // entries 1..capacity, entry 0 unused
    int64_t capacity = 0;
    int64_t rowsUsed = 0;
    std::string header;
    std::string filename;
    std::vector<specialoutputentity*> entities;
    memorygrid* memoryGrids = nullptr;
    SpecialOutputClass* owner = nullptr;
    int32_t subStepCount = 1;
    bool newRow = true;

private:
    void WriteHeaderLines();
};

class SpecialOutputClass : public teilmodellklasse {
public:
    SpecialOutputClass(FLUMO_PART_PARAMS_HEAD, FLUMO_PART_PARAMS_TAIL, int32_t subSteps);
    ~SpecialOutputClass() override;

    // Empties the list of files (their rows must have been flushed before).
    void DeleteModule() override;

    // Called after each sub-step s = 1..k with subStepCall set and at the end
    // of the step with (date, false, 0), which closes the step's row.
    void SampleStep(int64_t h, int64_t d, int64_t m, int64_t y, bool subStepCall, int32_t s);
    void FlushAll();

    // ---- block and key readers ----
    static void ParseEntity(specialoutputentity* entity, specialoutputfile* file,
                            cDiagStream* diag, const std::string& text, memorygrid* table,
                            int32_t ncols, double xll, double yll, double cellsize,
                            int32_t nrows, int32_t firstRow, int32_t lastRow, int32_t subSteps);
    // The first block of text: the characters after its first "{" up to and
    // including the first "}"; text keeps what follows that "}".
    static std::string NextBlock(std::string& text);
    static void ParseIntKey(const std::string& text, const std::string& key, int32_t& value);
    static void ParseStringKey(const std::string& text, const std::string& key,
                               std::string& value);
    static int32_t ParseDoubleList(const std::string& text, const std::string& key,
                                   std::vector<double>& list);
    static int32_t ParseIntList(const std::string& text, const std::string& key,
                                std::vector<int32_t>& list);

    std::vector<specialoutputfile*> files;
    int32_t numfiles = 0;
    int32_t pointSubSteps = 1;

private:
    // Reads the next file block from the control file (the block's lines up to
    // the line that closes its outermost brace).
    ControlText ReadFileBlock();
    // Value of one point, kNodata when it cannot be taken.
    double PointValue(const specialoutputentity& entity, size_t point) const;
    void ClearFiles();
};
