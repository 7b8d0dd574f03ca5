#pragma once
// RegionalSuperposition: region-weighted superposition of grids (section
// "[RegionalSuperposition]").  Reports its failures by throwing.
//
// Every entity of the section builds one grid: per cell, each of its input
// grids times the weight the entity gives to the cell's region, times the
// cell's weight of that region layer (up to three layers make the transition
// between neighbouring regions), summed.  The result is registered under the
// entity's name, written by its writecode and kept in a zone statistic.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/ctltext.h"
#include "frame/teilmod.h"

class RegionalSuperposition;

// Codes of the section and its blocks.
constexpr int32_t kSuperposKeywordError = 133;
constexpr int32_t kSuperposRegionsError = 134;
constexpr int32_t kSuperposWeightsError = 135;
// Weights of one region summed over the items may differ from 1 by this much.
constexpr double kSuperposWeightTolerance = 0.0001;
// Precision of the entities' zone statistics.
constexpr int32_t kSuperposStatPrecision = 4;
// Region layers of the transition between regions.
constexpr int kSuperposLayers = 3;

// One input grid of an entity with its weight for every region.
struct SuperpositionItem {
    std::string gridName;
    std::vector<int32_t> regionCodes;   // 1..R: the region codes in ascending order
    std::vector<double> regionWeights;  // 1..R: weight of the region of rank p
    double** itemGrid = nullptr;        // borrowed
};

// What an entity block says, before the grids are looked up.
struct SuperpositionBlock {
    std::string entityName;
    std::vector<SuperpositionItem> items;
    std::string outputGridName;
    int32_t writeCode = 0;
    std::string outputTableName;
    int32_t statCode = 0;
};

class cSuperposition {
public:
    // Parses the block text and registers the result grid and its statistic.
    cSuperposition(RegionalSuperposition* owner, const ControlText& blockLines);

    virtual void WriteResultGrid();
    virtual void FlushStatistics();
    virtual void ComputeSuperposition(int64_t h, int64_t d, int64_t m, int64_t y);
    virtual void DeleteEntity();
    virtual ~cSuperposition() = default;

    int64_t year = 0, month = 0, day = 0, hour = 0;
    int32_t regionCount = 0;
    double** regionLayers[kSuperposLayers + 1] = {nullptr};  // borrowed, 1..3
    double** weightLayers[kSuperposLayers + 1] = {nullptr};  // borrowed, 1..3
    std::string entityName;
    std::vector<SuperpositionItem> items;
    RegionalSuperposition* parent = nullptr;
    double** outputGrid = nullptr;  // owned
    int32_t writeCode = 0;
    int32_t gridIndex = 0;
    std::string outputGridName;
    zonestatrecord* zoneSums = nullptr;       // owned, 0..zone count
    zonalstatistic* zoneStatistic = nullptr;  // owned
    int32_t statCode = 0;
    std::string outputTableName;
    double** mpiRegions = nullptr;  // borrowed
    int32_t processNumber = 0;

private:
    bool InModelArea(int32_t row, int32_t col) const;
    // Rank of the region code of a layer's cell value, 0 when it is no region.
    int32_t RankOf(double value) const;
};

class RegionalSuperposition : public teilmodellklasse {
public:
    // The common part arguments with the region table (regionCount,
    // largestRegionCode, regionRankOfCode) after the zone table.  The error
    // argument is left untouched: failures are thrown.
    RegionalSuperposition(
        int32_t& error, cDiagStream* diagStream, statregistryrecord* statRegistry,
        int32_t statRegistryCount, const char* sectionName, double latitudeDeg, double longitudeDeg,
        double referenceMeridianDeg, double minToIntEnd, double xll, double yll, double cellSize,
        double nodataValue, const char* controlFileCopy, int32_t reportHours,
        int32_t outputListCount, int32_t* outputList, memorygrid* memoryGridTable,
        int32_t* zoneIndexOfCode, zonerecord* zoneRecords, columnrange* validColumns,
        int32_t zoneCount, int32_t largestZoneCode, int32_t regionCount, int32_t largestRegionCode,
        int32_t* regionRankOfCode, int32_t gridCols, int32_t gridRows, int32_t bandFirstRow,
        int32_t bandLastRow, int64_t refHourValue, int64_t refDayValue, int64_t refMonthValue,
        int64_t refYearValue, double timeShiftHours, landuse_class* landuse, soil_class* soil,
        multilayer_landuse_class* multilayerLanduse, bool writeAscii, bool writeDouble,
        const char* initialStateDirectory, const char* defaultOutputDirectory,
        uint64_t* decompCounts, processlist* decompFirst, processlist* decompSecond, int32_t spinUp,
        HRU* hrus);
    ~RegionalSuperposition() override;

    void DeleteModule() override;
    void RunTimeStep(int64_t h, int64_t d, int64_t m, int64_t y) override;

    virtual void WriteResultGrids();
    virtual void FlushStatistics();

    // Reads one entity block: the entity name, the items with their region
    // codes and weights, and the output keys.  Ends the run with the codes
    // of the section (134 regions, 135 weights); the grids are not looked up.
    SuperpositionBlock ParseBlock(const ControlText& block);

    // Ends the run with a message that carries no level prefix.
    [[noreturn]] void Fail(const std::string& message, int32_t code);

    int32_t entityCount = 0;
    statregistryrecord* statRegistry = nullptr;
    int32_t statRegistrySize = 0;
    int32_t regionCount = 0;
    int32_t largestRegionCode = 0;
    int32_t* regionRank = nullptr;  // borrowed, indexed by region code 0..largest
    std::vector<cSuperposition*> entities;

private:
    void ReadSection();
    // The next block of the section: lines up to the one holding "}".
    ControlText ReadBlockText(bool& complete);
    // "control file <path>, [<section>]", for the messages of the values.
    std::string SectionWhere() const;
    // "control file <path> at line <n>, [<section>], entity <name>": where
    // the character at position at of a block stands (the block's lines for
    // npos), for the messages of its keys and values.
    std::string BlockWhere(const ControlText& block, size_t at, const std::string& entity) const;
    // The value of a key of the section: the whole text a number (blanks
    // around it aside), finite, an integer as 64 bits, and in the range;
    // otherwise the run ends with the source's code.
    int64_t ReadSectionInteger(const std::string& text, const char* key, const IntegerRange& range,
                               const ValueSource& source);
    double ReadSectionNumber(const std::string& text, const char* key, const ValueRange& range,
                             const ValueSource& source);
    bool deleted = false;
};
